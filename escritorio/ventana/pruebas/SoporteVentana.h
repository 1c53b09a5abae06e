// Shared pieces of the window's tests: scripted dialogs, the stand-in engine
// and waiting for background jobs.
#pragma once

#include "escritorio/dialogos/NominaDialogos.h"
#include "escritorio/ventana/NominaVentana.h"

#include <QModelIndex>
#include <QTreeView>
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

// Whether a control of the window is the visible tab's or the window's own:
// every opened tab has an editor, and only the visible one counts.
bool DePestanaVisible(const QWidget& AVentana, const QObject* AControl);

// The control of that name the clerk sees: the window's, or the visible tab's.
template <typename T> T* Control(QWidget& AVentana, const char* ANombre) {
    for (T* control : AVentana.findChildren<T*>(QString::fromLatin1(ANombre)))
        if (DePestanaVisible(AVentana, control))
            return control;
    return nullptr;
}

// A row of one of the editor's views (the section tree, the field list),
// read through the view's model as the clerk sees it.
class TNodoVista {
public:
    TNodoVista() = default;
    TNodoVista(QTreeView* AVista, const QModelIndex& AIndice) : FVista(AVista), FIndice(AIndice) {}

    explicit operator bool() const { return FIndice.isValid(); }
    bool operator==(const TNodoVista& AOtro) const { return FIndice == AOtro.FIndice; }
    const QModelIndex& Indice() const { return FIndice; }
    QString Texto(int AColumna) const {
        return FIndice.siblingAtColumn(AColumna).data().toString();
    }
    // The children built so far (a branch is built when first expanded).
    int Hijos() const { return FVista->model()->rowCount(FIndice); }
    TNodoVista Hijo(int AFila) const { return {FVista, FVista->model()->index(AFila, 0, FIndice)}; }
    TNodoVista Padre() const { return {FVista, FIndice.parent()}; }
    bool Expandido() const { return FVista->isExpanded(FIndice); }
    void Expandir() const { FVista->setExpanded(FIndice, true); }
    // Shows an expand mark over children not built yet.
    bool PorConstruir() const {
        return FVista->model()->hasChildren(FIndice) && FVista->model()->canFetchMore(FIndice);
    }
    // Whether the row lies wholly inside the view's visible area.
    bool ALaVista() const {
        return FVista->viewport()->rect().contains(FVista->visualRect(FIndice));
    }

private:
    QTreeView* FVista = nullptr;
    QModelIndex FIndice;
};

// The section tree or the field list of the visible tab.
class TVista {
public:
    explicit TVista(QTreeView* AVista) : FVista(AVista) {}
    QTreeView* Vista() const { return FVista; }
    int Filas() const { return FVista->model()->rowCount(); }
    TNodoVista Fila(int AFila) const { return {FVista, FVista->model()->index(AFila, 0)}; }
    TNodoVista Actual() const { return {FVista, FVista->currentIndex()}; }
    void Elegir(const TNodoVista& ANodo) const { FVista->setCurrentIndex(ANodo.Indice()); }
    // The rows of the top level whose first column reads ATexto.
    std::vector<TNodoVista> Buscar(const QString& ATexto) const;
    // The tree's node reached through the captions from the root down, each
    // branch opened on the way; a caption not found fails the test, naming
    // it, and the node reached so far is returned.
    TNodoVista Nodo(std::initializer_list<const char*> ACamino) const;

private:
    QTreeView* FVista;
};

inline TVista Vista(QWidget& AVentana, const char* ANombre) {
    return TVista(Control<QTreeView>(AVentana, ANombre));
}

} // namespace almacora::pruebas
