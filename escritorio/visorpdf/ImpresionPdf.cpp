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
constexpr std::size_t BytesPorEnvio = 64 * 1024;
constexpr int OpcionesDeColaQt = 0xfe00; // the engine property of the print queue's options

// Thrown out of the PDF writer's progress report to stop the write.
struct TImpresionParada {};

struct TLiberarDestino {
    void operator()(cups_dest_t* ADestino) const noexcept { cupsFreeDests(1, ADestino); }
};
using TDestinoCups = std::unique_ptr<cups_dest_t, TLiberarDestino>;
using TInfoDestinoCups = TManejadorC<cups_dinfo_t, cupsFreeDestInfo>;

class TOpcionesCups {
public:
    TOpcionesCups() = default;
    TOpcionesCups(const TOpcionesCups&) = delete;
    TOpcionesCups& operator=(const TOpcionesCups&) = delete;
    ~TOpcionesCups() { cupsFreeOptions(FCuantas, FOpciones); }
    void Anadir(const char* ANombre, const std::string& AValor) {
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
    if (ANombre.empty() || ANombre.size() > 127)
        return false;
    return std::none_of(ANombre.begin(), ANombre.end(), [](unsigned char C) {
        return C <= ' ' || C == 0x7F ||
               std::string_view("/\\?'\"#").find(static_cast<char>(C)) != std::string_view::npos;
    });
}

// The print queue the printer names (its default when it names none), if the
// print system knows it and it takes PDF as it is.
TDestinoCups ColaQueAdmitePdf(const QString& AImpresora) {
    const std::string Completo = AImpresora.toStdString();
    const auto Barra = Completo.find('/');
    const std::string Nombre = Completo.substr(0, Barra);
    const std::string Instancia = Barra == std::string::npos ? "" : Completo.substr(Barra + 1);
    if (!Completo.empty() && (!NombreDeColaValido(Nombre) ||
                              (Barra != std::string::npos && !NombreDeColaValido(Instancia))))
        return nullptr;
    TDestinoCups Destino(cupsGetNamedDest(CUPS_HTTP_DEFAULT,
                                          Completo.empty() ? nullptr : Nombre.c_str(),
                                          Instancia.empty() ? nullptr : Instancia.c_str()));
    if (!Destino)
        return nullptr;
    const TInfoDestinoCups Info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, Destino.get()));
    if (!Info || !cupsCheckDestSupported(CUPS_HTTP_DEFAULT, Destino.get(), Info.get(),
                                         "document-format", CUPS_FORMAT_PDF))
        return nullptr;
    return Destino;
}

