#!/bin/sh
# Every build CI configures stops at a warning in our code: each
# `cmake -S` of .ci/run carries -DMONTRELLE_WERROR=ON, itself or through a
# flags array it expands. A configure planted without it is refused.
# Usage: ci-builds-refuse-warnings.sh <.ci/run>
failures=0

# Prints each configure line of the script $1 that lets warnings pass.
lax_configures() {
    python3 - "$1" <<'PY'
import re, sys
text = open(sys.argv[1]).read().replace("\\\n", " ")
arrays = dict(re.findall(r'^\s*(\w+)=\((.*)\)\s*$', text, re.M))
for line in text.splitlines():
    if not re.search(r'\bcmake\s+-S\b', line):
        continue
    expanded = line + " ".join(arrays.get(name, "") for name in re.findall(r'\$\{(\w+)\[@\]\}', line))
    if "-DMONTRELLE_WERROR=ON" not in expanded:
        print(line.strip())
PY
}

if lax=$(lax_configures "$1") && [ -n "$lax" ]; then
    echo "FAIL: builds of $1 that let warnings pass:"
    echo "$lax"
    failures=$((failures + 1))
fi

planted=$(mktemp) || exit 1
trap 'rm -f "$planted"' EXIT
cat "$1" > "$planted"
printf '%s\n' 'cmake -S . -B build-planted -G Ninja \' '  -DMONTRELLE_SANITIZE=memory' >> "$planted"
if ! lax_configures "$planted" | grep -q "build-planted"; then
    echo "FAIL: a configure without -DMONTRELLE_WERROR=ON passed"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1
echo "every CI build refuses warnings"
