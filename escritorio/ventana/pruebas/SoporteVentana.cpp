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

void TDialogosPrueba::QuizaFallar() const {
    if (FalloAjeno)
        throw 42;
    if (Fallo)
        throw std::runtime_error(*Fallo);
}

bool TDialogosPrueba::Preguntar(QWidget*, const std::string& APregunta) {
    QuizaFallar();
    Preguntas.push_back(APregunta);
    if (Respuestas.empty())
        return false;
    const bool Respuesta = Respuestas.front();
    Respuestas.pop_front();
    return Respuesta;
}

escritorio::TRespuestaCambios TDialogosPrueba::PreguntarCambios(QWidget*,
                                                                const std::string& APregunta) {
    QuizaFallar();
    Preguntas.push_back(APregunta);
    if (RespuestasCambios.empty())
        return escritorio::TRespuestaCambios::rcCancelar;
    const auto Respuesta = RespuestasCambios.front();
    RespuestasCambios.pop_front();
    return Respuesta;
}

std::string TDialogosPrueba::ElegirArchivo(QWidget*, const std::string& ATitulo,
                                           const std::string& AFiltro,
                                           const std::string& AExtension,
                                           const std::string& ANombreInicial,
                                           escritorio::TModoArchivo AModo) {
    QuizaFallar();
    const char* Modo = AModo == escritorio::TModoArchivo::maAbrir     ? "abrir"
                       : AModo == escritorio::TModoArchivo::maGuardar ? "guardar"
                                                                      : "nuevo";
    DialogosArchivo.push_back(ATitulo + "|" + AFiltro + "|" + AExtension + "|" + ANombreInicial +
                              "|" + Modo);
    if (Archivos.empty())
        return {};
    std::string Ruta = Archivos.front();
    Archivos.pop_front();
    return Ruta;
}

std::vector<std::string> TDialogosPrueba::ElegirArchivos(QWidget*, const std::string& ATitulo,
                                                         const std::string& AFiltro) {
    QuizaFallar();
    DialogosArchivo.push_back(ATitulo + "|" + AFiltro + "|varios");
    if (Multiples.empty())
        return {};
    auto Rutas = Multiples.front();
    Multiples.pop_front();
    return Rutas;
}

std::string TDialogosPrueba::ElegirCarpeta(QWidget*, const std::string& ATitulo) {
    QuizaFallar();
    DialogosArchivo.push_back(ATitulo + "|carpeta");
    if (Carpetas.empty())
        return {};
    std::string Ruta = Carpetas.front();
    Carpetas.pop_front();
    return Ruta;
}

std::optional<std::string> TDialogosPrueba::PedirTexto(QWidget*, const std::string& ATitulo,
                                                       const std::string& AIndicacion,
                                                       const std::string& ATextoInicial) {
    Preguntas.push_back(ATitulo + "|" + AIndicacion + "|" + ATextoInicial);
    if (Textos.empty())
        return std::nullopt;
    auto Texto = Textos.front();
    Textos.pop_front();
    return Texto;
}

void TDialogosPrueba::AbrirDocumento(const std::string& ARuta) {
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
        EjecutarMotorEn(RUTA_MOTOR_REGISTRO, AArgs, &ACancelacion);
    };
}

escritorio::TEjecutorMotor EjecutorDemostracion() {
    return [](const std::vector<std::string>& AArgs, TCancelacionMotor& ACancelacion) {
        EjecutarMotorEn(RUTA_MOTOR_DEMO, AArgs, &ACancelacion);
    };
}

int PidDelMotor(const std::filesystem::path& AArchivo) {
    int Pid = 0;
    EsperarHasta([&] {
        std::ifstream(AArchivo) >> Pid;
        return Pid > 0;
    });
    return Pid;
}

bool ProcesoVivo(int APid) {
    std::ifstream Estado("/proc/" + std::to_string(APid) + "/stat");
    std::string Linea;
    if (APid <= 0 || !std::getline(Estado, Linea))
        return false;
    const auto Cierre = Linea.rfind(')');
    return Cierre != std::string::npos && Cierre + 2 < Linea.size() && Linea[Cierre + 2] != 'Z';
}

void ConfigurarMotor(const char* AVariable, const std::string& AValor) {
    if (AValor.empty())
        unsetenv(AVariable);
    else
        setenv(AVariable, AValor.c_str(), 1);
}

void LimpiarMotor() {
    for (const char* Variable :
         {"ALMACORA_REGISTRO_MOTOR", "ALMACORA_MOTOR_ESPERA", "ALMACORA_MOTOR_FALLO",
          "ALMACORA_MOTOR_FICHA", "ALMACORA_MOTOR_PID", "ALMACORA_MOTOR_SIN_TERM",
          "ALMACORA_MOTOR_SIN_SALIDA"})
        unsetenv(Variable);
}

std::vector<std::string> ArgumentosRegistrados(const std::filesystem::path& ARegistro) {
    std::vector<std::string> Argumentos;
    std::ifstream Entrada(ARegistro, std::ios::binary);
    std::string Argumento;
    while (std::getline(Entrada, Argumento, '\0'))
        Argumentos.push_back(Argumento);
    return Argumentos;
}

bool EsperarHasta(const std::function<bool()>& ACondicion, int AMilisegundos) {
    for (int Esperado = 0; Esperado < AMilisegundos; Esperado += 10) {
        if (ACondicion())
            return true;
        QTest::qWait(10);
    }
    return ACondicion();
}

bool DePestanaVisible(const QWidget& AVentana, const QObject* AControl) {
    for (const QObject* objeto = AControl; objeto && objeto != &AVentana; objeto = objeto->parent())
        if (const auto* editores = qobject_cast<const QStackedWidget*>(objeto->parent());
            editores && editores->objectName() == QStringLiteral("Editores"))
            return editores->currentWidget() == objeto;
    return true;
}

std::vector<TNodoVista> TVista::Buscar(const QString& ATexto) const {
    std::vector<TNodoVista> filas;
    for (int fila = 0; fila < Filas(); ++fila)
        if (Fila(fila).Texto(0) == ATexto)
            filas.push_back(Fila(fila));
    return filas;
}

} // namespace almacora::pruebas

// The widgets need an application object for the whole run.
int main(int argc, char** argv) {
    QApplication Aplicacion(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    almacora::escritorio::InstalarIdiomaEspanol(); // as the program does
    almacora::escritorio::AislarAjustesDeQt();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
