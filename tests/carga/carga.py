"""Carga y clientes rotos contra la consola real (bajo Xvfb y trayer, con un
HOME nuevo). No es parte de CI: lo lanza scripts/load.sh.

    QUIBZELT_BIN=build/console/quibzelt python3 tests/carga/carga.py \
        [--conexiones 1000] [--segundos 60] [--silenciosos 500] [--aleatorias 10000]

Fases:
1. carga: N conexiones a la vez durante S segundos contra un fichero, un
   listado y un script; cada respuesta debe ser entera y exacta. Durante la
   carga, un clic derecho en la bandeja abre la ventana y una petición aparte
   se responde.
2. clientes rotos: conexiones calladas (se cortan a los 30 s), peticiones a
   medias, clientes que cierran o reinician la conexión a mitad de respuesta,
   10 MB de cabecera y peticiones de bytes al azar; mientras, las peticiones
   normales se siguen respondiendo.
3. memoria: RSS del proceso al empezar y al acabar.

Sale con 1 si alguna respuesta es incorrecta, alguna petición agota su plazo,
el p99 de la carga pasa de 200 ms o alguna comprobación de la fase 2 falla.
"""

import argparse
import asyncio
import os
import random
import socket
import struct
import sys
import threading
import time

AQUI = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(AQUI, "..", "e2e"))
from arnes import Arnes  # noqa: E402
import web_comun as w  # noqa: E402

PAGINA = ('#haz i #UINT;\n#repite{\n  #si( i >> 9 ){\n    #sal 3;\n  }\n  #sisal;\n'
          '  #echo "<p>" & i & " " & $S_q & "</p>";\n  i = i + 1;\n}\n')
PLAZO = 10.0


def carpeta():
    c = {"init.qsc": w.INIT, "a.txt": "".join(chr(65 + i % 26) for i in range(1024)),
         "grande.bin": bytes(random.Random(1).getrandbits(8) for _ in range(4 << 20)),
         "pagina.qsc": PAGINA}
    for i in range(20):
        c["lista/f%02d.txt" % i] = "x" * i
    return c


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for linea in f:
            if linea.startswith("VmRSS:"):
                return int(linea.split()[1])
    return -1


def percentil(valores, p):
    if not valores:
        return 0.0
    v = sorted(valores)
    return v[min(len(v) - 1, int(len(v) * p))]


async def pedir(puerto, datos, plazo=PLAZO):
    lector, escritor = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", puerto), plazo)
    try:
        escritor.write(datos)
        await escritor.drain()
        return await asyncio.wait_for(lector.read(), plazo)
    finally:
        escritor.close()


class Cuenta:
    def __init__(self):
        self.bien = 0
        self.mal = 0
        self.plazos = 0
        self.errores = 0
        self.latencias = []
        self.ejemplos = []


async def trabajador(puerto, objetivos, fin, cuenta):
    azar = random.Random()
    while time.monotonic() < fin:
        peticion, esperada = azar.choice(objetivos)
        t0 = time.monotonic()
        try:
            r = await pedir(puerto, peticion)
        except asyncio.TimeoutError:
            cuenta.plazos += 1
            continue
        except OSError as e:
            cuenta.errores += 1
            if len(cuenta.ejemplos) < 5:
                cuenta.ejemplos.append(repr(e))
            continue
        cuenta.latencias.append(time.monotonic() - t0)
        if r == esperada:
            cuenta.bien += 1
        else:
            cuenta.mal += 1
            if len(cuenta.ejemplos) < 5:
                cuenta.ejemplos.append("%r: %d bytes, %r..." % (peticion[:30], len(r), r[:60]))


def fase_carga(a, puerto, conexiones, segundos, fallos):
    objetivos = []
    for objetivo in ("/a.txt", "/lista/", "/pagina.qsc?q=uno"):
        peticion = b"GET " + objetivo.encode() + b" HTTP/1.0\r\n\r\n"
        objetivos.append((peticion, w.pedir(puerto, peticion)))
    cuenta = Cuenta()
    aparte = {}

    def durante():
        time.sleep(segundos / 3)
        t0 = time.monotonic()
        try:
            aparte["respuesta"] = w.get(puerto, "/a.txt") == objetivos[0][1]
        except OSError:
            aparte["respuesta"] = False
        aparte["tiempo"] = time.monotonic() - t0
        try:
            a.clic_bandeja(3)
            a.esperar_ventana("^Consola Quib\\(Zelt\\)$", timeout=20)
            aparte["ventana"] = True
        except Exception:  # noqa: BLE001
            aparte["ventana"] = False

    hilo = threading.Thread(target=durante)
    hilo.start()

    async def todos():
        fin = time.monotonic() + segundos
        await asyncio.gather(*(trabajador(puerto, objetivos, fin, cuenta) for _ in range(conexiones)))

    t0 = time.monotonic()
    asyncio.run(todos())
    duracion = time.monotonic() - t0
    hilo.join()
    total = cuenta.bien + cuenta.mal
    p50, p99 = percentil(cuenta.latencias, 0.5), percentil(cuenta.latencias, 0.99)
    print("carga: %d conexiones, %.0f s: %d respuestas (%.0f/s), %d incorrectas, %d plazos agotados, "
          "%d errores de conexión; p50 %.1f ms, p99 %.1f ms, máx %.1f ms"
          % (conexiones, duracion, total, total / duracion, cuenta.mal, cuenta.plazos, cuenta.errores,
             p50 * 1000, p99 * 1000, max(cuenta.latencias or [0]) * 1000))
    print("carga: petición aparte %s en %.1f ms; ventana por clic en la bandeja: %s"
          % ("correcta" if aparte.get("respuesta") else "FALLIDA", aparte.get("tiempo", 0) * 1000,
             "sí" if aparte.get("ventana") else "NO"))
    for e in cuenta.ejemplos:
        print("  ejemplo:", e)
    if cuenta.mal or cuenta.plazos or cuenta.errores:
        fallos.append("carga: respuestas incorrectas, plazos o errores")
    if p99 > 0.200:
        fallos.append("carga: p99 %.0f ms > 200 ms" % (p99 * 1000))
    if not aparte.get("respuesta") or not aparte.get("ventana"):
        fallos.append("carga: petición aparte o ventana")


