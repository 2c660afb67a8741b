"""Lo común a las fases de límites (limites.py): la consola de cada fase, con
su HOME nuevo, su vigía de la RSS y su memoria de partida; las peticiones con
un plazo total; y el veredicto de cada fase.

Un vigía mira la RSS de la consola cada 50 ms y la mata con SIGKILL si pasa
del tope (--tope-mb): una consola que crece sin límite no se lleva la máquina.
"""

import contextlib
import os
import shlex
import shutil
import signal
import socket
import tempfile
import threading
import time

from arnes import Arnes, BINARIO  # noqa: E402
import web_comun as w  # noqa: E402

A_TXT = "".join(chr(65 + i % 26) for i in range(1024))
MB = 1024


def rss_kb(pid, campo="VmRSS"):
    try:
        with open("/proc/%d/status" % pid) as f:
            for linea in f:
                if linea.startswith(campo + ":"):
                    return int(linea.split()[1])
    except OSError:
        pass
    return -1


def descriptores(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return -1


def limite_ficheros(pid):
    """(blando, duro) de RLIMIT_NOFILE del proceso, como texto."""
    try:
        with open("/proc/%d/limits" % pid) as f:
            for linea in f:
                if linea.startswith("Max open files"):
                    campos = linea.split()
                    return campos[3], campos[4]
    except OSError:
        pass
    return "?", "?"


def cpu_s(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            campos = f.read().rsplit(")", 1)[1].split()
        return (int(campos[11]) + int(campos[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0


def percentil(valores, p):
    if not valores:
        return 0.0
    v = sorted(valores)
    return v[min(len(v) - 1, int(len(v) * p))]


def pedir_acotado(puerto, peticion, plazo, tope=64 << 20):
    """(respuesta, segundos, cómo acabó): "entera", "plazo", "tope" o el error.
    Todo con un plazo total: un servidor colgado se ve como un plazo agotado."""
    t0 = time.monotonic()
    fin = t0 + plazo
    trozos, total = [], 0

    def fuera(como):
        return b"".join(trozos), time.monotonic() - t0, como

    try:
        s = socket.create_connection(("127.0.0.1", puerto), timeout=plazo)
    except socket.timeout:
        return fuera("plazo")
    except OSError as e:
        return fuera("error de conexión (%s)" % e)
    with s:
        try:
            s.settimeout(max(0.01, fin - time.monotonic()))
            s.sendall(peticion)
            while True:
                resto = fin - time.monotonic()
                if resto <= 0:
                    return fuera("plazo")
                s.settimeout(resto)
                t = s.recv(1 << 16)
                if not t:
                    return fuera("entera")
                trozos.append(t)
                total += len(t)
                if total > tope:
                    return fuera("tope")
        except socket.timeout:
            return fuera("plazo")
        except OSError as e:
            return fuera("error (%s)" % e)


def get_acotado(puerto, ruta, plazo, tope=64 << 20):
    if isinstance(ruta, str):
        ruta = ruta.encode("latin-1")
    return pedir_acotado(puerto, b"GET " + ruta + b" HTTP/1.0\r\n\r\n", plazo, tope)


def cuerpo(respuesta):
    return respuesta.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in respuesta else b""


def estado(respuesta):
    return respuesta.split(b"\r\n", 1)[0].decode("latin-1", "replace") if respuesta else "(nada)"


class Vigia(threading.Thread):
    """La RSS de la consola cada 50 ms: guarda el pico y la mata si pasa del tope."""

    def __init__(self, pid, tope_kb):
        super().__init__(daemon=True)
        self.pid, self.tope = pid, tope_kb
        self.pico = 0
        self.matada = None
        self.t0 = time.monotonic()
        self._fin = threading.Event()
        self.start()

    def run(self):
        while not self._fin.wait(0.05):
            r = rss_kb(self.pid)
            if r < 0:
                return
            self.pico = max(self.pico, r)
            if r > self.tope:
                try:
                    os.kill(self.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.matada = time.monotonic() - self.t0
                return

    def parar(self):
        self._fin.set()
        self.join()


class Consola:
    """Una consola para una sola fase, con su vigía y su RSS de partida."""

    def __init__(self, a, puerto, tope_kb):
        self.a, self.puerto = a, puerto
        self.pid = a.proceso.pid
        self.tope_kb = tope_kb
        self.fresco = rss_kb(self.pid)
        self.vigia = Vigia(self.pid, tope_kb)

    def viva(self):
        return self.a.proceso.poll() is None

    def pico_kb(self):
        return max(self.vigia.pico, rss_kb(self.pid, "VmHWM"))

    def muerte(self):
        """Por qué ya no está, o None."""
        if self.viva():
            return None
        if self.vigia.matada is not None:
            return ("el vigía la mató a los %.1f s al pasar de %d MB"
                    % (self.vigia.matada, self.tope_kb // MB))
        return "terminó sola (código %s)" % self.a.proceso.returncode

    def memoria(self):
        """El texto de la memoria: fresca, ahora, pico y crecimiento."""
        ahora = rss_kb(self.pid)
        pico = self.pico_kb()
        texto = "RSS fresca %d MB" % (self.fresco // MB)
        if ahora >= 0:
            texto += ", al acabar %d MB (%+d MB)" % (ahora // MB, (ahora - self.fresco) // MB)
        return texto + ", pico %d MB (%+d MB)" % (pico // MB, (pico - self.fresco) // MB)

    def sirve(self, plazo=10):
        r, t, como = get_acotado(self.puerto, "/a.txt", plazo)
        return como == "entera" and cuerpo(r) == A_TXT.encode(), t


def envoltorio(directorio, limite):
    """Un ejecutable que arranca la consola con otro límite de descriptores;
    prlimit hace exec, así que el pid sigue siendo el de la consola."""
    ruta = os.path.join(directorio, "quibzelt")
    with open(ruta, "w") as f:
        f.write('#!/bin/sh\nexec prlimit --nofile=%s -- %s "$@"\n' % (limite, shlex.quote(BINARIO)))
    os.chmod(ruta, 0o755)
    return ruta


@contextlib.contextmanager
def consola(ficheros, tope_kb, limite=None):
    tmp = tempfile.mkdtemp(prefix="carga-limites-")
    try:
        carpeta = {"init.qsc": w.INIT, "a.txt": A_TXT}
        carpeta.update(ficheros)
        binario = envoltorio(tmp, limite) if limite else None
        # Sin la traza: cada entrada del registro iría entera a un fichero.
        with Arnes(carpeta=carpeta, binario=binario,
                   entorno_extra={"QT_LOGGING_RULES": "quibzelt.*.debug=false"}) as a:
            puerto = w.puerto(a, timeout=30)
            for _ in range(50):
                w.get(puerto, "/a.txt")
            c = Consola(a, puerto, tope_kb)
            try:
                yield c
            finally:
                c.vigia.parar()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def veredicto(fase, problemas, fallos):
    if problemas:
        print("%s: NO CUMPLE: %s" % (fase, "; ".join(problemas)))
        fallos.extend("%s: %s" % (fase, p) for p in problemas)
    else:
        print("%s: cumple" % fase)


def repartir(c, peticiones, atender, mirar=None, cada=0.2):
    """Las peticiones 0..N-1 repartidas entre 8 hilos mientras la consola viva:
    atender(i) hace la i. mirar() corre en este hilo cada `cada` segundos
    mientras tanto. Devuelve los segundos que tardaron."""
    cerrojo = threading.Lock()
    siguiente = iter(range(peticiones))

    def trabajador():
        while c.viva():
            with cerrojo:
                i = next(siguiente, None)
            if i is None:
                return
            atender(i)

    t0 = time.monotonic()
    hilos = [threading.Thread(target=trabajador) for _ in range(8)]
    for h in hilos:
        h.start()
    while any(h.is_alive() for h in hilos):
        time.sleep(cada)
        if mirar:
            mirar(time.monotonic() - t0)
    for h in hilos:
        h.join()
    return time.monotonic() - t0
