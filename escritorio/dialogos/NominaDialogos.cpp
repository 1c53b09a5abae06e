#include "escritorio/dialogos/NominaDialogos.h"

#include "comun/Errores.h"
#include "comun/ErroresSistema.h"
#include "comun/ManejadoresC.h"
#include "escritorio/dialogos/TextoQt.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QIdentityProxyModel>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QUrl>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace almacora::escritorio {

namespace {

constexpr std::string_view PrefijoAjustes = "salariano-ajustes-";

// "JSON (*.json)|*.json" names the filter and its pattern; Qt wants the first half.
QString FiltroQt(const std::string& AFiltro) {
    return Q(AFiltro.substr(0, AFiltro.find('|')));
}

// The dialogs never change the program's current directory (Qt's never do) and
// use Qt's own widgets so they look the same on every desktop.
class TFiltroOcultar final : public QObject {
public:
    explicit TFiltroOcultar(QEventLoop& ABucle) : FBucle(ABucle) {}
    bool eventFilter(QObject*, QEvent* AEvento) override {
        if (AEvento->type() == QEvent::Hide)
            FBucle.quit();
        return false;
    }

private:
    QEventLoop& FBucle;
};

constexpr QFileDialog::Options OpcionesArchivo = QFileDialog::DontUseNativeDialog;

// Qt's file model writes sizes, kinds and dates in the session's language;
// the desk's are Spanish.
class TModeloArchivosEspanol final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& AIndice, int ARol) const override {
        const auto* archivos = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (ARol != Qt::DisplayRole || !archivos || AIndice.column() < 1 || AIndice.column() > 3)
            return QIdentityProxyModel::data(AIndice, ARol);
        const QFileInfo info = archivos->fileInfo(mapToSource(AIndice));
        const QLocale espanol(QLocale::Spanish, QLocale::Spain);
        switch (AIndice.column()) {
        case 1:
            return info.isDir() ? QString() : espanol.formattedDataSize(info.size());
        case 2:
            if (info.isDir())
                return QStringLiteral("Carpeta");
            return info.suffix().isEmpty() ? QStringLiteral("Archivo")
                                           : QStringLiteral("Archivo %1").arg(info.suffix());
        default:
            return espanol.toString(info.lastModified(), QLocale::ShortFormat);
        }
    }
};

// Qt hands a document to the desktop's opener (xdg-open, or the desktop's
// own) and only says whether that could be started.
std::string CausaSinAplicacion() {
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return "no hay ningún programa para abrir documentos en el sistema (xdg-open, del "
               "paquete xdg-utils)";
    const QString plataforma = QGuiApplication::platformName();
    if (plataforma == QLatin1String("offscreen") || plataforma == QLatin1String("minimal"))
        return "el programa no se ejecuta en una sesión de escritorio";
    return "el escritorio no pudo iniciar la aplicación que abre los archivos de su tipo";
}

class TDialogosQt final : public IDialogosSalariano {
public:
    void MostrarError(QWidget* AOwner, const std::string& AMensaje) override {
        QMessageBox::critical(AOwner, QStringLiteral("Salariano"), Q(AMensaje), QMessageBox::Ok);
    }

