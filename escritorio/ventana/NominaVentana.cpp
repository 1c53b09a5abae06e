#include "NominaVentana.h"

#include "NominaDialogos.h"
#include "SelectorFecha.h"
#include "comun/Errores.h"
#include "comun/Texto.h"
#include "escritorio/ficha/ReglasFicha.h"
#include "escritorio/motor/NominaMotor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QThreadPool>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <filesystem>
#include <optional>

namespace almacora::escritorio {

namespace {

QString Q(std::string_view ATexto) {
    return QString::fromUtf8(ATexto.data(), static_cast<qsizetype>(ATexto.size()));
}

constexpr int KAltoBoton = 31;

QPushButton* Boton(QWidget* APadre, const char* ANombre, const char* ATexto, int AIzquierda,
                   int AArriba, int AAncho) {
    auto* Resultado = new QPushButton(QString::fromUtf8(ATexto), APadre);
    Resultado->setObjectName(QString::fromLatin1(ANombre));
    Resultado->setGeometry(AIzquierda, AArriba, AAncho, KAltoBoton);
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

bool ExisteArchivo(const std::string& ARuta) {
    std::error_code Error;
    return !ARuta.empty() && std::filesystem::is_regular_file(ARuta, Error);
}

} // namespace

TfrmSalariano::TfrmSalariano(QWidget* AOwner, std::shared_ptr<IDialogosSalariano> ADialogos,
                             TEjecutorMotor AEjecutor)
    : QMainWindow(AOwner), FDialogos(ADialogos ? std::move(ADialogos) : CrearDialogosQt()),
      FEjecutor(AEjecutor ? std::move(AEjecutor) : TEjecutorMotor([](const std::vector<std::string>& AArgs) { EjecutarMotor(AArgs); })) {
    CrearControles();
    PestanasChange();
}

TfrmSalariano::~TfrmSalariano() {
    // A job still running when the window goes (closing is refused while busy,
    // but the program may end otherwise) must not report to a dead window.
    FTarea.waitForFinished();
    if (!FTemporalPendiente.empty()) {
        std::error_code Error;
        std::filesystem::remove(FTemporalPendiente, Error);
    }
}

void TfrmSalariano::CrearControles() {
    setWindowTitle(QStringLiteral("Salariano"));
    QFont Fuente = QApplication::font();
    Fuente.setPointSize(10);
    setFont(Fuente);
    resize(1140, 760);
    setMinimumSize(975, 610);
    if (const QScreen* Pantalla = QApplication::primaryScreen())
        move(Pantalla->availableGeometry().center() - rect().center());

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
    for (std::string_view Titulo : TitulosPestanas)
        FPestanas->addTab(Q(Titulo));
    FPestanas->setCurrentIndex(0);
    ColumnaPestanas->addWidget(FPestanas);
    auto* Pagina = new QFrame(ZonaPestanas);
    Pagina->setFrameShape(QFrame::StyledPanel);
    auto* ColumnaPagina = new QVBoxLayout(Pagina);
    ColumnaPagina->setContentsMargins(0, 0, 0, 0);
    ColumnaPagina->setSpacing(0);
    ColumnaPagina->addWidget(CrearBarraHerramientas(Pagina));
    ColumnaPagina->addWidget(CrearRelacionados(Pagina));
    ColumnaPagina->addWidget(CrearCuerpo(Pagina), 1);
    ColumnaPestanas->addWidget(Pagina, 1);
    Columna->addWidget(ZonaPestanas, 1);

    FEstado = new QLabel(QStringLiteral("Crea o abre una ficha para empezar."), Central);
    FEstado->setObjectName(QStringLiteral("Estado"));
    FEstado->setFixedHeight(29);
    FEstado->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* FilaEstado = new QHBoxLayout;
    FilaEstado->setContentsMargins(15, 3, 15, 3);
    FilaEstado->addWidget(FEstado);
    Columna->addLayout(FilaEstado);

    connect(FPestanas, &QTabBar::currentChanged, this, [this] { PestanasChange(); });
}

QWidget* TfrmSalariano::CrearBarraHerramientas(QWidget* APadre) {
    auto* Barra = new QWidget(APadre);
    Barra->setFixedHeight(49);
    FModo = new QComboBox(Barra);
    FModo->setObjectName(QStringLiteral("Modalidad"));
    FModo->setEditable(false);
    FModo->setGeometry(12, 10, 203, 28);
    FNuevo = Boton(Barra, "NuevaFicha", "Nueva ficha", 227, 7, 100);
    FAbrir = Boton(Barra, "AbrirFicha", "Abrir ficha", 335, 7, 100);
    FGuardar = Boton(Barra, "GuardarFicha", "Guardar ficha", 443, 7, 110);
    FGenerar = Boton(Barra, "GenerarFichero", "Generar", 562, 7, 190);
    FVer = Boton(Barra, "AbrirResultado", "Abrir resultado", 760, 7, 132);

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
    FFuente = Boton(FRelacionados, "PdfSepe", "Elegir PDF oficial", 12, 2, 150);
    FXsd = Boton(FRelacionados, "EsquemasXsd", "Carpeta XSD", 12, 2, 135);
    FLeer = Boton(FRelacionados, "LeerTramos", "Leer respuesta TGSS", 155, 2, 165);
    FContexto = new QLabel(FRelacionados);
    FContexto->setObjectName(QStringLiteral("Contexto"));
    FContexto->setGeometry(330, 9, 760, 20);
    FCuatroSemanas = new QCheckBox(QStringLiteral("Contrato superior a 4 semanas"), FRelacionados);
    FCuatroSemanas->setObjectName(QStringLiteral("ContratoSuperiorACuatroSemanas"));
    FCuatroSemanas->setTristate(true);
    FCuatroSemanas->setEnabled(false);
    FCuatroSemanas->setGeometry(12, 42, 235, 26);
    FGenerarAnexo = new QCheckBox(QStringLiteral("Generar anexo informativo"), FRelacionados);
    FGenerarAnexo->setObjectName(QStringLiteral("GenerarAnexoInformativo"));
    FGenerarAnexo->setGeometry(255, 42, 230, 26);
    FVerAnexo = Boton(FRelacionados, "AbrirAnexoInformativo", "Abrir anexo PDF", 490, 39, 140);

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
    FValor->setGeometry(0, 32, 400, 55);
    Panel->FEstirado = FValor;
    FFecha = new TSelectorFecha(Panel);
    FFecha->setObjectName(QStringLiteral("Calendario"));
    FFecha->setGeometry(0, 32, 215, 28);
    FFecha->hide();
    FAplicar = Boton(Panel, "AplicarValor", "Aplicar valor", 0, 96, 132);
    FAnadir = Boton(Panel, "AnadirFila", "Añadir", 141, 96, 100);
    FQuitar = Boton(Panel, "QuitarFila", "Quitar", 250, 96, 100);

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
    FEstado->setText(Q(ATexto));
}

void TfrmSalariano::PestanasChange() {
    const int Pagina = PaginaActual();
    FLlenandoModos = true;
    FModo->clear();
    for (std::string_view Modalidad : ModalidadesPestana(Pagina))
        FModo->addItem(Q(Modalidad));
    FModo->setCurrentIndex(FOpciones[Pagina]);
    FLlenandoModos = false;
    RellenarArbol(nullptr);
    ModalidadChange();
}

void TfrmSalariano::ModalidadChange() {
    const int Pagina = PaginaActual();
    if (FModo->currentIndex() >= 0)
        FOpciones[Pagina] = FModo->currentIndex();
    const char* Titulo = "Generar";
    switch (Pagina) {
    case pgNominas:
        Titulo = "Calcular nómina";
        break;
    case pgContratos:
        Titulo = "Generar contrato PDF";
        break;
    case pgConfidencialidad:
        Titulo = "Generar acuerdo";
        break;
    case pgSeguridadSocial: {
        static const char* const KTitulos[] = {"Generar solicitud XML", "Generar bases XML",
                                               "Generar fichero CRA"};
        Titulo = KTitulos[std::clamp(FOpciones[Pagina], 0, 2)];
        break;
    }
    }
    FGenerar->setText(QString::fromUtf8(Titulo));
    ActualizarControles();
}

void TfrmSalariano::ActualizarControles() {
    const int Pagina = PaginaActual();
    const bool Libre = !FProcesando;
    const bool HayFicha = FDatos[Pagina] != nullptr;
    const bool Contratos = Pagina == pgContratos;
    const bool Seguridad = Pagina == pgSeguridadSocial;

    FPestanas->setEnabled(Libre);
    FNuevo->setEnabled(Libre);
    FAbrir->setEnabled(Libre);
    FGuardar->setEnabled(Libre && HayFicha);
    FGenerar->setEnabled(Libre && HayFicha);
    FVer->setEnabled(Libre && ExisteArchivo(FResultados[Pagina]));
    FXsd->setVisible(Seguridad);
    FLeer->setVisible(Seguridad);
    FFuente->setVisible(Contratos);
    FCuatroSemanas->setVisible(Contratos);
    FGenerarAnexo->setVisible(Contratos);
    FVerAnexo->setVisible(Contratos);
    FRelacionados->setVisible(Contratos || Seguridad);
    FVerAnexo->setEnabled(Libre && ExisteArchivo(FRutaAnexo));
    FGenerarAnexo->setEnabled(FGuardar->isEnabled() && Contratos);

    if (Seguridad)
        FContexto->setText(FEsquemas.empty()
                               ? QStringLiteral("Selecciona la carpeta XSD oficial de SILTRA.")
                               : Q(FEsquemas));
    else if (Contratos)
        FContexto->setText(FPdf.empty() ? QStringLiteral("Se usará el formulario oficial del SEPE.")
                                        : Q(std::filesystem::path(FPdf).filename().string()));
    else
        FContexto->clear();

    if (Contratos) {
        FRelacionados->setFixedHeight(76);
        FContexto->move(172, 9);
        ActualizarCuatroSemanas();
        FGenerarAnexo->setChecked(HayFicha && EmitirAnexo(*FDatos[Pagina]));
    } else {
        FRelacionados->setFixedHeight(42);
        FContexto->move(330, 9);
    }
}

void TfrmSalariano::ActualizarCuatroSemanas() {
    Qt::CheckState Estado = Qt::PartiallyChecked;
    const int Pagina = PaginaActual();
    if (Pagina == pgContratos && FDatos[Pagina]) {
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
                                         const std::string& ANombreInicial, bool AGuardar) {
    const std::string Filtro =
        MayusculasAscii(AExtension) + " (*." + AExtension + ")|*." + AExtension;
    return FDialogos->ElegirArchivo(this, ATitulo, Filtro, AExtension, ANombreInicial, AGuardar);
}

void TfrmSalariano::PdfSepeClick() {
    const std::string Ruta = ElegirArchivo("Elegir formulario oficial del SEPE", "pdf", "", false);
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
                             const std::string& AEstado, std::function<void()> ADespues) {
    if (FProcesando)
        throw EOperacionNoValida("Ya hay un documento en preparación.");
    FProcesando = true;
    FTemporalPendiente = ATemporal;
    MostrarEstado(AEstado);
    ActualizarControles();

    FTarea = QtConcurrent::run(QThreadPool::globalInstance(), [this, Ejecutor = FEjecutor,
                                                               Args = std::move(AArgs),
                                                               Temporal = std::move(ATemporal),
                                                               Despues = std::move(ADespues)] {
        std::optional<std::string> Fallo;
        try {
            Ejecutor(Args);
        } catch (const std::exception& AError) {
            Fallo = AError.what();
        } catch (...) {
            Fallo = "El motor de generación terminó sin un resultado.";
        }
        QMetaObject::invokeMethod(
            this, [this, Fallo, Temporal, Despues] { CompletarTrabajo(Fallo, Temporal, Despues); },
            Qt::QueuedConnection);
    });
}

void TfrmSalariano::CompletarTrabajo(const std::optional<std::string>& AFallo,
                                     const std::string& ATemporal,
                                     const std::function<void()>& ADespues) {
    try {
        if (AFallo)
            throw EAlmacora(*AFallo);
        if (ADespues)
            ADespues();
    } catch (const std::exception& AError) {
        MostrarEstado("Revisa los datos de la ficha.");
        FDialogos->MostrarError(this, AError.what());
    }
    if (!ATemporal.empty()) {
        std::error_code Error; // a file the engine never wrote is no error
        std::filesystem::remove(ATemporal, Error);
    }
    FTemporalPendiente.clear();
    FProcesando = false;
    ActualizarControles();
}

void TfrmSalariano::closeEvent(QCloseEvent* AEvento) {
    if (FormCloseQuery())
        AEvento->accept();
    else
        AEvento->ignore();
}

} // namespace almacora::escritorio
