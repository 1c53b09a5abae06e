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

class VisorPdf : public ::testing::Test {
protected:
    void SetUp() override {
        // Page 2 holds article 26 a third of the way down; page 3 holds article 31 near its top.
        pruebas::CrearPdfConTitulares(Pdf, 3, {{1, 26, 300}, {2, 31, 120}});
    }

    template <typename T> T* Control(const char* ANombre) {
        auto* C = Visor.findChild<T*>(ANombre);
        EXPECT_NE(C, nullptr) << ANombre;
        return C;
    }
    QString CajaPagina() { return Control<QLineEdit>("NumeroPagina")->text(); }
    QString Total() { return Control<QLabel>("TotalPaginas")->text(); }
    bool Anterior() { return Control<QPushButton>("PaginaAnterior")->isEnabled(); }
    bool Siguiente() { return Control<QPushButton>("PaginaSiguiente")->isEnabled(); }
    void MostrarYEsperar() {
        Visor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Visor));
    }

    pruebas::CarpetaTemporal Carpeta;
    std::filesystem::path Pdf = Carpeta / "ley.pdf";
    TfrmNominaVisorPdf Visor{nullptr};
};

TEST_F(VisorPdf, UnaSolaPaginaDesactivaAmbasFlechas) {
    const auto Uno = Carpeta / "uno.pdf";
    pruebas::CrearPdfConTitulares(Uno, 1, {});
    Visor.Cargar(QString::fromStdString(Uno.string()), "Prueba", 1, 0);
    EXPECT_EQ(Visor.windowTitle(), "Prueba - PDF");
    EXPECT_EQ(CajaPagina(), "1");
    EXPECT_EQ(Total(), "de 1");
    EXPECT_FALSE(Anterior());
    EXPECT_FALSE(Siguiente());
}

TEST_F(VisorPdf, LaPaginaPedidaSeAjustaAlDocumento) {
    struct Caso {
        int Pedida;
        int Abierta;
        bool Anterior, Siguiente;
    };
    for (const Caso& C :
         {Caso{0, 1, false, true}, Caso{-7, 1, false, true}, Caso{INT_MIN, 1, false, true},
          Caso{2, 2, true, true}, Caso{99, 3, true, false}}) {
        TfrmNominaVisorPdf Otro(nullptr);
        Otro.Cargar(QString::fromStdString(Pdf.string()), "Ley", C.Pedida, 0);
        EXPECT_EQ(Otro.Documento()->PageIndex() + 1, C.Abierta) << C.Pedida;
        EXPECT_EQ(Otro.findChild<QLineEdit*>("NumeroPagina")->text().toInt(), C.Abierta);
        EXPECT_EQ(Otro.findChild<QLabel*>("TotalPaginas")->text(), "de 3");
        EXPECT_EQ(Otro.findChild<QPushButton*>("PaginaAnterior")->isEnabled(), C.Anterior);
        EXPECT_EQ(Otro.findChild<QPushButton*>("PaginaSiguiente")->isEnabled(), C.Siguiente);
    }
}

TEST_F(VisorPdf, EnterEnLaCajaVaALaPaginaOVuelveALaActual) {
    Visor.Cargar(QString::fromStdString(Pdf.string()), "Ley", 2, 0);
    MostrarYEsperar();
    auto* Caja = Control<QLineEdit>("NumeroPagina");
    QSignalSpy Cambios(Visor.Documento(), &TVistaPdf::PaginaCambiada);
    for (const char* Texto : {"0", "4", "", "007x"}) {
        Caja->clear();
        QTest::keyClicks(Caja, Texto); // the box accepts digits only
        QTest::keyClick(Caja, Qt::Key_Return);
        EXPECT_EQ(Caja->text(), "2") << Texto;
        EXPECT_EQ(Visor.Documento()->PageIndex(), 1) << Texto;
    }
    EXPECT_EQ(Cambios.count(), 0);
    EXPECT_TRUE(Visor.isVisible()) << "Enter must not close the window";

    Caja->clear();
    QTest::keyClicks(Caja, "3");
    QTest::keyClick(Caja, Qt::Key_Enter);
    EXPECT_EQ(Visor.Documento()->PageIndex(), 2);
    EXPECT_EQ(Caja->text(), "3");
    EXPECT_FALSE(Siguiente());
    EXPECT_EQ(Cambios.count(), 1);
}

