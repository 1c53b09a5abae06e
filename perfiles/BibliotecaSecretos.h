// libsecret, loaded the first time the credential store is asked: a profile
// whose password is in the file never loads it, nor glib, gio and libgcrypt
// behind it. Packages that install the program must still depend on
// libsecret-1-0.
#pragma once

#include <libsecret/secret.h>

namespace almacora {

// The functions of libsecret (and of the glib it brings) the store calls.
struct TApiSecretos {
    decltype(&::secret_service_get_type) secret_service_get_type;
    decltype(&::secret_service_open_sync) secret_service_open_sync;
    decltype(&::secret_service_search_sync) secret_service_search_sync;
    decltype(&::secret_collection_for_alias_sync) secret_collection_for_alias_sync;
    decltype(&::secret_collection_get_locked) secret_collection_get_locked;
    decltype(&::secret_item_get_locked) secret_item_get_locked;
    decltype(&::secret_item_load_secret_sync) secret_item_load_secret_sync;
    decltype(&::secret_item_get_secret) secret_item_get_secret;
    decltype(&::secret_item_delete_sync) secret_item_delete_sync;
    decltype(&::secret_value_get) secret_value_get;
    decltype(&::secret_value_unref) secret_value_unref;
    decltype(&::g_object_unref) g_object_unref;
    decltype(&::g_error_free) g_error_free;
    decltype(&::g_cancellable_new) g_cancellable_new;
    decltype(&::g_cancellable_cancel) g_cancellable_cancel;
    decltype(&::g_hash_table_new) g_hash_table_new;
    decltype(&::g_hash_table_insert) g_hash_table_insert;
    decltype(&::g_hash_table_unref) g_hash_table_unref;
    decltype(&::g_str_hash) g_str_hash;
    decltype(&::g_str_equal) g_str_equal;
    decltype(&::g_list_free_full) g_list_free_full;
    decltype(&::g_io_error_quark) g_io_error_quark;
    decltype(&::g_dbus_error_quark) g_dbus_error_quark;
};

// Loads libsecret on the first call (thread-safe); ENoAdmitido when it cannot
// be loaded, and the next call tries again.
const TApiSecretos& ApiSecretos();

} // namespace almacora
