#!/usr/bin/env bash
# The checks of an install and of the Debian package, run by CTest. Every
# check works inside the build tree (a prefix folder, a package folder) and
# installs nothing on the system.
#
#   comprobar.sh instalar CMAKE BUILD PREFIX
#   comprobar.sh archivos PREFIX EXAMPLES PROGRAM...
#   comprobar.sh ejemplos PREFIX
#   comprobar.sh escritorio PREFIX PROGRAM...
#   comprobar.sh manual PREFIX PROGRAM...
#   comprobar.sh paquete BUILD OUTDIR VERSION EXAMPLES PROGRAM...
#   comprobar.sh versiones VERSION EXECUTABLE...
set -euo pipefail

fallo() {
  echo "FALLO: $*" >&2
  exit 1
}

tiene() {
  local buscado=$1 x
  shift
  for x in "$@"; do [ "$x" = "$buscado" ] && return 0; done
  return 1
}

# The files an install must hold, relative to its prefix, sorted: the
# programs, their pages, the examples and, with the window, its desktop files.
esperados() {
  local ejemplos=$1 p e lado
  shift
  {
    for p in "$@"; do
      echo "bin/$p"
      echo "share/man/man1/$p.1.gz"
    done
    for e in "$ejemplos"/*.cnc; do echo "share/doc/velmora/examples/${e##*/}"; done
    if tiene velmora "$@"; then
      echo share/applications/velmora.desktop
      echo share/mime/packages/velmora-cnc.xml
      for lado in 16 22 24 32 48 64 128 256; do
        echo "share/icons/hicolor/${lado}x${lado}/apps/velmora.png"
      done
      echo share/icons/hicolor/scalable/apps/velmora.svg
    fi
  } | LC_ALL=C sort
}

# Every folder 0755, every program 0755, every other file 0644: the modes
# of an install and of the package never depend on the umask. Reads lines
# of "MODE PATH" (ls -l style modes).
comprobarModos() {
  local que=$1 lineas=$2 malos
  malos=$(awk '($1 ~ /^d/ && $1 != "drwxr-xr-x") ||
               ($1 ~ /^-/ && $2 ~ /(^|\/)bin\/[^\/]+$/ && $1 != "-rwxr-xr-x") ||
               ($1 ~ /^-/ && $2 !~ /(^|\/)bin\/[^\/]+$/ && $1 != "-rw-r--r--")' <<<"$lineas")
  [ -z "$malos" ] || fallo "$que: modos inesperados:
$malos"
}

compararListas() {
  local que=$1 esperada=$2 real=$3
  if [ "$esperada" != "$real" ]; then
    echo "$que: lista de archivos distinta (< esperada, > real)" >&2
    diff <(echo "$esperada") <(echo "$real") >&2 || true
    exit 1
  fi
}

orden=$1
shift
case "$orden" in
instalar)
  cmake=$1 build=$2 prefijo=$3
  rm -rf "$prefijo"
  # The most permissive umask: the modes must still come out right.
  (umask 000 && "$cmake" --install "$build" --prefix "$prefijo" >/dev/null)
  ;;

