#!/usr/bin/env bash
# Compila los arneses de fuzz/ con clang, libFuzzer, ASan y UBSan, y corre cada
# uno FUZZ_SECONDS segundos (60 por omisión). No es parte de CI.
#   scripts/fuzz.sh                  todos los arneses, uno tras otro
#   scripts/fuzz.sh ejecutar         solo los nombrados
# Sale con error si algún arnés encuentra algo: la entrada queda en
# build-fuzz/hallazgos/<arnes>/ (para una prueba de siempre, cópiese a
# tests/script/fixtures/fuzz/<arnes>/, o a tests/console/fixtures/fuzz/<arnes>/
# los de red, repositorio y paquete). El corpus que crece está en
# build-fuzz/corpus/<arnes>/; las semillas, en fuzz/semillas/<arnes>/ (las de
# compilar y ejecutar, que toman lo mismo, un guion, en fuzz/semillas/qsc/).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh fuzz

segundos=${FUZZ_SECONDS:-60}
arneses=("$@")
[[ ${#arneses[@]} -eq 0 ]] && arneses=(compilar sentenciar decodificar ejecutar red repositorio paquete)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUIB_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target quib_fuzz

status=0
for arnes in "${arneses[@]}"; do
    corpus=build-fuzz/corpus/$arnes
    hallazgos=build-fuzz/hallazgos/$arnes
    mkdir -p "$corpus" "$hallazgos"
    semillas=fuzz/semillas/$arnes
    case $arnes in compilar | ejecutar) semillas=fuzz/semillas/qsc ;; esac
    # El diccionario es el del lenguaje de scripts.
    diccionario=()
    case $arnes in compilar | sentenciar | decodificar | ejecutar) diccionario=(-dict=fuzz/qsc.dict) ;; esac
    # Las ventanas de la bienvenida buscan fuentes, y fontconfig se queda algo
    # en cada entrada: mirar fugas tras cada una lo frena hasta casi parar. En
    # este arnés se miran solo al salir.
    fugas=()
    [[ $arnes == repositorio ]] && fugas=(-detect_leaks=0)
    echo "fuzz: $arnes, $segundos s" >&2
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp" \
        "build-fuzz/fuzz/fuzz_$arnes" -max_total_time="$segundos" -timeout=10 -rss_limit_mb=2048 \
        "${diccionario[@]}" "${fugas[@]}" -artifact_prefix="$hallazgos/" -print_final_stats=1 \
        "$corpus" "$semillas" 2>"build-fuzz/fuzz_$arnes.log"; then
        echo "fuzz: $arnes encontró algo (build-fuzz/fuzz_$arnes.log, $hallazgos/)" >&2
        tail -n 30 "build-fuzz/fuzz_$arnes.log" >&2
        status=1
    else
        grep -E '^stat::number_of_executed_units' "build-fuzz/fuzz_$arnes.log" >&2 || true
    fi
done
exit $status
