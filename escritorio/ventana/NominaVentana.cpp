#include "escritorio/ventana/NominaVentana.h"

#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "comun/Texto.h"
#include "escritorio/dialogos/NominaDialogos.h"
#include "escritorio/dialogos/TextoQt.h"
#include "escritorio/ficha/ReglasFicha.h"
#include "escritorio/motor/NominaMotor.h"
#include "escritorio/ventana/SelectorFecha.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTabBar>
#include <QTreeWidget>
#include <QUndoGroup>
#include <QUndoStack>
#include <QVBoxLayout>
#include <filesystem>

namespace almacora::escritorio {

namespace {

constexpr int AltoBoton = 31;

QPushButton* Boton(QWidget* APadre, const char* ANombre, const char* ATexto, int AIzquierda,
                   int AArriba, int AAncho) {
    auto* Resultado = new QPushButton(QString::fromUtf8(ATexto), APadre);
    Resultado->setObjectName(QString::fromLatin1(ANombre));
    Resultado->setGeometry(AIzquierda, AArriba, AAncho, AltoBoton);
    return Resultado;
}

// The value panel keeps the text box as wide as the panel itself.
class TPanelValor final : public QWidget {
public:
    using QWidget::QWidget;
    QWidget* FEstirado = nullptr;

protected:
    void resizeEvent(QResizeEvent* AEvento) override {
        QWidget::resizeEvent(AEvento);
        if (FEstirado)
            FEstirado->resize(width(), FEstirado->height());
    }
};

const char* const EstadoInicial = "Crea o abre una ficha para empezar.";

} // namespace

TfrmSalariano::TfrmSalariano(QWidget* AOwner, std::shared_ptr<IDialogosSalariano> ADialogos,
                             TEjecutorMotor AEjecutor)
    : QMainWindow(AOwner), FDialogos(ADialogos ? std::move(ADialogos) : CrearDialogosQt()),
      FTrabajo(new TTrabajoMotor(std::move(AEjecutor), this)) {
    FEstados.fill(QString::fromUtf8(EstadoInicial));
    FGrupoDeshacer = new QUndoGroup(this);
    for (QUndoStack*& Pila : FPilas)
        Pila = new QUndoStack(FGrupoDeshacer);
    CrearControles();
    connect(FTrabajo, &TTrabajoMotor::EstadoCambiado, this, [this] { ActualizarControles(); });
    connect(FTrabajo, &TTrabajoMotor::Terminado, this,
            [this](const TFinTrabajo& AFin) { TrabajoTerminado(AFin); });
    PestanasChange();
}

// A job still running when the window goes (the program may end without
// closing it) is cancelled by its object, which dies with the window and
// reports to nobody.
TfrmSalariano::~TfrmSalariano() = default;

void TfrmSalariano::CrearControles() {
    setWindowTitle(QStringLiteral("Salariano"));
    QFont Fuente = QApplication::font();
    Fuente.setPointSize(10);
    setFont(Fuente);
    resize(1140, 760);
    setMinimumSize(975, 610);
    if (const QScreen* Pantalla = QApplication::primaryScreen())
        move(Pantalla->availableGeometry().center() - rect().center());

    CrearMenuEdicion();
    QMenu* Ayuda = menuBar()->addMenu(QStringLiteral("&Ayuda"));
    QAction* Legislacion = Ayuda->addAction(QStringLiteral("&Legislación aplicable a nóminas"));
    Legislacion->setObjectName(QStringLiteral("LegislacionNominas"));
    connect(Legislacion, &QAction::triggered, this,
            [this] { Accion([this] { LegislacionClick(); }); });

    auto* Central = new QWidget(this);
    auto* Columna = new QVBoxLayout(Central);
    Columna->setContentsMargins(0, 0, 0, 0);
    Columna->setSpacing(0);
    setCentralWidget(Central);

    auto* Cabecera = new QWidget(Central);
    Cabecera->setFixedHeight(79);
    Cabecera->setAutoFillBackground(true);
    QPalette Paleta = Cabecera->palette();
    Paleta.setColor(QPalette::Window, QColor(21, 44, 60));
    Cabecera->setPalette(Paleta);
    auto* Titulo = new QLabel(QStringLiteral("Salariano"), Cabecera);
    QFont FuenteTitulo = Fuente;
    FuenteTitulo.setPointSize(24);
    FuenteTitulo.setBold(true);
    Titulo->setFont(FuenteTitulo);
    Titulo->setStyleSheet(QStringLiteral("color: white;"));
    Titulo->move(23, 8);
    Titulo->adjustSize();
    auto* Subtitulo = new QLabel(QStringLiteral("Nóminas, contratos y cotización"), Cabecera);
    Subtitulo->setStyleSheet(QStringLiteral("color: rgb(205, 224, 232);"));
    Subtitulo->move(25, 53);
    Subtitulo->adjustSize();
    Columna->addWidget(Cabecera);

    // The tab strip alone is what a job disables: the editor below stays usable.
    auto* ZonaPestanas = new QWidget(Central);
    auto* ColumnaPestanas = new QVBoxLayout(ZonaPestanas);
    ColumnaPestanas->setContentsMargins(0, 4, 0, 0);
    ColumnaPestanas->setSpacing(0);
    FPestanas = new QTabBar(ZonaPestanas);
    FPestanas->setObjectName(QStringLiteral("Pestanas"));
    FPestanas->setStyleSheet(QStringLiteral("QTabBar::tab { height: 34px; padding: 0 14px; }"));
    FPestanas->setExpanding(false);
    for (const TPestanaFicha& Fila : Pestanas())
        FPestanas->addTab(Q(Fila.Titulo));
    FPestanas->setCurrentIndex(0);
    ColumnaPestanas->addWidget(FPestanas);
    auto* Pagina = new QFrame(ZonaPestanas);
    Pagina->setFrameShape(QFrame::StyledPanel);
    auto* ColumnaPagina = new QVBoxLayout(Pagina);
    ColumnaPagina->setContentsMargins(0, 0, 0, 0);
    ColumnaPagina->setSpacing(0);
    ColumnaPagina->addWidget(CrearBarraHerramientas(Pagina));
    ColumnaPagina->addWidget(CrearRelacionados(Pagina));
    ColumnaPagina->addWidget(CrearBarraBusqueda(Pagina));
    ColumnaPagina->addWidget(CrearCuerpo(Pagina), 1);
    ColumnaPestanas->addWidget(Pagina, 1);
    Columna->addWidget(ZonaPestanas, 1);

    Pagina->setObjectName(QStringLiteral("ZonaTrabajo"));
    FZonaTrabajo = Pagina;

    // The status line, and while a job runs its progress and the way out.
    FEstado = new QLabel(QString::fromUtf8(EstadoInicial), Central);
    FEstado->setObjectName(QStringLiteral("Estado"));
    FEstado->setFixedHeight(29);
    FEstado->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FProgreso = new QProgressBar(Central);
    FProgreso->setObjectName(QStringLiteral("Progreso"));
    FProgreso->setRange(0, 0); // indeterminate: the engine reports no progress
    FProgreso->setTextVisible(false);
    FProgreso->setFixedWidth(160);
    FProgreso->hide();
    FCancelar = new QPushButton(QStringLiteral("&Cancelar"), Central);
    FCancelar->setObjectName(QStringLiteral("CancelarTrabajo"));
    FCancelar->setFixedHeight(AltoBoton - 6);
    FCancelar->hide();
    auto* FilaEstado = new QHBoxLayout;
    FilaEstado->setContentsMargins(15, 3, 15, 3);
    FilaEstado->addWidget(FEstado, 1);
    FilaEstado->addWidget(FProgreso);
    FilaEstado->addWidget(FCancelar);
    Columna->addLayout(FilaEstado);

    connect(FPestanas, &QTabBar::currentChanged, this, [this] { PestanaElegida(); });
    connect(FCancelar, &QPushButton::clicked, this, [this] { CancelarTrabajo(); });
    // Ctrl+S saves wherever "Guardar ficha" could be pressed.
    auto* Guardar = new QShortcut(QKeySequence::Save, this);
    connect(Guardar, &QShortcut::activated, this, [this] {
        if (FGuardar->isEnabled())
            FGuardar->click();
    });
    OrdenarTabulacion();
}

void TfrmSalariano::OrdenarTabulacion() {
    // The visual order: tabs, toolbar, options, then tree, list, value box
    // (or date picker), Aplicar valor, Añadir, Quitar, and the status row.
    QWidget* const Orden[] = {FPestanas,
                              FModo,
                              FNuevo,
                              FAbrir,
                              FGuardar,
                              FGenerar,
                              FVer,
                              FFuente,
                              FXsd,
                              FLeer,
                              FGenerarAnexo,
                              FVerAnexo,
                              FArbol,
                              FLista,
                              FValor,
                              FFecha->Casilla(),
                              FFecha->Editor(),
                              FAplicar,
                              FAnadir,
                              FQuitar,
                              FCancelar};
    for (std::size_t I = 1; I < std::size(Orden); ++I)
        setTabOrder(Orden[I - 1], Orden[I]);
}

QWidget* TfrmSalariano::CrearBarraHerramientas(QWidget* APadre) {
    auto* Barra = new QWidget(APadre);
    Barra->setFixedHeight(49);
    FModo = new QComboBox(Barra);
    FModo->setObjectName(QStringLiteral("Modalidad"));
    FModo->setEditable(false);
    FModo->setGeometry(12, 10, 203, 28);
    // Every button has its accelerator; no two that can be pressed at once share one.
    FNuevo = Boton(Barra, "NuevaFicha", "&Nueva ficha", 227, 7, 100);
    FAbrir = Boton(Barra, "AbrirFicha", "A&brir ficha", 335, 7, 100);
    FGuardar = Boton(Barra, "GuardarFicha", "&Guardar ficha", 443, 7, 110);
    FGenerar = Boton(Barra, "GenerarFichero", "G&enerar", 562, 7, 190);
    FVer = Boton(Barra, "AbrirResultado", "Abrir &resultado", 760, 7, 132);

    connect(FModo, &QComboBox::currentIndexChanged, this, [this] {
        if (!FLlenandoModos)
            ModalidadChange();
    });
    connect(FNuevo, &QPushButton::clicked, this, [this] { Accion([this] { NuevaFichaClick(); }); });
    connect(FAbrir, &QPushButton::clicked, this, [this] { Accion([this] { AbrirFichaClick(); }); });
    connect(FGuardar, &QPushButton::clicked, this,
            [this] { Accion([this] { GuardarFichaClick(); }); });
    connect(FGenerar, &QPushButton::clicked, this,
            [this] { Accion([this] { GenerarFicheroClick(); }); });
    connect(FVer, &QPushButton::clicked, this,
            [this] { Accion([this] { AbrirResultadoClick(); }); });
    return Barra;
}

QWidget* TfrmSalariano::CrearRelacionados(QWidget* APadre) {
    FRelacionados = new QWidget(APadre);
    FRelacionados->setObjectName(QStringLiteral("Relacionados"));
    FRelacionados->setFixedHeight(42);
    FFuente = Boton(FRelacionados, "PdfSepe", "Elegir PDF &oficial", 12, 2, 150);
    FXsd = Boton(FRelacionados, "EsquemasXsd", "Carpe&ta XSD", 12, 2, 135);
    FLeer = Boton(FRelacionados, "LeerTramos", "&Leer respuesta TGSS", 155, 2, 165);
    FContexto = new QLabel(FRelacionados);
    FContexto->setObjectName(QStringLiteral("Contexto"));
    FContexto->setGeometry(330, 9, 760, 20);
    FCuatroSemanas = new QCheckBox(QStringLiteral("Contrato superior a 4 semanas"), FRelacionados);
    FCuatroSemanas->setObjectName(QStringLiteral("ContratoSuperiorACuatroSemanas"));
    FCuatroSemanas->setTristate(true);
    FCuatroSemanas->setEnabled(false);
    FCuatroSemanas->setGeometry(12, 42, 235, 26);
    FGenerarAnexo = new QCheckBox(QStringLiteral("Generar anexo &informativo"), FRelacionados);
    FGenerarAnexo->setObjectName(QStringLiteral("GenerarAnexoInformativo"));
    FGenerarAnexo->setGeometry(255, 42, 230, 26);
    FVerAnexo = Boton(FRelacionados, "AbrirAnexoInformativo", "Abrir ane&xo PDF", 490, 39, 140);

    connect(FFuente, &QPushButton::clicked, this, [this] { Accion([this] { PdfSepeClick(); }); });
    connect(FXsd, &QPushButton::clicked, this, [this] { Accion([this] { EsquemasXsdClick(); }); });
    connect(FLeer, &QPushButton::clicked, this, [this] { Accion([this] { LeerTramosClick(); }); });
    // clicked comes from the user only, so the window's own refresh of the box
    // never writes to the ficha.
    connect(FGenerarAnexo, &QCheckBox::clicked, this,
            [this] { Accion([this] { GenerarAnexoInformativoClick(); }); });
    connect(FVerAnexo, &QPushButton::clicked, this,
            [this] { Accion([this] { AbrirAnexoInformativoClick(); }); });
    return FRelacionados;
}

QWidget* TfrmSalariano::CrearCuerpo(QWidget* APadre) {
    auto* Cuerpo = new QWidget(APadre);
    auto* Fila = new QHBoxLayout(Cuerpo);
    Fila->setContentsMargins(12, 4, 12, 5);
    auto* Divisor = new QSplitter(Qt::Horizontal, Cuerpo);
    Divisor->setHandleWidth(8);
    Divisor->setChildrenCollapsible(false);
    Fila->addWidget(Divisor);

    auto* Izquierda = new QWidget(Divisor);
    auto* ColumnaIzquierda = new QVBoxLayout(Izquierda);
    ColumnaIzquierda->setContentsMargins(0, 0, 0, 0);
    ColumnaIzquierda->setSpacing(0);
    auto* Secciones = new QLabel(QStringLiteral("Secciones de la ficha"), Izquierda);
    QFont Negrita = Secciones->font();
    Negrita.setBold(true);
    Secciones->setFont(Negrita);
    Secciones->setFixedHeight(29);
    ColumnaIzquierda->addWidget(Secciones);
    FArbol = new QTreeWidget(Izquierda);
    FArbol->setObjectName(QStringLiteral("Secciones"));
    FArbol->setHeaderHidden(true);
    FArbol->setUniformRowHeights(true); // one line of text each: thousands lay out at once
    FArbol->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FArbol->setSelectionMode(QAbstractItemView::SingleSelection);
    ColumnaIzquierda->addWidget(FArbol, 1);

    auto* Derecha = new QWidget(Divisor);
    auto* ColumnaDerecha = new QVBoxLayout(Derecha);
    ColumnaDerecha->setContentsMargins(0, 0, 0, 0);
    ColumnaDerecha->setSpacing(0);
    FLista = new QTreeWidget(Derecha);
    FLista->setObjectName(QStringLiteral("Campos"));
    FLista->setColumnCount(2);
    FLista->setHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Valor")});
    FLista->setColumnWidth(0, 230);
    FLista->setColumnWidth(1, 440);
    FLista->setRootIsDecorated(false);
    FLista->setItemsExpandable(false);
    FLista->setUniformRowHeights(true);
    FLista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FLista->setSelectionMode(QAbstractItemView::SingleSelection);
    FLista->setSelectionBehavior(QAbstractItemView::SelectRows);
    ColumnaDerecha->addWidget(FLista, 1);
    ColumnaDerecha->addWidget(CrearPanelValor(Derecha));

    Divisor->addWidget(Izquierda);
    Divisor->addWidget(Derecha);
    Divisor->setStretchFactor(1, 1);
    Divisor->setSizes({265, 800});

    connect(FArbol, &QTreeWidget::currentItemChanged, this, [this] { SeccionesChange(); });
    connect(FArbol, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* ANodo) { NodoExpandido(ANodo); });
    // A row losing its selection runs nothing.
    connect(FLista, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (FilaSeleccionada())
            CamposSelectItem();
    });
    return Cuerpo;
}

