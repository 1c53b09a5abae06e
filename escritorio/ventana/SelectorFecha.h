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
    explicit TSelectorFecha(QWidget* APadre = nullptr);

    bool Marcado() const;
    void SetMarcado(bool AValor);
    QDate Fecha() const;
    void SetFecha(const QDate& AFecha);
    QCheckBox* Casilla() const { return FCasilla; }
    QDateEdit* Editor() const { return FEditor; }

private:
    QCheckBox* FCasilla;
    QDateEdit* FEditor;
};

} // namespace almacora::escritorio
