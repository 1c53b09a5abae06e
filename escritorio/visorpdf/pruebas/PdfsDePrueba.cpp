/*
 * Builds PDF files for the viewer tests. Qt's QPdfWriter paints A4 pages of text. qpdf then
 * reopens a finished file to add an outline, link annotations, or a page rotation and crop box. It
 * can also write a PDF with no pages. Each qpdf step writes a sibling temporary file and renames
 * it over the original, so several steps can be chained on one path once the file has been
 * painted. Callers give positions in points from the top-left corner, and AltoA4 turns them into
 * PDF space, whose origin is the bottom-left.
 */
#include "escritorio/visorpdf/pruebas/PdfsDePrueba.h"

#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>

namespace almacora::pruebas {

// Height of an A4 sheet in points. Subtracting a top-based y from it gives the PDF y, so 100
// points below the top becomes 742.
constexpr double AltoA4 = 842;

namespace {

// An A4 PDF of APaginas pages in DejaVu Sans of APixeles, one painter unit a
// point; ADibujar draws each page.
void EscribirPaginas(const std::filesystem::path& ARuta, int APaginas, int APixeles,
                     const std::function<void(QPainter&, int APagina)>& ADibujar) {
    QPdfWriter escritor(QString::fromStdString(ARuta.string()));
    escritor.setResolution(72); // one painter unit = one point
    escritor.setPageSize(QPageSize(QPageSize::A4));
    // With zero margins, painter coordinates start at the sheet's corner, so (60, 60) lands 60
    // points from the left and top edges.
    escritor.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter pintor(&escritor);
    QFont fuente("DejaVu Sans");
    // At 72 dpi one pixel is one point, so a 14-pixel font is 14 points high.
    fuente.setPixelSize(APixeles);
    pintor.setFont(fuente);
    for (int p = 0; p < APaginas; ++p) {
        // The writer already has a first page once the painter is open, so a new page is started
        // only between pages; calling it for page 0 would leave a blank first page.
        if (p > 0)
            escritor.newPage();
        ADibujar(pintor, p);
    }
    // end() finishes and flushes the file, and returns false if the document could not be
    // completed.
    if (!pintor.end())
        throw std::runtime_error("no se pudo escribir el PDF de prueba");
}

} // namespace

void CrearPdfConTitulares(const std::filesystem::path& ARuta, int APaginas,
                          const std::vector<TTitularPrueba>& ATitulares) {
    EscribirPaginas(ARuta, APaginas, 14, [&](QPainter& APintor, int APagina) {
        // The page label uses 1-based numbering, so page 0 reads "Página 1", with its baseline 60
        // points from the top.
        APintor.drawText(QPointF(60, 60), QString("Página %1").arg(APagina + 1));
        // Only headings whose 0-based Pagina matches are drawn; an index outside 0..APaginas-1 is
        // silently never drawn. The point given to drawText is the baseline.
        for (const auto& t : ATitulares)
            if (t.Pagina == APagina)
                APintor.drawText(QPointF(60, t.Y), QString("Artículo %1.").arg(t.Articulo));
    });
}

void CrearPdfConLineas(const std::filesystem::path& ARuta, int APaginas,
                       const std::function<std::vector<QString>(int APagina)>& ALineas) {
    EscribirPaginas(ARuta, APaginas, 10, [&](QPainter& APintor, int APagina) {
        double y = 40;
        for (const QString& linea : ALineas(APagina)) {
            APintor.drawText(QPointF(40, y), linea);
            y += 12;
        }
    });
}

namespace {

// Writes the entries as children of APadre and returns how many items they open.
int EscribirEntradas(QPDF& APdf, std::vector<QPDFPageObjectHelper>& APaginas,
                     QPDFObjectHandle APadre, const std::vector<TEntradaEsquemaPrueba>& AEntradas) {
    // The handle is uninitialized until the first entry is written, which is how the loop tells
    // the first child from the later ones.
    QPDFObjectHandle anterior;
    int abiertas = 0;
    for (const auto& e : AEntradas) {
        // Indirect, so that /Parent, /Prev, /Next, /First and /Last can refer to the entry by
        // reference.
        auto entrada = APdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        entrada.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(e.Titulo));
        entrada.replaceKey("/Parent", APadre);
        // The destination [page /XYZ left top zoom] uses a top in PDF space, so Arriba 100 becomes
        // 742, rounded to two decimals; at() throws std::out_of_range for a page index the
        // document lacks.
        entrada.replaceKey(
            "/Dest",
            QPDFObjectHandle::newArray(
                {APaginas.at(e.Pagina).getObjectHandle(), QPDFObjectHandle::newName("/XYZ"),
                 QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newReal(AltoA4 - e.Arriba, 2),
                 QPDFObjectHandle::newInteger(0)}));
        // Siblings form a doubly linked list; only the first child is hung on the parent's /First.
        if (anterior.isInitialized()) {
            anterior.replaceKey("/Next", entrada);
            entrada.replaceKey("/Prev", anterior);
        } else {
            APadre.replaceKey("/First", entrada);
        }
        // /Last is rewritten on every pass, so it ends up on the final entry.
        APadre.replaceKey("/Last", entrada);
        anterior = entrada;
        // Every entry is open, so the count covers the entry itself plus all visible descendants;
        // two entries, the first with one child, give 1+1 + 1 = 3.
        abiertas += 1 + EscribirEntradas(APdf, APaginas, entrada, e.Hijas);
    }
    // An entry without children gets no /Count key at all.
    if (abiertas > 0)
        APadre.replaceKey("/Count", QPDFObjectHandle::newInteger(abiertas));
    return abiertas;
}

} // namespace

