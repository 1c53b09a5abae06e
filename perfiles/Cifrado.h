// Password protection in profile files: AES-256-CBC under a fixed key and IV,
// PKCS#7 padding, base64. Current format: "AMK2" + base64; legacy format: base64
// under the legacy pair, read but never written. One password always gives the
// same protected text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace almacora {

inline constexpr std::string_view EtiquetaCifradoActual = "AMK2";

// Key text (32 ASCII characters, used as they are) and IV text (its first 16
// ASCII characters are used). Each comes from its environment variable
// (ALMACORA_CLAVE / ALMACORA_IV, ALMACORA_CLAVE_LEGADA / ALMACORA_IV_LEGADA)
// and defaults to the suite's value, so existing profile files stay readable.
struct TParClaveCifrado {
    std::string Clave;
    std::string Iv;
};
TParClaveCifrado ParClaveActual();
TParClaveCifrado ParClaveLegada();

// Current-format protected text. EArgumento when the configured key or IV text is unusable,
// EConversion when the password is not valid UTF-8.
std::string CifrarClave(std::string_view AClave);
// The password from either format, or empty text when it cannot be decrypted. Never raises.
std::string DescifrarClave(std::string_view ATexto) noexcept;

// Base64 of AES-256-CBC(PKCS#7(UTF-8 text)), no tag. EArgumento for an unusable key or IV
// text, EConversion when the text is not valid UTF-8.
std::string CifrarAes(std::string_view ATexto, std::string_view AClave, std::string_view AIv);
// The text, or empty text for anything that is not exactly what CifrarAes would
// have produced under this key and IV. Never raises.
std::string DescifrarAes(std::string_view ATexto, std::string_view AClave,
                         std::string_view AIv) noexcept;

// The bare cipher: AES-256-CBC without padding over whole 16-byte blocks, with a
// 32-byte key and a 16-byte IV taken as raw bytes. False on any failure.
bool AplicarAes256Cbc(bool ACifrar, const std::vector<unsigned char>& AEntrada,
                      std::string_view AClave, std::string_view AIv,
                      std::vector<unsigned char>& ASalida);

} // namespace almacora