QWidget* TfrmSalariano::CrearPanelValor(QWidget* APadre) {
    auto* Panel = new TPanelValor(APadre);
    Panel->setFixedHeight(135);
    FCampo = new QLabel(Panel);
    FCampo->setObjectName(QStringLiteral("Campo"));
    QFont Negrita = FCampo->font();
    Negrita.setBold(true);
    FCampo->setFont(Negrita);
    FCampo->setGeometry(0, 9, 600, 20);
    FValor = new QPlainTextEdit(Panel);
    FValor->setObjectName(QStringLiteral("ValorCampo"));
    FValor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FValor->setTabChangesFocus(true); // Tab moves on; a value never holds a tab typed here
    FValor->setGeometry(0, 32, 400, 55);
    Panel->FEstirado = FValor;
    FFecha = new TSelectorFecha(Panel);
    FFecha->setObjectName(QStringLiteral("Calendario"));
    FFecha->setGeometry(0, 32, 215, 28);
    FFecha->hide();
    FAplicar = Boton(Panel, "AplicarValor", "A&plicar valor", 0, 96, 132);
    FAnadir = Boton(Panel, "AnadirFila", "Aña&dir", 141, 96, 100);
    FQuitar = Boton(Panel, "QuitarFila", "&Quitar", 250, 96, 100);

    connect(FAplicar, &QPushButton::clicked, this,
            [this] { Accion([this] { AplicarValorClick(); }); });
    connect(FAnadir, &QPushButton::clicked, this,
            [this] { Accion([this] { AnadirFilaClick(); }); });
    connect(FQuitar, &QPushButton::clicked, this,
            [this] { Accion([this] { QuitarFilaClick(); }); });
    return Panel;
}

