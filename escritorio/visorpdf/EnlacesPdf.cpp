#include "escritorio/visorpdf/EnlacesPdf.h"

#include <atomic>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <stdexcept>

namespace almacora::visorpdf {

struct TEnlacesPdf::TDatos {
    QPDF Pdf;
    std::vector<QPDFPageObjectHelper> Paginas;
    std::unique_ptr<QPDFOutlineDocumentHelper> Esquema; // resolves named destinations
    std::map<QPDFObjGen, int> IndicePorPagina;
    std::map<int, std::vector<TEnlaceInterno>> Cache;
};

namespace {

// Height of the visible page box: the renderer measures pages by their crop box.
double AltoPagina(QPDFPageObjectHelper& APagina) {
    auto Caja = APagina.getCropBox(false, false);
    if (!Caja.isRectangle())
        return 0;
    auto R = Caja.getArrayAsRectangle();
    return R.ury - R.lly;
}

// The destination object of a link: its /Dest, or the /D of a GoTo action.
// Anything else (URI, Launch, GoToR, JavaScript, named actions) yields null.
QPDFObjectHandle DestinoDeEnlace(QPDFObjectHandle AAnotacion) {
    if (AAnotacion.hasKey("/Dest"))
        return AAnotacion.getKey("/Dest");
    auto Accion = AAnotacion.getKey("/A");
    if (Accion.isDictionary() && Accion.getKey("/S").isNameAndEquals("/GoTo"))
        return Accion.getKey("/D");
    return QPDFObjectHandle::newNull();
}

std::atomic<TAvisoLecturaEnlaces> AvisoLectura{nullptr};

} // namespace

TEnlacesPdf::TEnlacesPdf(const std::filesystem::path& AArchivo) {
    try {
        auto Datos = std::make_unique<TDatos>();
        Datos->Pdf.setSuppressWarnings(true);
        Datos->Pdf.processFile(AArchivo.c_str());
        Datos->Paginas = QPDFPageDocumentHelper(Datos->Pdf).getAllPages();
        for (int I = 0; I < static_cast<int>(Datos->Paginas.size()); ++I)
            Datos->IndicePorPagina[Datos->Paginas[I].getObjectHandle().getObjGen()] = I;
        Datos->Esquema = std::make_unique<QPDFOutlineDocumentHelper>(Datos->Pdf);
        FDatos = std::move(Datos);
    } catch (const std::exception&) {
        FDatos.reset();
    }
}

TEnlacesPdf::~TEnlacesPdf() = default;

std::vector<TEnlaceInterno> TEnlacesPdf::EnlacesDePagina(int APagina) {
    if (!FDatos || APagina < 0 || APagina >= static_cast<int>(FDatos->Paginas.size()))
        return {};
    if (auto Hallado = FDatos->Cache.find(APagina); Hallado != FDatos->Cache.end())
        return Hallado->second;

    std::vector<TEnlaceInterno> Enlaces;
    try {
        auto& Pagina = FDatos->Paginas[APagina];
        const double Alto = AltoPagina(Pagina);
        for (auto& Anotacion : Pagina.getAnnotations("/Link")) {
            auto Destino = DestinoDeEnlace(Anotacion.getObjectHandle());
            if (Destino.isName() || Destino.isString())
                Destino = FDatos->Esquema->resolveNamedDest(Destino);
            if (Destino.isDictionary()) // a named destination may be wrapped as << /D [...] >>
                Destino = Destino.getKey("/D");
            if (!Destino.isArray() || Destino.getArrayNItems() < 2)
                continue;
            // The target page is a reference to one of this document's pages or, as
            // some writers put it, its 0-based number (links to other files were
            // dropped above, so a number here is a page of this document too).
            auto Objetivo = Destino.getArrayItem(0);
            const int Paginas = static_cast<int>(FDatos->Paginas.size());
            int Destinataria = -1;
            if (Objetivo.isInteger()) {
                const auto Numero = Objetivo.getIntValue();
                if (Numero >= 0 && Numero < Paginas)
                    Destinataria = static_cast<int>(Numero);
            } else if (auto Indice = FDatos->IndicePorPagina.find(Objetivo.getObjGen());
                       Objetivo.isIndirect() && Indice != FDatos->IndicePorPagina.end()) {
                Destinataria = Indice->second;
            }
            if (Destinataria < 0)
                continue;

            TEnlaceInterno Enlace;
            Enlace.PaginaDestino = Destinataria;
            auto R = Anotacion.getRect();
            Enlace.Area = QRectF(R.llx, Alto - R.ury, R.urx - R.llx, R.ury - R.lly).normalized();

            // /XYZ left top zoom, /FitH top, /FitBH top carry a top; the rest show the page top.
            auto Tipo = Destino.getArrayItem(1);
            int PosicionArriba = -1;
            if (Tipo.isNameAndEquals("/XYZ"))
                PosicionArriba = 3;
            else if (Tipo.isNameAndEquals("/FitH") || Tipo.isNameAndEquals("/FitBH"))
                PosicionArriba = 2;
            else if (Tipo.isNameAndEquals("/FitR"))
                PosicionArriba = 5;
            if (PosicionArriba > 0 && PosicionArriba < Destino.getArrayNItems()) {
                auto Arriba = Destino.getArrayItem(PosicionArriba);
                if (Arriba.isNumber()) {
                    auto& PaginaDestino = FDatos->Paginas[Enlace.PaginaDestino];
                    Enlace.Arriba = AltoPagina(PaginaDestino) - Arriba.getNumericValue();
                }
            }
            Enlaces.push_back(Enlace);
        }
    } catch (const std::exception&) {
        // A damaged annotation list leaves the page without links.
    }
    FDatos->Cache[APagina] = Enlaces;
    return Enlaces;
}

TEnlacesPorPagina TEnlacesPdf::EnlacesDeTodasLasPaginas() {
    TEnlacesPorPagina Todos;
    if (!FDatos)
        return Todos;
    const int Paginas = static_cast<int>(FDatos->Paginas.size());
    Todos.reserve(static_cast<std::size_t>(Paginas));
    for (int Pagina = 0; Pagina < Paginas; ++Pagina)
        Todos.push_back(EnlacesDePagina(Pagina));
    return Todos;
}

TEnlacesPorPagina LeerEnlacesPdf(const std::filesystem::path& AArchivo) {
    if (const TAvisoLecturaEnlaces Aviso = AvisoLectura.load())
        Aviso(AArchivo);
    try {
        return TEnlacesPdf(AArchivo).EnlacesDeTodasLasPaginas();
    } catch (const std::exception&) {
        return {}; // out of memory: no links rather than no document
    }
}

void AvisarLecturasDeEnlaces(TAvisoLecturaEnlaces AAviso) {
    AvisoLectura.store(AAviso);
}

} // namespace almacora::visorpdf
