/*
 * GoogleTest cases for the PDF viewer window TfrmNominaVisorPdf and its TVistaPdf view. Before
 * each test, a fixture writes a three-page PDF with two article headings into a temporary folder.
 * Tests load it with Cargar, usually show the window, and then drive the page box, arrow buttons,
 * zoom combo, mouse wheel and link clicks. They check the page index, scroll position, mapped page
 * geometry and the PaginaCambiada and EnlacesListos signal counts. TLecturasObservadas hooks the
 * background reading of links to record its thread and to hold back one file's reading. The
 * TEnlacesPdf tests use it to check that links arrive later, from another thread, and only for the
 * document still loaded.
 */
#include "comun/Errores.h"
#include "escritorio/visorpdf/NominaVisorPdf.h"
#include "escritorio/visorpdf/VistaPdf.h"
#include "escritorio/visorpdf/pruebas/Esperar.h"
#include "escritorio/visorpdf/pruebas/PdfsDePrueba.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>

namespace almacora::visorpdf {
namespace {

using pruebas::TEnlacePrueba;
using pruebas::TTipoEnlacePrueba;

using pruebas::EsperarHasta;

class TVisorPdf : public ::testing::Test {
protected:
    // Runs before each test, so every test starts from a freshly written file.
    void SetUp() override {
        // Page 2 holds article 26 a third of the way down; page 3 holds article 31 near its top.
        pruebas::CrearPdfConTitulares(FPdf, 3, {{1, 26, 300}, {2, 31, 120}});
    }

    template <typename T> T* Control(const char* ANombre) {
        // Controls are found by object name. EXPECT_NE records a missing name as a failure without
        // stopping the test.
        auto* c = FVisor.findChild<T*>(ANombre);
        EXPECT_NE(c, nullptr) << ANombre;
        return c;
    }
    QString CajaPagina() { return Control<QLineEdit>("NumeroPagina")->text(); }
    QString Total() { return Control<QLabel>("TotalPaginas")->text(); }
    bool Anterior() { return Control<QPushButton>("PaginaAnterior")->isEnabled(); }
    bool Siguiente() { return Control<QPushButton>("PaginaSiguiente")->isEnabled(); }
    void MostrarYEsperar() {
        FVisor.show();
        // An ASSERT in a void helper only returns from the helper; the calling test keeps running
        // after the failure is recorded.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&FVisor));
    }

