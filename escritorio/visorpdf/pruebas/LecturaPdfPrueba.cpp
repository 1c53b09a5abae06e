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

// Each test gets a temporary folder, a three-page ley.pdf built by SetUp and a viewer window of
// its own; Abrir must be called before a test touches the view, since it loads the file and gives
// the view the keyboard focus that the key clicks rely on.
class TLecturaPdf : public ::testing::Test {
protected:
    // The tuples read as 0-based page, article number and vertical place in points, as the sheet
    // check of the printing test shows: article 31 on page index 2 at 120.
    void SetUp() override {
        // Page 2 holds two headings, page 3 one.
        pruebas::CrearPdfConTitulares(FPdf, 3, {{1, 26, 300}, {1, 27, 500}, {2, 31, 120}});
    }

    // APagina is 1-based: the printing test opens at 3 and the current page then prints as the
    // third sheet.
    void Abrir(const std::filesystem::path& ARuta, int APagina = 1) {
        FVisor.Cargar(QString::fromStdString(ARuta.string()), "Ley", APagina, 0);
        FVisor.show();
        FVisor.activateWindow();
        // The window must be active before the view takes focus, so that keys sent to the view
        // through QTest are handled as typed by a user.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&FVisor));
        Vista()->setFocus();
    }
    TVistaPdf* Vista() { return FVisor.Documento(); }
    QScrollBar* Barra() { return Vista()->verticalScrollBar(); }
    // A missing child only records a failure through EXPECT_NE; the null is still returned to the
    // caller.
    template <typename T> T* Control(const char* ANombre) {
        auto* c = FVisor.findChild<T*>(ANombre);
        EXPECT_NE(c, nullptr) << ANombre;
        return c;
    }
    QString Resultado() { return Control<QLabel>("ResultadoBusqueda")->text(); }
    // Pixels of a box of the current page (points) whose colour AEs accepts.
    int Pixeles(const QRectF& ACaja, const std::function<bool(QColor)>& AEs) {
        // The viewport is grabbed as drawn now, so a box not yet repainted counts the old colours.
        // The box goes from page points to viewport pixels and is clipped to the image, so a box
        // scrolled out of view counts 0.
        const QImage imagen = Vista()->viewport()->grab().toImage();
        const QRect caja = Vista()->PaginaAVista(ACaja).toAlignedRect() & imagen.rect();
        int n = 0;
        for (int y = caja.top(); y <= caja.bottom(); ++y)
            for (int x = caja.left(); x <= caja.right(); ++x)
                n += AEs(QColor(imagen.pixel(x, y)));
        return n;
    }

    pruebas::CarpetaTemporal FCarpeta;
    std::filesystem::path FPdf = FCarpeta / "ley.pdf";
    TfrmNominaVisorPdf FVisor{nullptr};
};

// The three scroll positions a case starts or ends at: 0, the bar's maximum, and half its maximum.
enum class TSitio { siArriba, siMedio, siAbajo };

