#!/bin/sh
# The layer check passes on the tree as it stands, refuses every file of a
# folder its lists don't name, refuses a Qt header
# planted in each layer that must build without Qt (in each spelling), and
# still lets the widget layers use Qt; it refuses an include that reaches a
# higher layer however it is written (relative, in angle brackets, from a
# header of any extension, its path normalised); it refuses a thread started outside platform
# in any of the ways there are, and lets platform start them and others
# name a thread's id.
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
tab=$(printf '\t')
cases=0

# Plants a file holding $4 as src/$1/$2 (its name made the case's own) in
# one tree for all cases, which the check then reads once: a start of the
# interpreter costs more than a case. Expects the file $5 (refused or
# passed), a refusal naming the file and then what the grep pattern $6
# finds; $3 says what the file holds.
check_case() {
    cases=$((cases + 1))
    name="c$cases-$2"
    mkdir -p "$tree/src/$1"
    printf '%s' "$4" > "$tree/src/$1/$name"
    path="$1/$name"
    printf '%s\t%s\t%s\t%s\n' "${path#./}" "$3" "$5" "$6" >> "$tree/expected"
}

# layer | file | include line | expected: refused or passed
while IFS='|' read -r layer file line expected; do
    [ -n "$layer" ] || continue
    check_case "$layer" "$file" "$line" "$(printf '%s\nint planted();\n' "$line")" "$expected" \
        ": includes the Qt header"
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

# folder | file | include line | expected: refused or passed | what the refusal says
while IFS='|' read -r folder file line expected says; do
    [ -n "$folder" ] || continue
    check_case "$folder" "$file" "$line" "$(printf '%s\nint planted();\n' "$line")" "$expected" \
        ": .*$says"
done <<'CASES'
canvas|Planted.cpp|#include "../editor/BrowseViewController.h"|refused|../editor/BrowseViewController.h from a higher layer
canvas|Planted.cpp|#include "./../editor/X.h"|refused|./../editor/X.h from a higher layer
json|Planted.h|#include <editor/X.h>|refused|<editor/X.h> from a higher layer
layout|Planted.h|  #  include<canvas/X.h>|refused|<canvas/X.h> from a higher layer
models|Planted.hpp|#include "window/X.h"|refused|window/X.h from a higher layer
layout|Planted.inl|#include "canvas/X.h"|refused|canvas/X.h from a higher layer
http|Planted.cc|#include "../sharing/X.h"|refused|../sharing/X.h from a higher layer
platform/core|Planted.hpp|#include "../gui/View.h"|refused|may not include platform/gui/View.h
platform/net|Planted.cpp|#include <platform/qt/X.h>|refused|may not include platform/qt/X.h
models|Planted.cpp|#include "../platform/qt/X.h"|refused|includes the Qt adapter platform/qt/X.h
canvas|Planted.cpp|#include "canvas/../editor/X.h"|refused|canvas/../editor/X.h from a higher layer
canvas|Planted.cpp|#include "../../src/editor/X.h"|refused|../../src/editor/X.h from a higher layer
layout|Planted.h|#include <layout/../window/X.h>|refused|<layout/../window/X.h> from a higher layer
platform/core|Planted.cpp|#include "../core/../gui/View.h"|refused|may not include platform/gui/View.h
canvas|Planted.cpp|#include "../platform/core/Log.h"|passed|
canvas|Planted.cpp|#include "../../src/canvas/Page.h"|passed|
canvas|Planted.cpp|#include "editor/../canvas/Page.h"|passed|
canvas|Planted.cpp|#include "./CanvasHelper.h"|passed|
canvas|Planted.cpp|#include "../canvas/Page.h"|passed|
editor|Planted.cpp|#include <canvas/X.h>|passed|
json|Planted.cpp|#include <vector>|passed|
CASES

# folder | file | line | expected: refused or passed
while IFS='|' read -r folder file line expected; do
    [ -n "$folder" ] || continue
    check_case "$folder" "$file" "$line" "$(printf 'void planted()\n{\n    %s\n}\n' "$line")" "$expected" \
        ":3: starts a thread"
done <<'CASES'
output|Planted.cpp|std::thread worker([] {});|refused
models|Planted.h|std::vector<std::thread> threads;|refused
window|Planted.cpp|auto drawn = std::async(std::launch::async, draw);|refused
app|Planted.cpp|std::jthread plugins(load);|refused
json|Planted.cpp|auto f = std ::async(work); std::thread t(work);|refused
output|Planted.cpp|pthread_create(&id, nullptr, run, nullptr);|refused
editor|Planted.cpp|QThread* worker = QThread::create(work);|refused
window|Planted.cpp|auto done = QtConcurrent::run(work);|refused
sharing|Planted.hpp|std::thread worker(run);|refused
canvas|Planted.cc|auto f = std::async(work);|refused
platform/qt|Planted.cpp|auto done = QtConcurrent::run(work);|passed
platform/core|Planted.cpp|pthread_create(&id, nullptr, run, nullptr);|passed
platform/core|Planted.cpp|std::thread worker(run);|passed
platform/gui|Planted.cpp|auto drawn = std::async(std::launch::async, draw);|passed
editor|Planted.cpp|std::thread::id owner = std::this_thread::get_id();|passed
canvas|Planted.cpp|int cores = 1; // not a std::thread of its own|passed
canvas|Planted.h|/* no std::async here */ int planted2();|passed
CASES

# folder | file | what the refusal says: a folder the check's lists don't
# name is refused whatever its files hold, lest it escape every rule.
while IFS='|' read -r folder file says; do
    [ -n "$folder" ] || continue
    check_case "$folder" "$file" "a file of a folder with no layer" \
        "$(printf '#include "app/X.h"\nvoid planted() { std::thread t(run); }\n')" refused ": $says"
done <<'CASES'
util|Planted.cpp|lies in no layer
platform/util|Planted.h|lies in no platform folder
.|Planted.cpp|lies in no layer
CASES

out=$(python3 "$check" "$tree/src" 2>&1)
while IFS="$tab" read -r path what expected says; do
    said=$(printf '%s\n' "$out" | grep -F "$path:")
    if [ "$expected" = passed ] && [ -n "$said" ]; then
        fail "$path with '$what': refused, expected passed"
        echo "$said"
    elif [ "$expected" = refused ] && [ -z "$said" ]; then
        fail "$path with '$what': passed, expected refused"
    elif [ "$expected" = refused ] && ! printf '%s\n' "$said" | grep -q "^$path$says"; then
        fail "$path with '$what' refused without naming the file and what it does:"
        echo "$said"
    fi
done < "$tree/expected"

[ "$failures" -eq 0 ] || exit 1
echo "all cases pass"
