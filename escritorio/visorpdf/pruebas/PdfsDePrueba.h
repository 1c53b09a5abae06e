// PDF files made by the tests and the benchmarks: A4 pages (595 x 842 points)
// with article headings at known places or with given lines of text, link
// annotations and an outline added afterwards, and a PDF without pages.
#pragma once

#include <QRectF>
#include <QString>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace almacora::pruebas {

struct TTitularPrueba {
    int Pagina;   // 0-based
    int Articulo; // written as "Artículo %d."
    double Y;     // baseline, points from the top of the page
};

// Each page also carries "Página N" near its top so a picture shows something.
void CrearPdfConTitulares(const std::filesystem::path& ARuta, int APaginas,
                          const std::vector<TTitularPrueba>& ATitulares);

// teDestinoPorNumero names the page by its 0-based number instead of referring to
// it, as some PDF writers do.
enum class TTipoEnlacePrueba {
    teDestino,
    teDestinoConNombre,
    teDestinoPorNumero,
    teAccion,
    teWeb,
    teOtroArchivo
};

struct TEnlacePrueba {
    int Pagina;  // 0-based page that carries the link
    QRectF Area; // points, origin at the top-left of the page
    TTipoEnlacePrueba Tipo;
    int PaginaDestino; // 0-based; unused for teWeb
    double Arriba;     // points from the top of the destination page
};

// Rewrites the file with the links added as /Link annotations.
void AnadirEnlaces(const std::filesystem::path& ARuta, const std::vector<TEnlacePrueba>& AEnlaces);

// Each page holds the lines ALineas gives for it (0-based), 12 points high,
// from 40 points below the top edge down.
void CrearPdfConLineas(const std::filesystem::path& ARuta, int APaginas,
                       const std::function<std::vector<QString>(int APagina)>& ALineas);

struct TEntradaEsquemaPrueba {
    std::string Titulo;
    int Pagina;    // 0-based destination
    double Arriba; // points from the top of the destination page
    std::vector<TEntradaEsquemaPrueba> Hijas;
};

// Rewrites the file with these entries as its outline (bookmarks), all open.
void AnadirEsquema(const std::filesystem::path& ARuta,
                   const std::vector<TEntradaEsquemaPrueba>& AEntradas);

// Rewrites the file with page APagina (0-based) turned AGrados clockwise and
// cut to ARecorte (points from the top-left of the A4 sheet, before turning).
void GirarYRecortarPagina(const std::filesystem::path& ARuta, int APagina, int AGrados,
                          const QRectF& ARecorte);

void CrearPdfSinPaginas(const std::filesystem::path& ARuta);

} // namespace almacora::pruebas
