// Shared pieces of the window's tests: scripted dialogs, the stand-in engine
// and waiting for background jobs.
#pragma once

#include "escritorio/dialogos/NominaDialogos.h"
#include "escritorio/ventana/NominaVentana.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace almacora::pruebas {

// Dialogs that answer from queues and record what was asked. An empty queue
// answers as a user who cancels (No, no file, no text).
class TDialogosPrueba final : public escritorio::IDialogosSalariano {
public:
    std::deque<bool> Respuestas;
    std::deque<escritorio::TRespuestaCambios> RespuestasCambios; // empty: Cancelar
    std::deque<std::string> Archivos;
    std::deque<std::vector<std::string>> Multiples;
    std::deque<std::string> Carpetas;
    std::deque<std::optional<std::string>> Textos;
    bool AbrirFunciona = true;
    // Every dialog but the error box throws this, or something that is no
    // std::exception at all, while set: a handler that fails.
    std::optional<std::string> Fallo;
    bool FalloAjeno = false;

    std::vector<std::string> Errores;
    std::vector<std::string> Preguntas;
    // "titulo|filtro|extension|nombre|modo" of every file dialog, in order; the
    // mode is "abrir", "guardar" or "nuevo" (save, never asking to replace).
    std::vector<std::string> DialogosArchivo;
    std::vector<std::string> Abiertos;
    std::vector<QWidget*> Modales;

    void MostrarError(QWidget*, const std::string& AMensaje) override;
    bool Preguntar(QWidget*, const std::string& APregunta) override;
    escritorio::TRespuestaCambios PreguntarCambios(QWidget*, const std::string& APregunta) override;
    std::string ElegirArchivo(QWidget*, const std::string& ATitulo, const std::string& AFiltro,
                              const std::string& AExtension, const std::string& ANombreInicial,
                              escritorio::TModoArchivo AModo) override;
    std::vector<std::string> ElegirArchivos(QWidget*, const std::string& ATitulo,
                                            const std::string& AFiltro) override;
    std::string ElegirCarpeta(QWidget*, const std::string& ATitulo) override;
    std::optional<std::string> PedirTexto(QWidget*, const std::string& ATitulo,
                                          const std::string& AIndicacion,
                                          const std::string& ATextoInicial) override;
    void AbrirDocumento(const std::string& ARuta) override;
    bool AbrirDireccion(const std::string& ADireccion) override;
    void MostrarModal(QWidget* AVentana) override;

private:
    void QuizaFallar() const;
};

// Runs the stand-in engine built for these tests (or the demonstration engine).
escritorio::TEjecutorMotor EjecutorRegistro();
escritorio::TEjecutorMotor EjecutorDemostracion();

// The pid the stand-in engine wrote to its ALMACORA_MOTOR_PID file, waiting for
// it; 0 when it never came.
int PidDelMotor(const std::filesystem::path& AArchivo);
// Whether a process is alive (present and not a zombie).
bool ProcesoVivo(int APid);

// Sets the stand-in engine's behaviour for the next runs; an empty value unsets it.
void ConfigurarMotor(const char* AVariable, const std::string& AValor);
void LimpiarMotor();
// The arguments of the stand-in engine's last run.
std::vector<std::string> ArgumentosRegistrados(const std::filesystem::path& ARegistro);

// Processes events until the condition holds or the time runs out.
bool EsperarHasta(const std::function<bool()>& ACondicion, int AMilisegundos = 30000);

template <typename T> T* Control(QWidget& AVentana, const char* ANombre) {
    return AVentana.findChild<T*>(QString::fromLatin1(ANombre));
}

} // namespace almacora::pruebas
