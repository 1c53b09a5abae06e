/*
 * Tests TDescriptor ownership: moves hand over the descriptor and empty the source, the last owner
 * closes it exactly once, and Soltar gives it away without closing.
 */
#include "comun/ManejadoresC.h"

#include <fcntl.h>
#include <gtest/gtest.h>

using namespace almacora;

namespace {
bool Abierto(int ADescriptor) {
    // F_GETFD fails on a descriptor that is not open, so this tells whether the number is still in
    // use.
    return ::fcntl(ADescriptor, F_GETFD) != -1;
}
} // namespace

TEST(ManejadoresC, UnDescriptorSeCierraUnaVezConSuUltimoDueno) {
    int crudo = -1;
    {
        TDescriptor primero(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        crudo = primero.Obtener();
        ASSERT_TRUE(Abierto(crudo));
        TDescriptor segundo(std::move(primero));
        // A moved-from TDescriptor is empty, so its destructor at the end of the block closes
        // nothing.
        EXPECT_FALSE(primero.Valido());
        TDescriptor tercero;
        tercero = std::move(segundo);
        EXPECT_EQ(tercero.Obtener(), crudo);
        EXPECT_TRUE(Abierto(crudo));
    }
    // The block's closing brace runs three destructors, and only tercero owns the descriptor.
    EXPECT_FALSE(Abierto(crudo));
}

TEST(ManejadoresC, SoltarEntregaElDescriptorSinCerrarlo) {
    TDescriptor d(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int crudo = d.Soltar();
    EXPECT_TRUE(Abierto(crudo));
    TDescriptor nuevoDueno(crudo);
    EXPECT_TRUE(nuevoDueno.Cerrar());
    EXPECT_FALSE(Abierto(crudo));
    // A second Cerrar on an owner that is already empty returns true.
    EXPECT_TRUE(nuevoDueno.Cerrar()) << "cerrar un descriptor vacío no es un error";
}
