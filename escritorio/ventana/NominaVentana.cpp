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
#include <QFileSystemWatcher>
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
#include <QTimer>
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
    FVigilante = new QFileSystemWatcher(this);
    connect(FVigilante, &QFileSystemWatcher::directoryChanged, this,
            [this] { ActualizarControles(); });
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
    // The usual size where the screen has room for it; on a smaller screen
    // (a 1024 x 600 netbook) the window fits what the screen has.
    QSize Tamano(1140, 760), Minimo(975, 610);
    if (const QScreen* Pantalla = QApplication::primaryScreen()) {
        const QSize Disponible = Pantalla->availableGeometry().size();
        Tamano = Tamano.boundedTo(Disponible);
        Minimo = Minimo.boundedTo(Disponible);
    }
    resize(Tamano);
    setMinimumSize(Minimo);
    if (const QScreen* Pantalla = QApplication::primaryScreen())
        move(Pantalla->availableGeometry().center() - rect().center());
    // The frame is known once the window shows: then it is made to fit too.
    QTimer::singleShot(0, this, [this] { AjustarAPantalla(); });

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
    FPestanas->setAccessibleName(QStringLiteral("Fichas"));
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
    ColumnaPagina->addWidget(CrearAvisoModalidad(Pagina));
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
    // The list and the value box have no label of their own in the layout
    // (the value's label is the field's name): Alt+K and Alt+V reach them as
    // Alt+F, the tree's label, reaches the tree.
    auto* IrALista = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_K), this);
    connect(IrALista, &QShortcut::activated, this,
            [this] { FLista->setFocus(Qt::ShortcutFocusReason); });
    auto* IrAlValor = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_V), this);
    connect(IrAlValor, &QShortcut::activated, this, [this] {
        if (FFecha->isHidden())
            FValor->setFocus(Qt::ShortcutFocusReason);
        else
            FFecha->Casilla()->setFocus(Qt::ShortcutFocusReason);
    });
    FLista->setToolTip(QStringLiteral("Campos de la sección (Alt+K)"));
    FValor->setToolTip(QStringLiteral("Valor del campo (Alt+V)"));
    OrdenarTabulacion();
}

void TfrmSalariano::AjustarAPantalla() {
    const QScreen* Pantalla = screen();
    if (!Pantalla || !isVisible())
        return;
    const QRect Disponible = Pantalla->availableGeometry();
    const QSize Marco = frameGeometry().size() - size();
    const QSize Cabe = (Disponible.size() - Marco).expandedTo(QSize(1, 1));
    if (width() > Cabe.width() || height() > Cabe.height()) {
        setMinimumSize(minimumSize().boundedTo(Cabe));
        resize(size().boundedTo(Cabe));
    }
    QRect Marcado = frameGeometry();
    Marcado.moveLeft(
        std::clamp(Marcado.left(), Disponible.left(),
                   std::max(Disponible.left(), Disponible.right() - Marcado.width() + 1)));
    Marcado.moveTop(
        std::clamp(Marcado.top(), Disponible.top(),
                   std::max(Disponible.top(), Disponible.bottom() - Marcado.height() + 1)));
    move(Marcado.topLeft());
}

