"""Carga y clientes rotos contra la consola real (bajo Xvfb y trayer, con un
HOME nuevo). No es parte de CI: lo lanza scripts/load.sh.

    QUIBZELT_BIN=build/console/quibzelt python3 tests/carga/carga.py [--solo fase,fase] \
        [--conexiones 1000] [--segundos 60] [--silenciosos 500] [--aleatorias 10000] \
        [--datagramas 100000] [--paginas-hilos 100] [--registro 16000] [--registro-kb 200] \
        [--inundacion 60] [--inundacion-bytes 65000] [--calladas 5000] [--sockets 30000] \
        [--tope-mb 4096]

--solo elige las fases por su nombre (carga, rotos, udp, hilos, repositorio,
registro, formas, inundacion, descriptores, especiales, senales); sin él, se corren todas.

Fases:
1. carga: N conexiones a la vez durante S segundos contra un fichero, un
   listado y un script (las 100 primeras de una muestra en Python que mide la
   latencia entera; el resto, de wrk); cada respuesta debe ser entera y exacta. Durante la
   carga, un clic derecho en la bandeja abre la ventana y una petición aparte
   se responde.
2. clientes rotos: conexiones calladas (se cortan a los 30 s), peticiones a
   medias, clientes que cierran o reinician la conexión a mitad de respuesta,
   10 MB de cabecera y peticiones de bytes al azar; mientras, las peticiones
   normales se siguen respondiendo.
3. UDP: N datagramas a un socket numerado que ningún script lee; luego una
   página los saca con "#leesock". Lo leído más lo que el núcleo tiró (la
   columna drops de /proc/net/udp) es lo enviado, en orden y sin un byte cambiado.
4. hilos: M páginas a la vez, cada una con hilos de trabajo que usan los
   servicios de la consola (ficheros, rutas, la caché, sockets, el registro),
   mientras se piden otras páginas: todas responden, nada se bloquea.
5. memoria: RSS del proceso al empezar y al acabar.
6. repositorio roto (otra consola, sin carpeta: la bienvenida): un repositorio
   escrito aquí que corta la descarga en un punto al azar, uno que nunca
   contesta y uno que manda muchos bytes (--repositorio-mb, 1024). El diálogo
   vuelve a dejar pedir (o la consola se reinicia tras desempaquetar lo que
   llegó), la consola no cae, y se apunta el pico de memoria (VmHWM).

Las fases de límites (tests/carga/limites.py) arrancan cada una su consola; un
vigía la mata si su RSS pasa de --tope-mb, y la fase lo cuenta como fallo.
7. registro (--registro N, --registro-kb K): N peticiones con rutas de K KB;
   el pico de RSS no pasa de la fresca más 200 MB y la consola sigue sirviendo.
   formas (--formas N): N peticiones del mismo script, cada una con otra forma de
   su ruta (barras repetidas, "./"): todas dan su página, el ritmo de la última
   décima no baja de la mitad del de la primera y el pico de RSS no pasa de la
   fresca más 200 MB.
8. inundacion (--inundacion S): una página crea el socket 7, que saluda al par;
   S segundos de datagramas numerados de --inundacion-bytes a ese puerto,
   mientras se pide /a.txt (cada respuesta en menos de 2 s); el pico no pasa
   de la fresca más 200 MB; luego una página lee la cola: empieza por el
   datagrama 0, intactos, en orden y no más de 4 MiB.
9. descriptores: con prlimit --nofile=1024:1024, --calladas conexiones que no
   mandan nada y una petición nueva, que llega en menos de 5 s; después, en
   consolas con 1024 descriptores de límite blando (el duro de aquí y 1024), una
   página crea --sockets sockets numerados: el límite blando sube al duro,
   /a.txt sigue llegando con su cuerpo y los clics en la bandeja no la tiran.
10. especiales: un FIFO y un enlace a /dev/zero en la carpeta, servidos y
   leídos con "#leeDeFichero": cada uno responde en 10 s (un script lee
   vacío), otra petición se responde mientras y después. Un FIFO que cuelga
   se destraba escribiendo en él; una consola que no responde se para.
11. senales: SIGTERM, SIGINT y SIGHUP (y SIGTERM con un script sin fin) la
   terminan con código 0 en 5 s y sin dejar el cerrojo.

Sale con 1 si alguna respuesta es incorrecta, alguna petición agota su plazo,
el p99 de la carga pasa de 200 ms o alguna comprobación de las fases 2 a 4 o 7
a 11 falla. Con 0 en una cantidad, su fase no se corre.
"""

