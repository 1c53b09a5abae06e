#include "escritorio/ventana/NominaVentana.h"

#include "comun/Archivos.h"
#include "comun/Errores.h"
#include "comun/Texto.h"
#include "escritorio/dialogos/BotonesQt.h"
#include "escritorio/dialogos/NominaDialogos.h"
#include "escritorio/dialogos/TextoQt.h"
#include "escritorio/editor/EditorFicha.h"
#include "escritorio/ficha/ReglasFicha.h"
#include "escritorio/motor/NominaMotor.h"
#include "escritorio/ventana/FiltroTeclas.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QUndoGroup>
#include <QUndoStack>
#include <QVBoxLayout>
#include <filesystem>
#include <utility>

namespace almacora::escritorio {

namespace {

constexpr int AltoBoton = 31;

// A button of the desk's rows: its height, and at least the width its caption
// was drawn for, so a longer caption widens it instead of clipping.
QPushButton* Boton(QWidget* AOwner, const char* ANombre, const char* ATexto, int AAnchoMinimo) {
    QPushButton* Resultado = NuevoBoton(AOwner, ANombre, QString::fromUtf8(ATexto));
    Resultado->setFixedHeight(AltoBoton);
    Resultado->setMinimumWidth(AAnchoMinimo);
    return Resultado;
}

// Tall tabs with room beside their titles, drawn by the style itself: a style
// sheet would cost the start-up a style of its own.
class TBarraPestanas final : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int AIndice) const override {
        const QSize Base = QTabBar::tabSizeHint(AIndice);
        return {Base.width() + 28, 34};
    }
};

const char* const EstadoInicial = "Crea o abre una ficha para empezar.";

} // namespace

TfrmSalariano::TfrmSalariano(QWidget* AOwner, std::shared_ptr<IDialogosSalariano> ADialogos,
                             TEjecutorMotor AEjecutor)
    : QMainWindow(AOwner), FDialogos(ADialogos ? std::move(ADialogos) : CrearDialogosQt()),
      FFrontera(this, FDialogos), FTrabajo(new TTrabajoMotor(std::move(AEjecutor), this)) {
    FGrupoDeshacer = new QUndoGroup(this);
    // One object per row of the document table: the rows are the tabs.
    for (const TPestanaFicha& Fila : Pestanas()) {
        TPestanaVentana& Nueva = FPestanasVentana.emplace_back();
        Nueva.Fila = &Fila;
        Nueva.Estado = QString::fromUtf8(EstadoInicial);
    }
    CrearControles();
    Conectar(FTrabajo, &TTrabajoMotor::EstadoCambiado, [this] { ActualizarControles(); });
    connect(FTrabajo, &TTrabajoMotor::Terminado, this,
            [this](const TFinTrabajo& AFin) { Accion([&] { TrabajoTerminado(AFin); }); });
    // An Alt chord never types into a text box of the program (AltGr does).
    qApp->installEventFilter(new TFiltroAlt(this));
    FVigilante = new QFileSystemWatcher(this);
    Conectar(FVigilante, &QFileSystemWatcher::directoryChanged, [this] { ActualizarControles(); });
    PestanasChange();
    PrepararDesdeFuera();
}

// A job still running when the window goes (the program may end without
// closing it) is cancelled by its object, which dies with the window and
// reports to nobody.
TfrmSalariano::~TfrmSalariano() {
    // The undo group goes after the tabs' state: it reports to nobody.
    FGrupoDeshacer->disconnect(this);
}