    pruebas::CarpetaTemporal FCarpeta;
    // This initializer uses FCarpeta, so FCarpeta must stay declared above it.
    std::filesystem::path FPdf = FCarpeta / "ley.pdf";
    // Declared last, so the window is destroyed first, before the file path and the folder.
    TfrmNominaVisorPdf FVisor{nullptr};
};

TEST_F(TVisorPdf, UnaSolaPaginaDesactivaAmbasFlechas) {
    const auto uno = FCarpeta / "uno.pdf";
    pruebas::CrearPdfConTitulares(uno, 1, {});
    FVisor.Cargar(QString::fromStdString(uno.string()), "Prueba", 1, 0);
    // The window title is the given title followed by " - PDF".
    EXPECT_EQ(FVisor.windowTitle(), "Prueba - PDF");
    EXPECT_EQ(CajaPagina(), "1");
    EXPECT_EQ(Total(), "de 1");
    EXPECT_FALSE(Anterior());
    EXPECT_FALSE(Siguiente());
}

// Every push button is made the desk's one way: named for the tests and the screen
// reader, and never the default, so Enter stays with the page box.
TEST_F(TVisorPdf, CadaBotonTieneNombreYNuncaEsElPredeterminado) {
    const auto botones = FVisor.findChildren<QPushButton*>();
    // The number of push buttons is fixed at eight, so adding a button to the window means
    // updating this count.
    ASSERT_EQ(botones.size(), 8);
    for (const QPushButton* boton : botones) {
        EXPECT_FALSE(boton->objectName().isEmpty()) << boton->text().toStdString();
        EXPECT_FALSE(boton->autoDefault()) << boton->objectName().toStdString();
    }
}

TEST_F(TVisorPdf, LaPaginaPedidaSeAjustaAlDocumento) {
    struct TCaso {
        int Pedida;
        int Abierta;
        bool Anterior, Siguiente;
    };
    // Requests are clamped to 1..3: zero, negative values and INT_MIN open page 1, and 99 opens
    // the last page with the forward arrow disabled.
    for (const TCaso& c :
         {TCaso{0, 1, false, true}, TCaso{-7, 1, false, true}, TCaso{INT_MIN, 1, false, true},
          TCaso{2, 2, true, true}, TCaso{99, 3, true, false}}) {
        // A fresh window per case keeps one case's page from carrying into the next.
        TfrmNominaVisorPdf otro(nullptr);
        otro.Cargar(QString::fromStdString(FPdf.string()), "Ley", c.Pedida, 0);
        // PageIndex is 0-based, hence the +1 against the 1-based request.
        EXPECT_EQ(otro.Documento()->PageIndex() + 1, c.Abierta) << c.Pedida;
        EXPECT_EQ(otro.findChild<QLineEdit*>("NumeroPagina")->text().toInt(), c.Abierta);
        EXPECT_EQ(otro.findChild<QLabel*>("TotalPaginas")->text(), "de 3");
        EXPECT_EQ(otro.findChild<QPushButton*>("PaginaAnterior")->isEnabled(), c.Anterior);
        EXPECT_EQ(otro.findChild<QPushButton*>("PaginaSiguiente")->isEnabled(), c.Siguiente);
    }
}

TEST_F(TVisorPdf, EnterEnLaCajaVaALaPaginaOVuelveALaActual) {
    FVisor.Cargar(QString::fromStdString(FPdf.string()), "Ley", 2, 0);
    MostrarYEsperar();
    auto* caja = Control<QLineEdit>("NumeroPagina");
    QSignalSpy cambios(FVisor.Documento(), &TVistaPdf::PaginaCambiada);
    // "0" and "4" fall outside 1..3, "" is empty, and "007x" types as "007", which is 7. Each must
    // put "2" back in the box without moving or signalling.
    for (const char* texto : {"0", "4", "", "007x"}) {
        caja->clear();
        QTest::keyClicks(caja, texto); // the box accepts digits only
        QTest::keyClick(caja, Qt::Key_Return);
        EXPECT_EQ(caja->text(), "2") << texto;
        EXPECT_EQ(FVisor.Documento()->PageIndex(), 1) << texto;
    }
    EXPECT_EQ(cambios.count(), 0);
    EXPECT_TRUE(FVisor.isVisible()) << "Enter must not close the window";

    caja->clear();
    QTest::keyClicks(caja, "3");
    // The keypad Enter key is accepted as well as Return.
    QTest::keyClick(caja, Qt::Key_Enter);
    EXPECT_EQ(FVisor.Documento()->PageIndex(), 2);
    EXPECT_EQ(caja->text(), "3");
    EXPECT_FALSE(Siguiente());
    EXPECT_EQ(cambios.count(), 1);
}

TEST_F(TVisorPdf, FlechasYCambioDePaginaSoloAvisanDeCambiosReales) {
    FVisor.Cargar(QString::fromStdString(FPdf.string()), "Ley", 1, 0);
    QSignalSpy cambios(FVisor.Documento(), &TVistaPdf::PaginaCambiada);
    QTest::mouseClick(Control<QPushButton>("PaginaSiguiente"), Qt::LeftButton);
    EXPECT_EQ(CajaPagina(), "2");
    EXPECT_TRUE(Anterior());
    FVisor.Documento()->SetPageIndex(1);
    FVisor.Documento()->SetPageIndex(50);
    EXPECT_EQ(FVisor.Documento()->PageIndex(), 2);
    EXPECT_EQ(CajaPagina(), "3");
    QTest::mouseClick(Control<QPushButton>("PaginaAnterior"), Qt::LeftButton);
    EXPECT_EQ(CajaPagina(), "2");
    // Three signals: the forward click (0 to 1), SetPageIndex(50) clamped to 2, and the back
    // click. SetPageIndex(1) on the page already shown adds none.
    EXPECT_EQ(cambios.count(), 3);
}

TEST_F(TVisorPdf, ElArticuloQuedaVeinticuatroPixelesBajoElBorde) {
    // Page 2 is opened with article 26 asked for. Its heading is at baseline 300, far enough down
    // that the view must scroll.
    FVisor.Cargar(QString::fromStdString(FPdf.string()), "Estatuto", 2, 26);
    MostrarYEsperar();
    auto* vista = FVisor.Documento();
    // BuscarEnPagina gives the character index of the match on the 0-based page, or a negative
    // value when there is none.
    const int indice = vista->BuscarEnPagina(1, "Artículo 26.");
    ASSERT_GE(indice, 0);
    EXPECT_GT(vista->verticalScrollBar()->value(), 0);
    EXPECT_NEAR(vista->PaginaAVista(vista->CajaCaracter(1, indice)).top(), 24.0, 1.0);
    EXPECT_EQ(vista->PageIndex(), 1);
}

TEST_F(TVisorPdf, UnArticuloQueNoEstaEnLaPaginaNoMueveNada) {
    // 31 is on page 3 only; 2 is a prefix of 26 but "Artículo 2." does not match "Artículo 26.".
    for (int articulo : {31, 2, 0}) {
        TfrmNominaVisorPdf otro(nullptr);
        otro.Cargar(QString::fromStdString(FPdf.string()), "Ley", 2, articulo);
        otro.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&otro));
        // Each case stays on the requested page and leaves the scroll bar at the top.
        EXPECT_EQ(otro.Documento()->PageIndex(), 1) << articulo;
        EXPECT_EQ(otro.Documento()->verticalScrollBar()->value(), 0) << articulo;
    }
}

