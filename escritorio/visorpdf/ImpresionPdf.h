// Printing a PDF document through whatever QPrinter was set up (a print
// dialog's choice, or a PDF file). The pages themselves go out wherever they
// can: into a PDF file, or to a print queue that takes PDF, the chosen pages
// of the original are copied with their text, links and size. Only a queue that
// takes no PDF gets pictures of the pages, each scaled to the printable area.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QPdfDocument;
class QPrinter;

namespace almacora::visorpdf {

// Told how far the work is (AHecho of ATotal steps); false stops it.
using TProgresoImpresion = std::function<bool(int AHecho, int ATotal)>;

// The pages (0-based, inclusive) the printer's range asks for: all of them, the
// selected from-to range (1-based, clamped to the document) or, for the
// current-page range, APaginaActual. Raises EEntradaSalida when the range
// holds no page of the document.
std::pair<int, int> PaginasAImprimir(const QPrinter& AImpresora, int ATotal, int APaginaActual);

// The PDF file AArchivo reduced to the pages ADesde to AHasta (0-based), in
// memory: the pages, their annotations and the document's outline stay, what
// only left-out pages used goes. Empty when AProgreso stopped it; raises
// EEntradaSalida when the file cannot be read.
std::string PaginasDePdf(const QString& AArchivo, int ADesde, int AHasta,
                         const TProgresoImpresion& AProgreso);

// Prints the pages the printer's range asks for of the document ADocumento
// shows, read from AArchivo. False when AProgreso stopped it (nothing is left
// behind: no file, no job). Raises EEntradaSalida with the message to show.
bool ImprimirPdf(const QString& AArchivo, QPdfDocument& ADocumento, QPrinter& AImpresora,
                 int APaginaActual, const TProgresoImpresion& AProgreso);

} // namespace almacora::visorpdf
