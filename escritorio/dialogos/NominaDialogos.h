// Every dialog, question, file chooser and desktop hand-off of the desk goes
// through this interface, so tests replace it and never block on a modal window.
#pragma once

#include "comun/Errores.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;

namespace almacora::escritorio {

// What a file dialog is for. A save dialog asks before replacing an existing
// file, except when the caller refuses existing names itself (one question
// per decision: the user is never asked "replace?" only to be refused).
enum class TModoArchivo { maAbrir, maGuardar, maGuardarNuevo };

// The answer to "there are unsaved changes": save them first, throw them
// away, or leave everything as it is.
enum class TRespuestaCambios { rcGuardar, rcDescartar, rcCancelar };

class IDialogosSalariano {
public:
    virtual ~IDialogosSalariano() = default;

    // Error message box titled "Salariano" with a single OK button.
    virtual void MostrarError(QWidget* AOwner, const std::string& AMensaje) = 0;
    // Yes/No confirmation; true only for Yes.
    virtual bool Preguntar(QWidget* AOwner, const std::string& APregunta) = 0;
    // Guardar / Descartar / Cancelar; closing the box is Cancelar.
    virtual TRespuestaCambios PreguntarCambios(QWidget* AOwner, const std::string& APregunta) = 0;
    // One file: AFiltro is "Texto (*.ext)" style. Empty when the user cancels.
    virtual std::string ElegirArchivo(QWidget* AOwner, const std::string& ATitulo,
                                      const std::string& AFiltro, const std::string& AExtension,
                                      const std::string& ANombreInicial, TModoArchivo AModo) = 0;
    // Several existing files, in the order the dialog gives them; empty when cancelled.
    virtual std::vector<std::string> ElegirArchivos(QWidget* AOwner, const std::string& ATitulo,
                                                    const std::string& AFiltro) = 0;
    // An existing folder; empty when cancelled.
    virtual std::string ElegirCarpeta(QWidget* AOwner, const std::string& ATitulo) = 0;
    // One line of text; no value when cancelled.
    virtual std::optional<std::string> PedirTexto(QWidget* AOwner, const std::string& ATitulo,
                                                  const std::string& AIndicacion,
                                                  const std::string& ATextoInicial) = 0;
    // Hands a document to the desktop's default application; raises
    // DocumentoNoAbierto's error when that fails.
    virtual void AbrirDocumento(const std::string& ARuta) = 0;
    // Opens a web address in the desktop's browser; false when that fails.
    virtual bool AbrirDireccion(const std::string& ADireccion) = 0;
    // Shows a window modally and returns when it closes.
    virtual void MostrarModal(QWidget* AVentana) = 0;
};

// "El sistema no pudo abrir el documento <ruta>: <causa>.", ACausa in lower
// case without a final full stop ("permiso denegado").
EOperacionNoValida DocumentoNoAbierto(const std::string& ARuta, const std::string& ACausa);

// The real dialogs of the desktop.
std::shared_ptr<IDialogosSalariano> CrearDialogosQt();

// Qt's file dialog keeps its history, last folder and column sizes in the
// user's configuration folder. The desk keeps nothing between runs, so Qt's
// own settings go to a folder of this run in the temporary folder instead
// ("salariano-ajustes-<pid>-XXXXXX"), removed when the application object
// goes; the folders of earlier runs whose process is gone (a run killed
// with SIGKILL leaves its folder) are removed first. Call once, after the
// application object exists.
void AislarAjustesDeQt();
// The removal of those left-over folders in ACarpetaTemporal: only this
// user's folders of that name, whose process number no process has now.
void BorrarAjustesHuerfanos(const std::filesystem::path& ACarpetaTemporal);

// Readies one of Qt's own file dialogs the desk's way: Qt's widgets (the same
// on every desktop) and a detail view in Spanish, whatever the session's
// locale: "Carpeta", dates as "14/12/26 9:05", sizes as "2,11 KiB".
void PrepararDialogoArchivos(QFileDialog& ADialogo);

// Makes Qt's own texts Spanish whatever the session's locale: the buttons of
// message boxes, file dialogs, the calendar and the text boxes' context menus.
// Call once, after the application object exists.
void InstalarIdiomaEspanol();

} // namespace almacora::escritorio
