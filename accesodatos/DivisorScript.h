// Splits a script into statements exactly as the MariaDB command-line client does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace almacora::datos {

// - "DELIMITER x" (command word in any letter case, on a line of its own when no
//   statement is pending) changes the delimiter to the line's next word (or quoted
//   text); the line itself is not sent. "\d x" does the same anywhere.
// - The delimiter, matched exactly as written, ends a statement anywhere outside
//   quotes and comments, also glued to a word ("END$$").
// - The client's own commands: "use db" (also without a delimiter, on a line of its
//   own) and "charset x" become USE and SET NAMES statements; "quit"/"exit"/"\q" end
//   the script; "\g"/"\G" end a statement, "\c" drops the pending one; commands that
//   only affect the client's output are ignored; "source", "system" and "connect"
//   ("\.", "\!", "\r") fail with EArgumento before anything runs.
// - "-- " (two dashes then a blank, control character or end of text) and "#" start a
//   line comment, dropped; "1--1" is no comment. "/* */" comments are dropped, except
//   "/*!" and "/*M!" conditional comments, which are kept and sent to the server.
// - '...', "..." with backslash escapes and doubled quotes; `...` with doubled
//   back-quotes. A delimiter inside any of them is text.
// - A leading UTF-8 byte-order mark is skipped; CR LF line ends are accepted.
// - The sandbox line that recent dump tools write first ("/*M!999999\- enable the
//   sandbox mode */") is skipped.
// - A last statement without a delimiter is still a statement; blank statements
//   (delimiter alone) are not.
// - "quit" / "\q" end the script; a statement typed before "\q" on its line is
//   still sent. A "\x" command with an argument skips the rest of the line up to
//   the delimiter in force after it (so "\d $$ SELECT 1$$" runs SELECT 1).
// - A conditional comment only shields a nested "/* */" comment's end within the
//   line it opens on, as in the client.
// A text ending inside a quote, back-quoted name or comment, or holding a NUL byte,
// fails with EArgumento (nothing of it runs).
std::vector<std::string> DividirScript(std::string_view ATexto);

} // namespace almacora::datos
