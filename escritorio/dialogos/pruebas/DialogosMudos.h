// Dialogs for tests that ask nothing of a user: every question is answered as
// a user who cancels (No, no file, no folder, no text), the desktop opens
// nothing, and the error box keeps its messages. A test overrides the answers
// it needs.
#pragma once

#include "escritorio/dialogos/NominaDialogos.h"

#include <optional>
#include <string>
#include <vector>

namespace almacora::escritorio {

class TDialogosMudos : public IDialogosSalariano {
public:
    std::vector<std::string> Errores;

    void MostrarError(QWidget*, const std::string& AMensaje) override {
        Errores.push_back(AMensaje);
    }
    bool Preguntar(QWidget*, const std::string&) override { return false; }
    TRespuestaCambios PreguntarCambios(QWidget*, const std::string&) override {
        return TRespuestaCambios::rcCancelar;
    }
    std::string ElegirArchivo(QWidget*, const std::string&, const std::string&, const std::string&,
                              const std::string&, TModoArchivo) override {
        return {};
    }
    std::vector<std::string> ElegirArchivos(QWidget*, const std::string&,
                                            const std::string&) override {
        return {};
    }
    std::string ElegirCarpeta(QWidget*, const std::string&) override { return {}; }
    std::optional<std::string> PedirTexto(QWidget*, const std::string&, const std::string&,
                                          const std::string&) override {
        return std::nullopt;
    }
    void AbrirDocumento(const std::string&) override {}
    bool AbrirDireccion(const std::string&) override { return false; }
    void MostrarModal(QWidget*) override {}
};

} // namespace almacora::escritorio
