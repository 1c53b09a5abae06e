// The kinds of document the desk works on, one tab each, described once: what
// the tab and each of its modalities are called, which engine commands create a
// ficha and turn it into documents, and what those documents are. The window
// and the demonstration engine read these rows; a new kind of document is one
// more row here, plus the engine's action for each new command (the
// demonstration engine's tests name a row whose command has none). No user
// interface here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace almacora {

// Earlier data "Nueva ficha" offers to reuse, each a named step of the window.
enum class TReutilizacion {
    trNinguna,
    trPerfilNomina,  // "¿Reutilizar los datos de una nómina?", then "--perfil" and the file
    trFichaContrato, // "¿Reutilizar los datos de un contrato?", then "--perfil" and the file
    trIntercambios,  // payroll exchange files of the same CCC, "--nomina" and each file
};

// What the generate button makes.
struct TDocumentoFicha {
    std::string_view Boton{};         // the button's caption, "&" before its access key
    std::string_view Orden{};         // the engine's generation command
    std::string_view Extension{};     // of the output, for the save dialog
    std::string_view NombreInicial{}; // the output name proposed without a folder
    bool NombreDeReferencia = false;  // propose the ficha's "referencia" instead
    bool Esquemas = false;            // needs the XSD folder: "--esquemas" and the folder
    bool Recibo = false; // also writes the HTML receipt, the tab's result: "--recibo" and its path
    bool Anexo = false;  // may write the informative annex: "--anexo" and its path
};

struct TModalidadFicha {
    std::string_view Titulo{}; // in the modality list
    // The engine's code: given to the template command and held by the ficha
    // under the tab's ClaveModalidad. Empty where the tab has no such key.
    std::string_view Codigo{};
    TDocumentoFicha Documento{};
};

struct TPestanaFicha {
    std::string_view Titulo{};
    std::string_view OrdenPlantilla{}; // "Nueva ficha": the template command
    // The member that carries the modality code in this tab's fichas, so a
    // loaded ficha selects its modality; empty when the fichas carry none.
    std::string_view ClaveModalidad{};
    TReutilizacion Reutilizacion = TReutilizacion::trNinguna;
    // The official form chosen by the user goes to the template and the
    // document ("--modelo" and the file).
    bool FormularioSepe = false;
    // "Leer respuesta TGSS": the command that makes a ficha from the answer
    // file, with the XSD folder; empty on tabs without that action.
    std::string_view OrdenLeerRespuesta{};
    std::vector<TModalidadFicha> Modalidades{};
};

// The tabs, in order; a tab's number is its position here.
const std::vector<TPestanaFicha>& Pestanas();
// The tab numbered APestana; EArgumento "Pestaña desconocida." for another number.
const TPestanaFicha& Pestana(int APestana);
// The modality at APosicion of the tab; EFueraDeRango "Modalidad desconocida."
// for a position the tab does not have.
const TModalidadFicha& Modalidad(int APestana, int APosicion);
// Position of the modality whose code is ACodigo, or -1 (an empty code is never found).
int PosicionCodigo(const TPestanaFicha& APestana, std::string_view ACodigo);
// Whether some action of the tab needs the XSD folder.
bool UsaEsquemas(const TPestanaFicha& APestana);
// Whether some document of the tab may carry the informative annex.
bool UsaAnexo(const TPestanaFicha& APestana);
// The tab one of whose commands (template, generation, reading) is AOrden;
// EArgumento "Orden desconocida: …." for a command no row has.
const TPestanaFicha& PestanaDeOrden(std::string_view AOrden);
// Every engine command the rows name, each once, in the rows' order.
std::vector<std::string> OrdenesMotor();

// The engine's command lines, built here and read back here, so the desk and
// the engines that stand in for the real one share one contract.

// The option that carries the files chosen in the reuse step, or empty.
std::string_view OpcionReutilizacion(TReutilizacion AReutilizacion);

// "Nueva ficha": the template command, the modality's code where the tab's
// fichas carry one, the work file; "--modelo" with the official SEPE form
// where the tab takes one and AFormularioSepe is not empty; then the reused
// files, each after the tab's reuse option.
std::vector<std::string> LineaPlantilla(const TPestanaFicha& APestana,
                                        const TModalidadFicha& AModalidad,
                                        const std::string& ATemporal,
                                        const std::string& AFormularioSepe,
                                        const std::vector<std::string>& AReutilizados);
// "Leer respuesta TGSS": the reading command, the answer file, the work file,
// "--esquemas" and the XSD folder.
std::vector<std::string> LineaLectura(const TPestanaFicha& APestana, const std::string& ARespuesta,
                                      const std::string& ATemporal, const std::string& AEsquemas);

// The files one generation writes: the output, the tab's result (the HTML
// receipt where the document writes one, else the output) and the annex
// (empty when none is asked for).
struct TSalidasDocumento {
    std::string Salida, Resultado, Anexo;
};
TSalidasDocumento SalidasDocumento(const TDocumentoFicha& ADocumento, const std::string& ASalida,
                                   bool AConAnexo);
// The generation command, the work file, the output; "--recibo", "--esquemas",
// "--modelo" and "--anexo" as the document and the tab take them.
std::vector<std::string>
LineaGeneracion(const TPestanaFicha& APestana, const TDocumentoFicha& ADocumento,
                const std::string& ATemporal, const TSalidasDocumento& ASalidas,
                const std::string& AFormularioSepe, const std::string& AEsquemas);

// A command line as the engine reads it: the command, its positional
// arguments and its options, checked against what the command's row allows.
struct TLineaMotor {
    std::string Orden;
    std::vector<std::string> Posicionales;
    std::string FormularioSepe, Perfil, Recibo, Anexo, Esquemas;
    std::vector<std::string> Nominas; // "--nomina", repeatable
};
// EArgumento with the reason ("Falta la orden.", "Orden desconocida: x.",
// "La opción --x no vale para y.", …) for a line the rows do not allow.
TLineaMotor LeerLineaMotor(const std::vector<std::string>& AArgumentos);

} // namespace almacora
