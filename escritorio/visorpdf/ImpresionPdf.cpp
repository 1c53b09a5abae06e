/*
 * Prints a range of a PDF's pages along one of three paths that ImprimirPdf chooses. For a PDF
 * file, qpdf copies the chosen pages. For a CUPS queue that accepts PDF, the same copy is sent as
 * one job in chunks. Any other queue gets page images painted with QPainter. PaginasAImprimir
 * first turns the printer's range into 0-based inclusive pages. One callback carries progress for
 * every path: copying fills 0 to 50 of 100 and sending fills 50 to 100, while the image path
 * counts pages. A false return stops the work, and failures surface as EEntradaSalida.
 */
#include "escritorio/visorpdf/ImpresionPdf.h"

#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "comun/ManejadoresC.h"

#include <QPainter>
#include <QPdfDocument>
#include <QPrintEngine>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <cups/cups.h>
#include <fmt/format.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace almacora::visorpdf {

namespace {

// Pages are rendered as pictures: past this resolution a sheet only grows in
// memory (an A4 at 1200 dpi would take over half a gigabyte), not in quality.
constexpr double MaximoPuntosPorPulgada = 300;
// Size of each write to the job. The progress callback runs after every chunk, so a 1 MiB document
// gives 16 chunks and 16 chances to stop.
constexpr std::size_t BytesPorEnvio = 64 * 1024;
constexpr int OpcionesDeColaQt = 0xfe00; // the engine property of the print queue's options

// Thrown out of the PDF writer's progress report to stop the write.
struct TImpresionParada {};

// cupsGetNamedDest hands back a single destination, hence the count of 1 when it is freed.
struct TLiberarDestino {
    void operator()(cups_dest_t* ADestino) const noexcept { cupsFreeDests(1, ADestino); }
};
using TDestinoCups = std::unique_ptr<cups_dest_t, TLiberarDestino>;
using TInfoDestinoCups = TManejadorC<cups_dinfo_t, cupsFreeDestInfo>;

// Owns a CUPS option array. cupsAddOption may reallocate the array and returns the new count, so
// both members change together and are freed once in the destructor. Copying is deleted because
// two owners would free the same array twice.
class TOpcionesCups {
public:
    TOpcionesCups() = default;
    TOpcionesCups(const TOpcionesCups&) = delete;
    TOpcionesCups& operator=(const TOpcionesCups&) = delete;
    ~TOpcionesCups() { cupsFreeOptions(FCuantas, FOpciones); }
    void Anadir(const char* ANombre, const std::string& AValor) {
        // cupsAddOption replaces an option that already has this name, so a later Anadir wins over
        // an earlier one with the same name.
        FCuantas = cupsAddOption(ANombre, AValor.c_str(), FCuantas, &FOpciones);
    }
    int Cuantas() const { return FCuantas; }
    cups_option_t* Opciones() const { return FOpciones; }

private:
    int FCuantas = 0;
    cups_option_t* FOpciones = nullptr;
};

// A queue name as the print system allows it, optionally "name/instance":
// printable characters without blanks, quotes, slashes, '?' or '#'.
bool NombreDeColaValido(const std::string& ANombre) {
    // The limit is in bytes, so a name in multi-byte UTF-8 holds fewer than 127 characters.
    if (ANombre.empty() || ANombre.size() > 127)
        return false;
    return std::none_of(ANombre.begin(), ANombre.end(), [](unsigned char ACaracter) {
        // Control characters, space, DEL and the listed punctuation reject the name. Bytes above
        // 0x7F pass, so non-ASCII UTF-8 names are kept.
        return ACaracter <= ' ' || ACaracter == 0x7F ||
               std::string_view("/\\?'\"#").find(static_cast<char>(ACaracter)) !=
                   std::string_view::npos;
    });
}

// The print queue the printer names (its default when it names none), if the
// print system knows it and it takes PDF as it is.
TDestinoCups ColaQueAdmitePdf(const QString& AImpresora) {
    // Splits at the first slash: "Oficina/duplex" gives name "Oficina" and instance "duplex", and
    // "Oficina" gives an empty instance. "Oficina/" fails, because its empty instance is checked
    // and rejected.
    const std::string completo = AImpresora.toStdString();
    const auto barra = completo.find('/');
    const std::string nombre = completo.substr(0, barra);
    const std::string instancia = barra == std::string::npos ? "" : completo.substr(barra + 1);
    if (!completo.empty() && (!NombreDeColaValido(nombre) ||
                              (barra != std::string::npos && !NombreDeColaValido(instancia))))
        return nullptr;
    // A null name asks CUPS for its default destination, and a null instance picks the base queue.
    TDestinoCups destino(cupsGetNamedDest(CUPS_HTTP_DEFAULT,
                                          completo.empty() ? nullptr : nombre.c_str(),
                                          instancia.empty() ? nullptr : instancia.c_str()));
    if (!destino)
        return nullptr;
    // Any failure to get the queue's details counts as "no PDF", which leaves the caller to print
    // images.
    const TInfoDestinoCups info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, destino.get()));
    if (!info || !cupsCheckDestSupported(CUPS_HTTP_DEFAULT, destino.get(), info.get(),
                                         "document-format", CUPS_FORMAT_PDF))
        return nullptr;
    return destino;
}