// Sends the PDF ABytes to the queue as one job with the copies, sides and
// colour chosen. False when stopped: the job is then cancelled.
bool EnviarACola(const cups_dest_t& ACola, QPrinter& AImpresora, const std::string& ABytes,
                 const TProgresoImpresion& AProgreso) {
    TOpcionesCups Opciones;
    for (int I = 0; I < ACola.num_options; ++I)
        Opciones.Anadir(ACola.options[I].name, ACola.options[I].value); // the instance's own
    const int Copias = std::max(1, AImpresora.copyCount());
    Opciones.Anadir("copies", std::to_string(Copias));
    if (Copias > 1)
        Opciones.Anadir("multiple-document-handling", AImpresora.collateCopies()
                                                          ? "separate-documents-collated-copies"
                                                          : "separate-documents-uncollated-copies");
    switch (AImpresora.duplex()) {
    case QPrinter::DuplexNone:
        Opciones.Anadir("sides", "one-sided");
        break;
    case QPrinter::DuplexLongSide:
        Opciones.Anadir("sides", "two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        Opciones.Anadir("sides", "two-sided-short-edge");
        break;
    case QPrinter::DuplexAuto:
        break; // the queue's own choice
    }
    if (AImpresora.colorMode() == QPrinter::GrayScale)
        Opciones.Anadir("print-color-mode", "monochrome");
    const QPageSize Papel = AImpresora.pageLayout().pageSize();
    if (Papel.isValid() && Papel.id() != QPageSize::Custom)
        Opciones.Anadir("media", Papel.key().toStdString());
    // What the dialog's job options chose (page set, order, pages per sheet,
    // banners, hold, priority, billing): name/value pairs that Qt's print
    // support keeps in this property of a print queue's engine.
    const QStringList Pares = AImpresora.printEngine()
                                  ->property(QPrintEngine::PrintEnginePropertyKey(OpcionesDeColaQt))
                                  .toStringList();
    for (qsizetype I = 0; I + 1 < Pares.size(); I += 2)
        Opciones.Anadir(Pares[I].toUtf8().constData(), Pares[I + 1].toStdString());

    const std::string Titulo = AImpresora.docName().toStdString();
    const int Trabajo = cupsCreateJob(CUPS_HTTP_DEFAULT, ACola.name, Titulo.c_str(),
                                      Opciones.Cuantas(), Opciones.Opciones());
    if (Trabajo == 0)
        throw EEntradaSalida(
            fmt::format("La impresora no aceptó el trabajo: {}.", cupsLastErrorString()));
    const auto Fallo = [&] {
        const std::string Causa = cupsLastErrorString();
        cupsCancelJob2(CUPS_HTTP_DEFAULT, ACola.name, Trabajo, 1);
        return EEntradaSalida(
            fmt::format("No se pudo enviar el documento a la impresora: {}.", Causa));
    };
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, ACola.name, Trabajo, Titulo.c_str(), CUPS_FORMAT_PDF,
                          1) != HTTP_STATUS_CONTINUE)
        throw Fallo();
    bool Parada = false;
    for (std::size_t Enviado = 0; Enviado < ABytes.size() && !Parada;) {
        const std::size_t Parte = std::min(BytesPorEnvio, ABytes.size() - Enviado);
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, ABytes.data() + Enviado, Parte) !=
            HTTP_STATUS_CONTINUE)
            throw Fallo();
        Enviado += Parte;
        Parada = !AProgreso(static_cast<int>(50 + 50 * Enviado / ABytes.size()), 100);
    }
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, ACola.name) > IPP_STATUS_OK_EVENTS_COMPLETE)
        throw Fallo();
    if (Parada)
        cupsCancelJob2(CUPS_HTTP_DEFAULT, ACola.name, Trabajo, 1);
    return !Parada;
}

// Pictures of the pages, for a printer that takes no PDF.
bool ImprimirImagenes(QPdfDocument& ADocumento, QPrinter& AImpresora, int ADesde, int AHasta,
                      const TProgresoImpresion& AProgreso) {
    QPainter Pintor;
    if (!Pintor.begin(&AImpresora))
        throw EEntradaSalida("No se pudo empezar a imprimir.");
    const QRectF Area(QPointF(0, 0),
                      AImpresora.pageLayout().paintRectPixels(AImpresora.resolution()).size());
    for (int Pagina = ADesde; Pagina <= AHasta; ++Pagina) {
        if (!AProgreso(Pagina - ADesde, AHasta - ADesde + 1)) {
            AImpresora.abort();
            return false;
        }
        if (Pagina > ADesde && !AImpresora.newPage())
            throw EEntradaSalida("No se pudo pasar a la hoja siguiente al imprimir.");
        const QSizeF Puntos = ADocumento.pagePointSize(Pagina);
        if (Puntos.isEmpty())
            continue; // a page without size leaves its sheet blank
        const double Escala =
            std::min(Area.width() / Puntos.width(), Area.height() / Puntos.height());
        const QSizeF Destino = Puntos * Escala;
        const double Resolucion =
            Escala * std::min(1.0, MaximoPuntosPorPulgada / AImpresora.resolution());
        const QSize Pixeles(static_cast<int>(std::lround(Puntos.width() * Resolucion)),
                            static_cast<int>(std::lround(Puntos.height() * Resolucion)));
        const QImage Imagen = ADocumento.render(Pagina, Pixeles);
        const QPointF Esquina((Area.width() - Destino.width()) / 2,
                              (Area.height() - Destino.height()) / 2);
        Pintor.drawImage(QRectF(Esquina, Destino), Imagen);
    }
    if (!Pintor.end())
        throw EEntradaSalida("No se pudo terminar la impresión.");
    return true;
}

} // namespace

