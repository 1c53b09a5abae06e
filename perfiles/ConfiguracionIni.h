// The INI layer of the profile files. A file is read whole into memory, changed
// there and written back in one atomic replace, in the encoding it was found in:
// UTF-16LE or UTF-16BE with their marks; without a mark UTF-8 when the bytes are
// valid UTF-8, else Windows-1252 (what Spanish Windows writes), where every byte
// value has a character so that nothing is lost on a rewrite. A UTF-8 file with
// a mark is taken in and kept as UTF-16LE; a new file is UTF-8 without a mark.
//
// Syntax: "[Seccion]" headers; "clave = valor" lines, the value being the text
// after the first "=" without the blanks around it and without one pair of
// enclosing quotes; lines starting with ";" or "#" are comments. Section and key
// names compare without regard to ASCII case. Everything not touched is kept.
//
// The file is found through symbolic links only when each of them, at every
// level of the path, belongs to the user running the program (or to root): a
// link planted by someone else could point the rewrite at any file that user may
// write. It is opened once, and everything later (reading again, the rewrite)
// works on that one open file and the folder it was found in. A path that
// stands for a descriptor of this process (/dev/stdin, /dev/fd/N,
// /proc/self/fd/N) is read from that descriptor and never rewritten.
#pragma once

#include "comun/ManejadoresC.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace almacora {

enum class TCodificacionIni {
    ciUtf8,        // no mark, valid UTF-8 (also a new file)
    ciWindows1252, // no mark, not valid UTF-8
    ciUtf16LE,     // FF FE
    ciUtf16BE,     // FE FF
};

// The section that makes a file a connection profile.
inline constexpr std::string_view SeccionPerfilIni = "ConnData";

// Largest file taken for a profile; a real one holds a few hundred bytes.
inline constexpr std::size_t TamanoMaximoArchivoIni = 1024 * 1024;

// Longest value the layer reads, in UTF-16 code units.
inline constexpr std::size_t LongitudMaximaValorIni = 2047;

// Every line break becomes CR LF, runs of CR before an LF collapse to one CR LF,
// and non-empty text ends with CR LF.
std::string NormalizarSaltosLinea(std::string_view ATexto);
std::u16string NormalizarSaltosLinea(std::u16string_view ATexto);

// Repairs the line breaks and encoding of a profile file in place. Only a file
// with the profile's section is ever rewritten: a blank path, a missing file, a
// file already in normal form and any file that is not a profile (a mistyped
// path to some other text file, say) are left byte for byte as they are.
void NormalizarArchivoIni(const std::string& ARuta);

// One INI file held in memory, line breaks already normalised.
class TArchivoIni {
public:
    // Opens and reads the file; a missing file opens as an empty UTF-8 document.
    // Raises EEntradaSalida for a path that is not a regular file (a FIFO or a
    // device is never waited on), a link owned by another user at any level, a
    // file larger than TamanoMaximoArchivoIni, or bytes that are not text in the
    // encoding their mark announces.
    explicit TArchivoIni(std::string ARuta);
    // The same from bytes already in memory (ARuta only names the file in messages).
    TArchivoIni(std::string ARuta, std::string_view ABytes);

    const std::string& Ruta() const { return FRuta; }
    // False when the file was missing; documents made from bytes count as found.
    bool Existe() const { return FExiste; }
    bool TieneSeccion(std::string_view ASeccion) const;
    TCodificacionIni Codificacion() const { return FCodificacion; }

    // The value (at most LongitudMaximaValorIni code units), or nothing when absent.
    std::optional<std::string> Leer(std::string_view ASeccion, std::string_view AClave) const;
    std::string LeerTexto(std::string_view ASeccion, std::string_view AClave,
                          std::string_view APredeterminado) const;
    // Replaces the key's value, or adds the key at the end of its section (and the
    // section at the end of the document). Refuses values that would not read
    // back the same: line breaks, more than LongitudMaximaValorIni code units, or
    // characters the file's encoding cannot hold.
    void Escribir(std::string_view ASeccion, std::string_view AClave, std::string_view AValor);
    // Removes every line of the key in the section; an absent key is no error.
    void Eliminar(std::string_view ASeccion, std::string_view AClave);
    // True while a line of the key is left in the section.
    bool Contiene(std::string_view ASeccion, std::string_view AClave) const;

    // The document as the file's bytes in its target encoding.
    std::string Bytes() const;
    // True when the bytes read differ from what Bytes() gives now.
    bool Modificado() const { return Bytes() != FBytesOriginales; }

    // When modified, replaces the file read (or creates the missing one) with
    // Bytes(), as ReemplazarArchivoAbierto does: owner, group, mode, ACLs and
    // extended attributes kept, never while anyone else has the file open, and
    // nothing lost that another writer adds meanwhile. When another writer
    // changed the file (or put another file in its place, or created the
    // missing one) nothing is written and the answer is false. Raises
    // EEntradaSalida, with errno as its code, when the file cannot be written
    // that way (EBUSY: still open elsewhere after a while).
    [[nodiscard]] bool GuardarSiNoCambio();
    // GuardarSiNoCambio, with EEntradaSalida when the file changed meanwhile.
    void Guardar();
    // Repairs the line breaks and encoding of a profile file on disk (a file
    // without the profile's section is left alone), reading the same open file
    // again when another writer changed it meanwhile. With ASiSePuede, a file
    // that cannot be rewritten safely (this user may not write it or keep its
    // owner, a read-only mount, a full disk or quota, someone else holding it
    // open, a file given as a descriptor) keeps its bytes and the repair lives
    // in memory only; otherwise that is an EEntradaSalida.
    void Reparar(bool ASiSePuede);

private:
    void Abrir();
    void AbrirDescriptor(int ADescriptor);
    // GuardarSiNoCambio, waiting at most AEsperaMs for others to close the file.
    [[nodiscard]] bool Sustituir(int AEsperaMs);
    void Cargar(std::string_view ABytes);
    // Reads the open file again; false when its name now gives another file.
    bool Releer();
    // The name still gives the file read, and it holds the bytes read.
    bool SinCambios() const;

    struct TRango {
        std::size_t Inicio; // first line after the header
        std::size_t Fin;    // one past the last line of the section
    };
    std::optional<TRango> BuscarSeccion(std::u16string_view ASeccion) const;
    std::optional<std::size_t> BuscarClave(const TRango& ARango, std::u16string_view AClave) const;

    std::string FRuta;
    bool FExiste = false;
    // The folder the file was found in (none for a document made from bytes or a
    // missing folder), the file's name there and the file read (none when missing).
    TDescriptor FCarpeta;
    std::string FNombre;
    TDescriptor FArchivo;
    // The file came as a descriptor this process was handed, not by a name.
    bool FHeredado = false;
    TCodificacionIni FCodificacion = TCodificacionIni::ciUtf8;
    std::string FBytesOriginales;
    std::vector<std::u16string> FLineas;
};

} // namespace almacora
