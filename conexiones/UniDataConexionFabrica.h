// The connection factory: turns a resolved connection profile into configured and
// connected data-access connections, and keeps the profile and its passwords for
// its own lifetime (wiped when it dies).
#pragma once

#include "accesodatos/Componente.h"
#include "conexiones/ConexionesIntf.h"
#include "perfiles/ConexionPerfilIni.h"

#include <memory>
#include <mutex>
#include <string>

namespace almacora {

class ITunelMySqlSsh;

// Name of the component that ties a tunnelled connection to its SSH tunnel.
inline constexpr const char* NombreComponenteTunel = "TunelMySqlSsh";

// True when both profiles go through the same SSH tunnel: both enabled, same
// database server (ASCII case ignored) and port, same SSH server (case ignored)
// and port, same SSH user and host-key fingerprint (exact).
bool MismoTunel(const TPerfilConexion& A, const TPerfilConexion& B);

// Ties a tunnelled connection to its tunnel. The connection owns it, so the tunnel
// lives at least as long as any connection going through it.
class TComponenteTunelConexion : public datos::TComponente {
public:
    TComponenteTunelConexion() : datos::TComponente(NombreComponenteTunel) {}
    std::shared_ptr<ITunelMySqlSsh> Tunel;
    TPerfilConexion Perfil; // the profile the tunnel was set up for
};

// Why the SSH tunnel of a tunnelled connection stopped forwarding, when it did
// (the database client then reports only a lost connection); empty otherwise.
std::string MotivoFinTunel(const datos::TConexion& AConexion);

// The tunnel's time-out for a connection time-out in seconds: the milliseconds,
// or the largest 32-bit value once they no longer fit.
std::int32_t TiempoTunelMs(int ATimeoutConexionSeg);

class TFabricaConexionesUniDAC : public IFabricaConexionesUniDAC,
                                 public IEstadoCredencialConexion,
                                 public IConfiguracionTunelSsh {
public:
    // Validates the profile first: a profile the adapters cannot serve leaves no factory.
    TFabricaConexionesUniDAC(const TConfiguracionConexionResuelta& AConfiguracion,
                             const std::string& ARutaIni);
    ~TFabricaConexionesUniDAC() override;
    TFabricaConexionesUniDAC(const TFabricaConexionesUniDAC&) = delete;
    TFabricaConexionesUniDAC& operator=(const TFabricaConexionesUniDAC&) = delete;

    // Fails unless the profile is valid and its engine and SSL mode have an adapter.
    static void ValidarPerfilSoportado(const TPerfilConexion& APerfil);

    void ConfigurarConexion(datos::TConexion* AConexion) override;
    void ConfigurarConexionTemporal(datos::TConexion* AConexion, const TPerfilConexion& APerfil,
                                    const std::string& ACredencial) override;
    void Conectar(datos::TConexion* AConexion) override;
    void ConectarTemporal(datos::TConexion* AConexion, const TPerfilConexion& APerfil,
                          const std::string& ACredencial) override;
    void InicializarSesion(datos::TConexion* AConexion) override;
    void InicializarSesionTemporal(datos::TConexion* AConexion,
                                   const TPerfilConexion& APerfil) override;
    void ActualizarConfiguracion(const TPerfilConexion& APerfil,
                                 const std::string& ACredencial) override;
    void GuardarConfiguracion() override;

    TPerfilConexion PerfilConexion() const override;
    TCapacidadesMotorBBDD CapacidadesMotor() const override;
    std::shared_ptr<IDialectoSql> DialectoSql() const override;
    std::unique_ptr<datos::TConexion> CrearConexion() override;
    TPerfilConexion CrearPerfilAdministrativo(const TPerfilConexion& APerfilBase) const override;
    std::string FormatearError(int ACodigo, const std::string& AMensaje,
                               bool AIncluirDetalle) const override;
    std::string EtiquetaMotor() const override;

    bool TieneCredencial() const override;

    void ActualizarTunelSsh(const TPerfilTunelSsh& APerfil,
                            const std::string& ACredencial) override;
    bool TieneCredencialSsh() const override;

private:
    // The last step of every configuration: routes the connection through the SSH
    // tunnel when the profile enables one, or frees a tunnel component left from an
    // earlier configuration when it does not. A component of another kind named
    // "TunelMySqlSsh" makes it fail before anything else.
    void AplicarTunelSsh(datos::TConexion& AConexion, const TPerfilConexion& APerfil);
    // Drops the cached tunnel (called with FControlTunel held).
    void SoltarTunel();
    TPerfilConexion PerfilActual() const;

    TConfiguracionConexionResuelta FConfiguracion;
    std::shared_ptr<IDialectoSql> FDialectoSql;
    std::string FRutaIni;
    // Guards the SSH part of FConfiguracion and the cached tunnel.
    mutable std::mutex FControlTunel;
    std::shared_ptr<ITunelMySqlSsh> FTunel;
    TPerfilConexion FPerfilTunel;
};

std::shared_ptr<IFabricaConexionesUniDAC>
CrearFabricaConexiones(const TConfiguracionConexionResuelta& AConfiguracion,
                       const std::string& ARutaIni);

} // namespace almacora