void TfrmSalariano::CrearControles() {
    setWindowTitle(QStringLiteral("Salariano"));
    QFont Fuente = QApplication::font();
    Fuente.setPointSize(10);
    setFont(Fuente);
    // The usual size where the screen has room for it; on a smaller screen
    // (a 1024 x 600 netbook) the window fits what the screen has, with room
    // left for a window manager's title bar of up to 40 px.
    QSize Tamano(1140, 760), Minimo(975, 560);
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
    QTimer::singleShot(0, this, [this] { Accion([this] { AjustarAPantalla(); }); });

    CrearMenuEdicion();
    QMenu* Ayuda = menuBar()->addMenu(QStringLiteral("&Ayuda"));
    QAction* Legislacion = Ayuda->addAction(QStringLiteral("&Legislación aplicable a nóminas"));
    Legislacion->setObjectName(QStringLiteral("LegislacionNominas"));
    Conectar(Legislacion, &QAction::triggered, [this] { LegislacionClick(); });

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
    QPalette Claro = Titulo->palette();
    Claro.setColor(QPalette::WindowText, Qt::white);
    Titulo->setPalette(Claro);
    Titulo->move(23, 8);
    Titulo->adjustSize();
    auto* Subtitulo = new QLabel(QStringLiteral("Nóminas, contratos y cotización"), Cabecera);
    Claro.setColor(QPalette::WindowText, QColor(205, 224, 232));
    Subtitulo->setPalette(Claro);
    Subtitulo->move(25, 53);
    Subtitulo->adjustSize();
    Columna->addWidget(Cabecera);

    // The tab strip alone is what a job disables: the editor below stays usable.
    auto* ZonaPestanas = new QWidget(Central);
    auto* ColumnaPestanas = new QVBoxLayout(ZonaPestanas);
    ColumnaPestanas->setContentsMargins(0, 4, 0, 0);
    ColumnaPestanas->setSpacing(0);
    FPestanas = new TBarraPestanas(ZonaPestanas);
    FPestanas->setObjectName(QStringLiteral("Pestanas"));
    FPestanas->setAccessibleName(QStringLiteral("Fichas"));
    FPestanas->setExpanding(false);
    for (const TPestanaFicha& Fila : Pestanas())
        FPestanas->addTab(Q(Fila.Titulo));
    FPestanas->setCurrentIndex(0);
    ColumnaPestanas->addWidget(FPestanas);
    auto* Hoja = new QFrame(ZonaPestanas);
    Hoja->setFrameShape(QFrame::StyledPanel);
    auto* ColumnaHoja = new QVBoxLayout(Hoja);
    ColumnaHoja->setContentsMargins(0, 0, 0, 0);
    ColumnaHoja->setSpacing(0);
    ColumnaHoja->addWidget(CrearBarraHerramientas(Hoja));
    ColumnaHoja->addWidget(CrearAvisoModalidad(Hoja));
    ColumnaHoja->addWidget(CrearRelacionados(Hoja));
    // Each tab's editor, built when the tab is first opened (EditorDe).
    FEditores = new QStackedWidget(Hoja);
    FEditores->setObjectName(QStringLiteral("Editores"));
    ColumnaHoja->addWidget(FEditores, 1);
    ColumnaPestanas->addWidget(Hoja, 1);
    Columna->addWidget(ZonaPestanas, 1);

    Hoja->setObjectName(QStringLiteral("ZonaTrabajo"));
    FZonaTrabajo = Hoja;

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

    Conectar(FPestanas, &QTabBar::currentChanged, [this] { PestanaElegida(); });
    Conectar(FCancelar, &QPushButton::clicked, [this] { CancelarTrabajo(); });
    // Ctrl+S saves wherever "Guardar ficha" could be pressed.
    auto* Guardar = new QShortcut(QKeySequence::Save, this);
    Conectar(Guardar, &QShortcut::activated, [this] {
        if (FGuardar->isEnabled())
            FGuardar->click();
    });
    // The list and the value box have no label of their own in the layout
    // (the value's label is the field's name): Alt+K and Alt+V reach them as
    // Alt+F, the tree's label, reaches the tree.
    auto* irALista = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_K), this);
    Conectar(irALista, &QShortcut::activated, [this] { EditorVisible().IrALista(); });
    auto* irAlValor = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_V), this);
    Conectar(irAlValor, &QShortcut::activated, [this] { EditorVisible().IrAlValor(); });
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

void TfrmSalariano::EncadenarTabulacion() {
    // The visual order: tabs, toolbar, the modality notice, options, then the
    // visible tab's editor (its own chain), and the status row.
    TEditorFicha& editor = EditorVisible();
    QWidget* const cadena[] = {
        FPestanas,       FModo,   FNuevo, FAbrir, FGuardar,      FGenerar,  FVer,
        FNuevaModalidad, FFuente, FXsd,   FLeer,  FGenerarAnexo, FVerAnexo, editor.PrimerControl()};
    for (std::size_t i = 1; i < std::size(cadena); ++i)
        setTabOrder(cadena[i - 1], cadena[i]);
    setTabOrder(editor.UltimoControl(), FCancelar);
}