TEST_F(TVisorPdf, ZoomFijoYVueltaAAjustarAlAncho) {
    FVisor.Cargar(QString::fromStdString(FPdf.string()), "Ley", 1, 0);
    MostrarYEsperar();
    auto* vista = FVisor.Documento();
    auto* zoom = Control<QComboBox>("ZoomPdf");
    // Six zoom entries are expected, with fit-to-width selected after loading.
    ASSERT_EQ(zoom->count(), 6);
    EXPECT_EQ(zoom->currentText(), "Ajustar al ancho");
    const QRectF pagina(0, 0, 595, 842);
    const double anchoVisible = vista->viewport()->width();
    // Fitting to the width leaves 16 pixels of the viewport's width unused.
    EXPECT_NEAR(vista->PaginaAVista(pagina).width(), anchoVisible - 16, 1.5);

    zoom->setCurrentIndex(zoom->findText("150%"));
    EXPECT_EQ(vista->ScaleMode(), TModoEscala::smZoom);
    EXPECT_EQ(vista->ZoomPercentage(), 150);
    // A fixed zoom scales points by the screen DPI: at 96 dpi, 595 points at 150% is 595 * 1.5 *
    // 96 / 72 = 1190 pixels.
    EXPECT_NEAR(vista->PaginaAVista(pagina).width(), 595 * 1.5 * vista->logicalDpiX() / 72.0, 1.0);

    zoom->setCurrentIndex(zoom->findText("Mostrar página completa"));
    // The wait lets the viewport's layout settle after the mode change before the page's height is
    // compared with it.
    ASSERT_TRUE(EsperarHasta([&] { return vista->viewport()->height() > 0; }));
    EXPECT_LE(vista->PaginaAVista(pagina).height(), vista->viewport()->height());

    zoom->setCurrentIndex(zoom->findText("Ajustar al ancho"));
    EXPECT_EQ(vista->ScaleMode(), TModoEscala::smFitWidth);
    EXPECT_NEAR(vista->PaginaAVista(pagina).width(), vista->viewport()->width() - 16, 1.5);
}

