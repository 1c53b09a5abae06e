#include "escritorio/trabajo/TrabajoMotor.h"

#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "escritorio/motor/NominaMotor.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <filesystem>

namespace almacora::escritorio {

namespace {

constexpr auto PlazoCancelacion = std::chrono::seconds(3);

// An engine that ends well must have written every file it was asked for.
void ComprobarSalidas(const std::vector<std::string>& ASalidas) {
    for (const std::string& salida : ASalidas) {
        if (!EsArchivoRegular(salida))
            throw EEntradaSalida("El motor de generación terminó sin escribir el archivo " +
                                 salida + ".");
        std::error_code error;
        if (std::filesystem::file_size(salida, error) == 0 && !error)
            throw EEntradaSalida("El motor de generación dejó vacío el archivo " + salida + ".");
    }
}

} // namespace

TTrabajoMotor::TTrabajoMotor(TEjecutorMotor AEjecutor, QObject* AOwner)
    : QObject(AOwner),
      // Copied, not moved: whether one was given is read below.
      FEjecutor(AEjecutor ? AEjecutor
                          : TEjecutorMotor([](const std::vector<std::string>& AArgs,
                                              TCancelacionMotor& ACancelacion) {
                                EjecutarMotor(AArgs, &ACancelacion);
                            })),
      FMotorReal(!AEjecutor) {}

void TTrabajoMotor::ComprobarMotor() const {
    if (FMotorReal)
        almacora::ComprobarMotor(RutaMotor());
}

TTrabajoMotor::~TTrabajoMotor() {
    Detener();
    BorrarSiExiste(FTemporal);
    BorrarSalidasNuevas();
}

void TTrabajoMotor::Iniciar(std::vector<std::string> AArgs, std::string ATemporal,
                            std::vector<std::string> ASalidas) {
    if (FOcupado)
        throw EOperacionNoValida("Ya hay un documento en preparación.");
    FOcupado = true;
    FCancelando = false;
    FCancelacion = std::make_shared<TCancelacionMotor>();
    FTemporal = std::move(ATemporal);
    FSalidas = std::move(ASalidas);
    FSalidasNuevas.clear();
    for (const std::string& salida : FSalidas)
        if (!RutaOcupada(salida))
            FSalidasNuevas.push_back(salida);

    FTarea = QtConcurrent::run(
        QThreadPool::globalInstance(),
        [this, ejecutor = FEjecutor, cancelacion = FCancelacion, args = std::move(AArgs)] {
            std::optional<TFinTrabajo> fallo;
            try {
                ejecutor(args, *cancelacion);
            } catch (const EAlmacora& e) {
                // The engine's own refusal is a general error; every other
                // kind kept it from running.
                fallo = {e.Categoria() == ceGeneral ? TFinTrabajo::ftRechazado
                                                    : TFinTrabajo::ftSinArranque,
                         e.what()};
            } catch (const std::exception& e) {
                fallo = {TFinTrabajo::ftSinArranque, e.what()};
            }
            QMetaObject::invokeMethod(
                this, [this, fallo] { Completar(fallo); }, Qt::QueuedConnection);
        });
    emit Iniciado();
    emit EstadoCambiado();
}

void TTrabajoMotor::Cancelar() {
    if (!FOcupado || FCancelando)
        return;
    FCancelando = true;
    FCancelacion->Cancelar();
    // An engine that ignores the request is ended by force; once it is gone
    // this does nothing.
    QTimer::singleShot(PlazoCancelacion, this,
                       [cancelacion = FCancelacion] { cancelacion->Forzar(); });
    emit EstadoCambiado();
}

void TTrabajoMotor::Detener() {
    if (FOcupado) {
        FCancelando = true;
        FCancelacion->Cancelar();
        if (!FCancelacion->EsperarFin(PlazoCancelacion))
            FCancelacion->Forzar();
    }
    FTarea.waitForFinished();
}

void TTrabajoMotor::Terminar() {
    if (!FOcupado)
        return;
    Detener();
    // The task has queued its end: it is delivered now, not after the window is gone.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void TTrabajoMotor::BorrarSalidasNuevas() {
    for (const std::string& salida : FSalidasNuevas)
        BorrarSiExiste(salida);
    FSalidasNuevas.clear();
}

void TTrabajoMotor::Completar(const std::optional<TFinTrabajo>& AFallo) {
    TFinTrabajo fin;
    if (FCancelando) {
        fin.Clase = TFinTrabajo::ftCancelado;
    } else if (AFallo) {
        fin = *AFallo;
    } else {
        try {
            ComprobarSalidas(FSalidas);
        } catch (const EAlmacora& e) {
            fin = {TFinTrabajo::ftSinSalidas, e.what()};
        }
    }
    // What a job that did not succeed wrote is no result: a half-written
    // document would look like one and take its name. Files that were there
    // before the job are not its to delete.
    if (fin.Clase != TFinTrabajo::ftBien)
        BorrarSalidasNuevas();
    emit Terminado(fin);
    BorrarSiExiste(FTemporal);
    FTemporal.clear();
    FSalidas.clear();
    FSalidasNuevas.clear();
    FOcupado = false;
    FCancelando = false;
    emit EstadoCambiado();
}

} // namespace almacora::escritorio
