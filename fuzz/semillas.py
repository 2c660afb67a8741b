"""Rehace las semillas de fuzz/semillas/ con los textos de las pruebas.

    python3 fuzz/semillas.py

Toma los literales de cadena de C++ (los pegados, juntos) de las pruebas del
lenguaje y guarda cada uno, sin repetir, como semilla de los arneses que lo
pueden usar: los que tienen "#" para el compilador y la ejecución (una sola
carpeta, qsc/, para los dos: toman lo mismo, un guion), los que
tienen un operador para el conversor y los que tienen "%" o "+" para la
decodificación. Las semillas escritas a mano (nombre sin "t-") se quedan.
Las de las peticiones, del repositorio y de los paquetes (nombre "h-") se
escriben aquí mismo: los zip, con zipfile, nombres hostiles incluidos.
"""

import hashlib
import io
import os
import re
import zipfile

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


PETICIONES = [
    b"GET / HTTP/1.0\r\n\r\n",
    b"GET /hola.txt HTTP/1.0\r\nHost: x\r\n\r\n",
    b"GET /sub/ HTTP/1.1\r\nReferer: http://otro/pag\r\n\r\n",
    b"GET /sub HTTP/1.0\r\n\r\n",
    b"GET /carpeta/ HTTP/1.0\r\n\r\n",
    b"GET /guion.qsc?a=1&b=x+y HTTP/1.0\r\n\r\n",
    b"GET /sub/dato.min.js HTTP/1.0\r\n\r\n",
    b"GET /../secreto.txt HTTP/1.0\r\n\r\n",
    b"GET /%2e%2e/secreto.txt HTTP/1.0\r\n\r\n",
    b"GET /..%5csecreto.txt HTTP/1.0\r\n\r\n",
    b"GET /sub/../../otra/secreto.html HTTP/1.0\r\n\r\n",
    b"GET //etc/passwd HTTP/1.0\r\n\r\n",
    b"GET /pagina HTTP/1.0\r\n\r\n",
    b"POST /guion.qsc HTTP/1.0\r\nContent-Length: 3\r\n\r\na=1",
]

REPOSITORIO = [
    b"PACKS:1,Sitio de inicio:2,Reloj:",
    b"PACKS:1,Sitio:2,Reloj:\0PACK:1:Sitio:Un%20sitio:sitio:",
    b"PACKS:1,Sitio:2,Reloj:\0PACK:2:Reloj:Una%20p%E1gina:reloj,sitio:http%3A%2F%2Fx%2F:",
    b"PACKS:3,Editor:9,Juegos\0PACK:9:Juegos:::\0PACK:3:Editor:a+b:editor,x,y:w:",
    b"PACK:1:T:R:a,b,c:u:v:",
    b"PACKS:,:x,:\0PACK::::,:",
]


def zip_de(entradas, metodo=zipfile.ZIP_DEFLATED):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", metodo) as z:
        for nombre, datos in entradas:
            z.writestr(zipfile.ZipInfo(nombre), datos, compress_type=metodo)
    return b.getvalue()


def paquetes():
    return [
        zip_de([("index.html", b"<p>hola</p>"), ("sub/", b""), ("sub/a.txt", b"a" * 5000)]),
        zip_de([("uno.txt", b"1"), ("dos/tres.qsc", b'#echo "3";')], zipfile.ZIP_STORED),
        zip_de([("../fuera.txt", b"x"), ("a/../../fuera2.txt", b"x")]),
        zip_de([("..\\fuera.txt", b"x"), ("a\\..\\..\\f.txt", b"x")]),
        zip_de([("/tmp/absoluto.txt", b"x"), ("//doble.txt", b"x")]),
        zip_de([("./punto.txt", b"x"), ("a/./b.txt", b"x"), ("...", b"x")]),
        zip_de([("caf\xe9.txt", b"x"), ("nul\x01.txt", b"x")]),
        zip_de([("destino", b"x"), ("destino/", b""), ("..", b"x")]),
        zip_de([("grande.bin", bytes(range(256)) * 64)]),
    ]


def escribir(arnes, semillas):
    carpeta = os.path.join(AQUI, "semillas", arnes)
    os.makedirs(carpeta, exist_ok=True)
    for viejo in os.listdir(carpeta):
        if viejo.startswith("h-"):
            os.remove(os.path.join(carpeta, viejo))
    for t in semillas:
        with open(os.path.join(carpeta, "h-" + hashlib.sha1(t).hexdigest()[:12]), "wb") as f:
            f.write(t)


def main():
    destinos = {
        "qsc": lambda t: b"#" in t,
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
    escribir("red", PETICIONES)
    escribir("repositorio", REPOSITORIO)
    escribir("paquete", paquetes())


if __name__ == "__main__":
    main()
