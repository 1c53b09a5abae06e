/*
 * Exercises the legal reference table, its search normalisation and the legislation browser
 * window, TfrmNominaLegislacion. The browser is built over a temporary folder and a fake dialogs
 * object. The fake records each address the browser asks to open and counts modal windows. It can
 * also make opening fail or run a hook on the modal window in place of showing it. Each fixture
 * test drives the window through named child controls: it sets the search text, picks rows and
 * emits double clicks. It then checks the list, the norm and summary texts, the state of both
 * buttons, and the error texts collected in the inherited Errores.
 */
#include "comun/Texto.h"
#include "escritorio/dialogos/pruebas/DialogosMudos.h"
#include "escritorio/legislacion/NominaLegislacion.h"
#include "escritorio/legislacion/ReferenciasLegales.h"
#include "escritorio/visorpdf/NominaVisorPdf.h"
#include "escritorio/visorpdf/VistaPdf.h"
#include "escritorio/visorpdf/pruebas/PdfsDePrueba.h"
#include "pruebas/soporte/Accesibilidad.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace almacora::legislacion {
namespace {

// Records what the browser asks of the desktop instead of opening anything.
class TDialogosFalsos : public escritorio::TDialogosMudos {
public:
    // Every address passed to AbrirDireccion, in call order; tests clear it between rounds.
    std::vector<std::string> Direcciones;
    // The result handed back to the browser; false makes the browser report that the system could
    // not open the reference.
    bool AbrirFunciona = true;
    // Runs with the window that would be shown modally. The PDF test uses it to inspect and then
    // reject the viewer; by default it does nothing.
    std::function<void(QWidget*)> AlMostrarModal = [](QWidget*) {};
    // Counts MostrarModal calls, so a test can tell that no viewer was opened.
    int Modales = 0;

