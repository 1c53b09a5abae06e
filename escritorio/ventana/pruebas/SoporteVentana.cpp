#include "SoporteVentana.h"

#include "escritorio/motor/NominaMotor.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>

namespace almacora::pruebas {

void TDialogosPrueba::MostrarError(QWidget*, const std::string& AMensaje) {
    Errores.push_back(AMensaje);
}

// `FalloAjeno` is checked first, so when both flags are set the int is thrown, and a handler that
// catches only `std::exception` never sees it.
void TDialogosPrueba::QuizaFallar() const {
    if (FalloAjeno)
        throw 42;
    if (Fallo)
        throw std::runtime_error(*Fallo);
}

bool TDialogosPrueba::Preguntar(QWidget*, const std::string& APregunta) {
    // The possible failure comes before the question is recorded, so a dialog made to fail leaves
    // `Preguntas` unchanged.
    QuizaFallar();
    Preguntas.push_back(APregunta);
    if (Respuestas.empty())
        return false;
    const bool respuesta = Respuestas.front();
    Respuestas.pop_front();
    return respuesta;
}

escritorio::TRespuestaCambios TDialogosPrueba::PreguntarCambios(QWidget*,
                                                                const std::string& APregunta) {
    QuizaFallar();
    Preguntas.push_back(APregunta);
    if (RespuestasCambios.empty())
        return escritorio::TRespuestaCambios::rcCancelar;
    const auto respuesta = RespuestasCambios.front();
    RespuestasCambios.pop_front();
    return respuesta;
}

std::string TDialogosPrueba::ElegirArchivo(QWidget*, const std::string& ATitulo,
                                           const std::string& AFiltro,
                                           const std::string& AExtension,
                                           const std::string& ANombreInicial,
                                           escritorio::TModoArchivo AModo) {
    QuizaFallar();
    // Any mode other than `maAbrir` or `maGuardar` is recorded as "nuevo".
    const char* modo = AModo == escritorio::TModoArchivo::maAbrir     ? "abrir"
                       : AModo == escritorio::TModoArchivo::maGuardar ? "guardar"
                                                                      : "nuevo";
    // Example: the title "Elegir formulario oficial del SEPE", the filter "PDF (*.pdf)|*.pdf", the
    // extension "pdf", an empty name and `maAbrir` give "Elegir formulario oficial del SEPE|PDF
    // (*.pdf)|*.pdf|pdf||abrir". The filter can hold '|' itself, so the record is compared whole
    // and not split.
    DialogosArchivo.push_back(ATitulo + "|" + AFiltro + "|" + AExtension + "|" + ANombreInicial +
                              "|" + modo);
    if (Archivos.empty())
        return {};
    std::string ruta = Archivos.front();
    Archivos.pop_front();
    return ruta;
}

std::vector<std::string> TDialogosPrueba::ElegirArchivos(QWidget*, const std::string& ATitulo,
                                                         const std::string& AFiltro) {
    QuizaFallar();
    DialogosArchivo.push_back(ATitulo + "|" + AFiltro + "|varios");
    if (Multiples.empty())
        return {};
    auto rutas = Multiples.front();
    Multiples.pop_front();
    return rutas;
}

std::string TDialogosPrueba::ElegirCarpeta(QWidget*, const std::string& ATitulo) {
    QuizaFallar();
    DialogosArchivo.push_back(ATitulo + "|carpeta");
    if (Carpetas.empty())
        return {};
    std::string ruta = Carpetas.front();
    Carpetas.pop_front();
    return ruta;
}

std::optional<std::string> TDialogosPrueba::PedirTexto(QWidget*, const std::string& ATitulo,
                                                       const std::string& AIndicacion,
                                                       const std::string& ATextoInicial) {
    // Recorded under `Preguntas` and never made to fail. The queue holds optionals, so a queued
    // `nullopt` also answers as a cancel.
    Preguntas.push_back(ATitulo + "|" + AIndicacion + "|" + ATextoInicial);
    if (Textos.empty())
        return std::nullopt;
    auto texto = Textos.front();
    Textos.pop_front();
    return texto;
}

void TDialogosPrueba::AbrirDocumento(const std::string& ARuta) {
    // The attempt is recorded before the possible throw, so even an opening that fails shows in
    // `Abiertos`.
    Abiertos.push_back(ARuta);
    if (!AbrirFunciona)
        throw escritorio::DocumentoNoAbierto(ARuta, "sin aplicación en la prueba");
}

bool TDialogosPrueba::AbrirDireccion(const std::string& ADireccion) {
    Abiertos.push_back(ADireccion);
    return AbrirFunciona;
}

void TDialogosPrueba::MostrarModal(QWidget* AVentana) {
    QuizaFallar();
    Modales.push_back(AVentana);
}

escritorio::TEjecutorMotor EjecutorRegistro() {
    return [](const std::vector<std::string>& AArgs, TCancelacionMotor& ACancelacion) {
        // The window's cancellation object goes to `EjecutarMotorEn` by address, so a Cancelar
        // pressed in the window applies to this same run.
        EjecutarMotorEn(RUTA_MOTOR_REGISTRO, AArgs, &ACancelacion);
    };
}

escritorio::TEjecutorMotor EjecutorDemostracion() {
    return [](const std::vector<std::string>& AArgs, TCancelacionMotor& ACancelacion) {
        EjecutarMotorEn(RUTA_MOTOR_DEMO, AArgs, &ACancelacion);
    };
}

int PidDelMotor(const std::filesystem::path& AArchivo) {
    int pid = 0;
    EsperarHasta([&] {
        std::ifstream(AArchivo) >> pid;
        return pid > 0;
    });
    return pid;
}

bool ProcesoVivo(int APid) {
    std::ifstream estado("/proc/" + std::to_string(APid) + "/stat");
    std::string linea;
    if (APid <= 0 || !std::getline(estado, linea))
        return false;
    // In /proc/<pid>/stat the state letter follows the parenthesised command name. `rfind` finds
    // the last ')', which copes with a name that holds ')' itself. Example: "1234 (motor) S …" has
    // ')' at 11, so the letter read is at 13, 'S'.
    const auto cierre = linea.rfind(')');
    return cierre != std::string::npos && cierre + 2 < linea.size() && linea[cierre + 2] != 'Z';
}

void ConfigurarMotor(const char* AVariable, const std::string& AValor) {
    // An empty value unsets the variable, so a loop can switch a flag off with "" (for example
    // `ALMACORA_MOTOR_SIN_TERM`).
    if (AValor.empty())
        unsetenv(AVariable);
    else
        setenv(AVariable, AValor.c_str(), 1);
}

void LimpiarMotor() {
    for (const char* variable :
         {"ALMACORA_REGISTRO_MOTOR", "ALMACORA_MOTOR_ESPERA", "ALMACORA_MOTOR_FALLO",
          "ALMACORA_MOTOR_FICHA", "ALMACORA_MOTOR_PID", "ALMACORA_MOTOR_SIN_TERM",
          "ALMACORA_MOTOR_SIN_SALIDA"})
        unsetenv(variable);
}

std::vector<std::string> ArgumentosRegistrados(const std::filesystem::path& ARegistro) {
    std::vector<std::string> argumentos;
    std::ifstream entrada(ARegistro, std::ios::binary);
    std::string argumento;
    // The record ends each argument with a NUL byte. Example: {"red-cra", "con espacio", ""} is
    // stored as "red-cra\0con espacio\0\0" and read back as three items, the empty one included. A
    // missing file gives an empty vector.
    while (std::getline(entrada, argumento, '\0'))
        argumentos.push_back(argumento);
    return argumentos;
}

bool EsperarHasta(const std::function<bool()>& ACondicion, int AMilisegundos) {
    // `QTest::qWait` processes events, so queued job completions run during the wait. The
    // condition is tested once more after the time runs out, so even 0 ms tests it once.
    for (int esperado = 0; esperado < AMilisegundos; esperado += 10) {
        if (ACondicion())
            return true;
        QTest::qWait(10);
    }
    return ACondicion();
}

bool DePestanaVisible(const QWidget& AVentana, const QObject* AControl) {
    // Walks up from the control. The first ancestor whose parent is the "Editores" stack decides,
    // by whether it is that stack's current page. A control with no such ancestor belongs to the
    // window itself and counts as visible.
    for (const QObject* objeto = AControl; objeto && objeto != &AVentana; objeto = objeto->parent())
        if (const auto* editores = qobject_cast<const QStackedWidget*>(objeto->parent());
            editores && editores->objectName() == QStringLiteral("Editores"))
            return editores->currentWidget() == objeto;
    return true;
}

std::vector<TNodoVista> TVista::Buscar(const QString& ATexto) const {
    std::vector<TNodoVista> filas;
    // Looks at the top level only and compares the first column exactly.
    for (int fila = 0; fila < Filas(); ++fila)
        if (Fila(fila).Texto(0) == ATexto)
            filas.push_back(Fila(fila));
    return filas;
}

TNodoVista TVista::Nodo(std::initializer_list<const char*> ACamino) const {
    // The walk starts at the first top-level row, so the first caption names a child of that row.
    // Example: {"A", "B"} goes from row 0 to its child "A", then to that child's "B".
    TNodoVista actual = Fila(0);
    for (const char* titulo : ACamino) {
        actual.Expandir(); // branches are built when first expanded
        TNodoVista hijo;
        // The loop stops at the first match, so with duplicate captions the first one is taken.
        for (int i = 0; actual && i < actual.Hijos() && !hijo; ++i)
            if (actual.Hijo(i).Texto(0) == QString::fromUtf8(titulo))
                hijo = actual.Hijo(i);
        EXPECT_TRUE(hijo) << titulo;
        if (!hijo)
            return actual;
        actual = hijo;
    }
    return actual;
}

} // namespace almacora::pruebas

// The widgets need an application object for the whole run.
int main(int argc, char** argv) {
    // `QApplication` takes the arguments it knows out of argc/argv before Google Test reads the
    // rest. It must exist before any test builds a widget.
    QApplication aplicacion(argc, argv);
    // Keeps a test that closes its window from ending the application while later tests still need
    // events.
    QApplication::setQuitOnLastWindowClosed(false);
    almacora::escritorio::InstalarIdiomaEspanol(); // as the program does
    almacora::escritorio::AislarAjustesDeQt();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
