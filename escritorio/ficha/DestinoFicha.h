// Where a ficha that comes from outside the window goes: the tab it is opened
// in (a file given on the command line, dropped on the window), and the file an
// unsaved ficha is kept in when the program has to end without asking. No user
// interface here.
#pragma once

#include "escritorio/ficha/ValorJson.h"

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace almacora {

// The tab whose modality key holds, in this ficha, a code of that tab's
// modalities, when exactly one tab does; otherwise APestanaActual. A ficha
// that names no known code, or codes of two tabs, cannot tell its kind.
int PestanaParaFicha(const TValorJson& AFicha, int APestanaActual);

// The file name of an unsaved copy: "<nombre>.sin-guardar-<fecha>.json", where
// <nombre> is AOriginal's name without its extension ("ficha" for a ficha
// that was never saved) and <fecha> is AFecha as "aaaa-mm-dd-hhmmss"; the
// second and later attempts add "-2", "-3", ... before ".json". A long name is
// cut (on a character boundary) so the whole fits in a file name of the system.
std::string NombreCopiaSinGuardar(const std::filesystem::path& AOriginal, const std::tm& AFecha,
                                  int AIntento = 1);

// Writes AFicha as a NEW file named by NombreCopiaSinGuardar in the first of
// ACarpetas that takes it, never replacing or following anything that is
// already there (a taken name moves on to the next attempt), readable by its
// owner only. Returns the path written; raises EEntradaSalida naming the last
// folder and the cause when no folder takes it.
std::filesystem::path EscribirCopiaSinGuardar(const TValorJson& AFicha,
                                              const std::vector<std::filesystem::path>& ACarpetas,
                                              const std::filesystem::path& AOriginal,
                                              const std::tm& AFecha);

} // namespace almacora
