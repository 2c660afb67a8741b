#!/usr/bin/env bash
# Dos compilaciones de la consola a la vez, con la misma carga por turnos:
# peticiones por segundo y tiempo de CPU de la consola por petición (leído de
# /proc/PID/stat antes y después de cada pasada), para ver si un cambio cuesta.
#   bench/web_ab.sh BINARIO_A BINARIO_B
# Variables: VUELTAS (4 por orden: primero A y luego B, después al revés),
# DURACION (5s), CONEXIONES (32), HILOS_WRK (2), CPU (vacía, o la lista de
# CPU a la que se ata cada consola, como "3": así no se reparten otro núcleo).
# Filas: un fichero de 1 KiB y un script pequeño (con TODAS=1, también uno de
# 1 MiB y un listado de 50), wrk con Connection: close.
# Imprime cada pasada y, por fila, la mediana, el intervalo y la media
# geométrica de B/A.
set -euo pipefail
cd "$(dirname "$0")/.."

[[ $# -eq 2 && -x $1 && -x $2 ]] || { echo "uso: $0 BINARIO_A BINARIO_B" >&2; exit 2; }
bins=("$1" "$2")
scripts/deps.sh bench

vueltas=${VUELTAS:-4}
duracion=${DURACION:-5s}
conexiones=${CONEXIONES:-32}
hilos_wrk=${HILOS_WRK:-2}
cpu=${CPU:-}
hz=$(getconf CLK_TCK)

source bench/comun.sh

abrir_pantalla
sleep 0.5

# Cada consola con su propia carpeta del usuario, iguales.
puertos=() pid_consolas=()
for i in 0 1; do
    home=$tmp/home$i
    zz=$home/.ZeltZelt
    # Una carpeta temporal por consola: la instancia única se mira ahí.
    mkdir -p "$zz" "$tmp/run$i" "$tmp/tmp$i"
    chmod 700 "$tmp/run$i"
    head -c 1024 /dev/zero | tr '\0' 'a' >"$zz/peq.txt"
    head -c 1048576 /dev/zero >"$zz/grande.bin"
    mkdir -p "$zz/lista"
    for n in $(seq 1 50); do echo "f$n" >"$zz/lista/fichero_$n.txt"; done
    printf '#echo "<p>Hola ";\n#echo $S_n;\n#echo "</p>";\n' >"$zz/hola.qsc"
    printf '#ponTCP;\n#queTCP p;\n#ponEnFichero p "puerto.txt";\n' >"$zz/init.qsc"
    atar=()
    [[ -n $cpu ]] && atar=(taskset -c "$cpu")
    HOME=$home TMPDIR=$tmp/tmp$i XDG_RUNTIME_DIR=$tmp/run$i DISPLAY=$pantalla \
        "${atar[@]}" "${bins[$i]}" >"$tmp/consola$i.log" 2>&1 &
    pids+=($!)
    pid_consolas+=($!)
    for _ in $(seq 100); do [[ -s $zz/puerto.txt ]] && break; sleep 0.1; done
    [[ -s $zz/puerto.txt ]] || { echo "la consola ${bins[$i]} no abrió el servidor" >&2; exit 1; }
    puertos+=("$(cat "$zz/puerto.txt")")
done
sleep 0.5

cpu_de() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Una pasada: "peticiones/s µs-de-CPU-por-petición".
pasada() {
    local i=$1 ruta=$2 antes despues salida hechas
    antes=$(cpu_de "${pid_consolas[$i]}")
    salida=$(wrk -t"$hilos_wrk" -c"$conexiones" -d"$duracion" -H "Connection: close" \
        "http://127.0.0.1:${puertos[$i]}$ruta")
    despues=$(cpu_de "${pid_consolas[$i]}")
    if echo "$salida" | grep -qE 'Non-2xx|Socket errors'; then
        echo "errores en ${bins[$i]}: $(echo "$salida" | grep -E 'Non-2xx|Socket errors')" >&2
    fi
    hechas=$(echo "$salida" | awk '/requests in/ {print $1}')
    echo "$(echo "$salida" | awk '/Requests\/sec/ {print $2}')" \
        "$(python3 -c "print(f'{($despues - $antes) * 1e6 / $hz / $hechas:.1f}')")"
}

echo "A: ${bins[0]}"
echo "B: ${bins[1]}"
echo "wrk -t$hilos_wrk -c$conexiones -d$duracion, Connection: close; $vueltas vueltas por orden"
filas=("fichero 1 KiB|/peq.txt" "script pequeño|/hola.qsc?n=mundo")
[[ -n ${TODAS:-} ]] && filas+=("fichero 1 MiB|/grande.bin" "listado de 50|/lista/")
for fila in "${filas[@]}"; do
    IFS='|' read -r nombre ruta <<<"$fila"
    echo
    echo "$nombre"
    printf '  %-7s %10s %10s %9s %9s %8s %8s\n' orden "A pet/s" "B pet/s" "A µs" "B µs" "B/A pet" "B/A µs"
    razones_pet=() razones_cpu=()
    # Una pasada de calentamiento en cada una: el registro ya lleno en las dos.
    pasada 0 "$ruta" >/dev/null
    pasada 1 "$ruta" >/dev/null
    for orden in AB BA; do
        for _ in $(seq "$vueltas"); do
            if [[ $orden == AB ]]; then
                read -r pa ca < <(pasada 0 "$ruta")
                read -r pb cb < <(pasada 1 "$ruta")
            else
                read -r pb cb < <(pasada 1 "$ruta")
                read -r pa ca < <(pasada 0 "$ruta")
            fi
            rp=$(python3 -c "print(f'{$pb / $pa:.3f}')")
            rc=$(python3 -c "print(f'{$cb / $ca:.3f}')")
            razones_pet+=("$rp") razones_cpu+=("$rc")
            printf '  %-7s %10s %10s %9s %9s %8s %8s\n' "$orden" "$pa" "$pb" "$ca" "$cb" "$rp" "$rc"
        done
    done
    python3 - "${razones_pet[*]}" "${razones_cpu[*]}" <<'PY'
import math, statistics, sys
for nombre, valores in (("pet/s B/A", sys.argv[1]), ("CPU por petición B/A", sys.argv[2])):
    v = [float(x) for x in valores.split()]
    # La segunda de cada pareja sale algo peor que la primera; con tantas
    # parejas AB como BA, la media geométrica de todas deja fuera esa ventaja.
    media = math.exp(statistics.fmean(math.log(x) for x in v))
    v.sort()
    print(f"  {nombre}: mediana {statistics.median(v):.3f}, de {v[0]:.3f} a {v[-1]:.3f},"
          f" media geométrica {media:.3f}")
PY
done
