#!/usr/bin/env bash
# servidor-mariadb.sh iniciar|detener <folder> <port> <tls: si|no> <user> <password> [sql_mode]
# A throwaway MariaDB server on 127.0.0.1:<port> with its data, socket and (with TLS)
# certificates in <folder>; anonymous accounts removed; <user> identified by
# <password> from 127.0.0.1 and localhost, with every privilege (databases included).
# [sql_mode]: the server's global sql_mode instead of its default.
set -euo pipefail
accion=$1 carpeta=$2 puerto=$3 tls=$4 usuario=$5 clave=$6 modo=${7:-}
aqui=$(cd "$(dirname "$0")" && pwd)

detener() {
    if [[ -f $carpeta/mariadbd.pid ]]; then
        local pid
        pid=$(cat "$carpeta/mariadbd.pid")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -rf "$carpeta"
}

buscar() {
    command -v "$1" 2>/dev/null || { [[ -x /usr/sbin/$1 ]] && echo "/usr/sbin/$1"; } ||
        { echo "FALTA $1: instale mariadb-server y mariadb-client (scripts/instalar-dependencias)" >&2; exit 1; }
}

if [[ $accion == detener ]]; then detener; exit 0; fi

mariadbd=$(buscar mariadbd)
instalar=$(buscar mariadb-install-db)
cliente=$(buscar mariadb)
admin=$(buscar mariadb-admin)
detener
mkdir -p "$carpeta/datos"

opciones_modo=()
[[ -n $modo ]] && opciones_modo=(--sql-mode="$modo")

opciones_tls=()
if [[ $tls == si ]]; then
    bash "$aqui/certificados.sh" "$carpeta/tls"
    opciones_tls=(--ssl-ca="$carpeta/tls/ca.pem" --ssl-cert="$carpeta/tls/servidor.pem"
                  --ssl-key="$carpeta/tls/servidor-clave.pem")
else
    opciones_tls=(--skip-ssl)
fi

# Each server keeps its temporary files in its own folder: a starting server
# deletes every leftover temporary table it finds in its tmpdir, including
# those of another server being set up at the same moment.
mkdir -p "$carpeta/tmp"
"$instalar" --no-defaults --user=root --datadir="$carpeta/datos" --tmpdir="$carpeta/tmp" --skip-test-db \
    --auth-root-authentication-method=socket >"$carpeta/instalacion.log" 2>&1 ||
    { cat "$carpeta/instalacion.log" >&2; exit 1; }

"$mariadbd" --no-defaults --user=root --datadir="$carpeta/datos" --tmpdir="$carpeta/tmp" --port="$puerto" \
    --bind-address=127.0.0.1 --socket="$carpeta/mariadbd.sock" --pid-file="$carpeta/mariadbd.pid" \
    --log-error="$carpeta/error.log" --skip-log-bin --innodb-buffer-pool-size=64M \
    --innodb-flush-log-at-trx-commit=2 --max-connections=300 "${opciones_tls[@]}" "${opciones_modo[@]}" \
    </dev/null >/dev/null 2>&1 &

for _ in $(seq 1 300); do
    "$admin" --no-defaults --socket="$carpeta/mariadbd.sock" -uroot ping >/dev/null 2>&1 && break
    sleep 0.2
done
"$admin" --no-defaults --socket="$carpeta/mariadbd.sock" -uroot ping >/dev/null 2>&1 ||
    { echo "MariaDB no arrancó en el puerto $puerto:" >&2; cat "$carpeta/error.log" >&2; exit 1; }

# The user and password go in as SQL string literals: escape quotes and backslashes.
literal() { local t=${1//\\/\\\\}; t=${t//\'/\\\'}; printf "'%s'" "$t"; }
u=$(literal "$usuario") c=$(literal "$clave")
"$cliente" --no-defaults --socket="$carpeta/mariadbd.sock" -uroot <<SQL
SET SESSION sql_mode = '';
DELETE FROM mysql.global_priv WHERE User = '';
FLUSH PRIVILEGES;
CREATE USER $u@'127.0.0.1' IDENTIFIED BY $c;
CREATE USER $u@'localhost' IDENTIFIED BY $c;
GRANT ALL PRIVILEGES ON *.* TO $u@'127.0.0.1';
GRANT ALL PRIVILEGES ON *.* TO $u@'localhost';
SQL

# Client option file for the mariadb command-line client (tests and benchmarks).
{
    echo "[client]"
    echo "host=127.0.0.1"
    echo "port=$puerto"
    echo "user=$usuario"
    echo "password=$clave"
    [[ $tls == si ]] && echo "ssl-ca=$carpeta/tls/ca.pem"
} >"$carpeta/cliente.cnf"
chmod 600 "$carpeta/cliente.cnf"
echo "MariaDB listo en 127.0.0.1:$puerto ($carpeta)"
