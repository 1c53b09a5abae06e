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

// Tall tabs with room beside their titles, drawn by the style itself: a style
// sheet would cost the start-up a style of its own.
class TBarraPestanas final : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int AIndice) const override {
        const QSize base = QTabBar::tabSizeHint(AIndice);
        return {base.width() + 28, 34};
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
    for (const TPestanaFicha& fila : Pestanas()) {
        TPestanaVentana& nueva = FPestanasVentana.emplace_back();
        nueva.Fila = &fila;
        nueva.Estado = QString::fromUtf8(EstadoInicial);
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
    QFont fuente = QApplication::font();
    fuente.setPointSize(10);
    setFont(fuente);
    // The usual size where the screen has room for it; on a smaller screen
    // (a 1024 x 600 netbook) the window fits what the screen has, with room
    // left for a window manager's title bar of up to 40 px.
    QSize tamano(1140, 760), minimo(975, 560);
    if (const QScreen* pantalla = QApplication::primaryScreen()) {
        const QSize disponible = pantalla->availableGeometry().size();
        tamano = tamano.boundedTo(disponible);
        minimo = minimo.boundedTo(disponible);
    }
    resize(tamano);
    setMinimumSize(minimo);
    if (const QScreen* pantalla = QApplication::primaryScreen())
        move(pantalla->availableGeometry().center() - rect().center());
    // The frame is known once the window shows: then it is made to fit too.
    QTimer::singleShot(0, this, [this] { Accion([this] { AjustarAPantalla(); }); });

    CrearMenuEdicion();
    QMenu* ayuda = menuBar()->addMenu(QStringLiteral("&Ayuda"));
    QAction* legislacion = ayuda->addAction(QStringLiteral("&Legislación aplicable a nóminas"));
    legislacion->setObjectName(QStringLiteral("LegislacionNominas"));
    Conectar(legislacion, &QAction::triggered, [this] { LegislacionClick(); });

    auto* central = new QWidget(this);
    auto* columna = new QVBoxLayout(central);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);
    setCentralWidget(central);

    auto* cabecera = new QWidget(central);
    cabecera->setFixedHeight(79);
    cabecera->setAutoFillBackground(true);
    QPalette paleta = cabecera->palette();
    paleta.setColor(QPalette::Window, QColor(21, 44, 60));
    cabecera->setPalette(paleta);
    auto* titulo = new QLabel(QStringLiteral("Salariano"), cabecera);
    QFont fuenteTitulo = fuente;
    fuenteTitulo.setPointSize(24);
    fuenteTitulo.setBold(true);
    titulo->setFont(fuenteTitulo);
    QPalette claro = titulo->palette();
    claro.setColor(QPalette::WindowText, Qt::white);
    titulo->setPalette(claro);
    titulo->move(23, 8);
    titulo->adjustSize();
    auto* subtitulo = new QLabel(QStringLiteral("Nóminas, contratos y cotización"), cabecera);
    claro.setColor(QPalette::WindowText, QColor(205, 224, 232));
    subtitulo->setPalette(claro);
    subtitulo->move(25, 53);
    subtitulo->adjustSize();
    columna->addWidget(cabecera);

    // The tab strip alone is what a job disables: the editor below stays usable.
    auto* zonaPestanas = new QWidget(central);
    auto* columnaPestanas = new QVBoxLayout(zonaPestanas);
    columnaPestanas->setContentsMargins(0, 4, 0, 0);
    columnaPestanas->setSpacing(0);
    FPestanas = new TBarraPestanas(zonaPestanas);
    FPestanas->setObjectName(QStringLiteral("Pestanas"));
    FPestanas->setAccessibleName(QStringLiteral("Fichas"));
    FPestanas->setExpanding(false);
    for (const TPestanaFicha& fila : Pestanas())
        FPestanas->addTab(Q(fila.Titulo));
    FPestanas->setCurrentIndex(0);
    columnaPestanas->addWidget(FPestanas);
    auto* hoja = new QFrame(zonaPestanas);
    hoja->setFrameShape(QFrame::StyledPanel);
    auto* columnaHoja = new QVBoxLayout(hoja);
    columnaHoja->setContentsMargins(0, 0, 0, 0);
    columnaHoja->setSpacing(0);
    columnaHoja->addWidget(CrearBarraHerramientas(hoja));
    columnaHoja->addWidget(CrearAvisoModalidad(hoja));
    columnaHoja->addWidget(CrearRelacionados(hoja));
    // Each tab's editor, built when the tab is first opened (EditorDe).
    FEditores = new QStackedWidget(hoja);
    FEditores->setObjectName(QStringLiteral("Editores"));
    columnaHoja->addWidget(FEditores, 1);
    columnaPestanas->addWidget(hoja, 1);
    columna->addWidget(zonaPestanas, 1);