    bool AbrirDireccion(const std::string& ADireccion) override {
        Direcciones.push_back(ADireccion);
        return AbrirFunciona;
    }
    void MostrarModal(QWidget* AVentana) override {
        ++Modales;
        AlMostrarModal(AVentana);
    }
};

TEST(ReferenciasLegales, DireccionesSegurasYCopiasDeLaGaceta) {
    for (const auto& r : ReferenciasLegales) {
        EXPECT_EQ(r.Url.rfind("https://", 0), 0u) << r.Tema;
        EXPECT_EQ(r.Pdf.empty(), r.Pagina == 0) << r.Tema;
        // A gazette copy is named after the document whose official page the entry opens.
        if (r.Pdf.rfind("BOE-A-", 0) == 0) {
            // Drops the 4 characters of ".pdf": "BOE-A-1995-912.pdf" gives "BOE-A-1995-912".
            const std::string id = r.Pdf.substr(0, r.Pdf.size() - 4);
            // Takes the last id.size() + 4 characters, the 4 being "?id=". For the id above, the
            // address must end in "?id=BOE-A-1995-912".
            EXPECT_EQ(r.Url.substr(r.Url.size() - id.size() - 4), "?id=" + id) << r.Tema;
        }
    }
    // Entries 6 and 13 are the only web-only entries, and entry 1 opens at page 28 with article
    // 26.
    EXPECT_TRUE(ReferenciasLegales[6].Pdf.empty());
    EXPECT_TRUE(ReferenciasLegales[13].Pdf.empty());
    EXPECT_EQ(ReferenciasLegales[1].Pagina, 28);
    EXPECT_EQ(ReferenciasLegales[1].Articulo, 26);

    // The kind of page each address is: the gazette's document page, the labour ministry's
    // register of agreements, the tax agency's withholding service, the gazette's code library.
    auto sitio = [](const std::string& AUrl) {
        // Returns the host: the text between "://" and the next "/".
        const auto inicio = AUrl.find("://") + 3;
        return AUrl.substr(inicio, AUrl.find('/', inicio) - inicio);
    };
    // Every gazette copy's address uses the document page prefix, not just any page of the same
    // host.
    for (const auto& r : ReferenciasLegales) {
        if (r.Pdf.rfind("BOE-A-", 0) == 0) {
            EXPECT_EQ(r.Url.rfind("https://www.boe.es/buscar/doc.php?id=", 0), 0u) << r.Tema;
        }
    }
    EXPECT_TRUE(sitio(ReferenciasLegales[6].Url).ends_with(".gob.es"));
    EXPECT_NE(MinusculasAscii(ReferenciasLegales[6].Url).find("regcon"), std::string::npos);
    EXPECT_TRUE(sitio(ReferenciasLegales[13].Url).ends_with("agenciatributaria.gob.es"));
    EXPECT_NE(ReferenciasLegales[13].Url.find("retenciones"), std::string::npos);
    EXPECT_EQ(sitio(ReferenciasLegales[14].Url), "www.boe.es");
    EXPECT_NE(ReferenciasLegales[14].Url.find("biblioteca_juridica"), std::string::npos);
}

// Pins every text, file name, page and article of all fifteen entries, in table order.
TEST(ReferenciasLegales, LasQuinceEntradasConSusTextosExactos) {
    // Url is checked by kind in the test above; here it stays empty.
    const TReferenciaLegal esperadas[15] = {
        {"Contratos y condiciones de trabajo", "Real Decreto 723/2026, de 9 de septiembre",
         "Información escrita sobre los elementos esenciales del contrato y las condiciones de "
         "trabajo. Desde el 19/11/2026 se aplica con independencia de la duración (Real "
         "Decreto-ley 39/2026).",
         "", "BOE-A-2026-19200.pdf", 6, 2},
        {"Salario y recibo de nómina", "Estatuto de los Trabajadores · arts. 26 a 29",
         "Salario y percepciones extrasalariales, salario mínimo, igualdad retributiva, "
         "liquidación y justificante de pago.",
         "", "BOE-A-2015-11430.pdf", 28, 26},
        {"Modelo de recibo de salarios", "Orden de 27 de diciembre de 1994",
         "Modelo oficial de recibo individual de salarios y su anexo, actualizado por la Orden "
         "ESS/2098/2014.",
         "", "BOE-A-1995-912.pdf", 1, 0},
        {"Pagas extra", "Estatuto de los Trabajadores · art. 31",
         "Gratificaciones extraordinarias y posibilidad de prorrata mensual por convenio "
         "colectivo.",
         "", "BOE-A-2015-11430.pdf", 30, 31},
        {"Salario mínimo (SMI) · 2026", "Real Decreto 126/2026",
         "Cuantías del salario mínimo interprofesional para 2026 y reglas sobre jornada, "
         "compensación y absorción.",
         "", "BOE-A-2026-3815.pdf", 1, 0},
        {"Finiquito e indemnización", "Estatuto de los Trabajadores · arts. 49 a 56",
         "Extinción del contrato, propuesta de liquidación de cantidades adeudadas e "
         "indemnizaciones según la causa.",
         "", "BOE-A-2015-11430.pdf", 58, 49},
        {"Convenios colectivos y tablas salariales", "Ministerio de Trabajo · REGCON",
         "Consulta pública de convenios y acuerdos registrados. Localiza el convenio aplicable y "
         "sus revisiones para consultar salarios, complementos y atrasos.",
         "", "", 0, 0},
        {"Cotización a la Seguridad Social", "Ley General de la Seguridad Social · arts. 141 a 149",
         "Obligación de cotizar, aportaciones, bases y tipos de cotización del Régimen General.",
         "", "BOE-A-2015-11724.pdf", 80, 141},
        {"Bases de cotización y liquidación", "Real Decreto 2064/1995",
         "Reglamento general de cotización y liquidación. Consulta cómo se determinan las bases y "
         "las reglas de los distintos regímenes.",
         "", "BOE-A-1996-1579.pdf", 1, 0},
        {"Bases y tipos de cotización · 2026", "Orden PJC/297/2026",
         "Normas de cotización del ejercicio 2026, incluidas las de desempleo, FOGASA y formación "
         "profesional.",
         "", "BOE-A-2026-7296.pdf", 1, 0},
        {"Sistema RED y SILTRA", "Orden ESS/484/2013",
         "Regulación de la remisión electrónica de datos de afiliación, cotización y otras "
         "actuaciones ante la Seguridad Social.",
         "", "BOE-A-2013-3362.pdf", 1, 0},
        {"Rendimientos del trabajo y retenciones", "Ley 35/2006 del IRPF",
         "Rendimientos del trabajo, rentas exentas y obligación de retener. Son de interés los "
         "artículos 7, 17 y 99.",
         "", "BOE-A-2006-20764.pdf", 1, 0},
        {"Cálculo de la retención de IRPF", "Reglamento del IRPF · Real Decreto 439/2007",
         "Reglas para determinar y regularizar la retención sobre los rendimientos del trabajo. "
         "Incluye las reglas sobre atrasos.",
         "", "BOE-A-2007-6820.pdf", 69, 80},
        {"Servicio de cálculo de retenciones", "Agencia Tributaria",
         "Servicios y documentación de la AEAT para calcular las retenciones del trabajo por "
         "ejercicio.",
         "", "", 0, 0},
        {"Código Laboral y de la Seguridad Social", "Biblioteca Jurídica Digital del BOE",
         "Recopilación de legislación laboral y de Seguridad Social. El BOE ofrece la consulta en "
         "línea y la descarga en PDF.",
         "", "codigo-laboral.pdf", 1, 0},
    };
    // Url is skipped here: the expected rows leave it empty.
    for (int i = 0; i < 15; ++i) {
        const auto& r = ReferenciasLegales[i];
        const auto& e = esperadas[i];
        EXPECT_EQ(r.Tema, e.Tema) << i;
        EXPECT_EQ(r.Norma, e.Norma) << i;
        EXPECT_EQ(r.Resumen, e.Resumen) << i;
        EXPECT_EQ(r.Pdf, e.Pdf) << i;
        EXPECT_EQ(r.Pagina, e.Pagina) << i;
        EXPECT_EQ(r.Articulo, e.Articulo) << i;
    }
}

// NormalizarBusqueda lowers ASCII letters and folds only lowercase accented vowels and ü.
// Uppercase accented letters and ñ/Ñ stay as they are, so "CÁLCULO" gives "cÁlculo".
TEST(ReferenciasLegales, NormalizarBusquedaSoloPlegaAsciiYVocalesMinusculas) {
    const std::pair<const char*, const char*> casos[] = {
        {"IRPF Irpf", "irpf irpf"}, {"Cotización", "cotizacion"},
        {"CÁLCULO", "cÁlculo"},     {"Ñandú pingüino ÜÉ", "Ñandu pinguino ÜÉ"},
        {"áéíóúü", "aeiouu"},
    };
    for (const auto& [entrada, esperado] : casos)
        EXPECT_EQ(NormalizarBusqueda(entrada), esperado) << entrada;
}

// Each test gets a fresh browser over an empty temporary folder. PDFs are looked up under its
// "legislacion" subfolder.
class TLegislacion : public ::testing::Test {
protected:
    // A missing control is recorded as a failure without stopping the test, and the null pointer
    // is returned.
    template <typename T> T* Control(const char* ANombre) {
        auto* c = FVentana->findChild<T*>(ANombre);
        EXPECT_NE(c, nullptr) << ANombre;
        return c;
    }
    // The list is expected to refilter on the text change alone, with no Enter.
    void Buscar(const QString& ATexto) {
        // setText, not typed keys: QTest cannot type accented letters.
        Control<QLineEdit>("BuscarNormativa")->setText(ATexto);
    }
    // The topics as the list shows them now, top to bottom.
    std::vector<std::string> Lista() {
        std::vector<std::string> temas;
        auto* l = Control<QListWidget>("TemasLegales");
        for (int i = 0; i < l->count(); ++i)
            temas.push_back(l->item(i)->text().toStdString());
        return temas;
    }
    // Turns table indices into their topics, for comparing with Lista().
    static std::vector<std::string> TemasDe(std::initializer_list<int> AIndices) {
        std::vector<std::string> temas;
        for (int i : AIndices)
            temas.push_back(ReferenciasLegales[i].Tema);
        return temas;
    }
    QString Norma() { return Control<QLabel>("ReferenciaLegal")->text(); }
    QString Resumen() { return Control<QPlainTextEdit>("ResumenLegal")->toPlainText(); }
    QPushButton* BotonPdf() { return Control<QPushButton>("AbrirPdfLegislacion"); }
    QPushButton* BotonFuente() { return Control<QPushButton>("AbrirFuenteOficial"); }
    void Seleccionar(int AFila) { Control<QListWidget>("TemasLegales")->setCurrentRow(AFila); }
    // Emits the signal straight on the current item, so no visible window or mouse position is
    // needed. With an empty list the item is null.
    void DobleClic() {
        auto* l = Control<QListWidget>("TemasLegales");
        emit l->itemDoubleClicked(l->currentItem());
    }

