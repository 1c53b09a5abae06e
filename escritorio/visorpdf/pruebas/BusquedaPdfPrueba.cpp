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
    std::vector<TPalabraPdf> Palabras;
    for (const auto& Linea : ALineas)
        for (std::size_t I = 0; I < Linea.size(); ++I)
            Palabras.push_back({Linea[I], I + 1 < Linea.size(), I + 1 == Linea.size()});
    return Palabras;
}

TEST(BuscarEnPalabras, PliegaComoLaBusquedaDeFichasYSenalaElTextoEscrito) {
    const auto Palabras = Lineas({{"Configuración", "del", "AÑO"},           // 0 1 2
                                  {"la", "CONFIGURACION", "y", "el", "año"}, // 3 4 5 6 7
                                  {"ano", "😀conﬁguración"},                  // 8 9
                                  {"fin", "de", "confi-"},                   // 10 11 12
                                  {"guración", "línea"}});                   // 13 14
    const struct {
        const char* Buscado;
        std::vector<TTramoPdf> Tramos;
    } Casos[] = {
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
    for (const auto& Caso : Casos) {
        const auto Tramos = BuscarEnPalabras(Palabras, PlegarBusqueda(Caso.Buscado));
        ASSERT_EQ(Tramos.size(), Caso.Tramos.size()) << Caso.Buscado;
        for (std::size_t I = 0; I < Tramos.size(); ++I) {
            const auto& T = Tramos[I];
            const auto& E = Caso.Tramos[I];
            EXPECT_EQ(std::tie(T.PalabraDesde, T.UnidadDesde, T.PalabraHasta, T.UnidadHasta),
                      std::tie(E.PalabraDesde, E.UnidadDesde, E.PalabraHasta, E.UnidadHasta))
                << Caso.Buscado << " #" << I;
        }
    }
    // Matches do not overlap.
    EXPECT_EQ(BuscarEnPalabras(Lineas({{"aaaa"}}), "aa").size(), 2u);
}

class BusquedaPdf : public ::testing::Test {
protected:
    QRectF Union(const QList<QRectF>& ACajas) {
        QRectF U;
        for (const auto& C : ACajas)
            U = U.united(C);
        return U;
    }
    // Every match of ATexto, searched in the window as a clerk does.
    std::vector<TCoincidenciaPdf> Buscar(const QString& ATexto) {
        auto* Caja = Visor.findChild<QLineEdit*>("BuscarEnPdf");
        Caja->setText(ATexto);
        QTest::keyClick(Caja, Qt::Key_Return);
        EXPECT_TRUE(EsperarHasta([&] { return !Visor.Buscador()->Buscando(); }));
        return Visor.Buscador()->Coincidencias();
    }
    void Abrir() {
        Visor.Cargar(QString::fromStdString(Pdf.string()), "Manual", 1, 0);
        Visor.show();
    }

    pruebas::CarpetaTemporal Carpeta;
    std::filesystem::path Pdf = Carpeta / "manual.pdf";
    TfrmNominaVisorPdf Visor{nullptr};
};

TEST_F(BusquedaPdf, ConYSinTildeHallanLoMismo) {
    pruebas::CrearPdfConLineas(Pdf, 2, [](int APagina) -> std::vector<QString> {
        if (APagina == 0)
            return {"Configuración del sistema", "CONFIGURACIÓN AVANZADA", "sin configuracion",
                    "El año fiscal"};
        return {"Otra página", "Año y ano; configuración final", "una configu-", "ración partida"};
    });
    Abrir();
    const auto Referencia = Buscar("configuración");
    ASSERT_EQ(Referencia.size(), 5u);
    // The word cut at the end of a line: a box on each of its two lines.
    ASSERT_EQ(Referencia[4].Cajas.size(), 2);
    EXPECT_GT(Referencia[4].Cajas[1].top(), Referencia[4].Cajas[0].bottom() - 1);
    for (const QString Variante : {"configuracion", "CONFIGURACION", "Configuración"}) {
        const auto Halladas = Buscar(Variante);
        ASSERT_EQ(Halladas.size(), Referencia.size()) << Variante.toStdString();
        for (std::size_t I = 0; I < Halladas.size(); ++I) {
            EXPECT_EQ(Halladas[I].Pagina, Referencia[I].Pagina);
            EXPECT_EQ(Halladas[I].Cajas, Referencia[I].Cajas);
        }
    }
    // The box runs over the word as written (its "fi" drawn as one ligature):
    // from its first letter to its last, not into the next word.
    auto* Vista = Visor.Documento();
    const QRectF Caja = Union(Referencia[0].Cajas);
    const int Inicio = Vista->BuscarEnPagina(0, "Con");
    const int Final = Vista->BuscarEnPagina(0, "ración del");
    ASSERT_GE(Inicio, 0);
    ASSERT_GE(Final, 0);
    EXPECT_TRUE(Caja.contains(Vista->CajaCaracter(0, Inicio).center()));
    EXPECT_TRUE(Caja.contains(Vista->CajaCaracter(0, Final + 4).center()));  // n
    EXPECT_FALSE(Caja.contains(Vista->CajaCaracter(0, Final + 6).center())); // d

    EXPECT_EQ(Buscar("AÑO").size(), 2u);
    EXPECT_EQ(Buscar("ano").size(), 1u);
}

// Pixels darker than the paper in ACaja of the page as QtPdf draws it.
int Tinta(const std::filesystem::path& AArchivo, int APagina, const QRectF& ACaja) {
    QPdfDocument Documento;
    Documento.load(QString::fromStdString(AArchivo.string()));
    const QSizeF Puntos = Documento.pagePointSize(APagina);
    const QImage Imagen = Documento.render(APagina, Puntos.toSize());
    const QRect Caja = ACaja.toAlignedRect() & Imagen.rect();
    int N = 0;
    for (int Y = Caja.top(); Y <= Caja.bottom(); ++Y)
        for (int X = Caja.left(); X <= Caja.right(); ++X)
            N += qAlpha(Imagen.pixel(X, Y)) > 128 && qGray(Imagen.pixel(X, Y)) < 128;
    return N;
}

TEST_F(BusquedaPdf, LasCajasCaenSobreElTextoDeUnaPaginaGiradaYRecortada) {
    pruebas::CrearPdfConTitulares(Pdf, 3, {{1, 26, 300}, {2, 31, 120}});
    // Page 2 cut to 40..340 x 200..500 and turned a quarter clockwise.
    pruebas::GirarYRecortarPagina(Pdf, 1, 90, QRectF(40, 200, 300, 300));
    pruebas::GirarYRecortarPagina(Pdf, 2, 180, QRectF(0, 0, 595, 842));
    Abrir();
    for (const auto& [Texto, Pagina, Vertical] :
         {std::tuple{"artículo 26.", 1, true}, std::tuple{"Artículo 31.", 2, false}}) {
        const auto Halladas = Buscar(Texto);
        ASSERT_EQ(Halladas.size(), 1u) << Texto;
        ASSERT_EQ(Halladas[0].Pagina, Pagina);
        const QRectF Caja = Union(Halladas[0].Cajas);
        EXPECT_EQ(Caja.height() > Caja.width(), Vertical) << Texto;
        EXPECT_GT(Tinta(Pdf, Pagina, Caja), 40) << Texto;
        // Nothing of the heading lies outside the box.
        EXPECT_EQ(Tinta(Pdf, Pagina, Caja.adjusted(-30, -30, 30, 30)),
                  Tinta(Pdf, Pagina, Caja.adjusted(-1, -1, 1, 1)))
            << Texto;
    }
}

// Holds every search worker until the test lets them go.
struct TRetencion {
    static inline std::atomic<int> Retenidos{0};
    static inline std::atomic<bool> Retener{true};
    static void AlBuscar(const QString&) {
        ++Retenidos;
        QElapsedTimer Reloj;
        Reloj.start();
        while (Retener && Reloj.elapsed() < 10000)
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

TEST_F(BusquedaPdf, UnaBusquedaSustituidaOCanceladaNoEntregaNada) {
    pruebas::CrearPdfConTitulares(Pdf, 3, {{1, 26, 300}, {1, 27, 500}, {2, 31, 120}});
    const QString Archivo = QString::fromStdString(Pdf.string());
    TBuscadorPdf Buscador;
    QSignalSpy Halladas(&Buscador, &TBuscadorPdf::Halladas);
    QSignalSpy Terminadas(&Buscador, &TBuscadorPdf::Terminada);
    {
        TRetencion Retencion;
        Buscador.Buscar(Archivo, "Página");
        ASSERT_TRUE(EsperarHasta([] { return TRetencion::Retenidos > 0; }));
        Buscador.Buscar(Archivo, "articulo 31");
        TRetencion::Retener = false;
        ASSERT_TRUE(EsperarHasta([&] { return !Buscador.Buscando(); }));
    }
    QTest::qWait(50);
    ASSERT_EQ(Buscador.Coincidencias().size(), 1u);
    EXPECT_EQ(Buscador.Coincidencias()[0].Pagina, 2);
    EXPECT_EQ(Halladas.size(), 1);
    EXPECT_EQ(Terminadas.size(), 1);

    // Dropped while its workers read: neither matches nor an end.
    Halladas.clear();
    Terminadas.clear();
    {
        TRetencion Retencion;
        Buscador.Buscar(Archivo, "artículo");
        ASSERT_TRUE(EsperarHasta([] { return TRetencion::Retenidos > 0; }));
        Buscador.Cancelar();
    }
    QTest::qWait(50);
    EXPECT_TRUE(Buscador.Coincidencias().empty());
    EXPECT_FALSE(Buscador.Buscando());
    EXPECT_EQ(Halladas.size(), 0);
    EXPECT_EQ(Terminadas.size(), 0);
}

} // namespace
} // namespace almacora::visorpdf
