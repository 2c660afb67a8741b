# Lo que comparten las medidas de la web: una carpeta temporal, los procesos
# que se matan al salir y una pantalla virtual con su bandeja para la consola.
# Se carga con "source"; deja tmp, pids y las funciones.

tmp=$(mktemp -d)
pids=()
limpiar() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap limpiar EXIT

# Arranca Xvfb y trayer en una pantalla libre y la deja en $pantalla.
abrir_pantalla() {
    pantalla=:$((90 + RANDOM % 100))
    Xvfb "$pantalla" -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do xdpyinfo -display "$pantalla" >/dev/null 2>&1 && break; sleep 0.1; done
    DISPLAY=$pantalla trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
    pids+=($!)
}
