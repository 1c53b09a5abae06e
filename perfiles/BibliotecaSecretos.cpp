/*
 * Resolves, once per process, the table of libsecret and glib entry points that the credential
 * store calls through, by loading the shared library and binding each pointer by its symbol name.
 */
#include "perfiles/BibliotecaSecretos.h"

#include "comun/BibliotecaDinamica.h"

namespace almacora {

const TApiSecretos& ApiSecretos() {
    static const TApiSecretos api = [] {
        // Static inside the initializer, so the loaded library object outlives this call and stays
        // alive for as long as the pointers in api are in use.
        static const TBibliotecaDinamica biblioteca("libsecret-1.so.0",
                                                    "el almacén de credenciales");
        TApiSecretos a{};
// Passes each field with its own name as text, so every pointer is looked up under exactly the
// spelling of its field.
#define ALMACORA_ENLAZAR(F) biblioteca.Enlazar(a.F, #F)
        ALMACORA_ENLAZAR(secret_service_get_type);
        ALMACORA_ENLAZAR(secret_service_open_sync);
        ALMACORA_ENLAZAR(secret_service_search_sync);
        ALMACORA_ENLAZAR(secret_collection_for_alias_sync);
        ALMACORA_ENLAZAR(secret_collection_get_locked);
        ALMACORA_ENLAZAR(secret_item_get_locked);
        ALMACORA_ENLAZAR(secret_item_load_secret_sync);
        ALMACORA_ENLAZAR(secret_item_get_secret);
        ALMACORA_ENLAZAR(secret_item_delete_sync);
        ALMACORA_ENLAZAR(secret_value_get);
        ALMACORA_ENLAZAR(secret_value_unref);
        ALMACORA_ENLAZAR(g_object_unref);
        ALMACORA_ENLAZAR(g_error_free);
        ALMACORA_ENLAZAR(g_cancellable_new);
        ALMACORA_ENLAZAR(g_cancellable_cancel);
        ALMACORA_ENLAZAR(g_hash_table_new);
        ALMACORA_ENLAZAR(g_hash_table_insert);
        ALMACORA_ENLAZAR(g_hash_table_unref);
        ALMACORA_ENLAZAR(g_str_hash);
        ALMACORA_ENLAZAR(g_str_equal);
        ALMACORA_ENLAZAR(g_list_free_full);
        ALMACORA_ENLAZAR(g_io_error_quark);
        ALMACORA_ENLAZAR(g_dbus_error_quark);
#undef ALMACORA_ENLAZAR
        return a;
    }();
    return api;
}

} // namespace almacora
