#!/usr/bin/env bash
# servidor-postgresql.sh iniciar|detener <folder> <port> <user> <password>
# A throwaway PostgreSQL server with TLS on 127.0.0.1:<port>; data, socket and
# certificates in <folder>. PostgreSQL refuses to run as root, so as root it runs
# under the "postgres" account (the folder must be reachable by it, e.g. under /tmp).
# <user> logs in with <password> (SCRAM) and owns the database of the same name.
set -euo pipefail
accion=$1 carpeta=$2 puerto=$3 usuario=$4 clave=$5
aqui=$(cd "$(dirname "$0")" && pwd)

binarios=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
como=()
[[ $(id -u) -eq 0 ]] && como=(runuser -u postgres --)

detener() {
    if [[ -f $carpeta/datos/postmaster.pid && -n $binarios ]]; then
        "${como[@]}" "$binarios/pg_ctl" -D "$carpeta/datos" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$carpeta"
}

if [[ $accion == detener ]]; then detener; exit 0; fi

[[ -n $binarios && -x $binarios/initdb ]] ||
    { echo "FALTA PostgreSQL: instale el paquete postgresql (scripts/instalar-dependencias)" >&2; exit 1; }
if [[ $(id -u) -eq 0 ]] && ! id postgres >/dev/null 2>&1; then
    echo "FALTA la cuenta postgres que crea el paquete postgresql" >&2; exit 1
fi
detener
mkdir -p "$carpeta"
# The postgres account must be able to reach the folder, whatever the umask.
chmod 755 "$(dirname "$carpeta")"
bash "$aqui/certificados.sh" "$carpeta/tls"
[[ $(id -u) -eq 0 ]] && chown -R postgres: "$carpeta"
chmod 700 "$carpeta"
chmod 755 "$carpeta/tls"; chmod 644 "$carpeta/tls/ca.pem" "$carpeta/tls/ca-ajena.pem"

"${como[@]}" "$binarios/initdb" -D "$carpeta/datos" -U postgres --auth-local=trust \
    --auth-host=scram-sha-256 -E UTF8 --locale=C >"$carpeta/initdb.log" 2>&1 ||
    { cat "$carpeta/initdb.log" >&2; exit 1; }
"${como[@]}" "$binarios/pg_ctl" -D "$carpeta/datos" -l "$carpeta/servidor.log" -w -t 60 \
    -o "-p $puerto -k $carpeta -c listen_addresses=127.0.0.1 -c ssl=on -c fsync=off \
        -c ssl_cert_file=$carpeta/tls/servidor.pem -c ssl_key_file=$carpeta/tls/servidor-clave.pem" \
    start >/dev/null ||
    { echo "PostgreSQL no arrancó en el puerto $puerto:" >&2; cat "$carpeta/servidor.log" >&2; exit 1; }

# psql variables (:'clave') quote the password as a literal; the user as an identifier.
"${como[@]}" "$binarios/psql" -X -q -v ON_ERROR_STOP=1 -h "$carpeta" -p "$puerto" -U postgres \
    -d postgres -v usuario="$usuario" -v clave="$clave" <<'SQL'
CREATE ROLE :"usuario" LOGIN PASSWORD :'clave';
CREATE DATABASE :"usuario" OWNER :"usuario";
SQL
echo "PostgreSQL listo en 127.0.0.1:$puerto ($carpeta)"
