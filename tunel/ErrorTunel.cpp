/*
 * Builds the message of a tunnel error from its text, source and code, and passes it with the code
 * to the base error while the source stays in the error object.
 */
#include "tunel/ErrorTunel.h"

#include "comun/ErroresSistema.h"

#include <fmt/format.h>

namespace almacora {

namespace {
std::string MensajeTunel(const std::string& ATexto, TOrigenErrorTunel AOrigen, int ACodigo) {
    switch (AOrigen) {
    case oetSocket:
        return fmt::format("{}: {} (socket {}).", ATexto, TextoErrorSistema(ACodigo), ACodigo);
    case oetSsh:
        return fmt::format("{} (SSH {}).", ATexto, ACodigo);
    // oetNinguno, or any value outside the enum, falls through to the bare text with no code
    // added.
    case oetNinguno:
        break;
    }
    return ATexto;
}
} // namespace

ETunel::ETunel(const std::string& ATexto, TOrigenErrorTunel AOrigen, int ACodigo)
    : EAlmacora(MensajeTunel(ATexto, AOrigen, ACodigo), ceTunel, ACodigo), FOrigen(AOrigen) {}

} // namespace almacora
