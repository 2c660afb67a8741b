"""Rehace las semillas de fuzz/semillas/ con los textos de las pruebas.

    python3 fuzz/semillas.py

Toma los literales de cadena de C++ (los pegados, juntos) de las pruebas del
lenguaje y guarda cada uno, sin repetir, como semilla de los arneses que lo
pueden usar: los que tienen "#" para el compilador y la ejecución, los que
tienen un operador para el conversor y los que tienen "%" o "+" para la
decodificación. Las semillas escritas a mano (nombre sin "t-") se quedan.
"""

import hashlib
import os
import re

AQUI = os.path.dirname(os.path.abspath(__file__))
PRUEBAS = os.path.join(AQUI, "..", "tests", "script")

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
PEGADOS = re.compile(r'(?:"(?:[^"\\\n]|\\.)*"\s*)+')
ESCAPES = {"n": 10, "r": 13, "t": 9, "0": 0, "\\": 92, '"': 34, "'": 39, "a": 7, "b": 8, "f": 12, "v": 11}


def decodificar(cuerpo):
    salida = bytearray()
    i = 0
    while i < len(cuerpo):
        c = cuerpo[i]
        if c != "\\":
            salida += c.encode("utf-8")
            i += 1
            continue
        s = cuerpo[i + 1]
        if s == "x":
            m = re.match(r"[0-9a-fA-F]+", cuerpo[i + 2:])
            salida.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif s in "01234567":
            m = re.match(r"[0-7]{1,3}", cuerpo[i + 1:])
            salida.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        else:
            salida.append(ESCAPES.get(s, ord(s)))
            i += 2
    return bytes(salida)


def textos():
    for nombre in sorted(os.listdir(PRUEBAS)):
        if not nombre.endswith((".cpp", ".h")):
            continue
        with open(os.path.join(PRUEBAS, nombre), encoding="utf-8", errors="replace") as f:
            fuente = f.read()
        for bloque in PEGADOS.finditer(fuente):
            yield b"".join(decodificar(m.group(1)) for m in LITERAL.finditer(bloque.group(0)))


def main():
    destinos = {
        "compilar": lambda t: b"#" in t,
        "ejecutar": lambda t: b"#" in t,
        "sentenciar": lambda t: any(o in t for o in b"=+-*/%^&<>("),
        "decodificar": lambda t: b"%" in t or b"+" in t,
    }
    for arnes, vale in destinos.items():
        carpeta = os.path.join(AQUI, "semillas", arnes)
        os.makedirs(carpeta, exist_ok=True)
        for viejo in os.listdir(carpeta):
            if viejo.startswith("t-"):
                os.remove(os.path.join(carpeta, viejo))
        for t in set(textos()):
            if 2 <= len(t) <= 4096 and vale(t):
                nombre = "t-" + hashlib.sha1(t).hexdigest()[:12]
                with open(os.path.join(carpeta, nombre), "wb") as f:
                    f.write(t)


if __name__ == "__main__":
    main()
