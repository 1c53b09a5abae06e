#include "escritorio/visorpdf/pruebas/PdfsDePrueba.h"

#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>

namespace almacora::pruebas {

constexpr double AltoA4 = 842;

void CrearPdfConTitulares(const std::filesystem::path& ARuta, int APaginas,
                          const std::vector<TTitularPrueba>& ATitulares) {
    QPdfWriter Escritor(QString::fromStdString(ARuta.string()));
    Escritor.setResolution(72); // one painter unit = one point
    Escritor.setPageSize(QPageSize(QPageSize::A4));
    Escritor.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter Pintor(&Escritor);
    QFont Fuente("DejaVu Sans");
    Fuente.setPixelSize(14);
    Pintor.setFont(Fuente);
    for (int P = 0; P < APaginas; ++P) {
        if (P > 0)
            Escritor.newPage();
        Pintor.drawText(QPointF(60, 60), QString("Página %1").arg(P + 1));
        for (const auto& T : ATitulares)
            if (T.Pagina == P)
                Pintor.drawText(QPointF(60, T.Y), QString("Artículo %1.").arg(T.Articulo));
    }
    if (!Pintor.end())
        throw std::runtime_error("no se pudo escribir el PDF de prueba");
}

void CrearPdfConLineas(const std::filesystem::path& ARuta, int APaginas,
                       const std::function<std::vector<QString>(int APagina)>& ALineas) {
    QPdfWriter Escritor(QString::fromStdString(ARuta.string()));
    Escritor.setResolution(72);
    Escritor.setPageSize(QPageSize(QPageSize::A4));
    Escritor.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter Pintor(&Escritor);
    QFont Fuente("DejaVu Sans");
    Fuente.setPixelSize(10);
    Pintor.setFont(Fuente);
    for (int P = 0; P < APaginas; ++P) {
        if (P > 0)
            Escritor.newPage();
        double Y = 40;
        for (const QString& Linea : ALineas(P)) {
            Pintor.drawText(QPointF(40, Y), Linea);
            Y += 12;
        }
    }
    if (!Pintor.end())
        throw std::runtime_error("no se pudo escribir el PDF de prueba");
}

namespace {

// Writes the entries as children of APadre and returns how many items they open.
int EscribirEntradas(QPDF& APdf, std::vector<QPDFPageObjectHelper>& APaginas,
                     QPDFObjectHandle APadre, const std::vector<TEntradaEsquemaPrueba>& AEntradas) {
    QPDFObjectHandle Anterior;
    int Abiertas = 0;
    for (const auto& E : AEntradas) {
        auto Entrada = APdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        Entrada.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(E.Titulo));
        Entrada.replaceKey("/Parent", APadre);
        Entrada.replaceKey(
            "/Dest",
            QPDFObjectHandle::newArray(
                {APaginas.at(E.Pagina).getObjectHandle(), QPDFObjectHandle::newName("/XYZ"),
                 QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newReal(AltoA4 - E.Arriba, 2),
                 QPDFObjectHandle::newInteger(0)}));
        if (Anterior.isInitialized()) {
            Anterior.replaceKey("/Next", Entrada);
            Entrada.replaceKey("/Prev", Anterior);
        } else {
            APadre.replaceKey("/First", Entrada);
        }
        APadre.replaceKey("/Last", Entrada);
        Anterior = Entrada;
        Abiertas += 1 + EscribirEntradas(APdf, APaginas, Entrada, E.Hijas);
    }
    if (Abiertas > 0)
        APadre.replaceKey("/Count", QPDFObjectHandle::newInteger(Abiertas));
    return Abiertas;
}

} // namespace

void AnadirEsquema(const std::filesystem::path& ARuta,
                   const std::vector<TEntradaEsquemaPrueba>& AEntradas) {
    QPDF Pdf;
    Pdf.processFile(ARuta.c_str());
    auto Paginas = QPDFPageDocumentHelper(Pdf).getAllPages();
    auto Raiz = Pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    Raiz.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    EscribirEntradas(Pdf, Paginas, Raiz, AEntradas);
    Pdf.getRoot().replaceKey("/Outlines", Raiz);

    const auto Temporal = ARuta.string() + ".esquema";
    QPDFWriter Escritor(Pdf, Temporal.c_str());
    Escritor.write();
    std::filesystem::rename(Temporal, ARuta);
}

