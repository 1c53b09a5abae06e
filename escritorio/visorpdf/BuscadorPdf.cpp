#include "escritorio/visorpdf/BuscadorPdf.h"

#include "comun/Texto.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <poppler/qt6/poppler-qt6.h>

namespace almacora::visorpdf {

namespace {

constexpr int MilisegundosPorLote = 50; // how long a worker gathers before it hands over
constexpr int MaximoTrabajadores = 4;

std::atomic<TAvisoBusqueda> AvisoBusqueda{nullptr};

// Appends the UTF-8 form of the code point ACodigo.
void AnadirUtf8(char32_t ACodigo, std::string& ADestino) {
    if (ACodigo < 0x80) {
        ADestino += static_cast<char>(ACodigo);
    } else if (ACodigo < 0x800) {
        ADestino += static_cast<char>(0xC0 | (ACodigo >> 6));
        ADestino += static_cast<char>(0x80 | (ACodigo & 0x3F));
    } else if (ACodigo < 0x10000) {
        ADestino += static_cast<char>(0xE0 | (ACodigo >> 12));
        ADestino += static_cast<char>(0x80 | ((ACodigo >> 6) & 0x3F));
        ADestino += static_cast<char>(0x80 | (ACodigo & 0x3F));
    } else {
        ADestino += static_cast<char>(0xF0 | (ACodigo >> 18));
        ADestino += static_cast<char>(0x80 | ((ACodigo >> 12) & 0x3F));
        ADestino += static_cast<char>(0x80 | ((ACodigo >> 6) & 0x3F));
        ADestino += static_cast<char>(0x80 | (ACodigo & 0x3F));
    }
}

// Typeset ligatures (ﬀ ﬁ ﬂ ﬃ ﬄ ﬅ ﬆ), which some documents keep as one character,
// read as their letters: "conﬁguración" is found as "configuración".
constexpr const char* Ligaduras[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};

bool EsGuion(char16_t AUnidad) {
    return AUnidad == u'-' || AUnidad == u'\u00AD' || AUnidad == u'\u2010' || AUnidad == u'\u2011';
}

} // namespace

std::vector<TTramoPdf> BuscarEnPalabras(const std::vector<TPalabraPdf>& APalabras,
                                        const std::string& ABuscadoPlegado) {
    std::vector<TTramoPdf> Tramos;
    if (ABuscadoPlegado.empty())
        return Tramos;
    // The page's text folded character by character, with the word and UTF-16
    // unit each byte came from (a separator has none), so that a match found in
    // the folded text is placed where its characters are written.
    struct TOrigen {
        int Palabra, Unidad;
    };
    thread_local std::string Plegado, Caracter, CaracterPlegado;
    thread_local std::vector<TOrigen> Origen;
    Plegado.clear();
    Origen.clear();
    for (int P = 0; P < static_cast<int>(APalabras.size()); ++P) {
        const QString& Texto = APalabras[P].Texto;
        // A word cut at the end of its line by a hyphen joins the next line's
        // start, hyphen left out, as the text extractor joins them.
        const bool Partida = APalabras[P].FinDeLinea &&
                             P + 1 < static_cast<int>(APalabras.size()) && !Texto.isEmpty() &&
                             EsGuion(Texto.back().unicode());
        const int Unidades = static_cast<int>(Texto.size()) - (Partida ? 1 : 0);
        for (int U = 0; U < Unidades; ++U) {
            const char16_t Unidad = Texto[U].unicode();
            if (Unidad < 0x80) {
                Plegado += Unidad >= 'A' && Unidad <= 'Z' ? static_cast<char>(Unidad + 32)
                                                          : static_cast<char>(Unidad);
                Origen.push_back({P, U});
                continue;
            }
            char32_t Codigo = Unidad;
            const int Primera = U;
            if (QChar::isHighSurrogate(Unidad) && U + 1 < Texto.size() &&
                QChar::isLowSurrogate(Texto[U + 1].unicode()))
                Codigo = QChar::surrogateToUcs4(Unidad, Texto[++U].unicode());
            Caracter.clear();
            if (Codigo >= 0xFB00 && Codigo <= 0xFB06)
                Caracter = Ligaduras[Codigo - 0xFB00];
            else
                AnadirUtf8(Codigo, Caracter);
            PlegarBusqueda(Caracter, CaracterPlegado);
            Plegado += CaracterPlegado;
            Origen.insert(Origen.end(), CaracterPlegado.size(), TOrigen{P, Primera});
        }
        if (Partida)
            continue;
        if (APalabras[P].FinDeLinea || APalabras[P].EspacioDetras) {
            Plegado += APalabras[P].FinDeLinea ? '\n' : ' ';
            Origen.push_back({-1, -1});
        }
    }

    const std::size_t Largo = ABuscadoPlegado.size();
    for (auto Pos = Plegado.find(ABuscadoPlegado); Pos != std::string::npos;
         Pos = Plegado.find(ABuscadoPlegado, Pos + Largo)) {
        if (std::string_view(Plegado).substr(Pos, Largo).find('\n') != std::string_view::npos)
            continue; // a line break in the search text: matches stay within their line
        std::size_t Primero = Pos, Ultimo = Pos + Largo - 1;
        while (Primero < Ultimo && Origen[Primero].Palabra < 0)
            ++Primero;
        while (Ultimo > Primero && Origen[Ultimo].Palabra < 0)
            --Ultimo;
        if (Origen[Primero].Palabra < 0)
            continue; // only blanks matched
        Tramos.push_back({Origen[Primero].Palabra, Origen[Primero].Unidad, Origen[Ultimo].Palabra,
                          Origen[Ultimo].Unidad});
    }
    return Tramos;
}

// What the finder shares with the workers of one search.
struct TBuscadorPdf::TEstado {
    QString Archivo;
    std::string Buscado; // folded
    std::atomic<bool> Cancelada{false};
    std::atomic<int> SiguientePagina{0};
    std::atomic<int> Trabajando{0};
    std::mutex Cerrojo;
    TBuscadorPdf* Destino = nullptr; // null once the search is dropped; under Cerrojo

