/*
 * Runs the engine as a child process and turns a failed run into a readable message.
 * EjecutarMotorEn builds the arguments and a marked environment, opens a capture file, and starts
 * the engine with posix_spawn in its own process group, with input from /dev/null and output into
 * the capture. It then waits for the exit without reaping, tells the cancellation, kills any
 * leftovers, and only then reaps. TCancelacionMotor is shared with other threads under one mutex:
 * the runner calls Comenzar, Iniciado and Terminado in that order, and Cancelar or Forzar may
 * arrive at any point. The small RAII classes undo each setup step on every exit path.
 */
#include "escritorio/motor/NominaMotor.h"

#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "comun/ErroresSistema.h"
#include "comun/ManejadoresC.h"
#include "comun/Texto.h"
#include "escritorio/ficha/ArchivoFicha.h"
#include "escritorio/motor/RestosMotor.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace almacora {

namespace {

// Used only when the whole capture trims to nothing.
constexpr std::string_view SinResultado = "El motor de generación terminó sin un resultado.";

// The capture file and /dev/null for one run; the capture file is removed
// however the run ends.
class TCaptura {
public:
    TCaptura() {
        const auto carpeta = CarpetaTemporalUsuario();
        FRuta = (carpeta / "tmpXXXXXX").string();
        // mkostemp replaces the XXXXXX in FRuta in place. O_CLOEXEC keeps the descriptor out of
        // other children; the engine still gets it because a dup2 onto 1 and 2 makes copies
        // without that flag.
        FDescriptor.Restablecer(mkostemp(FRuta.data(), O_CLOEXEC));
        if (!FDescriptor) {
            // errno is read at once, before any other call can overwrite it.
            const int codigo = errno;
            FRuta.clear();
            throw EEntradaSalida("No se pudo crear el archivo temporal en " + carpeta.string() +
                                 ": " + TextoErrorSistema(codigo) + ".");
        }
        FNulo.Restablecer(open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!FNulo) {
            // The destructor does not run for a half-built object: the capture
            // file must not outlive this failure.
            const int codigo = errno;
            Liberar();
            LanzarErrorSistemaEn("No se pudo abrir", "/dev/null", codigo);
        }
    }
    ~TCaptura() { Liberar(); }
    TCaptura(const TCaptura&) = delete;
    TCaptura& operator=(const TCaptura&) = delete;

    int Descriptor() const { return FDescriptor.Obtener(); }
    int Nulo() const { return FNulo.Obtener(); }
    const std::string& Ruta() const { return FRuta; }
    // Closes the parent's write end before the capture is read; the file itself stays until the
    // destructor.
    void CerrarEscritura() { FDescriptor.Restablecer(); }

private:
    void Liberar() {
        FDescriptor.Restablecer();
        FNulo.Restablecer();
        if (!FRuta.empty())
            unlink(FRuta.c_str());
        // Clearing the path makes a second Liberar, such as the destructor's after a failed
        // constructor, unlink nothing.
        FRuta.clear();
    }

