#!/usr/bin/env bash
# Todas las medidas de una vez: el intérprete frente a Lua 5.4 y Python 3, el
# servidor frente a nginx y http.server (y la memoria tras muchas peticiones),
# Desempaquetar frente a unzip. Imprime una tabla de razones y deja las barras
# en bench/out/razones.png (y las filas en bench/out/filas.txt).
#   bench/run.sh
# BENCH_RAPIDO=1: pasadas cortas y sin el millón de peticiones, para probarlo.
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$PWD

scripts/deps.sh bench
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j4 --target quibzelt >/dev/null

out=$raiz/bench/out
mkdir -p "$out"
filas=$out/filas.txt
: >"$filas"
export BENCH_FILAS=$filas

if [[ -n ${BENCH_RAPIDO:-} ]]; then
    export VUELTAS=1 DURACION=2s PETICIONES_MEMORIA=100000
    vueltas_zip=2
else
    vueltas_zip=5
fi

echo "== intérprete"
bench/interpr.sh
echo "== servidor"
bench/web.sh build
echo "== desempaquetar"
bench/desempaquetar.sh "$raiz/build-bench" "$vueltas_zip"

echo "== razones ($(date -u '+%F %H:%M UTC')${BENCH_RAPIDO:+, modo rápido})"
# El python de Debian, que es el que tiene matplotlib (scripts/deps.sh bench).
/usr/bin/python3 bench/informe.py "$filas" "$out/razones.png"