void AnadirEsquema(const std::filesystem::path& ARuta,
                   const std::vector<TEntradaEsquemaPrueba>& AEntradas) {
    QPDF pdf;
    // qpdf throws if the file cannot be read or parsed.
    pdf.processFile(ARuta.c_str());
    // Pages come in document order, so the 0-based indices in the entries match this vector.
    auto paginas = QPDFPageDocumentHelper(pdf).getAllPages();
    // The outline root must be indirect so the catalog can refer to it.
    auto raiz = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    raiz.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    EscribirEntradas(pdf, paginas, raiz, AEntradas);
    pdf.getRoot().replaceKey("/Outlines", raiz);

    // qpdf reads objects from the input file on demand while writing, so the output goes to
    // another file and replaces the original only once writing is complete.
    const auto temporal = ARuta.string() + ".esquema";
    QPDFWriter escritor(pdf, temporal.c_str());
    escritor.write();
    std::filesystem::rename(temporal, ARuta);
}

void AnadirEnlaces(const std::filesystem::path& ARuta, const std::vector<TEnlacePrueba>& AEnlaces) {
    QPDF pdf;
    pdf.processFile(ARuta.c_str());
    auto paginas = QPDFPageDocumentHelper(pdf).getAllPages();
    // Named destinations are collected here and attached to the catalog as /Dests only if at least
    // one link used a name.
    auto nombres = QPDFObjectHandle::newDictionary();
    int contador = 0;
    for (const auto& e : AEnlaces) {
        auto pagina = paginas.at(e.Pagina).getObjectHandle();
        // Same destination shape as the outline entries: target page, left 0, top flipped into PDF
        // space, zoom 0.
        auto destino = QPDFObjectHandle::newArray(
            {paginas.at(e.PaginaDestino).getObjectHandle(), QPDFObjectHandle::newName("/XYZ"),
             QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newReal(AltoA4 - e.Arriba, 2),
             QPDFObjectHandle::newInteger(0)});
        auto anotacion = QPDFObjectHandle::newDictionary();
        anotacion.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
        anotacion.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
        // The rectangle is flipped into PDF space: (60, 200, 150, 20) from the top becomes [60 622
        // 210 642].
        anotacion.replaceKey("/Rect", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                          e.Area.left(), AltoA4 - e.Area.bottom(), e.Area.right(),
                                          AltoA4 - e.Area.top())));
        switch (e.Tipo) {
        case TTipoEnlacePrueba::teDestino:
            anotacion.replaceKey("/Dest", destino);
            break;
        case TTipoEnlacePrueba::teDestinoConNombre: {
            // The counter is bumped before use, so names run /destino1, /destino2, and so on.
            const std::string nombre = "/destino" + std::to_string(++contador);
            nombres.replaceKey(nombre, destino);
            anotacion.replaceKey("/Dest", QPDFObjectHandle::newName(nombre));
            break;
        }
        case TTipoEnlacePrueba::teDestinoPorNumero: {
            auto porNumero = destino;
            // The page reference is replaced by the bare 0-based number, so PaginaDestino 1 with
            // Arriba 300 gives [1 /XYZ 0 542 0].
            porNumero.setArrayItem(0, QPDFObjectHandle::newInteger(e.PaginaDestino));
            anotacion.replaceKey("/Dest", porNumero);
            break;
        }
        case TTipoEnlacePrueba::teAccion: {
            auto accion = QPDFObjectHandle::newDictionary();
            accion.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
            accion.replaceKey("/D", destino);
            anotacion.replaceKey("/A", accion);
            break;
        }
        // A web link ignores PaginaDestino and Arriba; the destination built above goes unused.
        case TTipoEnlacePrueba::teWeb: {
            auto accion = QPDFObjectHandle::newDictionary();
            accion.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
            accion.replaceKey("/URI", QPDFObjectHandle::newString("https://www.example.org/"));
            anotacion.replaceKey("/A", accion);
            break;
        }
        // A link to another file carries a bare page number and /Fit instead of a page reference.
        case TTipoEnlacePrueba::teOtroArchivo: {
            auto accion = QPDFObjectHandle::newDictionary();
            accion.replaceKey("/S", QPDFObjectHandle::newName("/GoToR"));
            accion.replaceKey("/F", QPDFObjectHandle::newString("otro.pdf"));
            accion.replaceKey(
                "/D", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(e.PaginaDestino),
                                                  QPDFObjectHandle::newName("/Fit")}));
            anotacion.replaceKey("/A", accion);
            break;
        }
        }
        // A page without an /Annots array gets a new empty one before the link is appended.
        if (!pagina.getKey("/Annots").isArray())
            pagina.replaceKey("/Annots", QPDFObjectHandle::newArray());
        pagina.getKey("/Annots").appendItem(pdf.makeIndirectObject(anotacion));
    }
    if (contador > 0)
        pdf.getRoot().replaceKey("/Dests", nombres);

    const auto temporal = ARuta.string() + ".enlaces";
    QPDFWriter escritor(pdf, temporal.c_str());
    escritor.write();
    std::filesystem::rename(temporal, ARuta);
}

