#!/usr/bin/env bash
# Medida del servidor local frente a nginx (un proceso de trabajo) y al
# http.server de Python, sirviendo la misma carpeta, con wrk y sin keep-alive.
#   bench/web.sh [carpeta-de-compilación]      (por omisión build/)
# Variables: DURACION (5s), CONEXIONES (32), HILOS_WRK (2), VUELTAS (3: se da la
# mediana), PETICIONES_MEMORIA (100000 y 1000000: tras cuántas peticiones se
# mira la memoria de la consola; vacía para no mirarla).
# Solo usa direcciones de bucle local. Imprime peticiones por segundo y razones;
# con BENCH_FILAS=<fichero> las añade a ese fichero, una por línea,
# "fila|nuestro|par|cociente|objetivo", para bench/run.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
bin=$build/console/quibzelt
[[ -x $bin ]] || { echo "falta $bin: compila primero" >&2; exit 1; }
scripts/deps.sh bench

duracion=${DURACION:-5s}
conexiones=${CONEXIONES:-32}
hilos_wrk=${HILOS_WRK:-2}
vueltas=${VUELTAS:-3}
peticiones_memoria=${PETICIONES_MEMORIA-100000 1000000}

source bench/comun.sh
# Los procesos de nginx corren como otro usuario y tienen que poder leer la carpeta.
chmod 755 "$tmp"

puerto_libre() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# La carpeta del usuario: un fichero pequeño, uno grande, una carpeta para listar y un script.
home=$tmp/home
zz=$home/.ZeltZelt
mkdir -p "$zz/lista" "$tmp/run"
chmod 700 "$tmp/run"
head -c 1024 /dev/urandom | base64 -w 76 | head -c 1024 >"$zz/peq.txt"
head -c 1048576 /dev/urandom >"$zz/grande.bin"
for i in $(seq 1 50); do echo "f$i" >"$zz/lista/fichero_$i.txt"; done
cat >"$zz/hola.qsc" <<'QSC'
#echo "<p>Hola ";
#echo $S_n;
#echo "</p>";
QSC
cat >"$zz/init.qsc" <<'QSC'
#ponTCP;
#queTCP p;
#ponEnFichero p "puerto.txt";
QSC

# Pantalla virtual con bandeja: la consola vive en el icono de la bandeja.
abrir_pantalla
sleep 0.5

HOME=$home TMPDIR=$tmp XDG_RUNTIME_DIR=$tmp/run DISPLAY=$pantalla \
    "$bin" >"$tmp/consola.log" 2>&1 &
pid_consola=$!
pids+=($pid_consola)
for _ in $(seq 100); do [[ -s $zz/puerto.txt ]] && break; sleep 0.1; done
[[ -s $zz/puerto.txt ]] || { echo "la consola no abrió el servidor" >&2; cat "$tmp/consola.log" >&2; exit 1; }
p_consola=$(cat "$zz/puerto.txt")
rm -f "$zz/puerto.txt"
sleep 0.5
rss() { ps -o rss= -p "$pid_consola" | awk '{printf "%.0f", $1/1024}'; }
rss_inicial=$(rss)

# nginx con un proceso de trabajo sobre la misma carpeta.
p_nginx=$(puerto_libre)
mkdir -p "$tmp/nginx"
cat >"$tmp/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    client_body_temp_path $tmp/nginx;
    proxy_temp_path $tmp/nginx;
    fastcgi_temp_path $tmp/nginx;
    uwsgi_temp_path $tmp/nginx;
    scgi_temp_path $tmp/nginx;
    types { text/plain txt; text/html html; application/octet-stream bin; }
    server {
        listen 127.0.0.1:$p_nginx;
        root $zz;
        autoindex on;
    }
}
CONF
nginx -c "$tmp/nginx/nginx.conf" -p "$tmp/nginx" &
pids+=($!)

p_python=$(puerto_libre)
python3 -m http.server "$p_python" --bind 127.0.0.1 --directory "$zz" >/dev/null 2>&1 &
pids+=($!)

for p in "$p_nginx" "$p_python"; do
    for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$p/peq.txt" && break; sleep 0.1; done
done

total=0
# Peticiones por segundo de una pasada de wrk; suma las hechas a la consola.
medir() {
    local salida hechas
    salida=$(wrk -t"$hilos_wrk" -c"$conexiones" -d"$duracion" -H "Connection: close" "$1")
    hechas=$(echo "$salida" | awk '/requests in/ {print $1}')
    [[ $1 == "$base_c"* ]] && total=$((total + hechas))
    if echo "$salida" | grep -qE 'Non-2xx|Socket errors'; then
        echo "errores en $1: $(echo "$salida" | grep -E 'Non-2xx|Socket errors')" >&2
    fi
    echo "$salida" | awk '/Requests\/sec/ {print $2}'
}

