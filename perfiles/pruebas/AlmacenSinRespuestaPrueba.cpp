// A session bus that accepts the connection and then never answers: the store
// must give up with an error instead of holding the program.
#include "comun/Errores.h"
#include "comun/ManejadoresC.h"
#include "perfiles/CredencialesConexion.h"
#include "pruebas/soporte/CarpetaTemporal.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace almacora;

TEST(AlmacenSinRespuesta, LaEsperaTieneFin) {
    pruebas::CarpetaTemporal carpeta;
    const std::string socket = (carpeta / "bus").string();
    const TDescriptor escucha(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(escucha.Valido());
    sockaddr_un direccion{};
    direccion.sun_family = AF_UNIX;
    socket.copy(direccion.sun_path, sizeof direccion.sun_path - 1);
    ASSERT_EQ(bind(escucha.Obtener(), reinterpret_cast<sockaddr*>(&direccion), sizeof direccion),
              0);
    ASSERT_EQ(listen(escucha.Obtener(), 8), 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);

    std::string clave;
    try {
        LeerCredencialConexion("Remesial/BBDD/x", clave);
        ADD_FAILURE() << "sin error";
    } catch (const ESistemaOperativo& e) {
        EXPECT_STREQ(e.what(), "No se pudo leer la credencial de conexión (error 24).");
    }
}
