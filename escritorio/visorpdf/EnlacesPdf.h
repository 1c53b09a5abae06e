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

class TEnlacesPdf {
public:
    // Never raises: a file that cannot be parsed simply has no links.
    explicit TEnlacesPdf(const std::filesystem::path& AArchivo);
    ~TEnlacesPdf();
    TEnlacesPdf(const TEnlacesPdf&) = delete;
    TEnlacesPdf& operator=(const TEnlacesPdf&) = delete;

    // The internal links of one page (0-based); empty for a page out of range.
    std::vector<TEnlaceInterno> EnlacesDePagina(int APagina);

private:
    struct TDatos;
    std::unique_ptr<TDatos> FDatos;
};

} // namespace almacora::visorpdf
