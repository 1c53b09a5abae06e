#include "tunel/ApiSsh2.h"

#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "comun/ErroresSistema.h"
#include "comun/ManejadoresC.h"
#include "comun/RutasSeguras.h"
#include "tunel/ErrorTunel.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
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

// The staging message; it names the file or folder alone.
[[noreturn]] void NoSePudoPreparar(const std::string& ANombre) {
    throw EEntradaSalida(fmt::format("No se pudo preparar {} para SSH.", ANombre));
}

// As OpenSSH checks the path of an authorized-keys file: owned by root or by
// this user and writable by nobody else, except a root-owned sticky folder
// such as /tmp (where others may add entries but not replace ours).
bool NivelSeguro(const struct stat& AEstado) {
    if (AEstado.st_uid != 0 && AEstado.st_uid != ::geteuid())
        return false;
    if ((AEstado.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    return S_ISDIR(AEstado.st_mode) && AEstado.st_uid == 0 && (AEstado.st_mode & S_ISVTX) != 0;
}

// Walks ACarpeta (absolute) from "/" one level at a time, never through a link,
// creating missing levels readable by their owner only; every level must be
// NivelSeguro. Nobody else can then swap anything below it.
void AbrirCarpetaSegura(const fs::path& ACarpeta) {
    TDescriptor actual(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string nombre = "/";
    for (auto parte = ACarpeta.begin();; ++parte) {
        struct stat estado {};
        if (!actual || ::fstat(actual.Obtener(), &estado) != 0 || !NivelSeguro(estado))
            NoSePudoPreparar(nombre);
        while (parte != ACarpeta.end() && (parte->empty() || *parte == "/" || *parte == "."))
            ++parte;
        if (parte == ACarpeta.end())
            return;
        nombre = parte->string();
        constexpr int ModoNivel = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        TDescriptor siguiente(::openat(actual.Obtener(), nombre.c_str(), ModoNivel));
        if (!siguiente && errno == ENOENT &&
            (::mkdirat(actual.Obtener(), nombre.c_str(), 0700) == 0 || errno == EEXIST))
            siguiente.Restablecer(::openat(actual.Obtener(), nombre.c_str(), ModoNivel));
        actual = std::move(siguiente);
    }
}

// A link, a FIFO or anything else but a regular file in place of a staged file
// never matches: it is replaced, neither followed nor waited on.
bool ArchivoCoincide(const fs::path& ARuta, const std::string& ADigesto) {
    const TDescriptor descriptor = AbrirArchivoRegular(AT_FDCWD, ARuta.c_str());
    std::string bytes;
    return descriptor && LeerDescriptorCompleto(descriptor.Obtener(), bytes) &&
           DigestoHex(bytes) == ADigesto;
}

bool EscribirTemporal(const fs::path& ARuta, std::string_view ABytes) {
    TDescriptor descriptor(
        ::open(ARuta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!descriptor)
        return false;
    const bool bien = EscribirDescriptorCompleto(descriptor.Obtener(), ABytes);
    return descriptor.Cerrar() && bien;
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
    const TManejadorC<zip_file_t, zip_fclose> entrada(zip_fopen_index(AZip, AIndice, 0));
    if (!entrada)
        ErrorZip(zip_get_error(AZip));
    std::string bytes(ATamano, '\0');
    zip_uint64_t leidos = 0;
    while (leidos < ATamano) {
        const zip_int64_t n = zip_fread(entrada.get(), bytes.data() + leidos, ATamano - leidos);
        if (n <= 0) {
            zip_error_t error;
            zip_error_init(&error);
            zip_error_set(&error, ZIP_ER_READ, 0);
            ErrorZip(&error);
        }
        leidos += static_cast<zip_uint64_t>(n);
    }
    return bytes;
}

// The staged runtime: its folder and the digest of each file the archive put there.
struct TRuntimePreparado {
    fs::path Carpeta;
    std::map<std::string, std::string> Digestos;
};

TRuntimePreparado PrepararRuntime(std::string_view AArchivo) {
    // The user's (and root's) own links on the way to the data folder are their
    // choice and are followed, anybody else's are refused; what they lead to is
    // checked level by level like the rest.
    const fs::path base = ResolverEnlacesConfiables(CarpetaDatosUsuario());
    TRuntimePreparado runtime{base / "almacora" / "runtime-ssh" / DigestoHex(AArchivo), {}};
    AbrirCarpetaSegura(runtime.Carpeta);

    zip_error_t errorZip;
    zip_error_init(&errorZip);
    zip_source_t* fuente = zip_source_buffer_create(AArchivo.data(), AArchivo.size(), 0, &errorZip);
    if (fuente == nullptr)
        ErrorZip(&errorZip);
    const TManejadorC<zip_t, zip_discard> zip(zip_open_from_source(fuente, ZIP_RDONLY, &errorZip));
    if (!zip) {
        zip_source_free(fuente);
        ErrorZip(&errorZip);
    }
    zip_error_fini(&errorZip);
    const zip_int64_t total = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < total; ++i) {
        zip_stat_t datos;
        if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &datos) != 0)
            ErrorZip(zip_get_error(zip.get()));
        const std::string nombre = datos.name;
        const fs::path destino = RutaDeEntrada(runtime.Carpeta, nombre);
        if (nombre.back() == '/') {
            AbrirCarpetaSegura(destino);
            continue;
        }
        AbrirCarpetaSegura(destino.parent_path());
        const std::string bytes = LeerEntrada(zip.get(), static_cast<zip_uint64_t>(i), datos.size);
        EscribirSiDistinto(destino, bytes);
        runtime.Digestos[nombre] = DigestoHex(bytes);
    }
    return runtime;
}

} // namespace

