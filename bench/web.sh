#!/usr/bin/env bash
# Medida del servidor local frente a nginx (un proceso de trabajo) y al
# http.server de Python, sirviendo la misma carpeta, con wrk y sin keep-alive.
#   bench/web.sh [carpeta-de-compilación]      (por omisión build/)
# Solo usa direcciones de bucle local. Imprime peticiones por segundo y razones.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
bin=$build/console/quibzelt
[[ -x $bin ]] || { echo "falta $bin: compila primero" >&2; exit 1; }
scripts/deps.sh bench

duracion=${DURACION:-5s}
conexiones=${CONEXIONES:-16}
hilos_wrk=${HILOS_WRK:-2}

tmp=$(mktemp -d)
# Los procesos de nginx corren como otro usuario y tienen que poder leer la carpeta.
chmod 755 "$tmp"
pids=()
limpiar() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap limpiar EXIT

puerto_libre() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# La carpeta del usuario: un fichero pequeño, una carpeta para listar y un script.
home=$tmp/home
zz=$home/.ZeltZelt
mkdir -p "$zz/lista" "$tmp/run"
chmod 700 "$tmp/run"
head -c 1024 /dev/urandom | base64 -w 76 | head -c 1024 >"$zz/peq.txt"
for i in $(seq 1 20); do echo "f$i" >"$zz/lista/fichero_$i.txt"; done
mkdir -p "$zz/lista/sub1" "$zz/lista/sub2"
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
pantalla=:$((90 + RANDOM % 100))
Xvfb "$pantalla" -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo -display "$pantalla" >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$pantalla trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

HOME=$home TMPDIR=$tmp XDG_RUNTIME_DIR=$tmp/run DISPLAY=$pantalla \
    "$bin" >"$tmp/consola.log" 2>&1 &
pid_consola=$!
pids+=($pid_consola)
for _ in $(seq 100); do [[ -s $zz/puerto.txt ]] && break; sleep 0.1; done
[[ -s $zz/puerto.txt ]] || { echo "la consola no abrió el servidor" >&2; cat "$tmp/consola.log" >&2; exit 1; }
p_consola=$(cat "$zz/puerto.txt")
rm -f "$zz/puerto.txt"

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
    client_body_temp_path $tmp/nginx;
    proxy_temp_path $tmp/nginx;
    fastcgi_temp_path $tmp/nginx;
    uwsgi_temp_path $tmp/nginx;
    scgi_temp_path $tmp/nginx;
    types { text/plain txt; text/html html; }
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

# Peticiones por segundo de una pasada de wrk; deja el total en $tmp/ultimas.
medir() {
    local salida
    salida=$(wrk -t"$hilos_wrk" -c"$conexiones" -d"$duracion" -H "Connection: close" "$1")
    echo "$salida" | awk '/requests in/ {print $1}' >"$tmp/ultimas"
    if echo "$salida" | grep -q 'Non-2xx'; then
        echo "respuestas no 2xx en $1" >&2
    fi
    echo "$salida" | awk '/Requests\/sec/ {print $2}'
}

razon() { python3 -c "print(f'{$1/$2:.2f}')"; }

base_c=http://127.0.0.1:$p_consola
base_n=http://127.0.0.1:$p_nginx
base_p=http://127.0.0.1:$p_python

echo "consola :$p_consola  nginx :$p_nginx  http.server :$p_python  ($duracion, $conexiones conexiones)"

total=0
f_c=$(medir "$base_c/peq.txt"); total=$((total + $(cat "$tmp/ultimas")))
f_n=$(medir "$base_n/peq.txt")
f_p=$(medir "$base_p/peq.txt")
l_c=$(medir "$base_c/lista/"); total=$((total + $(cat "$tmp/ultimas")))
l_n=$(medir "$base_n/lista/")
l_p=$(medir "$base_p/lista/")
s_c=$(medir "$base_c/hola.qsc?n=mundo"); total=$((total + $(cat "$tmp/ultimas")))

printf '%-22s %10s %10s %12s %12s %14s\n' "" consola nginx http.server "c/nginx" "c/http.server"
printf '%-22s %10s %10s %12s %12s %14s\n' "fichero pequeño" "$f_c" "$f_n" "$f_p" "$(razon "$f_c" "$f_n")" "$(razon "$f_c" "$f_p")"
printf '%-22s %10s %10s %12s %12s %14s\n' "listado" "$l_c" "$l_n" "$l_p" "$(razon "$l_c" "$l_n")" "$(razon "$l_c" "$l_p")"
printf '%-22s %10s\n' "script pequeño" "$s_c"

# El registro nunca se vacía: la misma medida tras 100.000 peticiones.
while ((total < 100000)); do
    medir "$base_c/peq.txt" >/dev/null
    total=$((total + $(cat "$tmp/ultimas")))
done
f_c2=$(medir "$base_c/peq.txt")
printf '%-22s %10s   (tras %d peticiones; %s del valor inicial)\n' "fichero pequeño" "$f_c2" "$total" "$(razon "$f_c2" "$f_c")"
kill -0 "$pid_consola" 2>/dev/null || { echo "la consola terminó durante la medida" >&2; exit 1; }
ps -o rss= -p "$pid_consola" | awk '{printf "memoria de la consola: %.0f MiB\n", $1/1024}'
