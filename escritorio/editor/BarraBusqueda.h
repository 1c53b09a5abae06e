// The find bar of a ficha editor: what to find, the previous and next
// buttons, where the search stands, and a way to close it. Enter goes to the
// next match, Mayús+Enter to the previous one, Esc closes.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace almacora::escritorio {

class TBarraBusqueda final : public QWidget {
    Q_OBJECT

public:
    explicit TBarraBusqueda(QWidget* AOwner);

    QString Texto() const;
    QLineEdit* Campo() const { return FCampo; }
    void MostrarResultado(const QString& ATexto);

signals:
    void Editada();
    void Siguiente(bool AAdelante);
    void Cerrada();

private:
    QLineEdit* FCampo;
    QLabel* FResultado;
};

} // namespace almacora::escritorio