TEST_F(VisorPdf, FlechasYCambioDePaginaSoloAvisanDeCambiosReales) {
    Visor.Cargar(QString::fromStdString(Pdf.string()), "Ley", 1, 0);
    QSignalSpy Cambios(Visor.Documento(), &TVistaPdf::PaginaCambiada);
    QTest::mouseClick(Control<QPushButton>("PaginaSiguiente"), Qt::LeftButton);
    EXPECT_EQ(CajaPagina(), "2");
    EXPECT_TRUE(Anterior());
    Visor.Documento()->SetPageIndex(1);
    Visor.Documento()->SetPageIndex(50);
    EXPECT_EQ(Visor.Documento()->PageIndex(), 2);
    EXPECT_EQ(CajaPagina(), "3");
    QTest::mouseClick(Control<QPushButton>("PaginaAnterior"), Qt::LeftButton);
    EXPECT_EQ(CajaPagina(), "2");
    EXPECT_EQ(Cambios.count(), 3);
}

TEST_F(VisorPdf, ElArticuloQuedaVeinticuatroPixelesBajoElBorde) {
    Visor.Cargar(QString::fromStdString(Pdf.string()), "Estatuto", 2, 26);
    MostrarYEsperar();
    auto* Vista = Visor.Documento();
    const int Indice = Vista->BuscarEnPagina(1, "Artículo 26.");
    ASSERT_GE(Indice, 0);
    EXPECT_GT(Vista->verticalScrollBar()->value(), 0);
    EXPECT_NEAR(Vista->PaginaAVista(Vista->CajaCaracter(1, Indice)).top(), 24.0, 1.0);
    EXPECT_EQ(Vista->PageIndex(), 1);
}

TEST_F(VisorPdf, UnArticuloQueNoEstaEnLaPaginaNoMueveNada) {
    // 31 is on page 3 only; 2 is a prefix of 26 but "Artículo 2." does not match "Artículo 26.".
    for (int Articulo : {31, 2, 0}) {
        TfrmNominaVisorPdf Otro(nullptr);
        Otro.Cargar(QString::fromStdString(Pdf.string()), "Ley", 2, Articulo);
        Otro.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Otro));
        EXPECT_EQ(Otro.Documento()->PageIndex(), 1) << Articulo;
        EXPECT_EQ(Otro.Documento()->verticalScrollBar()->value(), 0) << Articulo;
    }
}

TEST_F(VisorPdf, ZoomFijoYVueltaAAjustarAlAncho) {
    Visor.Cargar(QString::fromStdString(Pdf.string()), "Ley", 1, 0);
    MostrarYEsperar();
    auto* Vista = Visor.Documento();
    auto* Zoom = Control<QComboBox>("ZoomPdf");
    ASSERT_EQ(Zoom->count(), 6);
    EXPECT_EQ(Zoom->currentText(), "Ajustar al ancho");
    const QRectF Pagina(0, 0, 595, 842);
    const double AnchoVisible = Vista->viewport()->width();
    EXPECT_NEAR(Vista->PaginaAVista(Pagina).width(), AnchoVisible - 16, 1.5);

    Zoom->setCurrentIndex(Zoom->findText("150%"));
    EXPECT_EQ(Vista->ScaleMode(), TModoEscala::smZoom);
    EXPECT_EQ(Vista->ZoomPercentage(), 150);
    EXPECT_NEAR(Vista->PaginaAVista(Pagina).width(), 595 * 1.5 * Vista->logicalDpiX() / 72.0, 1.0);

    Zoom->setCurrentIndex(Zoom->findText("Mostrar página completa"));
    ASSERT_TRUE(EsperarHasta([&] { return Vista->viewport()->height() > 0; }));
    EXPECT_LE(Vista->PaginaAVista(Pagina).height(), Vista->viewport()->height());

    Zoom->setCurrentIndex(Zoom->findText("Ajustar al ancho"));
    EXPECT_EQ(Vista->ScaleMode(), TModoEscala::smFitWidth);
    EXPECT_NEAR(Vista->PaginaAVista(Pagina).width(), Vista->viewport()->width() - 16, 1.5);
}

