"""Páginas vistas por un navegador de verdad (Chromium sin pantalla)."""

import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arnes import PLAZO, Arnes  # noqa: E402
import web_comun as w  # noqa: E402

CHROMIUM = "/usr/bin/chromium"

PAGINA = ('#echo "<html><head><meta charset=\'utf-8\'></head><body><h1 id=\'saludo\'>Hola, " & $S_nombre & "</h1>";\n'
          '#echo "<p>" & $S_n & "</p></body></html>";\n')


OPCIONES = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--no-first-run"]


class Chromium:
    """Chromium manejado por su protocolo de depuración sobre dos tuberías
    (órdenes por su descriptor 3, respuestas por el 4, cada mensaje acabado en NUL)."""

    def __init__(self, entorno, carpeta):
        ordenes_r, self._ordenes = os.pipe()
        self._respuestas, respuestas_w = os.pipe()

        def en_el_hijo():
            os.dup2(ordenes_r, 3)
            os.dup2(respuestas_w, 4)

        self._perfil = tempfile.mkdtemp(prefix="quib-chromium-", dir=carpeta)
        self._proceso = subprocess.Popen(
            [CHROMIUM] + OPCIONES + ["--remote-debugging-pipe", "--user-data-dir=" + self._perfil,
                                     "about:blank"],
            env=entorno, pass_fds=(3, 4), preexec_fn=en_el_hijo,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(ordenes_r)
        os.close(respuestas_w)
        self._pendiente = b""
        self._numero = 0
        # La pestaña de about:blank puede tardar algo en aparecer.
        fin = time.monotonic() + PLAZO
        paginas = []
        while not paginas and time.monotonic() < fin:
            paginas = [t for t in self.orden("Target.getTargets")["targetInfos"] if t["type"] == "page"]
            if not paginas:
                time.sleep(0.1)
        if not paginas:
            self.cerrar()
            raise RuntimeError("chromium sin pestaña")
        self._sesion = self.orden("Target.attachToTarget", targetId=paginas[0]["targetId"],
                                  flatten=True)["sessionId"]

    def orden(self, metodo, timeout=PLAZO, sesion=None, **parametros):
        self._numero += 1
        mensaje = {"id": self._numero, "method": metodo, "params": parametros}
        if sesion:
            mensaje["sessionId"] = sesion
        os.write(self._ordenes, json.dumps(mensaje).encode() + b"\0")
        fin = time.monotonic() + timeout
        while True:
            while b"\0" in self._pendiente:
                texto, self._pendiente = self._pendiente.split(b"\0", 1)
                respuesta = json.loads(texto)
                if respuesta.get("id") == self._numero:
                    if "error" in respuesta:
                        raise RuntimeError("%s: %s" % (metodo, respuesta["error"]))
                    return respuesta["result"]
            listos, _, _ = select.select([self._respuestas], [], [], max(0.0, fin - time.monotonic()))
            if not listos:
                raise TimeoutError(metodo)
            trozo = os.read(self._respuestas, 65536)
            if not trozo:
                raise RuntimeError("chromium se cerró")
            self._pendiente += trozo

    def ir(self, url):
        self.orden("Page.navigate", sesion=self._sesion, url=url)

    def evaluar(self, expresion):
        r = self.orden("Runtime.evaluate", sesion=self._sesion, expression=expresion, returnByValue=True)
        return r["result"].get("value")

    def esperar(self, expresion, esperado, timeout=PLAZO):
        """Espera a que la expresión dé lo esperado (la página puede estar cambiando)."""
        fin = time.monotonic() + timeout
        visto = None
        while time.monotonic() < fin:
            try:
                visto = self.evaluar(expresion)
            except RuntimeError:
                visto = None
            if visto == esperado:
                return
            time.sleep(0.1)
        raise AssertionError("%s dio %r, no %r" % (expresion, visto, esperado))

    def cerrar(self):
        self._proceso.kill()
        self._proceso.wait()
        os.close(self._ordenes)
        os.close(self._respuestas)
        shutil.rmtree(self._perfil, ignore_errors=True)


DONDE = "location.pathname + ' | ' + document.querySelector('h1').textContent"


@unittest.skipUnless(os.access(CHROMIUM, os.X_OK), "sin chromium")
class Navegador(unittest.TestCase):
    def test_carpeta_sin_barra_lleva_a_la_carpeta(self):
        # Sin la "/" final, los enlaces "./nombre" del listado irían a la carpeta de arriba.
        carpeta = {"init.qsc": w.INIT, "sitio/notas/nota.txt": "hola", "sitio/otra.txt": "o"}
        with Arnes(carpeta=carpeta) as a:
            base = "http://127.0.0.1:%d" % w.puerto(a)
            entorno = dict(a.entorno)
            entorno.pop("DISPLAY", None)
            navegador = Chromium(entorno, a.tmp)
            try:
                navegador.ir(base + "/sitio")
                navegador.esperar(DONDE, "/sitio/ | Directorio: /sitio/")
                navegador.evaluar("document.querySelector(\"a[href='./notas/']\").click()")
                navegador.esperar(DONDE, "/sitio/notas/ | Directorio: /sitio/notas/")
                navegador.evaluar("document.querySelector(\"a[href='./nota.txt']\").click()")
                navegador.esperar("location.pathname + ' | ' + document.body.innerText",
                                  "/sitio/notas/nota.txt | hola")
            finally:
                navegador.cerrar()
            # El navegador pidió la carpeta sin "/" y luego con ella.
            rutas = re.findall(r"Quib\(Zelt\) TCP:80:ruta \| (.*)", a.registro())
            self.assertIn("/sitio", rutas)
            self.assertIn("/sitio/", rutas[rutas.index("/sitio"):])


    def test_script_con_consulta_en_el_dom(self):
        with Arnes(carpeta={"init.qsc": w.INIT, "saludo.qsc": PAGINA}) as a:
            puerto = w.puerto(a)
            perfil = tempfile.mkdtemp(prefix="quib-chromium-", dir=a.tmp)
            url = "http://127.0.0.1:%d/saludo.qsc?nombre=Ana+Mar%%C3%%ADa&n=42" % puerto
            entorno = dict(a.entorno)
            entorno.pop("DISPLAY", None)
            r = subprocess.run(
                [CHROMIUM] + OPCIONES + ["--user-data-dir=" + perfil, "--dump-dom", url],
                env=entorno, capture_output=True, timeout=PLAZO)
            shutil.rmtree(perfil, ignore_errors=True)
            dom = r.stdout.decode("utf-8", "replace")
            self.assertIn('<h1 id="saludo">Hola, Ana María</h1>', dom, r.stderr.decode("utf-8", "replace")[-2000:])
            self.assertIn("<p>42</p>", dom)


if __name__ == "__main__":
    unittest.main()