TEST_F(TVisorPdf, LaPaginaSeDibujaSobreElFondo) {
    FVisor.Cargar(QString::fromStdString(FPdf.string()), "Ley", 1, 0);
    MostrarYEsperar();
    auto* vista = FVisor.Documento();
    const QRectF pagina = vista->PaginaAVista(QRectF(0, 0, 595, 842));
    // The label's baseline is at y 60 with a 14-pixel font, so a box from 45 to 63 holds its
    // glyphs.
    const QRectF rotulo = vista->PaginaAVista(QRectF(60, 45, 60, 18)); // "Página 1"
    auto oscuros = [&](const QImage& AImagen) {
        int n = 0;
        for (int y = int(rotulo.top()); y < int(rotulo.bottom()); ++y)
            for (int x = int(rotulo.left()); x < int(rotulo.right()); ++x)
                n += qGray(AImagen.pixel(x, y)) < 100;
        return n;
    };
    QImage imagen;
    // The page may be rendered after the window is shown, so the grab is repeated until more than
    // 10 dark pixels appear in the label.
    ASSERT_TRUE(EsperarHasta([&] {
        imagen = vista->viewport()->grab().toImage();
        return oscuros(imagen) > 10;
    })) << "the page text never appeared";
    // The corner of the viewport shows the grey backdrop, while a point 300 pixels into the page
    // shows white paper.
    EXPECT_EQ(QColor(imagen.pixel(2, 2)), QColor(222, 226, 229));
    EXPECT_EQ(QColor(imagen.pixel(int(pagina.center().x()), int(pagina.top()) + 300)),
              QColor(Qt::white));
}

