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
    std::vector<std::string> Rutas;
    if (!ADatos || !ADatos->hasUrls())
        return Rutas;
    for (const QUrl& Direccion : ADatos->urls()) {
        if (!Direccion.isLocalFile())
            return {};
        Rutas.push_back(Direccion.toLocalFile().toStdString());
    }
    return Rutas;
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
    const int NumeroPestana = PestanaVisible();
    const TPestanaVentana& Pestana = DePestana(NumeroPestana);
    if (!FichaDe(NumeroPestana)) {
        setWindowTitle(QStringLiteral("Salariano"));
        setWindowModified(false);
        return;
    }
    const QString Nombre = Pestana.Archivo.empty()
                               ? QStringLiteral("Ficha nueva")
                               : Q(std::filesystem::path(Pestana.Archivo).filename().string());
    setWindowTitle(Nombre + QStringLiteral("[*] — Salariano"));
    setWindowModified(HayCambios(NumeroPestana));
}

void TfrmSalariano::AbrirFichas(const std::vector<std::string>& ARutas) {
    const auto Mostrar = [this](const std::string& AMensaje) {
        FDialogos->MostrarError(this, AMensaje);
    };
    std::vector<int> Abiertas;
    std::vector<std::string> NoAbiertas;
    for (const std::string& Ruta : ARutas) {
        try {
            if (Procesando())
                throw EOperacionNoValida("Ya hay un documento en preparación.");
            // Read first: a file that is no ficha changes nothing, not even the tab.
            const TValorJson Ficha = LeerFicha(Ruta);
            if (EsIntercambioNominas(Ficha))
                throw EArgumento("Usa este intercambio en Nueva ficha de Seguridad Social.");
            const int Destino = PestanaParaFicha(Ficha, PestanaVisible());
            if (std::find(Abiertas.begin(), Abiertas.end(), Destino) != Abiertas.end()) {
                NoAbiertas.push_back(std::filesystem::path(Ruta).filename().string());
                continue;
            }
            Abiertas.push_back(Destino);
            // Going to the tab applies a typed value first; a refused one keeps the clerk there.
            FPestanas->setCurrentIndex(Destino);
            if (PestanaVisible() != Destino || !PermitirSustituir())
                continue;
            CargarDatos(Destino, Ruta);
            MostrarEstado("Ficha cargada.");
        } catch (const std::exception& AError) {
            Mostrar(AError.what());
        }
    }
    if (!NoAbiertas.empty()) {
        std::string Lista;
        for (const std::string& Nombre : NoAbiertas)
            Lista += (Lista.empty() ? "" : ", ") + Nombre;
        Mostrar("Cada pestaña abre una sola ficha a la vez; no se abrieron: " + Lista + ".");
    }
}

std::vector<std::string> TfrmSalariano::GuardarCopiasSinGuardar() {
    std::vector<std::string> Lineas;
    // A value typed and not applied yet is part of the edits, when it is valid.
    if (EditorVisible().ValorPendiente()) {
        try {
            EditorVisible().AplicarValorClick();
        } catch (const std::exception&) {
            // kept out: the copy holds every applied edit
        }
    }
    const std::time_t Ahora = std::time(nullptr);
    std::tm Fecha{};
    localtime_r(&Ahora, &Fecha);
    const std::filesystem::path Casa = QDir::homePath().toStdString();
    for (int NumeroPestana = 0; NumeroPestana < static_cast<int>(FPestanasVentana.size());
         ++NumeroPestana) {
        if (!HayCambios(NumeroPestana))
            continue;
        const TPestanaVentana& Pestana = DePestana(NumeroPestana);
        const std::filesystem::path Original = Pestana.Archivo;
        const std::filesystem::path Carpeta =
            Original.empty() ? std::filesystem::path(FCarpetaGuardado) : Original.parent_path();
        const std::string Titulo = std::string(Pestana.Fila->Titulo);
        try {
            const std::filesystem::path Copia =
                EscribirCopiaSinGuardar(*FichaDe(NumeroPestana), {Carpeta, Casa}, Original, Fecha);
            Lineas.push_back("la ficha sin guardar de «" + Titulo + "» está en " + Copia.string());
        } catch (const std::exception& AError) {
            Lineas.push_back("la ficha sin guardar de «" + Titulo +
                             "» se pierde: " + AError.what());
        }
    }
    return Lineas;
}

void TfrmSalariano::dragEnterEvent(QDragEnterEvent* AEvento) {
    if (!ArchivosLocales(AEvento->mimeData()).empty())
        AEvento->acceptProposedAction();
}

void TfrmSalariano::dropEvent(QDropEvent* AEvento) {
    const std::vector<std::string> Rutas = ArchivosLocales(AEvento->mimeData());
    if (Rutas.empty())
        return;
    AEvento->acceptProposedAction();
    AbrirFichas(Rutas);
}

bool TfrmSalariano::SoltarEnCaja(QEvent* AEvento) {
    // A file dropped on a text box opens like one dropped on the window.
    if ((AEvento->type() == QEvent::DragEnter || AEvento->type() == QEvent::DragMove ||
         AEvento->type() == QEvent::Drop) &&
        !ArchivosLocales(static_cast<QDropEvent*>(AEvento)->mimeData()).empty()) {
        auto* Soltar = static_cast<QDropEvent*>(AEvento);
        Soltar->acceptProposedAction();
        if (AEvento->type() == QEvent::Drop)
            AbrirFichas(ArchivosLocales(Soltar->mimeData()));
        return true;
    }
    return false;
}

} // namespace almacora::escritorio
