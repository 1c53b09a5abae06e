// Runs under dbus-run-session: a session bus of its own, on which this test holds
// the Secret Service's name without serving it, so every call to the service
// comes back with an error.
#include "comun/Errores.h"
#include "perfiles/CredencialesConexion.h"
#include "pruebas/soporte/ErroresEsperados.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace almacora;

namespace {

// A second connection to the bus that owns the name; its calls are answered
// with "unknown method" by the connection itself.
GDBusConnection* OcuparNombreDelServicio() {
    GError* error = nullptr;
    gchar* direccion = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (direccion == nullptr) {
        ADD_FAILURE() << "sin bus de sesión: " << error->message;
        return nullptr;
    }
    GDBusConnection* conexion = g_dbus_connection_new_for_address_sync(
        direccion,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(direccion);
    if (conexion == nullptr) {
        ADD_FAILURE() << error->message;
        return nullptr;
    }
    constexpr guint32 SinCola = 4; // DBUS_NAME_FLAG_DO_NOT_QUEUE
    GVariant* respuesta = g_dbus_connection_call_sync(
        conexion, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", SinCola),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (respuesta == nullptr) {
        ADD_FAILURE() << error->message;
        return conexion;
    }
    guint32 resultado = 0;
    g_variant_get(respuesta, "(u)", &resultado);
    g_variant_unref(respuesta);
    EXPECT_EQ(resultado, 1u) << "el nombre no quedó en propiedad de la prueba";
    return conexion;
}

} // namespace

TEST(AlmacenConFallo, UnServicioQueRespondeConErrorNoEsUnaEntradaAusente) {
    GDBusConnection* impostor = OcuparNombreDelServicio();
    ASSERT_NE(impostor, nullptr);
    std::string clave = "previa";
    EXPECT_EQ(pruebas::MensajeDeError<ESistemaOperativo>(
                  [&] { LeerCredencialConexion("Remesial/BBDD/x", clave); }),
              "No se pudo leer la credencial de conexión (error 19).");
    EXPECT_EQ(pruebas::MensajeDeError<ESistemaOperativo>(
                  [] { EliminarCredencialConexion("Remesial/BBDD/x"); }),
              "No se pudo eliminar la credencial de conexión (error 19).");
    g_object_unref(impostor);
}
