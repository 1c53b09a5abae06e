/*
 * Test helpers that store, look up and lock entries in the Secret Service through libsecret, using
 * their own schema with a single "destino" string attribute. Each libsecret GError goes through
 * Comprobar, which throws std::runtime_error naming the failed step.
 */
#include "perfiles/pruebas/Llavero.h"

#include "comun/Texto.h"

#include <libsecret/secret.h>
#include <stdexcept>

namespace almacora::pruebas {

namespace {

// Declared here on its own, as another program would.
const SecretSchema EsquemaSuite = {
    "com.almacora.Credencial",
    SECRET_SCHEMA_NONE,
    {{"destino", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

void Comprobar(GError* AError, const char* AQue) {
    if (AError != nullptr) {
        // The message is built before g_error_free, since it copies from the error about to be
        // freed.
        const std::string mensaje = std::string(AQue) + ": " + AError->message;
        g_error_free(AError);
        throw std::runtime_error(mensaje);
    }
}

} // namespace

void GuardarEnLlavero(const std::string& AReferencia, const std::string& ABytes) {
    SecretValue* valor = secret_value_new(ABytes.data(), static_cast<gssize>(ABytes.size()),
                                          "application/octet-stream");
    GError* error = nullptr;
    secret_password_store_binary_sync(&EsquemaSuite, SECRET_COLLECTION_DEFAULT, "prueba", valor,
                                      nullptr, &error, "destino", AReferencia.c_str(), nullptr);
    // Released before the check, so the value is not leaked when Comprobar throws.
    secret_value_unref(valor);
    Comprobar(error, "guardar en el llavero");
}

std::string Utf16LEDe(const std::string& AUtf8) {
    std::string bytes;
    // Each UTF-16 code unit becomes two bytes, low byte first: "x" gives 0x78 0x00.
    for (const char16_t c : Utf8AUtf16(AUtf8)) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

bool EstaEnLlavero(const std::string& AReferencia) {
    GError* error = nullptr;
    // A null collection searches every collection, not only the default one.
    SecretValue* valor = secret_password_lookup_binary_sync(
        &EsquemaSuite, nullptr, &error, "destino", AReferencia.c_str(), nullptr);
    // An error throws instead of counting as an absent entry, so a locked keyring is not reported
    // as missing.
    Comprobar(error, "buscar en el llavero");
    if (valor != nullptr) {
        secret_value_unref(valor);
    }
    return valor != nullptr;
}

void BloquearLlavero() {
    GError* error = nullptr;
    SecretService* servicio = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    Comprobar(error, "abrir el servicio de secretos");
    SecretCollection* coleccion = secret_collection_for_alias_sync(
        servicio, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    Comprobar(error, "abrir la colección predeterminada");
    GList* objetos = g_list_append(nullptr, coleccion);
    // The list, collection and service are released before the lock's error is checked, so a
    // failed lock still frees them.
    secret_service_lock_sync(servicio, objetos, nullptr, nullptr, &error);
    g_list_free(objetos);
    g_object_unref(coleccion);
    g_object_unref(servicio);
    Comprobar(error, "bloquear el llavero");
}

} // namespace almacora::pruebas