TEST_F(TLecturaPdf, LasTeclasRecorrenElDocumentoPasandoDePagina) {
    Abrir(FPdf);
    // Without a page taller than the view the three positions would collapse into one and the
    // cases could not tell them apart.
    ASSERT_GT(Barra()->maximum(), Barra()->pageStep()) << "the page must be taller than the view";
    struct TCaso {
        Qt::Key Tecla;
        int Pagina;
        TSitio Desde;
        int PaginaEsperada;
        TSitio Hasta;
    };
    // Each row is key, starting page (0-based), starting place, expected page and expected place.
    // PageDown from the top of page 0 stays on page 0 and scrolls; from its bottom it turns to the
    // top of page 1. Right and Left land at the top whatever the starting place, End and Home go
    // to the document's ends, and the last two rows check that nothing moves past the last or
    // first page.
    const TCaso casos[] = {
        {Qt::Key_PageDown, 0, TSitio::siArriba, 0, TSitio::siMedio},
        {Qt::Key_PageDown, 0, TSitio::siAbajo, 1, TSitio::siArriba},
        {Qt::Key_Space, 0, TSitio::siAbajo, 1, TSitio::siArriba},
        {Qt::Key_Down, 0, TSitio::siAbajo, 1, TSitio::siArriba},
        {Qt::Key_PageUp, 1, TSitio::siArriba, 0, TSitio::siAbajo},
        {Qt::Key_Up, 1, TSitio::siArriba, 0, TSitio::siAbajo},
        {Qt::Key_Down, 1, TSitio::siArriba, 1, TSitio::siMedio},
        {Qt::Key_Right, 0, TSitio::siMedio, 1, TSitio::siArriba},
        {Qt::Key_Left, 2, TSitio::siAbajo, 1, TSitio::siArriba},
        {Qt::Key_End, 0, TSitio::siArriba, 2, TSitio::siAbajo},
        {Qt::Key_Home, 2, TSitio::siAbajo, 0, TSitio::siArriba},
        {Qt::Key_PageDown, 2, TSitio::siAbajo, 2, TSitio::siAbajo},
        {Qt::Key_PageUp, 0, TSitio::siArriba, 0, TSitio::siArriba},
    };
    auto situar = [&](TSitio ASitio) {
        // The middle is maximum / 2 in whole pixels, e.g. 1201 gives 600, which is strictly
        // between 0 and the maximum as the siMedio check needs.
        Barra()->setValue(ASitio == TSitio::siArriba  ? 0
                          : ASitio == TSitio::siAbajo ? Barra()->maximum()
                                                      : Barra()->maximum() / 2);
    };
    for (const TCaso& c : casos) {
        Vista()->SetPageIndex(c.Pagina);
        situar(c.Desde);
        QTest::keyClick(Vista(), c.Tecla);
        // A label for failure messages, naming the key and the 1-based page it was pressed on.
        const std::string cual = QKeySequence(c.Tecla).toString().toStdString() + " from page " +
                                 std::to_string(c.Pagina + 1);
        EXPECT_EQ(Vista()->PageIndex(), c.PaginaEsperada) << cual;
        // The page box in the window shows the page 1-based, so it must read one more than
        // PageIndex.
        EXPECT_EQ(Control<QLineEdit>("NumeroPagina")->text().toInt(), c.PaginaEsperada + 1) << cual;
        const int valor = Barra()->value();
        switch (c.Hasta) {
        case TSitio::siArriba:
            EXPECT_EQ(valor, 0) << cual;
            break;
        case TSitio::siAbajo:
            EXPECT_EQ(valor, Barra()->maximum()) << cual;
            break;
        case TSitio::siMedio:
            EXPECT_GT(valor, 0) << cual;
            EXPECT_LT(valor, Barra()->maximum()) << cual;
            break;
        }
    }

    // Reading on from the first page's top with PageDown alone reaches the last page's end,
    // every page in turn.
    Vista()->SetPageIndex(0);
    Barra()->setValue(0);
    std::vector<int> vistas{0};
    // At most 30 presses, so a PageDown that stops short of the end fails the test instead of
    // looping forever; each page reached is recorded once, so a skipped or revisited page shows in
    // the list.
    for (int i = 0;
         i < 30 && !(Vista()->PageIndex() == 2 && Barra()->value() == Barra()->maximum()); ++i) {
        QTest::keyClick(Vista(), Qt::Key_PageDown);
        if (Vista()->PageIndex() != vistas.back())
            vistas.push_back(Vista()->PageIndex());
    }
    EXPECT_EQ(vistas, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Barra()->value(), Barra()->maximum());
}