// Sends the PDF ABytes to the queue as one job with the copies, sides and
// colour chosen. False when stopped: the job is then cancelled.
bool EnviarACola(const cups_dest_t& ACola, QPrinter& AImpresora, const std::string& ABytes,
                 const TProgresoImpresion& AProgreso) {
    // The instance's saved options go in first, so the dialog's choices added below replace any of
    // the same name.
    TOpcionesCups opciones;
    for (int i = 0; i < ACola.num_options; ++i)
        opciones.Anadir(ACola.options[i].name, ACola.options[i].value); // the instance's own
    // A copy count below 1 is sent as 1.
    const int copias = std::max(1, AImpresora.copyCount());
    opciones.Anadir("copies", std::to_string(copias));
    if (copias > 1)
        opciones.Anadir("multiple-document-handling", AImpresora.collateCopies()
                                                          ? "separate-documents-collated-copies"
                                                          : "separate-documents-uncollated-copies");
    switch (AImpresora.duplex()) {
    case QPrinter::DuplexNone:
        opciones.Anadir("sides", "one-sided");
        break;
    case QPrinter::DuplexLongSide:
        opciones.Anadir("sides", "two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        opciones.Anadir("sides", "two-sided-short-edge");
        break;
    case QPrinter::DuplexAuto:
        break; // the queue's own choice
    }
    if (AImpresora.colorMode() == QPrinter::GrayScale)
        opciones.Anadir("print-color-mode", "monochrome");
    const QPageSize papel = AImpresora.pageLayout().pageSize();
    // A custom size has no standard key, so the queue keeps its own media.
    if (papel.isValid() && papel.id() != QPageSize::Custom)
        opciones.Anadir("media", papel.key().toStdString());
    // What the dialog's job options chose (page set, order, pages per sheet,
    // banners, hold, priority, billing): name/value pairs that Qt's print
    // support keeps in this property of a print queue's engine.
    const QStringList pares = AImpresora.printEngine()
                                  ->property(QPrintEngine::PrintEnginePropertyKey(OpcionesDeColaQt))
                                  .toStringList();
    // Entries are read as name, value, name, value. With 5 entries only 2 pairs are sent, and the
    // trailing name is dropped.
    for (qsizetype i = 0; i + 1 < pares.size(); i += 2)
        opciones.Anadir(pares[i].toUtf8().constData(), pares[i + 1].toStdString());

    const std::string titulo = AImpresora.docName().toStdString();
    const int trabajo = cupsCreateJob(CUPS_HTTP_DEFAULT, ACola.name, titulo.c_str(),
                                      opciones.Cuantas(), opciones.Opciones());
    // cupsCreateJob returns 0 when the queue refuses the job.
    if (trabajo == 0)
        throw EEntradaSalida(
            fmt::format("La impresora no aceptó el trabajo: {}.", cupsLastErrorString()));
    // The error text is read before the job is cancelled, because the cancel request would set the
    // last error itself. The lambda returns the exception so each caller can throw it.
    const auto fallo = [&] {
        const std::string causa = cupsLastErrorString();
        cupsCancelJob2(CUPS_HTTP_DEFAULT, ACola.name, trabajo, 1);
        return EEntradaSalida(
            fmt::format("No se pudo enviar el documento a la impresora: {}.", causa));
    };
    // The final argument marks this as the job's last and only document.
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, ACola.name, trabajo, titulo.c_str(), CUPS_FORMAT_PDF,
                          1) != HTTP_STATUS_CONTINUE)
        throw fallo();
    bool parada = false;
    for (std::size_t enviado = 0; enviado < ABytes.size() && !parada;) {
        const std::size_t parte = std::min(BytesPorEnvio, ABytes.size() - enviado);
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, ABytes.data() + enviado, parte) !=
            HTTP_STATUS_CONTINUE)
            throw fallo();
        enviado += parte;
        // Sending fills the second half of the bar. For example, 64 KiB sent of 256 KiB gives 50 +
        // 12 = 62 in integer arithmetic. A false reply ends the loop after the current chunk.
        parada = !AProgreso(static_cast<int>(50 + 50 * enviado / ABytes.size()), 100);
    }
    // Any status above the last successful IPP code counts as failure.
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, ACola.name) > IPP_STATUS_OK_EVENTS_COMPLETE)
        throw fallo();
    // A stopped job still has its document closed first, then is cancelled and purged, so the
    // queue prints nothing.
    if (parada)
        cupsCancelJob2(CUPS_HTTP_DEFAULT, ACola.name, trabajo, 1);
    return !parada;
}

