"""Arnés de las pruebas de extremo a extremo: el binario real bajo Xvfb con trayer.

Solo biblioteca estándar de Python, más los programas Xvfb, trayer, xdotool,
xwininfo (x11-utils) y xwd (x11-apps).

Uso:

    from arnes import Arnes

    with Arnes(carpeta={"init.qsc": "#ponTCP;", "web/index.html": "<p>hola</p>"}) as a:
        a.esperar_registro("Inicio")           # la consola ya ha arrancado
        a.clic_bandeja(3)                       # clic derecho en el icono
        ventana = a.esperar_ventana("^Consola Quib\\(Zelt\\)$")
        a.captura("/tmp/consola.png", ventana)
        codigo = a.parar()                      # termina y limpia

Cada Arnes crea su propia carpeta temporal, que hace de HOME y TMPDIR (y un
XDG_RUNTIME_DIR con permisos 0700), arranca un Xvfb en un número de pantalla
libre (-displayfd), arranca trayer en él, espera a que la bandeja exista y
arranca la consola ($QUIBZELT_BIN). Al salir del bloque `with` (o con
`cerrar()`) se matan todos los procesos y se borra la carpeta, pase lo que pase.

- `carpeta`: None (sin carpeta del usuario) o un dict {ruta relativa: str|bytes}
  con el contenido de ~/.ZeltZelt/ ("sub/" con valor None crea solo la carpeta).
- `bandeja=False`: sin trayer, la pantalla no tiene bandeja.
- `arrancar=False` para preparar el entorno sin arrancar la consola; luego
  `a.arrancar()`. Se pueden arrancar más consolas con `a.arrancar()`: cada una
  devuelve su subprocess.Popen (la primera queda en `a.proceso`).
- El entorno lleva QUIBZELT_REPOSITORIO con una dirección 127.x.y.z propia
  (`direccion_loopback()`), donde solo contesta el repositorio que la prueba
  arranque en ella.
- `a.casa`: la carpeta HOME; `a.raiz`: ~/.ZeltZelt/; `a.entorno`: el entorno.
- `a.registro()`: todo lo que la consola ha escrito en stderr; el registro de
  eventos sale ahí entero gracias a QT_LOGGING_RULES ("quibzelt.registro: hora
  origen evento | valor"), y las etiquetas y globos de la bandeja como
  "quibzelt.bandeja: ...". `a.esperar_registro(patron)` espera una expresión
  regular en ese texto y devuelve el objeto de coincidencia.
- `a.urls_abiertas()`: las direcciones que la consola ha mandado abrir; un
  xdg-open de mentira, primero en el PATH, las apunta en un fichero.
- Ventanas: `esperar_ventana(nombre, clase=None, visible=True)`,
  `ventanas(nombre=None, clase=None, visible=True)`, `esperar_sin_ventana(...)`,
  `clic_en_ventana(ventana, x, y, boton=1)`, `teclas(ventana, "Return")`.
- Bandeja: `iconos_bandeja()` da [(id, x, y, ancho, alto)] de los iconos
  empotrados en trayer; `clic_bandeja(boton=1, indice=0)`; `doble_clic_bandeja()`.
- `captura(ruta_png, ventana=None)`: PNG de la pantalla o de una ventana.
- `parar(timeout)`: termina la consola (SIGTERM, luego SIGKILL) y devuelve su
  código; `esperar_fin(timeout)` espera a que acabe sola y devuelve su código.
"""

import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib

BINARIO = os.environ.get("QUIBZELT_BIN", "")

# Lo que se espera, como mucho, a algo que tiene que pasar (segundos). No mide la
# velocidad: cada espera acaba en cuanto se cumple lo esperado, y el plazo solo
# corta la prueba que, si no, se quedaría colgada. Holgado para una máquina de
# dos núcleos ocupada en otras cosas.
PLAZO = 120


class ErrorArnes(Exception):
    pass


def direccion_loopback():
    """Una dirección 127.x.y.z al azar (Linux lleva todo 127.0.0.0/8 a lo)."""
    import random
    return "127.%d.%d.%d" % (random.randint(1, 254), random.randint(0, 255), random.randint(2, 254))


