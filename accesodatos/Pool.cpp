// The process-wide pool of links, one pool per set of connection parameters.
#include "accesodatos/Enlace.h"
#include "comun/Archivos.h"
#include "comun/Texto.h"

#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <map>
#include <mutex>

namespace almacora::datos {

class TPoolEnlaces {
public:
    explicit TPoolEnlaces(const TOpcionesPool& AOpciones) : FOpciones(AOpciones) {}

    std::mutex FCerrojo;
    std::condition_variable FLiberado;
    std::deque<std::unique_ptr<IEnlace>> FLibres;
    int FAbiertos = 0; // lent plus idle
    TOpcionesPool FOpciones;

    bool Caducado(const IEnlace& AEnlace) const {
        return FOpciones.ConnectionLifetime > 0 &&
               std::chrono::steady_clock::now() - AEnlace.Creado >=
                   std::chrono::milliseconds(FOpciones.ConnectionLifetime);
    }
};

namespace {

std::mutex GCerrojoPools;
std::map<std::string, std::shared_ptr<TPoolEnlaces>>& Pools() {
    static auto* pools = new std::map<std::string, std::shared_ptr<TPoolEnlaces>>();
    return *pools; // never destroyed: links may still be returned while the program ends
}

// The password enters the key only as its digest.
std::string Clave(const TParametrosEnlace& P, const TOpcionesPool& O) {
    auto huella = Sha256(P.Clave);
    std::string clave =
        fmt::format("{}\n{}\n{}\n{}\n{}\n{}\n{}|{}|{}|{}", MinusculasAscii(P.Proveedor),
                    MinusculasAscii(P.Servidor), P.Puerto, P.BaseDatos, P.Usuario,
                    HexadecimalMinusculas(huella.data(), huella.size()), O.Validate, O.MinPoolSize,
                    O.MaxPoolSize, O.ConnectionLifetime);
    for (const auto& [k, v] : P.Opciones.Elementos())
        clave += "\n" + MinusculasAscii(k) + "=" + v;
    return clave;
}

} // namespace

std::shared_ptr<TPoolEnlaces> PoolPara(const TParametrosEnlace& AParametros,
                                       const TOpcionesPool& AOpciones) {
    if (AOpciones.MaxPoolSize < 1)
        throw EArgumento(
            fmt::format("MaxPoolSize debe ser 1 o más (es {}).", AOpciones.MaxPoolSize));
    if (AOpciones.MinPoolSize < 0 || AOpciones.MinPoolSize > AOpciones.MaxPoolSize)
        throw EArgumento(fmt::format("MinPoolSize debe estar entre 0 y MaxPoolSize (es {}).",
                                     AOpciones.MinPoolSize));
    if (AOpciones.ConnectionLifetime < 0)
        throw EArgumento("ConnectionLifetime no puede ser negativo.");
    std::lock_guard cerrojo(GCerrojoPools);
    auto& pool = Pools()[Clave(AParametros, AOpciones)];
    if (!pool)
        pool = std::make_shared<TPoolEnlaces>(AOpciones);
    return pool;
}

namespace {

// An idle link that may be lent, or a new one while the pool is below its maximum;
// waits for a returned link up to the connection timeout. Called and returns with
// the lock held.
std::unique_ptr<IEnlace> Prestar(TPoolEnlaces& APool, std::unique_lock<std::mutex>& ACerrojo,
                                 const TParametrosEnlace& AParametros) {
    auto limite =
        std::chrono::steady_clock::now() + std::chrono::seconds(TiempoConexionSeg(AParametros));
    for (;;) {
        while (!APool.FLibres.empty()) {
            std::unique_ptr<IEnlace> enlace = std::move(APool.FLibres.front());
            APool.FLibres.pop_front();
            bool util = !APool.Caducado(*enlace);
            if (util && APool.FOpciones.Validate) {
                ACerrojo.unlock();
                util = enlace->Vivo();
                ACerrojo.lock();
            }
            if (util)
                return enlace;
            --APool.FAbiertos;
            ACerrojo.unlock();
            enlace.reset();
            ACerrojo.lock();
        }
        if (APool.FAbiertos < APool.FOpciones.MaxPoolSize) {
            ++APool.FAbiertos;
            ACerrojo.unlock();
            try {
                auto nuevo = AbrirEnlace(AParametros);
                ACerrojo.lock();
                return nuevo;
            } catch (...) {
                ACerrojo.lock();
                --APool.FAbiertos;
                APool.FLiberado.notify_one();
                throw;
            }
        }
        if (APool.FLiberado.wait_until(ACerrojo, limite) == std::cv_status::timeout &&
            APool.FLibres.empty() && APool.FAbiertos >= APool.FOpciones.MaxPoolSize)
            throw EBaseDatos(fmt::format("El pool de conexiones está lleno ({} conexiones en uso).",
                                         APool.FOpciones.MaxPoolSize),
                             0);
    }
}

// Opens idle links until the pool holds its minimum again: on its first use, and after
// links were closed for their age, a failed check or QuitarDelPool. A link that cannot
// be opened now is left for a later borrow. Called with the lock held.
void Completar(TPoolEnlaces& APool, std::unique_lock<std::mutex>& ACerrojo,
               const TParametrosEnlace& AParametros) {
    while (APool.FAbiertos < APool.FOpciones.MinPoolSize) {
        ++APool.FAbiertos;
        ACerrojo.unlock();
        std::unique_ptr<IEnlace> nuevo;
        try {
            nuevo = AbrirEnlace(AParametros);
        } catch (const EAlmacora&) {
        }
        ACerrojo.lock();
        if (!nuevo) {
            --APool.FAbiertos;
            APool.FLiberado.notify_one();
            return;
        }
        APool.FLibres.push_back(std::move(nuevo));
        APool.FLiberado.notify_one();
    }
}

} // namespace

std::unique_ptr<IEnlace> TomarDelPool(TPoolEnlaces& APool, const TParametrosEnlace& AParametros) {
    std::unique_lock cerrojo(APool.FCerrojo);
    std::unique_ptr<IEnlace> enlace = Prestar(APool, cerrojo, AParametros);
    Completar(APool, cerrojo, AParametros);
    return enlace;
}

void DevolverAlPool(TPoolEnlaces& APool, std::unique_ptr<IEnlace> AEnlace) {
    bool util = !APool.Caducado(*AEnlace);
    if (util) {
        try {
            AEnlace->Reiniciar();
        } catch (const EAlmacora&) {
            util = false;
        }
    }
    if (!util) {
        DescartarDelPool(APool, std::move(AEnlace));
        return;
    }
    std::lock_guard cerrojo(APool.FCerrojo);
    APool.FLibres.push_back(std::move(AEnlace));
    APool.FLiberado.notify_one();
}

void DescartarDelPool(TPoolEnlaces& APool, std::unique_ptr<IEnlace> AEnlace) {
    AEnlace.reset();
    std::lock_guard cerrojo(APool.FCerrojo);
    --APool.FAbiertos;
    APool.FLiberado.notify_one();
}

} // namespace almacora::datos
