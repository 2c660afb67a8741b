#!/usr/bin/env bash
# Desempaquetar frente a unzip -o -q con el mismo paquete de unos 50 MB (miles
# de ficheros pequeños y uno grande), cada uno en una carpeta vacía, por turnos.
#   bench/desempaquetar.sh [carpeta de compilación] [vueltas]
# Con BENCH_FILAS=<fichero> añade la razón a ese fichero ("fila|nuestro|par|cociente|objetivo").
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build-bench}"
vueltas="${2:-5}"
"$raiz/scripts/deps.sh"

cmake -S "$raiz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target bench_desempaquetar >/dev/null

tmp="$(mktemp -d -t quib-bench-zip.XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
zip="$tmp/paquete.zip"
python3 - "$zip" <<'PY'
import os, random, sys, zipfile
r = random.Random(7)
palabras = [bytes(r.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(r.randint(2, 9))) for _ in range(500)]
def texto(n):
    out = bytearray()
    while len(out) < n:
        out += r.choice(palabras) + b" "
    return bytes(out[:n])
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(4000):
        z.writestr("paquete/paginas/%02d/p%04d.html" % (i % 40, i), texto(r.randint(500, 6000)))
    # El grande: poco comprimible, como una imagen o un vídeo.
    z.writestr("paquete/medios/grande.bin", os.urandom(32 << 20) + texto(8 << 20))
PY
echo "paquete: $(du -m "$zip" | cut -f1) MB comprimido, $(unzip -l "$zip" | tail -1 | awk '{printf "%d MB en %d ficheros", $1 / 1048576, $2}')"

medir_unzip() {
    local d="$tmp/u$1"
    mkdir "$d"
    local t0 t1
    t0=$(date +%s%N)
    unzip -o -q "$zip" -d "$d"
    t1=$(date +%s%N)
    rm -rf "$d"
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f\n", (b - a) / 1e6 }'
}
medir_quib() {
    local d="$tmp/q$1"
    mkdir "$d"
    "$build/bench/bench_desempaquetar" "$zip" "$d"
    rm -rf "$d"
}

unzip_ms=()
quib_ms=()
for v in $(seq "$vueltas"); do
    unzip_ms+=("$(medir_unzip "$v")")
    quib_ms+=("$(medir_quib "$v")")
done
mediana() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mu=$(mediana "${unzip_ms[@]}")
mq=$(mediana "${quib_ms[@]}")
echo "unzip -o -q:   ${mu} ms (mediana de $vueltas: ${unzip_ms[*]})"
echo "Desempaquetar: ${mq} ms (mediana de $vueltas: ${quib_ms[*]})"
awk -v q="$mq" -v u="$mu" 'BEGIN { printf "razón: %.2f x unzip\n", q / u }'
if [[ -n ${BENCH_FILAS:-} ]]; then
    awk -v q="$mq" -v u="$mu" 'BEGIN { printf "desempaquetar 50 MB / unzip -o -q (ms)|%s|%s|%.2f|<=1.5\n", q, u, q / u }' \
        >>"$BENCH_FILAS"
fi
