// libpq, loaded the first time a PostgreSQL link is opened: a MariaDB-only run
// never loads it, nor the Kerberos, LDAP and GnuTLS libraries it pulls in.
// Packages that install the program must still depend on libpq5.
#pragma once

#include "comun/ManejadoresC.h"

#include <libpq-fe.h>

namespace almacora::datos {

// The functions of libpq the PostgreSQL provider calls.
struct TApiPq {
    decltype(&::PQconnectdbParams) PQconnectdbParams;
    decltype(&::PQstatus) PQstatus;
    decltype(&::PQerrorMessage) PQerrorMessage;
    decltype(&::PQfinish) PQfinish;
    decltype(&::PQexec) PQexec;
    decltype(&::PQexecParams) PQexecParams;
    decltype(&::PQresultStatus) PQresultStatus;
    decltype(&::PQresultErrorField) PQresultErrorField;
    decltype(&::PQresultErrorMessage) PQresultErrorMessage;
    decltype(&::PQclear) PQclear;
    decltype(&::PQtransactionStatus) PQtransactionStatus;
    decltype(&::PQdb) PQdb;
    decltype(&::PQsslInUse) PQsslInUse;
    decltype(&::PQsslAttribute) PQsslAttribute;
    decltype(&::PQbackendPID) PQbackendPID;
    decltype(&::PQnfields) PQnfields;
    decltype(&::PQntuples) PQntuples;
    decltype(&::PQfname) PQfname;
    decltype(&::PQgetisnull) PQgetisnull;
    decltype(&::PQgetvalue) PQgetvalue;
    decltype(&::PQgetlength) PQgetlength;
    decltype(&::PQcmdTuples) PQcmdTuples;
};

// Loads libpq on the first call (thread-safe); ENoAdmitido when it cannot be
// loaded, and the next call tries again.
const TApiPq& ApiPq();

// Owners of libpq handles; they free through the loaded library.
void LiberarConexionPg(PGconn* AConexion) noexcept;
void LiberarResultadoPg(PGresult* AResultado) noexcept;
using TManejadorConexionPg = TManejadorC<PGconn, LiberarConexionPg>;
using TManejadorResultadoPg = TManejadorC<PGresult, LiberarResultadoPg>;

} // namespace almacora::datos
