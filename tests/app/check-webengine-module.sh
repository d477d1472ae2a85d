#!/bin/sh
# The program starts without the browser engine: it links none of Qt
# WebEngine, Quick or QML, in the build tree or installed, and installing
# puts the engine's library where the installed program looks for it.
# Usage: check-webengine-module.sh BUILD_DIR PROGRAM LIBDIR MODULE_FILE_NAME
set -eu
build=$1 program=$2 libdir=$3 module=$4
# Builds of the test programs alone (the sanitizer builds) have no program.
[ -x "$program" ] || { echo "skipped: $program is not built"; exit 77; }
prefix=$(mktemp -d "${TMPDIR:-/tmp}/montrelle-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

heavy() {
    ldd "$1" | grep -E 'libQt6(WebEngine|Quick|Qml)' || true
}

found=$(heavy "$program")
if [ -n "$found" ]; then
    echo "$program links the web engine:"; echo "$found"; exit 1
fi

cmake --install "$build" --prefix "$prefix" >/dev/null
installed="$prefix/bin/montrelle"
[ -x "$installed" ] || { echo "no program at $installed"; exit 1; }
found=$(heavy "$installed")
if [ -n "$found" ]; then
    echo "$installed links the web engine:"; echo "$found"; exit 1
fi
library="$prefix/$libdir/montrelle/$module"
[ -f "$library" ] || { echo "the engine's library is not at $library:"; find "$prefix" -name "$module"; exit 1; }
# Loadable by itself: nothing of it waits on the program's symbols.
missing=$(ldd -r "$library" 2>&1 | grep -E 'undefined symbol|not found' || true)
if [ -n "$missing" ]; then
    echo "$library does not load:"; echo "$missing"; exit 1
fi
echo "ok: $installed starts without the engine; it finds $library"
