#include "preparador/PreparadorSuite.h"

#include "accesodatos/Conexion.h"
#include "accesodatos/Consulta.h"
#include "accesodatos/Script.h"
#include "comun/Errores.h"
#include "comun/RutasSeguras.h"
#include "comun/Texto.h"
#include "conexiones/ErroresBBDD.h"
#include "conexiones/UniDataConexionFabrica.h"
#include "perfiles/ConexionPerfil.h"
#include "perfiles/ConexionPerfilIni.h"
#include "perfiles/ConfiguracionIni.h"
#include "preparador/ArgumentosPasarelo.h"
#include "preparador/ScriptsLibranel.h"

#include <filesystem>
#include <utility>

namespace almacora {

namespace fs = std::filesystem;

namespace {

// The failure's own text with both passwords masked, led by why the SSH tunnel
// stopped when it did: that is the cause, and what the database client saw
// ("unexpected eof", a lost connection) only its consequence. A database failure
// (server or client library) leads with the suite's Spanish sentence for its
// code, the text kept after it as the detail. Only outside texts are masked: the
// fixed sentences reveal nothing of a password.
std::string Diagnostico(std::string_view ATexto, TCategoriaError ACategoria, int ACodigo,
                        const std::string& AMotivoTunel,
                        const TConfiguracionConexionResuelta& AConfiguracion) {
    const auto ocultar = [&](std::string_view AOtro) {
        return OcultarCredenciales(AOtro, AConfiguracion.Credencial, AConfiguracion.CredencialSsh);
    };
    std::string texto;
    if (!AMotivoTunel.empty())
        texto = "El túnel SSH se había detenido: " + ocultar(AMotivoTunel) + "\n";
    const std::string oculto = ocultar(ATexto);
    if (ACategoria != ceBaseDatos)
        return texto + oculto;
    const TMotorBBDD motor = AConfiguracion.Perfil.Motor;
    texto += FormatearErrorBBDD(motor == mbMariaDB, EtiquetaMotorBBDD(motor), std::string_view(),
                                ACodigo, oculto, true);
    // Through the tunnel the client connects to 127.0.0.1, and Connector/C checks
    // the server's certificate against that address (2026: the TLS handshake
    // failed). Only a failed certificate check, with the tunnel still up.
    if (ACodigo == 2026 && AMotivoTunel.empty() && AConfiguracion.Perfil.Ssh.Habilitado &&
        !AConfiguracion.Perfil.RutaCertificadoCA.empty() &&
        MinusculasAscii(ATexto).find("certificate") != std::string::npos)
        texto += "\nA través del túnel SSH la conexión va a 127.0.0.1: el certificado del "
                 "servidor de base de datos debe nombrar 127.0.0.1 y estar firmado por la CA "
                 "del perfil.";
    return texto;
}

} // namespace

TPreparadorSuite::TPreparadorSuite(std::vector<std::string> AArgumentos, std::ostream& ASalida)
    : FArgumentos(std::move(AArgumentos)), FSalida(ASalida) {}

TPreparadorSuite::~TPreparadorSuite() = default;

void TPreparadorSuite::Ejecutar() {
    FMensajeDiagnostico.clear();
    FMotivoTunel.clear();
    TConfiguracionConexionResuelta configuracion;
    auto limpiar = [&] {
        FConexion.reset();
        configuracion.BorrarCredenciales();
    };
    try {
        EjecutarCon(configuracion);
    } catch (const EAlmacora& e) {
        FMensajeDiagnostico =
            Diagnostico(e.what(), e.Categoria(), e.Codigo(), FMotivoTunel, configuracion);
        limpiar();
        throw;
    } catch (const std::exception& e) {
        FMensajeDiagnostico = Diagnostico(e.what(), ceGeneral, 0, FMotivoTunel, configuracion);
        limpiar();
        throw;
    }
    limpiar();
}

void TPreparadorSuite::EjecutarCon(TConfiguracionConexionResuelta& AConfiguracion) {
    const TOperacionPasarelo operacion = LeerOperacionPasarelo(FArgumentos);
    const std::string& rutaPerfil = FArgumentos[1];
    std::error_code error;
    // A descriptor handed to the program (standard input, say) is checked by
    // the reader, which says what it holds when it is no file.
    if (!DescriptorNombrado(rutaPerfil) && !fs::is_regular_file(fs::path(rutaPerfil), error))
        throw EArchivoNoEncontrado("Instale y configure Almacora.");
    // Opened once and read from that one open file, never found again by its
    // name: a profile that goes away meanwhile fails, it never reads as defaults.
    TArchivoIni perfil(rutaPerfil);
    if (!perfil.Existe())
        throw EArchivoNoEncontrado("Instale y configure Almacora.");

    AConfiguracion = LeerConfiguracionConexion(perfil);
    if (AConfiguracion.Perfil.Motor != mbMariaDB)
        throw EArgumento("Se requiere una conexión MariaDB.");
    // One short run: pooling would only keep a link open after the work is done.
    AConfiguracion.Perfil.Pool.Habilitado = false;

    std::shared_ptr<IFabricaConexionesUniDAC> fabrica =
        CrearFabricaConexiones(AConfiguracion, std::string());
    // The connection goes first, also on failure; the factory follows at scope end.
    struct TLiberarConexion {
        std::unique_ptr<datos::TConexion>& Conexion;
        ~TLiberarConexion() { Conexion.reset(); }
    } liberar{FConexion};
    FConexion = fabrica->CrearConexion();
    try {
        fabrica->Conectar(FConexion.get());
        const std::string& baseDatos = AConfiguracion.Perfil.BaseDatos;
        if (!ExisteTabla(baseDatos, "rms_empresas"))
            throw EArgumento("La base de Almacora no está preparada.");
        if (operacion == TOperacionPasarelo::Libranel)
            PrepararLibranel(FArgumentos.size() > 2 ? FArgumentos[2] : std::string(), baseDatos);
    } catch (...) {
        // A tunnel that stopped shows to the database client only as a lost
        // connection; its own reason goes with the diagnosis.
        FMotivoTunel = MotivoFinTunel(*FConexion);
        throw;
    }
}

bool TPreparadorSuite::ExisteTabla(const std::string& ABase, const std::string& ATabla) {
    datos::TConsulta consulta(*FConexion);
    consulta.AsignarSQL("SELECT 1 FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = :BASE AND "
                        "TABLE_NAME = :TABLA");
    consulta.AsignarParametro("BASE", ABase);
    consulta.AsignarParametro("TABLA", ATabla);
    consulta.Abrir();
    return !consulta.Vacia();
}

void TPreparadorSuite::PrepararLibranel(const std::string& ACarpeta,
                                        const std::string& ABaseDatos) {
    const std::vector<fs::path> scripts = ListarScriptsLibranel(ACarpeta);
    if (scripts.empty())
        throw EArgumento("Faltan los scripts de Libranel.");

    const bool existia = ExisteTabla("libranel", "lbn_empresas");
    if (existia)
        FConexion->Ejecutar("USE `libranel`");

    fs::path verificador;
    for (const fs::path& ruta : scripts) {
        const std::string nombre = ruta.filename().string();
        if (EsVerificador(nombre)) {
            verificador = ruta;
            continue;
        }
        if (existia && EsScriptCreacion(nombre))
            continue;
        // Flushed before the script runs, so a caller sees which script was under way.
        FSalida << nombre << '\n' << std::flush;
        EjecutarScript(ruta);
    }
    if (verificador.empty())
        throw EArgumento("Falta el verificador de Libranel.");
    EjecutarScript(verificador);

    if (!existia) {
        datos::TConsulta consulta(*FConexion);
        consulta.AsignarSQL("UPDATE libranel.lbn_empresas SET BASE_DATOS_REMESIAL_EMP = :BASE "
                            "WHERE CODIGO_EMP = '001' AND USUARIO_ALTA = 'INSTALADOR'");
        consulta.AsignarParametro("BASE", ABaseDatos);
        consulta.Ejecutar();
    }
}

void TPreparadorSuite::EjecutarScript(const fs::path& ARuta) {
    // Refused whole before anything of it runs; then read as it runs, never held whole.
    ComprobarScriptUtf8(ARuta);
    TFuenteScriptLibranel fuente(ARuta);
    // No error handler: the first failure ends the run, and batches stay on.
    datos::TScript script(*FConexion);
    script.Origen = ARuta.filename().string();
    script.Fuente = fuente;
    struct TFinProgreso {
        TPreparadorSuite& Suite;
        const std::string& Nombre;
        ~TFinProgreso() {
            if (Suite.OnProgreso)
                Suite.OnProgreso(Nombre, 0, 0, true);
        }
    } finProgreso{*this, script.Origen};
    if (OnProgreso)
        script.OnProgreso = [&](std::uint64_t ALeidos) {
            OnProgreso(script.Origen, ALeidos, fuente.Tamano(), false);
        };
    script.Ejecutar();
}

} // namespace almacora