// Pictures of the pages, for a printer that takes no PDF.
bool ImprimirImagenes(QPdfDocument& ADocumento, QPrinter& AImpresora, int ADesde, int AHasta,
                      const TProgresoImpresion& AProgreso) {
    QPainter pintor;
    if (!pintor.begin(&AImpresora))
        throw EEntradaSalida("No se pudo empezar a imprimir.");
    // The area starts at the origin because the painter's coordinates start at the printable
    // area's corner. Its size is in device pixels.
    const QRectF area(QPointF(0, 0),
                      AImpresora.pageLayout().paintRectPixels(AImpresora.resolution()).size());
    for (int pagina = ADesde; pagina <= AHasta; ++pagina) {
        // Progress is checked before each page. abort() discards everything already painted.
        if (!AProgreso(pagina - ADesde, AHasta - ADesde + 1)) {
            AImpresora.abort();
            return false;
        }
        // The first sheet is already open once begin() succeeds, so only the later pages ask for a
        // new one.
        if (pagina > ADesde && !AImpresora.newPage())
            throw EEntradaSalida("No se pudo pasar a la hoja siguiente al imprimir.");
        const QSizeF puntos = ADocumento.pagePointSize(pagina);
        if (puntos.isEmpty())
            continue; // a page without size leaves its sheet blank
        // Fits the page inside the area while keeping its proportions. For A4 (595 by 842 points)
        // on a printable area about 9600 pixels wide, the scale is about 16.1 device pixels per
        // point.
        const double escala =
            std::min(area.width() / puntos.width(), area.height() / puntos.height());
        const QSizeF destino = puntos * escala;
        // The image is rendered at most at 300 dpi and then stretched to destino. Continuing the
        // A4 example on a 1200 dpi printer: 16.1 times 0.25 gives about 4 pixels per point, an
        // image near 2400 by 3400 pixels.
        const double resolucion =
            escala * std::min(1.0, MaximoPuntosPorPulgada / AImpresora.resolution());
        const QSize pixeles(static_cast<int>(std::lround(puntos.width() * resolucion)),
                            static_cast<int>(std::lround(puntos.height() * resolucion)));
        const QImage imagen = ADocumento.render(pagina, pixeles);
        // Centres the page on the sheet, leaving equal margins on the side that has room to spare.
        const QPointF esquina((area.width() - destino.width()) / 2,
                              (area.height() - destino.height()) / 2);
        pintor.drawImage(QRectF(esquina, destino), imagen);
    }
    if (!pintor.end())
        throw EEntradaSalida("No se pudo terminar la impresión.");
    return true;
}

} // namespace