def sigue_sirviendo(puerto, esperada):
    try:
        return w.get(puerto, "/a.txt") == esperada
    except OSError:
        return False


def fase_rotos(puerto, silenciosos, aleatorias, fallos):
    esperada = w.get(puerto, "/a.txt")

    # Calladas: el servidor las corta a los 30 s; mientras, atiende a los demás.
    calladas = []
    for _ in range(silenciosos):
        s = socket.create_connection(("127.0.0.1", puerto), timeout=60)
        calladas.append(s)
    t0 = time.monotonic()
    servidas = all(sigue_sirviendo(puerto, esperada) for _ in range(20))
    cortadas, tiempos = 0, []
    for s in calladas:
        try:
            if s.recv(1) == b"":
                cortadas += 1
                tiempos.append(time.monotonic() - t0)
        except OSError:
            cortadas += 1
            tiempos.append(time.monotonic() - t0)
        s.close()
    print("rotos: %d conexiones calladas, %d cortadas entre %.0f y %.0f s; otras servidas: %s"
          % (silenciosos, cortadas, min(tiempos or [0]), max(tiempos or [0]), "sí" if servidas else "NO"))
    if cortadas != silenciosos or not servidas or (tiempos and min(tiempos) < 25):
        fallos.append("rotos: conexiones calladas")

    # A medias: lo que llega es la petición entera; la respuesta puede ser un 404.
    medias = 0
    for trozo in (b"GET /a.t", b"GET", b"GE", b"GET /a.txt HTTP/1.0\r\nHost: x"):
        try:
            if w.pedir(puerto, trozo).startswith(b"HTTP/1.0 "):
                medias += 1
        except OSError:
            pass
    print("rotos: peticiones a medias respondidas: %d de 4" % medias)

    # Cierres y reinicios a mitad de una respuesta de 4 MB.
    for i in range(200):
        s = socket.create_connection(("127.0.0.1", puerto), timeout=10)
        s.sendall(b"GET /grande.bin HTTP/1.0\r\n\r\n")
        s.recv(1000)
        if i % 2:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()
    ok = sigue_sirviendo(puerto, esperada)
    print("rotos: 200 clientes cerrados o reiniciados a mitad de respuesta; sigue sirviendo: %s"
          % ("sí" if ok else "NO"))
    if not ok:
        fallos.append("rotos: cierres a mitad")

    # 10 MB de cabecera.
    try:
        r = w.pedir(puerto, b"GET /a.txt HTTP/1.0\r\nX: " + b"a" * (10 << 20) + b"\r\n\r\n", timeout=60)
        grande = r.startswith(b"HTTP/1.0 ")
    except OSError as e:
        grande = "error %s" % e
    ok = sigue_sirviendo(puerto, esperada)
    print("rotos: 10 MB de cabecera: %s; sigue sirviendo: %s" % (grande, "sí" if ok else "NO"))
    if not ok:
        fallos.append("rotos: 10 MB")

    # Bytes al azar.
    azar = random.Random(7)

    async def al_azar():
        sem = asyncio.Semaphore(100)

        async def una():
            async with sem:
                datos = bytes(azar.getrandbits(8) for _ in range(azar.randint(1, 2000)))
                try:
                    await pedir(puerto, datos)
                except (OSError, asyncio.TimeoutError):
                    pass

        await asyncio.gather(*(una() for _ in range(aleatorias)))

    t0 = time.monotonic()
    asyncio.run(al_azar())
    ok = sigue_sirviendo(puerto, esperada)
    print("rotos: %d peticiones de bytes al azar en %.1f s; sigue sirviendo: %s"
          % (aleatorias, time.monotonic() - t0, "sí" if ok else "NO"))
    if not ok:
        fallos.append("rotos: bytes al azar")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--conexiones", type=int, default=1000)
    p.add_argument("--segundos", type=float, default=60)
    p.add_argument("--silenciosos", type=int, default=500)
    p.add_argument("--aleatorias", type=int, default=10000)
    args = p.parse_args()

    import resource
    blando, duro = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(blando, min(duro, 65536)), duro))

    fallos = []
    with Arnes(carpeta=carpeta()) as a:
        puerto = w.puerto(a)
        pid = a.proceso.pid
        for _ in range(50):
            w.get(puerto, "/pagina.qsc?q=uno")
        fresco = rss_kb(pid)
        print("memoria: %d KB al empezar" % fresco)
        fase_carga(a, puerto, args.conexiones, args.segundos, fallos)
        print("memoria: %d KB tras la carga" % rss_kb(pid))
        fase_rotos(puerto, args.silenciosos, args.aleatorias, fallos)
        print("memoria: %d KB al acabar (%+d KB)" % (rss_kb(pid), rss_kb(pid) - fresco))
        if a.proceso.poll() is not None:
            fallos.append("la consola terminó (código %s)" % a.proceso.returncode)
    for f in fallos:
        print("FALLO:", f)
    sys.exit(1 if fallos else 0)


if __name__ == "__main__":
    main()
