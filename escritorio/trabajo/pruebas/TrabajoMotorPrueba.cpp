// The job on its own, with stand-in engines: how each ending is told, and
// which files each ending leaves.
#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "escritorio/motor/NominaMotor.h"
#include "escritorio/trabajo/TrabajoMotor.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace almacora::escritorio {
namespace {

namespace fs = std::filesystem;

// Writes ABytes as the whole file, truncating any earlier one; the unnamed stream closes at the
// end of the statement, so the file is complete before the caller goes on.
void Escribir(const std::string& ARuta, std::string_view ABytes) {
    std::ofstream(ARuta, std::ios::binary) << ABytes;
}

struct TTrabajoMotorPrueba : ::testing::Test {
    pruebas::CarpetaTemporal Carpeta;
    std::optional<TFinTrabajo> Fin;
    bool TemporalAlTerminar = false; // the work file was still there for the reactions

    // Runs one job with AEjecutor and waits (bounded) for its end.
    void Correr(TEjecutorMotor AEjecutor, const std::vector<std::string>& ASalidas,
                const std::function<void(TTrabajoMotor&)>& ADurante = nullptr) {
        TTrabajoMotor trabajo(std::move(AEjecutor));
        // The work file exists before Iniciar, so the test can tell whether the job removes it,
        // and when.
        const std::string temporal = Carpeta.Escribir("salariano-trabajo.json", "{}").string();
        QObject::connect(&trabajo, &TTrabajoMotor::Terminado, [&](const TFinTrabajo& AFin) {
            Fin = AFin;
            // Checked inside the Terminado handler: the work file must still exist when the end is
            // reported, yet be gone once Ocupado turns false.
            TemporalAlTerminar = fs::exists(temporal);
        });
        trabajo.Iniciar({"orden"}, temporal, ASalidas);
        EXPECT_TRUE(trabajo.Ocupado());
        if (ADurante)
            ADurante(trabajo);
        // Waits at most 10 s while processing Qt events, which lets the Terminado signal reach its
        // handler on this thread.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !trabajo.Ocupado(); }, 10000));
        EXPECT_FALSE(fs::exists(temporal));
    }
    std::string Ruta(const char* ANombre) const { return (Carpeta / ANombre).string(); }
};

TEST_F(TTrabajoMotorPrueba, CadaFinSeDiceYDejaSoloLoQueEsSuyo) {
    const struct {
        const char* Caso;
        std::function<void(const std::string&)> Motor; // given the new output's path
        TFinTrabajo::TClase Clase;
        std::string Mensaje;
        bool QuedaSalida;
    } casos[] = {
        {"bien", [](const std::string& ASalida) { Escribir(ASalida, "x"); }, TFinTrabajo::ftBien,
         "", true},
        {"rechazo del motor",
         [](const std::string& ASalida) {
             Escribir(ASalida, "a medias");
             throw EAlmacora("Falta el CCC.");
         },
         TFinTrabajo::ftRechazado, "Falta el CCC.", false},
        {"sin arranque",
         [](const std::string&) { throw EArchivoNoEncontrado("No está el motor."); },
         TFinTrabajo::ftSinArranque, "No está el motor.", false},
        {"sin salida", [](const std::string&) {}, TFinTrabajo::ftSinSalidas,
         "El motor de generación terminó sin escribir el archivo ", false},
        {"salida vacía", [](const std::string& ASalida) { Escribir(ASalida, ""); },
         TFinTrabajo::ftSinSalidas, "El motor de generación dejó vacío el archivo ", false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Caso);
        const std::string nueva = Ruta("nueva.pdf");
        // previa is rewritten each round and listed among the outputs, so every case checks that a
        // file present before the job keeps its bytes whatever the ending.
        const std::string previa = Carpeta.Escribir("previa.html", "de antes").string();
        // nueva is removed before each case, so whether it exists afterwards depends only on that
        // case's engine.
        fs::remove(nueva);
        Fin.reset();
        // The engine ignores its arguments and the cancellation and only runs the case's action on
        // nueva.
        Correr([&](const std::vector<std::string>&, TCancelacionMotor&) { caso.Motor(nueva); },
               {nueva, previa});
        ASSERT_TRUE(Fin);
        EXPECT_EQ(Fin->Clase, caso.Clase);
        // A prefix match: the ftSinSalidas messages go on past the expected text, and the empty
        // expectation for "bien" matches any message.
        EXPECT_TRUE(Fin->Mensaje.starts_with(caso.Mensaje)) << Fin->Mensaje;
        EXPECT_TRUE(TemporalAlTerminar);
        // Only a good end keeps the new output; in "rechazo del motor" the half-written nueva must
        // be gone.
        EXPECT_EQ(fs::exists(nueva), caso.QuedaSalida);
        EXPECT_EQ(LeerArchivoBinario(previa), "de antes");
    }
}

TEST_F(TTrabajoMotorPrueba, UnoCadaVezYCancelable) {
    std::atomic<bool> visto{false};
    Correr(
        [&](const std::vector<std::string>&, TCancelacionMotor& ACancelacion) {
            // Polls the cancellation every 10 ms for at most 1000 rounds, about the 10 s the wait
            // allows.
            for (int i = 0; i < 1000 && !ACancelacion.Cancelada(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            visto = ACancelacion.Cancelada();
        },
        {},
        [](TTrabajoMotor& ATrabajo) {
            try {
                // A second Iniciar while the first job runs must throw EOperacionNoValida; getting
                // past it means the job was accepted.
                ATrabajo.Iniciar({"otra"}, "", {});
                ADD_FAILURE() << "a second job was accepted";
            } catch (const EOperacionNoValida& e) {
                EXPECT_STREQ(e.what(), "Ya hay un documento en preparación.");
            }
            ATrabajo.Cancelar();
            // Cancelando is already true on return from Cancelar, before the engine has looked at
            // the request.
            EXPECT_TRUE(ATrabajo.Cancelando());
        });
    // visto shows that the request reached the engine through TCancelacionMotor, not only that the
    // end was reported as ftCancelado.
    EXPECT_TRUE(visto);
    ASSERT_TRUE(Fin);
    EXPECT_EQ(Fin->Clase, TFinTrabajo::ftCancelado);
}

} // namespace
} // namespace almacora::escritorio
