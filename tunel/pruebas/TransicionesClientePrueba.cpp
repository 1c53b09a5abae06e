/*
 * Checks the client state machine in TransicionCliente against a hand-written table that holds one
 * expected transition for each state and event pair. Each row's result is compared field by field,
 * each pair is recorded as covered, and a final pass over every state and event index fails on any
 * pair left out.
 */
#include "tunel/ReenvioMySqlSsh.h"

#include <gtest/gtest.h>
#include <set>
#include <utility>

namespace almacora {
namespace {

using enum TEstadoCliente;
using enum TSucesoCliente;
using enum TEfectoCliente;

// Indexed by the enum's integer value, so the names must stay in the same order as the enumerators
// of TEstadoCliente and TSucesoCliente.
const char* const NombresEstado[] = {"EsperandoTls", "Abierta", "DrenandoACliente", "DrenandoASsh",
                                     "Cerrada"};
const char* const NombresSuceso[] = {"TlsVerificado", "FinCliente", "FinCanal", "Rechazo", "Fallo"};
// Adding a state or event without its name fails the build here rather than reading past the table
// at run time.
static_assert(std::size(NombresEstado) == NumeroEstadosCliente);
static_assert(std::size(NombresSuceso) == NumeroSucesosCliente);

// Every (state, event) pair written out with what it must lead to. A pair the
// forwarding never produces closes the client and is marked unexpected. A new
// state or event without its rows here fails the coverage check below.
TEST(TransicionesCliente, CadaParTieneSuDestinoYSuEfecto) {
    // The shared result of every pair marked unexpected: the client is closed, there is no effect,
    // and Esperada is false.
    constexpr TTransicionCliente Inesperada{ecCerrada, efNinguno, false};
    const struct {
        TEstadoCliente Estado;
        TSucesoCliente Suceso;
        TTransicionCliente Esperada;
    } casos[] = {
        {ecEsperandoTls, scTlsVerificado, {ecAbierta, efNinguno, true}},
        {ecEsperandoTls, scFinCliente, {ecCerrada, efRechazar, true}},
        {ecEsperandoTls, scFinCanal, {ecCerrada, efNinguno, true}},
        {ecEsperandoTls, scRechazo, {ecCerrada, efRechazar, true}},
        {ecEsperandoTls, scFallo, {ecCerrada, efNinguno, true}},

        {ecAbierta, scTlsVerificado, Inesperada},
        {ecAbierta, scFinCliente, {ecDrenandoACliente, efEnviarFinCanal, true}},
        {ecAbierta, scFinCanal, {ecDrenandoASsh, efCerrarEscritura, true}},
        {ecAbierta, scRechazo, Inesperada},
        {ecAbierta, scFallo, {ecCerrada, efNinguno, true}},

        {ecDrenandoACliente, scTlsVerificado, Inesperada},
        {ecDrenandoACliente, scFinCliente, Inesperada},
        {ecDrenandoACliente, scFinCanal, {ecCerrada, efNinguno, true}},
        {ecDrenandoACliente, scRechazo, Inesperada},
        {ecDrenandoACliente, scFallo, {ecCerrada, efNinguno, true}},

        {ecDrenandoASsh, scTlsVerificado, Inesperada},
        {ecDrenandoASsh, scFinCliente, {ecCerrada, efEnviarFinCanal, true}},
        {ecDrenandoASsh, scFinCanal, {ecDrenandoASsh, efNinguno, true}},
        {ecDrenandoASsh, scRechazo, Inesperada},
        {ecDrenandoASsh, scFallo, {ecCerrada, efNinguno, true}},

        {ecCerrada, scTlsVerificado, Inesperada},
        {ecCerrada, scFinCliente, Inesperada},
        {ecCerrada, scFinCanal, {ecCerrada, efNinguno, true}},
        {ecCerrada, scRechazo, Inesperada},
        {ecCerrada, scFallo, {ecCerrada, efNinguno, true}},
    };
    // Pairs are kept as integers so the full loop below can look them up by index.
    std::set<std::pair<int, int>> cubiertos;
    for (const auto& caso : casos) {
        const int e = static_cast<int>(caso.Estado);
        const int s = static_cast<int>(caso.Suceso);
        const TTransicionCliente real = TransicionCliente(caso.Estado, caso.Suceso);
        SCOPED_TRACE(std::string(NombresEstado[e]) + " + " + NombresSuceso[s]);
        EXPECT_EQ(real.Siguiente, caso.Esperada.Siguiente);
        EXPECT_EQ(real.Efecto, caso.Esperada.Efecto);
        EXPECT_EQ(real.Esperada, caso.Esperada.Esperada);
        // insert returns false in second when the pair was already listed, which catches a row
        // written twice.
        EXPECT_TRUE(cubiertos.insert({e, s}).second) << "par repetido";
    }
    // Runs every index from zero up to the counts, so a pair missing from the table is reported by
    // name.
    for (int e = 0; e < NumeroEstadosCliente; ++e)
        for (int s = 0; s < NumeroSucesosCliente; ++s)
            EXPECT_TRUE(cubiertos.contains({e, s}))
                << "falta el par " << NombresEstado[e] << " + " << NombresSuceso[s];
}

} // namespace
} // namespace almacora