def _esperar(condicion, timeout, que):
    fin = time.monotonic() + timeout
    while True:
        valor = condicion()
        if valor:
            return valor
        if time.monotonic() > fin:
            raise ErrorArnes("tiempo agotado esperando " + que)
        time.sleep(0.05)


class Arnes:
    def __init__(self, carpeta=None, arrancar=True, argumentos=(), entorno_extra=None, binario=None,
                 bandeja=True):
        self._con_bandeja = bandeja
        self.binario = binario or BINARIO
        if not self.binario or not os.access(self.binario, os.X_OK):
            raise ErrorArnes("QUIBZELT_BIN no apunta a un ejecutable: %r" % self.binario)
        self._procesos = []
        self._salidas = []
        self.proceso = None
        self.tmp = tempfile.mkdtemp(prefix="quib-e2e-")
        try:
            self._preparar(carpeta, entorno_extra or {})
            if arrancar:
                self.arrancar(argumentos)
        except BaseException:
            self.cerrar()
            raise

    # -- entorno -------------------------------------------------------------

    def _preparar(self, carpeta, extra):
        self.casa = os.path.join(self.tmp, "casa")
        self.raiz = os.path.join(self.casa, ".ZeltZelt") + "/"
        runtime = os.path.join(self.tmp, "runtime")
        binarios = os.path.join(self.tmp, "bin")
        for d in (self.casa, runtime, binarios):
            os.makedirs(d)
        os.chmod(runtime, 0o700)
        self._fichero_urls = os.path.join(self.tmp, "urls.txt")
        xdg = os.path.join(binarios, "xdg-open")
        with open(xdg, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % self._fichero_urls)
        os.chmod(xdg, 0o755)

        if carpeta is not None:
            os.makedirs(self.raiz)
            for ruta, contenido in carpeta.items():
                destino = os.path.join(self.raiz, ruta)
                if contenido is None or ruta.endswith("/"):
                    os.makedirs(destino, exist_ok=True)
                    continue
                os.makedirs(os.path.dirname(destino), exist_ok=True)
                with open(destino, "wb") as f:
                    f.write(contenido.encode("latin-1") if isinstance(contenido, str) else contenido)

        entorno = dict(os.environ)
        # Sin bus de sesión Qt usa la bandeja XEmbed de trayer; sin plataforma forzada.
        for v in ("DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "BROWSER",
                  "DEFAULT_BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "USERNAME"):
            entorno.pop(v, None)
        entorno.update({
            "HOME": self.casa,
            "TMPDIR": self.casa,
            "XDG_RUNTIME_DIR": runtime,
            "PATH": binarios + os.pathsep + entorno.get("PATH", "/usr/bin:/bin"),
            "QT_QPA_PLATFORM": "xcb",
            "QT_LOGGING_RULES": "quibzelt.*.debug=true",
            "LC_ALL": "C.UTF-8",
            # Un repositorio que corra en esta máquina no contesta a la bienvenida
            # de la prueba: cada arnés pregunta a una dirección de loopback suya.
            "QUIBZELT_REPOSITORIO": direccion_loopback(),
        })
        entorno.update(extra)
        self.entorno = entorno

        self._xvfb()
        if self._con_bandeja:
            self._trayer()

    def _lanzar(self, orden, **kw):
        p = subprocess.Popen(orden, env=self.entorno, start_new_session=True, **kw)
        self._procesos.append(p)
        return p

    def _xvfb(self):
        lectura, escritura = os.pipe()
        self._x = self._lanzar(
            ["Xvfb", "-displayfd", str(escritura), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(escritura,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(escritura)
        numero = b""
        fin = time.monotonic() + PLAZO
        with os.fdopen(lectura, "rb") as f:
            while not numero.endswith(b"\n"):
                if time.monotonic() > fin or self._x.poll() is not None:
                    raise ErrorArnes("Xvfb no arrancó")
                trozo = f.read(1)
                if not trozo:
                    raise ErrorArnes("Xvfb no dio su número de pantalla")
                numero += trozo
        self.pantalla = ":" + numero.decode().strip()
        self.entorno["DISPLAY"] = self.pantalla

    def _trayer(self):
        self._bandeja = self._lanzar(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
             "--transparent", "false", "--expand", "true", "--SetDockType", "true"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _esperar(lambda: self._panel(), PLAZO, "la bandeja de trayer")

    def _panel(self):
        ids = self.ventanas(nombre="^panel$", visible=False, clase="trayer")
        return ids[0] if ids else None

    # -- la consola ------------------------------------------------------------

    def arrancar(self, argumentos=()):
        salida = tempfile.TemporaryFile(dir=self.tmp)
        p = self._lanzar([self.binario] + list(argumentos), stdout=salida, stderr=subprocess.STDOUT)
        self._salidas.append(salida)
        if self.proceso is None:
            self.proceso = p
            self._salida = salida
        return p

    def registro(self, proceso=None):
        salida = self._salida if proceso is None else self._salidas[self._procesos_consola().index(proceso)]
        salida.flush()
        salida.seek(0)
        return salida.read().decode("utf-8", "replace")

    def _procesos_consola(self):
        return [p for p in self._procesos if p.args and p.args[0] == self.binario]

    def esperar_registro(self, patron, timeout=PLAZO, proceso=None):
        expresion = re.compile(patron)
        return _esperar(lambda: expresion.search(self.registro(proceso)), timeout,
                        "%r en el registro" % patron)

    def urls_abiertas(self):
        try:
            with open(self._fichero_urls) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def esperar_fin(self, timeout=PLAZO, proceso=None):
        p = proceso or self.proceso
        try:
            return p.wait(timeout)
        except subprocess.TimeoutExpired:
            raise ErrorArnes("la consola no terminó")

    def parar(self, timeout=PLAZO, proceso=None):
        p = proceso or self.proceso
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        return p.returncode

    def cerrar(self):
        for p in reversed(self._procesos):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for p in reversed(self._procesos):
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait()
        for s in self._salidas:
            s.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.cerrar()

    # -- X11 -------------------------------------------------------------------

    def _x11(self, *orden):
        r = subprocess.run(list(orden), env=self.entorno, capture_output=True, text=True, timeout=PLAZO)
        return r.stdout

    def ventanas(self, nombre=None, clase=None, visible=True):
        """Ids de las ventanas cuyo título (y clase) casan con las expresiones dadas."""
        def buscar(campo, patron):
            orden = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + [campo, patron]
            return [int(x) for x in self._x11(*orden).split()]

        if nombre is None and clase is None:
            return buscar("--name", "")
        ids = buscar("--name", nombre) if nombre is not None else buscar("--class", clase)
        if nombre is not None and clase is not None:
            otras = set(buscar("--class", clase))
            ids = [i for i in ids if i in otras]
        return ids

    def esperar_ventana(self, nombre=None, clase=None, timeout=PLAZO):
        ids = _esperar(lambda: self.ventanas(nombre, clase), timeout, "la ventana %r" % (nombre or clase))
        return ids[0]

    def esperar_sin_ventana(self, nombre=None, clase=None, timeout=PLAZO):
        _esperar(lambda: not self.ventanas(nombre, clase), timeout,
                 "que desaparezca la ventana %r" % (nombre or clase))

    def geometria(self, ventana):
        texto = self._x11("xwininfo", "-id", str(ventana))
        valor = lambda clave: int(re.search(clave + r":\s+(-?\d+)", texto).group(1))
        return (valor("Absolute upper-left X"), valor("Absolute upper-left Y"), valor("Width"),
                valor("Height"))

    def iconos_bandeja(self):
        panel = self._panel()
        if panel is None:
            return []
        texto = self._x11("xwininfo", "-tree", "-id", str(panel))
        iconos, vistos = [], set()
        for m in re.finditer(r"^\s+(0x[0-9a-f]+) .*?(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$",
                             texto, re.M):
            ancho, alto = int(m.group(2)), int(m.group(3))
            sitio = (int(m.group(4)), int(m.group(5)), ancho, alto)
            # trayer mete cada icono en una ventana suya del mismo tamaño: se cuenta una vez.
            if ancho > 1 and alto > 1 and sitio not in vistos:
                vistos.add(sitio)
                iconos.append((int(m.group(1), 16), int(m.group(4)), int(m.group(5)), ancho, alto))
        return iconos

    def esperar_icono(self, timeout=PLAZO):
        return _esperar(lambda: self.iconos_bandeja(), timeout, "el icono en la bandeja")[0]

    def clic_bandeja(self, boton=1, indice=0, veces=1):
        _, x, y, ancho, alto = _esperar(lambda: self.iconos_bandeja(), PLAZO, "el icono")[indice]
        orden = ["xdotool", "mousemove", str(x + ancho // 2), str(y + alto // 2), "click"]
        if veces > 1:
            orden += ["--repeat", str(veces), "--delay", "80"]
        self._x11(*(orden + [str(boton)]))

    def doble_clic_bandeja(self, indice=0):
        self.clic_bandeja(1, indice, veces=2)

    def clic_en_ventana(self, ventana, x, y, boton=1):
        self._x11("xdotool", "mousemove", "--window", str(ventana), str(x), str(y), "click", str(boton))

    def teclas(self, ventana, *teclas):
        # Sin gestor de ventanas el foco se da a mano.
        self._x11("xdotool", "windowfocus", "--sync", str(ventana))
        self._x11("xdotool", "key", "--clearmodifiers", *teclas)

    def raton_en(self, x, y):
        self._x11("xdotool", "mousemove", str(x), str(y))

    # -- capturas --------------------------------------------------------------

    def captura(self, ruta_png, ventana=None):
        orden = ["xwd", "-silent"] + (["-id", str(ventana)] if ventana else ["-root"])
        datos = subprocess.run(orden, env=self.entorno, capture_output=True, timeout=PLAZO, check=True).stdout
        ancho, alto, filas = _xwd_a_rgb(datos)
        with open(ruta_png, "wb") as f:
            f.write(_png(ancho, alto, filas))
        return ruta_png

    def pixel(self, ventana, x, y):
        datos = subprocess.run(["xwd", "-silent", "-id", str(ventana)], env=self.entorno,
                               capture_output=True, timeout=PLAZO, check=True).stdout
        ancho, _, filas = _xwd_a_rgb(datos)
        fila = filas[y]
        return tuple(fila[3 * x:3 * x + 3])


def _xwd_a_rgb(datos):
    campos = struct.unpack(">25I", datos[:100])
    (cabecera, _version, formato, _prof, ancho, alto, _xoff, orden_bytes, _unidad, _orden_bits, _relleno,
     bpp, por_linea, _clase, rmask, gmask, bmask, _bits, _entradas, ncolores) = campos[:20]
    if formato != 2 or bpp not in (24, 32):
        raise ErrorArnes("formato xwd no soportado (%d, %d bpp)" % (formato, bpp))
    inicio = cabecera + ncolores * 12
    paso = bpp // 8
    orden = "<" if orden_bytes == 0 else ">"

    def desplazamiento(mascara):
        return (mascara & -mascara).bit_length() - 1

    rs, gs, bs = desplazamiento(rmask), desplazamiento(gmask), desplazamiento(bmask)
    filas = []
    for y in range(alto):
        linea = datos[inicio + y * por_linea:inicio + y * por_linea + ancho * paso]
        fila = bytearray()
        if paso == 4:
            for (p,) in struct.iter_unpack(orden + "I", linea):
                fila += bytes(((p & rmask) >> rs, (p & gmask) >> gs, (p & bmask) >> bs))
        else:
            for i in range(0, len(linea), 3):
                p = int.from_bytes(linea[i:i + 3], "little" if orden == "<" else "big")
                fila += bytes(((p & rmask) >> rs, (p & gmask) >> gs, (p & bmask) >> bs))
        filas.append(bytes(fila))
    return ancho, alto, filas


def _png(ancho, alto, filas):
    def trozo(tipo, datos):
        return (struct.pack(">I", len(datos)) + tipo + datos
                + struct.pack(">I", zlib.crc32(tipo + datos) & 0xFFFFFFFF))

    crudo = b"".join(b"\x00" + f for f in filas)
    return (b"\x89PNG\r\n\x1a\n" + trozo(b"IHDR", struct.pack(">IIBBBBB", ancho, alto, 8, 2, 0, 0, 0))
            + trozo(b"IDAT", zlib.compress(crudo, 6)) + trozo(b"IEND", b""))