import argparse
import asyncio
import os
import re
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

# Sin __pycache__ en el árbol de trabajo.
sys.dont_write_bytecode = True
AQUI = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(AQUI, "..", "e2e"))
from arnes import Arnes  # noqa: E402
import web_comun as w  # noqa: E402
import limites  # noqa: E402

PAGINA = ('#haz i #UINT;\n#repite{\n  #si( i >> 9 ){\n    #sal 3;\n  }\n  #sisal;\n'
          '  #echo "<p>" & i & " " & $S_q & "</p>";\n  i = i + 1;\n}\n')
PLAZO = 10.0

# El socket 5 se abre al arrancar y saluda al par de la prueba, que así conoce
# su puerto (la consola no lo dice en ninguna parte).
INIT_UDP = '#leeDeFichero pp "par.txt";\n#hazsock 5;\n#ponsock "127.0.0.1" pp "hola";\n'
LEE_UDP = ('#hazsock 5;\n#repite{\n  #leesock t;\n  #si( t <> "" ){\n    #echo t;\n  }else{\n'
           '    #sal 3;\n  }\n  #sisal;\n}\n')
# Cada página arranca tres hilos y espera a que acaben; cada hilo escribe y lee
# un fichero suyo, corre una ruta, vacía su entrada de la caché, usa un socket
# y deja una entrada en el registro.
TRABAJO = ('f = "hilos/" & $S_k & ".txt";\n#ponEnFichero $S_k f;\n#leeDeFichero v f;\n'
           'q = "v=" & v;\n#ruta "/eco.qsc" q r;\n#sincache "/eco.qsc";\n#hazsock;\n#quesock s;\n'
           '#supsock s;\n#packts p;\n#echo "[" & r & "]";\n')
HILOS = ('qa = "k=" & $S_k & "a";\nqb = "k=" & $S_k & "b";\nqc = "k=" & $S_k & "c";\n'
         '#hilo "/trabajo.qsc" qa h1;\n#hilo "/trabajo.qsc" qb h2;\n#hilo "/trabajo.qsc" qc h3;\n'
         'vueltas = 0;\n#repite{\n  #hilofin h1 f1;\n  #hilofin h2 f2;\n  #hilofin h3 f3;\n'
         '  #si( (f1 + f2 + f3) >> 2 ){\n    #sal 3;\n  }\n  #sisal;\n  #espera 5;\n'
         '  vueltas = vueltas + 1;\n  #si( vueltas >> 6000 ){\n    #sal 3;\n  }\n  #sisal;\n}\n'
         '#hiloret h1 r1;\n#hiloret h2 r2;\n#hiloret h3 r3;\n#echo r1 & r2 & r3;\n')