void GirarYRecortarPagina(const std::filesystem::path& ARuta, int APagina, int AGrados,
                          const QRectF& ARecorte) {
    QPDF pdf;
    pdf.processFile(ARuta.c_str());
    auto pagina = QPDFPageDocumentHelper(pdf).getAllPages().at(APagina).getObjectHandle();
    pagina.replaceKey("/Rotate", QPDFObjectHandle::newInteger(AGrados));
    // The crop box in PDF space, whose origin is the bottom-left corner.
    pagina.replaceKey("/CropBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                      QPDFObjectHandle::newReal(ARecorte.left(), 2),
                                      QPDFObjectHandle::newReal(AltoA4 - ARecorte.bottom(), 2),
                                      QPDFObjectHandle::newReal(ARecorte.right(), 2),
                                      QPDFObjectHandle::newReal(AltoA4 - ARecorte.top(), 2)}));
    // Same temporary-file-then-rename order as the other qpdf steps.
    const auto temporal = ARuta.string() + ".girado";
    QPDFWriter escritor(pdf, temporal.c_str());
    escritor.write();
    std::filesystem::rename(temporal, ARuta);
}

void CrearPdfSinPaginas(const std::filesystem::path& ARuta) {
    QPDF pdf;
    // emptyPDF gives a minimal document whose page tree has no pages.
    pdf.emptyPDF();
    // There is no input file to read from here, so the output is written straight to the path.
    QPDFWriter escritor(pdf, ARuta.c_str());
    escritor.write();
}

} // namespace almacora::pruebas
