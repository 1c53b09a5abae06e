// The demonstration engine: a stand-in for the payroll engine that honours its
// command-line contract with plausible fichas and documents. It computes no real
// payroll.
#pragma once

#include "escritorio/ficha/DocumentosFicha.h"
#include "escritorio/ficha/ValorJson.h"

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace almacora::demo {

// A failure to report to the desk as the engine's "error" line.
class EDemo : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A command line as the desk's rows allow it.
using TOpciones = TLineaMotor;

// What each command does, by command: the demonstration's own behaviour. A
// command of the rows without an action here is named by the tests.
using TAccion = std::function<void(const TOpciones&)>;
const std::map<std::string, TAccion, std::less<>>& Acciones();
// Reads the line with the rows' rules and runs its command's action.
void Ejecutar(const std::vector<std::string>& AArgumentos);

// Template fichas.
TValorJson FichaNomina(const std::string& ATipo);
TValorJson FichaContrato(const std::string& AModalidad, const TOpciones& AOpciones);
TValorJson FichaConfidencialidad(const TOpciones& AOpciones);
TValorJson FichaSeguridadSocial(const TOpciones& AOpciones);
TValorJson FichaDesdeRespuestaTgss(const std::filesystem::path& AXml);

// Documents.
void CalcularNomina(const TValorJson& AFicha, const std::filesystem::path& ASalida,
                    const std::filesystem::path& ARecibo);
void GenerarContrato(const TValorJson& AFicha, const std::filesystem::path& ASalida,
                     const std::string& AFormularioSepe, const std::string& AAnexo);
void GenerarAcuerdo(const TValorJson& AFicha, const std::filesystem::path& ASalida);
void GenerarXmlSiltra(const TValorJson& AFicha, const std::filesystem::path& ASalida, bool ATramos);
void GenerarCra(const TValorJson& AFicha, const std::filesystem::path& ASalida);

// Helpers shared by the documents.
std::string TextoDe(const TValorJson& AFicha, std::initializer_list<std::string_view> ARuta);
double Importe(const TValorJson* AValor, const std::string& AQue);
std::string Dos(double AImporte); // two decimals, period separator
std::string EscaparXml(std::string_view ATexto);
// A plain PDF with one line of text per element, paged as needed.
std::string PdfDeTexto(const std::string& ATitulo, const std::vector<std::string>& ALineas);

} // namespace almacora::demo