int TfrmSalariano::PaginaActual() const {
    return std::max(0, FPestanas->currentIndex());
}

TValorJson* TfrmSalariano::FichaActual() {
    return FDatos[PaginaActual()].get();
}

const TPestanaFicha& TfrmSalariano::PestanaActual() const {
    return Pestana(PaginaActual());
}

const TModalidadFicha& TfrmSalariano::ModalidadActual() const {
    return Modalidad(PaginaActual(), FOpciones[PaginaActual()]);
}

void TfrmSalariano::SetEsquemas(const std::string& AValor) {
    FEsquemas = AValor;
    ActualizarControles();
}

void TfrmSalariano::SetFormularioSepe(const std::string& AValor) {
    FPdf = AValor;
    ActualizarControles();
}

void TfrmSalariano::Accion(const std::function<void()>& AAccion) {
    try {
        AAccion();
    } catch (const std::exception& AError) {
        FDialogos->MostrarError(this, AError.what());
    }
}

void TfrmSalariano::MostrarEstado(const std::string& ATexto) {
    FEstados[PaginaActual()] = Q(ATexto);
    FEstado->setText(FEstados[PaginaActual()]);
}

void TfrmSalariano::PestanasChange() {
    const int Pagina = PaginaActual();
    if (FPaginaMostrada >= 0 && FPaginaMostrada != Pagina)
        FLugares[FPaginaMostrada] = LugarActual();
    FGrupoDeshacer->setActiveStack(FPilas[Pagina]);
    FLlenandoModos = true;
    FModo->clear();
    for (const TModalidadFicha& Fila : PestanaActual().Modalidades)
        FModo->addItem(Q(Fila.Titulo));
    FModo->setCurrentIndex(FOpciones[Pagina]);
    FLlenandoModos = false;
    FEstado->setText(FEstados[Pagina]);
    RellenarArbol(nullptr);
    if (FLugares[Pagina])
        RestaurarLugar(*FLugares[Pagina]);
    FPaginaMostrada = Pagina;
    // The find bar is the tab's own: its text and whether it shows.
    FBuscar->setText(FTextosBuscados[Pagina]);
    FBarraBusqueda->setVisible(FBarrasVisibles[Pagina]);
    FBusquedaHecha.reset();
    FCoincidenciaActual = -1;
    FResultadoBusqueda->clear();
    ModalidadChange();
}

