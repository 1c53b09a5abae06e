// Waiting in the viewer's tests for what the event loop brings in its own time.
#pragma once

#include <QElapsedTimer>
#include <QTest>
#include <functional>

namespace almacora::pruebas {

// Runs the event loop until ACondicion holds; false when AMilisegundos pass first.
inline bool EsperarHasta(const std::function<bool()>& ACondicion, int AMilisegundos = 5000) {
    QElapsedTimer reloj;
    reloj.start();
    while (!ACondicion()) {
        if (reloj.elapsed() > AMilisegundos)
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace almacora::pruebas