    bool Preguntar(QWidget* AOwner, const std::string& APregunta) override {
        return QMessageBox::question(AOwner, QStringLiteral("Salariano"), Q(APregunta),
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    }

    TRespuestaCambios PreguntarCambios(QWidget* AOwner, const std::string& APregunta) override {
        QMessageBox caja(QMessageBox::Warning, QStringLiteral("Salariano"), Q(APregunta),
                         QMessageBox::NoButton, AOwner);
        QPushButton* guardar = caja.addButton(QStringLiteral("&Guardar"), QMessageBox::AcceptRole);
        QPushButton* descartar =
            caja.addButton(QStringLiteral("&Descartar"), QMessageBox::DestructiveRole);
        QPushButton* cancelar =
            caja.addButton(QStringLiteral("&Cancelar"), QMessageBox::RejectRole);
        caja.setDefaultButton(guardar);
        caja.setEscapeButton(cancelar);
        caja.exec();
        if (caja.clickedButton() == guardar)
            return TRespuestaCambios::rcGuardar;
        if (caja.clickedButton() == descartar)
            return TRespuestaCambios::rcDescartar;
        return TRespuestaCambios::rcCancelar;
    }

    std::string ElegirArchivo(QWidget* AOwner, const std::string& ATitulo,
                              const std::string& AFiltro, const std::string& AExtension,
                              const std::string& ANombreInicial, TModoArchivo AModo) override {
        const bool guardando = AModo != TModoArchivo::maAbrir;
        QFileDialog dialogo(AOwner, Q(ATitulo), QString(), FiltroQt(AFiltro));
        PrepararDialogoArchivos(dialogo);
        if (AModo == TModoArchivo::maGuardarNuevo)
            dialogo.setOption(QFileDialog::DontConfirmOverwrite);
        dialogo.setAcceptMode(guardando ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialogo.setFileMode(guardando ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialogo.setDefaultSuffix(Q(AExtension));
        if (!ANombreInicial.empty())
            dialogo.selectFile(Q(ANombreInicial));
        if (dialogo.exec() != QDialog::Accepted || dialogo.selectedFiles().isEmpty())
            return {};
        return dialogo.selectedFiles().constFirst().toStdString();
    }

    std::vector<std::string> ElegirArchivos(QWidget* AOwner, const std::string& ATitulo,
                                            const std::string& AFiltro) override {
        QFileDialog dialogo(AOwner, Q(ATitulo), QString(), FiltroQt(AFiltro));
        PrepararDialogoArchivos(dialogo);
        dialogo.setFileMode(QFileDialog::ExistingFiles);
        std::vector<std::string> rutas;
        if (dialogo.exec() == QDialog::Accepted)
            for (const QString& ruta : dialogo.selectedFiles())
                rutas.push_back(ruta.toStdString());
        return rutas;
    }

    std::string ElegirCarpeta(QWidget* AOwner, const std::string& ATitulo) override {
        QFileDialog dialogo(AOwner, Q(ATitulo));
        PrepararDialogoArchivos(dialogo);
        dialogo.setFileMode(QFileDialog::Directory);
        dialogo.setOption(QFileDialog::ShowDirsOnly);
        if (dialogo.exec() != QDialog::Accepted || dialogo.selectedFiles().isEmpty())
            return {};
        return dialogo.selectedFiles().constFirst().toStdString();
    }

    std::optional<std::string> PedirTexto(QWidget* AOwner, const std::string& ATitulo,
                                          const std::string& AIndicacion,
                                          const std::string& ATextoInicial) override {
        bool aceptado = false;
        const QString texto = QInputDialog::getText(AOwner, Q(ATitulo), Q(AIndicacion),
                                                    QLineEdit::Normal, Q(ATextoInicial), &aceptado);
        if (!aceptado)
            return std::nullopt;
        return texto.toStdString();
    }

    void AbrirDocumento(const std::string& ARuta) override {
        // The application the desktop starts reads the file on its own: one it
        // could not read would fail there, out of sight, so that is said here.
        TDescriptor archivo(open(ARuta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!archivo)
            throw DocumentoNoAbierto(ARuta, TextoErrorSistema(errno));
        archivo.Restablecer();
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(Q(ARuta))))
            throw DocumentoNoAbierto(ARuta, CausaSinAplicacion());
    }

    bool AbrirDireccion(const std::string& ADireccion) override {
        return QDesktopServices::openUrl(QUrl(Q(ADireccion)));
    }

    void MostrarModal(QWidget* AVentana) override {
        if (auto* dialogo = qobject_cast<QDialog*>(AVentana)) {
            dialogo->exec();
            return;
        }
        // A plain window: modal until it is hidden (closed).
        QEventLoop bucle;
        TFiltroOcultar filtro(bucle);
        AVentana->installEventFilter(&filtro);
        AVentana->setWindowModality(Qt::ApplicationModal);
        AVentana->show();
        bucle.exec();
        AVentana->removeEventFilter(&filtro);
    }
};

} // namespace

EOperacionNoValida DocumentoNoAbierto(const std::string& ARuta, const std::string& ACausa) {
    return EOperacionNoValida("El sistema no pudo abrir el documento " + ARuta + ": " + ACausa +
                              ".");
}

void PrepararDialogoArchivos(QFileDialog& ADialogo) {
    ADialogo.setOptions(OpcionesArchivo);
    ADialogo.setLocale(QLocale(QLocale::Spanish, QLocale::Spain));
    ADialogo.setProxyModel(new TModeloArchivosEspanol(&ADialogo));
}

std::shared_ptr<IDialogosSalariano> CrearDialogosQt() {
    return std::make_shared<TDialogosQt>();
}

void BorrarAjustesHuerfanos(const std::filesystem::path& ACarpetaTemporal) {
    std::error_code error;
    for (const auto& entrada : std::filesystem::directory_iterator(ACarpetaTemporal, error)) {
        const std::string nombre = entrada.path().filename().string();
        if (!nombre.starts_with(PrefijoAjustes))
            continue;
        // "<pid>-" after the prefix; a name without it is not one of ours.
        const std::string_view resto = std::string_view(nombre).substr(PrefijoAjustes.size());
        pid_t dueno = 0;
        const auto [fin, fallo] = std::from_chars(resto.data(), resto.data() + resto.size(), dueno);
        if (fallo != std::errc() || dueno <= 0 || fin == resto.data() + resto.size() || *fin != '-')
            continue;
        // Only this user's own folders, never through a link; a process of
        // that number that lives (even another one) keeps the folder.
        struct stat estado {};
        if (lstat(entrada.path().c_str(), &estado) != 0 || !S_ISDIR(estado.st_mode) ||
            estado.st_uid != geteuid() || kill(dueno, 0) == 0 || errno != ESRCH)
            continue;
        std::filesystem::remove_all(entrada.path(), error);
    }
}

void AislarAjustesDeQt() {
    const QString temporal = QDir::tempPath();
    BorrarAjustesHuerfanos(temporal.toStdString());
    // Owned by the application: the folder goes when the program ends. Its
    // name carries this process's number, so a later run can tell it is left
    // over once this process is gone (killed with SIGKILL, say).
    class TCarpetaAjustes final : public QObject {
    public:
        explicit TCarpetaAjustes(const QString& APlantilla, QObject* APadre)
            : QObject(APadre), FCarpeta(APlantilla) {}
        QTemporaryDir FCarpeta;
    };
    auto* ajustes = new TCarpetaAjustes(temporal + QLatin1Char('/') + Q(PrefijoAjustes) +
                                            QString::number(getpid()) + QStringLiteral("-XXXXXX"),
                                        QCoreApplication::instance());
    // Without a folder of its own, a path that cannot be created: the
    // settings are then not written at all.
    const QString ruta = ajustes->FCarpeta.isValid() ? ajustes->FCarpeta.path()
                                                     : QStringLiteral("/dev/null/salariano");
    for (const QSettings::Format formato : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(formato, QSettings::UserScope, ruta);
}

void InstalarIdiomaEspanol() {
    // Month and day names of the calendar come from the locale, the rest of
    // Qt's texts from its translation catalogue.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    auto* traductor = new QTranslator(QCoreApplication::instance());
    if (traductor->load(QLocale(QLocale::Spanish, QLocale::Spain), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(traductor);
    else
        delete traductor; // without the catalogue Qt's texts stay as they are
}

} // namespace almacora::escritorio