TEST_F(TVisorPdf, LaRuedaSigueEnLaPaginaSiguienteYVuelve) {
    FVisor.Cargar(QString::fromStdString(FPdf.string()), "Ley", 1, 0);
    MostrarYEsperar();
    auto* vista = FVisor.Documento();
    auto rueda = [&](int ADelta) {
        // The angle delta is ADelta on the vertical axis; 120 is one notch, and a negative value
        // scrolls down.
        QWheelEvent evento(QPointF(100, 100), vista->mapToGlobal(QPointF(100, 100)), QPoint(),
                           QPoint(0, ADelta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                           false);
        QApplication::sendEvent(vista->viewport(), &evento);
    };
    // A notched wheel, and a fine one (touchpads, free-spinning wheels) that sends
    // a fraction of a notch at a time.
    for (int paso : {120, 40}) {
        vista->SetPageIndex(0);
        vista->verticalScrollBar()->setValue(0);
        // Scrolling down continues for at most 300 events, until the view crosses onto page 2.
        for (int i = 0; i < 300 && vista->PageIndex() == 0; ++i)
            rueda(-paso);
        EXPECT_EQ(vista->PageIndex(), 1) << paso;
        // Crossing onto the next page puts it at the top, and scrolling up from there returns to
        // the bottom of the previous page.
        EXPECT_EQ(vista->verticalScrollBar()->value(), 0) << paso;
        EXPECT_EQ(CajaPagina(), "2") << paso;
        rueda(paso);
        EXPECT_EQ(vista->PageIndex(), 0) << paso;
        EXPECT_EQ(vista->verticalScrollBar()->value(), vista->verticalScrollBar()->maximum());
        EXPECT_GT(vista->verticalScrollBar()->maximum(), 0);
    }
}

TEST_F(TVisorPdf, SoloSeSiguenLosEnlacesInternos) {
    const QRectF interno(60, 200, 150, 20), nombrado(60, 240, 150, 20), accion(60, 280, 150, 20),
        web(60, 320, 150, 20), remoto(60, 360, 150, 20), numero(60, 400, 150, 20);
    // All six links sit on page 0, 40 points apart, one of each kind; only the web and other-file
    // links lead nowhere inside the document.
    pruebas::AnadirEnlaces(FPdf, {{0, interno, TTipoEnlacePrueba::teDestino, 2, 100},
                                  {0, nombrado, TTipoEnlacePrueba::teDestinoConNombre, 1, 400},
                                  {0, accion, TTipoEnlacePrueba::teAccion, 2, 0},
                                  {0, web, TTipoEnlacePrueba::teWeb, 0, 0},
                                  {0, remoto, TTipoEnlacePrueba::teOtroArchivo, 2, 0},
                                  {0, numero, TTipoEnlacePrueba::teDestinoPorNumero, 1, 300}});
    auto* vista = FVisor.Documento();
    QSignalSpy listos(vista, &TVistaPdf::EnlacesListos);
    FVisor.Cargar(QString::fromStdString(FPdf.string()), "Ley", 1, 0);
    MostrarYEsperar();
    // Clicks are only meaningful once the links have been read, which EnlacesListos reports once.
    ASSERT_TRUE(EsperarHasta([&] { return listos.count() == 1; }));
    auto pulsar = [&](const QRectF& AArea) {
        QTest::mouseClick(vista->viewport(), Qt::LeftButton, {},
                          vista->PaginaAVista(AArea).center().toPoint());
    };

    QSignalSpy cambios(vista, &TVistaPdf::PaginaCambiada);
    for (const QRectF& ignorado : {web, remoto}) {
        pulsar(ignorado);
        EXPECT_EQ(vista->PageIndex(), 0);
        EXPECT_EQ(vista->verticalScrollBar()->value(), 0);
    }
    EXPECT_EQ(cambios.count(), 0);

    struct TCaso {
        QRectF Area;
        int Pagina;
        double Arriba;
    };
    // Each internal link must open its 0-based page, with the destination's top at the view's top
    // edge; the forward arrow stays enabled only before page index 2.
    for (const TCaso& c : {TCaso{interno, 2, 100}, TCaso{nombrado, 1, 400}, TCaso{accion, 2, 0},
                           TCaso{numero, 1, 300}}) {
        vista->SetPageIndex(0);
        pulsar(c.Area);
        EXPECT_EQ(vista->PageIndex(), c.Pagina) << c.Area.top();
        EXPECT_EQ(CajaPagina().toInt(), c.Pagina + 1);
        EXPECT_EQ(Siguiente(), c.Pagina < 2);
        // The destination's top sits at the top edge of the view.
        EXPECT_NEAR(vista->PaginaAVista(QRectF(0, c.Arriba, 1, 1)).top(), 0, 1.0);
    }
}

TEST_F(TVisorPdf, ErroresDeCarga) {
    const auto noPdf = FCarpeta.Escribir("texto.pdf", "esto no es un PDF\n");
    const auto vacio = FCarpeta / "vacio.pdf";
    pruebas::CrearPdfSinPaginas(vacio);
    // A folder where the copy should be is no copy at all.
    std::filesystem::create_directory(FCarpeta / "carpeta.pdf");
    struct TCaso {
        std::filesystem::path Ruta;
        std::string Mensaje;
        bool NoEncontrado;
    };
    // A missing file and a folder in its place must raise EArchivoNoEncontrado. An unreadable file
    // and a PDF with no pages raise another EAlmacora with their own messages.
    for (const TCaso& c :
         {TCaso{FCarpeta / "nada.pdf", "Falta la copia local de nada.pdf.", true},
          TCaso{FCarpeta / "carpeta.pdf", "Falta la copia local de carpeta.pdf.", true},
          TCaso{noPdf, "El archivo texto.pdf no es un PDF válido.", false},
          TCaso{vacio, "El PDF no contiene páginas.", false}}) {
        TfrmNominaVisorPdf otro(nullptr);
        try {
            otro.Cargar(QString::fromStdString(c.Ruta.string()), "Ley", 1, 0);
            // Reached only if Cargar returned without throwing.
            ADD_FAILURE() << "no error for " << c.Ruta;
        } catch (const EAlmacora& e) {
            EXPECT_EQ(e.Mensaje(), c.Mensaje);
            EXPECT_EQ(dynamic_cast<const EArchivoNoEncontrado*>(&e) != nullptr, c.NoEncontrado);
        }
    }
}

TEST_F(TVisorPdf, CerrarYEscapeDevuelvenElResultadoDeCierre) {
    FVisor.Cargar(QString::fromStdString(FPdf.string()), "Ley", 1, 0);
    MostrarYEsperar();
    QTest::mouseClick(Control<QPushButton>("CerrarPdf"), Qt::LeftButton);
    EXPECT_FALSE(FVisor.isVisible());
    EXPECT_EQ(FVisor.result(), TfrmNominaVisorPdf::ResultadoCerrar);
    // The result is reset so that the Escape check cannot pass on the value left by the button.
    FVisor.setResult(0);
    MostrarYEsperar();
    QTest::keyClick(&FVisor, Qt::Key_Escape);
    EXPECT_FALSE(FVisor.isVisible());
    EXPECT_EQ(FVisor.result(), TfrmNominaVisorPdf::ResultadoCerrar);
}

// Where and when the links are read: the tests see the reading's thread, and
// can hold the reading of one file until they let it go.
struct TLecturasObservadas {
    // Atomic, because the reading thread writes it while the test thread reads it.
    static inline std::atomic<QThread*> Hilo{nullptr};
    static inline std::atomic<bool> Retener{false};
    static inline std::filesystem::path Retenida; // set before the reading starts

    // Runs on the reading thread. It records that thread, then sleeps in 5 ms steps while the
    // given file is held, for at most 10 seconds, so a test that never releases it still ends.
    static void AlLeer(const std::filesystem::path& AArchivo) {
        Hilo = QThread::currentThread();
        QElapsedTimer reloj;
        reloj.start();
        while (Retener && AArchivo == Retenida && reloj.elapsed() < 10000)
            QThread::msleep(5);
    }

    // All fields are static, so a new observer replaces whatever file an earlier one was holding.
    // An empty path holds nothing.
    explicit TLecturasObservadas(const std::filesystem::path& ARetenida = {}) {
        Hilo = nullptr;
        Retenida = ARetenida;
        Retener = !ARetenida.empty();
        // The held reading takes one worker; the others need one more.
        auto* hilos = QThreadPool::globalInstance();
        FHilosAntes = hilos->maxThreadCount();
        hilos->setMaxThreadCount(std::max(FHilosAntes, 2));
        AvisarLecturasDeEnlaces(&AlLeer);
    }
    ~TLecturasObservadas() {
        // Release comes before the wait; otherwise waitForDone would sit out the full 10 seconds
        // on a held reading.
        Soltar();
        QThreadPool::globalInstance()->waitForDone(10000);
        // The hook is removed only after the pool's work has finished, so no reading calls it
        // afterwards.
        AvisarLecturasDeEnlaces(nullptr);
        QThreadPool::globalInstance()->setMaxThreadCount(FHilosAntes);
    }
    // Lets the held reading end and waits for it, notices still undelivered.
    static void Soltar() { Retener = false; }

    // The pool's thread limit before construction, restored by the destructor.
    int FHilosAntes = 0;
};

class TEnlacesPdf : public TVisorPdf {
protected:
    void SetUp() override {
        TVisorPdf::SetUp();
        pruebas::CrearPdfConTitulares(FOtro, 3, {});
        // FPdf gets a link in area A to page index 2, and FOtro gets one in area B to page index
        // 1, so a click shows which file's links are in force.
        pruebas::AnadirEnlaces(FPdf, {{0, FAreaA, TTipoEnlacePrueba::teDestino, 2, 0}});
        pruebas::AnadirEnlaces(FOtro, {{0, FAreaB, TTipoEnlacePrueba::teDestino, 1, 0}});
    }
    // Clicks the area of the first page and gives the page it leads to.
    static int DestinoDe(TVistaPdf& AVista, const QRectF& AArea) {
        // Starting from page 0 means the returned index reflects the click alone; 0 means no link
        // was followed.
        AVista.SetPageIndex(0);
        QTest::mouseClick(AVista.viewport(), Qt::LeftButton, {},
                          AVista.PaginaAVista(AArea).center().toPoint());
        return AVista.PageIndex();
    }

    std::filesystem::path FOtro = FCarpeta / "otra.pdf";
    const QRectF FAreaA{60, 200, 150, 20};
    const QRectF FAreaB{60, 400, 150, 20};
};

TEST_F(TEnlacesPdf, SeLeenFueraDelHiloDeLaVentanaYLuegoSeSiguen) {
    TLecturasObservadas lecturas(FPdf);
    auto* vista = FVisor.Documento();
    QSignalSpy listos(vista, &TVistaPdf::EnlacesListos);
    FVisor.Cargar(QString::fromStdString(FPdf.string()), "Ley", 1, 0);
    MostrarYEsperar();
    // The reading is held, yet the window shows the page and answers a click.
    EXPECT_EQ(FVisor.Documento()->PageCount(), 3);
    EXPECT_FALSE(vista->EnlacesLeidos());
    // While the reading is held, the click in area A follows nothing.
    EXPECT_EQ(DestinoDe(*vista, FAreaA), 0);
    EXPECT_EQ(listos.count(), 0);

    lecturas.Soltar();
    ASSERT_TRUE(EsperarHasta([&] { return listos.count() == 1; }));
    EXPECT_NE(TLecturasObservadas::Hilo.load(), nullptr);
    // The reading ran, and on a thread other than the test's GUI thread.
    EXPECT_NE(TLecturasObservadas::Hilo.load(), QThread::currentThread());
    EXPECT_TRUE(vista->EnlacesLeidos());
    EXPECT_EQ(DestinoDe(*vista, FAreaA), 2);
}

TEST_F(TEnlacesPdf, UnDocumentoSustituidoNoRecibeLosEnlacesDelAnterior) {
    TLecturasObservadas lecturas(FPdf);
    auto* vista = FVisor.Documento();
    QSignalSpy listos(vista, &TVistaPdf::EnlacesListos);
    FVisor.Cargar(QString::fromStdString(FPdf.string()), "Ley", 1, 0);
    MostrarYEsperar();
    // FOtro is loaded while FPdf's reading is still held. FOtro is not held, so its links arrive
    // on their own.
    FVisor.Cargar(QString::fromStdString(FOtro.string()), "Otra", 1, 0);
    ASSERT_TRUE(EsperarHasta([&] { return listos.count() == 1; }));
    EXPECT_EQ(DestinoDe(*vista, FAreaB), 1);

    // The first reading ends late, and its links go nowhere.
    lecturas.Soltar();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    // After the pool is idle, a short wait lets any result posted by the late reading be delivered
    // before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(listos.count(), 1);
    EXPECT_EQ(DestinoDe(*vista, FAreaA), 0);
    EXPECT_EQ(DestinoDe(*vista, FAreaB), 1);

    // Nor does a reading outlive a document that failed to open in its place.
    TLecturasObservadas otraVez(FOtro);
    FVisor.Cargar(QString::fromStdString(FOtro.string()), "Otra", 1, 0);
    const auto noPdf = FCarpeta.Escribir("texto.pdf", "esto no es un PDF\n");
    // The failed load must leave no links behind and must not take the late reading of FOtro.
    EXPECT_THROW(FVisor.Cargar(QString::fromStdString(noPdf.string()), "Otra", 1, 0),
                 EEntradaSalida);
    otraVez.Soltar();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QTest::qWait(50);
    EXPECT_EQ(listos.count(), 1);
    EXPECT_FALSE(vista->EnlacesLeidos());
}

TEST_F(TEnlacesPdf, LaVistaSeDestruyeMientrasLee) {
    TLecturasObservadas lecturas(FPdf);
    {
        TVistaPdf vista;
        // The view loads FPdf without a window around it, and is destroyed before the held reading
        // is released.
        vista.CargarArchivo(QString::fromStdString(FPdf.string()));
        EXPECT_FALSE(vista.EnlacesLeidos());
    }
    lecturas.Soltar();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QTest::qWait(50); // whatever the reading posted finds no view, and no crash
    // The reading did finish, on its own.
    EXPECT_NE(TLecturasObservadas::Hilo.load(), nullptr);
}

} // namespace
} // namespace almacora::visorpdf