    std::string FRuta;
    TDescriptor FDescriptor;
    TDescriptor FNulo;
};

// Adds a close for every descriptor above standard error that is open now.
// Only for a C library without closefrom in its spawn actions.
[[maybe_unused]] int CerrarHeredadosUnoAUno(posix_spawn_file_actions_t& AAcciones) {
    std::error_code error;
    // Lists this process's open descriptors now; the child runs these closes after the dup2
    // actions, so 0 to 2 already hold their copies.
    for (const auto& entrada : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int descriptor = std::atoi(entrada.path().filename().c_str());
        // Descriptors 0 to 2 are replaced by the dup2 actions and must stay open.
        if (descriptor > STDERR_FILENO)
            if (const int codigo = posix_spawn_file_actions_addclose(&AAcciones, descriptor))
                return codigo;
    }
    // If /proc/self/fd cannot be read, its error code is returned so the spawn is not attempted.
    return error ? error.value() : 0;
}

// Standard input from /dev/null, output and error into the capture file, and
// nothing else: descriptors Salariano inherited from whoever started it (or
// opened without close-on-exec) never reach the engine.
class TAccionesHijo {
public:
    TAccionesHijo(const TCaptura& ACaptura, const std::filesystem::path& AMotor) {
        if (const int codigo = posix_spawn_file_actions_init(&FAcciones))
            LanzarErrorSistemaEn("No se pudo preparar el inicio del motor", AMotor, codigo);
        int codigo = posix_spawn_file_actions_adddup2(&FAcciones, ACaptura.Nulo(), STDIN_FILENO);
        if (!codigo)
            codigo =
                posix_spawn_file_actions_adddup2(&FAcciones, ACaptura.Descriptor(), STDOUT_FILENO);
        if (!codigo)
            codigo =
                posix_spawn_file_actions_adddup2(&FAcciones, ACaptura.Descriptor(), STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // Added after the dup2 actions, so the originals of the capture and /dev/null descriptors
        // are closed in the child along with anything inherited.
        if (!codigo)
            codigo = posix_spawn_file_actions_addclosefrom_np(&FAcciones, STDERR_FILENO + 1);
#else
        if (!codigo)
            codigo = CerrarHeredadosUnoAUno(FAcciones);
#endif
        // The destructor does not run when the constructor throws, so the actions are destroyed
        // here. The failure at init returns earlier because nothing was initialised.
        if (codigo) {
            posix_spawn_file_actions_destroy(&FAcciones);
            LanzarErrorSistemaEn("No se pudo preparar el inicio del motor", AMotor, codigo);
        }
    }
    ~TAccionesHijo() {
        posix_spawn_file_actions_destroy(&FAcciones);
    }
    TAccionesHijo(const TAccionesHijo&) = delete;
    TAccionesHijo& operator=(const TAccionesHijo&) = delete;
    const posix_spawn_file_actions_t* Acciones() const {
        return &FAcciones;
    }

private:
    posix_spawn_file_actions_t FAcciones;
};

// Invalid UTF-8 in the engine's output becomes U+FFFD, so the message stays valid text.
std::string Utf8Saneado(std::string_view ABytes) {
    std::string salida;
    std::size_t i = 0;
    // Each lead byte chooses a sequence length: 0xF0 and above 4, 0xE0 and above 3, 0xC0 and above
    // 2, anything else 1. A sequence cut short by the end of the input, or one EsUtf8Valido
    // rejects, costs one replacement and one byte. Decoding then resumes at the next byte, so one
    // bad byte does not swallow the valid text after it.
    while (i < ABytes.size()) {
        std::size_t largo = 1;
        const auto c = static_cast<unsigned char>(ABytes[i]);
        if (c >= 0xF0)
            largo = 4;
        else if (c >= 0xE0)
            largo = 3;
        else if (c >= 0xC0)
            largo = 2;
        const std::string_view trozo = ABytes.substr(i, largo);
        if (trozo.size() == largo && EsUtf8Valido(trozo)) {
            salida += trozo;
            i += largo;
        } else {
            salida += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return salida;
}

// The "error" member may hold any JSON value. Strings and numbers come back as their text,
// booleans and null as their literal words, and objects or arrays as compact JSON.
std::string TextoDeError(const TValorJson& AValor) {
    switch (AValor.Tipo()) {
    case TTipoJson::tjTexto:
    case TTipoJson::tjNumero:
        return AValor.ComoTexto();
    case TTipoJson::tjBooleano:
        return AValor.ComoBooleano() ? "true" : "false";
    case TTipoJson::tjNulo:
        return "null";
    default:
        return JsonCompacto(AValor);
    }
}

// The engine leads a process group of its own, so cancelling reaches its children.
class TAtributosHijo {
public:
    explicit TAtributosHijo(const std::filesystem::path& AMotor) {
        if (const int codigo = posix_spawnattr_init(&FAtributos))
            LanzarErrorSistemaEn("No se pudo preparar el inicio del motor", AMotor, codigo);
        // A process group of 0 makes the child's group number equal to its own pid, which is why
        // the pid serves as the group later on.
        int codigo = posix_spawnattr_setflags(&FAtributos, POSIX_SPAWN_SETPGROUP);
        if (!codigo)
            codigo = posix_spawnattr_setpgroup(&FAtributos, 0);
        if (codigo) {
            posix_spawnattr_destroy(&FAtributos);
            LanzarErrorSistemaEn("No se pudo preparar el inicio del motor", AMotor, codigo);
        }
    }
    ~TAtributosHijo() { posix_spawnattr_destroy(&FAtributos); }
    TAtributosHijo(const TAtributosHijo&) = delete;
    TAtributosHijo& operator=(const TAtributosHijo&) = delete;
    const posix_spawnattr_t* Atributos() const { return &FAtributos; }

private:
    posix_spawnattr_t FAtributos;
};

// Tells the cancellation that the engine is over, on every way out of the run.
class TFinDeRun {
public:
    explicit TFinDeRun(TCancelacionMotor* ACancelacion) : FCancelacion(ACancelacion) {}
    ~TFinDeRun() { Avisar(); }
    TFinDeRun(const TFinDeRun&) = delete;
    TFinDeRun& operator=(const TFinDeRun&) = delete;
    // Clearing the pointer makes the destructor's call do nothing once Avisar has run, so
    // Terminado is called only once.
    void Avisar() {
        if (FCancelacion)
            FCancelacion->Terminado();
        FCancelacion = nullptr;
    }

private:
    TCancelacionMotor* FCancelacion;
};

} // namespace

// A negative pid addresses the whole group. A group of 0 means no engine is running, so nothing is
// sent. Callers hold FCerrojo.
void TCancelacionMotor::Senalar(int ASenal) {
    if (FGrupo > 0)
        kill(-FGrupo, ASenal);
}

// If the engine has not started, only the flag is set; Iniciado replays the signal once the group
// exists.
void TCancelacionMotor::Cancelar() {
    const std::lock_guard cerrojo(FCerrojo);
    FCancelada = true;
    Senalar(SIGTERM);
}

void TCancelacionMotor::Forzar() {
    const std::lock_guard cerrojo(FCerrojo);
    FCancelada = FForzada = true;
    Senalar(SIGKILL);
}

bool TCancelacionMotor::Cancelada() const {
    const std::lock_guard cerrojo(FCerrojo);
    return FCancelada;
}

// The predicate covers spurious wakeups and an engine that has already ended, or never ran, which
// returns true at once.
bool TCancelacionMotor::EsperarFin(std::chrono::milliseconds APlazo) {
    std::unique_lock cerrojo(FCerrojo);
    return FFin.wait_for(cerrojo, APlazo, [this] { return !FEnMarcha; });
}

// The cancellation flags are never reset, so once an object is cancelled every later run on it
// starts nothing.
bool TCancelacionMotor::Comenzar() {
    const std::lock_guard cerrojo(FCerrojo);
    FEnMarcha = !FCancelada;
    return FEnMarcha;
}

// A cancel or force that came between Comenzar and the spawn found no group to signal; it is
// delivered here, the stronger signal winning.
void TCancelacionMotor::Iniciado(pid_t AGrupo) {
    const std::lock_guard cerrojo(FCerrojo);
    FGrupo = AGrupo;
    if (FForzada)
        Senalar(SIGKILL);
    else if (FCancelada)
        Senalar(SIGTERM);
}

// Clearing FGrupo keeps any later Cancelar from signalling a group number that could be reused
// after reaping.
void TCancelacionMotor::Terminado() {
    {
        const std::lock_guard cerrojo(FCerrojo);
        if (FCancelada)
            Senalar(SIGKILL);
        FGrupo = 0;
        FEnMarcha = false;
    }
    // Notified after the lock is released, so woken waiters do not block on it straight away.
    FFin.notify_all();
}

std::filesystem::path CarpetaTemporalUsuario() {
    const char* tmpdir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return tmpdir && *tmpdir ? std::filesystem::path(tmpdir) : std::filesystem::path("/tmp");
}

std::filesystem::path RutaMotor() {
    std::error_code error;
    const auto programa = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        LanzarErrorSistemaEn("No se pudo averiguar la carpeta del programa", "/proc/self/exe",
                             error.value());
    // For example, an executable at /opt/x/app gives /opt/x/motor/motor-salariano.
    return programa.parent_path() / "motor" / "motor-salariano";
}

void EjecutarMotor(const std::vector<std::string>& AArgumentos, TCancelacionMotor* ACancelacion) {
    EjecutarMotorEn(RutaMotor(), AArgumentos, ACancelacion);
}

void ComprobarMotor(const std::filesystem::path& ARutaMotor) {
    std::error_code error;
    const auto tipo = std::filesystem::status(ARutaMotor, error);
    // With an error_code, any failure of status, not only a missing path, gives a status that
    // exists() rejects, so it is reported as a missing engine.
    if (!std::filesystem::exists(tipo) || std::filesystem::is_directory(tipo))
        throw EArchivoNoEncontrado(
            "Falta el motor de Salariano. Abre la aplicación desde su carpeta completa.");
}

void EjecutarMotorEn(const std::filesystem::path& ARutaMotor,
                     const std::vector<std::string>& AArgumentos, TCancelacionMotor* ACancelacion) {
    ComprobarMotor(ARutaMotor);

    std::vector<char*> argv;
    std::string programa = ARutaMotor.string();
    // posix_spawn wants mutable char pointers, so the arguments are copied into strings that
    // outlive the spawn.
    std::vector<std::string> copias(AArgumentos);
    argv.push_back(programa.data());
    for (auto& argumento : copias)
        argv.push_back(argumento.data());
    argv.push_back(nullptr);
    // The mark lets the job find descendants that left the engine's group.
    const std::string marca = NuevaMarcaTrabajo();
    // Any mark inherited from the environment is dropped, so the engine carries only this job's
    // mark.
    std::vector<std::string> entorno = EntornoConMarca(marca);
    std::vector<char*> envp;
    for (auto& variable : entorno)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    // Set up before the spawn, so descendants orphaned during the run are re-parented to this
    // process and can be reaped by TerminarRestos.
    const TAdopcionDescendientes adopcion;

    // The capture is created before Comenzar. If it fails, the run aborts while the cancellation
    // still shows no engine running, so no Terminado is needed.
    TCaptura captura;
    if (ACancelacion && !ACancelacion->Comenzar())
        throw EAlmacora(std::string(OperacionCancelada));
    int estado = 0;
    {
        // Built straight after a successful Comenzar and before anything else that may throw, so
        // FEnMarcha is always reset and EsperarFin wakes.
        TFinDeRun fin(ACancelacion);
        TAccionesHijo acciones(captura, ARutaMotor);
        TAtributosHijo atributos(ARutaMotor);
        pid_t pid = 0;
        // posix_spawn returns its error code instead of setting errno, and it uses the path as
        // given, without a PATH search.
        if (const int codigo = posix_spawn(&pid, programa.c_str(), acciones.Acciones(),
                                           atributos.Atributos(), argv.data(), envp.data()))
            LanzarErrorSistemaEn("No se pudo iniciar el motor", ARutaMotor, codigo);
        if (ACancelacion)
            ACancelacion->Iniciado(pid);
        // Waited for without reaping first: until the engine is reaped its
        // number, and so its group's, stays its own, and cancelling cannot
        // reach a stranger.
        siginfo_t informe{};
        while (waitid(P_PID, static_cast<id_t>(pid), &informe, WEXITED | WNOWAIT) < 0)
            if (errno != EINTR)
                LanzarErrorSistemaEn("No se pudo esperar al motor", ARutaMotor, errno);
        // Called while the engine is a zombie, so a cancelled run's SIGKILL to the group cannot
        // reach a reused number.
        fin.Avisar();
        // The job ends with its engine: nothing it started keeps running.
        TerminarRestos(pid, marca);
        // Only now is the engine reaped and its exit status collected.
        while (waitpid(pid, &estado, 0) < 0)
            if (errno != EINTR)
                LanzarErrorSistemaEn("No se pudo esperar al motor", ARutaMotor, errno);
    }
    captura.CerrarEscritura();
    // A cancellation outranks the exit code, even an exit of 0.
    if (ACancelacion && ACancelacion->Cancelada())
        throw EAlmacora(std::string(OperacionCancelada));
    if (WIFEXITED(estado) && WEXITSTATUS(estado) == 0)
        return;

    std::string salida = LeerArchivoBinario(captura.Ruta());
    // A leading UTF-8 byte order mark would otherwise hide the text of the first line.
    if (salida.starts_with("\xEF\xBB\xBF"))
        salida.erase(0, 3);
    throw EAlmacora(LeerErrorMotor(Utf8Saneado(salida)));
}

std::string LeerErrorMotor(std::string_view ASalida) {
    // Scans lines from last to first. For "progreso\n{\"error\":\"x\"}\n", the empty piece after
    // the final newline is skipped, and the JSON line before it returns "x".
    std::size_t fin = ASalida.size();
    while (true) {
        // The check on fin == 0 keeps fin - 1 from wrapping around when the earlier text is
        // exhausted.
        const std::size_t salto = fin == 0 ? std::string_view::npos : ASalida.rfind('\n', fin - 1);
        const std::size_t inicio = salto == std::string_view::npos ? 0 : salto + 1;
        const std::string linea = Recortar(ASalida.substr(inicio, fin - inicio));
        if (!linea.empty()) {
            try {
                const TValorJson valor = AnalizarJson(linea);
                // JSON that is not an object, or an object without "error", is passed over, and
                // the scan moves on to the earlier lines.
                if (const TValorJson* mensaje = valor.EsObjeto() ? valor.Buscar("error") : nullptr)
                    return TextoDeError(*mensaje);
            } catch (const EConversion&) {
                // Progress lines and stack traces are not JSON.
            }
        }
        // The line starting at offset 0 was the last one left to check.
        if (salto == std::string_view::npos)
            break;
        fin = salto;
    }
    std::string predeterminado = Recortar(ASalida);
    return predeterminado.empty() ? std::string(SinResultado) : predeterminado;
}

std::filesystem::path NuevaRutaTemporal() {
    return CarpetaTemporalUsuario() / ("salariano-" + NuevoGuid() + ".json");
}

} // namespace almacora
