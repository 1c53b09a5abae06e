#include "comun/Texto.h"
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
class TDialogosFalsos : public escritorio::IDialogosSalariano {
public:
    std::vector<std::string> Errores, Direcciones;
    bool AbrirFunciona = true;
    std::function<void(QWidget*)> AlMostrarModal = [](QWidget*) {};
    int Modales = 0;

    void MostrarError(QWidget*, const std::string& AMensaje) override {
        Errores.push_back(AMensaje);
    }
    bool Preguntar(QWidget*, const std::string&) override { return false; }
    escritorio::TRespuestaCambios PreguntarCambios(QWidget*, const std::string&) override {
        return escritorio::TRespuestaCambios::rcCancelar;
    }
    std::string ElegirArchivo(QWidget*, const std::string&, const std::string&, const std::string&,
                              const std::string&, escritorio::TModoArchivo) override {
        return {};
    }
    std::vector<std::string> ElegirArchivos(QWidget*, const std::string&,
                                            const std::string&) override {
        return {};
    }
    std::string ElegirCarpeta(QWidget*, const std::string&) override { return {}; }
    std::optional<std::string> PedirTexto(QWidget*, const std::string&, const std::string&,
                                          const std::string&) override {
        return std::nullopt;
    }
    void AbrirDocumento(const std::string&) override {}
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
    for (const auto& R : ReferenciasLegales) {
        EXPECT_EQ(R.Url.rfind("https://", 0), 0u) << R.Tema;
        EXPECT_EQ(R.Pdf.empty(), R.Pagina == 0) << R.Tema;
        // A gazette copy is named after the document whose official page the entry opens.
        if (R.Pdf.rfind("BOE-A-", 0) == 0) {
            const std::string Id = R.Pdf.substr(0, R.Pdf.size() - 4);
            EXPECT_EQ(R.Url.substr(R.Url.size() - Id.size() - 4), "?id=" + Id) << R.Tema;
        }
    }
    EXPECT_TRUE(ReferenciasLegales[6].Pdf.empty());
    EXPECT_TRUE(ReferenciasLegales[13].Pdf.empty());
    EXPECT_EQ(ReferenciasLegales[1].Pagina, 28);
    EXPECT_EQ(ReferenciasLegales[1].Articulo, 26);

    // The kind of page each address is: the gazette's document page, the labour ministry's
    // register of agreements, the tax agency's withholding service, the gazette's code library.
    auto Sitio = [](const std::string& AUrl) {
        const auto Inicio = AUrl.find("://") + 3;
        return AUrl.substr(Inicio, AUrl.find('/', Inicio) - Inicio);
    };
    for (const auto& R : ReferenciasLegales) {
        if (R.Pdf.rfind("BOE-A-", 0) == 0) {
            EXPECT_EQ(R.Url.rfind("https://www.boe.es/buscar/doc.php?id=", 0), 0u) << R.Tema;
        }
    }
    EXPECT_TRUE(Sitio(ReferenciasLegales[6].Url).ends_with(".gob.es"));
    EXPECT_NE(MinusculasAscii(ReferenciasLegales[6].Url).find("regcon"), std::string::npos);
    EXPECT_TRUE(Sitio(ReferenciasLegales[13].Url).ends_with("agenciatributaria.gob.es"));
    EXPECT_NE(ReferenciasLegales[13].Url.find("retenciones"), std::string::npos);
    EXPECT_EQ(Sitio(ReferenciasLegales[14].Url), "www.boe.es");
    EXPECT_NE(ReferenciasLegales[14].Url.find("biblioteca_juridica"), std::string::npos);
}

