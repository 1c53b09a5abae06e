/*
 * A date field paired with a tick box: the date editor is enabled only while the box is ticked,
 * and any toggle or date change sets FCambiado until OlvidarCambios clears it. The setters act on
 * the child widgets directly, so SetMarcado and SetFecha also raise Cambiado whenever they alter
 * the value.
 */
#include "escritorio/editor/SelectorFecha.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>

namespace almacora::escritorio {

TSelectorFecha::TSelectorFecha(QWidget* AOwner)
    : QWidget(AOwner), FCasilla(new QCheckBox(this)), FEditor(new QDateEdit(this)) {
    auto* disposicion = new QHBoxLayout(this);
    disposicion->setContentsMargins(0, 0, 0, 0);
    disposicion->setSpacing(4);
    FCasilla->setObjectName(QStringLiteral("CalendarioMarcado"));
    FEditor->setObjectName(QStringLiteral("CalendarioFecha"));
    // Ticked, the field holds the date beside it; unticked, it holds none.
    FCasilla->setAccessibleName(QStringLiteral("El campo tiene fecha"));
    FCasilla->setToolTip(
        QStringLiteral("Marcada: el campo guarda la fecha. Sin marcar: el campo queda vacío."));
    FEditor->setAccessibleName(QStringLiteral("Fecha del campo"));
    // The stored form is always yyyy-mm-dd, so the picker shows the same.
    FEditor->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    FEditor->setCalendarPopup(true);
    // Set before the connections below are made, so this starting date does not mark the field
    // changed.
    FEditor->setDate(QDate::currentDate());
    // Disabled to match the unticked box; the toggled connection keeps both in step afterwards.
    FEditor->setEnabled(false);
    disposicion->addWidget(FCasilla);
    // Stretch 1 gives the date editor all spare width.
    disposicion->addWidget(FEditor, 1);
    connect(FCasilla, &QCheckBox::toggled, FEditor, &QWidget::setEnabled);
    connect(FCasilla, &QCheckBox::toggled, this, [this] { FCambiado = true; });
    connect(FEditor, &QDateEdit::dateChanged, this, [this] { FCambiado = true; });
}

bool TSelectorFecha::Marcado() const {
    return FCasilla->isChecked();
}

void TSelectorFecha::SetMarcado(bool AValor) {
    FCasilla->setChecked(AValor);
}

QDate TSelectorFecha::Fecha() const {
    return FEditor->date();
}

void TSelectorFecha::SetFecha(const QDate& AFecha) {
    FEditor->setDate(AFecha);
}

} // namespace almacora::escritorio
