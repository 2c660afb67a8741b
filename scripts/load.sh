#!/usr/bin/env bash
# Carga y clientes rotos contra la consola real (tests/carga/carga.py); no es
# parte de CI. Los argumentos pasan tal cual, por ejemplo:
#   scripts/load.sh                                   la medida entera (60 s, 1000 conexiones)
#   scripts/load.sh --conexiones 50 --segundos 5 --silenciosos 20 --aleatorias 500 \
#       --datagramas 2000 --paginas-hilos 10 --repositorio corta,muda,mucho --repositorio-mb 20 \
#       --registro 2000 --inundacion 5 --calladas 1000 --sockets 3000
#   scripts/load.sh --solo udp,hilos                  solo UDP e hilos
# Las fases de límites, una a una (cada una con su consola; un vigía la mata
# si pasa de --tope-mb de RSS, 4096 si no se dice):
#   scripts/load.sh --solo registro                   16000 peticiones con rutas de 200 KB
#   scripts/load.sh --solo formas                     60000 peticiones de un script, cada una con
#                                                     otra forma de su ruta
#   scripts/load.sh --solo inundacion                 60 s de datagramas de 65000 bytes a un socket
#   scripts/load.sh --solo descriptores               1024 descriptores y 5000 conexiones calladas;
#                                                     una página con 30000 sockets
#   scripts/load.sh --solo especiales                 un FIFO y /dev/zero en la carpeta
#   scripts/load.sh --solo senales                    SIGTERM, SIGINT y SIGHUP
# Con QUIBZELT_BIN ya puesto se usa ese binario y no se compila.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh bench
if [[ -z "${QUIBZELT_BIN:-}" ]]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j"$(nproc)" --target quibzelt
    QUIBZELT_BIN="$PWD/build/console/quibzelt"
fi
QUIBZELT_BIN="$QUIBZELT_BIN" exec python3 tests/carga/carga.py "$@"