void TfrmSalariano::ModalidadChange() {
    const int Pagina = PaginaActual();
    if (FModo->currentIndex() >= 0)
        FOpciones[Pagina] = FModo->currentIndex();
    FGenerar->setText(Q(ModalidadActual().Documento.Boton));
    ActualizarControles();
}

void TfrmSalariano::ActualizarControles() {
    const int Pagina = PaginaActual();
    const TPestanaFicha& Fila = PestanaActual();
    const bool Ocupado = FTrabajo->Ocupado();
    const bool Libre = !Ocupado;
    const bool HayFicha = FDatos[Pagina] != nullptr;
    // The option row: the official form, the XSD folder and the answer to
    // read, the annex with the four-week box; each where the tab's rows use it.
    const bool Modelo = Fila.Modelo;
    const bool Esquemas = UsaEsquemas(Fila);
    const bool Anexo = UsaAnexo(Fila);

    FPestanas->setEnabled(Libre);
    FNuevo->setEnabled(Libre);
    FAbrir->setEnabled(Libre);
    FGuardar->setEnabled(Libre && HayFicha);
    FGenerar->setEnabled(Libre && HayFicha);
    FVer->setEnabled(Libre && EsArchivoRegular(FResultados[Pagina]));
    FXsd->setVisible(Esquemas);
    FLeer->setVisible(!Fila.OrdenLeerRespuesta.empty());
    FFuente->setVisible(Modelo);
    FCuatroSemanas->setVisible(Anexo);
    FGenerarAnexo->setVisible(Anexo);
    FVerAnexo->setVisible(Anexo);
    FRelacionados->setVisible(Modelo || Esquemas || Anexo);
    FVerAnexo->setEnabled(Libre && EsArchivoRegular(FRutaAnexo));
    FGenerarAnexo->setEnabled(FGuardar->isEnabled() && Anexo);
    FProgreso->setVisible(Ocupado);
    FCancelar->setVisible(Ocupado);
    FCancelar->setEnabled(Ocupado && !FTrabajo->Cancelando());
    if (Ocupado)
        FZonaTrabajo->setCursor(Qt::BusyCursor); // busy, yet the editor stays usable
    else
        FZonaTrabajo->unsetCursor();

    if (Esquemas)
        FContexto->setText(FEsquemas.empty()
                               ? QStringLiteral("Selecciona la carpeta XSD oficial de SILTRA.")
                               : Q(FEsquemas));
    else if (Modelo)
        FContexto->setText(FPdf.empty() ? QStringLiteral("Se usará el formulario oficial del SEPE.")
                                        : Q(std::filesystem::path(FPdf).filename().string()));
    else
        FContexto->clear();
    FContexto->move(Modelo ? 172 : 330, 9); // beside the one button, or the two

    FRelacionados->setFixedHeight(Anexo ? 76 : 42);
    if (Anexo) {
        ActualizarCuatroSemanas();
        FGenerarAnexo->setChecked(HayFicha && EmitirAnexo(*FDatos[Pagina]));
    }
}

