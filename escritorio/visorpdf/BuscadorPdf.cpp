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
    std::vector<TTramoPdf> tramos;
    if (ABuscadoPlegado.empty())
        return tramos;
    // The page's text folded character by character, with the word and UTF-16
    // unit each byte came from (a separator has none), so that a match found in
    // the folded text is placed where its characters are written.
    struct TOrigen {
        int Palabra, Unidad;
    };
    thread_local std::string plegado, caracter, caracterPlegado;
    thread_local std::vector<TOrigen> origen;
    plegado.clear();
    origen.clear();
    for (int p = 0; p < static_cast<int>(APalabras.size()); ++p) {
        const QString& texto = APalabras[p].Texto;
        // A word cut at the end of its line by a hyphen joins the next line's
        // start, hyphen left out, as the text extractor joins them.
        const bool partida = APalabras[p].FinDeLinea &&
                             p + 1 < static_cast<int>(APalabras.size()) && !texto.isEmpty() &&
                             EsGuion(texto.back().unicode());
        const int unidades = static_cast<int>(texto.size()) - (partida ? 1 : 0);
        for (int u = 0; u < unidades; ++u) {
            const char16_t unidad = texto[u].unicode();
            if (unidad < 0x80) {
                plegado += unidad >= 'A' && unidad <= 'Z' ? static_cast<char>(unidad + 32)
                                                          : static_cast<char>(unidad);
                origen.push_back({p, u});
                continue;
            }
            char32_t codigo = unidad;
            const int primera = u;
            if (QChar::isHighSurrogate(unidad) && u + 1 < texto.size() &&
                QChar::isLowSurrogate(texto[u + 1].unicode()))
                codigo = QChar::surrogateToUcs4(unidad, texto[++u].unicode());
            caracter.clear();
            if (codigo >= 0xFB00 && codigo <= 0xFB06)
                caracter = Ligaduras[codigo - 0xFB00];
            else
                AnadirUtf8(codigo, caracter);
            PlegarBusqueda(caracter, caracterPlegado);
            plegado += caracterPlegado;
            origen.insert(origen.end(), caracterPlegado.size(), TOrigen{p, primera});
        }
        if (partida)
            continue;
        if (APalabras[p].FinDeLinea || APalabras[p].EspacioDetras) {
            plegado += APalabras[p].FinDeLinea ? '\n' : ' ';
            origen.push_back({-1, -1});
        }
    }

    const std::size_t largo = ABuscadoPlegado.size();
    for (auto pos = plegado.find(ABuscadoPlegado); pos != std::string::npos;
         pos = plegado.find(ABuscadoPlegado, pos + largo)) {
        if (std::string_view(plegado).substr(pos, largo).find('\n') != std::string_view::npos)
            continue; // a line break in the search text: matches stay within their line
        std::size_t primero = pos, ultimo = pos + largo - 1;
        while (primero < ultimo && origen[primero].Palabra < 0)
            ++primero;
        while (ultimo > primero && origen[ultimo].Palabra < 0)
            --ultimo;
        if (origen[primero].Palabra < 0)
            continue; // only blanks matched
        tramos.push_back({origen[primero].Palabra, origen[primero].Unidad, origen[ultimo].Palabra,
                          origen[ultimo].Unidad});
    }
    return tramos;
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
        const std::lock_guard bloqueo(AEstado->Cerrojo);
        if (!AEstado->Destino)
            return;
        auto paginas = std::make_shared<TPaginasHalladas>(std::move(APaginas));
        TBuscadorPdf* destino = AEstado->Destino;
        QMetaObject::invokeMethod(
            destino,
            [destino, AEstado, paginas, AFin] {
                destino->Recibir(AEstado, std::move(*paginas), AFin);
            },
            Qt::QueuedConnection);
    }

    // One worker: its own document (the text engine's objects belong to one
    // thread each), taking the next page not yet taken until none is left.
    static void Trabajar(const std::shared_ptr<TEstado>& AEstado) {
        if (const TAvisoBusqueda aviso = AvisoBusqueda.load())
            aviso(AEstado->Archivo);
        TPaginasHalladas lote;
        const std::unique_ptr<Poppler::Document> documento =
            AEstado->Cancelada ? nullptr : Poppler::Document::load(AEstado->Archivo);
        if (documento && !documento->isLocked()) {
            const auto abandonar = [](const QVariant& AEstadoBusqueda) {
                return static_cast<const TEstado*>(AEstadoBusqueda.value<void*>())
                    ->Cancelada.load();
            };
            const QVariant cierre = QVariant::fromValue(static_cast<void*>(AEstado.get()));
            QElapsedTimer reloj;
            reloj.start();
            std::vector<TPalabraPdf> palabras;
            std::vector<int> lineas; // each word's line, counted from the page's first
            const int paginas = documento->numPages();
            for (int p = 0; !AEstado->Cancelada && (p = AEstado->SiguientePagina++) < paginas;) {
                std::vector<TCoincidenciaPdf> halladas;
                if (const std::unique_ptr<Poppler::Page> pagina = documento->page(p)) {
                    // Boxes in points from the top-left of the crop box, the
                    // page's own rotation applied: the page as QtPdf draws it.
                    const auto cajas = pagina->textList(Poppler::Page::Rotate0, abandonar, cierre);
                    palabras.clear();
                    lineas.clear();
                    for (const auto& caja : cajas) {
                        lineas.push_back(
                            palabras.empty() ? 0 : lineas.back() + palabras.back().FinDeLinea);
                        palabras.push_back(
                            {caja->text(), caja->hasSpaceAfter(), caja->nextWord() == nullptr});
                    }
                    for (const TTramoPdf& tramo : BuscarEnPalabras(palabras, AEstado->Buscado)) {
                        // One box per line: a word cut by a hyphen goes on below.
                        QList<QRectF> partes;
                        QRectF caja;
                        for (int w = tramo.PalabraDesde; w <= tramo.PalabraHasta; ++w) {
                            if (w > tramo.PalabraDesde && lineas[w] != lineas[w - 1] &&
                                !caja.isNull()) {
                                partes.append(caja);
                                caja = {};
                            }
                            const int desde = w == tramo.PalabraDesde ? tramo.UnidadDesde : 0;
                            const int hasta = w == tramo.PalabraHasta
                                                  ? tramo.UnidadHasta
                                                  : static_cast<int>(palabras[w].Texto.size()) - 1;
                            for (int u = desde; u <= hasta; ++u)
                                caja = caja.united(cajas[w]->charBoundingBox(u));
                        }
                        if (!caja.isNull())
                            partes.append(caja);
                        halladas.push_back({p, std::move(partes)});
                    }
                }
                lote.emplace_back(p, std::move(halladas));
                if (reloj.elapsed() >= MilisegundosPorLote) {
                    Entregar(AEstado, std::move(lote), false);
                    lote = {};
                    reloj.restart();
                }
            }
        }
        // Batches of one thread arrive in order; the last worker's end comes after
        // every batch the others sent before they finished.
        const bool ultimo = --AEstado->Trabajando == 0;
        Entregar(AEstado, std::move(lote), ultimo);
    }
};