TEST_F(TLecturaPdf, AtrasYAdelanteTrasSeguirUnEnlace) {
    // Rectangles in page points. The first lies on page 0 and leads to page 2 at 100 points from
    // its top; the second lies on page 1 and leads to the top of page 0.
    const QRectF enlace(60, 200, 150, 20), otro(60, 400, 150, 20);
    pruebas::AnadirEnlaces(FPdf, {{0, enlace, pruebas::TTipoEnlacePrueba::teDestino, 2, 100},
                                  {1, otro, pruebas::TTipoEnlacePrueba::teDestino, 0, 0}});
    // The spy is made before Abrir, since the links are read on a worker once the file loads and
    // the signal could come before a later spy existed; until it comes, a click on a link does
    // nothing.
    QSignalSpy listos(Vista(), &TVistaPdf::EnlacesListos);
    Abrir(FPdf);
    ASSERT_TRUE(EsperarHasta([&] { return listos.count() == 1; }));
    auto* atras = Control<QPushButton>("Atras");
    auto* adelante = Control<QPushButton>("Adelante");
    EXPECT_FALSE(atras->isEnabled());
    EXPECT_FALSE(adelante->isEnabled());

    // A scroll of 40 pixels, so going back can be checked to restore the exact place and not just
    // the page.
    Barra()->setValue(40);
    QTest::mouseClick(Vista()->viewport(), Qt::LeftButton, {},
                      Vista()->PaginaAVista(enlace).center().toPoint());
    ASSERT_EQ(Vista()->PageIndex(), 2);
    EXPECT_TRUE(atras->isEnabled());
    EXPECT_FALSE(adelante->isEnabled());

    // Alt+Left returns to the very place the link was followed from.
    QTest::keyClick(Vista(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Vista()->PageIndex(), 0);
    EXPECT_EQ(Barra()->value(), 40);
    EXPECT_EQ(Control<QLineEdit>("NumeroPagina")->text(), "1");
    EXPECT_FALSE(atras->isEnabled());
    EXPECT_TRUE(adelante->isEnabled());

    // Forward by the button, then by Alt+Right after going back again.
    QTest::mouseClick(adelante, Qt::LeftButton);
    EXPECT_EQ(Vista()->PageIndex(), 2);
    // After going forward the link's destination, point 100 of page 2, stands at the top edge of
    // the view.
    EXPECT_NEAR(Vista()->PaginaAVista(QRectF(0, 100, 1, 1)).top(), 0, 1.0);
    QTest::mouseClick(atras, Qt::LeftButton);
    QTest::keyClick(Vista(), Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(Vista()->PageIndex(), 2);

    // A new jump after going back forgets the way forward.
    QTest::keyClick(Vista(), Qt::Key_Left, Qt::AltModifier);
    // SetPageIndex is not a jump, so the history keeps only page 0's place behind and page 2
    // ahead. Following the second link from page 1 pushes page 1 and forgets page 2.
    Vista()->SetPageIndex(1);
    QTest::mouseClick(Vista()->viewport(), Qt::LeftButton, {},
                      Vista()->PaginaAVista(otro).center().toPoint());
    EXPECT_EQ(Vista()->PageIndex(), 0);
    EXPECT_FALSE(adelante->isEnabled());
    QTest::keyClick(Vista(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Vista()->PageIndex(), 1);
}

// Starts from a null rectangle, which united() leaves out, so one box gives that box itself.
QRectF Union(const QList<QRectF>& ACajas) {
    QRectF todo;
    for (const QRectF& caja : ACajas)
        todo = todo.united(caja);
    return todo;
}

// The bands for green (100 to 180 here, above 200 for yellow) do not overlap, so no pixel counts
// for both colours.
bool EsActual(QColor AColor) { // orange over white
    return AColor.red() > 200 && AColor.green() > 100 && AColor.green() < 180 && AColor.blue() < 60;
}
bool EsOtra(QColor AColor) { // yellow over white
    return AColor.red() > 200 && AColor.green() > 200 && AColor.blue() < 60;
}

TEST_F(TLecturaPdf, LaBusquedaResaltaCadaCoincidenciaEnSuPagina) {
    Abrir(FPdf);
    // Ctrl+F pressed on the view must move the focus to the search box.
    QTest::keyClick(Vista(), Qt::Key_F, Qt::ControlModifier);
    auto* buscar = Control<QLineEdit>("BuscarEnPdf");
    ASSERT_TRUE(buscar->hasFocus());
    // The whole page in view, so every match on it can be seen.
    Control<QComboBox>("ZoomPdf")->setCurrentIndex(1);
    buscar->setText("ARTÍCULO"); // case does not matter
    QTest::keyClick(buscar, Qt::Key_Return);
    auto* buscador = FVisor.Buscador();
    ASSERT_TRUE(EsperarHasta([&] { return !buscador->Buscando(); }));
    ASSERT_EQ(buscador->Coincidencias().size(), 3u);

    // Each match's boxes hold its heading's first character.
    const auto primera = Union(buscador->Coincidencias()[0].Cajas);
    const auto segunda = Union(buscador->Coincidencias()[1].Cajas);
    const auto tercera = Union(buscador->Coincidencias()[2].Cajas);
    for (const auto& [caja, pagina, titular] :
         {std::tuple{primera, 1, "Artículo 26."}, std::tuple{segunda, 1, "Artículo 27."},
          std::tuple{tercera, 2, "Artículo 31."}}) {
        // BuscarEnPagina gets the exact-case heading's first character; the centre of its box must
        // lie in the match's boxes, grown by one point on each side.
        const QRectF letra =
            Vista()->CajaCaracter(pagina, Vista()->BuscarEnPagina(pagina, titular));
        EXPECT_TRUE(caja.adjusted(-1, -1, 1, 1).contains(letra.center())) << titular;
    }

    // The first from the page the search started on, the page's other match in yellow.
    struct TPaso {
        Qt::Key Tecla;
        Qt::KeyboardModifiers Modificadores;
        QString Resultado;
        int Pagina;
    };
    // Key_unknown means no key: the first row checks the state the search left. F3 goes forward
    // and wraps from 3 to 1; Shift+F3 and Shift+Return go back.
    const TPaso pasos[] = {{Qt::Key_unknown, {}, "1 de 3", 1},
                           {Qt::Key_F3, {}, "2 de 3", 1},
                           {Qt::Key_F3, {}, "3 de 3", 2},
                           {Qt::Key_F3, {}, "1 de 3", 1},
                           {Qt::Key_F3, Qt::ShiftModifier, "3 de 3", 2},
                           {Qt::Key_Return, Qt::ShiftModifier, "2 de 3", 1}};
    for (const TPaso& p : pasos) {
        if (p.Tecla != Qt::Key_unknown)
            QTest::keyClick(buscar, p.Tecla, p.Modificadores);
        EXPECT_EQ(Resultado(), p.Resultado);
        ASSERT_EQ(Vista()->PageIndex(), p.Pagina) << p.Resultado.toStdString();
        // The number of the current match, taken from the first character of "n de 3"; one digit
        // is enough for three matches.
        const int actual = p.Resultado.left(1).toInt() - 1;
        for (int i = 0; i < 3; ++i) {
            const auto& c = buscador->Coincidencias()[i];
            if (c.Pagina != p.Pagina)
                continue;
            const QRectF caja = Union(c.Cajas);
            // The colours come with a repaint through the event loop, so the wait polls; once the
            // right colour shows, the other must be absent from that box.
            ASSERT_TRUE(EsperarHasta([&] {
                return Pixeles(caja, i == actual ? EsActual : EsOtra) > 20;
            })) << p.Resultado.toStdString()
                << ", match " << i + 1;
            EXPECT_EQ(Pixeles(caja, i == actual ? EsOtra : EsActual), 0);
        }
    }

    // Nothing found: no box stays coloured.
    buscar->clear();
    QTest::keyClicks(buscar, "inexistente");
    QTest::keyClick(buscar, Qt::Key_Return);
    ASSERT_TRUE(EsperarHasta([&] { return !buscador->Buscando(); }));
    EXPECT_EQ(Resultado(), "Sin coincidencias");
    // The whole A4 page in points, so no box coloured anywhere on the page is missed.
    EXPECT_EQ(Pixeles(QRectF(0, 0, 595, 842), EsOtra) + Pixeles(QRectF(0, 0, 595, 842), EsActual),
              0);
}

// Holds the searches of one file on their worker until the test lets them go.
struct TBusquedaRetenida {
    // Hilo records the thread that ran the hook; Retener keeps it waiting. Both are atomics
    // because the test thread and the workers read and write them.
    static inline std::atomic<QThread*> Hilo{nullptr};
    static inline std::atomic<bool> Retener{true};

    // Holds whichever thread calls it until Retener is cleared, or for at most ten seconds so a
    // broken test cannot hang.
    static void AlBuscar(const QString&) {
        Hilo = QThread::currentThread();
        QElapsedTimer reloj;
        reloj.start();
        while (Retener && reloj.elapsed() < 10000)
            QThread::msleep(5);
    }
    TBusquedaRetenida() {
        Hilo = nullptr;
        Retener = true;
        AvisarBusquedas(&AlBuscar);
    }
    // Releases every held worker and waits for the global pool, so no worker is still in AlBuscar
    // when the hook is removed.
    ~TBusquedaRetenida() {
        Retener = false;
        QThreadPool::globalInstance()->waitForDone(10000);
        AvisarBusquedas(nullptr);
    }
};

TEST_F(TLecturaPdf, LaVentanaAtiendeMientrasSeBusca) {
    Abrir(FPdf);
    TBusquedaRetenida retenida;
    auto* buscar = Control<QLineEdit>("BuscarEnPdf");
    buscar->setText("artículo");
    QTest::keyClick(buscar, Qt::Key_Return);
    ASSERT_TRUE(EsperarHasta([&] { return TBusquedaRetenida::Hilo.load() != nullptr; }));
    // The hook must run off the test's own thread, so the search does not block the window.
    EXPECT_NE(TBusquedaRetenida::Hilo.load(), QThread::currentThread());
    EXPECT_EQ(Resultado(), "Buscando…");
    // While the search is held, End must still move the view: the window keeps answering.
    QTest::keyClick(Vista(), Qt::Key_End);
    EXPECT_EQ(Vista()->PageIndex(), 2);

    // Started on the last page, the search shows the first match from there on.
    TBusquedaRetenida::Retener = false;
    ASSERT_TRUE(EsperarHasta([&] { return !FVisor.Buscador()->Buscando(); }));
    EXPECT_EQ(Resultado(), "1 de 3");
    EXPECT_EQ(Vista()->PageIndex(), 1);

    // A search replaced while it runs never delivers.
    TBusquedaRetenida::Retener = true;
    // Both are reset so the next wait sees the worker of the new search, not the old one.
    TBusquedaRetenida::Hilo = nullptr;
    buscar->setText("página");
    QTest::keyClick(buscar, Qt::Key_Return);
    ASSERT_TRUE(EsperarHasta([&] { return TBusquedaRetenida::Hilo.load() != nullptr; }));
    buscar->setText("31");
    QTest::keyClick(buscar, Qt::Key_Return);
    TBusquedaRetenida::Retener = false;
    ASSERT_TRUE(EsperarHasta([&] { return !FVisor.Buscador()->Buscando(); }));
    // Every worker, the replaced search's too, must have ended, and the short wait lets any queued
    // delivery arrive, so a late result of "página" would show in the label.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QTest::qWait(50);
    EXPECT_EQ(Resultado(), "1 de 1");
    EXPECT_EQ(Vista()->PageIndex(), 2);
}

TEST_F(TLecturaPdf, ElEsquemaLlevaASusEntradas) {
    pruebas::AnadirEsquema(
        FPdf, {{"Capítulo I", 0, 0, {{"Artículo 26", 1, 280, {}}}}, {"Capítulo II", 2, 100, {}}});
    Abrir(FPdf);
    auto* esquema = Control<QTreeView>("EsquemaPdf");
    ASSERT_TRUE(esquema->isVisible());
    EXPECT_TRUE(Control<QPushButton>("VerEsquema")->isChecked());
    auto* modelo = esquema->model();
    ASSERT_EQ(modelo->rowCount(), 2);
    const QModelIndex capitulo = modelo->index(0, 0);
    ASSERT_EQ(modelo->rowCount(capitulo), 1);
    const QModelIndex articulo = modelo->index(0, 0, capitulo);
    EXPECT_EQ(articulo.data().toString(), "Artículo 26");

    // The child row has a visible rectangle to click only once its parent is expanded.
    esquema->expandAll();
    QTest::mouseClick(esquema->viewport(), Qt::LeftButton, {},
                      esquema->visualRect(articulo).center());
    EXPECT_EQ(Vista()->PageIndex(), 1);
    // Following the entry puts its point 280 at the view's top edge, within a pixel and a half.
    EXPECT_NEAR(Vista()->PaginaAVista(QRectF(0, 280, 1, 1)).top(), 0, 1.5);
    EXPECT_EQ(Control<QLineEdit>("NumeroPagina")->text(), "2");
    // The outline jump went into the history, so Alt+Left returns to page 0.
    QTest::keyClick(Vista(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Vista()->PageIndex(), 0);

    // The button hides and shows the panel.
    QTest::mouseClick(Control<QPushButton>("VerEsquema"), Qt::LeftButton);
    EXPECT_FALSE(esquema->isVisible());

    // A document without an outline has no panel to show.
    const auto sin = FCarpeta / "sin.pdf";
    // No headings and no outline.
    pruebas::CrearPdfConTitulares(sin, 2, {});
    FVisor.Cargar(QString::fromStdString(sin.string()), "Otra", 1, 0);
    EXPECT_FALSE(esquema->isVisible());
    EXPECT_FALSE(Control<QPushButton>("VerEsquema")->isEnabled());
}

TEST_F(TLecturaPdf, ImprimeEnUnArchivoPdfSinDialogo) {
    Abrir(FPdf, 3);
    // Which of the source pages a printed sheet shows, by its headings' bands.
    auto hoja = [](QPdfDocument& AImpreso, int AHoja) {
        const QImage imagen = AImpreso.render(AHoja, QSize(595, 842));
        auto tinta = [&](int AY) {
            int n = 0;
            for (int y = AY - 12; y < AY; ++y)
                for (int x = 60; x < 160; ++x)
                    n += qAlpha(imagen.pixel(x, y)) > 128 && qGray(imagen.pixel(x, y)) < 128;
            return n > 20;
        };
        if (tinta(120))
            return 3; // "Artículo 31." at 120 on the third page
        return tinta(300) ? 2 : 1;
    };
    struct TCaso {
        QPrinter::PrintRange Rango;
        int Desde, Hasta;
        std::vector<int> Hojas;
    };
    // Desde 0 leaves the printer's range unset. Pages 2 to 9 of a three-page file print only 2 and
    // 3, and the current page is 3 because Abrir opened there.
    for (const TCaso& c :
         {TCaso{QPrinter::AllPages, 0, 0, {1, 2, 3}}, TCaso{QPrinter::PageRange, 2, 3, {2, 3}},
          TCaso{QPrinter::PageRange, 2, 9, {2, 3}}, TCaso{QPrinter::CurrentPage, 0, 0, {3}}}) {
        const auto salida = FCarpeta / "impreso.pdf";
        {
            QPrinter impresora(QPrinter::HighResolution);
            impresora.setOutputFormat(QPrinter::PdfFormat);
            impresora.setOutputFileName(QString::fromStdString(salida.string()));
            // A4 with no margins, so each sheet maps point for point onto the 595 x 842 image the
            // sheet check renders.
            impresora.setPageSize(QPageSize(QPageSize::A4));
            impresora.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
            impresora.setPrintRange(c.Rango);
            if (c.Desde > 0)
                impresora.setFromTo(c.Desde, c.Hasta);
            FVisor.ImprimirEn(impresora);
        }
        QPdfDocument impreso;
        ASSERT_EQ(impreso.load(QString::fromStdString(salida.string())), QPdfDocument::Error::None);
        std::vector<int> hojas;
        for (int i = 0; i < impreso.pageCount(); ++i)
            hojas.push_back(hoja(impreso, i));
        EXPECT_EQ(hojas, c.Hojas) << c.Rango << " " << c.Desde << "-" << c.Hasta;
    }

    QPrinter fuera(QPrinter::HighResolution);
    fuera.setOutputFormat(QPrinter::PdfFormat);
    fuera.setOutputFileName(QString::fromStdString((FCarpeta / "nada.pdf").string()));
    fuera.setPrintRange(QPrinter::PageRange);
    fuera.setFromTo(5, 6);
    // A range wholly past the three pages must raise EEntradaSalida with this message; reaching
    // ADD_FAILURE means nothing was raised.
    try {
        FVisor.ImprimirEn(fuera);
        ADD_FAILURE() << "a range past the end printed";
    } catch (const EEntradaSalida& e) {
        EXPECT_EQ(e.Mensaje(), "Las páginas elegidas no están en el documento.");
    }
}

TEST_F(TLecturaPdf, UnLectorDePantallaOyeCadaControl) {
    // An outline is added so its panel and button are shown and checked as well.
    pruebas::AnadirEsquema(FPdf, {{"Capítulo I", 0, 0, {}}});
    Abrir(FPdf);
    // The helper's list is joined into one string, so a failure names every control it reported.
    EXPECT_EQ(pruebas::ControlesSinNombre(FVisor).join(", ").toStdString(), "");
}

} // namespace
} // namespace almacora::visorpdf
