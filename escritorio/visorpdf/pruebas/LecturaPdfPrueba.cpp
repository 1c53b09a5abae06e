// The viewer as a reader: keys through the pages, back and forward, find,
// outline, printing and what a screen reader hears.
#include "comun/Errores.h"
#include "escritorio/visorpdf/BuscadorPdf.h"
#include "escritorio/visorpdf/NominaVisorPdf.h"
#include "escritorio/visorpdf/VistaPdf.h"
#include "escritorio/visorpdf/pruebas/Esperar.h"
#include "escritorio/visorpdf/pruebas/PdfsDePrueba.h"
#include "pruebas/soporte/Accesibilidad.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPdfBookmarkModel>
#include <QPdfDocument>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QTreeView>
#include <atomic>
#include <gtest/gtest.h>

namespace almacora::visorpdf {
namespace {

using pruebas::EsperarHasta;

class LecturaPdf : public ::testing::Test {
protected:
    void SetUp() override {
        // Page 2 holds two headings, page 3 one.
        pruebas::CrearPdfConTitulares(Pdf, 3, {{1, 26, 300}, {1, 27, 500}, {2, 31, 120}});
    }

    void Abrir(const std::filesystem::path& ARuta, int APagina = 1) {
        Visor.Cargar(QString::fromStdString(ARuta.string()), "Ley", APagina, 0);
        Visor.show();
        Visor.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Visor));
        Vista()->setFocus();
    }
    TVistaPdf* Vista() { return Visor.Documento(); }
    QScrollBar* Barra() { return Vista()->verticalScrollBar(); }
    template <typename T> T* Control(const char* ANombre) {
        auto* C = Visor.findChild<T*>(ANombre);
        EXPECT_NE(C, nullptr) << ANombre;
        return C;
    }
    QString Resultado() { return Control<QLabel>("ResultadoBusqueda")->text(); }
    // Pixels of a box of the current page (points) whose colour AEs accepts.
    int Pixeles(const QRectF& ACaja, const std::function<bool(QColor)>& AEs) {
        const QImage Imagen = Vista()->viewport()->grab().toImage();
        const QRect Caja = Vista()->PaginaAVista(ACaja).toAlignedRect() & Imagen.rect();
        int N = 0;
        for (int Y = Caja.top(); Y <= Caja.bottom(); ++Y)
            for (int X = Caja.left(); X <= Caja.right(); ++X)
                N += AEs(QColor(Imagen.pixel(X, Y)));
        return N;
    }

    pruebas::CarpetaTemporal Carpeta;
    std::filesystem::path Pdf = Carpeta / "ley.pdf";
    TfrmNominaVisorPdf Visor{nullptr};
};

enum class TSitio { Arriba, Medio, Abajo };

