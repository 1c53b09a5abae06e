// The viewer's search: accents and case folded as every search of the desk
// folds them, matches boxed where the text is drawn (turned and cut pages too),
// and a search dropped or replaced delivers nothing.
#include "comun/Texto.h"
#include "escritorio/visorpdf/BuscadorPdf.h"
#include "escritorio/visorpdf/NominaVisorPdf.h"
#include "escritorio/visorpdf/VistaPdf.h"
#include "escritorio/visorpdf/pruebas/Esperar.h"
#include "escritorio/visorpdf/pruebas/PdfsDePrueba.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <QLineEdit>
#include <QPdfDocument>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>

namespace almacora::visorpdf {
namespace {

using pruebas::EsperarHasta;

// Words of one line each; the last word of every entry ends its line.
std::vector<TPalabraPdf> Lineas(const std::vector<std::vector<QString>>& ALineas) {
    std::vector<TPalabraPdf> palabras;
    for (const auto& linea : ALineas)
        for (std::size_t i = 0; i < linea.size(); ++i)
            palabras.push_back({linea[i], i + 1 < linea.size(), i + 1 == linea.size()});
    return palabras;
}

TEST(BuscarEnPalabras, PliegaComoLaBusquedaDeFichasYSenalaElTextoEscrito) {
    const auto palabras = Lineas({{"Configuración", "del", "AÑO"},           // 0 1 2
                                  {"la", "CONFIGURACION", "y", "el", "año"}, // 3 4 5 6 7
                                  {"ano", "😀conﬁguración"},                  // 8 9
                                  {"fin", "de", "confi-"},                   // 10 11 12
                                  {"guración", "línea"}});                   // 13 14
    const struct {
        const char* Buscado;
        std::vector<TTramoPdf> Tramos;
    } casos[] = {
        // Accented or not, any case: the same matches, each over the letters as written.
        // A ligature (ﬁ) reads as its letters.
        // A word cut by a hyphen at the end of a line is found whole.
        {"configuracion", {{0, 0, 0, 12}, {4, 0, 4, 12}, {9, 2, 9, 13}, {12, 0, 13, 7}}},
        {"CONFIGURACIÓN", {{0, 0, 0, 12}, {4, 0, 4, 12}, {9, 2, 9, 13}, {12, 0, 13, 7}}},
        {"fig", {{0, 3, 0, 5}, {4, 3, 4, 5}, {9, 5, 9, 6}, {12, 3, 13, 0}}},
        // Ñ is a letter of its own.
        {"año", {{2, 0, 2, 2}, {7, 0, 7, 2}}},
        {"ano", {{8, 0, 8, 2}}},
        // Across words of a line, never from one line into the next.
        {"n del a", {{0, 12, 2, 0}}},
        {"de", {{1, 0, 1, 1}, {11, 0, 11, 1}}},
        {"de linea", {}},
    };
    for (const auto& caso : casos) {
        const auto tramos = BuscarEnPalabras(palabras, PlegarBusqueda(caso.Buscado));
        ASSERT_EQ(tramos.size(), caso.Tramos.size()) << caso.Buscado;
        for (std::size_t i = 0; i < tramos.size(); ++i) {
            const auto& t = tramos[i];
            const auto& e = caso.Tramos[i];
            EXPECT_EQ(std::tie(t.PalabraDesde, t.UnidadDesde, t.PalabraHasta, t.UnidadHasta),
                      std::tie(e.PalabraDesde, e.UnidadDesde, e.PalabraHasta, e.UnidadHasta))
                << caso.Buscado << " #" << i;
        }
    }
    // Matches do not overlap.
    EXPECT_EQ(BuscarEnPalabras(Lineas({{"aaaa"}}), "aa").size(), 2u);
}

class TBusquedaPdf : public ::testing::Test {
protected:
    QRectF Union(const QList<QRectF>& ACajas) {
        QRectF u;
        for (const auto& c : ACajas)
            u = u.united(c);
        return u;
    }
    // Every match of ATexto, searched in the window as a clerk does.
    std::vector<TCoincidenciaPdf> Buscar(const QString& ATexto) {
        auto* caja = FVisor.findChild<QLineEdit*>("BuscarEnPdf");
        caja->setText(ATexto);
        QTest::keyClick(caja, Qt::Key_Return);
        EXPECT_TRUE(EsperarHasta([&] { return !FVisor.Buscador()->Buscando(); }));
        return FVisor.Buscador()->Coincidencias();
    }
    void Abrir() {
        FVisor.Cargar(QString::fromStdString(FPdf.string()), "Manual", 1, 0);
        FVisor.show();
    }

