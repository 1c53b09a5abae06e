// Splits a script into statements exactly as the MariaDB command-line client does.
#pragma once

#include "accesodatos/SesionSql.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace almacora::datos {

// The rule the splitter keeps: every byte of a script ends up in exactly one of
//  - a statement sent to the server;
//  - a comment or blank that the client strips too;
//  - a client command carried out ("DELIMITER", "use", "\c", "quit", ...) or refused on
//    purpose ("source", "system", "connect", a NUL byte, an unterminated quote or
//    comment, text a command would silently swallow).
// Text that fits none of these is an error, never dropped. Debug builds check the rule
// on every split (each byte classified; the printable characters sent are those read).
//
// How the text is read (the client's line reader):
// - "DELIMITER x" (command word in any letter case) is a command on a line of its own
//   when no statement is pending, or as a whole statement ended by the delimiter. Its
//   argument is the next word or quoted text; "\d x" does the same anywhere, its argument
//   read to the end of the word (not cut at the delimiter in force). Text after the
//   argument is refused, except blanks and comments (the client would drop it).
// - The delimiter, matched exactly as written, ends a statement anywhere outside
//   quotes and comments, also glued to a word ("END$$").
// - Named commands: "use db" and "charset x" become USE and SET NAMES statements;
//   "quit"/"exit" end the script only on a line of their own; written as a statement
//   ("quit;") they and "go"/"ego" are sent as text, as the client does. "\q" ends the
//   script (after sending the pending statement), "\g"/"\G" end a statement as it is
//   (no command is looked for in it), "\c" drops the pending one; commands that only
//   affect the client's output are ignored; "source", "system" and "connect"
//   ("\.", "\!", "\r") fail with EArgumento.
// - A backslash command inside "/*!" or "/*M!" ends at the comment's "*/".
// - "-- " (two dashes then a blank or the line's end, or at the start of a statement)
//   and "#" start a line comment, dropped; "1--1" is no comment, nor is "--" before
//   another control byte (0x7F), which the server does take as a comment. The text of
//   the line before a line comment is kept as read, so a line that reads "delimiter..."
//   only up to the comment still ends with its line break. "/* */" comments are
//   dropped (a line ending inside one adds no line break), except "/*!" and "/*M!"
//   conditional comments, which are kept and sent to the server.
// - '...', "..." with backslash escapes and doubled quotes; `...` with doubled
//   back-quotes. A delimiter inside any of them is text. In a session whose sql_mode
//   holds NO_BACKSLASH_ESCAPES a backslash escapes nothing in quotes; with ANSI_QUOTES
//   nothing in "...". Like the client, the reader never guesses the mode from the text:
//   it is told the session's mode (the server reports both in its status after every
//   round trip) before each statement it reads.
// - After "charset x" (or "\C x") naming a character set whose two-byte characters may
//   end in a byte that reads as a quote or a backslash (big5, cp932, gbk, sjis), such a
//   character is read whole, as the client does.
// - A leading UTF-8 byte-order mark is skipped; CR LF line ends are accepted.
// - The sandbox line that recent dump tools write first ("/*M!999999\- enable the
//   sandbox mode */") is skipped.
// - A last statement without a delimiter is still a statement (sent as it is, no
//   command looked for in it); blank statements (delimiter alone) are not.
// - A conditional comment only shields a nested "/* */" comment's end within the
//   line it opens on, as in the client.
// A text ending inside a quote, back-quoted name or comment, or holding a NUL byte,
// fails with EArgumento (TScript reads ahead so that, where it can, nothing runs then).
class TDivisor;

// Gives a script's text a piece at a time: appends the next piece to its argument and
// returns false once there is no more.
using TFuenteScript = std::function<bool(std::string&)>;

// Reads a script one statement at a time, so that each is read in the mode the session
// is in once the statements before it have run.
class TLectorScript {
public:
    // AJuego: the client's character set at the start (the link's).
    explicit TLectorScript(std::string_view ATexto, std::string_view AJuego = "utf8mb4");
    // The text read from AFuente as it is needed; only the lines not read yet are held
    // (a NUL byte is then refused on the line it is found on).
    TLectorScript(TFuenteScript AFuente, std::string_view AJuego);
    ~TLectorScript();
    TLectorScript(const TLectorScript&) = delete;
    TLectorScript& operator=(const TLectorScript&) = delete;

    // The session's mode now; it applies from the next statement read.
    void AsignarModo(TModoSql AModo);
    // The next statement, or nothing once the script ends. Fails with EArgumento on text
    // it refuses (nothing more is read then).
    std::optional<std::string> Siguiente();
    // The line (from 1) on which the statement Siguiente gave last starts.
    std::size_t Linea() const;
    // Bytes of the text read so far.
    std::uint64_t Leidos() const;

private:
    std::unique_ptr<TDivisor> FDivisor;
};

// The whole script read in one mode that never changes (AModo for every statement).
std::vector<std::string> DividirScript(std::string_view ATexto, TModoSql AModo = {});

} // namespace almacora::datos