    // Declared before FVentana so the folder and the fake exist when the window is built. The
    // window is destroyed first.
    pruebas::CarpetaTemporal FCarpeta;
    std::shared_ptr<TDialogosFalsos> FDialogos = std::make_shared<TDialogosFalsos>();
    std::unique_ptr<TfrmNominaLegislacion> FVentana =
        std::make_unique<TfrmNominaLegislacion>(nullptr, FCarpeta.Ruta(), FDialogos);
};

// A fresh browser lists all entries in table order with row 0 chosen. Its texts and the source
// button's tooltip come from entry 0.
TEST_F(TLegislacion, AlAbrirMuestraLosQuinceConElPrimeroElegido) {
    EXPECT_EQ(FVentana->windowTitle(), "Legislación aplicable a nóminas");
    EXPECT_EQ(Lista().size(), 15u);
    EXPECT_EQ(Lista(), TemasDe({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(Control<QListWidget>("TemasLegales")->currentRow(), 0);
    EXPECT_EQ(Norma().toStdString(), ReferenciasLegales[0].Norma);
    EXPECT_EQ(Resumen().toStdString(), ReferenciasLegales[0].Resumen);
    EXPECT_TRUE(BotonPdf()->isEnabled());
    EXPECT_EQ(BotonFuente()->toolTip().toStdString(), ReferenciasLegales[0].Url);
}

// Every push button is made the desk's one way: named, and never the default, so
// Enter in the search box does not open a PDF or close the browser.
TEST_F(TLegislacion, CadaBotonTieneNombreYNuncaEsElPredeterminado) {
    const auto botones = FVentana->findChildren<QPushButton*>();
    // Stops here if the count differs, so the loop only judges the expected set.
    ASSERT_EQ(botones.size(), 3);
    for (const QPushButton* boton : botones) {
        EXPECT_FALSE(boton->objectName().isEmpty()) << boton->text().toStdString();
        EXPECT_FALSE(boton->autoDefault()) << boton->objectName().toStdString();
    }
}

// ControlesSinNombre lists the controls without an accessible name; the joined list must be empty.
TEST_F(TLegislacion, UnLectorDePantallaOyeCadaControl) {
    EXPECT_EQ(pruebas::ControlesSinNombre(*FVentana).join(", ").toStdString(), "");
}

// Each search is set on the same window in turn. Results must keep table order and select their
// first row, or none. The source button must be enabled only when something is listed.
TEST_F(TLegislacion, ElFiltroBuscaUnaFraseNormalizada) {
    const std::pair<const char*, std::vector<std::string>> casos[] = {
        {"   ", TemasDe({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})},
        {"irpf", TemasDe({11, 12})},
        {"IRPF", TemasDe({11, 12})},
        {"Irpf", TemasDe({11, 12})},
        {"cotizacion", TemasDe({7, 8, 9, 10})},
        {"cotización", TemasDe({7, 8, 9, 10})},
        {"  cotización\t", TemasDe({7, 8, 9, 10})},
        {"CÁLCULO", {}},
        {"cálculo", TemasDe({12, 13})},
        {"calculo", TemasDe({12, 13})},
        {"finiquito indemnizacion", {}},
        {"finiquito e indemnizacion", TemasDe({5})},
        {"boe-a-2015", {}}, // the file name takes no part in the search
    };
    for (const auto& [texto, esperado] : casos) {
        Buscar(QString::fromUtf8(texto));
        EXPECT_EQ(Lista(), esperado) << texto;
        // -1 means no current row once the list is empty.
        EXPECT_EQ(Control<QListWidget>("TemasLegales")->currentRow(), esperado.empty() ? -1 : 0)
            << texto;
        EXPECT_EQ(BotonFuente()->isEnabled(), !esperado.empty()) << texto;
    }
}

// With nothing listed, both texts turn into guidance and both buttons are disabled. The source
// tooltip is cleared, and neither a click on the disabled button nor a double click on no item
// opens an address.
TEST_F(TLegislacion, SinResultadosLoDiceYDesactivaAmbosBotones) {
    Buscar("zzz");
    EXPECT_TRUE(Lista().empty());
    EXPECT_EQ(Norma(), "Sin resultados");
    EXPECT_EQ(Resumen(), "Prueba con otra palabra o borra el filtro para ver todos los temas.");
    EXPECT_FALSE(BotonPdf()->isEnabled());
    EXPECT_FALSE(BotonFuente()->isEnabled());
    EXPECT_TRUE(BotonFuente()->toolTip().isEmpty());
    QTest::mouseClick(BotonFuente(), Qt::LeftButton);
    DobleClic();
    EXPECT_TRUE(FDialogos->Direcciones.empty());
}

// A Ctrl+click on the chosen row must not leave the list without a selection. The window is shown
// first so the item has a real rectangle to click.
TEST_F(TLegislacion, ElTemaElegidoNoSeDesmarcaConControl) {
    FVentana->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FVentana.get()));
    auto* l = Control<QListWidget>("TemasLegales");
    Seleccionar(2);
    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      l->visualItemRect(l->item(2)).center());
    EXPECT_EQ(l->currentRow(), 2);
    ASSERT_EQ(l->selectedItems().size(), 1);
    EXPECT_EQ(l->selectedItems()[0], l->item(2));
    EXPECT_TRUE(BotonFuente()->isEnabled());
    EXPECT_EQ(Norma().toStdString(), ReferenciasLegales[2].Norma);
}

// For entries without a local copy, the PDF button is disabled and clicking it does nothing. A
// double click opens the official address instead, with no modal window and no error.
TEST_F(TLegislacion, SinCopiaLocalElDobleClicAbreLaFuenteOficial) {
    for (int entrada : {6, 13}) {
        // Clearing the filter first makes list rows equal table indices.
        Buscar("");
        Seleccionar(entrada);
        EXPECT_FALSE(BotonPdf()->isEnabled()) << entrada;
        EXPECT_TRUE(BotonFuente()->isEnabled()) << entrada;
        QTest::mouseClick(BotonPdf(), Qt::LeftButton);
        EXPECT_TRUE(FDialogos->Direcciones.empty());
        DobleClic();
        ASSERT_EQ(FDialogos->Direcciones.size(), 1u);
        EXPECT_EQ(FDialogos->Direcciones[0], ReferenciasLegales[entrada].Url);
        EXPECT_EQ(FDialogos->Modales, 0);
        FDialogos->Direcciones.clear();
    }
    EXPECT_TRUE(FDialogos->Errores.empty());
}

// When opening fails, the error text ends with the address on a line of its own, so the user can
// still copy it.
TEST_F(TLegislacion, UnNavegadorQueNoAbreMuestraLaDireccion) {
    FDialogos->AbrirFunciona = false;
    Seleccionar(1);
    QTest::mouseClick(BotonFuente(), Qt::LeftButton);
    ASSERT_EQ(FDialogos->Errores.size(), 1u);
    EXPECT_EQ(FDialogos->Errores[0], "El sistema no pudo abrir la referencia en el navegador.\n" +
                                         ReferenciasLegales[1].Url);
}

// Writes a 30-page copy of the statute with article headings and a 2-page copy without any. Entry
// 1 should open at its heading, and entry 2 at the very top.
TEST_F(TLegislacion, ElPdfSeAbreEnSuPaginaYArticulo) {
    std::filesystem::create_directory(FCarpeta / "legislacion");
    pruebas::CrearPdfConTitulares(FCarpeta / "legislacion" / "BOE-A-2015-11430.pdf", 30,
                                  {{27, 26, 320}, {29, 31, 200}});
    pruebas::CrearPdfConTitulares(FCarpeta / "legislacion" / "BOE-A-1995-912.pdf", 2, {});

    struct TVisto {
        QString Titulo;
        int Pagina = -1;
        int Desplazamiento = -1;
        double ArribaArticulo = 0;
    } v;
    // Runs in place of the modal loop. It checks that the viewer is a child of the browser and
    // shows it so layout is real. It records its title, page index, scroll value and where
    // "Artículo 26." sits in the view. Then it rejects the viewer to close it.
    FDialogos->AlMostrarModal = [&](QWidget* AVentana) {
        auto* visor = qobject_cast<visorpdf::TfrmNominaVisorPdf*>(AVentana);
        ASSERT_NE(visor, nullptr);
        EXPECT_EQ(visor->parent(), FVentana.get());
        visor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(visor));
        auto* vista = visor->Documento();
        // Refilled on each opening, so the second opening cannot inherit the first's article
        // position.
        v = {visor->windowTitle(), vista->PageIndex(), vista->verticalScrollBar()->value(), 0};
        const int indice = vista->BuscarEnPagina(vista->PageIndex(), "Artículo 26.");
        if (indice >= 0)
            v.ArribaArticulo = vista->PaginaAVista(vista->CajaCaracter(27, indice)).top();
        visor->reject();
    };

