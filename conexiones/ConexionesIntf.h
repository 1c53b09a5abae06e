// Interfaces of the connection factory. The factory is reference-counted: it lives
// in a std::shared_ptr and is reached through these interfaces only (cast between
// them with std::dynamic_pointer_cast).
#pragma once

#include "perfiles/RegistrosPerfil.h"

#include <memory>
#include <string>

namespace almacora {

namespace datos {
class TConexion;
}
class IDialectoSql;

// Operations whose name ends in "Temporal" use the profile and password given and
// leave the factory's stored configuration alone; the others use the stored ones.
// A null connection fails with EArgumento "La conexión no está asignada.".
class IConfiguradorConexionesUniDAC {
public:
    virtual ~IConfiguradorConexionesUniDAC() = default;

    virtual void ConfigurarConexion(datos::TConexion* AConexion) = 0;
    virtual void ConfigurarConexionTemporal(datos::TConexion* AConexion,
                                            const TPerfilConexion& APerfil,
                                            const std::string& ACredencial) = 0;
    // Configures, connects and runs the engine's session commands.
    virtual void Conectar(datos::TConexion* AConexion) = 0;
    virtual void ConectarTemporal(datos::TConexion* AConexion, const TPerfilConexion& APerfil,
                                  const std::string& ACredencial) = 0;
    virtual void InicializarSesion(datos::TConexion* AConexion) = 0;
    virtual void InicializarSesionTemporal(datos::TConexion* AConexion,
                                           const TPerfilConexion& APerfil) = 0;
    virtual void ActualizarConfiguracion(const TPerfilConexion& APerfil,
                                         const std::string& ACredencial) = 0;
    // Writes the configuration to the profile file the factory was created with.
    virtual void GuardarConfiguracion() = 0;
};

class IFabricaConexionesUniDAC : public virtual IConfiguradorConexionesUniDAC {
public:
    virtual TPerfilConexion PerfilConexion() const = 0;
    virtual TCapacidadesMotorBBDD CapacidadesMotor() const = 0;
    virtual std::shared_ptr<IDialectoSql> DialectoSql() const = 0;
    // A new configured, not yet connected connection, owned by the caller.
    virtual std::unique_ptr<datos::TConexion> CrearConexion() = 0;
    // The profile pointed at the engine's administrative database; no credentials.
    virtual TPerfilConexion CrearPerfilAdministrativo(const TPerfilConexion& APerfilBase) const = 0;
    // A short Spanish sentence for a database error, the password masked.
    virtual std::string FormatearError(int ACodigo, const std::string& AMensaje,
                                       bool AIncluirDetalle) const = 0;
    virtual std::string EtiquetaMotor() const = 0;
};

class IEstadoCredencialConexion {
public:
    virtual ~IEstadoCredencialConexion() = default;
    virtual bool TieneCredencial() const = 0;
};

class IConfiguracionTunelSsh {
public:
    virtual ~IConfiguracionTunelSsh() = default;
    // New SSH settings; an empty password keeps the current one.
    virtual void ActualizarTunelSsh(const TPerfilTunelSsh& APerfil,
                                    const std::string& ACredencial) = 0;
    virtual bool TieneCredencialSsh() const = 0;
};

} // namespace almacora
