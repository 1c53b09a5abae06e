// A date picker with a tick box: unticked means "no date".
#pragma once

#include <QDate>
#include <QWidget>

class QCheckBox;
class QDateEdit;

namespace almacora::escritorio {

class TSelectorFecha : public QWidget {
    Q_OBJECT

public:
    explicit TSelectorFecha(QWidget* AOwner = nullptr);

    bool Marcado() const;
    void SetMarcado(bool AValor);
    QDate Fecha() const;
    void SetFecha(const QDate& AFecha);
    // Whether the tick or the date changed since OlvidarCambios: a text that
    // is no plain date shows as something else, and only a change made here
    // may replace it.
    bool Cambiado() const { return FCambiado; }
    void OlvidarCambios() { FCambiado = false; }
    QCheckBox* Casilla() const { return FCasilla; }
    QDateEdit* Editor() const { return FEditor; }

private:
    QCheckBox* FCasilla;
    QDateEdit* FEditor;
    bool FCambiado = false;
};

} // namespace almacora::escritorio