    Seleccionar(1); // Salario y recibo de nómina: page 28, article 26
    QTest::mouseClick(BotonPdf(), Qt::LeftButton);
    EXPECT_EQ(FDialogos->Modales, 1);
    EXPECT_EQ(v.Titulo, "Salario y recibo de nómina - PDF");
    // Pagina is 1-based, so 28 becomes page index 27.
    EXPECT_EQ(v.Pagina, 27);
    // The view scrolled so the article heading sits about 24 units below the top, give or take 1.
    EXPECT_NEAR(v.ArribaArticulo, 24.0, 1.0);

    Seleccionar(2); // Modelo de recibo de salarios: page 1, no article
    DobleClic();
    EXPECT_EQ(FDialogos->Modales, 2);
    // Page 1 with Articulo 0 opens at index 0 with no scrolling.
    EXPECT_EQ(v.Pagina, 0);
    EXPECT_EQ(v.Desplazamiento, 0);
    EXPECT_TRUE(FDialogos->Errores.empty());
    EXPECT_TRUE(FDialogos->Direcciones.empty());
}

// Filtered to "pagas", only entry 3 is left, and its file is absent from the empty folder. The
// error names the file and points to the online source. The row, texts and filter stay as they
// were.
TEST_F(TLegislacion, SinCopiaLocalAvisaYSigueEnLaMismaEntrada) {
    Buscar("pagas");
    ASSERT_EQ(Lista(), TemasDe({3}));
    QTest::mouseClick(BotonPdf(), Qt::LeftButton);
    ASSERT_EQ(FDialogos->Errores.size(), 1u);
    EXPECT_EQ(FDialogos->Errores[0],
              "No se pudo abrir el PDF.\nFalta la copia local de BOE-A-2015-11430.pdf.\n"
              "Puedes consultar la versión en línea con Abrir fuente oficial.");
    EXPECT_EQ(FDialogos->Modales, 0);
    EXPECT_EQ(Control<QListWidget>("TemasLegales")->currentRow(), 0);
    EXPECT_EQ(Norma().toStdString(), ReferenciasLegales[3].Norma);
    EXPECT_EQ(Control<QLineEdit>("BuscarNormativa")->text(), "pagas");
}

