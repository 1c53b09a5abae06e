#include "perfiles/CredencialesConexion.h"

#include "comun/Errores.h"
#include "comun/ManejadoresC.h"
#include "comun/Secretos.h"
#include "comun/Texto.h"
#include "perfiles/BibliotecaSecretos.h"
#include "perfiles/ConexionPerfilIni.h"

#include <atomic>
#include <condition_variable>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace almacora {

namespace {

const SecretSchema* Esquema() {
    static const SecretSchema esquema = {
        EsquemaCredencial,
        SECRET_SCHEMA_NONE,
        {{AtributoDestinoCredencial, SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &esquema;
}

// Owners of glib objects and errors; libsecret is loaded before any exists.
void LiberarObjeto(gpointer AObjeto) noexcept {
    ApiSecretos().g_object_unref(AObjeto);
}
void LiberarError(GError* AError) noexcept {
    ApiSecretos().g_error_free(AError);
}
void LiberarLista(GList* ALista) noexcept {
    ApiSecretos().g_list_free_full(ALista, ApiSecretos().g_object_unref);
}
void LiberarValor(SecretValue* AValor) noexcept {
    ApiSecretos().secret_value_unref(AValor);
}
void LiberarTabla(GHashTable* ATabla) noexcept {
    ApiSecretos().g_hash_table_unref(ATabla);
}
template <typename T> using TRefObjeto = TManejadorC<T, LiberarObjeto>;
using TRefError = TManejadorC<GError, LiberarError>;

// One store failure: the error code the message carries, or no Secret Service.
struct TFalloAlmacen {
    int Codigo;
};

// Cancels the calls made through Cancelable() once the time is up, so that a
// store that hangs or waits for a prompt cannot hold the program.
class TLimiteTiempo {
public:
    TLimiteTiempo() : FCancelable(ApiSecretos().g_cancellable_new()) {
        FVigia = std::jthread([this](std::stop_token AParar) {
            std::unique_lock bloqueo(FMutex);
            if (!FAviso.wait_for(bloqueo, AParar, std::chrono::seconds(TiempoMaximoAlmacenSeg),
                                 [] { return false; })) {
                if (!AParar.stop_requested()) {
                    FAgotado = true;
                    ApiSecretos().g_cancellable_cancel(FCancelable.get());
                }
            }
        });
    }
    ~TLimiteTiempo() {
        FVigia.request_stop();
        FVigia.join();
    }
    GCancellable* Cancelable() const { return FCancelable.get(); }
    bool Agotado() const { return FAgotado; }

    // The code of a failed call: a call cut short by the limit counts as timed out.
    int Codigo(const GError* AError) const {
        return FAgotado ? static_cast<int>(G_IO_ERROR_TIMED_OUT) : AError->code;
    }

private:
    TRefObjeto<GCancellable> FCancelable;
    std::mutex FMutex;
    std::condition_variable_any FAviso;
    std::atomic<bool> FAgotado{false};
    std::jthread FVigia;
};

// True when the failure only says that there is no Secret Service to ask: no
// session bus, or a bus with no service on it and none it could start. A
// service that is there and answers with an error is a failure of the store.
bool SinServicioDeSecretos(const GError* AError) {
    const TApiSecretos& api = ApiSecretos();
    if (AError->domain == api.g_io_error_quark()) {
        // Connecting to the bus failed; a remote error of an unknown name is an answer.
        return AError->code != G_IO_ERROR_DBUS_ERROR && AError->code != G_IO_ERROR_CANCELLED &&
               AError->code != G_IO_ERROR_TIMED_OUT;
    }
    if (AError->domain == api.g_dbus_error_quark()) {
        const int c = AError->code;
        return c == G_DBUS_ERROR_SERVICE_UNKNOWN || c == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
               c == G_DBUS_ERROR_NO_SERVER ||
               (c >= G_DBUS_ERROR_SPAWN_EXEC_FAILED && c <= G_DBUS_ERROR_SPAWN_NO_MEMORY);
    }
    return false;
}

// The items of the reference, or nothing when no Secret Service can be reached.
class TConsultaAlmacen {
public:
    explicit TConsultaAlmacen(const std::string& AReferencia) {
        const TApiSecretos& api = ApiSecretos();
        GError* error = nullptr;
        FServicio.reset(api.secret_service_open_sync(api.secret_service_get_type(), nullptr,
                                                     SECRET_SERVICE_OPEN_SESSION,
                                                     FLimite.Cancelable(), &error));
        if (!FServicio) {
            // Without a bus or a service there is nothing to read; a service
            // that does not answer in time, or answers with an error, fails.
            if (FLimite.Agotado() || !SinServicioDeSecretos(error)) {
                Comprobar(error);
            }
            TRefError liberar(error);
            return;
        }
        const TManejadorC<GHashTable, LiberarTabla> atributos(
            api.g_hash_table_new(api.g_str_hash, api.g_str_equal));
        api.g_hash_table_insert(atributos.get(), const_cast<char*>(AtributoDestinoCredencial),
                                const_cast<char*>(AReferencia.c_str()));
        GList* items =
            api.secret_service_search_sync(FServicio.get(), Esquema(), atributos.get(),
                                           SECRET_SEARCH_ALL, FLimite.Cancelable(), &error);
        Comprobar(error);
        FItems.reset(items);
        // Items of a locked collection may not show up in a search at all, so an
        // empty answer only means "no entry" when the default collection is open.
        for (GList* i = FItems.get(); i != nullptr; i = i->next) {
            if (api.secret_item_get_locked(static_cast<SecretItem*>(i->data))) {
                throw TFalloAlmacen{SECRET_ERROR_IS_LOCKED};
            }
        }
        if (FItems == nullptr) {
            TRefObjeto<SecretCollection> predeterminada(api.secret_collection_for_alias_sync(
                FServicio.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                FLimite.Cancelable(), &error));
            Comprobar(error);
            if (predeterminada && api.secret_collection_get_locked(predeterminada.get())) {
                throw TFalloAlmacen{SECRET_ERROR_IS_LOCKED};
            }
        }
    }

    std::vector<SecretItem*> Items() const {
        std::vector<SecretItem*> items;
        for (GList* i = FItems.get(); i != nullptr; i = i->next) {
            items.push_back(static_cast<SecretItem*>(i->data));
        }
        return items;
    }

    // Raises the failure of the last call, if any.
    void Comprobar(GError* AError) const {
        if (AError != nullptr) {
            TRefError liberar(AError);
            throw TFalloAlmacen{FLimite.Codigo(AError)};
        }
    }

    GCancellable* Cancelable() const { return FLimite.Cancelable(); }

private:
    TLimiteTiempo FLimite;
    TRefObjeto<SecretService> FServicio;
    TManejadorC<GList, LiberarLista> FItems;
};

std::string ClaveDeSecreto(const char* ABytes, gsize ALongitud) {
    const auto formatoNoValido = [] {
        return EConversion("La credencial de conexión almacenada no tiene un formato válido.");
    };
    if (ALongitud % 2 != 0) {
        throw formatoNoValido();
    }
    std::u16string unidades(ALongitud / 2, u'\0');
    for (gsize i = 0; i < unidades.size(); ++i) {
        unidades[i] = static_cast<char16_t>(static_cast<unsigned char>(ABytes[2 * i]) |
                                            static_cast<unsigned char>(ABytes[2 * i + 1]) << 8);
    }
    try {
        std::string clave = Utf16AUtf8(unidades);
        BorrarSecreto(unidades);
        return clave;
    } catch (const EConversion&) {
        BorrarSecreto(unidades);
        throw formatoNoValido();
    }
}

class TAlmacenSistema : public IAlmacenCredenciales {
public:
    bool Leer(const std::string& AReferencia, std::string& AClave) override {
        return LeerCredencialConexion(AReferencia, AClave);
    }
    void Eliminar(const std::string& AReferencia) override {
        EliminarCredencialConexion(AReferencia);
    }
};

} // namespace

bool LeerCredencialConexion(const std::string& AReferencia, std::string& AClave) {
    ComprobarReferenciaCredencial(AReferencia);
    BorrarSecreto(AClave);
    AClave.clear();
    const TApiSecretos& api = ApiSecretos();
    try {
        TConsultaAlmacen consulta(AReferencia);
        const auto items = consulta.Items();
        if (items.empty()) {
            return false;
        }
        GError* error = nullptr;
        api.secret_item_load_secret_sync(items.front(), consulta.Cancelable(), &error);
        consulta.Comprobar(error);
        const TManejadorC<SecretValue, LiberarValor> valor(
            api.secret_item_get_secret(items.front()));
        if (valor == nullptr) {
            return true;
        }
        gsize longitud = 0;
        const char* bytes = api.secret_value_get(valor.get(), &longitud);
        AClave = ClaveDeSecreto(bytes, longitud);
        return true;
    } catch (const TFalloAlmacen& fallo) {
        throw ESistemaOperativo(
            fmt::format("No se pudo leer la credencial de conexión (error {}).", fallo.Codigo),
            fallo.Codigo);
    }
}

void EliminarCredencialConexion(const std::string& AReferencia) {
    ComprobarReferenciaCredencial(AReferencia);
    const TApiSecretos& api = ApiSecretos();
    try {
        TConsultaAlmacen consulta(AReferencia);
        for (SecretItem* item : consulta.Items()) {
            GError* error = nullptr;
            api.secret_item_delete_sync(item, consulta.Cancelable(), &error);
            consulta.Comprobar(error);
        }
    } catch (const TFalloAlmacen& fallo) {
        throw ESistemaOperativo(
            fmt::format("No se pudo eliminar la credencial de conexión (error {}).", fallo.Codigo),
            fallo.Codigo);
    }
}

IAlmacenCredenciales& AlmacenCredencialesSistema() {
    static TAlmacenSistema almacen;
    return almacen;
}

} // namespace almacora
