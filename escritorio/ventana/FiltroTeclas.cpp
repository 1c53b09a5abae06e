/*
 * Filters key presses aimed at any text box: a press with printable text, Alt held and neither
 * Ctrl nor group switch is consumed, so it types nothing; every other event passes on.
 */
#include "escritorio/ventana/FiltroTeclas.h"

#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace almacora::escritorio {

namespace {

// Spin boxes count too, since they take typed text like the edit boxes.
bool EsCajaDeTexto(const QObject* AObjeto) {
    return qobject_cast<const QPlainTextEdit*>(AObjeto) ||
           qobject_cast<const QTextEdit*>(AObjeto) || qobject_cast<const QLineEdit*>(AObjeto) ||
           qobject_cast<const QAbstractSpinBox*>(AObjeto);
}

} // namespace

bool TFiltroAlt::eventFilter(QObject* AObjeto, QEvent* AEvento) {
    if (AEvento->type() != QEvent::KeyPress || !EsCajaDeTexto(AObjeto))
        return false;
    const auto* tecla = static_cast<const QKeyEvent*>(AEvento);
    const Qt::KeyboardModifiers modificadores = tecla->modifiers();
    // Alt+K passes; Ctrl+Alt+K and AltGr reported as group switch do not.
    const bool soloAlt = (modificadores & Qt::AltModifier) &&
                         !(modificadores & (Qt::ControlModifier | Qt::GroupSwitchModifier));
    const QString texto = tecla->text();
    // Returning true consumes the event; Alt chords with empty or non-printable text still reach
    // the box.
    return soloAlt && !texto.isEmpty() && texto.at(0).isPrint();
}

} // namespace almacora::escritorio
