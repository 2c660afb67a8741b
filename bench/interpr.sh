#!/usr/bin/env bash
# Compara el intérprete con Lua 5.4 y Python 3 en las mismas tres cargas
# (contar, concatenar, 30 variables con "#si" y "#ruta"), en la misma pasada.
#   bench/interpr.sh [carpeta de compilación]   (por omisión build-bench)
# VUELTAS (3): vueltas de cada carga, se da la mejor. BENCH_FILAS: ver interpr_gemelos.py.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build-bench}"
"$raiz/scripts/deps.sh" bench

cmake -S "$raiz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target bench_interpr >/dev/null

python3 "$raiz/bench/interpr_gemelos.py" "$build/bench/bench_interpr" "${VUELTAS:-3}"
