// Printing a PDF document: its pages rendered one to a sheet, each scaled to the
// printable area with its proportions kept, through whatever QPrinter was set
// up (a print dialog's choice, or a PDF file).
#pragma once

class QPdfDocument;
class QPrinter;

namespace almacora::visorpdf {

// Prints the pages the printer's range asks for: all of them, the selected
// from-to range (1-based, clamped to the document) or, for the current-page
// range, APaginaActual (0-based). Raises EEntradaSalida when the printer cannot
// be started or the range holds no page of the document.
void ImprimirPdf(QPdfDocument& ADocumento, QPrinter& AImpresora, int APaginaActual);

} // namespace almacora::visorpdf
