#!/usr/bin/env bash
# Instala lo necesario, compila y arranca la consola.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

if [[ ! -x build/console/quibzelt ]]; then
    echo "La consola todavía no está construida (build/console/quibzelt no existe)." >&2
    exit 1
fi
exec build/console/quibzelt "$@"