TEST(ReferenciasLegales, LasQuinceEntradasConSusTextosExactos) {
    // Url is checked by kind in the test above; here it stays empty.
    const TReferenciaLegal Esperadas[15] = {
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
    for (int I = 0; I < 15; ++I) {
        const auto& R = ReferenciasLegales[I];
        const auto& E = Esperadas[I];
        EXPECT_EQ(R.Tema, E.Tema) << I;
        EXPECT_EQ(R.Norma, E.Norma) << I;
        EXPECT_EQ(R.Resumen, E.Resumen) << I;
        EXPECT_EQ(R.Pdf, E.Pdf) << I;
        EXPECT_EQ(R.Pagina, E.Pagina) << I;
        EXPECT_EQ(R.Articulo, E.Articulo) << I;
    }
}

TEST(ReferenciasLegales, NormalizarBusquedaSoloPlegaAsciiYVocalesMinusculas) {
    const std::pair<const char*, const char*> Casos[] = {
        {"IRPF Irpf", "irpf irpf"}, {"Cotización", "cotizacion"},
        {"CÁLCULO", "cÁlculo"},     {"Ñandú pingüino ÜÉ", "Ñandu pinguino ÜÉ"},
        {"áéíóúü", "aeiouu"},
    };
    for (const auto& [Entrada, Esperado] : Casos)
        EXPECT_EQ(NormalizarBusqueda(Entrada), Esperado) << Entrada;
}

class Legislacion : public ::testing::Test {
protected:
    template <typename T> T* Control(const char* ANombre) {
        auto* C = Ventana->findChild<T*>(ANombre);
        EXPECT_NE(C, nullptr) << ANombre;
        return C;
    }
    void Buscar(const QString& ATexto) {
        // setText, not typed keys: QTest cannot type accented letters.
        Control<QLineEdit>("BuscarNormativa")->setText(ATexto);
    }
    std::vector<std::string> Lista() {
        std::vector<std::string> Temas;
        auto* L = Control<QListWidget>("TemasLegales");
        for (int I = 0; I < L->count(); ++I)
            Temas.push_back(L->item(I)->text().toStdString());
        return Temas;
    }
    static std::vector<std::string> TemasDe(std::initializer_list<int> AIndices) {
        std::vector<std::string> Temas;
        for (int I : AIndices)
            Temas.push_back(ReferenciasLegales[I].Tema);
        return Temas;
    }
    QString Norma() { return Control<QLabel>("ReferenciaLegal")->text(); }
    QString Resumen() { return Control<QPlainTextEdit>("ResumenLegal")->toPlainText(); }
    QPushButton* BotonPdf() { return Control<QPushButton>("AbrirPdfLegislacion"); }
    QPushButton* BotonFuente() { return Control<QPushButton>("AbrirFuenteOficial"); }
    void Seleccionar(int AFila) { Control<QListWidget>("TemasLegales")->setCurrentRow(AFila); }
    void DobleClic() {
        auto* L = Control<QListWidget>("TemasLegales");
        emit L->itemDoubleClicked(L->currentItem());
    }

    pruebas::CarpetaTemporal Carpeta;
    std::shared_ptr<TDialogosFalsos> Dialogos = std::make_shared<TDialogosFalsos>();
    std::unique_ptr<TfrmNominaLegislacion> Ventana =
        std::make_unique<TfrmNominaLegislacion>(nullptr, Carpeta.Ruta(), Dialogos);
};

TEST_F(Legislacion, AlAbrirMuestraLosQuinceConElPrimeroElegido) {
    EXPECT_EQ(Ventana->windowTitle(), "Legislación aplicable a nóminas");
    EXPECT_EQ(Lista().size(), 15u);
    EXPECT_EQ(Lista(), TemasDe({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(Control<QListWidget>("TemasLegales")->currentRow(), 0);
    EXPECT_EQ(Norma().toStdString(), ReferenciasLegales[0].Norma);
    EXPECT_EQ(Resumen().toStdString(), ReferenciasLegales[0].Resumen);
    EXPECT_TRUE(BotonPdf()->isEnabled());
    EXPECT_EQ(BotonFuente()->toolTip().toStdString(), ReferenciasLegales[0].Url);
}

TEST_F(Legislacion, UnLectorDePantallaOyeCadaControl) {
    EXPECT_EQ(pruebas::ControlesSinNombre(*Ventana).join(", ").toStdString(), "");
}

TEST_F(Legislacion, ElFiltroBuscaUnaFraseNormalizada) {
    const std::pair<const char*, std::vector<std::string>> Casos[] = {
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
    for (const auto& [Texto, Esperado] : Casos) {
        Buscar(QString::fromUtf8(Texto));
        EXPECT_EQ(Lista(), Esperado) << Texto;
        EXPECT_EQ(Control<QListWidget>("TemasLegales")->currentRow(), Esperado.empty() ? -1 : 0)
            << Texto;
        EXPECT_EQ(BotonFuente()->isEnabled(), !Esperado.empty()) << Texto;
    }
}

TEST_F(Legislacion, SinResultadosLoDiceYDesactivaAmbosBotones) {
    Buscar("zzz");
    EXPECT_TRUE(Lista().empty());
    EXPECT_EQ(Norma(), "Sin resultados");
    EXPECT_EQ(Resumen(), "Prueba con otra palabra o borra el filtro para ver todos los temas.");
    EXPECT_FALSE(BotonPdf()->isEnabled());
    EXPECT_FALSE(BotonFuente()->isEnabled());
    EXPECT_TRUE(BotonFuente()->toolTip().isEmpty());
    QTest::mouseClick(BotonFuente(), Qt::LeftButton);
    DobleClic();
    EXPECT_TRUE(Dialogos->Direcciones.empty());
}

TEST_F(Legislacion, ElTemaElegidoNoSeDesmarcaConControl) {
    Ventana->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Ventana.get()));
    auto* L = Control<QListWidget>("TemasLegales");
    Seleccionar(2);
    QTest::mouseClick(L->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      L->visualItemRect(L->item(2)).center());
    EXPECT_EQ(L->currentRow(), 2);
    ASSERT_EQ(L->selectedItems().size(), 1);
    EXPECT_EQ(L->selectedItems()[0], L->item(2));
    EXPECT_TRUE(BotonFuente()->isEnabled());
    EXPECT_EQ(Norma().toStdString(), ReferenciasLegales[2].Norma);
}

TEST_F(Legislacion, SinCopiaLocalElDobleClicAbreLaFuenteOficial) {
    for (int Entrada : {6, 13}) {
        Buscar("");
        Seleccionar(Entrada);
        EXPECT_FALSE(BotonPdf()->isEnabled()) << Entrada;
        EXPECT_TRUE(BotonFuente()->isEnabled()) << Entrada;
        QTest::mouseClick(BotonPdf(), Qt::LeftButton);
        EXPECT_TRUE(Dialogos->Direcciones.empty());
        DobleClic();
        ASSERT_EQ(Dialogos->Direcciones.size(), 1u);
        EXPECT_EQ(Dialogos->Direcciones[0], ReferenciasLegales[Entrada].Url);
        EXPECT_EQ(Dialogos->Modales, 0);
        Dialogos->Direcciones.clear();
    }
    EXPECT_TRUE(Dialogos->Errores.empty());
}

TEST_F(Legislacion, UnNavegadorQueNoAbreMuestraLaDireccion) {
    Dialogos->AbrirFunciona = false;
    Seleccionar(1);
    QTest::mouseClick(BotonFuente(), Qt::LeftButton);
    ASSERT_EQ(Dialogos->Errores.size(), 1u);
    EXPECT_EQ(Dialogos->Errores[0], "El sistema no pudo abrir la referencia en el navegador.\n" +
                                        ReferenciasLegales[1].Url);
}

TEST_F(Legislacion, ElPdfSeAbreEnSuPaginaYArticulo) {
    std::filesystem::create_directory(Carpeta / "legislacion");
    pruebas::CrearPdfConTitulares(Carpeta / "legislacion" / "BOE-A-2015-11430.pdf", 30,
                                  {{27, 26, 320}, {29, 31, 200}});
    pruebas::CrearPdfConTitulares(Carpeta / "legislacion" / "BOE-A-1995-912.pdf", 2, {});

    struct Visto {
        QString Titulo;
        int Pagina = -1;
        int Desplazamiento = -1;
        double ArribaArticulo = 0;
    } V;
    Dialogos->AlMostrarModal = [&](QWidget* AVentana) {
        auto* Visor = qobject_cast<visorpdf::TfrmNominaVisorPdf*>(AVentana);
        ASSERT_NE(Visor, nullptr);
        EXPECT_EQ(Visor->parent(), Ventana.get());
        Visor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Visor));
        auto* Vista = Visor->Documento();
        V = {Visor->windowTitle(), Vista->PageIndex(), Vista->verticalScrollBar()->value(), 0};
        const int Indice = Vista->BuscarEnPagina(Vista->PageIndex(), "Artículo 26.");
        if (Indice >= 0)
            V.ArribaArticulo = Vista->PaginaAVista(Vista->CajaCaracter(27, Indice)).top();
        Visor->reject();
    };

    Seleccionar(1); // Salario y recibo de nómina: page 28, article 26
    QTest::mouseClick(BotonPdf(), Qt::LeftButton);
    EXPECT_EQ(Dialogos->Modales, 1);
    EXPECT_EQ(V.Titulo, "Salario y recibo de nómina - PDF");
    EXPECT_EQ(V.Pagina, 27);
    EXPECT_NEAR(V.ArribaArticulo, 24.0, 1.0);

    Seleccionar(2); // Modelo de recibo de salarios: page 1, no article
    DobleClic();
    EXPECT_EQ(Dialogos->Modales, 2);
    EXPECT_EQ(V.Pagina, 0);
    EXPECT_EQ(V.Desplazamiento, 0);
    EXPECT_TRUE(Dialogos->Errores.empty());
    EXPECT_TRUE(Dialogos->Direcciones.empty());
}

TEST_F(Legislacion, SinCopiaLocalAvisaYSigueEnLaMismaEntrada) {
    Buscar("pagas");
    ASSERT_EQ(Lista(), TemasDe({3}));
    QTest::mouseClick(BotonPdf(), Qt::LeftButton);
    ASSERT_EQ(Dialogos->Errores.size(), 1u);
    EXPECT_EQ(Dialogos->Errores[0],
              "No se pudo abrir el PDF.\nFalta la copia local de BOE-A-2015-11430.pdf.\n"
              "Puedes consultar la versión en línea con Abrir fuente oficial.");
    EXPECT_EQ(Dialogos->Modales, 0);
    EXPECT_EQ(Control<QListWidget>("TemasLegales")->currentRow(), 0);
    EXPECT_EQ(Norma().toStdString(), ReferenciasLegales[3].Norma);
    EXPECT_EQ(Control<QLineEdit>("BuscarNormativa")->text(), "pagas");
}

TEST_F(Legislacion, UnPdfIlegibleTambienSeExplica) {
    std::filesystem::create_directory(Carpeta / "legislacion");
    Carpeta.Escribir("legislacion/codigo-laboral.pdf", "<html>no es un PDF</html>");
    Seleccionar(14);
    QTest::mouseClick(BotonPdf(), Qt::LeftButton);
    ASSERT_EQ(Dialogos->Errores.size(), 1u);
    EXPECT_EQ(Dialogos->Errores[0],
              "No se pudo abrir el PDF.\nEl archivo codigo-laboral.pdf no es un PDF válido.\n"
              "Puedes consultar la versión en línea con Abrir fuente oficial.");
}

TEST(MostrarLegislacion, MuestraElNavegadorModalSobreSuPadre) {
    pruebas::CarpetaTemporal Carpeta;
    QWidget Padre;
    auto Dialogos = std::make_shared<TDialogosFalsos>();
    QPointer<QWidget> Mostrada;
    Dialogos->AlMostrarModal = [&](QWidget* AVentana) {
        Mostrada = AVentana;
        EXPECT_NE(qobject_cast<TfrmNominaLegislacion*>(AVentana), nullptr);
        EXPECT_EQ(AVentana->parentWidget(), &Padre);
    };
    MostrarLegislacion(&Padre, Carpeta.Ruta(), Dialogos);
    EXPECT_EQ(Dialogos->Modales, 1);
    EXPECT_TRUE(Mostrada.isNull()) << "the browser is freed when it closes";
}

} // namespace
} // namespace almacora::legislacion
