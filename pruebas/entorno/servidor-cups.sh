#!/usr/bin/env bash
# A throwaway print server for the printing tests: cupsd on 127.0.0.1:<port>
# with its folders under <folder>, and one queue, almacora_prueba, that takes
# PDF and whose device is the file <folder>/salida/trabajo.pdf: its only filter
# copies the document, so what a job sends lands there as it was sent.
# Usage: servidor-cups.sh iniciar|detener <folder> <port>
set -euo pipefail
accion=$1 dir=$2 puerto=$3

detener() {
  if [[ -f $dir/cupsd.pid ]]; then
    pid=$(cat "$dir/cupsd.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$dir"
}

case $accion in
iniciar)
  for programa in cupsd lpadmin; do
    command -v "$programa" >/dev/null || PATH=$PATH:/usr/sbin
    command -v "$programa" >/dev/null || { echo "FALTA $programa (paquete cups)"; exit 1; }
  done
  detener
  mkdir -p "$dir"/{conf/ppd,spool/tmp,cache,state,log,salida}
  chmod 0755 "$dir"
  chmod 0777 "$dir/salida"
  cat >"$dir/conf/cupsd.conf" <<FIN
Listen 127.0.0.1:$puerto
ServerName 127.0.0.1
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Location /admin>
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
FIN
  cat >"$dir/conf/cups-files.conf" <<FIN
FileDevice Yes
ServerRoot $dir/conf
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
FIN
  # The filter: cupsd calls it as <job> <user> <title> <copies> <options> [file].
  printf '#!/bin/sh\nif [ -n "$6" ]; then exec cat -- "$6"; else exec cat; fi\n' >"$dir/conf/copiar"
  chmod 0755 "$dir/conf/copiar"
  cat >"$dir/conf/almacora.ppd" <<FIN
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "ALMACORA.PPD"
*Manufacturer: "Almacora"
*Product: "(Prueba)"
*ModelName: "Almacora prueba"
*ShortNickName: "Almacora prueba"
*NickName: "Almacora prueba"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 $dir/conf/copiar"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: ""
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
FIN
  # In the foreground (-f) under setsid, so that its process id is the one kept.
  setsid cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" \
    </dev/null >>"$dir/log/salida" 2>&1 &
  echo $! >"$dir/cupsd.pid"
  for _ in $(seq 100); do
    lpstat -h "127.0.0.1:$puerto" -r 2>/dev/null | grep -q "is running" && break
    sleep 0.1
  done
  lpadmin -h "127.0.0.1:$puerto" -p almacora_prueba -v "file://$dir/salida/trabajo.pdf" \
    -P "$dir/conf/almacora.ppd" -E 2>"$dir/log/lpadmin" ||
    { cat "$dir/log/lpadmin" "$dir/log/error_log" 2>/dev/null; exit 1; }
  echo "cupsd en 127.0.0.1:$puerto, cola almacora_prueba -> $dir/salida/trabajo.pdf"
  ;;
detener) detener ;;
*) echo "uso: $0 iniciar|detener <carpeta> <puerto>" >&2; exit 2 ;;
esac
