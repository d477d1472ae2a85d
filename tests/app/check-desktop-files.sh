#!/bin/sh
# The menu entry must be valid for desktops to list it, and the file type
# must compile into the MIME database with its glob, or file managers will
# not open .montrelle files with the application.
set -eu
resources="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

desktop-file-validate "$resources/montrelle.desktop"
grep -qx 'MimeType=application/x-montrelle;x-scheme-handler/montrelle;' "$resources/montrelle.desktop"
# Addresses, not only files: the scheme handler gets the callback address.
grep -qx 'Exec=montrelle %U' "$resources/montrelle.desktop"

mkdir -p "$work/mime/packages"
cp "$resources/montrelle.xml" "$work/mime/packages/"
update-mime-database "$work/mime" 2>/dev/null
grep -q '^50:application/x-montrelle:\*\.montrelle$' "$work/mime/globs2"
grep -qx 'application/x-montrelle:montrelle' "$work/mime/icons"
echo "1 passed, 0 failed"