TEST_F(LecturaPdf, LasTeclasRecorrenElDocumentoPasandoDePagina) {
    Abrir(Pdf);
    ASSERT_GT(Barra()->maximum(), Barra()->pageStep()) << "the page must be taller than the view";
    struct Caso {
        Qt::Key Tecla;
        int Pagina;
        TSitio Desde;
        int PaginaEsperada;
        TSitio Hasta;
    };
    const Caso Casos[] = {
        {Qt::Key_PageDown, 0, TSitio::Arriba, 0, TSitio::Medio},
        {Qt::Key_PageDown, 0, TSitio::Abajo, 1, TSitio::Arriba},
        {Qt::Key_Space, 0, TSitio::Abajo, 1, TSitio::Arriba},
        {Qt::Key_Down, 0, TSitio::Abajo, 1, TSitio::Arriba},
        {Qt::Key_PageUp, 1, TSitio::Arriba, 0, TSitio::Abajo},
        {Qt::Key_Up, 1, TSitio::Arriba, 0, TSitio::Abajo},
        {Qt::Key_Down, 1, TSitio::Arriba, 1, TSitio::Medio},
        {Qt::Key_Right, 0, TSitio::Medio, 1, TSitio::Arriba},
        {Qt::Key_Left, 2, TSitio::Abajo, 1, TSitio::Arriba},
        {Qt::Key_End, 0, TSitio::Arriba, 2, TSitio::Abajo},
        {Qt::Key_Home, 2, TSitio::Abajo, 0, TSitio::Arriba},
        {Qt::Key_PageDown, 2, TSitio::Abajo, 2, TSitio::Abajo},
        {Qt::Key_PageUp, 0, TSitio::Arriba, 0, TSitio::Arriba},
    };
    auto Situar = [&](TSitio ASitio) {
        Barra()->setValue(ASitio == TSitio::Arriba  ? 0
                          : ASitio == TSitio::Abajo ? Barra()->maximum()
                                                    : Barra()->maximum() / 2);
    };
    for (const Caso& C : Casos) {
        Vista()->SetPageIndex(C.Pagina);
        Situar(C.Desde);
        QTest::keyClick(Vista(), C.Tecla);
        const std::string Cual = QKeySequence(C.Tecla).toString().toStdString() + " from page " +
                                 std::to_string(C.Pagina + 1);
        EXPECT_EQ(Vista()->PageIndex(), C.PaginaEsperada) << Cual;
        EXPECT_EQ(Control<QLineEdit>("NumeroPagina")->text().toInt(), C.PaginaEsperada + 1) << Cual;
        const int Valor = Barra()->value();
        switch (C.Hasta) {
        case TSitio::Arriba:
            EXPECT_EQ(Valor, 0) << Cual;
            break;
        case TSitio::Abajo:
            EXPECT_EQ(Valor, Barra()->maximum()) << Cual;
            break;
        case TSitio::Medio:
            EXPECT_GT(Valor, 0) << Cual;
            EXPECT_LT(Valor, Barra()->maximum()) << Cual;
            break;
        }
    }

    // Reading on from the first page's top with PageDown alone reaches the last page's end,
    // every page in turn.
    Vista()->SetPageIndex(0);
    Barra()->setValue(0);
    std::vector<int> Vistas{0};
    for (int I = 0;
         I < 30 && !(Vista()->PageIndex() == 2 && Barra()->value() == Barra()->maximum()); ++I) {
        QTest::keyClick(Vista(), Qt::Key_PageDown);
        if (Vista()->PageIndex() != Vistas.back())
            Vistas.push_back(Vista()->PageIndex());
    }
    EXPECT_EQ(Vistas, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Barra()->value(), Barra()->maximum());
}