// A file present under the right name but not in PDF format gets its own message, still pointing
// to the online source.
TEST_F(TLegislacion, UnPdfIlegibleTambienSeExplica) {
    std::filesystem::create_directory(FCarpeta / "legislacion");
    FCarpeta.Escribir("legislacion/codigo-laboral.pdf", "<html>no es un PDF</html>");
    Seleccionar(14);
    QTest::mouseClick(BotonPdf(), Qt::LeftButton);
    ASSERT_EQ(FDialogos->Errores.size(), 1u);
    EXPECT_EQ(FDialogos->Errores[0],
              "No se pudo abrir el PDF.\nEl archivo codigo-laboral.pdf no es un PDF válido.\n"
              "Puedes consultar la versión en línea con Abrir fuente oficial.");
}

// MostrarLegislacion builds the browser as a child of the given parent and shows it once through
// the dialogs object. The QPointer going null proves the window is deleted after it closes.
TEST(MostrarLegislacion, MuestraElNavegadorModalSobreSuPadre) {
    pruebas::CarpetaTemporal carpeta;
    QWidget padre;
    auto dialogos = std::make_shared<TDialogosFalsos>();
    QPointer<QWidget> mostrada;
    dialogos->AlMostrarModal = [&](QWidget* AVentana) {
        mostrada = AVentana;
        EXPECT_NE(qobject_cast<TfrmNominaLegislacion*>(AVentana), nullptr);
        EXPECT_EQ(AVentana->parentWidget(), &padre);
    };
    MostrarLegislacion(&padre, carpeta.Ruta(), dialogos);
    EXPECT_EQ(dialogos->Modales, 1);
    EXPECT_TRUE(mostrada.isNull()) << "the browser is freed when it closes";
}

} // namespace
} // namespace almacora::legislacion
