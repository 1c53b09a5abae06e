// The ficha's editor: section tree, field list and value editor.
#include "comun/Errores.h"
#include "comun/Texto.h"
#include "escritorio/dialogos/NominaDialogos.h"
#include "escritorio/dialogos/TextoQt.h"
#include "escritorio/ficha/ReglasFicha.h"
#include "escritorio/ventana/NominaVentana.h"
#include "escritorio/ventana/SelectorFecha.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <fmt/format.h>

namespace almacora::escritorio {

namespace {

constexpr int RolPaso = Qt::UserRole;  // node: member key (QString) or element position (int)
constexpr int RolClave = Qt::UserRole; // list row: the hidden key
constexpr int RolPendiente = Qt::UserRole + 1; // node whose children are not built yet

bool EsEstructura(const TValorJson& AValor) {
    return AValor.EsObjeto() || AValor.EsLista();
}

// "concepto" captions an element; "nombre" only when there is no "concepto".
QString TituloElemento(const TValorJson& AElemento, std::size_t APosicion) {
    const TValorJson* Titulo = AElemento.Buscar("concepto");
    if (!Titulo)
        Titulo = AElemento.Buscar("nombre");
    if (Titulo && !EsEstructura(*Titulo)) {
        const std::string Texto = TextoValor(*Titulo);
        if (!Texto.empty())
            return Q(Texto);
    }
    return Q(fmt::format("Elemento {}", APosicion + 1));
}

// Whether AValor has members or elements that become nodes of their own.
bool TieneSecciones(const TValorJson& AValor) {
    if (AValor.EsObjeto()) {
        for (const auto& Miembro : AValor.Miembros())
            if (EsEstructura(Miembro.second))
                return true;
    } else {
        for (const auto& Elemento : AValor.Elementos())
            if (Elemento.EsObjeto())
                return true;
    }
    return false;
}

// Whether ABuscado lies somewhere below AValor.
bool Contiene(const TValorJson& AValor, const TValorJson* ABuscado) {
    if (AValor.EsObjeto()) {
        for (const auto& Miembro : AValor.Miembros())
            if (&Miembro.second == ABuscado || Contiene(Miembro.second, ABuscado))
                return true;
    } else {
        for (const auto& Elemento : AValor.Elementos())
            if (&Elemento == ABuscado || Contiene(Elemento, ABuscado))
                return true;
    }
    return false;
}

std::string TextoFila(const QTreeWidgetItem* AFila) {
    return AFila->text(1).toStdString();
}

} // namespace

TValorJson* TfrmSalariano::ValorDeNodo(const QTreeWidgetItem* ANodo) {
    if (!ANodo)
        return nullptr;
    const QTreeWidgetItem* Padre = ANodo->parent();
    if (!Padre)
        return FichaActual();
    TValorJson* Contenedor = ValorDeNodo(Padre);
    if (!Contenedor)
        return nullptr;
    const QVariant Paso = ANodo->data(0, RolPaso);
    if (Paso.typeId() == QMetaType::QString)
        return Contenedor->EsObjeto() ? Contenedor->Buscar(Paso.toString().toStdString()) : nullptr;
    const auto Posicion = static_cast<std::size_t>(Paso.toLongLong());
    if (!Contenedor->EsLista() || Posicion >= Contenedor->Elementos().size())
        return nullptr;
    return &Contenedor->Elementos()[Posicion];
}

std::string TfrmSalariano::ClaveDeNodo(const QTreeWidgetItem* ANodo) const {
    if (!ANodo || !ANodo->parent())
        return {};
    const QVariant Paso = ANodo->data(0, RolPaso);
    return Paso.typeId() == QMetaType::QString ? Paso.toString().toStdString() : std::string();
}

QTreeWidgetItem* TfrmSalariano::FilaSeleccionada() const {
    // Not the current row: a click on the list's empty space or Ctrl with an
    // arrow key leaves a row current that is not selected.
    const QList<QTreeWidgetItem*> Filas = FLista->selectedItems();
    return Filas.isEmpty() ? nullptr : Filas.constFirst();
}

bool TfrmSalariano::SeleccionEditable() const {
    const QTreeWidgetItem* Nodo = FArbol->currentItem();
    if (!Nodo)
        return false;
    for (; Nodo; Nodo = Nodo->parent())
        if (EsClaveSoloLectura(ClaveDeNodo(Nodo)))
            return false;
    return true;
}

void TfrmSalariano::PoblarNodo(QTreeWidgetItem* ANodo, TValorJson& AValor,
                               const TValorJson* ABuscado, QTreeWidgetItem*& AEncontrado) {
    QList<QTreeWidgetItem*> Hijos;
    const auto Anadir = [&](const QString& ATitulo, const QVariant& APaso, TValorJson& AHijo) {
        auto* Hijo = new QTreeWidgetItem(QStringList{ATitulo});
        Hijo->setData(0, RolPaso, APaso);
        Hijos.append(Hijo);
        if (&AHijo == ABuscado)
            AEncontrado = Hijo;
        if (ABuscado && &AHijo != ABuscado && Contiene(AHijo, ABuscado))
            PoblarNodo(Hijo, AHijo, ABuscado, AEncontrado);
        else if (TieneSecciones(AHijo)) {
            Hijo->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            Hijo->setData(0, RolPendiente, true);
        }
    };
    if (AValor.EsObjeto()) {
        for (auto& [Clave, Valor] : AValor.Miembros())
            if (EsEstructura(Valor))
                Anadir(Q(EtiquetaCampo(Clave)), QVariant(Q(Clave)), Valor);
    } else {
        auto& Elementos = AValor.Elementos();
        for (std::size_t I = 0; I < Elementos.size(); ++I)
            if (Elementos[I].EsObjeto())
                Anadir(TituloElemento(Elementos[I], I), QVariant(static_cast<qlonglong>(I)),
                       Elementos[I]);
    }
    ANodo->addChildren(Hijos);
}

void TfrmSalariano::NodoExpandido(QTreeWidgetItem* ANodo) {
    if (!ANodo->data(0, RolPendiente).toBool())
        return;
    ANodo->setData(0, RolPendiente, QVariant());
    ANodo->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    if (TValorJson* Valor = ValorDeNodo(ANodo)) {
        QTreeWidgetItem* Ninguno = nullptr;
        PoblarNodo(ANodo, *Valor, nullptr, Ninguno);
    }
}

void TfrmSalariano::RellenarArbol(const TValorJson* ASeleccion) {
    FBloqueo = true;
    FArbol->setUpdatesEnabled(false);
    try {
        FArbol->clear();
        if (TValorJson* Ficha = FichaActual()) {
            // Built apart from the view and handed over whole: one insertion.
            auto* Raiz = new QTreeWidgetItem(QStringList{QStringLiteral("Datos generales")});
            QTreeWidgetItem* Encontrado = Ficha == ASeleccion ? Raiz : nullptr;
            PoblarNodo(Raiz, *Ficha, ASeleccion, Encontrado);
            FArbol->addTopLevelItem(Raiz);
            Raiz->setExpanded(true);
            QTreeWidgetItem* Seleccion = Encontrado ? Encontrado : Raiz;
            FArbol->setCurrentItem(Seleccion);
            FArbol->scrollToItem(Seleccion);
        }
    } catch (...) {
        FArbol->setUpdatesEnabled(true);
        FBloqueo = false;
        throw;
    }
    FArbol->setUpdatesEnabled(true);
    FBloqueo = false;
    RellenarLista();
}

void TfrmSalariano::RellenarLista() {
    FBloqueo = true;
    FLista->setUpdatesEnabled(false);
    try {
        FLista->clear();
        const QTreeWidgetItem* Nodo = FArbol->currentItem();
        const TValorJson* Seccion = ValorDeNodo(Nodo);
        QList<QTreeWidgetItem*> Filas;
        if (Seccion && Seccion->EsObjeto()) {
            for (const auto& [Clave, Valor] : Seccion->Miembros()) {
                if (Clave == "emitir_anexo" || EsEstructura(Valor))
                    continue;
                auto* Fila = new QTreeWidgetItem({Q(EtiquetaCampo(Clave)), Q(TextoValor(Valor))});
                Fila->setData(0, RolClave, Q(Clave));
                Filas.append(Fila);
            }
        } else if (Seccion && Seccion->EsLista()) {
            const auto& Elementos = Seccion->Elementos();
            for (std::size_t I = 0; I < Elementos.size(); ++I) {
                if (!Elementos[I].EsTexto())
                    continue;
                auto* Fila = new QTreeWidgetItem(
                    {Q(fmt::format("Elemento {}", I + 1)), Q(Elementos[I].ComoTexto())});
                Fila->setData(0, RolClave, QString::number(I));
                Filas.append(Fila);
            }
        }
        FLista->addTopLevelItems(Filas);
        if (!Filas.isEmpty())
            FLista->setCurrentItem(Filas.constFirst());
        FAnadir->setEnabled(SeleccionEditable() && Seccion &&
                            (Seccion->EsLista() || EsSeccionAmpliable(ClaveDeNodo(Nodo))));
    } catch (...) {
        FLista->setUpdatesEnabled(true);
        FBloqueo = false;
        throw;
    }
    FLista->setUpdatesEnabled(true);
    FBloqueo = false;
    MostrarValor();
}

void TfrmSalariano::MostrarValor() {
    FCampo->clear();
    FValor->clear();
    FTextoMostrado.clear();
    FFecha->hide();
    const QTreeWidgetItem* Nodo = FArbol->currentItem();
    const TValorJson* Seccion = ValorDeNodo(Nodo);
    const QTreeWidgetItem* Fila = FilaSeleccionada();
    const bool Editable = SeleccionEditable();
    FAplicar->setEnabled(Editable && Fila);
    const bool EsElemento =
        Nodo && Nodo->parent() && Nodo->data(0, RolPaso).typeId() != QMetaType::QString;
    FQuitar->setEnabled(Editable &&
                        ((Seccion && Seccion->EsLista() && Fila) || EsElemento ||
                         (FAplicar->isEnabled() && EsSeccionConBajas(ClaveDeNodo(Nodo)))));
    if (Fila) {
        FCampo->setText(Fila->text(0));
        FValor->setPlainText(Fila->text(1));
        FTextoMostrado = FValor->toPlainText();
        if (EsClaveFecha(Fila->data(0, RolClave).toString().toStdString(), ClaveDeNodo(Nodo))) {
            FFecha->SetFecha(QDate::currentDate());
            const auto Fecha = LeerFechaIso(TextoFila(Fila));
            FFecha->SetMarcado(Fecha.has_value());
            if (Fecha)
                FFecha->SetFecha(QDate(Fecha->Ano, Fecha->Mes, Fecha->Dia));
            FFecha->OlvidarCambios();
            FFecha->show();
        }
    }
    FValor->setVisible(FFecha->isHidden());
    FValor->setReadOnly(!FAplicar->isEnabled());
    // A box that takes no typing looks like one: the window's colour, not a field's.
    QPalette Paleta = FValor->palette();
    Paleta.setColor(QPalette::Base,
                    palette().color(FValor->isReadOnly() ? QPalette::Window : QPalette::Base));
    FValor->setPalette(Paleta);
    FFecha->setEnabled(FAplicar->isEnabled());
}

bool TfrmSalariano::ValorPendiente() const {
    if (!FAplicar->isEnabled() || !FilaSeleccionada())
        return false;
    return FFecha->isHidden() ? FValor->toPlainText() != FTextoMostrado : FFecha->Cambiado();
}

void TfrmSalariano::MarcarCambio() {
    ++FCambios[PaginaActual()];
}

void TfrmSalariano::SeleccionarFila(int AIndice) {
    const int Filas = FLista->topLevelItemCount();
    if (Filas == 0)
        return;
    QTreeWidgetItem* Fila = FLista->topLevelItem(std::clamp(AIndice, 0, Filas - 1));
    FLista->setCurrentItem(Fila);
    FLista->scrollToItem(Fila);
}

void TfrmSalariano::RenumerarHijos(QTreeWidgetItem* ANodoLista, std::size_t APosicion) {
    const TValorJson* Lista = ValorDeNodo(ANodoLista);
    if (!Lista || !Lista->EsLista())
        return;
    const auto& Elementos = Lista->Elementos();
    for (int I = 0; I < ANodoLista->childCount(); ++I) {
        QTreeWidgetItem* Hijo = ANodoLista->child(I);
        const auto Posicion = static_cast<std::size_t>(Hijo->data(0, RolPaso).toLongLong());
        if (Posicion <= APosicion)
            continue;
        Hijo->setData(0, RolPaso, QVariant(static_cast<qlonglong>(Posicion - 1)));
        if (Posicion - 1 < Elementos.size())
            Hijo->setText(0, TituloElemento(Elementos[Posicion - 1], Posicion - 1));
    }
}

QTreeWidgetItem* TfrmSalariano::AnadirNodo(QTreeWidgetItem* ANodo, const QVariant& APaso) {
    if (ANodo->data(0, RolPendiente).toBool()) {
        ANodo->setExpanded(true); // builds every child, the new one included
    } else {
        TValorJson* Padre = ValorDeNodo(ANodo);
        if (!Padre)
            return nullptr;
        TValorJson* Hijo = nullptr;
        QString Titulo;
        if (APaso.typeId() == QMetaType::QString) {
            Hijo = Padre->Buscar(APaso.toString().toStdString());
            Titulo = Q(EtiquetaCampo(APaso.toString().toStdString()));
        } else {
            const auto Posicion = static_cast<std::size_t>(APaso.toLongLong());
            Hijo = &Padre->Elementos()[Posicion];
            Titulo = TituloElemento(*Hijo, Posicion);
        }
        auto* Nodo = new QTreeWidgetItem(QStringList{Titulo});
        Nodo->setData(0, RolPaso, APaso);
        if (Hijo && TieneSecciones(*Hijo)) {
            Nodo->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            Nodo->setData(0, RolPendiente, true);
        }
        ANodo->addChild(Nodo);
        ANodo->setExpanded(true);
    }
    for (int I = ANodo->childCount() - 1; I >= 0; --I)
        if (ANodo->child(I)->data(0, RolPaso) == APaso)
            return ANodo->child(I);
    return nullptr;
}

void TfrmSalariano::SeccionesChange() {
    if (!FBloqueo)
        RellenarLista();
}

void TfrmSalariano::CamposSelectItem() {
    if (!FBloqueo)
        MostrarValor();
}

void TfrmSalariano::AplicarValorClick() {
    QTreeWidgetItem* Fila = FilaSeleccionada();
    if (!FAplicar->isEnabled() || !Fila)
        return;
    QTreeWidgetItem* Nodo = FArbol->currentItem();
    TValorJson* Seccion = ValorDeNodo(Nodo);
    if (!Seccion)
        return;
    std::string Nuevo;
    if (FFecha->isHidden())
        // The box shows line breaks its own way; untouched, the value stays as stored.
        Nuevo = FValor->toPlainText() == FTextoMostrado
                    ? TextoFila(Fila)
                    : Recortar(FValor->toPlainText().toStdString());
    else if (!FFecha->Cambiado())
        Nuevo = TextoFila(Fila); // an untouched picker keeps a date-time or free text as it is
    else if (FFecha->Marcado())
        Nuevo = FFecha->Fecha().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    // Once applied (or the same as before), what the box shows is what the
    // ficha holds: nothing is pending. A refused text stays pending.
    const auto NadaPendiente = [this] {
        FTextoMostrado = FValor->toPlainText();
        FFecha->OlvidarCambios();
    };
    if (Nuevo == TextoFila(Fila)) {
        NadaPendiente();
        return;
    }

    const std::string Clave = Fila->data(0, RolClave).toString().toStdString();
    if (Seccion->EsObjeto()) {
        const TValorJson* Actual = Seccion->Buscar(Clave);
        if (!Actual)
            return;
        TValorJson Valor = ValorDesdeTexto(Nuevo, Clave, *Actual, ClaveDeNodo(Nodo));
        Fila->setText(1, Q(TextoValor(Valor)));
        Seccion->Asignar(Clave, std::move(Valor));
        // An element captioned by its "concepto" or "nombre" shows the new text.
        if (Nodo->parent() && Nodo->data(0, RolPaso).typeId() != QMetaType::QString &&
            (Clave == "concepto" || Clave == "nombre"))
            Nodo->setText(0, TituloElemento(*Seccion, static_cast<std::size_t>(
                                                          Nodo->data(0, RolPaso).toLongLong())));
    } else {
        // Text elements are rows, not nodes: the tree and the selection stay.
        const auto Posicion = static_cast<std::size_t>(std::stoull(Clave));
        if (Posicion >= Seccion->Elementos().size())
            return;
        Seccion->Elementos()[Posicion] = TValorJson::Texto(Nuevo);
        Fila->setText(1, Q(Nuevo));
    }
    NadaPendiente();
    MarcarCambio();
    MostrarEstado("Valor actualizado en la ficha.");
    ActualizarCuatroSemanas();
}

// Añadir and Quitar change the tree in place, so every branch the user opened
// stays open, and they select the new element or the removed one's neighbour.
void TfrmSalariano::AnadirFilaClick() {
    AplicarValorClick();
    QTreeWidgetItem* Nodo = FArbol->currentItem();
    TValorJson* Seccion = ValorDeNodo(Nodo);
    if (!FAnadir->isEnabled() || !Seccion)
        return;
    if (Seccion->EsLista()) {
        TValorJson& Nuevo =
            Seccion->Anadir(PlantillaFila(ClaveDeNodo(Nodo), ClaveDeNodo(Nodo->parent())));
        MarcarCambio();
        if (Nuevo.EsObjeto()) {
            const auto Posicion = static_cast<qlonglong>(Seccion->Elementos().size() - 1);
            if (QTreeWidgetItem* Hijo = AnadirNodo(Nodo, QVariant(Posicion))) {
                FArbol->setCurrentItem(Hijo);
                FArbol->scrollToItem(Hijo);
            }
        } else {
            RellenarLista();
            SeleccionarFila(FLista->topLevelItemCount() - 1);
        }
        return;
    }
    const auto Respuesta = FDialogos->PedirTexto(this, "Añadir campo", "Código, año o periodo", "");
    if (!Respuesta)
        return;
    const std::string Clave = Recortar(*Respuesta);
    if (Clave.empty() || Seccion->Contiene(Clave))
        throw EArgumento("El código está vacío o ya existe.");
    const bool EsSeccion = ClaveDeNodo(Nodo) == "datos_meses";
    Seccion->Asignar(Clave, EsSeccion ? TValorJson::Lista() : TValorJson::Texto(""));
    MarcarCambio();
    if (EsSeccion) {
        // The section stays selected; its new member shows below it.
        if (QTreeWidgetItem* Hijo = AnadirNodo(Nodo, QVariant(Q(Clave))))
            FArbol->scrollToItem(Hijo);
        RellenarLista();
        return;
    }
    RellenarLista();
    for (int I = 0; I < FLista->topLevelItemCount(); ++I)
        if (FLista->topLevelItem(I)->data(0, RolClave).toString() == Q(Clave))
            SeleccionarFila(I);
}

void TfrmSalariano::QuitarFilaClick() {
    if (!FQuitar->isEnabled())
        return;
    if (!FDialogos->Preguntar(this, "¿Quitar el elemento seleccionado de la ficha?"))
        return;
    QTreeWidgetItem* Nodo = FArbol->currentItem();
    TValorJson* Seccion = ValorDeNodo(Nodo);
    QTreeWidgetItem* Fila = FilaSeleccionada();
    if (!Seccion)
        return;
    if (Seccion->EsLista() && Fila) {
        const int Indice = FLista->indexOfTopLevelItem(Fila);
        const auto Posicion =
            static_cast<std::size_t>(Fila->data(0, RolClave).toString().toULongLong());
        auto& Elementos = Seccion->Elementos();
        if (Posicion >= Elementos.size())
            return;
        Elementos.erase(Elementos.begin() + static_cast<std::ptrdiff_t>(Posicion));
        MarcarCambio();
        RenumerarHijos(Nodo, Posicion); // object elements after it move up one place
        RellenarLista();
        SeleccionarFila(Indice);
    } else if (TValorJson* Lista = ValorDeNodo(Nodo->parent()); Lista && Lista->EsLista()) {
        auto& Elementos = Lista->Elementos();
        std::size_t Posicion = 0;
        while (Posicion < Elementos.size() && &Elementos[Posicion] != Seccion)
            ++Posicion;
        if (Posicion == Elementos.size())
            return;
        QTreeWidgetItem* NodoLista = Nodo->parent();
        const int Indice = NodoLista->indexOfChild(Nodo);
        // The neighbour that takes the removed one's place: the next element,
        // else the previous one, else the list itself.
        QTreeWidgetItem* Vecino = NodoLista->child(Indice + 1);
        if (!Vecino)
            Vecino = Indice > 0 ? NodoLista->child(Indice - 1) : NodoLista;
        FBloqueo = true;
        FArbol->setCurrentItem(Vecino);
        delete NodoLista->takeChild(Indice);
        Elementos.erase(Elementos.begin() + static_cast<std::ptrdiff_t>(Posicion));
        RenumerarHijos(NodoLista, Posicion);
        FBloqueo = false;
        MarcarCambio();
        FArbol->scrollToItem(Vecino);
        RellenarLista();
    } else if (Seccion->EsObjeto() && Fila) {
        // Nodes find their values by key, so the tree stays valid as it is.
        const int Indice = FLista->indexOfTopLevelItem(Fila);
        Seccion->Quitar(Fila->data(0, RolClave).toString().toStdString());
        MarcarCambio();
        RellenarLista();
        SeleccionarFila(Indice);
    }
}

} // namespace almacora::escritorio