QWidget* TfrmSalariano::CrearBarraHerramientas(QWidget* AOwner) {
    auto* Barra = new QWidget(AOwner);
    Barra->setFixedHeight(49);
    auto* Fila = new QHBoxLayout(Barra);
    Fila->setContentsMargins(12, 7, 12, 11);
    Fila->setSpacing(8);
    FModo = new QComboBox(Barra);
    FModo->setObjectName(QStringLiteral("Modalidad"));
    FModo->setAccessibleName(QStringLiteral("Modalidad"));
    FModo->setToolTip(QStringLiteral("Modalidad de la pestaña"));
    FModo->setEditable(false);
    FModo->setMinimumWidth(180);
    // The list names what it chooses: the template of the next "Nueva ficha".
    auto* Etiqueta = new QLabel(QStringLiteral("&Modalidad"), Barra);
    Etiqueta->setObjectName(QStringLiteral("EtiquetaModalidad"));
    Etiqueta->setBuddy(FModo);
    FModo->setToolTip(QStringLiteral("Modalidad de la próxima ficha nueva"));
    // Every button has its accelerator; no two that can be pressed at once share one.
    FNuevo = Boton(Barra, "NuevaFicha", "&Nueva ficha", 100);
    FAbrir = Boton(Barra, "AbrirFicha", "A&brir ficha", 100);
    FGuardar = Boton(Barra, "GuardarFicha", "&Guardar ficha", 110);
    FGenerar = Boton(Barra, "GenerarFichero", "G&enerar", 190);
    FVer = Boton(Barra, "AbrirResultado", "Abrir &resultado", 132);
    Fila->addWidget(Etiqueta);
    Fila->addWidget(FModo);
    Fila->addSpacing(2);
    for (QWidget* Control : {FNuevo, FAbrir, FGuardar, FGenerar, FVer})
        Fila->addWidget(Control);
    Fila->addStretch(1);

    Conectar(FModo, &QComboBox::currentIndexChanged, [this] { ModalidadChange(); });
    Conectar(FNuevo, &QPushButton::clicked, [this] { NuevaFichaClick(); });
    Conectar(FAbrir, &QPushButton::clicked, [this] { AbrirFichaClick(); });
    Conectar(FGuardar, &QPushButton::clicked, [this] { GuardarFichaClick(); });
    Conectar(FGenerar, &QPushButton::clicked, [this] { GenerarFicheroClick(); });
    Conectar(FVer, &QPushButton::clicked, [this] { AbrirResultadoClick(); });
    return Barra;
}

QWidget* TfrmSalariano::CrearAvisoModalidad(QWidget* AOwner) {
    FAvisoModalidad = new QWidget(AOwner);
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
    Conectar(FNuevaModalidad, &QPushButton::clicked, [this] { NuevaFichaClick(); });
    return FAvisoModalidad;
}

