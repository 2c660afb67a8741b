#!/usr/bin/env bash
# Instala lo necesario, compila y arranca la consola.
# Con escritorio (DISPLAY) la consola va a su bandeja; sin pantalla se arranca
# un Xvfb con trayer como bandeja y la consola se abre en él.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

if [[ ! -x build/console/quibzelt ]]; then
    echo "La consola todavía no está construida (build/console/quibzelt no existe)." >&2
    exit 1
fi

if [[ -n "${DISPLAY:-}" ]]; then
    exec build/console/quibzelt "$@"
fi

# Sin pantalla: un servidor X virtual y una bandeja, que se cierran al salir.
pids=()
limpiar() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
}
trap limpiar EXIT

exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
pids+=($!)
read -r -t 20 numero <&3 || { echo "No se pudo arrancar Xvfb." >&2; exit 1; }
export DISPLAY=":$numero"
unset DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM

trayer --edge top --align right --widthtype request --height 24 --transparent false \
    --expand true --SetDockType true >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    xdotool search --name '^panel$' >/dev/null 2>&1 && break
    sleep 0.1
done

echo "No hay pantalla: la consola se abre en un Xvfb en DISPLAY=$DISPLAY, con trayer como bandeja." >&2
echo "Para verla: x11vnc -display $DISPLAY, o xwd -root -display $DISPLAY." >&2
status=0
build/console/quibzelt "$@" || status=$?
exit $status
