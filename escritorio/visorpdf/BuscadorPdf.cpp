#include "escritorio/visorpdf/BuscadorPdf.h"

#include <QElapsedTimer>
#include <QPdfDocument>
#include <QPdfSearchModel>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>

namespace almacora::visorpdf {

namespace {

constexpr int MilisegundosPorLote = 50; // how long the worker gathers before it hands over

std::atomic<TAvisoBusqueda> AvisoBusqueda{nullptr};

// The worker opens the file on its own: the window's document stays with the
// window's thread. QtPdf serialises the PDF library's calls, so each page is one
// short hold of the renderer, and a cancelled search stops between pages.
void BuscarEnArchivo(QPromise<TLoteCoincidencias>& APromesa, const QString& AArchivo,
                     const QString& ATexto) {
    if (const TAvisoBusqueda Aviso = AvisoBusqueda.load())
        Aviso(AArchivo);
    QPdfDocument Documento;
    if (Documento.load(AArchivo) != QPdfDocument::Error::None)
        return; // the window has shown this file already: it was replaced meanwhile
    QPdfSearchModel Modelo;
    Modelo.setDocument(&Documento);
    Modelo.setSearchString(ATexto);
    TLoteCoincidencias Lote;
    QElapsedTimer Reloj;
    Reloj.start();
    const int Paginas = Documento.pageCount();
    for (int Pagina = 0; Pagina < Paginas && !APromesa.isCanceled(); ++Pagina) {
        for (const QPdfLink& Enlace : Modelo.resultsOnPage(Pagina))
            Lote.push_back({Pagina, Enlace.rectangles()});
        if (!Lote.empty() && Reloj.elapsed() >= MilisegundosPorLote) {
            APromesa.addResult(std::move(Lote));
            Lote = {};
            Reloj.restart();
        }
    }
    if (!Lote.empty())
        APromesa.addResult(std::move(Lote));
}

} // namespace

TBuscadorPdf::TBuscadorPdf(QObject* AParent) : QObject(AParent) {}

TBuscadorPdf::~TBuscadorPdf() {
    Cancelar();
}

void TBuscadorPdf::Cancelar() {
    if (FBusqueda) {
        FBusqueda->cancel();
        delete FBusqueda;
        FBusqueda = nullptr;
    }
    FCoincidencias.clear();
    FTexto.clear();
}

void TBuscadorPdf::Buscar(const QString& AArchivo, const QString& ATexto) {
    Cancelar();
    FTexto = ATexto;
    if (ATexto.trimmed().isEmpty()) {
        emit Terminada();
        return;
    }
    auto* Busqueda = new QFutureWatcher<TLoteCoincidencias>(this);
    FBusqueda = Busqueda;
    connect(Busqueda, &QFutureWatcherBase::resultsReadyAt, this,
            [this, Busqueda](int ADesde, int AHasta) {
                const int Antes = static_cast<int>(FCoincidencias.size());
                for (int I = ADesde; I < AHasta; ++I) {
                    TLoteCoincidencias Lote = Busqueda->resultAt(I);
                    std::move(Lote.begin(), Lote.end(), std::back_inserter(FCoincidencias));
                }
                if (static_cast<int>(FCoincidencias.size()) > Antes)
                    emit Halladas(Antes);
            });
    connect(Busqueda, &QFutureWatcherBase::finished, this, [this, Busqueda] {
        FBusqueda = nullptr;
        Busqueda->deleteLater();
        emit Terminada();
    });
    Busqueda->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), BuscarEnArchivo, AArchivo, ATexto));
}

std::pair<int, int> TBuscadorPdf::CoincidenciasDePagina(int APagina) const {
    const auto Desde = std::lower_bound(FCoincidencias.begin(), FCoincidencias.end(), APagina,
                                        [](const TCoincidenciaPdf& ACoincidencia, int AValor) {
                                            return ACoincidencia.Pagina < AValor;
                                        });
    const auto Hasta = std::find_if(Desde, FCoincidencias.end(),
                                    [APagina](const auto& C) { return C.Pagina != APagina; });
    return {static_cast<int>(Desde - FCoincidencias.begin()),
            static_cast<int>(Hasta - FCoincidencias.begin())};
}

void AvisarBusquedas(TAvisoBusqueda AAviso) {
    AvisoBusqueda.store(AAviso);
}

} // namespace almacora::visorpdf