void TfrmSalariano::ActualizarCuatroSemanas() {
    Qt::CheckState Estado = Qt::PartiallyChecked;
    const int Pagina = PaginaActual();
    if (UsaAnexo(PestanaActual()) && FDatos[Pagina]) {
        switch (SuperaCuatroSemanas(*FDatos[Pagina])) {
        case TCuatroSemanas::csSi:
            Estado = Qt::Checked;
            break;
        case TCuatroSemanas::csNo:
            Estado = Qt::Unchecked;
            break;
        case TCuatroSemanas::csIndeciso:
            break;
        }
    }
    FCuatroSemanas->setCheckState(Estado);
}

std::string TfrmSalariano::ElegirArchivo(const std::string& ATitulo, const std::string& AExtension,
                                         const std::string& ANombreInicial, TModoArchivo AModo) {
    const std::string Filtro =
        MayusculasAscii(AExtension) + " (*." + AExtension + ")|*." + AExtension;
    return FDialogos->ElegirArchivo(this, ATitulo, Filtro, AExtension, ANombreInicial, AModo);
}

void TfrmSalariano::PdfSepeClick() {
    const std::string Ruta =
        ElegirArchivo("Elegir formulario oficial del SEPE", "pdf", "", TModoArchivo::maAbrir);
    if (!Ruta.empty())
        FPdf = Ruta;
    ActualizarControles();
}

