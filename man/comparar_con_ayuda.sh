#!/usr/bin/env bash
# Compares a program's --help with its manual page, both ways, so that a page
# drifting from its program fails the tests: the long options (a page entry
# names its option in bold: *--port*) and the exit statuses (the numbers
# under "Estado de salida:" in the usage, the *N* entries of the page's
# ESTADO DE SALIDA section).
# Usage: comparar_con_ayuda.sh PROGRAM PAGE.scd
set -euo pipefail
programa=$1
pagina=$2
ayuda=$("$programa" --help)
bien=true

comparar() {
  local que=$1 deAyuda=$2 dePagina=$3 faltan sobran
  faltan=$(comm -23 <(echo "$deAyuda") <(echo "$dePagina"))
  sobran=$(comm -13 <(echo "$deAyuda") <(echo "$dePagina"))
  if [ -n "$faltan" ]; then
    echo "$pagina no describe $que:" $faltan
    bien=false
  fi
  if [ -n "$sobran" ]; then
    echo "$pagina describe $que que $programa --help no lista:" $sobran
    bien=false
  fi
}

comparar "las opciones" \
  "$(grep -o -- '--[a-z][a-z0-9-]*' <<<"$ayuda" | sort -u)" \
  "$(grep -o -- '\*--[a-z][a-z0-9-]*\*' "$pagina" | tr -d '*' | sort -u || true)"
comparar "los estados de salida" \
  "$(sed -n '/^Estado de salida:/,$ s/^ \{1,\}\([0-9]\{1,\}\) .*/\1/p' <<<"$ayuda" | sort -u)" \
  "$(sed -n '/^# ESTADO DE SALIDA/,/^# / s/^\*\([0-9]\{1,\}\)\*$/\1/p' "$pagina" | sort -u)"
$bien
