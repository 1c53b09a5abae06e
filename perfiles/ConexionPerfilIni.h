// The profile file and the configuration read from it.
#pragma once

#include "perfiles/RegistrosPerfil.h"

#include <string>
#include <string_view>

namespace almacora {

// A profile together with its credentials, as read from the profile file. The
// passwords are wiped wherever a copy ends: on destruction, before an
// assignment overwrites them, and in the source of a move.
struct TConfiguracionConexionResuelta {
    TPerfilConexion Perfil;
    // Reference in force; only references under "Remesial/BBDD/" are accepted.
    std::string ReferenciaCredencial;
    // Older reference whose credential-store entry goes at the next save; empty if none.
    std::string ReferenciaCredencialAnterior;
    std::string Credencial;    // database password in clear; empty when none was found
    std::string CredencialSsh; // SSH password in clear; empty when none
    // The password came from the credential store; saving moves it into the file.
    bool ProcedeDeFormatoLegado = false;

    TConfiguracionConexionResuelta() = default;
    TConfiguracionConexionResuelta(const TConfiguracionConexionResuelta&) = default;
    // Copies the passwords and wipes them in the source: a moved string may
    // leave its characters behind in the source's own small buffer.
    TConfiguracionConexionResuelta(TConfiguracionConexionResuelta&& AOtra);
    TConfiguracionConexionResuelta& operator=(const TConfiguracionConexionResuelta& AOtra);
    TConfiguracionConexionResuelta& operator=(TConfiguracionConexionResuelta&& AOtra);
    ~TConfiguracionConexionResuelta() { BorrarCredenciales(); }

    bool operator==(const TConfiguracionConexionResuelta&) const = default;

    // Overwrites both passwords with zeros and empties them.
    void BorrarCredenciales();
};

class IAlmacenCredenciales;
class TArchivoIni;

// Reads the profile file (a missing file reads as a profile made of defaults),
// repairing its line breaks and encoding, and finds the passwords: the
// protected text of the file, else the credential store. Raises one error with
// the message of the first problem met. The file is opened once and the
// settings come from the bytes read from it; the repair reaches the disk only
// when the file can be replaced keeping everything about it and losing nothing
// another writer adds (TArchivoIni::Reparar), and is made in memory otherwise.
TConfiguracionConexionResuelta LeerConfiguracionConexion(const std::string& ARuta);
TConfiguracionConexionResuelta LeerConfiguracionConexion(const std::string& ARuta,
                                                         IAlmacenCredenciales& AAlmacen);
// The same from a file already open: a caller that has checked the file is
// there reads the very file it checked.
TConfiguracionConexionResuelta LeerConfiguracionConexion(TArchivoIni& AArchivo);
TConfiguracionConexionResuelta LeerConfiguracionConexion(TArchivoIni& AArchivo,
                                                         IAlmacenCredenciales& AAlmacen);

// Stores the configuration in the file: every key is written into the document
// in memory and the file is replaced once at the end, so a failure at any step
// leaves it exactly as it was. The file is not replaced while another process
// holds it open, nor when its owner, group or attributes cannot be kept: that
// is an EEntradaSalida. The store entry of an older reference is deleted
// only after the file is complete. The record is not changed.
void GuardarConfiguracionConexion(const std::string& ARuta,
                                  const TConfiguracionConexionResuelta& AConfiguracion);
void GuardarConfiguracionConexion(const std::string& ARuta,
                                  const TConfiguracionConexionResuelta& AConfiguracion,
                                  IAlmacenCredenciales& AAlmacen);

// Yes/no key: "1", "true", "yes", "si", "sí", "on" or "0", "false", "no", "off",
// in any letter case; the default when absent; EConversion otherwise.
bool LeerBooleanoIni(const TArchivoIni& AArchivo, std::string_view ASeccion,
                     std::string_view AClave, bool APredeterminado);
// 32-bit integer key; the default when absent; EConversion otherwise (also when empty).
int LeerEnteroIni(const TArchivoIni& AArchivo, std::string_view ASeccion, std::string_view AClave,
                  int APredeterminado);

// Credential references. Every reference in force begins with this, in any letter case.
inline constexpr std::string_view PrefijoReferenciaCredencial = "Remesial/BBDD/";

// Trimmed text with every character (UTF-16 code unit) other than A-Z, a-z,
// 0-9, "-", "." and "_" turned into "_"; "predeterminado" when empty.
std::string SegmentoReferencia(std::string_view ATexto);
// The segment of the file name without folder and extension; the default profile Id.
std::string IdentificadorPerfilArchivo(const std::string& ARuta);
// The older form: prefix + segment of the Id.
std::string ReferenciaCredencialSimple(std::string_view AId);
// The current form: the simple one + "/" + 16 hexadecimal digits of the SHA-256
// of the file's absolute path with its ASCII letters in capitals.
std::string ReferenciaCredencialPerfil(std::string_view AId, const std::string& ARuta);
// EArgumento unless the reference begins with the prefix.
void ComprobarReferenciaPropia(std::string_view AReferencia);
// EArgumento when the reference is blank.
void ComprobarReferenciaCredencial(std::string_view AReferencia);

} // namespace almacora
