// The preparer of one pasarelo run: reads the profile, opens one MariaDB
// connection through the connection factory, checks that the invoicing database
// is prepared and, for "libranel", prepares the accounting database.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace almacora {

namespace datos {
class TConexion;
}
struct TConfiguracionConexionResuelta;

class TPreparadorSuite {
public:
    // AArgumentos: the command line after the program name. Script names run by
    // "libranel" are written to ASalida, one a line.
    TPreparadorSuite(std::vector<std::string> AArgumentos, std::ostream& ASalida);
    ~TPreparadorSuite();
    TPreparadorSuite(const TPreparadorSuite&) = delete;
    TPreparadorSuite& operator=(const TPreparadorSuite&) = delete;

    // The whole run; fails by raising an error with a Spanish message.
    void Ejecutar();

    // Raised while a script runs, as its text is read (bytes read of ATotal), and once
    // more with AFin when it ends, however it ends.
    std::function<void(const std::string& AScript, std::uint64_t ALeidos, std::uint64_t ATotal,
                       bool AFin)>
        OnProgreso;

    // The message of the last failure of Ejecutar with the run's passwords masked,
    // for diagnostics only.
    const std::string& MensajeDiagnostico() const { return FMensajeDiagnostico; }

private:
    void EjecutarCon(TConfiguracionConexionResuelta& AConfiguracion);
    bool ExisteTabla(const std::string& ABase, const std::string& ATabla);
    void PrepararLibranel(const std::string& ACarpeta, const std::string& ABaseDatos);
    void EjecutarScript(const std::filesystem::path& ARuta);

    std::vector<std::string> FArgumentos;
    std::ostream& FSalida;
    std::unique_ptr<datos::TConexion> FConexion;
    std::string FMensajeDiagnostico;
    // Why the connection's SSH tunnel stopped during the failed run, if it did.
    std::string FMotivoTunel;
};

} // namespace almacora
