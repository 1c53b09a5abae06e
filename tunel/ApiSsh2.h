// The libssh2 binding shared by every SSH tunnel of the process. libssh2 and
// OpenSSL are not linked into the program: they travel as a ZIP archive inside
// the executable, are staged into a per-user folder named after the archive's
// digest, loaded from there by full path and bound by name.
#pragma once

#include "comun/ManejadoresC.h"

#include <filesystem>
#include <libssh2.h>
#include <memory>
#include <string>
#include <string_view>

namespace almacora {

// The runtime archive linked into the executable ("ALMACORA_SSH_RUNTIME").
std::string_view ArchivoRuntimeSsh();

// Unpacks AArchivo (a ZIP archive) into "<datos de usuario>/almacora/runtime-ssh/<sha256>"
// and returns that folder. Rewrites only files whose content differs; never deletes.
// Refuses ("No se pudo preparar <nombre> para SSH.") unless every level from "/" is
// owned by root or this user and writable by nobody else (a root-owned sticky
// folder aside); the levels it owns are created owner-only and never followed as links.
std::filesystem::path PrepararRuntimeSsh(std::string_view AArchivo);

// Puts ABytes at ADestino unless it already holds them: temporary file beside it,
// then rename. A failed rename counts as done when the destination meanwhile holds
// the expected content. The temporary file never survives.
void EscribirSiDistinto(const std::filesystem::path& ADestino, std::string_view ABytes);

class TApiSsh2 {
public:
    // Stages AArchivo, loads OpenSSL then libssh2 from it, binds the functions and
    // calls libssh2_init once. A failure undoes whatever was done.
    explicit TApiSsh2(std::string_view AArchivo = ArchivoRuntimeSsh());
    ~TApiSsh2();
    TApiSsh2(const TApiSsh2&) = delete;
    TApiSsh2& operator=(const TApiSsh2&) = delete;

private:
    // Freed in reverse order of loading: libssh2, then libssl, then libcrypto.
    TModuloDinamico FModuloCrypto;
    TModuloDinamico FModuloTls;
    TModuloDinamico FModulo;
    bool FInicializada = false;
    decltype(&libssh2_exit) FSalir = nullptr;

public:
    decltype(&libssh2_session_init_ex) CrearSesion = nullptr;
    decltype(&libssh2_session_free) LiberarSesion = nullptr;
    decltype(&libssh2_session_set_blocking) Bloqueante = nullptr;
    decltype(&libssh2_session_set_timeout) TiempoEspera = nullptr;
    decltype(&libssh2_session_method_pref) PreferirMetodo = nullptr;
    decltype(&libssh2_session_handshake) Negociar = nullptr;
    decltype(&libssh2_hostkey_hash) Huella = nullptr;
    decltype(&libssh2_userauth_password_ex) Autenticar = nullptr;
    decltype(&libssh2_session_last_errno) UltimoError = nullptr;
    decltype(&libssh2_keepalive_config) ConfigurarKeepAlive = nullptr;
    decltype(&libssh2_keepalive_send) EnviarKeepAlive = nullptr;
    decltype(&libssh2_channel_direct_tcpip_ex) AbrirCanal = nullptr;
    decltype(&libssh2_channel_free) LiberarCanal = nullptr;
    decltype(&libssh2_channel_read_ex) LeerCanal = nullptr;
    decltype(&libssh2_channel_write_ex) EscribirCanal = nullptr;
    decltype(&libssh2_channel_eof) FinCanal = nullptr;
    decltype(&libssh2_channel_window_write_ex) VentanaEscritura = nullptr;
    // The end of a client's data, passed on to the server (half-close).
    decltype(&libssh2_channel_send_eof) EnviarFinCanal = nullptr;
    // Which way the last would-block call was waiting, so the forwarding thread
    // can wait on the SSH socket instead of sleeping.
    decltype(&libssh2_session_block_directions) DireccionesBloqueo = nullptr;

private:
    void Liberar();
};

// A session or channel with one owner. The deleter holds the binding, so the
// library stays loaded while any handle of it is alive.
struct TLiberadorSesionSsh {
    std::shared_ptr<TApiSsh2> FApi;
    void operator()(LIBSSH2_SESSION* ASesion) const noexcept { FApi->LiberarSesion(ASesion); }
};
struct TLiberadorCanalSsh {
    std::shared_ptr<TApiSsh2> FApi;
    void operator()(LIBSSH2_CHANNEL* ACanal) const noexcept { FApi->LiberarCanal(ACanal); }
};
using TSesionSsh = std::unique_ptr<LIBSSH2_SESSION, TLiberadorSesionSsh>;
using TCanalSsh = std::unique_ptr<LIBSSH2_CHANNEL, TLiberadorCanalSsh>;

// The process-wide binding, created on first use under a process-wide lock. A
// failed creation leaves nothing behind; the next call starts again.
std::shared_ptr<TApiSsh2> ObtenerApiSsh2();

} // namespace almacora