def carpeta(puerto_par):
    c = {"init.qsc": w.INIT + INIT_UDP, "par.txt": str(puerto_par), "lee_udp.qsc": LEE_UDP,
         "trabajo.qsc": TRABAJO, "hilos.qsc": HILOS, "eco.qsc": '#echo "eco " & $S_v;\n',
         "hilos/": None, "a.txt": "".join(chr(65 + i % 26) for i in range(1024)),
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


# wrk lleva el grueso de las conexiones: un solo proceso de Python con mil
# corrutinas se satura él mismo y mide sus propias esperas. Cada respuesta que
# recibe wrk se compara con las tres esperadas; la muestra de Python mide la
# latencia entera (conexión incluida) y compara byte a byte, cabecera incluida.
WRK_LUA = """
local cuerpos = {}
for i = 1, 3 do
  local f = assert(io.open(os.getenv("CARGA_CUERPOS") .. "/" .. i, "rb"))
  cuerpos[i] = f:read("a")
  f:close()
end
local rutas = {"/a.txt", "/lista/", "/pagina.qsc?q=uno"}
local hilos = {}
function setup(hilo) table.insert(hilos, hilo) end
function init() buenas = 0; malas = 0; vuelta = 0 end
function request()
  vuelta = vuelta + 1
  return wrk.format("GET", rutas[vuelta % 3 + 1], {["Connection"] = "close"})
end
function response(estado, cabeceras, cuerpo)
  if estado == 200 and (cuerpo == cuerpos[1] or cuerpo == cuerpos[2] or cuerpo == cuerpos[3]) then
    buenas = buenas + 1
  else
    malas = malas + 1
  end
end
function done(resumen, latencia, peticiones)
  local b, m = 0, 0
  for _, h in ipairs(hilos) do b = b + h:get("buenas"); m = m + h:get("malas") end
  io.write(string.format("wrk: %d buenas %d malas p99 %.1f ms max %.1f ms errores %d %d %d %d\\n",
    b, m, latencia:percentile(99) / 1000, latencia.max / 1000, resumen.errors.connect,
    resumen.errors.read, resumen.errors.write, resumen.errors.timeout))
end
"""


def fase_carga(a, puerto, conexiones, segundos, fallos):
    objetivos = []
    for objetivo in ("/a.txt", "/lista/", "/pagina.qsc?q=uno"):
        peticion = b"GET " + objetivo.encode() + b" HTTP/1.0\r\n\r\n"
        objetivos.append((peticion, w.pedir(puerto, peticion)))
    cuenta = Cuenta()
    aparte = {}
    muestra = min(conexiones, 100)
    en_wrk = conexiones - muestra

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

    tmp = tempfile.mkdtemp(prefix="carga-wrk-")
    for i, (_, r) in enumerate(objetivos, 1):
        with open(os.path.join(tmp, str(i)), "wb") as f:
            f.write(r.split(b"\r\n\r\n", 1)[1])
    with open(os.path.join(tmp, "carga.lua"), "w") as f:
        f.write(WRK_LUA)
    wrk = None
    if en_wrk > 0:
        hilos_wrk = max(1, min(4, en_wrk // 100))
        wrk = subprocess.Popen(
            ["wrk", "-t%d" % hilos_wrk, "-c%d" % en_wrk, "-d%ds" % segundos, "--timeout",
             "%ds" % int(PLAZO), "-s", os.path.join(tmp, "carga.lua"),
             "http://127.0.0.1:%d/" % puerto],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            env=dict(os.environ, CARGA_CUERPOS=tmp))

    hilo = threading.Thread(target=durante)
    hilo.start()

    async def todos():
        fin = time.monotonic() + segundos
        await asyncio.gather(*(trabajador(puerto, objetivos, fin, cuenta) for _ in range(muestra)))

    t0 = time.monotonic()
    asyncio.run(todos())
    duracion = time.monotonic() - t0
    hilo.join()
    salida_wrk = wrk.communicate()[0] if wrk else ""
    shutil.rmtree(tmp, ignore_errors=True)
    total = cuenta.bien + cuenta.mal
    p50, p99 = percentil(cuenta.latencias, 0.5), percentil(cuenta.latencias, 0.99)
    print("carga: %d conexiones (%d de wrk, %d de la muestra), %.0f s" % (conexiones, en_wrk, muestra,
                                                                        duracion))
    print("carga, muestra: %d respuestas (%.0f/s), %d incorrectas, %d plazos agotados, "
          "%d errores de conexión; p50 %.1f ms, p99 %.1f ms, máx %.1f ms"
          % (total, total / duracion, cuenta.mal, cuenta.plazos, cuenta.errores,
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
    if wrk:
        m = re.search(r"wrk: (\d+) buenas (\d+) malas p99 ([\d.]+) ms max ([\d.]+) ms "
                      r"errores (\d+) (\d+) (\d+) (\d+)", salida_wrk)
        if not m:
            print("carga, wrk: salida inesperada:\n" + salida_wrk)
            fallos.append("carga: wrk no dio su resumen")
        else:
            buenas, malas = int(m.group(1)), int(m.group(2))
            errores = [int(m.group(k)) for k in range(5, 9)]
            print("carga, wrk: %d respuestas (%.0f/s), %d incorrectas; p99 %s ms, máx %s ms "
                  "(sin contar la conexión); errores conexión %d, lectura %d, escritura %d, "
                  "plazos %d" % (buenas + malas, (buenas + malas) / duracion, malas, m.group(3),
                                 m.group(4), *errores))
            if malas or any(errores):
                fallos.append("carga: wrk vio respuestas incorrectas o errores")
            if float(m.group(3)) > 200:
                fallos.append("carga: p99 de wrk %s ms > 200 ms" % m.group(3))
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


def udp_del_puerto(puerto):
    """(cola de recepción, descartados) del socket UDP local en ese puerto."""
    datos = limites.udp_del_puerto(puerto)
    if datos is None:
        raise RuntimeError("no hay socket UDP en el puerto %d" % puerto)
    return datos


def fase_udp(a, par, puerto, datagramas, fallos):
    par.settimeout(30)
    _, origen = par.recvfrom(100)
    p_sock = origen[1]
    _, antes = udp_del_puerto(p_sock)
    for i in range(datagramas):
        # Un número, su complemento y relleno que depende de él: un byte cambiado se ve.
        par.sendto(b"<%06d %06d %s>" % (i, 999999 - i, (b"%x" % (i * 2654435761 % 2**32)) * 3), ("127.0.0.1", p_sock))
    # Se espera a que la consola haya sacado todo lo que el núcleo le guardó.
    quietas = 0
    fin = time.monotonic() + 120
    while quietas < 5 and time.monotonic() < fin:
        cola, _ = udp_del_puerto(p_sock)
        quietas = quietas + 1 if cola == 0 else 0
        time.sleep(0.2)
    _, despues = udp_del_puerto(p_sock)
    tirados = despues - antes
    t0 = time.monotonic()
    r = w.pedir(puerto, b"GET /lee_udp.qsc HTTP/1.0\r\n\r\n", timeout=300)
    cuerpo = r.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in r else b""
    leidos = re.findall(rb"<(\d{6}) (\d{6}) ([0-9a-f]+)>", cuerpo)
    sanos = [int(n) for n, c, x in leidos
             if int(n) + int(c) == 999999 and x == (b"%x" % (int(n) * 2654435761 % 2**32)) * 3]
    ordenados = all(x < y for x, y in zip(sanos, sanos[1:]))
    sobra = len(cuerpo) - sum(len(n) + len(c) + len(x) + 4 for n, c, x in leidos)
    print("udp: %d enviados, %d leídos (%d intactos, en orden: %s), %d descartados por el núcleo, "
          "%d bytes sueltos; lectura en %.1f s"
          % (datagramas, len(leidos), len(sanos), "sí" if ordenados else "NO", tirados, sobra,
             time.monotonic() - t0))
    if len(sanos) != len(leidos) or len(leidos) + tirados != datagramas or not ordenados or sobra:
        fallos.append("udp: datagramas perdidos o cambiados")


def fase_hilos(puerto, paginas, fallos):
    esperada_a = w.get(puerto, "/a.txt")

    def esperada(k):
        return b"".join(b"[eco %d%s]" % (k, l) for l in (b"a", b"b", b"c"))

    cuenta = {"bien": 0, "mal": 0, "otras": 0, "otras_mal": 0, "ejemplos": []}
    fin = [False]

    def otras():
        while not fin[0]:
            try:
                ok = w.get(puerto, "/a.txt") == esperada_a
            except OSError:
                ok = False
            cuenta["otras" if ok else "otras_mal"] += 1

    async def todas():
        sem = asyncio.Semaphore(100)

        async def una(k):
            async with sem:
                try:
                    r = await pedir(puerto, b"GET /hilos.qsc?k=%d HTTP/1.0\r\n\r\n" % k, plazo=120)
                except (OSError, asyncio.TimeoutError) as e:
                    r = repr(e).encode()
                if r.endswith(esperada(k)):
                    cuenta["bien"] += 1
                else:
                    cuenta["mal"] += 1
                    if len(cuenta["ejemplos"]) < 3:
                        cuenta["ejemplos"].append(r[-120:])

        await asyncio.gather(*(una(k) for k in range(paginas)))

    hilos = [threading.Thread(target=otras) for _ in range(4)]
    for h in hilos:
        h.start()
    t0 = time.monotonic()
    asyncio.run(todas())
    fin[0] = True
    for h in hilos:
        h.join()
    ok = sigue_sirviendo(puerto, esperada_a)
    print("hilos: %d páginas con 3 hilos cada una en %.1f s: %d correctas, %d no; otras peticiones "
          "%d bien, %d mal; sigue sirviendo: %s"
          % (paginas, time.monotonic() - t0, cuenta["bien"], cuenta["mal"], cuenta["otras"],
             cuenta["otras_mal"], "sí" if ok else "NO"))
    for e in cuenta["ejemplos"]:
        print("  ejemplo:", e)
    if cuenta["mal"] or cuenta["otras_mal"] or not ok:
        fallos.append("hilos: páginas sin respuesta o incorrectas")


TITULO_BIENVENIDA = "inicial de la Consola Quib"
BOTON_ACCION = (390, 331)


def zip_sitio():
    import io
    import zipfile
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("init.qsc", w.INIT)
        for i in range(200):
            z.writestr("sitio/p%03d.html" % i, os.urandom(2000).hex())
    return b.getvalue()


class RepositorioFalso:
    """Contesta la lista y la descripción por UDP como el de verdad; por TCP
    hace lo que diga el modo: "corta" (un trozo del zip y cierra), "muda" (no
    contesta nunca) o "mucho" (n bytes de basura y cierra)."""

    def __init__(self, direccion, modo, bytes_mucho=0):
        self.modo, self.bytes_mucho = modo, bytes_mucho
        self.zip = zip_sitio()
        self.corte = random.randint(1, len(self.zip) - 1)
        self.enviados = 0
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((direccion, 2000))
        self.tcp = socket.socket()
        self.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.tcp.bind((direccion, 2000))
        self.tcp.listen(5)
        self.abiertas = []
        self.fin = False
        for f in (self._udp, self._tcp):
            threading.Thread(target=f, daemon=True).start()

    def _udp(self):
        while not self.fin:
            datos, origen = self.udp.recvfrom(1000)
            if datos == b"PACKS":
                self.udp.sendto(b"PACKS:1,Sitio de inicio:", origen)
            elif datos == b"PACKS1":
                self.udp.sendto(b"PACK:1:Sitio de inicio:de%20prueba:sitio:", origen)

    def _tcp(self):
        while not self.fin:
            c, _ = self.tcp.accept()
            self.abiertas.append(c)
            c.recv(100)
            try:
                if self.modo == "corta":
                    c.sendall(self.zip[:self.corte])
                    self.enviados = self.corte
                elif self.modo == "mucho":
                    trozo = os.urandom(1 << 20)
                    while self.enviados < self.bytes_mucho:
                        c.sendall(trozo)
                        self.enviados += len(trozo)
                if self.modo != "muda":
                    c.close()
            except OSError:
                pass

    def cerrar(self):
        self.fin = True
        for s in [self.udp, self.tcp] + self.abiertas:
            s.close()


def pico_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for linea in f:
            if linea.startswith("VmHWM:"):
                return int(linea.split()[1])
    return -1


def fase_repositorio(modo, megas, fallos):
    with Arnes(arrancar=False) as a:
        repo = RepositorioFalso(a.entorno["QUIBZELT_REPOSITORIO"], modo, megas << 20)
        try:
            a.arrancar()
            ventana = a.esperar_ventana(TITULO_BIENVENIDA, timeout=30)
            a.esperar_registro(r"boton: Incluir \| sitio", 30)
            antes = pico_kb(a.proceso.pid)
            t0 = time.monotonic()
            a.clic_en_ventana(ventana, *BOTON_ACCION)
            m = a.esperar_registro(r"Guardando del repositorio: (\d+) bytes", 600)
            guardados = int(m.group(1))
            tiempo = time.monotonic() - t0
            # Con algún byte recibido el diálogo se va, se desempaquete o no; sin
            # ninguno, queda abierto y deja volver a pedir.
            time.sleep(2)
            vivo = a.proceso.poll() is None
            abierto = bool(a.ventanas(TITULO_BIENVENIDA))
            if os.environ.get("CARGA_TRAZA"):
                print(a.registro().split("Guardando del repositorio")[-1][-3000:])
            bien = vivo and abierto == (guardados == 0)
            print("repositorio %s: enviados %d bytes, guardados %d en %.1f s; consola viva: %s; "
                  "diálogo %s; pico de memoria %d KB (%+d KB)"
                  % (modo, repo.enviados, guardados, tiempo, "sí" if vivo else "NO",
                     "abierto" if abierto else "cerrado", pico_kb(a.proceso.pid) if vivo else -1,
                     (pico_kb(a.proceso.pid) - antes) if vivo else 0))
            if not bien:
                fallos.append("repositorio %s" % modo)
        finally:
            repo.cerrar()


FASES = ("carga", "rotos", "udp", "hilos", "repositorio", "registro", "formas", "inundacion",
         "descriptores", "especiales", "senales")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--solo", default="",
                   help="fases que se corren, separadas por comas (vacío: todas): " + ",".join(FASES))
    p.add_argument("--conexiones", type=int, default=1000)
    p.add_argument("--segundos", type=float, default=60)
    p.add_argument("--silenciosos", type=int, default=500)
    p.add_argument("--aleatorias", type=int, default=10000)
    p.add_argument("--datagramas", type=int, default=100000)
    p.add_argument("--paginas-hilos", type=int, default=100)
    p.add_argument("--repositorio", default="corta,muda,mucho",
                   help="casos del repositorio roto, separados por comas (vacío: ninguno)")
    p.add_argument("--repositorio-mb", type=int, default=1024)
    p.add_argument("--registro", type=int, default=16000, help="peticiones con ruta larga")
    p.add_argument("--registro-kb", type=int, default=200, help="largo de cada ruta")
    p.add_argument("--formas", type=int, default=60000,
                   help="peticiones de un script con otras formas de su ruta")
    p.add_argument("--inundacion", type=float, default=60, help="segundos de datagramas")
    p.add_argument("--inundacion-bytes", type=int, default=65000, help="largo de cada datagrama")
    p.add_argument("--calladas", type=int, default=5000,
                   help="conexiones calladas contra la consola con 1024 descriptores")
    p.add_argument("--sockets", type=int, default=30000, help="sockets numerados de una página")
    p.add_argument("--tope-mb", type=int, default=4096,
                   help="RSS a la que el vigía mata la consola de las fases de límites")
    args = p.parse_args()
    solo = set(filter(None, args.solo.split(",")))
    if solo - set(FASES):
        p.error("fases desconocidas: " + ",".join(sorted(solo - set(FASES))))

    def toca(fase):
        return not solo or fase in solo

    import resource
    blando, duro = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(blando, min(duro, 65536)), duro))

    fallos = []
    if any(toca(f) for f in ("carga", "rotos", "udp", "hilos")):
        par = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        par.bind(("127.0.0.1", 0))
        with Arnes(carpeta=carpeta(par.getsockname()[1])) as a:
            puerto = w.puerto(a)
            pid = a.proceso.pid
            for _ in range(50):
                w.get(puerto, "/pagina.qsc?q=uno")
            fresco = rss_kb(pid)
            print("memoria: %d KB al empezar" % fresco)
            if toca("carga") and args.conexiones:
                fase_carga(a, puerto, args.conexiones, args.segundos, fallos)
                print("memoria: %d KB tras la carga" % rss_kb(pid))
            if toca("rotos"):
                fase_rotos(puerto, args.silenciosos, args.aleatorias, fallos)
            if toca("udp") and args.datagramas:
                fase_udp(a, par, puerto, args.datagramas, fallos)
            if toca("hilos") and args.paginas_hilos:
                fase_hilos(puerto, args.paginas_hilos, fallos)
            print("memoria: %d KB al acabar (%+d KB)" % (rss_kb(pid), rss_kb(pid) - fresco))
            if a.proceso.poll() is not None:
                fallos.append("la consola terminó (código %s)" % a.proceso.returncode)
    if toca("repositorio"):
        for modo in filter(None, args.repositorio.split(",")):
            fase_repositorio(modo, args.repositorio_mb, fallos)
    tope = args.tope_mb * 1024
    if toca("registro") and args.registro:
        limites.fase_registro(args.registro, args.registro_kb, tope, fallos)
    if toca("formas") and args.formas:
        limites.fase_formas(args.formas, tope, fallos)
    if toca("inundacion") and args.inundacion:
        limites.fase_inundacion(args.inundacion, args.inundacion_bytes, tope, fallos)
    if toca("descriptores") and (args.calladas or args.sockets):
        limites.fase_descriptores(args.calladas, args.sockets, tope, fallos)
    if toca("especiales"):
        limites.fase_especiales(tope, fallos)
    if toca("senales"):
        limites.fase_senales(tope, fallos)
    for f in fallos:
        print("FALLO:", f)
    sys.exit(1 if fallos else 0)


if __name__ == "__main__":
    main()
