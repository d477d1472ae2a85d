#!/bin/sh
# The layer check passes on the tree as it stands, refuses a Qt header
# planted in each layer that must build without Qt (in each spelling), and
# still lets the widget layers use Qt; it refuses a thread started outside
# platform, and lets platform start them and others name a thread's id.
# Usage: check-layers-test.sh <check-layers> <src>
check=$1
src=$2
failures=0

fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}

if ! out=$(python3 "$check" "$src" 2>&1); then
    fail "the tree itself is refused:"
    echo "$out"
fi

tree=$(mktemp -d) || exit 1
trap 'rm -rf "$tree"' EXIT

# layer | file | include line | expected: refused or passed
while IFS='|' read -r layer file line expected; do
    [ -n "$layer" ] || continue
    rm -rf "$tree/src"
    mkdir -p "$tree/src/$layer"
    printf '%s\nint planted();\n' "$line" > "$tree/src/$layer/$file"
    if out=$(python3 "$check" "$tree/src" 2>&1); then got=passed; else got=refused; fi
    if [ "$got" != "$expected" ]; then
        fail "$layer/$file with '$line': $got, expected $expected"
        echo "$out"
    elif [ "$expected" = refused ] && ! printf '%s' "$out" | grep -q "^$layer/$file: includes the Qt header"; then
        fail "$layer/$file with '$line' refused without naming the file and the header:"
        echo "$out"
    fi
done <<'CASES'
json|Planted.cpp|#include <QString>|refused
http|Planted.h|#include <QtNetwork/QNetworkReply>|refused
models|Planted.cpp|  #  include <QObject>|refused
layout|Planted.cpp|#include <qglobal.h>|refused
canvas|Planted.h|#include <QtGui/QImage>|refused
json|Planted.h|#include "QString"|refused
canvas|Planted.cpp|#include "QtGui/QImage"|refused
layout|Planted.h|#include "qglobal.h"|refused
editing|Planted.cpp|#include <QPainter>|refused
editor|Planted.cpp|#include <QString>|passed
window|Planted.cpp|#include <QWidget>|passed
canvas|Planted.cpp|#include <queue>|passed
canvas|Planted.cpp|#include "QuadrantHelper.h"|passed
CASES

# folder | file | line | expected: refused or passed
while IFS='|' read -r folder file line expected; do
    [ -n "$folder" ] || continue
    rm -rf "$tree/src"
    mkdir -p "$tree/src/$folder"
    printf 'void planted()\n{\n    %s\n}\n' "$line" > "$tree/src/$folder/$file"
    if out=$(python3 "$check" "$tree/src" 2>&1); then got=passed; else got=refused; fi
    if [ "$got" != "$expected" ]; then
        fail "$folder/$file with '$line': $got, expected $expected"
        echo "$out"
    elif [ "$expected" = refused ] && ! printf '%s' "$out" | grep -q "^$folder/$file:3: starts a thread"; then
        fail "$folder/$file with '$line' refused without naming the file, the line and the start:"
        echo "$out"
    fi
done <<'CASES'
output|Planted.cpp|std::thread worker([] {});|refused
models|Planted.h|std::vector<std::thread> threads;|refused
window|Planted.cpp|auto drawn = std::async(std::launch::async, draw);|refused
app|Planted.cpp|std::jthread plugins(load);|refused
json|Planted.cpp|auto f = std ::async(work); std::thread t(work);|refused
platform/core|Planted.cpp|std::thread worker(run);|passed
platform/gui|Planted.cpp|auto drawn = std::async(std::launch::async, draw);|passed
editor|Planted.cpp|std::thread::id owner = std::this_thread::get_id();|passed
canvas|Planted.cpp|int cores = 1; // not a std::thread of its own|passed
canvas|Planted.h|/* no std::async here */ int planted2();|passed
CASES

[ "$failures" -eq 0 ] || exit 1
echo "all cases pass"