// The options of the tab's rows, each shown where a row uses it (see
// ActualizarControles): the official SEPE form, the XSD folder and the answer
// to read with what they are set to, then the annex. Laid out, so any mix of
// them lines up.
QWidget* TfrmSalariano::CrearRelacionados(QWidget* AOwner) {
    FRelacionados = new QWidget(AOwner);
    FRelacionados->setObjectName(QStringLiteral("Relacionados"));
    FRelacionados->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* Columna = new QVBoxLayout(FRelacionados);
    Columna->setContentsMargins(12, 2, 12, 9);
    Columna->setSpacing(3);
    auto* Ajustes = new QHBoxLayout;
    Ajustes->setSpacing(8);
    FFuente = Boton(FRelacionados, "PdfSepe", "Elegir PDF &oficial", 150);
    FXsd = Boton(FRelacionados, "EsquemasXsd", "Carpe&ta XSD", 135);
    FLeer = Boton(FRelacionados, "LeerTramos", "&Leer respuesta TGSS", 165);
    FContexto = new QLabel(FRelacionados);
    FContexto->setObjectName(QStringLiteral("Contexto"));
    for (QWidget* Control : {static_cast<QWidget*>(FFuente), static_cast<QWidget*>(FXsd),
                             static_cast<QWidget*>(FLeer)})
        Ajustes->addWidget(Control);
    Ajustes->addSpacing(2);
    Ajustes->addWidget(FContexto, 1);
    Columna->addLayout(Ajustes);

    // The annex row shows as a whole, where a document of the tab may carry one.
    FFilaAnexo = new QWidget(FRelacionados);
    auto* Anexo = new QHBoxLayout(FFilaAnexo);
    Anexo->setContentsMargins(0, 0, 0, 0);
    Anexo->setSpacing(8);
    FCuatroSemanas = new QCheckBox(QStringLiteral("Contrato superior a 4 semanas"), FFilaAnexo);
    FCuatroSemanas->setObjectName(QStringLiteral("ContratoSuperiorACuatroSemanas"));
    FCuatroSemanas->setTristate(true);
    FCuatroSemanas->setEnabled(false);
    FGenerarAnexo = new QCheckBox(QStringLiteral("Generar anexo &informativo"), FFilaAnexo);
    FGenerarAnexo->setObjectName(QStringLiteral("GenerarAnexoInformativo"));
    FVerAnexo = Boton(FFilaAnexo, "AbrirAnexoInformativo", "Abrir ane&xo PDF", 140);
    Anexo->addWidget(FCuatroSemanas);
    Anexo->addWidget(FGenerarAnexo);
    Anexo->addWidget(FVerAnexo);
    Anexo->addStretch(1);
    Columna->addWidget(FFilaAnexo);

    Conectar(FFuente, &QPushButton::clicked, [this] { PdfSepeClick(); });
    Conectar(FXsd, &QPushButton::clicked, [this] { EsquemasXsdClick(); });
    Conectar(FLeer, &QPushButton::clicked, [this] { LeerTramosClick(); });
    // clicked comes from the user only, so the window's own refresh of the box
    // never writes to the ficha.
    Conectar(FGenerarAnexo, &QCheckBox::clicked, [this] { GenerarAnexoInformativoClick(); });
    Conectar(FVerAnexo, &QPushButton::clicked, [this] { AbrirAnexoInformativoClick(); });
    return FRelacionados;
}

int TfrmSalariano::PestanaVisible() const {
    return std::max(0, FPestanas->currentIndex());
}

TfrmSalariano::TPestanaVentana& TfrmSalariano::DePestana(int APestana) {
    return const_cast<TPestanaVentana&>(std::as_const(*this).DePestana(APestana));
}

const TfrmSalariano::TPestanaVentana& TfrmSalariano::DePestana(int APestana) const {
    if (APestana < 0 || static_cast<std::size_t>(APestana) >= FPestanasVentana.size())
        throw EArgumento("Pestaña desconocida.");
    return FPestanasVentana[static_cast<std::size_t>(APestana)];
}

TEditorFicha& TfrmSalariano::EditorDe(int APestana) {
    TPestanaVentana& pestana = DePestana(APestana);
    if (pestana.Editor)
        return *pestana.Editor;
    pestana.Editor = new TEditorFicha(FEditores, FDialogos, this);
    TEditorFicha* editor = pestana.Editor;
    FEditores->addWidget(editor);
    FGrupoDeshacer->addStack(editor->Pila());
    // The four weeks, the annex box, the title and the menu follow the ficha.
    Conectar(editor, &TEditorFicha::FichaCambiada, [this] { ActualizarControles(); });
    Conectar(editor, &TEditorFicha::EdicionCambiada, [this] {
        ActualizarMenuEdicion();
        ActualizarTitulo();
    });
    connect(editor, &TEditorFicha::Estado, this, [this, APestana](const QString& ATexto) {
        Accion([&] { MostrarEstado(APestana, ATexto); });
    });
    return *editor;
}

TValorJson* TfrmSalariano::FichaDe(int APestana) const {
    const TEditorFicha* editor = DePestana(APestana).Editor;
    return editor ? editor->Ficha() : nullptr;
}