TEST_F(VisorPdf, LaPaginaSeDibujaSobreElFondo) {
    Visor.Cargar(QString::fromStdString(Pdf.string()), "Ley", 1, 0);
    MostrarYEsperar();
    auto* Vista = Visor.Documento();
    const QRectF Pagina = Vista->PaginaAVista(QRectF(0, 0, 595, 842));
    const QRectF Rotulo = Vista->PaginaAVista(QRectF(60, 45, 60, 18)); // "Página 1"
    auto Oscuros = [&](const QImage& AImagen) {
        int N = 0;
        for (int Y = int(Rotulo.top()); Y < int(Rotulo.bottom()); ++Y)
            for (int X = int(Rotulo.left()); X < int(Rotulo.right()); ++X)
                N += qGray(AImagen.pixel(X, Y)) < 100;
        return N;
    };
    QImage Imagen;
    ASSERT_TRUE(EsperarHasta([&] {
        Imagen = Vista->viewport()->grab().toImage();
        return Oscuros(Imagen) > 10;
    })) << "the page text never appeared";
    EXPECT_EQ(QColor(Imagen.pixel(2, 2)), QColor(222, 226, 229));
    EXPECT_EQ(QColor(Imagen.pixel(int(Pagina.center().x()), int(Pagina.top()) + 300)),
              QColor(Qt::white));
}

