// One owner for every C handle: a move-only file descriptor and std::unique_ptr
// aliases whose deleter is the C library's own free function. Holders of a handle
// keep one of these as a member, so they cannot be copied by mistake and a handle
// is freed exactly once on every path, the error paths included.
#pragma once

#include <dlfcn.h>
#include <memory>
#include <unistd.h>

namespace almacora {

// Deleter that calls a C library's free function (unique_ptr never passes null).
template <auto ALiberar> struct TLiberadorC {
    template <class T> void operator()(T* AManejador) const noexcept { ALiberar(AManejador); }
};

// TManejadorC<MYSQL, mysql_close>, TManejadorC<zip_t, zip_discard>, ...
template <class T, auto ALiberar> using TManejadorC = std::unique_ptr<T, TLiberadorC<ALiberar>>;

// A module loaded with dlopen; unloaded when its owner goes.
using TModuloDinamico = std::unique_ptr<void, TLiberadorC<::dlclose>>;

// A file descriptor or socket with one owner; closed when the owner goes.
class TDescriptor {
public:
    TDescriptor() noexcept = default;
    explicit TDescriptor(int ADescriptor) noexcept : FDescriptor(ADescriptor) {}
    TDescriptor(TDescriptor&& AOtro) noexcept : FDescriptor(AOtro.Soltar()) {}
    TDescriptor& operator=(TDescriptor&& AOtro) noexcept {
        if (this != &AOtro)
            Restablecer(AOtro.Soltar());
        return *this;
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    ~TDescriptor() { Restablecer(); }

    int Obtener() const noexcept { return FDescriptor; }
    bool Valido() const noexcept { return FDescriptor >= 0; }
    explicit operator bool() const noexcept { return Valido(); }

    // Gives the descriptor up without closing it.
    int Soltar() noexcept {
        const int descriptor = FDescriptor;
        FDescriptor = -1;
        return descriptor;
    }
    // Closes the one held (if any) and takes ADescriptor.
    void Restablecer(int ADescriptor = -1) noexcept {
        if (FDescriptor >= 0)
            ::close(FDescriptor);
        FDescriptor = ADescriptor;
    }
    // Closes now and says whether the close succeeded, for writes whose last
    // error only close reports.
    bool Cerrar() noexcept {
        const int descriptor = Soltar();
        return descriptor < 0 || ::close(descriptor) == 0;
    }

private:
    int FDescriptor = -1;
};

} // namespace almacora