QUndoStack* TfrmSalariano::PilaDeshacer(int APestana) {
    return EditorDe(APestana).Pila();
}

TValorJson* TfrmSalariano::FichaActual() {
    return FichaDe(PestanaVisible());
}

const TPestanaFicha& TfrmSalariano::FilaActual() const {
    return *DePestana(PestanaVisible()).Fila;
}

const TModalidadFicha& TfrmSalariano::ModalidadActual() const {
    return Modalidad(PestanaVisible(), DePestana(PestanaVisible()).PosicionModalidad);
}

void TfrmSalariano::SetEsquemas(const std::string& AValor) {
    FEsquemas = AValor;
    ActualizarControles();
}

void TfrmSalariano::SetFormularioSepe(const std::string& AValor) {
    FPdf = AValor;
    ActualizarControles();
}

// One rule for every status line: it ends with a full stop, or with the
// ellipsis of something still under way.
void TfrmSalariano::MostrarEstado(const std::string& ATexto) {
    MostrarEstado(PestanaVisible(), Q(ATexto));
}

void TfrmSalariano::MostrarEstado(int APestana, const QString& ATexto) {
    QString texto = ATexto;
    if (!texto.isEmpty() && !texto.endsWith(QLatin1Char('.')) && !texto.endsWith(QChar(0x2026)))
        texto += QLatin1Char('.');
    DePestana(APestana).Estado = texto;
    if (APestana == PestanaVisible())
        FEstado->setText(texto);
}

void TfrmSalariano::PestanasChange() {
    const int NumeroPestana = PestanaVisible();
    TEditorFicha& editor = EditorDe(NumeroPestana);
    FEditores->setCurrentWidget(&editor);
    FGrupoDeshacer->setActiveStack(editor.Pila());
    {
        // Filling the list is not choosing from it.
        const QSignalBlocker Silencio(FModo);
        FModo->clear();
        for (const TModalidadFicha& Fila : FilaActual().Modalidades)
            FModo->addItem(Q(Fila.Titulo));
        FModo->setCurrentIndex(DePestana(NumeroPestana).PosicionModalidad);
    }
    FEstado->setText(DePestana(NumeroPestana).Estado);
    FPestanaMostrada = NumeroPestana;
    EncadenarTabulacion();
    ModalidadChange();
    ActualizarMenuEdicion();
}

void TfrmSalariano::ModalidadChange() {
    const int NumeroPestana = PestanaVisible();
    if (FModo->currentIndex() >= 0)
        DePestana(NumeroPestana).PosicionModalidad = FModo->currentIndex();
    FGenerar->setText(Q(ModalidadActual().Documento.Boton));
    ActualizarControles();
}

