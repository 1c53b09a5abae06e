// Search of a whole PDF file for a text, on worker threads: every match with
// its boxes, handed over in the order of the document while the pages are gone
// through, so a long document neither freezes the window nor waits for the
// last page to show the first match. Letter case and accents are ignored with
// the folding of every other search of the desk (PlegarBusqueda).
#pragma once

#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <map>
#include <memory>
#include <vector>

namespace almacora::visorpdf {

// One match: its page (0-based) and its boxes there, in points with the origin
// at the top-left of the page as it is drawn (crop box and rotation applied):
// one box round the characters matched on each line it spans (a match runs on
// to the next line only through a word cut by a hyphen).
struct TCoincidenciaPdf {
    int Pagina = 0;
    QList<QRectF> Cajas;
};

// The words of one page as the text engine reads them, in reading order: a
// space is written after some, and some end their line.
struct TPalabraPdf {
    QString Texto;
    bool EspacioDetras = false;
    bool FinDeLinea = false;
};
// Where one match lies: from unit UnidadDesde of word PalabraDesde to unit
// UnidadHasta of word PalabraHasta, both included (UTF-16 units of Texto).
struct TTramoPdf {
    int PalabraDesde, UnidadDesde, PalabraHasta, UnidadHasta;
};
// Every match of ABuscadoPlegado (folded with PlegarBusqueda, not empty) in
// the words folded the same way, left to right without overlaps. Words of a
// line are joined by a space where one is written; a match never runs from one
// line into the next, except that a word cut by a hyphen at the end of its
// line joins the start of the next, hyphen left out (as pdftotext reads it).
// A typeset ligature (ﬁ) reads as its letters.
std::vector<TTramoPdf> BuscarEnPalabras(const std::vector<TPalabraPdf>& APalabras,
                                        const std::string& ABuscadoPlegado);

class TBuscadorPdf : public QObject {
    Q_OBJECT
public:
    explicit TBuscadorPdf(QObject* AParent = nullptr);
    ~TBuscadorPdf() override;

    // Drops the search under way (its workers stop within the page they are
    // on, and nothing more of it is delivered) and starts one for ATexto in the
    // file AArchivo. A blank text finds nothing and ends at once.
    void Buscar(const QString& AArchivo, const QString& ATexto);
    // Drops the search under way and its matches.
    void Cancelar();

    const QString& Texto() const { return FTexto; }
    bool Buscando() const { return FEstado != nullptr; }
    // The matches found so far, in the order of the document.
    const std::vector<TCoincidenciaPdf>& Coincidencias() const { return FCoincidencias; }
    // The positions in Coincidencias of the first match on APagina and one past
    // its last (equal when the page has none, or none yet).
    std::pair<int, int> CoincidenciasDePagina(int APagina) const;

    struct TEstado;
    using TPaginasHalladas = std::vector<std::pair<int, std::vector<TCoincidenciaPdf>>>;

signals:
    // Coincidencias grew; ADesde is the position of the first new match.
    void Halladas(int ADesde);
    // The search went through the last page (not sent for a dropped search).
    void Terminada();

private:
    void Recibir(const std::shared_ptr<TEstado>& AEstado, TPaginasHalladas APaginas, bool AFin);

    QString FTexto;
    std::vector<TCoincidenciaPdf> FCoincidencias;
    std::shared_ptr<TEstado> FEstado; // the search under way, shared with its workers
    // Pages done by the workers out of order, waiting for those before them.
    std::map<int, std::vector<TCoincidenciaPdf>> FPendientes;
    int FSiguientePagina = 0;
    unsigned FGeneracion = 0; // counts the searches dropped
};

// For the tests: a function each search worker calls first, on its thread,
// with the file it searches; null (the default) calls nothing.
using TAvisoBusqueda = void (*)(const QString& AArchivo);
void AvisarBusquedas(TAvisoBusqueda AAviso);

} // namespace almacora::visorpdf