    // Hands a batch to the finder on its thread, unless the search was dropped.
    static void Entregar(const std::shared_ptr<TEstado>& AEstado, TPaginasHalladas APaginas,
                         bool AFin) {
        const std::lock_guard Bloqueo(AEstado->Cerrojo);
        if (!AEstado->Destino)
            return;
        auto Paginas = std::make_shared<TPaginasHalladas>(std::move(APaginas));
        TBuscadorPdf* Destino = AEstado->Destino;
        QMetaObject::invokeMethod(
            Destino,
            [Destino, AEstado, Paginas, AFin] {
                Destino->Recibir(AEstado, std::move(*Paginas), AFin);
            },
            Qt::QueuedConnection);
    }

    // One worker: its own document (the text engine's objects belong to one
    // thread each), taking the next page not yet taken until none is left.
    static void Trabajar(const std::shared_ptr<TEstado>& AEstado) {
        if (const TAvisoBusqueda Aviso = AvisoBusqueda.load())
            Aviso(AEstado->Archivo);
        TPaginasHalladas Lote;
        const std::unique_ptr<Poppler::Document> Documento =
            AEstado->Cancelada ? nullptr : Poppler::Document::load(AEstado->Archivo);
        if (Documento && !Documento->isLocked()) {
            const auto Abandonar = [](const QVariant& AEstadoBusqueda) {
                return static_cast<const TEstado*>(AEstadoBusqueda.value<void*>())
                    ->Cancelada.load();
            };
            const QVariant Cierre = QVariant::fromValue(static_cast<void*>(AEstado.get()));
            QElapsedTimer Reloj;
            Reloj.start();
            std::vector<TPalabraPdf> Palabras;
            std::vector<int> Lineas; // each word's line, counted from the page's first
            const int Paginas = Documento->numPages();
            for (int P = 0; !AEstado->Cancelada && (P = AEstado->SiguientePagina++) < Paginas;) {
                std::vector<TCoincidenciaPdf> Halladas;
                if (const std::unique_ptr<Poppler::Page> Pagina = Documento->page(P)) {
                    // Boxes in points from the top-left of the crop box, the
                    // page's own rotation applied: the page as QtPdf draws it.
                    const auto Cajas = Pagina->textList(Poppler::Page::Rotate0, Abandonar, Cierre);
                    Palabras.clear();
                    Lineas.clear();
                    for (const auto& Caja : Cajas) {
                        Lineas.push_back(
                            Palabras.empty() ? 0 : Lineas.back() + Palabras.back().FinDeLinea);
                        Palabras.push_back(
                            {Caja->text(), Caja->hasSpaceAfter(), Caja->nextWord() == nullptr});
                    }
                    for (const TTramoPdf& Tramo : BuscarEnPalabras(Palabras, AEstado->Buscado)) {
                        // One box per line: a word cut by a hyphen goes on below.
                        QList<QRectF> Partes;
                        QRectF Caja;
                        for (int W = Tramo.PalabraDesde; W <= Tramo.PalabraHasta; ++W) {
                            if (W > Tramo.PalabraDesde && Lineas[W] != Lineas[W - 1] &&
                                !Caja.isNull()) {
                                Partes.append(Caja);
                                Caja = {};
                            }
                            const int Desde = W == Tramo.PalabraDesde ? Tramo.UnidadDesde : 0;
                            const int Hasta = W == Tramo.PalabraHasta
                                                  ? Tramo.UnidadHasta
                                                  : static_cast<int>(Palabras[W].Texto.size()) - 1;
                            for (int U = Desde; U <= Hasta; ++U)
                                Caja = Caja.united(Cajas[W]->charBoundingBox(U));
                        }
                        if (!Caja.isNull())
                            Partes.append(Caja);
                        Halladas.push_back({P, std::move(Partes)});
                    }
                }
                Lote.emplace_back(P, std::move(Halladas));
                if (Reloj.elapsed() >= MilisegundosPorLote) {
                    Entregar(AEstado, std::move(Lote), false);
                    Lote = {};
                    Reloj.restart();
                }
            }
        }
        // Batches of one thread arrive in order; the last worker's end comes after
        // every batch the others sent before they finished.
        const bool Ultimo = --AEstado->Trabajando == 0;
        Entregar(AEstado, std::move(Lote), Ultimo);
    }
};

TBuscadorPdf::TBuscadorPdf(QObject* AParent) : QObject(AParent) {}

TBuscadorPdf::~TBuscadorPdf() {
    Cancelar();
}

void TBuscadorPdf::Cancelar() {
    if (FEstado) {
        {
            const std::lock_guard Bloqueo(FEstado->Cerrojo);
            FEstado->Destino = nullptr;
        }
        FEstado->Cancelada = true;
        FEstado.reset();
    }
    ++FGeneracion;
    FPendientes.clear();
    FSiguientePagina = 0;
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
    auto Estado = std::make_shared<TEstado>();
    Estado->Archivo = AArchivo;
    Estado->Buscado = PlegarBusqueda(ATexto.toStdString());
    Estado->Destino = this;
    const int Trabajadores = std::clamp(QThread::idealThreadCount(), 1, MaximoTrabajadores);
    Estado->Trabajando = Trabajadores;
    FEstado = Estado;
    for (int I = 0; I < Trabajadores; ++I)
        QThreadPool::globalInstance()->start([Estado] { TEstado::Trabajar(Estado); });
}

void TBuscadorPdf::Recibir(const std::shared_ptr<TEstado>& AEstado, TPaginasHalladas APaginas,
                           bool AFin) {
    if (AEstado != FEstado)
        return; // a dropped search delivers nothing
    for (auto& [Pagina, Halladas] : APaginas)
        FPendientes[Pagina] = std::move(Halladas);
    const int Antes = static_cast<int>(FCoincidencias.size());
    // Only the pages before which none is missing: the list stays in document order.
    while (!FPendientes.empty() && (AFin || FPendientes.begin()->first == FSiguientePagina)) {
        auto Nodo = FPendientes.extract(FPendientes.begin());
        std::move(Nodo.mapped().begin(), Nodo.mapped().end(), std::back_inserter(FCoincidencias));
        FSiguientePagina = Nodo.key() + 1;
    }
    if (AFin)
        FEstado.reset();
    const unsigned Generacion = FGeneracion;
    if (static_cast<int>(FCoincidencias.size()) > Antes)
        emit Halladas(Antes);
    // A slot of Halladas may have dropped this search or started another meanwhile.
    if (AFin && Generacion == FGeneracion)
        emit Terminada();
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