void TfrmSalariano::OrdenarTabulacion() {
    // The visual order: tabs, toolbar, the modality notice, options, then tree, list, value box
    // (or date picker), Aplicar valor, Añadir, Quitar, and the status row.
    QWidget* const Orden[] = {FPestanas,
                              FModo,
                              FNuevo,
                              FAbrir,
                              FGuardar,
                              FGenerar,
                              FVer,
                              FNuevaModalidad,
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
    FModo->setAccessibleName(QStringLiteral("Modalidad"));
    FModo->setToolTip(QStringLiteral("Modalidad de la pestaña"));
    FModo->setEditable(false);
    FModo->setGeometry(88, 10, 180, 28);
    // The list names what it chooses: the template of the next "Nueva ficha".
    auto* Etiqueta = new QLabel(QStringLiteral("&Modalidad"), Barra);
    Etiqueta->setObjectName(QStringLiteral("EtiquetaModalidad"));
    Etiqueta->setBuddy(FModo);
    Etiqueta->setGeometry(12, 14, 74, 20);
    FModo->setToolTip(QStringLiteral("Modalidad de la próxima ficha nueva"));
    // Every button has its accelerator; no two that can be pressed at once share one.
    FNuevo = Boton(Barra, "NuevaFicha", "&Nueva ficha", 278, 7, 100);
    FAbrir = Boton(Barra, "AbrirFicha", "A&brir ficha", 386, 7, 100);
    FGuardar = Boton(Barra, "GuardarFicha", "&Guardar ficha", 494, 7, 110);
    FGenerar = Boton(Barra, "GenerarFichero", "G&enerar", 613, 7, 190);
    FVer = Boton(Barra, "AbrirResultado", "Abrir &resultado", 811, 7, 132);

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

QWidget* TfrmSalariano::CrearAvisoModalidad(QWidget* APadre) {
    FAvisoModalidad = new QWidget(APadre);
    FAvisoModalidad->setObjectName(QStringLiteral("AvisoModalidad"));
    FAvisoModalidad->setFixedHeight(36);
    FAvisoModalidad->setAutoFillBackground(true);
    QPalette Paleta = FAvisoModalidad->palette();
    Paleta.setColor(QPalette::Window, QColor(255, 243, 205));
    Paleta.setColor(QPalette::WindowText, QColor(102, 77, 3));
    FAvisoModalidad->setPalette(Paleta);
    auto* Fila = new QHBoxLayout(FAvisoModalidad);
    Fila->setContentsMargins(12, 2, 12, 2);
    FTextoAviso = new QLabel(FAvisoModalidad);
    FTextoAviso->setObjectName(QStringLiteral("TextoAvisoModalidad"));
    FNuevaModalidad =
        new QPushButton(QStringLiteral("Nueva ficha de e&sta modalidad"), FAvisoModalidad);
    FNuevaModalidad->setObjectName(QStringLiteral("NuevaFichaModalidad"));
    Fila->addWidget(FTextoAviso, 1);
    Fila->addWidget(FNuevaModalidad);
    FAvisoModalidad->hide();
    connect(FNuevaModalidad, &QPushButton::clicked, this,
            [this] { Accion([this] { NuevaFichaClick(); }); });
    return FAvisoModalidad;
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
    auto* Secciones = new QLabel(QStringLiteral("Secciones de la &ficha"), Izquierda);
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
    FArbol->setAccessibleName(QStringLiteral("Secciones de la ficha"));
    Secciones->setBuddy(FArbol); // Alt+F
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
    FLista->setAccessibleName(QStringLiteral("Campos de la sección"));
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
    FValor->setAccessibleName(QStringLiteral("Valor del campo"));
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

// One rule for every status line: it ends with a full stop, or with the
// ellipsis of something still under way.
void TfrmSalariano::MostrarEstado(const std::string& ATexto) {
    QString Texto = Q(ATexto);
    if (!Texto.isEmpty() && !Texto.endsWith(QLatin1Char('.')) && !Texto.endsWith(QChar(0x2026)))
        Texto += QLatin1Char('.');
    FEstados[PaginaActual()] = Texto;
    FEstado->setText(Texto);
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
    ActualizarAvisoModalidad();
    VigilarResultados();
}

void TfrmSalariano::ActualizarAvisoModalidad() {
    const int Pagina = PaginaActual();
    const TPestanaFicha& Fila = PestanaActual();
    const TValorJson* Ficha = FDatos[Pagina].get();
    const TValorJson* Codigo =
        Ficha && !Fila.ClaveModalidad.empty() ? Ficha->Buscar(Fila.ClaveModalidad) : nullptr;
    const int DeLaFicha = Codigo ? PosicionCodigo(Fila, TextoValor(*Codigo)) : -1;
    const bool Distinta = DeLaFicha >= 0 && DeLaFicha != FOpciones[Pagina];
    FAvisoModalidad->setVisible(Distinta);
    FNuevaModalidad->setEnabled(!FTrabajo->Ocupado());
    if (Distinta)
        FTextoAviso->setText(Q("La ficha visible es «" +
                               std::string(Modalidad(Pagina, DeLaFicha).Titulo) +
                               "» y se generará así. «" + std::string(ModalidadActual().Titulo) +
                               "» solo se aplica a la próxima ficha nueva."));
}

void TfrmSalariano::VigilarResultados() {
    QStringList Carpetas;
    std::vector<std::string> Rutas(FResultados.begin(), FResultados.end());
    Rutas.push_back(FRutaAnexo);
    for (const std::string& Ruta : Rutas) {
        if (Ruta.empty())
            continue;
        const QString Carpeta = Q(std::filesystem::path(Ruta).parent_path().string());
        std::error_code Error;
        if (!Carpetas.contains(Carpeta) &&
            std::filesystem::is_directory(Carpeta.toStdString(), Error))
            Carpetas.append(Carpeta);
    }
    QStringList Sobran;
    for (const QString& Vigilada : FVigilante->directories())
        if (!Carpetas.removeAll(Vigilada))
            Sobran.append(Vigilada);
    if (!Sobran.isEmpty())
        FVigilante->removePaths(Sobran);
    if (!Carpetas.isEmpty())
        FVigilante->addPaths(Carpetas);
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