archivos)
  prefijo=$1 ejemplos=$2
  shift 2
  real=$(cd "$prefijo" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
  compararListas "$prefijo" "$(esperados "$ejemplos" "$@")" "$real"
  comprobarModos "$prefijo" "$(cd "$prefijo" && find . -mindepth 1 -printf '%M %P\n')"
  for p in "$@"; do
    [ -x "$prefijo/bin/$p" ] || fallo "$prefijo/bin/$p no es ejecutable"
  done
  if tiene velmora "$@"; then
    for lado in 16 22 24 32 48 64 128 256; do
      png=$prefijo/share/icons/hicolor/${lado}x${lado}/apps/velmora.png
      tipo=$(file -b "$png")
      grep -q "^PNG image data, $lado x $lado," <<<"$tipo" || fallo "$png: $tipo"
    done
  fi
  ;;

ejemplos)
  # The installed runner on every installed example, as an operator would
  # try the package first.
  prefijo=$1
  n=0
  for e in "$prefijo"/share/doc/velmora/examples/*.cnc; do
    salida=$(env -u VELMORA_PORT -u VELMORA_PACING_US "$prefijo/bin/velmora-run" "$e") ||
      fallo "velmora-run $e terminó con estado $?"
    grep -qx 'Final: Grafico Finalizado' <<<"$salida" || fallo "velmora-run $e: $salida"
    n=$((n + 1))
  done
  [ "$n" -gt 0 ] || fallo "no hay ejemplos instalados"
  ;;

escritorio)
  prefijo=$1
  shift
  tiene velmora "$@" || exit 0
  salida=$(desktop-file-validate "$prefijo/share/applications/velmora.desktop" 2>&1) ||
    fallo "desktop-file-validate: $salida"
  [ -z "$salida" ] || fallo "desktop-file-validate: $salida"
  # The MIME type compiled as the system would compile it, into a copy.
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/mime/packages"
  cp "$prefijo/share/mime/packages/velmora-cnc.xml" "$tmp/mime/packages/"
  salida=$(XDG_DATA_HOME=$tmp XDG_DATA_DIRS=$tmp update-mime-database "$tmp/mime" 2>&1) || fallo "update-mime-database: $salida"
  [ -z "$salida" ] || fallo "update-mime-database: $salida"
  grep -q ':text/x-velmora-cnc:\*\.cnc' "$tmp/mime/globs2" || fallo "*.cnc falta en globs2"
  # Program files and every drawing format with a media type of its own.
  grep -Eqx 'MimeType=([^;]+;)*text/x-velmora-cnc;' "$prefijo/share/applications/velmora.desktop" ||
    fallo "la entrada de escritorio no abre text/x-velmora-cnc"
  grep -Eqx 'MimeType=([^;]+;)*image/svg\+xml;([^;]+;)*' "$prefijo/share/applications/velmora.desktop" ||
    fallo "la entrada de escritorio no abre dibujos SVG"
  ;;

manual)
  # Each page renders with no warning at all and has a NAME line that the
  # manual's index can read.
  prefijo=$1
  shift
  for p in "$@"; do
    pagina=$prefijo/share/man/man1/$p.1.gz
    avisos=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$pagina" 2>&1 >/dev/null) ||
      fallo "man -l $pagina"
    [ -z "$avisos" ] || fallo "$pagina: $avisos"
    nombre=$(lexgrog "$pagina" || true)
    grep -q "\"$p - " <<<"$nombre" || fallo "$pagina: sin línea NOMBRE legible"
  done
  ;;

paquete)
  build=$1 salida=$2 version=$3 ejemplos=$4
  shift 4
  rm -rf "$salida"
  (umask 000 && cpack --config "$build/CPackConfig.cmake" -B "$salida" >/dev/null)
  arquitectura=$(dpkg --print-architecture)
  deb=$salida/velmora_${version}_${arquitectura}.deb
  [ -f "$deb" ] || fallo "no se escribió $deb"
  campo() { dpkg-deb -f "$deb" "$1"; }
  [ "$(campo Package)" = velmora ] || fallo "Package: $(campo Package)"
  [ "$(campo Version)" = "$version" ] || fallo "Version: $(campo Version)"
  [ "$(campo Architecture)" = "$arquitectura" ] || fallo "Architecture: $(campo Architecture)"
  [ "$(campo Section)" = electronics ] || fallo "Section: $(campo Section)"
  [ -n "$(campo Maintainer)" ] || fallo "falta Maintainer"
  # Whole outputs in variables, then searched: under pipefail a reader that
  # stops early (head, grep -q) would kill the writer with SIGPIPE and fail
  # the check at random.
  descripcion=$(campo Description)
  grep -q 'plotting and drilling machine' <<<"${descripcion%%$'\n'*}" ||
    fallo "Description: ${descripcion%%$'\n'*}"
  # Dependencies come from the programs' shared libraries, what the window
  # loads at run time (its platform plugin, its font and Qt's Spanish texts),
  # and the single-stroke fonts the converter letters labels in.
  depende=$(campo Depends)
  grep -q 'libc6 (>=' <<<"$depende" || fallo "Depends sin libc6: $depende"
  grep -q 'libstdc++6 (>=' <<<"$depende" || fallo "Depends sin libstdc++6: $depende"
  grep -q 'hershey-fonts-data' <<<"$depende" || fallo "Depends sin hershey-fonts-data: $depende"
  grep -q 'libinih1' <<<"$depende" || fallo "Depends sin libinih1 (el perfil de máquina): $depende"
  if tiene velmora "$@"; then
    grep -q 'libqt6widgets6' <<<"$depende" || fallo "Depends sin libqt6widgets6: $depende"
    grep -q 'qt6-qpa-plugins' <<<"$depende" || fallo "Depends sin qt6-qpa-plugins: $depende"
    grep -q 'fonts-dejavu-extra' <<<"$depende" || fallo "Depends sin fonts-dejavu-extra: $depende"
    grep -q 'qt6-translations-l10n' <<<"$depende" || fallo "Depends sin qt6-translations-l10n: $depende"
  fi
  # No maintainer scripts: the dpkg triggers of the databases do the work.
  informe=$(dpkg-deb -I "$deb")
  if grep -qE '^ +[0-9]+ bytes, +[0-9]+ lines +\*? *(postinst|postrm|preinst|prerm) ' <<<"$informe"; then
    fallo "el paquete trae scripts de mantenedor"
  fi
  lista=$(dpkg-deb -c "$deb")
  real=$(awk '$NF !~ /\/$/ {print $NF}' <<<"$lista" | sed 's|^\./usr/||' | LC_ALL=C sort)
  compararListas "$deb" "$(esperados "$ejemplos" "$@")" "$real"
  ajenos=$(awk '$NF !~ /\/$/ && $2 != "root/root"' <<<"$lista")
  [ -z "$ajenos" ] || fallo "archivos que no son de root: $ajenos"
  comprobarModos "$deb" "$(awk '{p = $NF; sub(/^\.\//, "", p); sub(/\/$/, "", p); print $1, p}' <<<"$lista")"
  for p in "$@"; do
    grep -qE "^-rwxr-xr-x .* \./usr/bin/$p\$" <<<"$lista" || fallo "usr/bin/$p no es 0755"
  done
  ;;

versiones)
  # --version prints the program's name and the project's version, and
  # nothing else is read: not even a bad port in the environment stops it.
  version=$1
  shift
  for ejecutable in "$@"; do
    nombre=${ejecutable##*/}
    salida=$(VELMORA_PORT=nada "$ejecutable" --version) || fallo "$nombre --version: estado $?"
    [ "$salida" = "$nombre $version" ] || fallo "$nombre --version dice: $salida"
  done
  ;;

*)
  fallo "orden desconocida: $orden"
  ;;
esac
