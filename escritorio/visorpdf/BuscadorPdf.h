// Search of a whole PDF file for a text, on a worker thread: every match with
// its boxes, handed over in batches while the pages are gone through, so a
// long document neither freezes the window nor waits for the last page to show
// the first match.
#pragma once

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <vector>

namespace almacora::visorpdf {

// One match: its page (0-based) and its boxes there, in points with the origin
// at the top-left of the page (one box per line the match spans).
struct TCoincidenciaPdf {
    int Pagina = 0;
    QList<QRectF> Cajas;
};
using TLoteCoincidencias = std::vector<TCoincidenciaPdf>;

class TBuscadorPdf : public QObject {
    Q_OBJECT
public:
    explicit TBuscadorPdf(QObject* AParent = nullptr);
    ~TBuscadorPdf() override;

    // Drops the search under way (its worker stops after the page it is on) and
    // starts one for ATexto, case ignored, in the file AArchivo. A blank text
    // finds nothing and ends at once.
    void Buscar(const QString& AArchivo, const QString& ATexto);
    // Drops the search under way and its matches.
    void Cancelar();

    const QString& Texto() const { return FTexto; }
    bool Buscando() const { return FBusqueda != nullptr; }
    // The matches found so far, in the order of the document.
    const std::vector<TCoincidenciaPdf>& Coincidencias() const { return FCoincidencias; }
    // The positions in Coincidencias of the first match on APagina and one past
    // its last (equal when the page has none, or none yet).
    std::pair<int, int> CoincidenciasDePagina(int APagina) const;

signals:
    // Coincidencias grew; ADesde is the position of the first new match.
    void Halladas(int ADesde);
    // The search went through the last page (not sent for a dropped search).
    void Terminada();

private:
    QString FTexto;
    std::vector<TCoincidenciaPdf> FCoincidencias;
    // Deleting the watcher of a dropped search also drops what it had still to deliver.
    QFutureWatcher<TLoteCoincidencias>* FBusqueda = nullptr;
};

// For the tests: a function each search calls first, on the thread that
// searches, with the file it searches; null (the default) calls nothing.
using TAvisoBusqueda = void (*)(const QString& AArchivo);
void AvisarBusquedas(TAvisoBusqueda AAviso);

} // namespace almacora::visorpdf
