#!/usr/bin/env bash
# Carga y clientes rotos contra la consola real (tests/carga/carga.py); no es
# parte de CI. Los argumentos pasan tal cual, por ejemplo:
#   scripts/load.sh                                   la medida entera (60 s, 1000 conexiones)
#   scripts/load.sh --conexiones 50 --segundos 5 --silenciosos 20 --aleatorias 500 \
#       --datagramas 2000 --paginas-hilos 10 --repositorio corta,muda,mucho --repositorio-mb 20
#   scripts/load.sh --conexiones 0 --silenciosos 0 --repositorio ""   solo UDP e hilos
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh bench
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target quibzelt
QUIBZELT_BIN="$PWD/build/console/quibzelt" exec python3 tests/carga/carga.py "$@"
