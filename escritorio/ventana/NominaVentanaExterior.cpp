// Fichas that come from outside the window (the command line, a drop, the
// file manager), the title that names the visible ficha, and the copies of
// unsaved fichas written when the program must end without asking.
#include "comun/Errores.h"
#include "escritorio/dialogos/TextoQt.h"
#include "escritorio/editor/EditorFicha.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/ficha/DestinoFicha.h"
#include "escritorio/ficha/ReglasFicha.h"
#include "escritorio/ventana/NominaVentana.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTabBar>
#include <QUrl>
#include <algorithm>
#include <ctime>
#include <filesystem>

namespace almacora::escritorio {

namespace {

// The local files a drag carries; none when it carries anything else too.
std::vector<std::string> ArchivosLocales(const QMimeData* ADatos) {
    std::vector<std::string> rutas;
    if (!ADatos || !ADatos->hasUrls())
        return rutas;
    for (const QUrl& direccion : ADatos->urls()) {
        if (!direccion.isLocalFile())
            return {};
        rutas.push_back(direccion.toLocalFile().toStdString());
    }
    return rutas;
}

} // namespace

void TfrmSalariano::PrepararDesdeFuera() {
    setAcceptDrops(true);
    // The editors' text boxes would take a dropped file as its path's text:
    // each editor hands them to eventFilter. The unsaved mark follows every
    // edit, undo and save, and typing not yet applied (EdicionCambiada).
    ActualizarTitulo();
}

const std::string& TfrmSalariano::ArchivoDePestana(int APestana) const {
    return DePestana(APestana).Archivo;
}

void TfrmSalariano::ActualizarTitulo() {
    const int numeroPestana = PestanaVisible();
    const TPestanaVentana& pestana = DePestana(numeroPestana);
    if (!FichaDe(numeroPestana)) {
        setWindowTitle(QStringLiteral("Salariano"));
        setWindowModified(false);
        return;
    }
    const QString nombre = pestana.Archivo.empty()
                               ? QStringLiteral("Ficha nueva")
                               : Q(std::filesystem::path(pestana.Archivo).filename().string());
    setWindowTitle(nombre + QStringLiteral("[*] — Salariano"));
    setWindowModified(HayCambios(numeroPestana));
}

void TfrmSalariano::AbrirFichas(const std::vector<std::string>& ARutas) {
    const auto mostrar = [this](const std::string& AMensaje) {
        FDialogos->MostrarError(this, AMensaje);
    };
    std::vector<int> abiertas;
    std::vector<std::string> noAbiertas;
    for (const std::string& ruta : ARutas) {
        try {
            if (Procesando())
                throw EOperacionNoValida("Ya hay un documento en preparación.");
            // Read first: a file that is no ficha changes nothing, not even the tab.
            const TValorJson ficha = LeerFicha(ruta);
            if (EsIntercambioNominas(ficha))
                throw EArgumento("Usa este intercambio en Nueva ficha de Seguridad Social.");
            const int destino = PestanaParaFicha(ficha, PestanaVisible());
            if (std::find(abiertas.begin(), abiertas.end(), destino) != abiertas.end()) {
                noAbiertas.push_back(std::filesystem::path(ruta).filename().string());
                continue;
            }
            abiertas.push_back(destino);
            // Going to the tab applies a typed value first; a refused one keeps the clerk there.
            FPestanas->setCurrentIndex(destino);
            if (PestanaVisible() != destino || !PermitirSustituir())
                continue;
            CargarDatos(destino, ruta);
            MostrarEstado("Ficha cargada.");
        } catch (const std::exception& aError) {
            mostrar(aError.what());
        }
    }
    if (!noAbiertas.empty()) {
        std::string lista;
        for (const std::string& nombre : noAbiertas)
            lista += (lista.empty() ? "" : ", ") + nombre;
        mostrar("Cada pestaña abre una sola ficha a la vez; no se abrieron: " + lista + ".");
    }
}

std::vector<std::string> TfrmSalariano::GuardarCopiasSinGuardar() {
    std::vector<std::string> lineas;
    // A value typed and not applied yet is part of the edits, when it is valid.
    if (EditorVisible().ValorPendiente()) {
        try {
            EditorVisible().AplicarValorClick();
        } catch (const std::exception&) {
            // kept out: the copy holds every applied edit
        }
    }
    const std::time_t ahora = std::time(nullptr);
    std::tm fecha{};
    localtime_r(&ahora, &fecha);
    const std::filesystem::path casa = QDir::homePath().toStdString();
    for (int numeroPestana = 0; numeroPestana < static_cast<int>(FPestanasVentana.size());
         ++numeroPestana) {
        if (!HayCambios(numeroPestana))
            continue;
        const TPestanaVentana& pestana = DePestana(numeroPestana);
        const std::filesystem::path original = pestana.Archivo;
        const std::filesystem::path carpeta =
            original.empty() ? std::filesystem::path(FCarpetaGuardado) : original.parent_path();
        const std::string titulo = std::string(pestana.Fila->Titulo);
        try {
            const std::filesystem::path copia =
                EscribirCopiaSinGuardar(*FichaDe(numeroPestana), {carpeta, casa}, original, fecha);
            lineas.push_back("la ficha sin guardar de «" + titulo + "» está en " + copia.string());
        } catch (const std::exception& aError) {
            lineas.push_back("la ficha sin guardar de «" + titulo +
                             "» se pierde: " + aError.what());
        }
    }
    return lineas;
}

void TfrmSalariano::dragEnterEvent(QDragEnterEvent* AEvento) {
    if (!ArchivosLocales(AEvento->mimeData()).empty())
        AEvento->acceptProposedAction();
}

void TfrmSalariano::dropEvent(QDropEvent* AEvento) {
    const std::vector<std::string> rutas = ArchivosLocales(AEvento->mimeData());
    if (rutas.empty())
        return;
    AEvento->acceptProposedAction();
    AbrirFichas(rutas);
}

bool TfrmSalariano::SoltarEnCaja(QEvent* AEvento) {
    // A file dropped on a text box opens like one dropped on the window.
    if ((AEvento->type() == QEvent::DragEnter || AEvento->type() == QEvent::DragMove ||
         AEvento->type() == QEvent::Drop) &&
        !ArchivosLocales(static_cast<QDropEvent*>(AEvento)->mimeData()).empty()) {
        auto* soltar = static_cast<QDropEvent*>(AEvento);
        soltar->acceptProposedAction();
        if (AEvento->type() == QEvent::Drop)
            AbrirFichas(ArchivosLocales(soltar->mimeData()));
        return true;
    }
    return false;
}

} // namespace almacora::escritorio