    hoja->setObjectName(QStringLiteral("ZonaTrabajo"));
    FZonaTrabajo = hoja;

    // The status line, and while a job runs its progress and the way out.
    FEstado = new QLabel(QString::fromUtf8(EstadoInicial), central);
    FEstado->setObjectName(QStringLiteral("Estado"));
    FEstado->setFixedHeight(29);
    FEstado->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FProgreso = new QProgressBar(central);
    FProgreso->setObjectName(QStringLiteral("Progreso"));
    FProgreso->setRange(0, 0); // indeterminate: the engine reports no progress
    FProgreso->setTextVisible(false);
    FProgreso->setFixedWidth(160);
    FProgreso->hide();
    FCancelar = new QPushButton(QStringLiteral("&Cancelar"), central);
    FCancelar->setObjectName(QStringLiteral("CancelarTrabajo"));
    FCancelar->setFixedHeight(AltoBotonDeFila - 6);
    FCancelar->hide();
    auto* filaEstado = new QHBoxLayout;
    filaEstado->setContentsMargins(15, 3, 15, 3);
    filaEstado->addWidget(FEstado, 1);
    filaEstado->addWidget(FProgreso);
    filaEstado->addWidget(FCancelar);
    columna->addLayout(filaEstado);

    Conectar(FPestanas, &QTabBar::currentChanged, [this] { PestanaElegida(); });
    Conectar(FCancelar, &QPushButton::clicked, [this] { CancelarTrabajo(); });
    // Ctrl+S saves wherever "Guardar ficha" could be pressed.
    auto* guardar = new QShortcut(QKeySequence::Save, this);
    Conectar(guardar, &QShortcut::activated, [this] {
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
    const QScreen* pantalla = screen();
    if (!pantalla || !isVisible())
        return;
    const QRect disponible = pantalla->availableGeometry();
    const QSize marco = frameGeometry().size() - size();
    const QSize cabe = (disponible.size() - marco).expandedTo(QSize(1, 1));
    if (width() > cabe.width() || height() > cabe.height()) {
        setMinimumSize(minimumSize().boundedTo(cabe));
        resize(size().boundedTo(cabe));
    }
    QRect marcado = frameGeometry();
    marcado.moveLeft(
        std::clamp(marcado.left(), disponible.left(),
                   std::max(disponible.left(), disponible.right() - marcado.width() + 1)));
    marcado.moveTop(
        std::clamp(marcado.top(), disponible.top(),
                   std::max(disponible.top(), disponible.bottom() - marcado.height() + 1)));
    move(marcado.topLeft());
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
    auto* barra = new QWidget(AOwner);
    barra->setFixedHeight(49);
    auto* fila = new QHBoxLayout(barra);
    fila->setContentsMargins(12, 7, 12, 11);
    fila->setSpacing(8);
    FModo = new QComboBox(barra);
    FModo->setObjectName(QStringLiteral("Modalidad"));
    FModo->setAccessibleName(QStringLiteral("Modalidad"));
    FModo->setToolTip(QStringLiteral("Modalidad de la pestaña"));
    FModo->setEditable(false);
    FModo->setMinimumWidth(180);
    // The list names what it chooses: the template of the next "Nueva ficha".
    auto* etiqueta = new QLabel(QStringLiteral("&Modalidad"), barra);
    etiqueta->setObjectName(QStringLiteral("EtiquetaModalidad"));
    etiqueta->setBuddy(FModo);
    FModo->setToolTip(QStringLiteral("Modalidad de la próxima ficha nueva"));
    // Every button has its accelerator; no two that can be pressed at once share one.
    FNuevo = NuevoBotonDeFila(barra, "NuevaFicha", "&Nueva ficha", 100);
    FAbrir = NuevoBotonDeFila(barra, "AbrirFicha", "A&brir ficha", 100);
    FGuardar = NuevoBotonDeFila(barra, "GuardarFicha", "&Guardar ficha", 110);
    FGenerar = NuevoBotonDeFila(barra, "GenerarFichero", "G&enerar", 190);
    FVer = NuevoBotonDeFila(barra, "AbrirResultado", "Abrir &resultado", 132);
    fila->addWidget(etiqueta);
    fila->addWidget(FModo);
    fila->addSpacing(2);
    for (QWidget* control : {FNuevo, FAbrir, FGuardar, FGenerar, FVer})
        fila->addWidget(control);
    fila->addStretch(1);

    Conectar(FModo, &QComboBox::currentIndexChanged, [this] { ModalidadChange(); });
    Conectar(FNuevo, &QPushButton::clicked, [this] { NuevaFichaClick(); });
    Conectar(FAbrir, &QPushButton::clicked, [this] { AbrirFichaClick(); });
    Conectar(FGuardar, &QPushButton::clicked, [this] { GuardarFichaClick(); });
    Conectar(FGenerar, &QPushButton::clicked, [this] { GenerarFicheroClick(); });
    Conectar(FVer, &QPushButton::clicked, [this] { AbrirResultadoClick(); });
    return barra;
}

QWidget* TfrmSalariano::CrearAvisoModalidad(QWidget* AOwner) {
    FAvisoModalidad = new QWidget(AOwner);
    FAvisoModalidad->setObjectName(QStringLiteral("AvisoModalidad"));
    FAvisoModalidad->setFixedHeight(36);
    FAvisoModalidad->setAutoFillBackground(true);
    QPalette paleta = FAvisoModalidad->palette();
    paleta.setColor(QPalette::Window, QColor(255, 243, 205));
    paleta.setColor(QPalette::WindowText, QColor(102, 77, 3));
    FAvisoModalidad->setPalette(paleta);
    auto* fila = new QHBoxLayout(FAvisoModalidad);
    fila->setContentsMargins(12, 2, 12, 2);
    FTextoAviso = new QLabel(FAvisoModalidad);
    FTextoAviso->setObjectName(QStringLiteral("TextoAvisoModalidad"));
    FNuevaModalidad =
        new QPushButton(QStringLiteral("Nueva ficha de e&sta modalidad"), FAvisoModalidad);
    FNuevaModalidad->setObjectName(QStringLiteral("NuevaFichaModalidad"));
    fila->addWidget(FTextoAviso, 1);
    fila->addWidget(FNuevaModalidad);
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
    auto* columna = new QVBoxLayout(FRelacionados);
    columna->setContentsMargins(12, 2, 12, 9);
    columna->setSpacing(3);
    auto* ajustes = new QHBoxLayout;
    ajustes->setSpacing(8);
    FFuente = NuevoBotonDeFila(FRelacionados, "PdfSepe", "Elegir PDF &oficial", 150);
    FXsd = NuevoBotonDeFila(FRelacionados, "EsquemasXsd", "Carpe&ta XSD", 135);
    FLeer = NuevoBotonDeFila(FRelacionados, "LeerTramos", "&Leer respuesta TGSS", 165);
    FContexto = new QLabel(FRelacionados);
    FContexto->setObjectName(QStringLiteral("Contexto"));
    for (QWidget* control : {static_cast<QWidget*>(FFuente), static_cast<QWidget*>(FXsd),
                             static_cast<QWidget*>(FLeer)})
        ajustes->addWidget(control);
    ajustes->addSpacing(2);
    ajustes->addWidget(FContexto, 1);
    columna->addLayout(ajustes);

    // The annex row shows as a whole, where a document of the tab may carry one.
    FFilaAnexo = new QWidget(FRelacionados);
    auto* anexo = new QHBoxLayout(FFilaAnexo);
    anexo->setContentsMargins(0, 0, 0, 0);
    anexo->setSpacing(8);
    FCuatroSemanas = new QCheckBox(QStringLiteral("Contrato superior a 4 semanas"), FFilaAnexo);
    FCuatroSemanas->setObjectName(QStringLiteral("ContratoSuperiorACuatroSemanas"));
    FCuatroSemanas->setTristate(true);
    FCuatroSemanas->setEnabled(false);
    FGenerarAnexo = new QCheckBox(QStringLiteral("Generar anexo &informativo"), FFilaAnexo);
    FGenerarAnexo->setObjectName(QStringLiteral("GenerarAnexoInformativo"));
    FVerAnexo = NuevoBotonDeFila(FFilaAnexo, "AbrirAnexoInformativo", "Abrir ane&xo PDF", 140);
    anexo->addWidget(FCuatroSemanas);
    anexo->addWidget(FGenerarAnexo);
    anexo->addWidget(FVerAnexo);
    anexo->addStretch(1);
    columna->addWidget(FFilaAnexo);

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
    const int numeroPestana = PestanaVisible();
    TEditorFicha& editor = EditorDe(numeroPestana);
    FEditores->setCurrentWidget(&editor);
    FGrupoDeshacer->setActiveStack(editor.Pila());
    {
        // Filling the list is not choosing from it.
        const QSignalBlocker silencio(FModo);
        FModo->clear();
        for (const TModalidadFicha& fila : FilaActual().Modalidades)
            FModo->addItem(Q(fila.Titulo));
        FModo->setCurrentIndex(DePestana(numeroPestana).PosicionModalidad);
    }
    FEstado->setText(DePestana(numeroPestana).Estado);
    FPestanaMostrada = numeroPestana;
    EncadenarTabulacion();
    ModalidadChange();
    ActualizarMenuEdicion();
}

void TfrmSalariano::ModalidadChange() {
    const int numeroPestana = PestanaVisible();
    if (FModo->currentIndex() >= 0)
        DePestana(numeroPestana).PosicionModalidad = FModo->currentIndex();
    FGenerar->setText(Q(ModalidadActual().Documento.Boton));
    ActualizarControles();
}

void TfrmSalariano::ActualizarControles() {
    const int numeroPestana = PestanaVisible();
    const TPestanaFicha& fila = FilaActual();
    const bool ocupado = FTrabajo->Ocupado();
    const bool libre = !ocupado;
    const TValorJson* ficha = FichaDe(numeroPestana);
    const bool hayFicha = ficha != nullptr;
    // The option row: the official form, the XSD folder and the answer to
    // read, the annex with the four-week box; each where the tab's rows use it.
    const bool formularioSepe = fila.FormularioSepe;
    const bool esquemas = UsaEsquemas(fila);
    const bool anexo = UsaAnexo(fila);

    FPestanas->setEnabled(libre);
    FNuevo->setEnabled(libre);
    FAbrir->setEnabled(libre);
    FGuardar->setEnabled(libre && hayFicha);
    FGenerar->setEnabled(libre && hayFicha);
    FVer->setEnabled(libre && EsArchivoRegular(DePestana(numeroPestana).Resultado));
    FXsd->setVisible(esquemas);
    FLeer->setVisible(!fila.OrdenLeerRespuesta.empty());
    FFuente->setVisible(formularioSepe);
    FFilaAnexo->setVisible(anexo);
    FRelacionados->setVisible(formularioSepe || esquemas || anexo);
    FVerAnexo->setEnabled(libre && EsArchivoRegular(DePestana(numeroPestana).RutaAnexo));
    FGenerarAnexo->setEnabled(FGuardar->isEnabled() && anexo);
    FProgreso->setVisible(ocupado);
    FCancelar->setVisible(ocupado);
    FCancelar->setEnabled(ocupado && !FTrabajo->Cancelando());
    if (ocupado)
        FZonaTrabajo->setCursor(Qt::BusyCursor); // busy, yet the editor stays usable
    else
        FZonaTrabajo->unsetCursor();

    // What each shown option is set to, side by side.
    QStringList contexto;
    if (formularioSepe)
        contexto.append(FPdf.empty() ? QStringLiteral("Se usará el formulario oficial del SEPE.")
                                     : Q(std::filesystem::path(FPdf).filename().string()));
    if (esquemas)
        contexto.append(FEsquemas.empty()
                            ? QStringLiteral("Selecciona la carpeta XSD oficial de SILTRA.")
                            : Q(FEsquemas));
    FContexto->setText(contexto.join(QStringLiteral("   ·   ")));
    if (anexo) {
        ActualizarCuatroSemanas();
        FGenerarAnexo->setChecked(hayFicha && EmitirAnexo(*ficha));
    }
    ActualizarAvisoModalidad();
    VigilarResultados();
    // Laid out at once: what shows and where follows the tab's rows now, not
    // at the next turn of the event loop.
    FRelacionados->layout()->invalidate();
    FRelacionados->updateGeometry();
    for (QWidget* zona : {FZonaTrabajo, FRelacionados})
        zona->layout()->activate();
    ActualizarTitulo();
}

void TfrmSalariano::ActualizarAvisoModalidad() {
    const int numeroPestana = PestanaVisible();
    const TPestanaFicha& fila = FilaActual();
    const TValorJson* ficha = FichaDe(numeroPestana);
    const TValorJson* codigo =
        ficha && !fila.ClaveModalidad.empty() ? ficha->Buscar(fila.ClaveModalidad) : nullptr;
    const int deLaFicha = codigo ? PosicionCodigo(fila, TextoValor(*codigo)) : -1;
    const bool distinta = deLaFicha >= 0 && deLaFicha != DePestana(numeroPestana).PosicionModalidad;
    FAvisoModalidad->setVisible(distinta);
    FNuevaModalidad->setEnabled(!FTrabajo->Ocupado());
    if (distinta)
        FTextoAviso->setText(Q("La ficha visible es «" +
                               std::string(Modalidad(numeroPestana, deLaFicha).Titulo) +
                               "» y se generará así. «" + std::string(ModalidadActual().Titulo) +
                               "» solo se aplica a la próxima ficha nueva."));
}

void TfrmSalariano::VigilarResultados() {
    QStringList carpetas;
    std::vector<std::string> rutas;
    for (const TPestanaVentana& pestana : FPestanasVentana)
        rutas.insert(rutas.end(), {pestana.Resultado, pestana.RutaAnexo});
    for (const std::string& ruta : rutas) {
        if (ruta.empty())
            continue;
        const QString carpeta = Q(std::filesystem::path(ruta).parent_path().string());
        std::error_code error;
        if (!carpetas.contains(carpeta) &&
            std::filesystem::is_directory(carpeta.toStdString(), error))
            carpetas.append(carpeta);
    }
    QStringList sobran;
    for (const QString& vigilada : FVigilante->directories())
        if (!carpetas.removeAll(vigilada))
            sobran.append(vigilada);
    if (!sobran.isEmpty())
        FVigilante->removePaths(sobran);
    if (!carpetas.isEmpty())
        FVigilante->addPaths(carpetas);
}

void TfrmSalariano::ActualizarCuatroSemanas() {
    Qt::CheckState estado = Qt::PartiallyChecked;
    const int numeroPestana = PestanaVisible();
    if (const TValorJson* ficha = FichaDe(numeroPestana); UsaAnexo(FilaActual()) && ficha) {
        switch (SuperaCuatroSemanas(*ficha)) {
        case TCuatroSemanas::csSi:
            estado = Qt::Checked;
            break;
        case TCuatroSemanas::csNo:
            estado = Qt::Unchecked;
            break;
        case TCuatroSemanas::csIndeciso:
            break;
        }
    }
    FCuatroSemanas->setCheckState(estado);
}

std::string TfrmSalariano::ElegirArchivo(const std::string& ATitulo, const std::string& AExtension,
                                         const std::string& ANombreInicial, TModoArchivo AModo) {
    const std::string filtro =
        MayusculasAscii(AExtension) + " (*." + AExtension + ")|*." + AExtension;
    return FDialogos->ElegirArchivo(this, ATitulo, filtro, AExtension, ANombreInicial, AModo);
}

void TfrmSalariano::PdfSepeClick() {
    const std::string ruta =
        ElegirArchivo("Elegir formulario oficial del SEPE", "pdf", "", TModoArchivo::maAbrir);
    if (!ruta.empty())
        FPdf = ruta;
    ActualizarControles();
}

void TfrmSalariano::EsquemasXsdClick() {
    const std::string carpeta =
        FDialogos->ElegirCarpeta(this, "Seleccionar carpeta de esquemas oficiales");
    if (!carpeta.empty())
        FEsquemas = carpeta;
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
    const std::function<void()> despues = std::move(FDespues);
    FDespues = nullptr;
    // The status line says what failed; only the engine's own refusal points
    // at the ficha's data.
    const char* estado = nullptr;
    switch (AFin.Clase) {
    case TFinTrabajo::ftCancelado:
        MostrarEstado(std::string(OperacionCancelada));
        return;
    case TFinTrabajo::ftRechazado:
        estado = "Revisa los datos de la ficha.";
        break;
    case TFinTrabajo::ftSinArranque:
        estado = "No se pudo ejecutar el motor de generación.";
        break;
    case TFinTrabajo::ftSinSalidas:
        estado = "El motor de generación no entregó su resultado.";
        break;
    case TFinTrabajo::ftBien:
        break;
    }
    if (estado) {
        MostrarEstado(estado);
        FDialogos->MostrarError(this, AFin.Mensaje);
        return;
    }
    try {
        if (despues)
            despues();
    } catch (const std::exception& aError) {
        MostrarEstado("Revisa los datos de la ficha.");
        FDialogos->MostrarError(this, aError.what());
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
    std::vector<int> turno{PestanaVisible()};
    for (int numeroPestana = 0; numeroPestana < FPestanas->count(); ++numeroPestana)
        if (numeroPestana != PestanaVisible())
            turno.push_back(numeroPestana);
    for (const int numeroPestana : turno) {
        if (!HayCambios(numeroPestana))
            continue;
        FPestanas->setCurrentIndex(numeroPestana);
        if (!PreguntarYGuardar(numeroPestana))
            return false;
    }
    return true;
}

void TfrmSalariano::closeEvent(QCloseEvent* AEvento) {
    bool cerrar = false;
    Accion([&] { cerrar = FormCloseQuery(); }); // a failed save keeps the window
    if (cerrar)
        AEvento->accept();
    else
        AEvento->ignore();
}

} // namespace almacora::escritorio
