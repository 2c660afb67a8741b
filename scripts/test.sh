#!/usr/bin/env bash
# Instala lo necesario, compila y pasa todas las pruebas.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"

# La salida de cada pasada se guarda también aparte, para sumar al final sus resúmenes.
salidas=$(mktemp -d)
trap 'rm -rf "$salidas"' EXIT

# Las pruebas de la consola real comparten el servidor X: ctest las serializa (RESOURCE_LOCK).
status=0
(cd build && ctest --output-on-failure -j"$jobs") | tee "$salidas/todas" || status=1

# Segunda pasada del lenguaje de scripts con AddressSanitizer + UBSan.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUIB_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs" --target quib_script_tests
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest -L script --output-on-failure -j"$jobs") | tee "$salidas/asan" || status=1

# Hilos de trabajo, temporizadores y caché con ThreadSanitizer. Las bibliotecas
# de Qt no están instrumentadas: sus accesos internos no se vigilan
# (ignore_noninstrumented_modules), así no hacen falta supresiones; lo nuestro
# se sincroniza con cerrojos que el sanitizador ve (QMutex en línea, std::mutex).
tsan_pruebas="tst_interpr_hilos tst_interpr_cierre tst_interpr_cache tst_consola_temporizadores tst_consola_hilos"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIB_TSAN=ON >/dev/null
# shellcheck disable=SC2086
cmake --build build-tsan -j"$jobs" --target $tsan_pruebas
(cd build-tsan && TSAN_OPTIONS="ignore_noninstrumented_modules=1 halt_on_error=1 second_deadlock_stack=1" \
    ctest -R "\.($(echo $tsan_pruebas | tr ' ' '|'))\$" --output-on-failure -j"$jobs") | tee "$salidas/tsan" || status=1

# Una línea para las tres pasadas juntas, como la de CTest (que redondea, y no
# dice 100% si algo falló). Una pasada sin su resumen no corrió pruebas: falla.
resumen='^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+$'
for pasada in todas asan tsan; do
    if [[ $(grep -cE "$resumen" "$salidas/$pasada") -ne 1 ]]; then
        echo "la pasada $pasada no dejó su resumen de CTest" >&2
        status=1
    fi
done
echo
awk -v resumen="$resumen" '
    $0 ~ resumen { fallos += $4; total += $NF }
    END {
        p = total ? (total - fallos) * 100 / total : 0
        if (fallos && p > 99) p = 99
        printf "%d%% tests passed, %d tests failed out of %d\n", int(p + 0.5), fallos, total
    }' "$salidas"/{todas,asan,tsan}

exit $status
