#!/usr/bin/env bash
# certificados.sh <folder>: a throwaway CA, a server certificate it signs for
# 127.0.0.1 and localhost, and a second CA that signs nothing (for "wrong CA" cases).
set -euo pipefail
carpeta=$1
mkdir -p "$carpeta"
cd "$carpeta"
command -v openssl >/dev/null || { echo "FALTA openssl: instale el paquete openssl" >&2; exit 1; }

openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Almacora CA de pruebas" \
    -keyout ca-clave.pem -out ca.pem 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Almacora CA ajena" \
    -keyout ca-ajena-clave.pem -out ca-ajena.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout servidor-clave.pem -out servidor.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' > servidor.ext
openssl x509 -req -in servidor.csr -CA ca.pem -CAkey ca-clave.pem -CAcreateserial -days 30 \
    -extfile servidor.ext -out servidor.pem 2>/dev/null
rm -f servidor.csr servidor.ext
chmod 600 ./*clave.pem
