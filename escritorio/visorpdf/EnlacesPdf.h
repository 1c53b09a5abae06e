// The link annotations of a PDF file, read with qpdf because the PDF renderer
// offers no public way to list them. Only links to another place of the same
// document are kept: web links, launch actions and links to other files are dropped.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace almacora::visorpdf {

// Coordinates are points with the origin at the top-left corner of the page,
// the convention of the renderer's own page coordinates.
struct TEnlaceInterno {
    QRectF Area;                  // where the link sits on its page
    int PaginaDestino = 0;        // 0-based
    std::optional<double> Arriba; // top of the destination view; none keeps the page top
};

// The internal links of every page, by 0-based page.
using TEnlacesPorPagina = std::vector<std::vector<TEnlaceInterno>>;

class TEnlacesPdf {
public:
    // Never raises: a file that cannot be parsed simply has no links.
    explicit TEnlacesPdf(const std::filesystem::path& AArchivo);
    ~TEnlacesPdf();
    TEnlacesPdf(const TEnlacesPdf&) = delete;
    TEnlacesPdf& operator=(const TEnlacesPdf&) = delete;

    // The internal links of one page (0-based); empty for a page out of range.
    std::vector<TEnlaceInterno> EnlacesDePagina(int APagina);
    // The links of every page, read in one go.
    TEnlacesPorPagina EnlacesDeTodasLasPaginas();

private:
    struct TDatos;
    std::unique_ptr<TDatos> FDatos;
};

// Reads the whole file for its links: meant for a worker thread, since a long
// document takes a while. Never raises, like TEnlacesPdf.
TEnlacesPorPagina LeerEnlacesPdf(const std::filesystem::path& AArchivo);

// For the tests: a function LeerEnlacesPdf calls first, on the thread that
// reads, with the file it reads; null (the default) calls nothing.
using TAvisoLecturaEnlaces = void (*)(const std::filesystem::path& AArchivo);
void AvisarLecturasDeEnlaces(TAvisoLecturaEnlaces AAviso);

} // namespace almacora::visorpdf
