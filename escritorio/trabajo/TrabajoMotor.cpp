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
    for (const std::string& Salida : ASalidas) {
        if (!EsArchivoRegular(Salida))
            throw EEntradaSalida("El motor de generación terminó sin escribir el archivo " +
                                 Salida + ".");
        std::error_code Error;
        if (std::filesystem::file_size(Salida, Error) == 0 && !Error)
            throw EEntradaSalida("El motor de generación dejó vacío el archivo " + Salida + ".");
    }
}

} // namespace

TTrabajoMotor::TTrabajoMotor(TEjecutorMotor AEjecutor, QObject* AOwner)
    : QObject(AOwner),
      FEjecutor(AEjecutor ? std::move(AEjecutor)
                          : TEjecutorMotor([](const std::vector<std::string>& AArgs,
                                              TCancelacionMotor& ACancelacion) {
                                EjecutarMotor(AArgs, &ACancelacion);
                            })) {}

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
    for (const std::string& Salida : FSalidas)
        if (!RutaOcupada(Salida))
            FSalidasNuevas.push_back(Salida);

    FTarea = QtConcurrent::run(
        QThreadPool::globalInstance(),
        [this, Ejecutor = FEjecutor, Cancelacion = FCancelacion, Args = std::move(AArgs)] {
            std::optional<TFinTrabajo> Fallo;
            try {
                Ejecutor(Args, *Cancelacion);
            } catch (const EAlmacora& AError) {
                // The engine's own refusal is a general error; every other
                // kind kept it from running.
                Fallo = {AError.Categoria() == ceGeneral ? TFinTrabajo::ftRechazado
                                                         : TFinTrabajo::ftSinArranque,
                         AError.what()};
            } catch (const std::exception& AError) {
                Fallo = {TFinTrabajo::ftSinArranque, AError.what()};
            }
            QMetaObject::invokeMethod(
                this, [this, Fallo] { Completar(Fallo); }, Qt::QueuedConnection);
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
                       [Cancelacion = FCancelacion] { Cancelacion->Forzar(); });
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
    for (const std::string& Salida : FSalidasNuevas)
        BorrarSiExiste(Salida);
    FSalidasNuevas.clear();
}

void TTrabajoMotor::Completar(const std::optional<TFinTrabajo>& AFallo) {
    TFinTrabajo Fin;
    if (FCancelando) {
        Fin.Clase = TFinTrabajo::ftCancelado;
    } else if (AFallo) {
        Fin = *AFallo;
    } else {
        try {
            ComprobarSalidas(FSalidas);
        } catch (const EAlmacora& AError) {
            Fin = {TFinTrabajo::ftSinSalidas, AError.what()};
        }
    }
    // What a job that did not succeed wrote is no result: a half-written
    // document would look like one and take its name. Files that were there
    // before the job are not its to delete.
    if (Fin.Clase != TFinTrabajo::ftBien)
        BorrarSalidasNuevas();
    emit Terminado(Fin);
    BorrarSiExiste(FTemporal);
    FTemporal.clear();
    FSalidas.clear();
    FSalidasNuevas.clear();
    FOcupado = false;
    FCancelando = false;
    emit EstadoCambiado();
}

} // namespace almacora::escritorio