void AnadirEnlaces(const std::filesystem::path& ARuta, const std::vector<TEnlacePrueba>& AEnlaces) {
    QPDF Pdf;
    Pdf.processFile(ARuta.c_str());
    auto Paginas = QPDFPageDocumentHelper(Pdf).getAllPages();
    auto Nombres = QPDFObjectHandle::newDictionary();
    int Contador = 0;
    for (const auto& E : AEnlaces) {
        auto Pagina = Paginas.at(E.Pagina).getObjectHandle();
        auto Destino = QPDFObjectHandle::newArray(
            {Paginas.at(E.PaginaDestino).getObjectHandle(), QPDFObjectHandle::newName("/XYZ"),
             QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newReal(AltoA4 - E.Arriba, 2),
             QPDFObjectHandle::newInteger(0)});
        auto Anotacion = QPDFObjectHandle::newDictionary();
        Anotacion.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
        Anotacion.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
        Anotacion.replaceKey("/Rect", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                          E.Area.left(), AltoA4 - E.Area.bottom(), E.Area.right(),
                                          AltoA4 - E.Area.top())));
        switch (E.Tipo) {
        case TTipoEnlacePrueba::Destino:
            Anotacion.replaceKey("/Dest", Destino);
            break;
        case TTipoEnlacePrueba::DestinoConNombre: {
            const std::string Nombre = "/destino" + std::to_string(++Contador);
            Nombres.replaceKey(Nombre, Destino);
            Anotacion.replaceKey("/Dest", QPDFObjectHandle::newName(Nombre));
            break;
        }
        case TTipoEnlacePrueba::DestinoPorNumero: {
            auto PorNumero = Destino;
            PorNumero.setArrayItem(0, QPDFObjectHandle::newInteger(E.PaginaDestino));
            Anotacion.replaceKey("/Dest", PorNumero);
            break;
        }
        case TTipoEnlacePrueba::Accion: {
            auto Accion = QPDFObjectHandle::newDictionary();
            Accion.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
            Accion.replaceKey("/D", Destino);
            Anotacion.replaceKey("/A", Accion);
            break;
        }
        case TTipoEnlacePrueba::Web: {
            auto Accion = QPDFObjectHandle::newDictionary();
            Accion.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
            Accion.replaceKey("/URI", QPDFObjectHandle::newString("https://www.example.org/"));
            Anotacion.replaceKey("/A", Accion);
            break;
        }
        case TTipoEnlacePrueba::OtroArchivo: {
            auto Accion = QPDFObjectHandle::newDictionary();
            Accion.replaceKey("/S", QPDFObjectHandle::newName("/GoToR"));
            Accion.replaceKey("/F", QPDFObjectHandle::newString("otro.pdf"));
            Accion.replaceKey(
                "/D", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(E.PaginaDestino),
                                                  QPDFObjectHandle::newName("/Fit")}));
            Anotacion.replaceKey("/A", Accion);
            break;
        }
        }
        if (!Pagina.getKey("/Annots").isArray())
            Pagina.replaceKey("/Annots", QPDFObjectHandle::newArray());
        Pagina.getKey("/Annots").appendItem(Pdf.makeIndirectObject(Anotacion));
    }
    if (Contador > 0)
        Pdf.getRoot().replaceKey("/Dests", Nombres);

    const auto Temporal = ARuta.string() + ".enlaces";
    QPDFWriter Escritor(Pdf, Temporal.c_str());
    Escritor.write();
    std::filesystem::rename(Temporal, ARuta);
}

void GirarYRecortarPagina(const std::filesystem::path& ARuta, int APagina, int AGrados,
                          const QRectF& ARecorte) {
    QPDF Pdf;
    Pdf.processFile(ARuta.c_str());
    auto Pagina = QPDFPageDocumentHelper(Pdf).getAllPages().at(APagina).getObjectHandle();
    Pagina.replaceKey("/Rotate", QPDFObjectHandle::newInteger(AGrados));
    // The crop box in PDF space, whose origin is the bottom-left corner.
    Pagina.replaceKey("/CropBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                      QPDFObjectHandle::newReal(ARecorte.left(), 2),
                                      QPDFObjectHandle::newReal(AltoA4 - ARecorte.bottom(), 2),
                                      QPDFObjectHandle::newReal(ARecorte.right(), 2),
                                      QPDFObjectHandle::newReal(AltoA4 - ARecorte.top(), 2)}));
    const auto Temporal = ARuta.string() + ".girado";
    QPDFWriter Escritor(Pdf, Temporal.c_str());
    Escritor.write();
    std::filesystem::rename(Temporal, ARuta);
}

void CrearPdfSinPaginas(const std::filesystem::path& ARuta) {
    QPDF Pdf;
    Pdf.emptyPDF();
    QPDFWriter Escritor(Pdf, ARuta.c_str());
    Escritor.write();
}

} // namespace almacora::pruebas
