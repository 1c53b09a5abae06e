#include "tunel/ApiSsh2.h"

#include "comun/Archivos.h"
#include "comun/Errores.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

extern "C" {
extern const unsigned char ALMACORA_SSH_RUNTIME[];
extern const unsigned char ALMACORA_SSH_RUNTIME_fin[];
}

namespace almacora {

namespace fs = std::filesystem;

std::string_view ArchivoRuntimeSsh() {
    return {reinterpret_cast<const char*>(ALMACORA_SSH_RUNTIME),
            static_cast<std::size_t>(ALMACORA_SSH_RUNTIME_fin - ALMACORA_SSH_RUNTIME)};
}

namespace {

std::string DigestoHex(std::string_view ABytes) {
    const auto digesto = Sha256(ABytes);
    return HexadecimalMinusculas(digesto.data(), digesto.size());
}

fs::path CarpetaDatosUsuario() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* casa = std::getenv("HOME");
    if (casa == nullptr || casa[0] != '/')
        throw EEntradaSalida("No se pudo obtener la carpeta local de usuario.");
    return fs::path(casa) / ".local" / "share";
}

// Missing levels are created readable by their owner only. A level that cannot be
// made shows up as the failure to write the file below it.
void CrearCarpetas(const fs::path& ACarpeta) {
    fs::path actual;
    for (const auto& parte : ACarpeta) {
        actual /= parte;
        if (::mkdir(actual.c_str(), 0700) != 0 && errno != EEXIST)
            return;
    }
}

bool LeerDescriptor(int ADescriptor, std::string& ABytes) {
    char bloque[65536];
    for (;;) {
        const ssize_t leidos = ::read(ADescriptor, bloque, sizeof bloque);
        if (leidos == 0)
            return true;
        if (leidos < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        ABytes.append(bloque, static_cast<std::size_t>(leidos));
    }
}

bool ArchivoCoincide(const fs::path& ARuta, const std::string& ADigesto) {
    const int descriptor = ::open(ARuta.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    std::string bytes;
    const bool leido = LeerDescriptor(descriptor, bytes);
    ::close(descriptor);
    return leido && DigestoHex(bytes) == ADigesto;
}

bool EscribirTemporal(const fs::path& ARuta, std::string_view ABytes) {
    const int descriptor = ::open(ARuta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
    if (descriptor < 0)
        return false;
    std::size_t escritos = 0;
    bool bien = true;
    while (bien && escritos < ABytes.size()) {
        const ssize_t n = ::write(descriptor, ABytes.data() + escritos, ABytes.size() - escritos);
        if (n > 0)
            escritos += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            bien = false;
    }
    bien = bien && ::fsync(descriptor) == 0;
    return ::close(descriptor) == 0 && bien;
}

// An entry name is a relative path inside the runtime folder.
fs::path RutaDeEntrada(const fs::path& ACarpeta, const std::string& ANombre) {
    const fs::path relativa(ANombre);
    bool valida = !ANombre.empty() && relativa.is_relative();
    for (const auto& parte : relativa)
        valida = valida && parte != "..";
    if (!valida)
        throw EEntradaSalida(
            fmt::format("El archivo del runtime SSH contiene un nombre no válido: {}", ANombre));
    return ACarpeta / relativa;
}

[[noreturn]] void ErrorZip(zip_error_t* AError) {
    const std::string texto = zip_error_strerror(AError);
    zip_error_fini(AError);
    throw EEntradaSalida(fmt::format("No se pudo leer el archivo del runtime SSH ({}).", texto));
}

std::string LeerEntrada(zip_t* AZip, zip_uint64_t AIndice, zip_uint64_t ATamano) {
    zip_file_t* entrada = zip_fopen_index(AZip, AIndice, 0);
    if (entrada == nullptr)
        ErrorZip(zip_get_error(AZip));
    std::string bytes(ATamano, '\0');
    zip_uint64_t leidos = 0;
    while (leidos < ATamano) {
        const zip_int64_t n = zip_fread(entrada, bytes.data() + leidos, ATamano - leidos);
        if (n <= 0) {
            zip_error_t error;
            zip_error_init(&error);
            zip_error_set(&error, ZIP_ER_READ, 0);
            zip_fclose(entrada);
            ErrorZip(&error);
        }
        leidos += static_cast<zip_uint64_t>(n);
    }
    zip_fclose(entrada);
    return bytes;
}

} // namespace

void EscribirSiDistinto(const fs::path& ADestino, std::string_view ABytes) {
    const std::string esperado = DigestoHex(ABytes);
    if (ArchivoCoincide(ADestino, esperado))
        return;
    const fs::path temporal = ADestino.string() + "." + NuevoGuid() + ".tmp";
    const bool hecho =
        EscribirTemporal(temporal, ABytes) && ::rename(temporal.c_str(), ADestino.c_str()) == 0;
    ::unlink(temporal.c_str());
    if (!hecho && !ArchivoCoincide(ADestino, esperado))
        throw EEntradaSalida(
            fmt::format("No se pudo preparar {} para SSH.", ADestino.filename().string()));
}

fs::path PrepararRuntimeSsh(std::string_view AArchivo) {
    const fs::path carpeta =
        CarpetaDatosUsuario() / "almacora" / "runtime-ssh" / DigestoHex(AArchivo);

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* fuente = zip_source_buffer_create(AArchivo.data(), AArchivo.size(), 0, &error);
    if (fuente == nullptr)
        ErrorZip(&error);
    zip_t* zip = zip_open_from_source(fuente, ZIP_RDONLY, &error);
    if (zip == nullptr) {
        zip_source_free(fuente);
        ErrorZip(&error);
    }
    zip_error_fini(&error);
    try {
        const zip_int64_t total = zip_get_num_entries(zip, 0);
        for (zip_int64_t i = 0; i < total; ++i) {
            zip_stat_t datos;
            if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &datos) != 0)
                ErrorZip(zip_get_error(zip));
            const std::string nombre = datos.name;
            const fs::path destino = RutaDeEntrada(carpeta, nombre);
            if (nombre.back() == '/') {
                CrearCarpetas(destino);
                continue;
            }
            CrearCarpetas(destino.parent_path());
            EscribirSiDistinto(destino, LeerEntrada(zip, static_cast<zip_uint64_t>(i), datos.size));
        }
    } catch (...) {
        zip_discard(zip);
        throw;
    }
    zip_discard(zip);
    return carpeta;
}

namespace {

void* CargarModulo(const fs::path& ARuta, const char* AMensaje) {
    void* modulo = ::dlopen(ARuta.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (modulo == nullptr) {
        // dlopen keeps no error number: a file that is there but does not load
        // counts as not executable.
        const int codigo = ::access(ARuta.c_str(), R_OK) == 0 ? ENOEXEC : errno;
        throw EAlmacora(fmt::format(fmt::runtime(AMensaje), codigo));
    }
    return modulo;
}

template <typename TFuncion>
void EnlazarFuncion(void* AModulo, const char* ANombre, TFuncion& ADestino) {
    void* direccion = ::dlsym(AModulo, ANombre);
    if (direccion == nullptr)
        throw EAlmacora(fmt::format("No se encuentra {} en libssh2.", ANombre));
    ADestino = reinterpret_cast<TFuncion>(direccion);
}

} // namespace

TApiSsh2::TApiSsh2(std::string_view AArchivo) {
    try {
        const fs::path carpeta = PrepararRuntimeSsh(AArchivo);
        FModuloTls.reset(
            CargarModulo(carpeta / "libssl.so.3", "No se pudo cargar OpenSSL de Almacora ({})."));
        FModulo.reset(CargarModulo(carpeta / "ssh" / "libssh2.so.1",
                                   "No se pudo cargar libssh2 de Almacora ({})."));
        decltype(&libssh2_init) iniciar = nullptr;
        EnlazarFuncion(FModulo.get(), "libssh2_init", iniciar);
        EnlazarFuncion(FModulo.get(), "libssh2_exit", FSalir);
        EnlazarFuncion(FModulo.get(), "libssh2_session_init_ex", CrearSesion);
        EnlazarFuncion(FModulo.get(), "libssh2_session_free", LiberarSesion);
        EnlazarFuncion(FModulo.get(), "libssh2_session_set_blocking", Bloqueante);
        EnlazarFuncion(FModulo.get(), "libssh2_session_set_timeout", TiempoEspera);
        EnlazarFuncion(FModulo.get(), "libssh2_session_method_pref", PreferirMetodo);
        EnlazarFuncion(FModulo.get(), "libssh2_session_handshake", Negociar);
        EnlazarFuncion(FModulo.get(), "libssh2_hostkey_hash", Huella);
        EnlazarFuncion(FModulo.get(), "libssh2_userauth_password_ex", Autenticar);
        EnlazarFuncion(FModulo.get(), "libssh2_session_last_errno", UltimoError);
        EnlazarFuncion(FModulo.get(), "libssh2_keepalive_config", ConfigurarKeepAlive);
        EnlazarFuncion(FModulo.get(), "libssh2_keepalive_send", EnviarKeepAlive);
        EnlazarFuncion(FModulo.get(), "libssh2_channel_direct_tcpip_ex", AbrirCanal);
        EnlazarFuncion(FModulo.get(), "libssh2_channel_free", LiberarCanal);
        EnlazarFuncion(FModulo.get(), "libssh2_channel_read_ex", LeerCanal);
        EnlazarFuncion(FModulo.get(), "libssh2_channel_write_ex", EscribirCanal);
        EnlazarFuncion(FModulo.get(), "libssh2_channel_eof", FinCanal);
        EnlazarFuncion(FModulo.get(), "libssh2_channel_window_write_ex", VentanaEscritura);
        EnlazarFuncion(FModulo.get(), "libssh2_channel_send_eof", EnviarFinCanal);
        EnlazarFuncion(FModulo.get(), "libssh2_session_block_directions", DireccionesBloqueo);
        if (iniciar(0) != 0)
            throw EAlmacora("No se pudo inicializar libssh2 de Almacora.");
        FInicializada = true;
    } catch (...) {
        Liberar();
        throw;
    }
}

TApiSsh2::~TApiSsh2() {
    Liberar();
}

void TApiSsh2::Liberar() {
    if (FInicializada)
        FSalir();
    FInicializada = false;
    FModulo.reset();
    FModuloTls.reset();
    FModuloCrypto.reset();
}

std::shared_ptr<TApiSsh2> ObtenerApiSsh2() {
    static std::mutex control;
    static std::shared_ptr<TApiSsh2> compartida;
    const std::lock_guard bloqueo(control);
    if (!compartida)
        compartida = std::make_shared<TApiSsh2>();
    return compartida;
}

} // namespace almacora