void TfrmSalariano::ActualizarControles() {
    const int NumeroPestana = PestanaVisible();
    const TPestanaFicha& Fila = FilaActual();
    const bool Ocupado = FTrabajo->Ocupado();
    const bool Libre = !Ocupado;
    const TValorJson* ficha = FichaDe(NumeroPestana);
    const bool HayFicha = ficha != nullptr;
    // The option row: the official form, the XSD folder and the answer to
    // read, the annex with the four-week box; each where the tab's rows use it.
    const bool FormularioSepe = Fila.FormularioSepe;
    const bool Esquemas = UsaEsquemas(Fila);
    const bool Anexo = UsaAnexo(Fila);

    FPestanas->setEnabled(Libre);
    FNuevo->setEnabled(Libre);
    FAbrir->setEnabled(Libre);
    FGuardar->setEnabled(Libre && HayFicha);
    FGenerar->setEnabled(Libre && HayFicha);
    FVer->setEnabled(Libre && EsArchivoRegular(DePestana(NumeroPestana).Resultado));
    FXsd->setVisible(Esquemas);
    FLeer->setVisible(!Fila.OrdenLeerRespuesta.empty());
    FFuente->setVisible(FormularioSepe);
    FFilaAnexo->setVisible(Anexo);
    FRelacionados->setVisible(FormularioSepe || Esquemas || Anexo);
    FVerAnexo->setEnabled(Libre && EsArchivoRegular(DePestana(NumeroPestana).RutaAnexo));
    FGenerarAnexo->setEnabled(FGuardar->isEnabled() && Anexo);
    FProgreso->setVisible(Ocupado);
    FCancelar->setVisible(Ocupado);
    FCancelar->setEnabled(Ocupado && !FTrabajo->Cancelando());
    if (Ocupado)
        FZonaTrabajo->setCursor(Qt::BusyCursor); // busy, yet the editor stays usable
    else
        FZonaTrabajo->unsetCursor();

    // What each shown option is set to, side by side.
    QStringList Contexto;
    if (FormularioSepe)
        Contexto.append(FPdf.empty() ? QStringLiteral("Se usará el formulario oficial del SEPE.")
                                     : Q(std::filesystem::path(FPdf).filename().string()));
    if (Esquemas)
        Contexto.append(FEsquemas.empty()
                            ? QStringLiteral("Selecciona la carpeta XSD oficial de SILTRA.")
                            : Q(FEsquemas));
    FContexto->setText(Contexto.join(QStringLiteral("   ·   ")));
    if (Anexo) {
        ActualizarCuatroSemanas();
        FGenerarAnexo->setChecked(HayFicha && EmitirAnexo(*ficha));
    }
    ActualizarAvisoModalidad();
    VigilarResultados();
    // Laid out at once: what shows and where follows the tab's rows now, not
    // at the next turn of the event loop.
    FRelacionados->layout()->invalidate();
    FRelacionados->updateGeometry();
    for (QWidget* Zona : {FZonaTrabajo, FRelacionados})
        Zona->layout()->activate();
    ActualizarTitulo();
}

void TfrmSalariano::ActualizarAvisoModalidad() {
    const int NumeroPestana = PestanaVisible();
    const TPestanaFicha& Fila = FilaActual();
    const TValorJson* Ficha = FichaDe(NumeroPestana);
    const TValorJson* Codigo =
        Ficha && !Fila.ClaveModalidad.empty() ? Ficha->Buscar(Fila.ClaveModalidad) : nullptr;
    const int DeLaFicha = Codigo ? PosicionCodigo(Fila, TextoValor(*Codigo)) : -1;
    const bool Distinta = DeLaFicha >= 0 && DeLaFicha != DePestana(NumeroPestana).PosicionModalidad;
    FAvisoModalidad->setVisible(Distinta);
    FNuevaModalidad->setEnabled(!FTrabajo->Ocupado());
    if (Distinta)
        FTextoAviso->setText(Q("La ficha visible es «" +
                               std::string(Modalidad(NumeroPestana, DeLaFicha).Titulo) +
                               "» y se generará así. «" + std::string(ModalidadActual().Titulo) +
                               "» solo se aplica a la próxima ficha nueva."));
}

void TfrmSalariano::VigilarResultados() {
    QStringList Carpetas;
    std::vector<std::string> Rutas;
    for (const TPestanaVentana& Pestana : FPestanasVentana)
        Rutas.insert(Rutas.end(), {Pestana.Resultado, Pestana.RutaAnexo});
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
    const int NumeroPestana = PestanaVisible();
    if (const TValorJson* ficha = FichaDe(NumeroPestana); UsaAnexo(FilaActual()) && ficha) {
        switch (SuperaCuatroSemanas(*ficha)) {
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
    std::vector<int> Turno{PestanaVisible()};
    for (int NumeroPestana = 0; NumeroPestana < FPestanas->count(); ++NumeroPestana)
        if (NumeroPestana != PestanaVisible())
            Turno.push_back(NumeroPestana);
    for (const int NumeroPestana : Turno) {
        if (!HayCambios(NumeroPestana))
            continue;
        FPestanas->setCurrentIndex(NumeroPestana);
        if (!PreguntarYGuardar(NumeroPestana))
            return false;
    }
    return true;
}

void TfrmSalariano::closeEvent(QCloseEvent* AEvento) {
    bool Cerrar = false;
    Accion([&] { Cerrar = FormCloseQuery(); }); // a failed save keeps the window
    if (Cerrar)
        AEvento->accept();
    else
        AEvento->ignore();
}

} // namespace almacora::escritorio