TEST_F(LecturaPdf, AtrasYAdelanteTrasSeguirUnEnlace) {
    const QRectF Enlace(60, 200, 150, 20), Otro(60, 400, 150, 20);
    pruebas::AnadirEnlaces(Pdf, {{0, Enlace, pruebas::TTipoEnlacePrueba::Destino, 2, 100},
                                 {1, Otro, pruebas::TTipoEnlacePrueba::Destino, 0, 0}});
    QSignalSpy Listos(Vista(), &TVistaPdf::EnlacesListos);
    Abrir(Pdf);
    ASSERT_TRUE(EsperarHasta([&] { return Listos.count() == 1; }));
    auto* Atras = Control<QPushButton>("Atras");
    auto* Adelante = Control<QPushButton>("Adelante");
    EXPECT_FALSE(Atras->isEnabled());
    EXPECT_FALSE(Adelante->isEnabled());

    Barra()->setValue(40);
    QTest::mouseClick(Vista()->viewport(), Qt::LeftButton, {},
                      Vista()->PaginaAVista(Enlace).center().toPoint());
    ASSERT_EQ(Vista()->PageIndex(), 2);
    EXPECT_TRUE(Atras->isEnabled());
    EXPECT_FALSE(Adelante->isEnabled());

    // Alt+Left returns to the very place the link was followed from.
    QTest::keyClick(Vista(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Vista()->PageIndex(), 0);
    EXPECT_EQ(Barra()->value(), 40);
    EXPECT_EQ(Control<QLineEdit>("NumeroPagina")->text(), "1");
    EXPECT_FALSE(Atras->isEnabled());
    EXPECT_TRUE(Adelante->isEnabled());

    // Forward by the button, then by Alt+Right after going back again.
    QTest::mouseClick(Adelante, Qt::LeftButton);
    EXPECT_EQ(Vista()->PageIndex(), 2);
    EXPECT_NEAR(Vista()->PaginaAVista(QRectF(0, 100, 1, 1)).top(), 0, 1.0);
    QTest::mouseClick(Atras, Qt::LeftButton);
    QTest::keyClick(Vista(), Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(Vista()->PageIndex(), 2);

    // A new jump after going back forgets the way forward.
    QTest::keyClick(Vista(), Qt::Key_Left, Qt::AltModifier);
    Vista()->SetPageIndex(1);
    QTest::mouseClick(Vista()->viewport(), Qt::LeftButton, {},
                      Vista()->PaginaAVista(Otro).center().toPoint());
    EXPECT_EQ(Vista()->PageIndex(), 0);
    EXPECT_FALSE(Adelante->isEnabled());
    QTest::keyClick(Vista(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Vista()->PageIndex(), 1);
}

QRectF Union(const QList<QRectF>& ACajas) {
    QRectF Todo;
    for (const QRectF& Caja : ACajas)
        Todo = Todo.united(Caja);
    return Todo;
}

bool EsActual(QColor AColor) { // orange over white
    return AColor.red() > 200 && AColor.green() > 100 && AColor.green() < 180 && AColor.blue() < 60;
}
bool EsOtra(QColor AColor) { // yellow over white
    return AColor.red() > 200 && AColor.green() > 200 && AColor.blue() < 60;
}

TEST_F(LecturaPdf, LaBusquedaResaltaCadaCoincidenciaEnSuPagina) {
    Abrir(Pdf);
    QTest::keyClick(Vista(), Qt::Key_F, Qt::ControlModifier);
    auto* Buscar = Control<QLineEdit>("BuscarEnPdf");
    ASSERT_TRUE(Buscar->hasFocus());
    // The whole page in view, so every match on it can be seen.
    Control<QComboBox>("ZoomPdf")->setCurrentIndex(1);
    Buscar->setText("ARTÍCULO"); // case does not matter
    QTest::keyClick(Buscar, Qt::Key_Return);
    auto* Buscador = Visor.Buscador();
    ASSERT_TRUE(EsperarHasta([&] { return !Buscador->Buscando(); }));
    ASSERT_EQ(Buscador->Coincidencias().size(), 3u);

    // Each match's boxes hold its heading's first character.
    const auto Primera = Union(Buscador->Coincidencias()[0].Cajas);
    const auto Segunda = Union(Buscador->Coincidencias()[1].Cajas);
    const auto Tercera = Union(Buscador->Coincidencias()[2].Cajas);
    for (const auto& [Caja, Pagina, Titular] :
         {std::tuple{Primera, 1, "Artículo 26."}, std::tuple{Segunda, 1, "Artículo 27."},
          std::tuple{Tercera, 2, "Artículo 31."}}) {
        const QRectF Letra =
            Vista()->CajaCaracter(Pagina, Vista()->BuscarEnPagina(Pagina, Titular));
        EXPECT_TRUE(Caja.adjusted(-1, -1, 1, 1).contains(Letra.center())) << Titular;
    }

    // The first from the page the search started on, the page's other match in yellow.
    struct Paso {
        Qt::Key Tecla;
        Qt::KeyboardModifiers Modificadores;
        QString Resultado;
        int Pagina;
    };
    const Paso Pasos[] = {{Qt::Key_unknown, {}, "1 de 3", 1},
                          {Qt::Key_F3, {}, "2 de 3", 1},
                          {Qt::Key_F3, {}, "3 de 3", 2},
                          {Qt::Key_F3, {}, "1 de 3", 1},
                          {Qt::Key_F3, Qt::ShiftModifier, "3 de 3", 2},
                          {Qt::Key_Return, Qt::ShiftModifier, "2 de 3", 1}};
    for (const Paso& P : Pasos) {
        if (P.Tecla != Qt::Key_unknown)
            QTest::keyClick(Buscar, P.Tecla, P.Modificadores);
        EXPECT_EQ(Resultado(), P.Resultado);
        ASSERT_EQ(Vista()->PageIndex(), P.Pagina) << P.Resultado.toStdString();
        const int Actual = P.Resultado.left(1).toInt() - 1;
        for (int I = 0; I < 3; ++I) {
            const auto& C = Buscador->Coincidencias()[I];
            if (C.Pagina != P.Pagina)
                continue;
            const QRectF Caja = Union(C.Cajas);
            ASSERT_TRUE(EsperarHasta([&] {
                return Pixeles(Caja, I == Actual ? EsActual : EsOtra) > 20;
            })) << P.Resultado.toStdString()
                << ", match " << I + 1;
            EXPECT_EQ(Pixeles(Caja, I == Actual ? EsOtra : EsActual), 0);
        }
    }

    // Nothing found: no box stays coloured.
    Buscar->clear();
    QTest::keyClicks(Buscar, "inexistente");
    QTest::keyClick(Buscar, Qt::Key_Return);
    ASSERT_TRUE(EsperarHasta([&] { return !Buscador->Buscando(); }));
    EXPECT_EQ(Resultado(), "Sin coincidencias");
    EXPECT_EQ(Pixeles(QRectF(0, 0, 595, 842), EsOtra) + Pixeles(QRectF(0, 0, 595, 842), EsActual),
              0);
}

// Holds the searches of one file on their worker until the test lets them go.
struct TBusquedaRetenida {
    static inline std::atomic<QThread*> Hilo{nullptr};
    static inline std::atomic<bool> Retener{true};

    static void AlBuscar(const QString&) {
        Hilo = QThread::currentThread();
        QElapsedTimer Reloj;
        Reloj.start();
        while (Retener && Reloj.elapsed() < 10000)
            QThread::msleep(5);
    }
    TBusquedaRetenida() {
        Hilo = nullptr;
        Retener = true;
        AvisarBusquedas(&AlBuscar);
    }
    ~TBusquedaRetenida() {
        Retener = false;
        QThreadPool::globalInstance()->waitForDone(10000);
        AvisarBusquedas(nullptr);
    }
};

TEST_F(LecturaPdf, LaVentanaAtiendeMientrasSeBusca) {
    Abrir(Pdf);
    TBusquedaRetenida Retenida;
    auto* Buscar = Control<QLineEdit>("BuscarEnPdf");
    Buscar->setText("artículo");
    QTest::keyClick(Buscar, Qt::Key_Return);
    ASSERT_TRUE(EsperarHasta([&] { return TBusquedaRetenida::Hilo.load() != nullptr; }));
    EXPECT_NE(TBusquedaRetenida::Hilo.load(), QThread::currentThread());
    EXPECT_EQ(Resultado(), "Buscando…");
    QTest::keyClick(Vista(), Qt::Key_End);
    EXPECT_EQ(Vista()->PageIndex(), 2);

    // Started on the last page, the search shows the first match from there on.
    TBusquedaRetenida::Retener = false;
    ASSERT_TRUE(EsperarHasta([&] { return !Visor.Buscador()->Buscando(); }));
    EXPECT_EQ(Resultado(), "1 de 3");
    EXPECT_EQ(Vista()->PageIndex(), 1);

    // A search replaced while it runs never delivers.
    TBusquedaRetenida::Retener = true;
    TBusquedaRetenida::Hilo = nullptr;
    Buscar->setText("página");
    QTest::keyClick(Buscar, Qt::Key_Return);
    ASSERT_TRUE(EsperarHasta([&] { return TBusquedaRetenida::Hilo.load() != nullptr; }));
    Buscar->setText("31");
    QTest::keyClick(Buscar, Qt::Key_Return);
    TBusquedaRetenida::Retener = false;
    ASSERT_TRUE(EsperarHasta([&] { return !Visor.Buscador()->Buscando(); }));
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QTest::qWait(50);
    EXPECT_EQ(Resultado(), "1 de 1");
    EXPECT_EQ(Vista()->PageIndex(), 2);
}

TEST_F(LecturaPdf, ElEsquemaLlevaASusEntradas) {
    pruebas::AnadirEsquema(
        Pdf, {{"Capítulo I", 0, 0, {{"Artículo 26", 1, 280, {}}}}, {"Capítulo II", 2, 100, {}}});
    Abrir(Pdf);
    auto* Esquema = Control<QTreeView>("EsquemaPdf");
    ASSERT_TRUE(Esquema->isVisible());
    EXPECT_TRUE(Control<QPushButton>("VerEsquema")->isChecked());
    auto* Modelo = Esquema->model();
    ASSERT_EQ(Modelo->rowCount(), 2);
    const QModelIndex Capitulo = Modelo->index(0, 0);
    ASSERT_EQ(Modelo->rowCount(Capitulo), 1);
    const QModelIndex Articulo = Modelo->index(0, 0, Capitulo);
    EXPECT_EQ(Articulo.data().toString(), "Artículo 26");

    Esquema->expandAll();
    QTest::mouseClick(Esquema->viewport(), Qt::LeftButton, {},
                      Esquema->visualRect(Articulo).center());
    EXPECT_EQ(Vista()->PageIndex(), 1);
    EXPECT_NEAR(Vista()->PaginaAVista(QRectF(0, 280, 1, 1)).top(), 0, 1.5);
    EXPECT_EQ(Control<QLineEdit>("NumeroPagina")->text(), "2");
    QTest::keyClick(Vista(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Vista()->PageIndex(), 0);

    // The button hides and shows the panel.
    QTest::mouseClick(Control<QPushButton>("VerEsquema"), Qt::LeftButton);
    EXPECT_FALSE(Esquema->isVisible());

    // A document without an outline has no panel to show.
    const auto Sin = Carpeta / "sin.pdf";
    pruebas::CrearPdfConTitulares(Sin, 2, {});
    Visor.Cargar(QString::fromStdString(Sin.string()), "Otra", 1, 0);
    EXPECT_FALSE(Esquema->isVisible());
    EXPECT_FALSE(Control<QPushButton>("VerEsquema")->isEnabled());
}

TEST_F(LecturaPdf, ImprimeEnUnArchivoPdfSinDialogo) {
    Abrir(Pdf, 3);
    // Which of the source pages a printed sheet shows, by its headings' bands.
    auto Hoja = [](QPdfDocument& AImpreso, int AHoja) {
        const QImage Imagen = AImpreso.render(AHoja, QSize(595, 842));
        auto Tinta = [&](int AY) {
            int N = 0;
            for (int Y = AY - 12; Y < AY; ++Y)
                for (int X = 60; X < 160; ++X)
                    N += qAlpha(Imagen.pixel(X, Y)) > 128 && qGray(Imagen.pixel(X, Y)) < 128;
            return N > 20;
        };
        if (Tinta(120))
            return 3; // "Artículo 31." at 120 on the third page
        return Tinta(300) ? 2 : 1;
    };
    struct Caso {
        QPrinter::PrintRange Rango;
        int Desde, Hasta;
        std::vector<int> Hojas;
    };
    for (const Caso& C :
         {Caso{QPrinter::AllPages, 0, 0, {1, 2, 3}}, Caso{QPrinter::PageRange, 2, 3, {2, 3}},
          Caso{QPrinter::PageRange, 2, 9, {2, 3}}, Caso{QPrinter::CurrentPage, 0, 0, {3}}}) {
        const auto Salida = Carpeta / "impreso.pdf";
        {
            QPrinter Impresora(QPrinter::HighResolution);
            Impresora.setOutputFormat(QPrinter::PdfFormat);
            Impresora.setOutputFileName(QString::fromStdString(Salida.string()));
            Impresora.setPageSize(QPageSize(QPageSize::A4));
            Impresora.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
            Impresora.setPrintRange(C.Rango);
            if (C.Desde > 0)
                Impresora.setFromTo(C.Desde, C.Hasta);
            Visor.ImprimirEn(Impresora);
        }
        QPdfDocument Impreso;
        ASSERT_EQ(Impreso.load(QString::fromStdString(Salida.string())), QPdfDocument::Error::None);
        std::vector<int> Hojas;
        for (int I = 0; I < Impreso.pageCount(); ++I)
            Hojas.push_back(Hoja(Impreso, I));
        EXPECT_EQ(Hojas, C.Hojas) << C.Rango << " " << C.Desde << "-" << C.Hasta;
    }

    QPrinter Fuera(QPrinter::HighResolution);
    Fuera.setOutputFormat(QPrinter::PdfFormat);
    Fuera.setOutputFileName(QString::fromStdString((Carpeta / "nada.pdf").string()));
    Fuera.setPrintRange(QPrinter::PageRange);
    Fuera.setFromTo(5, 6);
    try {
        Visor.ImprimirEn(Fuera);
        ADD_FAILURE() << "a range past the end printed";
    } catch (const EEntradaSalida& E) {
        EXPECT_EQ(E.Mensaje(), "Las páginas elegidas no están en el documento.");
    }
}

TEST_F(LecturaPdf, UnLectorDePantallaOyeCadaControl) {
    pruebas::AnadirEsquema(Pdf, {{"Capítulo I", 0, 0, {}}});
    Abrir(Pdf);
    EXPECT_EQ(pruebas::ControlesSinNombre(Visor).join(", ").toStdString(), "");
}

} // namespace
} // namespace almacora::visorpdf
