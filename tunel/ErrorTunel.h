// The tunnel's own error: a socket or SSH library failure keeps where its code
// comes from. The message is the tunnel's sentence decorated with that source,
// "<texto>: conexión rechazada (socket 111)." or "<texto> (SSH -7).", while
// Origen() and Codigo() keep them as data.
#pragma once

#include "comun/Errores.h"

#include <string>

namespace almacora {

enum TOrigenErrorTunel { oetNinguno, oetSocket, oetSsh };

class ETunel : public EAlmacora {
public:
    explicit ETunel(const std::string& ATexto) : EAlmacora(ATexto, ceTunel), FOrigen(oetNinguno) {}
    // For oetSocket, ACodigo is errno and its Spanish text joins the message.
    ETunel(const std::string& ATexto, TOrigenErrorTunel AOrigen, int ACodigo);
    TOrigenErrorTunel Origen() const { return FOrigen; }

private:
    TOrigenErrorTunel FOrigen;
};

} // namespace almacora
