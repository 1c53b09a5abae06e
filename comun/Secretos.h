// Wiping of buffers that held a secret in clear, in a way the optimiser keeps.
#pragma once

#include <string>
#include <vector>

namespace almacora {

void BorrarSecreto(std::string& ATexto);
void BorrarSecreto(std::u16string& ATexto);
void BorrarSecreto(std::vector<unsigned char>& ABytes);

// Holds a secret and wipes it when it goes out of scope.
class TSecretoTemporal {
public:
    explicit TSecretoTemporal(std::string ATexto = {}) : FTexto(std::move(ATexto)) {}
    TSecretoTemporal(const TSecretoTemporal&) = delete;
    TSecretoTemporal& operator=(const TSecretoTemporal&) = delete;
    ~TSecretoTemporal() { BorrarSecreto(FTexto); }
    std::string& Texto() { return FTexto; }
    const std::string& Texto() const { return FTexto; }

private:
    std::string FTexto;
};

} // namespace almacora