// A page range with fromPage 3 and toPage 0 on 10 pages gives 2 to 9. A toPage of 20 is clamped to
// 9. A fromPage of 0 in PageRange mode falls through to the whole document.
std::pair<int, int> PaginasAImprimir(const QPrinter& AImpresora, int ATotal, int APaginaActual) {
    int desde = 0, hasta = ATotal - 1;
    if (AImpresora.printRange() == QPrinter::PageRange && AImpresora.fromPage() > 0) {
        desde = AImpresora.fromPage() - 1;
        hasta = std::min(hasta, (AImpresora.toPage() > 0 ? AImpresora.toPage() : ATotal) - 1);
    } else if (AImpresora.printRange() == QPrinter::CurrentPage) {
        desde = hasta = APaginaActual;
    }
    // Also rejects an empty document and a current page of -1.
    if (ATotal == 0 || desde < 0 || desde > hasta || hasta >= ATotal)
        throw EEntradaSalida("Las páginas elegidas no están en el documento.");
    return {desde, hasta};
}

std::string PaginasDePdf(const QString& AArchivo, int ADesde, int AHasta,
                         const TProgresoImpresion& AProgreso) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(AArchivo.toStdString().c_str());
        QPDFPageDocumentHelper paginas(pdf);
        const std::vector<QPDFPageObjectHelper> todas = paginas.getAllPages();
        // EEntradaSalida thrown here passes through the EAlmacora handler below unchanged.
        if (AHasta >= static_cast<int>(todas.size()))
            throw EEntradaSalida("Las páginas elegidas no están en el documento.");
        // A page left out is also emptied, so that what still names it (the
        // outline, a link) does not carry it, and its contents, into the copy.
        for (int i = 0; i < static_cast<int>(todas.size()); ++i) {
            if (i >= ADesde && i <= AHasta)
                continue;
            // The object number is taken before the page leaves the page tree. Replacing it with
            // null turns every remaining reference to that page into null.
            const QPDFObjGen objeto = todas[i].getObjectHandle().getObjGen();
            paginas.removePage(todas[i]);
            pdf.replaceObject(objeto, QPDFObjectHandle::newNull());
        }
        QPDFWriter escritor(pdf);
        escritor.setOutputMemory();
        // The writer reports 0 to 100, mapped to the first half of the bar. Stopping throws
        // TImpresionParada out of write(), and it is caught below.
        escritor.registerProgressReporter(
            std::make_shared<QPDFWriter::FunctionProgressReporter>([&](int APorCiento) {
                if (!AProgreso(APorCiento / 2, 100))
                    throw TImpresionParada{};
            }));
        escritor.write();
        // getBuffer hands the buffer to the caller, hence the unique_ptr.
        const std::unique_ptr<Buffer> bytes(escritor.getBuffer());
        return std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
    } catch (const TImpresionParada&) {
        // Callers read an empty result as "stopped".
        return {};
    } catch (const EAlmacora&) {
        throw;
    } catch (const std::exception& e) {
        // Any other qpdf failure is wrapped with qpdf's own message.
        throw EEntradaSalida(
            fmt::format("No se pudieron copiar las páginas del PDF: {}", e.what()));
    }
}

bool ImprimirPdf(const QString& AArchivo, QPdfDocument& ADocumento, QPrinter& AImpresora,
                 int APaginaActual, const TProgresoImpresion& AProgreso) {
    const auto [desde, hasta] = PaginasAImprimir(AImpresora, ADocumento.pageCount(), APaginaActual);
    // Output to a PDF file is checked before any queue, so the printer's queue name is not
    // consulted on this path.
    if (AImpresora.outputFormat() == QPrinter::PdfFormat) {
        const QString salida = AImpresora.outputFileName();
        if (salida.isEmpty())
            throw EEntradaSalida("Falta el nombre del archivo en que imprimir.");
        const std::string bytes = PaginasDePdf(AArchivo, desde, hasta, AProgreso);
        if (bytes.empty())
            return false;
        // Written atomically, so a failed write leaves no half-written file under the chosen name.
        EscribirArchivoAtomico(salida.toStdString(), bytes);
        AProgreso(100, 100); // written: too late to stop
        return true;
    }
    if (const TDestinoCups cola = ColaQueAdmitePdf(AImpresora.printerName())) {
        const std::string bytes = PaginasDePdf(AArchivo, desde, hasta, AProgreso);
        // If the copy was stopped, the bytes are empty and the short-circuit means no job is ever
        // created.
        return !bytes.empty() && EnviarACola(*cola, AImpresora, bytes, AProgreso);
    }
    // Only a queue that is unknown or refuses PDF reaches the image path.
    return ImprimirImagenes(ADocumento, AImpresora, desde, hasta, AProgreso);
}

} // namespace almacora::visorpdf
