/* A libssh2 look-alike that lacks libssh2_keepalive_send, to check that the
   binding names the missing function and unloads what it had loaded. */
int libssh2_init(int flags) {
    return flags;
}
void libssh2_exit(void) {}
void* libssh2_session_init_ex(void) {
    return 0;
}
int libssh2_session_free(void) {
    return 0;
}
void libssh2_session_set_blocking(void) {}
void libssh2_session_set_timeout(void) {}
int libssh2_session_method_pref(void) {
    return 0;
}
int libssh2_session_handshake(void) {
    return 0;
}
const char* libssh2_hostkey_hash(void) {
    return 0;
}
int libssh2_userauth_password_ex(void) {
    return 0;
}
int libssh2_session_last_errno(void) {
    return 0;
}
void libssh2_keepalive_config(void) {}
