// The one error boundary of the desk: every slot of every window runs through
// it. Its error, of whatever kind, goes to the error box, and the program and
// its fichas stay; nothing reaches Qt.
#pragma once

#include "escritorio/dialogos/NominaDialogos.h"

#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace almacora::escritorio {

class TFronteraErrores {
public:
    TFronteraErrores(QWidget* ADueno, std::shared_ptr<IDialogosSalariano> ADialogos);

    // Runs AAccion; what it raises is shown over the owner.
    void Ejecutar(const std::function<void()>& AAccion) const noexcept;
    // The error box may fail too (no screen left, say): the message then
    // goes to the standard error.
    void MostrarFallo(const std::string& AMensaje) const noexcept;

    // Connects a signal to AManejador through Ejecutar, for as long as the
    // owner lives.
    template <typename TEmisor, typename TSenal, typename TManejador>
    void Conectar(TEmisor* AEmisor, TSenal ASenal, TManejador AManejador) const {
        QObject::connect(AEmisor, ASenal, FDueno,
                         [frontera = *this, manejador = std::move(AManejador)] {
                             frontera.Ejecutar(manejador);
                         });
    }

private:
    QWidget* FDueno;
    std::shared_ptr<IDialogosSalariano> FDialogos;
};

} // namespace almacora::escritorio