void TfrmSalariano::EsquemasXsdClick() {
    const std::string Carpeta =
        FDialogos->ElegirCarpeta(this, "Seleccionar carpeta de esquemas oficiales");
    if (!Carpeta.empty())
        FEsquemas = Carpeta;
    ActualizarControles();
}

void TfrmSalariano::Ejecutar(std::vector<std::string> AArgs, std::string ATemporal,
                             const std::string& AEstado, std::function<void()> ADespues,
                             std::vector<std::string> ASalidas) {
    FTrabajo->Iniciar(std::move(AArgs), std::move(ATemporal), std::move(ASalidas));
    FDespues = std::move(ADespues);
    MostrarEstado(AEstado);
}

void TfrmSalariano::CancelarTrabajo() {
    if (!FTrabajo->Ocupado() || FTrabajo->Cancelando())
        return;
    FTrabajo->Cancelar();
    MostrarEstado("Cancelando la operación…");
}

void TfrmSalariano::TrabajoTerminado(const TFinTrabajo& AFin) {
    const std::function<void()> Despues = std::move(FDespues);
    FDespues = nullptr;
    // The status line says what failed; only the engine's own refusal points
    // at the ficha's data.
    const char* Estado = nullptr;
    switch (AFin.Clase) {
    case TFinTrabajo::ftCancelado:
        MostrarEstado(std::string(OperacionCancelada));
        return;
    case TFinTrabajo::ftRechazado:
        Estado = "Revisa los datos de la ficha.";
        break;
    case TFinTrabajo::ftSinArranque:
        Estado = "No se pudo ejecutar el motor de generación.";
        break;
    case TFinTrabajo::ftSinSalidas:
        Estado = "El motor de generación no entregó su resultado.";
        break;
    case TFinTrabajo::ftBien:
        break;
    }
    if (Estado) {
        MostrarEstado(Estado);
        FDialogos->MostrarError(this, AFin.Mensaje);
        return;
    }
    try {
        if (Despues)
            Despues();
    } catch (const std::exception& AError) {
        MostrarEstado("Revisa los datos de la ficha.");
        FDialogos->MostrarError(this, AError.what());
    }
}

