// The kinds of document the desk works on, one tab each, described once: what
// the tab and each of its modalities are called, which engine commands create a
// ficha and turn it into documents, and what those documents are. The window
// and the demonstration engine read these rows; a new kind of document is one
// more row here. No user interface here.
#pragma once

#include <string_view>
#include <vector>

namespace almacora {

// Tabs, numbered from 0: positions in Pestanas().
constexpr int pgNominas = 0;
constexpr int pgContratos = 1;
constexpr int pgConfidencialidad = 2;
constexpr int pgSeguridadSocial = 3;
constexpr int CantidadPestanas = 4;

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
    bool Modelo = false;
    // "Leer respuesta TGSS": the command that makes a ficha from the answer
    // file, with the XSD folder; empty on tabs without that action.
    std::string_view OrdenLeerRespuesta{};
    std::vector<TModalidadFicha> Modalidades{};
};

// The four tabs, in order.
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

} // namespace almacora
