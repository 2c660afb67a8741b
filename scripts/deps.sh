#!/usr/bin/env bash
# Instala los paquetes de Debian que hacen falta, solo si falta alguno.
#   scripts/deps.sh          compilar, ejecutar y probar
#   scripts/deps.sh bench    además, lo que usan las medidas de bench/
#   scripts/deps.sh fuzz     además, clang y libFuzzer para los arneses de fuzz/
set -euo pipefail

paquetes=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-5compat-dev
    libquazip1-qt6-dev libbz2-dev zlib1g-dev libgl-dev libmimalloc-dev
    xvfb xauth trayer xdotool x11-utils x11-apps fonts-dejavu-core fonts-wine fonts-urw-base35
    curl wget zip unzip python3 chromium netcat-openbsd socat
)
if [[ "${1:-}" == bench ]]; then
    paquetes+=(lua5.4 nginx-light wrk python3-matplotlib)
fi
if [[ "${1:-}" == fuzz ]]; then
    paquetes+=(clang libclang-rt-14-dev)
fi

faltan=()
for p in "${paquetes[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        faltan+=("$p")
    fi
done
[[ ${#faltan[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
fi
echo "deps: instalando ${faltan[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq >/dev/null
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${faltan[@]}" >/dev/null