mediana() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
razon() { python3 -c "print(f'{$1/$2:.2f}')"; }
filas_fichero=${BENCH_FILAS:-}
apuntar() {
    [[ -n $filas_fichero ]] && printf '%s|%s|%s|%s|%s\n' "$1" "$2" "$3" "$(razon "$2" "$3")" "$4" >>"$filas_fichero"
    return 0
}
# Lo que debe alcanzar cada fila frente a cada par (razón de peticiones por segundo).
declare -A objetivo=(
    ["fichero 1 KiB,n"]=">=0.5" ["fichero 1 KiB,p"]=">=10"
    ["fichero 1 MiB,n"]=">=0.5" ["fichero 1 MiB,p"]=">=2"
    ["listado de 50,n"]=">=0.5" ["script pequeño,n"]=">=0.4"
)

base_c=http://127.0.0.1:$p_consola
base_n=http://127.0.0.1:$p_nginx
base_p=http://127.0.0.1:$p_python

# Las respuestas de la consola son las mismas que las de los demás (el cuerpo).
for r in peq.txt grande.bin; do
    cmp -s <(curl -s "$base_c/$r") "$zz/$r" || { echo "la consola no devuelve $r entero" >&2; exit 1; }
done

echo "consola :$p_consola  nginx :$p_nginx  http.server :$p_python"
echo "wrk -t$hilos_wrk -c$conexiones -d$duracion, Connection: close; mediana de $vueltas vueltas"

# Cada fila: nombre, ruta en la consola, ruta en nginx, ruta en http.server (vacía: no se mide).
filas=(
    "fichero 1 KiB|/peq.txt|/peq.txt|/peq.txt"
    "fichero 1 MiB|/grande.bin|/grande.bin|/grande.bin"
    "listado de 50|/lista/|/lista/|/lista/"
    "script pequeño|/hola.qsc?n=mundo|/peq.txt|"
)
declare -A med
for fila in "${filas[@]}"; do
    IFS='|' read -r nombre rc rn rp <<<"$fila"
    vc=() vn=() vp=()
    for _ in $(seq "$vueltas"); do
        vc+=("$(medir "$base_c$rc")")
        vn+=("$(medir "$base_n$rn")")
        [[ -n $rp ]] && vp+=("$(medir "$base_p$rp")")
    done
    med[$nombre,c]=$(mediana "${vc[@]}")
    med[$nombre,n]=$(mediana "${vn[@]}")
    med[$nombre,p]=$([[ -n $rp ]] && mediana "${vp[@]}" || echo -)
done

printf '%-18s %10s %10s %12s %9s %14s\n' "" consola nginx http.server "c/nginx" "c/http.server"
for fila in "${filas[@]}"; do
    IFS='|' read -r nombre _ _ rp <<<"$fila"
    c=${med[$nombre,c]} n=${med[$nombre,n]} p=${med[$nombre,p]}
    rp_txt=-
    [[ $p != - ]] && rp_txt=$(razon "$c" "$p")
    printf '%-18s %10s %10s %12s %9s %14s\n' "$nombre" "$c" "$n" "$p" "$(razon "$c" "$n")" "$rp_txt"
    par_n=nginx
    [[ $nombre == "script pequeño" ]] && par_n="nginx estático"
    apuntar "web $nombre / $par_n (pet/s)" "$c" "$n" "${objetivo[$nombre,n]:-}"
    [[ $p != - ]] && apuntar "web $nombre / http.server (pet/s)" "$c" "$p" "${objetivo[$nombre,p]:-}"
done
echo "(script pequeño frente a nginx sirviendo el fichero de 1 KiB)"

# La memoria de la consola tras muchas peticiones pequeñas: el registro guarda las más nuevas.
echo "memoria de la consola: al abrir ${rss_inicial} MiB"
rss_anterior=
for meta in $peticiones_memoria; do
    while ((total < meta)); do
        medir "$base_c/peq.txt" >/dev/null
    done
    kill -0 "$pid_consola" 2>/dev/null || { echo "la consola terminó durante la medida" >&2; exit 1; }
    f=$(DURACION=3s medir "$base_c/peq.txt")
    ahora=$(rss)
    printf '  tras %8d peticiones: %6s MiB (+%s), fichero 1 KiB a %s peticiones/s\n' \
        "$total" "$ahora" "$((ahora - rss_inicial))" "$f"
    # La primera medida frente al margen de 200 MiB sobre el arranque; las
    # siguientes, frente a la anterior: la memoria no debe seguir creciendo.
    if [[ -z $rss_anterior ]]; then
        apuntar "memoria: MiB sobre el arranque tras $meta / margen 200" "$((ahora - rss_inicial))" 200 "<=1"
    else
        apuntar "memoria: MiB tras $meta / tras $meta_anterior" "$ahora" "$rss_anterior" "<=1"
    fi
    rss_anterior=$ahora meta_anterior=$meta
done