bool TfrmSalariano::FormCloseQuery() {
    AplicarValorClick(); // a typed value counts as an edit; a refused one keeps the window
    if (FTrabajo->Ocupado()) {
        if (!FDialogos->Preguntar(this, "¿Cancelar la operación en curso y cerrar la ventana?"))
            return false;
        FTrabajo->Terminar(); // nothing when the job ended while the question was open
    }
    // The visible tab first, then each other tab with unsaved edits, shown
    // while its question is asked.
    std::vector<int> Orden{PaginaActual()};
    for (int Pagina = 0; Pagina < NumeroPestanas; ++Pagina)
        if (Pagina != PaginaActual())
            Orden.push_back(Pagina);
    for (const int Pagina : Orden) {
        if (!HayCambios(Pagina))
            continue;
        FPestanas->setCurrentIndex(Pagina);
        if (!PreguntarYGuardar(Pagina))
            return false;
    }
    return true;
}

void TfrmSalariano::closeEvent(QCloseEvent* AEvento) {
    bool Cerrar = false;
    try {
        Cerrar = FormCloseQuery();
    } catch (const std::exception& AError) {
        FDialogos->MostrarError(this, AError.what()); // a failed save keeps the window
    }
    if (Cerrar)
        AEvento->accept();
    else
        AEvento->ignore();
}

} // namespace almacora::escritorio
