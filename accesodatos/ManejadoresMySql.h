// Owners of MariaDB Connector/C handles, for the code that links the client
// library (the data-access layer, its tests and benchmarks). libpq is loaded only
// when a profile asks for PostgreSQL, so its owners live beside that loader
// (BibliotecaPq.h).
#pragma once

#include "comun/ManejadoresC.h"

#include <mysql.h>

namespace almacora {

using TManejadorMysql = TManejadorC<MYSQL, ::mysql_close>;
using TManejadorResultadoMysql = TManejadorC<MYSQL_RES, ::mysql_free_result>;
using TManejadorSentenciaMysql = TManejadorC<MYSQL_STMT, ::mysql_stmt_close>;

} // namespace almacora
