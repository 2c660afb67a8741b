#!/usr/bin/env python3
"""Corre las cargas de bench_interpr y sus gemelas en Lua 5.4 y Python 3, una
tras otra en la misma máquina, y escribe los tiempos y las razones.

    bench/interpr_gemelos.py <bench_interpr> [vueltas]

Cada carga hace lo mismo que la del intérprete: contar hasta un millón en un
bucle con salida por condición; un texto de 100.000 trozos hecho por
concatenación; 100.000 pasadas sobre 30 variables vivas con if/else y una
llamada a una función por pasada (la "#ruta" del intérprete). Lua y Python,
con variables globales (buscadas por nombre, como las del intérprete) y
locales (lo más rápido de cada uno). El mejor tiempo de las vueltas.

Con BENCH_FILAS=<fichero> añade a ese fichero una línea por razón,
"fila|nuestro|par|cociente|objetivo", para bench/run.sh.
"""
import os
import subprocess
import sys
import time

VARS = [f"v{k}" for k in range(1, 31)]


def lua_carga(carga, local):
    pre = "local " if local else ""
    if carga == "cuenta":
        cuerpo = f"{pre}i = 0 while true do i = i + 1 if i > 999999 then break end end assert(i == 1000000)"
    elif carga == "texto":
        cuerpo = (f"{pre}s = '' {pre}i = 0 while true do i = i + 1 if i > 100000 then break end "
                  "s = s .. 'x' end assert(#s == 100000)")
    else:
        decl = " ".join(f"{pre}{v} = {k + 1}" for k, v in enumerate(VARS))
        si = " ".join(f"{v} = {v} + 1" for v in VARS[:15])
        no = " ".join(f"{v} = {v} + 1" for v in VARS[15:])
        suma = " + ".join(VARS)
        cuerpo = (f"{pre}function ruta() return 'ok' end {decl} {pre}r = '' {pre}i = 0 "
                  f"while true do i = i + 1 if i > 100000 then break end "
                  f"if i % 2 ~= 0 then {si} else {no} end r = ruta() end "
                  f"assert(tostring({suma}) .. r == '{465 + 15 * 100000}ok')")
    return cuerpo


def lua_ms(carga, local, vueltas):
    programa = f"""
local mejor
for vuelta = 1, {vueltas} do
  local t = os.clock()
  do {lua_carga(carga, local)} end
  local ms = (os.clock() - t) * 1000
  if not mejor or ms < mejor then mejor = ms end
end
print(string.format("%.1f", mejor))
"""
    return float(subprocess.run(["lua5.4", "-"], input=programa, capture_output=True, text=True,
                                check=True).stdout)


def python_carga(carga):
    if carga == "cuenta":
        return ("i = 0\nwhile True:\n    i = i + 1\n    if i > 999999:\n        break\n"
                "assert i == 1000000\n")
    if carga == "texto":
        return ("s = ''\ni = 0\nwhile True:\n    i = i + 1\n    if i > 100000:\n        break\n"
                "    s = s + 'x'\nassert len(s) == 100000\n")
    lineas = ["def ruta():\n    return 'ok'\n"]
    lineas += [f"{v} = {k + 1}\n" for k, v in enumerate(VARS)]
    lineas.append("r = ''\ni = 0\nwhile True:\n    i = i + 1\n    if i > 100000:\n        break\n"
                  "    if i % 2:\n")
    lineas += [f"        {v} = {v} + 1\n" for v in VARS[:15]]
    lineas.append("    else:\n")
    lineas += [f"        {v} = {v} + 1\n" for v in VARS[15:]]
    lineas.append("    r = ruta()\n")
    lineas.append(f"assert str({' + '.join(VARS)}) + r == '{465 + 15 * 100000}ok'\n")
    return "".join(lineas)


def python_ms(carga, local, vueltas):
    codigo = python_carga(carga)
    if local:
        codigo = "def f():\n" + "".join("    " + l + "\n" for l in codigo.splitlines()) + "f()\n"
    compilado = compile(codigo, carga, "exec")
    mejor = None
    for _ in range(vueltas):
        t = time.perf_counter()
        exec(compilado, {})
        ms = (time.perf_counter() - t) * 1000
        mejor = ms if mejor is None or ms < mejor else mejor
    return mejor


def quib_ms(binario, carga, vueltas, llano=False):
    orden = [binario, carga, str(vueltas)] + (["llano"] if llano else [])
    return float(subprocess.run(orden, capture_output=True, text=True, check=True).stdout)


# Contar: como mucho 10 veces Lua con globales (buscadas por nombre, como las
# nuestras); la meta es el tiempo de Python o mejor. Las otras cargas no tienen objetivo.
OBJETIVOS = {("cuenta", "Lua 5.4"): "<=10", ("cuenta", "Python 3"): "<=1"}


def apuntar(filas, carga, q, par, ms):
    if not filas:
        return
    with open(filas, "a") as f:
        f.write("intérprete %s / %s (ms)|%.1f|%.1f|%.2f|%s\n"
                % (carga, par, q, ms, q / ms, OBJETIVOS.get((carga, par), "")))


def main():
    filas = os.environ.get("BENCH_FILAS")
    binario = sys.argv[1]
    vueltas = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    print(f"{'carga':10} {'quib':>9} {'llano':>9} {'lua glob':>9} {'lua loc':>9} "
          f"{'py glob':>9} {'py loc':>9}   razones (quib / par)")
    for carga in ("cuenta", "texto", "variables"):
        q = quib_ms(binario, carga, vueltas)
        # El camino llano de "texto" es cuadrático: una sola vuelta basta.
        ql = quib_ms(binario, carga, 1, llano=True)
        lg = lua_ms(carga, False, vueltas)
        ll = lua_ms(carga, True, vueltas)
        pg = python_ms(carga, False, vueltas)
        pl = python_ms(carga, True, vueltas)
        print(f"{carga:10} {q:9.1f} {ql:9.1f} {lg:9.1f} {ll:9.1f} {pg:9.1f} {pl:9.1f}   "
              f"lua glob {q / lg:5.1f}  lua loc {q / ll:5.1f}  py glob {q / pg:5.2f}  "
              f"py loc {q / pl:5.2f}  (llano / quib {ql / q:5.1f})")
        apuntar(filas, carga, q, "Lua 5.4", lg)
        apuntar(filas, carga, q, "Python 3", pg)


if __name__ == "__main__":
    main()