    pruebas::CarpetaTemporal FCarpeta;
    std::filesystem::path FPdf = FCarpeta / "manual.pdf";
    TfrmNominaVisorPdf FVisor{nullptr};
};

TEST_F(TBusquedaPdf, ConYSinTildeHallanLoMismo) {
    pruebas::CrearPdfConLineas(FPdf, 2, [](int APagina) -> std::vector<QString> {
        if (APagina == 0)
            return {"Configuración del sistema", "CONFIGURACIÓN AVANZADA", "sin configuracion",
                    "El año fiscal"};
        return {"Otra página", "Año y ano; configuración final", "una configu-", "ración partida"};
    });
    Abrir();
    const auto referencia = Buscar("configuración");
    ASSERT_EQ(referencia.size(), 5u);
    // The word cut at the end of a line: a box on each of its two lines.
    ASSERT_EQ(referencia[4].Cajas.size(), 2);
    EXPECT_GT(referencia[4].Cajas[1].top(), referencia[4].Cajas[0].bottom() - 1);
    for (const QString variante : {"configuracion", "CONFIGURACION", "Configuración"}) {
        const auto halladas = Buscar(variante);
        ASSERT_EQ(halladas.size(), referencia.size()) << variante.toStdString();
        for (std::size_t i = 0; i < halladas.size(); ++i) {
            EXPECT_EQ(halladas[i].Pagina, referencia[i].Pagina);
            EXPECT_EQ(halladas[i].Cajas, referencia[i].Cajas);
        }
    }
    // The box runs over the word as written (its "fi" drawn as one ligature):
    // from its first letter to its last, not into the next word.
    auto* vista = FVisor.Documento();
    const QRectF caja = Union(referencia[0].Cajas);
    const int inicio = vista->BuscarEnPagina(0, "Con");
    const int final = vista->BuscarEnPagina(0, "ración del");
    ASSERT_GE(inicio, 0);
    ASSERT_GE(final, 0);
    EXPECT_TRUE(caja.contains(vista->CajaCaracter(0, inicio).center()));
    EXPECT_TRUE(caja.contains(vista->CajaCaracter(0, final + 4).center()));  // n
    EXPECT_FALSE(caja.contains(vista->CajaCaracter(0, final + 6).center())); // d

    EXPECT_EQ(Buscar("AÑO").size(), 2u);
    EXPECT_EQ(Buscar("ano").size(), 1u);
}

// Pixels darker than the paper in ACaja of the page as QtPdf draws it.
int Tinta(const std::filesystem::path& AArchivo, int APagina, const QRectF& ACaja) {
    QPdfDocument documento;
    documento.load(QString::fromStdString(AArchivo.string()));
    const QSizeF puntos = documento.pagePointSize(APagina);
    const QImage imagen = documento.render(APagina, puntos.toSize());
    const QRect caja = ACaja.toAlignedRect() & imagen.rect();
    int n = 0;
    for (int y = caja.top(); y <= caja.bottom(); ++y)
        for (int x = caja.left(); x <= caja.right(); ++x)
            n += qAlpha(imagen.pixel(x, y)) > 128 && qGray(imagen.pixel(x, y)) < 128;
    return n;
}

TEST_F(TBusquedaPdf, LasCajasCaenSobreElTextoDeUnaPaginaGiradaYRecortada) {
    pruebas::CrearPdfConTitulares(FPdf, 3, {{1, 26, 300}, {2, 31, 120}});
    // Page 2 cut to 40..340 x 200..500 and turned a quarter clockwise.
    pruebas::GirarYRecortarPagina(FPdf, 1, 90, QRectF(40, 200, 300, 300));
    pruebas::GirarYRecortarPagina(FPdf, 2, 180, QRectF(0, 0, 595, 842));
    Abrir();
    for (const auto& [texto, pagina, vertical] :
         {std::tuple{"artículo 26.", 1, true}, std::tuple{"Artículo 31.", 2, false}}) {
        const auto halladas = Buscar(texto);
        ASSERT_EQ(halladas.size(), 1u) << texto;
        ASSERT_EQ(halladas[0].Pagina, pagina);
        const QRectF caja = Union(halladas[0].Cajas);
        EXPECT_EQ(caja.height() > caja.width(), vertical) << texto;
        EXPECT_GT(Tinta(FPdf, pagina, caja), 40) << texto;
        // Nothing of the heading lies outside the box.
        EXPECT_EQ(Tinta(FPdf, pagina, caja.adjusted(-30, -30, 30, 30)),
                  Tinta(FPdf, pagina, caja.adjusted(-1, -1, 1, 1)))
            << texto;
    }
}

// Holds every search worker until the test lets them go.
struct TRetencion {
    static inline std::atomic<int> Retenidos{0};
    static inline std::atomic<bool> Retener{true};
    static void AlBuscar(const QString&) {
        ++Retenidos;
        QElapsedTimer reloj;
        reloj.start();
        while (Retener && reloj.elapsed() < 10000)
            QThread::msleep(5);
    }
    TRetencion() {
        Retenidos = 0;
        Retener = true;
        AvisarBusquedas(&AlBuscar);
    }
    ~TRetencion() {
        Retener = false;
        QThreadPool::globalInstance()->waitForDone(10000);
        AvisarBusquedas(nullptr);
    }
};

TEST_F(TBusquedaPdf, UnaBusquedaSustituidaOCanceladaNoEntregaNada) {
    pruebas::CrearPdfConTitulares(FPdf, 3, {{1, 26, 300}, {1, 27, 500}, {2, 31, 120}});
    const QString archivo = QString::fromStdString(FPdf.string());
    TBuscadorPdf buscador;
    QSignalSpy halladas(&buscador, &TBuscadorPdf::Halladas);
    QSignalSpy terminadas(&buscador, &TBuscadorPdf::Terminada);
    {
        TRetencion retencion;
        buscador.Buscar(archivo, "Página");
        ASSERT_TRUE(EsperarHasta([] { return TRetencion::Retenidos > 0; }));
        buscador.Buscar(archivo, "articulo 31");
        TRetencion::Retener = false;
        ASSERT_TRUE(EsperarHasta([&] { return !buscador.Buscando(); }));
    }
    QTest::qWait(50);
    ASSERT_EQ(buscador.Coincidencias().size(), 1u);
    EXPECT_EQ(buscador.Coincidencias()[0].Pagina, 2);
    EXPECT_EQ(halladas.size(), 1);
    EXPECT_EQ(terminadas.size(), 1);

    // Dropped while its workers read: neither matches nor an end.
    halladas.clear();
    terminadas.clear();
    {
        TRetencion retencion;
        buscador.Buscar(archivo, "artículo");
        ASSERT_TRUE(EsperarHasta([] { return TRetencion::Retenidos > 0; }));
        buscador.Cancelar();
    }
    QTest::qWait(50);
    EXPECT_TRUE(buscador.Coincidencias().empty());
    EXPECT_FALSE(buscador.Buscando());
    EXPECT_EQ(halladas.size(), 0);
    EXPECT_EQ(terminadas.size(), 0);
}

} // namespace
} // namespace almacora::visorpdf
