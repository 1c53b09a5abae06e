// What an action under test fails with, for comparing exact error messages.
#pragma once

#include <exception>
#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace almacora::pruebas {

// The message of the E that AAccion throws. Another kind of error, or none, is
// named instead, so that a comparison with the expected message fails readably.
template <class E, class F> std::string MensajeDeError(F&& AAccion) {
    try {
        std::forward<F>(AAccion)();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("otra clase de error: ") + e.what();
    }
    return "sin error";
}

// Expects AAccion to fail with an E carrying exactly AMensaje.
template <class E, class F> void EsperarError(F&& AAccion, const std::string& AMensaje) {
    EXPECT_EQ(MensajeDeError<E>(std::forward<F>(AAccion)), AMensaje);
}

} // namespace almacora::pruebas