TEST_F(VisorPdf, LaRuedaSigueEnLaPaginaSiguienteYVuelve) {
    Visor.Cargar(QString::fromStdString(Pdf.string()), "Ley", 1, 0);
    MostrarYEsperar();
    auto* Vista = Visor.Documento();
    auto Rueda = [&](int ADelta) {
        QWheelEvent Evento(QPointF(100, 100), Vista->mapToGlobal(QPointF(100, 100)), QPoint(),
                           QPoint(0, ADelta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                           false);
        QApplication::sendEvent(Vista->viewport(), &Evento);
    };
    // A notched wheel, and a fine one (touchpads, free-spinning wheels) that sends
    // a fraction of a notch at a time.
    for (int Paso : {120, 40}) {
        Vista->SetPageIndex(0);
        Vista->verticalScrollBar()->setValue(0);
        for (int I = 0; I < 300 && Vista->PageIndex() == 0; ++I)
            Rueda(-Paso);
        EXPECT_EQ(Vista->PageIndex(), 1) << Paso;
        EXPECT_EQ(Vista->verticalScrollBar()->value(), 0) << Paso;
        EXPECT_EQ(CajaPagina(), "2") << Paso;
        Rueda(Paso);
        EXPECT_EQ(Vista->PageIndex(), 0) << Paso;
        EXPECT_EQ(Vista->verticalScrollBar()->value(), Vista->verticalScrollBar()->maximum());
        EXPECT_GT(Vista->verticalScrollBar()->maximum(), 0);
    }
}

TEST_F(VisorPdf, SoloSeSiguenLosEnlacesInternos) {
    const QRectF Interno(60, 200, 150, 20), Nombrado(60, 240, 150, 20), Accion(60, 280, 150, 20),
        Web(60, 320, 150, 20), Remoto(60, 360, 150, 20), Numero(60, 400, 150, 20);
    pruebas::AnadirEnlaces(Pdf, {{0, Interno, TTipoEnlacePrueba::Destino, 2, 100},
                                 {0, Nombrado, TTipoEnlacePrueba::DestinoConNombre, 1, 400},
                                 {0, Accion, TTipoEnlacePrueba::Accion, 2, 0},
                                 {0, Web, TTipoEnlacePrueba::Web, 0, 0},
                                 {0, Remoto, TTipoEnlacePrueba::OtroArchivo, 2, 0},
                                 {0, Numero, TTipoEnlacePrueba::DestinoPorNumero, 1, 300}});
    auto* Vista = Visor.Documento();
    QSignalSpy Listos(Vista, &TVistaPdf::EnlacesListos);
    Visor.Cargar(QString::fromStdString(Pdf.string()), "Ley", 1, 0);
    MostrarYEsperar();
    ASSERT_TRUE(EsperarHasta([&] { return Listos.count() == 1; }));
    auto Pulsar = [&](const QRectF& AArea) {
        QTest::mouseClick(Vista->viewport(), Qt::LeftButton, {},
                          Vista->PaginaAVista(AArea).center().toPoint());
    };

    QSignalSpy Cambios(Vista, &TVistaPdf::PaginaCambiada);
    for (const QRectF& Ignorado : {Web, Remoto}) {
        Pulsar(Ignorado);
        EXPECT_EQ(Vista->PageIndex(), 0);
        EXPECT_EQ(Vista->verticalScrollBar()->value(), 0);
    }
    EXPECT_EQ(Cambios.count(), 0);

    struct Caso {
        QRectF Area;
        int Pagina;
        double Arriba;
    };
    for (const Caso& C : {Caso{Interno, 2, 100}, Caso{Nombrado, 1, 400}, Caso{Accion, 2, 0},
                          Caso{Numero, 1, 300}}) {
        Vista->SetPageIndex(0);
        Pulsar(C.Area);
        EXPECT_EQ(Vista->PageIndex(), C.Pagina) << C.Area.top();
        EXPECT_EQ(CajaPagina().toInt(), C.Pagina + 1);
        EXPECT_EQ(Siguiente(), C.Pagina < 2);
        // The destination's top sits at the top edge of the view.
        EXPECT_NEAR(Vista->PaginaAVista(QRectF(0, C.Arriba, 1, 1)).top(), 0, 1.0);
    }
}

TEST_F(VisorPdf, ErroresDeCarga) {
    const auto NoPdf = Carpeta.Escribir("texto.pdf", "esto no es un PDF\n");
    const auto Vacio = Carpeta / "vacio.pdf";
    pruebas::CrearPdfSinPaginas(Vacio);
    // A folder where the copy should be is no copy at all.
    std::filesystem::create_directory(Carpeta / "carpeta.pdf");
    struct Caso {
        std::filesystem::path Ruta;
        std::string Mensaje;
        bool NoEncontrado;
    };
    for (const Caso& C :
         {Caso{Carpeta / "nada.pdf", "Falta la copia local de nada.pdf.", true},
          Caso{Carpeta / "carpeta.pdf", "Falta la copia local de carpeta.pdf.", true},
          Caso{NoPdf, "El archivo texto.pdf no es un PDF válido.", false},
          Caso{Vacio, "El PDF no contiene páginas.", false}}) {
        TfrmNominaVisorPdf Otro(nullptr);
        try {
            Otro.Cargar(QString::fromStdString(C.Ruta.string()), "Ley", 1, 0);
            ADD_FAILURE() << "no error for " << C.Ruta;
        } catch (const EAlmacora& E) {
            EXPECT_EQ(E.Mensaje(), C.Mensaje);
            EXPECT_EQ(dynamic_cast<const EArchivoNoEncontrado*>(&E) != nullptr, C.NoEncontrado);
        }
    }
}

TEST_F(VisorPdf, CerrarYEscapeDevuelvenElResultadoDeCierre) {
    Visor.Cargar(QString::fromStdString(Pdf.string()), "Ley", 1, 0);
    MostrarYEsperar();
    QTest::mouseClick(Control<QPushButton>("CerrarPdf"), Qt::LeftButton);
    EXPECT_FALSE(Visor.isVisible());
    EXPECT_EQ(Visor.result(), TfrmNominaVisorPdf::ResultadoCerrar);
    Visor.setResult(0);
    MostrarYEsperar();
    QTest::keyClick(&Visor, Qt::Key_Escape);
    EXPECT_FALSE(Visor.isVisible());
    EXPECT_EQ(Visor.result(), TfrmNominaVisorPdf::ResultadoCerrar);
}

// Where and when the links are read: the tests see the reading's thread, and
// can hold the reading of one file until they let it go.
struct TLecturasObservadas {
    static inline std::atomic<QThread*> Hilo{nullptr};
    static inline std::atomic<bool> Retener{false};
    static inline std::filesystem::path Retenida; // set before the reading starts

    static void AlLeer(const std::filesystem::path& AArchivo) {
        Hilo = QThread::currentThread();
        QElapsedTimer Reloj;
        Reloj.start();
        while (Retener && AArchivo == Retenida && Reloj.elapsed() < 10000)
            QThread::msleep(5);
    }

    explicit TLecturasObservadas(const std::filesystem::path& ARetenida = {}) {
        Hilo = nullptr;
        Retenida = ARetenida;
        Retener = !ARetenida.empty();
        // The held reading takes one worker; the others need one more.
        auto* Hilos = QThreadPool::globalInstance();
        FHilosAntes = Hilos->maxThreadCount();
        Hilos->setMaxThreadCount(std::max(FHilosAntes, 2));
        AvisarLecturasDeEnlaces(&AlLeer);
    }
    ~TLecturasObservadas() {
        Soltar();
        QThreadPool::globalInstance()->waitForDone(10000);
        AvisarLecturasDeEnlaces(nullptr);
        QThreadPool::globalInstance()->setMaxThreadCount(FHilosAntes);
    }
    // Lets the held reading end and waits for it, notices still undelivered.
    static void Soltar() { Retener = false; }

    int FHilosAntes = 0;
};

class EnlacesPdf : public VisorPdf {
protected:
    void SetUp() override {
        VisorPdf::SetUp();
        pruebas::CrearPdfConTitulares(Otro, 3, {});
        pruebas::AnadirEnlaces(Pdf, {{0, AreaA, TTipoEnlacePrueba::Destino, 2, 0}});
        pruebas::AnadirEnlaces(Otro, {{0, AreaB, TTipoEnlacePrueba::Destino, 1, 0}});
    }
    // Clicks the area of the first page and gives the page it leads to.
    static int DestinoDe(TVistaPdf& AVista, const QRectF& AArea) {
        AVista.SetPageIndex(0);
        QTest::mouseClick(AVista.viewport(), Qt::LeftButton, {},
                          AVista.PaginaAVista(AArea).center().toPoint());
        return AVista.PageIndex();
    }

    std::filesystem::path Otro = Carpeta / "otra.pdf";
    const QRectF AreaA{60, 200, 150, 20};
    const QRectF AreaB{60, 400, 150, 20};
};

TEST_F(EnlacesPdf, SeLeenFueraDelHiloDeLaVentanaYLuegoSeSiguen) {
    TLecturasObservadas Lecturas(Pdf);
    auto* Vista = Visor.Documento();
    QSignalSpy Listos(Vista, &TVistaPdf::EnlacesListos);
    Visor.Cargar(QString::fromStdString(Pdf.string()), "Ley", 1, 0);
    MostrarYEsperar();
    // The reading is held, yet the window shows the page and answers a click.
    EXPECT_EQ(Visor.Documento()->PageCount(), 3);
    EXPECT_FALSE(Vista->EnlacesLeidos());
    EXPECT_EQ(DestinoDe(*Vista, AreaA), 0);
    EXPECT_EQ(Listos.count(), 0);

    Lecturas.Soltar();
    ASSERT_TRUE(EsperarHasta([&] { return Listos.count() == 1; }));
    EXPECT_NE(TLecturasObservadas::Hilo.load(), nullptr);
    EXPECT_NE(TLecturasObservadas::Hilo.load(), QThread::currentThread());
    EXPECT_TRUE(Vista->EnlacesLeidos());
    EXPECT_EQ(DestinoDe(*Vista, AreaA), 2);
}

TEST_F(EnlacesPdf, UnDocumentoSustituidoNoRecibeLosEnlacesDelAnterior) {
    TLecturasObservadas Lecturas(Pdf);
    auto* Vista = Visor.Documento();
    QSignalSpy Listos(Vista, &TVistaPdf::EnlacesListos);
    Visor.Cargar(QString::fromStdString(Pdf.string()), "Ley", 1, 0);
    MostrarYEsperar();
    Visor.Cargar(QString::fromStdString(Otro.string()), "Otra", 1, 0);
    ASSERT_TRUE(EsperarHasta([&] { return Listos.count() == 1; }));
    EXPECT_EQ(DestinoDe(*Vista, AreaB), 1);

    // The first reading ends late, and its links go nowhere.
    Lecturas.Soltar();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QTest::qWait(50);
    EXPECT_EQ(Listos.count(), 1);
    EXPECT_EQ(DestinoDe(*Vista, AreaA), 0);
    EXPECT_EQ(DestinoDe(*Vista, AreaB), 1);

    // Nor does a reading outlive a document that failed to open in its place.
    TLecturasObservadas OtraVez(Otro);
    Visor.Cargar(QString::fromStdString(Otro.string()), "Otra", 1, 0);
    const auto NoPdf = Carpeta.Escribir("texto.pdf", "esto no es un PDF\n");
    EXPECT_THROW(Visor.Cargar(QString::fromStdString(NoPdf.string()), "Otra", 1, 0),
                 EEntradaSalida);
    OtraVez.Soltar();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QTest::qWait(50);
    EXPECT_EQ(Listos.count(), 1);
    EXPECT_FALSE(Vista->EnlacesLeidos());
}

TEST_F(EnlacesPdf, LaVistaSeDestruyeMientrasLee) {
    TLecturasObservadas Lecturas(Pdf);
    {
        TVistaPdf Vista;
        Vista.CargarArchivo(QString::fromStdString(Pdf.string()));
        EXPECT_FALSE(Vista.EnlacesLeidos());
    }
    Lecturas.Soltar();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QTest::qWait(50); // whatever the reading posted finds no view, and no crash
    // The reading did finish, on its own.
    EXPECT_NE(TLecturasObservadas::Hilo.load(), nullptr);
}

} // namespace
} // namespace almacora::visorpdf
