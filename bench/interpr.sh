#!/usr/bin/env bash
# Compara el intérprete con Lua 5.4 en el mismo bucle: contar hasta un millón.
#   bench/interpr.sh [carpeta de compilación]   (por omisión build-bench)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build-bench}"
"$raiz/scripts/deps.sh" bench

cmake -S "$raiz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target bench_interpr >/dev/null

ms_quib=$("$build/bench/bench_interpr" 1000000 3)

lua_ms() {
    lua5.4 - <<LUA
local mejor
for vuelta = 1, 3 do
  local t = os.clock()
  $1
  local ms = (os.clock() - t) * 1000
  if not mejor or ms < mejor then mejor = ms end
end
print(string.format("%.1f", mejor))
LUA
}
# Con variable local (lo más rápido de Lua) y con variable global (buscada por
# nombre, como las del intérprete).
ms_local=$(lua_ms 'local i = 0 while true do i = i + 1 if i > 999999 then break end end assert(i == 1000000)')
ms_global=$(lua_ms 'i = 0 while true do i = i + 1 if i > 999999 then break end end assert(i == 1000000)')

echo "quib:       ${ms_quib} ms"
echo "lua local:  ${ms_local} ms"
echo "lua global: ${ms_global} ms"
awk -v q="$ms_quib" -v l="$ms_local" -v g="$ms_global" \
    'BEGIN { printf "razón: %.1f x Lua (local), %.1f x Lua (global)\n", q / l, q / g }'