void EscribirSiDistinto(const fs::path& ADestino, std::string_view ABytes) {
    const std::string esperado = DigestoHex(ABytes);
    if (ArchivoCoincide(ADestino, esperado))
        return;
    const fs::path temporal = ADestino.string() + "." + NuevoGuid() + ".tmp";
    const bool hecho =
        EscribirTemporal(temporal, ABytes) && ::rename(temporal.c_str(), ADestino.c_str()) == 0;
    const int codigo = hecho ? 0 : (errno != 0 ? errno : EIO);
    ::unlink(temporal.c_str());
    if (!hecho && !ArchivoCoincide(ADestino, esperado))
        throw EEntradaSalida(fmt::format("No se pudo preparar {} para SSH: {}.",
                                         ADestino.filename().string(), TextoErrorSistema(codigo)),
                             codigo);
}

fs::path PrepararRuntimeSsh(std::string_view AArchivo) {
    return PrepararRuntime(AArchivo).Carpeta;
}

namespace {

// Loads a staged library from the very descriptor whose content was checked, so
// nothing can change between the check and the load. The descriptor stays open in AAbiertos
// until all are loaded: the loader knows a library by its name, and a reused
// descriptor number would look like the library before.
TModuloDinamico CargarModulo(const TRuntimePreparado& ARuntime, const std::string& ANombre,
                             const char* AMensaje, std::vector<TDescriptor>& AAbiertos) {
    const fs::path ruta = ARuntime.Carpeta / ANombre;
    const TDescriptor& archivo =
        AAbiertos.emplace_back(AbrirArchivoRegular(AT_FDCWD, ruta.c_str()));
    if (!archivo && errno == EINVAL)
        NoSePudoPreparar(ruta.filename().string());
    if (!archivo)
        throw ETunel(fmt::format(fmt::runtime(AMensaje), TextoErrorSistema(errno)));
    struct stat estado {};
    std::string bytes;
    const auto esperado = ARuntime.Digestos.find(ANombre);
    if (::fstat(archivo.Obtener(), &estado) != 0 || !S_ISREG(estado.st_mode) ||
        !NivelSeguro(estado) || !LeerDescriptorCompleto(archivo.Obtener(), bytes) ||
        esperado == ARuntime.Digestos.end() || DigestoHex(bytes) != esperado->second)
        NoSePudoPreparar(ruta.filename().string());
    const std::string porDescriptor = fmt::format("/proc/self/fd/{}", archivo.Obtener());
    TModuloDinamico modulo(::dlopen(porDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!modulo)
        // dlopen keeps no error number: a file that is there but does not load
        // counts as not executable.
        throw ETunel(fmt::format(fmt::runtime(AMensaje), TextoErrorSistema(ENOEXEC)));
    return modulo;
}

template <typename TFuncion>
void EnlazarFuncion(void* AModulo, const char* ANombre, TFuncion& ADestino) {
    void* direccion = ::dlsym(AModulo, ANombre);
    if (direccion == nullptr)
        throw ETunel(fmt::format("No se encuentra {} en libssh2.", ANombre));
    ADestino = reinterpret_cast<TFuncion>(direccion);
}

} // namespace

TApiSsh2::TApiSsh2(std::string_view AArchivo) {
    try {
        const TRuntimePreparado runtime = PrepararRuntime(AArchivo);
        const char* sinOpenSsl = "No se pudo cargar OpenSSL de Almacora: {}.";
        std::vector<TDescriptor> abiertos;
        // libcrypto first: libssl and libssh2 then find it loaded under its name.
        FModuloCrypto = CargarModulo(runtime, "libcrypto.so.3", sinOpenSsl, abiertos);
        FModuloTls = CargarModulo(runtime, "libssl.so.3", sinOpenSsl, abiertos);
        FModulo = CargarModulo(runtime, "ssh/libssh2.so.1",
                               "No se pudo cargar libssh2 de Almacora: {}.", abiertos);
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
            throw ETunel("No se pudo inicializar libssh2 de Almacora.");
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
