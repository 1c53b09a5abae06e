/*
 * Binds the libpq entry points the PostgreSQL provider calls, by symbol name, into one TApiPq that
 * is filled on first use. The two release functions free libpq handles through that table.
 */
#include "accesodatos/BibliotecaPq.h"

#include "comun/BibliotecaDinamica.h"

namespace almacora::datos {

const TApiPq& ApiPq() {
    // A function-local static is initialised once, even under concurrent calls. If the lambda
    // throws, the static stays uninitialised and the next call runs it again.
    static const TApiPq api = [] {
        static const TBibliotecaDinamica biblioteca("libpq.so.5", "PostgreSQL");
        TApiPq a{};
// Each use fills the pointer field F with the symbol spelled exactly as the field's name.
#define ALMACORA_ENLAZAR(F) biblioteca.Enlazar(a.F, #F)
        ALMACORA_ENLAZAR(PQconnectdbParams);
        ALMACORA_ENLAZAR(PQstatus);
        ALMACORA_ENLAZAR(PQerrorMessage);
        ALMACORA_ENLAZAR(PQfinish);
        ALMACORA_ENLAZAR(PQexec);
        ALMACORA_ENLAZAR(PQexecParams);
        ALMACORA_ENLAZAR(PQresultStatus);
        ALMACORA_ENLAZAR(PQresultErrorField);
        ALMACORA_ENLAZAR(PQresultErrorMessage);
        ALMACORA_ENLAZAR(PQclear);
        ALMACORA_ENLAZAR(PQtransactionStatus);
        ALMACORA_ENLAZAR(PQdb);
        ALMACORA_ENLAZAR(PQsslInUse);
        ALMACORA_ENLAZAR(PQsslAttribute);
        ALMACORA_ENLAZAR(PQbackendPID);
        ALMACORA_ENLAZAR(PQnfields);
        ALMACORA_ENLAZAR(PQntuples);
        ALMACORA_ENLAZAR(PQfname);
        ALMACORA_ENLAZAR(PQgetisnull);
        ALMACORA_ENLAZAR(PQgetvalue);
        ALMACORA_ENLAZAR(PQgetlength);
        ALMACORA_ENLAZAR(PQcmdTuples);
#undef ALMACORA_ENLAZAR
        return a;
    }();
    return api;
}

// Only reached for handles libpq gave out, so the library is loaded by then.
void LiberarConexionPg(PGconn* AConexion) noexcept {
    // Both release functions go through ApiPq(), so they need the table to be loaded already.
    ApiPq().PQfinish(AConexion);
}

void LiberarResultadoPg(PGresult* AResultado) noexcept {
    ApiPq().PQclear(AResultado);
}

} // namespace almacora::datos