TBuscadorPdf::TBuscadorPdf(QObject* AParent) : QObject(AParent) {}

TBuscadorPdf::~TBuscadorPdf() {
    Cancelar();
}

void TBuscadorPdf::Cancelar() {
    if (FEstado) {
        {
            const std::lock_guard bloqueo(FEstado->Cerrojo);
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
    auto estado = std::make_shared<TEstado>();
    estado->Archivo = AArchivo;
    estado->Buscado = PlegarBusqueda(ATexto.toStdString());
    estado->Destino = this;
    const int trabajadores = std::clamp(QThread::idealThreadCount(), 1, MaximoTrabajadores);
    estado->Trabajando = trabajadores;
    FEstado = estado;
    for (int i = 0; i < trabajadores; ++i)
        QThreadPool::globalInstance()->start([estado] { TEstado::Trabajar(estado); });
}

void TBuscadorPdf::Recibir(const std::shared_ptr<TEstado>& AEstado, TPaginasHalladas APaginas,
                           bool AFin) {
    if (AEstado != FEstado)
        return; // a dropped search delivers nothing
    for (auto& [pagina, halladas] : APaginas)
        FPendientes[pagina] = std::move(halladas);
    const int antes = static_cast<int>(FCoincidencias.size());
    // Only the pages before which none is missing: the list stays in document order.
    while (!FPendientes.empty() && (AFin || FPendientes.begin()->first == FSiguientePagina)) {
        auto nodo = FPendientes.extract(FPendientes.begin());
        std::move(nodo.mapped().begin(), nodo.mapped().end(), std::back_inserter(FCoincidencias));
        FSiguientePagina = nodo.key() + 1;
    }
    if (AFin)
        FEstado.reset();
    const unsigned generacion = FGeneracion;
    if (static_cast<int>(FCoincidencias.size()) > antes)
        emit Halladas(antes);
    // A slot of Halladas may have dropped this search or started another meanwhile.
    if (AFin && generacion == FGeneracion)
        emit Terminada();
}

std::pair<int, int> TBuscadorPdf::CoincidenciasDePagina(int APagina) const {
    const auto desde = std::lower_bound(FCoincidencias.begin(), FCoincidencias.end(), APagina,
                                        [](const TCoincidenciaPdf& ACoincidencia, int AValor) {
                                            return ACoincidencia.Pagina < AValor;
                                        });
    const auto hasta =
        std::find_if(desde, FCoincidencias.end(), [APagina](const auto& ACoincidencia) {
            return ACoincidencia.Pagina != APagina;
        });
    return {static_cast<int>(desde - FCoincidencias.begin()),
            static_cast<int>(hasta - FCoincidencias.begin())};
}

void AvisarBusquedas(TAvisoBusqueda AAviso) {
    AvisoBusqueda.store(AAviso);
}

} // namespace almacora::visorpdf
