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
    auto caja = APagina.getCropBox(false, false);
    if (!caja.isRectangle())
        return 0;
    auto r = caja.getArrayAsRectangle();
    return r.ury - r.lly;
}

// The destination object of a link: its /Dest, or the /D of a GoTo action.
// Anything else (URI, Launch, GoToR, JavaScript, named actions) yields null.
QPDFObjectHandle DestinoDeEnlace(QPDFObjectHandle AAnotacion) {
    if (AAnotacion.hasKey("/Dest"))
        return AAnotacion.getKey("/Dest");
    auto accion = AAnotacion.getKey("/A");
    if (accion.isDictionary() && accion.getKey("/S").isNameAndEquals("/GoTo"))
        return accion.getKey("/D");
    return QPDFObjectHandle::newNull();
}

std::atomic<TAvisoLecturaEnlaces> AvisoLectura{nullptr};

} // namespace

TEnlacesPdf::TEnlacesPdf(const std::filesystem::path& AArchivo) {
    try {
        auto datos = std::make_unique<TDatos>();
        datos->Pdf.setSuppressWarnings(true);
        datos->Pdf.processFile(AArchivo.c_str());
        datos->Paginas = QPDFPageDocumentHelper(datos->Pdf).getAllPages();
        for (int i = 0; i < static_cast<int>(datos->Paginas.size()); ++i)
            datos->IndicePorPagina[datos->Paginas[i].getObjectHandle().getObjGen()] = i;
        datos->Esquema = std::make_unique<QPDFOutlineDocumentHelper>(datos->Pdf);
        FDatos = std::move(datos);
    } catch (const std::exception&) {
        FDatos.reset();
    }
}

TEnlacesPdf::~TEnlacesPdf() = default;

std::vector<TEnlaceInterno> TEnlacesPdf::EnlacesDePagina(int APagina) {
    if (!FDatos || APagina < 0 || APagina >= static_cast<int>(FDatos->Paginas.size()))
        return {};
    if (auto hallado = FDatos->Cache.find(APagina); hallado != FDatos->Cache.end())
        return hallado->second;

    std::vector<TEnlaceInterno> enlaces;
    try {
        auto& pagina = FDatos->Paginas[APagina];
        const double alto = AltoPagina(pagina);
        for (auto& anotacion : pagina.getAnnotations("/Link")) {
            auto destino = DestinoDeEnlace(anotacion.getObjectHandle());
            if (destino.isName() || destino.isString())
                destino = FDatos->Esquema->resolveNamedDest(destino);
            if (destino.isDictionary()) // a named destination may be wrapped as << /D [...] >>
                destino = destino.getKey("/D");
            if (!destino.isArray() || destino.getArrayNItems() < 2)
                continue;
            // The target page is a reference to one of this document's pages or, as
            // some writers put it, its 0-based number (links to other files were
            // dropped above, so a number here is a page of this document too).
            auto objetivo = destino.getArrayItem(0);
            const int paginas = static_cast<int>(FDatos->Paginas.size());
            int destinataria = -1;
            if (objetivo.isInteger()) {
                const auto numero = objetivo.getIntValue();
                if (numero >= 0 && numero < paginas)
                    destinataria = static_cast<int>(numero);
            } else if (auto indice = FDatos->IndicePorPagina.find(objetivo.getObjGen());
                       objetivo.isIndirect() && indice != FDatos->IndicePorPagina.end()) {
                destinataria = indice->second;
            }
            if (destinataria < 0)
                continue;

            TEnlaceInterno enlace;
            enlace.PaginaDestino = destinataria;
            auto r = anotacion.getRect();
            enlace.Area = QRectF(r.llx, alto - r.ury, r.urx - r.llx, r.ury - r.lly).normalized();

            // /XYZ left top zoom, /FitH top, /FitBH top carry a top; the rest show the page top.
            auto tipo = destino.getArrayItem(1);
            int posicionArriba = -1;
            if (tipo.isNameAndEquals("/XYZ"))
                posicionArriba = 3;
            else if (tipo.isNameAndEquals("/FitH") || tipo.isNameAndEquals("/FitBH"))
                posicionArriba = 2;
            else if (tipo.isNameAndEquals("/FitR"))
                posicionArriba = 5;
            if (posicionArriba > 0 && posicionArriba < destino.getArrayNItems()) {
                auto arriba = destino.getArrayItem(posicionArriba);
                if (arriba.isNumber()) {
                    auto& paginaDestino = FDatos->Paginas[enlace.PaginaDestino];
                    enlace.Arriba = AltoPagina(paginaDestino) - arriba.getNumericValue();
                }
            }
            enlaces.push_back(enlace);
        }
    } catch (const std::exception&) {
        // A damaged annotation list leaves the page without links.
    }
    FDatos->Cache[APagina] = enlaces;
    return enlaces;
}

TEnlacesPorPagina TEnlacesPdf::EnlacesDeTodasLasPaginas() {
    TEnlacesPorPagina todos;
    if (!FDatos)
        return todos;
    const int paginas = static_cast<int>(FDatos->Paginas.size());
    todos.reserve(static_cast<std::size_t>(paginas));
    for (int pagina = 0; pagina < paginas; ++pagina)
        todos.push_back(EnlacesDePagina(pagina));
    return todos;
}

TEnlacesPorPagina LeerEnlacesPdf(const std::filesystem::path& AArchivo) {
    if (const TAvisoLecturaEnlaces aviso = AvisoLectura.load())
        aviso(AArchivo);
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
