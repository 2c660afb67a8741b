#!/usr/bin/env bash
# Instala lo necesario, compila y arranca la consola con el repositorio de prueba.
# Con escritorio (DISPLAY) la consola va a su bandeja; sin pantalla se arranca
# un Xvfb con trayer como bandeja y la consola se abre en él.
# QUIBZELT_REPOSITORIO: el repositorio de paquetes (127.0.0.1 si no se da);
# cuando es una dirección de esta máquina se arranca aquí el de prueba.
# Ctrl+C, SIGTERM o SIGHUP paran la consola (que acaba como con "Finalizar")
# y después lo demás que se arrancó aquí.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Solo lo que se arranca aquí: las pruebas las compila scripts/test.sh.
cmake --build build -j"$(nproc)" --target quibzelt repositorio

if [[ ! -x build/console/quibzelt ]]; then
    echo "La consola todavía no está construida (build/console/quibzelt no existe)." >&2
    exit 1
fi

repositorio="${QUIBZELT_REPOSITORIO:-127.0.0.1}"
export QUIBZELT_REPOSITORIO="$repositorio"
raiz="$HOME/.ZeltZelt"

pids=()
consola=""
xdg_propio=""
# Vivo y sin acabar: un hijo que ya salió sigue contestando a kill -0 hasta
# que se le espera. El tercer campo de /proc/PID/stat es su estado.
vivo() {
    local estado
    read -r _ _ estado _ 2>/dev/null <"/proc/$1/stat" || return 1
    [[ "$estado" != Z ]]
}
limpiar() {
    trap '' INT TERM HUP
    # La consola primero, con su pantalla todavía abierta, para que acabe
    # como con "Finalizar"; si en 10 s no lo ha hecho, se la mata.
    if [[ -n "$consola" ]] && vivo "$consola"; then
        kill -TERM "$consola" 2>/dev/null || true
        for _ in $(seq 100); do
            vivo "$consola" || break
            sleep 0.1
        done
        kill -KILL "$consola" 2>/dev/null || true
    fi
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    if [[ -n "$xdg_propio" ]]; then
        rm -rf "$xdg_propio"
    fi
}
trap limpiar EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Qt quiere una carpeta de ejecución privada: sin escritorio no la hay.
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    xdg_propio="$(mktemp -d -t quib-xdg.XXXXXX)"
    chmod 700 "$xdg_propio"
    export XDG_RUNTIME_DIR="$xdg_propio"
fi

# El repositorio de prueba, si el repositorio es esta máquina.
if [[ "$repositorio" == localhost || "$repositorio" =~ ^127\.[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
    registro_repo="$(mktemp -t quib-repositorio.XXXXXX)"
    build/tools/repositorio/repositorio --direccion "$repositorio" 2>"$registro_repo" &
    pids+=($!)
    for _ in $(seq 100); do
        grep -q escuchando "$registro_repo" && break
        kill -0 "${pids[-1]}" 2>/dev/null || break
        sleep 0.1
    done
    if grep -q escuchando "$registro_repo"; then
        echo "Repositorio de prueba en $repositorio, puerto 2000 (registro: $registro_repo)." >&2
    else
        echo "No se pudo arrancar el repositorio de prueba en $repositorio:" >&2
        cat "$registro_repo" >&2
        echo "Sigo: quizá ya hay otro repositorio en esa dirección." >&2
    fi
else
    echo "Repositorio de paquetes: $repositorio (no se arranca el de prueba)." >&2
fi

if [[ -z "${DISPLAY:-}" ]]; then
    # Sin pantalla nadie puede pulsar en la bienvenida: el sitio de inicio se
    # instala aquí, pedido al repositorio como lo pide ella.
    if [[ ! -d "$raiz" ]]; then
        echo "No hay pantalla ni carpeta $raiz: instalo el paquete \"sitio\" del repositorio en ella." >&2
        zip_sitio="$(mktemp -t quib-sitio.XXXXXX)"
        python3 - "$repositorio" "$zip_sitio" <<'PY'
import socket, sys
with socket.create_connection((sys.argv[1], 2000), timeout=30) as s, open(sys.argv[2], "wb") as f:
    s.sendall(b"sitio")
    while True:
        trozo = s.recv(65536)
        if not trozo:
            break
        f.write(trozo)
PY
        mkdir -p "$raiz"
        if ! unzip -o -q "$zip_sitio" -d "$raiz"; then
            echo "El repositorio no dio un paquete \"sitio\" válido." >&2
            rmdir "$raiz" 2>/dev/null || true
        fi
        rm -f "$zip_sitio"
    fi

    # Un servidor X virtual y una bandeja, que se cierran al salir. El Xvfb va
    # en su propia sesión: el Ctrl+C de la terminal no le llega, y la consola
    # no se queda sin pantalla mientras acaba.
    exec 3< <(exec setsid Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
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
    echo "Para verla: x11vnc -display $DISPLAY (paquete x11vnc) y un visor VNC en localhost:5900," >&2
    echo "o una captura con xwd -root -display $DISPLAY. El icono de la consola está arriba a la" >&2
    echo "derecha; la ventana se abre con su botón derecho: DISPLAY=$DISPLAY xdotool mousemove 1012 12 click 3" >&2
fi

# El init.qsc del sitio de inicio deja en puerto.txt el puerto del servidor:
# el que hubiera es de otra vez.
rm -f "$raiz/puerto.txt"
build/console/quibzelt "$@" &
consola=$!
(
    while kill -0 "$consola" 2>/dev/null; do
        if [[ -s "$raiz/puerto.txt" ]]; then
            echo "El sitio se sirve en http://127.0.0.1:$(tr -dc 0-9 <"$raiz/puerto.txt")/" >&2
            exit 0
        fi
        sleep 0.2
    done
) &
pids+=($!)
status=0
wait "$consola" || status=$?
exit $status