std::pair<int, int> PaginasAImprimir(const QPrinter& AImpresora, int ATotal, int APaginaActual) {
    int Desde = 0, Hasta = ATotal - 1;
    if (AImpresora.printRange() == QPrinter::PageRange && AImpresora.fromPage() > 0) {
        Desde = AImpresora.fromPage() - 1;
        Hasta = std::min(Hasta, (AImpresora.toPage() > 0 ? AImpresora.toPage() : ATotal) - 1);
    } else if (AImpresora.printRange() == QPrinter::CurrentPage) {
        Desde = Hasta = APaginaActual;
    }
    if (ATotal == 0 || Desde < 0 || Desde > Hasta || Hasta >= ATotal)
        throw EEntradaSalida("Las páginas elegidas no están en el documento.");
    return {Desde, Hasta};
}

std::string PaginasDePdf(const QString& AArchivo, int ADesde, int AHasta,
                         const TProgresoImpresion& AProgreso) {
    try {
        QPDF Pdf;
        Pdf.setSuppressWarnings(true);
        Pdf.processFile(AArchivo.toStdString().c_str());
        QPDFPageDocumentHelper Paginas(Pdf);
        const std::vector<QPDFPageObjectHelper> Todas = Paginas.getAllPages();
        if (AHasta >= static_cast<int>(Todas.size()))
            throw EEntradaSalida("Las páginas elegidas no están en el documento.");
        // A page left out is also emptied, so that what still names it (the
        // outline, a link) does not carry it, and its contents, into the copy.
        for (int I = 0; I < static_cast<int>(Todas.size()); ++I) {
            if (I >= ADesde && I <= AHasta)
                continue;
            const QPDFObjGen Objeto = Todas[I].getObjectHandle().getObjGen();
            Paginas.removePage(Todas[I]);
            Pdf.replaceObject(Objeto, QPDFObjectHandle::newNull());
        }
        QPDFWriter Escritor(Pdf);
        Escritor.setOutputMemory();
        Escritor.registerProgressReporter(
            std::make_shared<QPDFWriter::FunctionProgressReporter>([&](int APorCiento) {
                if (!AProgreso(APorCiento / 2, 100))
                    throw TImpresionParada{};
            }));
        Escritor.write();
        const std::unique_ptr<Buffer> Bytes(Escritor.getBuffer());
        return std::string(reinterpret_cast<const char*>(Bytes->getBuffer()), Bytes->getSize());
    } catch (const TImpresionParada&) {
        return {};
    } catch (const EAlmacora&) {
        throw;
    } catch (const std::exception& E) {
        throw EEntradaSalida(
            fmt::format("No se pudieron copiar las páginas del PDF: {}", E.what()));
    }
}

bool ImprimirPdf(const QString& AArchivo, QPdfDocument& ADocumento, QPrinter& AImpresora,
                 int APaginaActual, const TProgresoImpresion& AProgreso) {
    const auto [Desde, Hasta] = PaginasAImprimir(AImpresora, ADocumento.pageCount(), APaginaActual);
    if (AImpresora.outputFormat() == QPrinter::PdfFormat) {
        const QString Salida = AImpresora.outputFileName();
        if (Salida.isEmpty())
            throw EEntradaSalida("Falta el nombre del archivo en que imprimir.");
        const std::string Bytes = PaginasDePdf(AArchivo, Desde, Hasta, AProgreso);
        if (Bytes.empty())
            return false;
        EscribirArchivoAtomico(Salida.toStdString(), Bytes);
        AProgreso(100, 100); // written: too late to stop
        return true;
    }
    if (const TDestinoCups Cola = ColaQueAdmitePdf(AImpresora.printerName())) {
        const std::string Bytes = PaginasDePdf(AArchivo, Desde, Hasta, AProgreso);
        return !Bytes.empty() && EnviarACola(*Cola, AImpresora, Bytes, AProgreso);
    }
    return ImprimirImagenes(ADocumento, AImpresora, Desde, Hasta, AProgreso);
}

} // namespace almacora::visorpdf
