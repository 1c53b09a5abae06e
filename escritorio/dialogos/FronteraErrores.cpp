/*
 * Runs an action inside a try block and hands whatever it throws to the dialogs' error box over
 * the owner; if showing the box throws too, the message goes to standard error, so nothing escapes
 * either noexcept method.
 */
#include "escritorio/dialogos/FronteraErrores.h"

#include <cstdio>
#include <exception>
#include <string_view>

namespace almacora::escritorio {

namespace {

// What the error box says for a failure that carries no message of its own.
constexpr std::string_view ErrorInesperado =
    "Se ha producido un error inesperado. Las fichas abiertas se conservan.";

} // namespace

TFronteraErrores::TFronteraErrores(QWidget* ADueno, std::shared_ptr<IDialogosSalariano> ADialogos)
    : FDueno(ADueno), FDialogos(std::move(ADialogos)) {}

void TFronteraErrores::Ejecutar(const std::function<void()>& AAccion) const noexcept {
    try {
        AAccion();
    } catch (const std::exception& error) {
        MostrarFallo(error.what());
    } catch (...) {
        // Anything not derived from std::exception carries no text, so the fixed message is shown
        // instead.
        MostrarFallo(std::string(ErrorInesperado));
    }
}

void TFronteraErrores::MostrarFallo(const std::string& AMensaje) const noexcept {
    try {
        FDialogos->MostrarError(FDueno, AMensaje);
    } catch (...) {
        std::fprintf(stderr, "Salariano: %s\n", AMensaje.c_str());
    }
}

} // namespace almacora::escritorio
