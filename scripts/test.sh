#!/usr/bin/env bash
# Instala lo necesario, compila y pasa todas las pruebas.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"

# Las pruebas de la consola real comparten el servidor X: ctest las serializa (RESOURCE_LOCK).
status=0
(cd build && ctest --output-on-failure -j"$jobs") || status=1

# Segunda pasada del lenguaje de scripts con AddressSanitizer + UBSan.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUIB_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs" --target quib_script_tests
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest -L script --output-on-failure -j"$jobs") || status=1

exit $status
