"""Un usuario nuevo: sin carpeta, la bienvenida lista los paquetes del
repositorio de prueba, el botón instala el sitio de inicio y sus páginas se
sirven; "Actualizar Packetes" lo ve ya instalado."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arnes import PLAZO, Arnes, _esperar  # noqa: E402
import web_comun as w  # noqa: E402

REPOSITORIO = os.path.join(os.environ.get("QUIB_BUILD", ""), "tools", "repositorio", "repositorio")
TITULO = "inicial de la Consola Quib"
# Botones de la bienvenida y de la consola, relativos a su ventana.
BOTON_ACCION = (390, 331)
PESTANA_ALMACEN = (250, 22)
ACTUALIZAR_PACKETES = (77, 88)


def curl(url):
    r = subprocess.run(["curl", "-s", "-o", "-", "-w", "\n%{http_code}", url], capture_output=True, timeout=PLAZO)
    cuerpo, _, codigo = r.stdout.rpartition(b"\n")
    return int(codigo or 0), cuerpo


def formulario(pagina):
    """La dirección que pide el navegador al enviar el formulario de la página tal como viene."""
    form = re.search(rb'<form action="([^"]+)" method="get">(.*?)</form>', pagina, re.S)
    campos = re.findall(rb'<input name="([^"]+)"[^>]* value="([^"]*)"', form.group(2))
    return (form.group(1) + b"?" + b"&".join(n + b"=" + v for n, v in campos)).decode()


def filas(pagina):
    return [tuple(map(int, f)) for f in re.findall(rb"<tr><td>(\d+) x (\d+)</td><td>(\d+)</td></tr>", pagina)]


@unittest.skipUnless(os.access(REPOSITORIO, os.X_OK), "sin el repositorio de prueba")
class Bienvenida(unittest.TestCase):
    def test_instala_el_sitio_de_inicio(self):
        with Arnes(arrancar=False) as a:
            direccion = a.entorno["QUIBZELT_REPOSITORIO"]
            ruta_log = os.path.join(a.tmp, "repositorio.log")
            with open(ruta_log, "w") as log_repo:
                a._lanzar([REPOSITORIO, "--direccion", direccion], stderr=log_repo)

            def leer_log():
                with open(ruta_log) as f:
                    return f.read()

            _esperar(lambda: "escuchando" in leer_log(), PLAZO, "el repositorio")
            a.arrancar()

            ventana = a.esperar_ventana(TITULO)
            a.esperar_registro(r"Recibidos 32 Bytes:\nPACKS:1,Sitio de inicio:2,Reloj:")
            a.esperar_registro(r"Recibidos \d+ Bytes:\nPACK:1:Sitio de inicio:")
            a.esperar_registro(r"quibzelt.bienvenida: boton: Incluir \| sitio")
            self.assertFalse(os.path.exists(a.raiz))
            # Sin dirección en la bandeja, el clic izquierdo en el icono trae la bienvenida.
            a.clic_bandeja(1)
            a.esperar_registro(r"Click \| Notificaci.n #0 \| Valor: 3")
            self.assertEqual(a.esperar_ventana(TITULO), ventana)

            a.clic_en_ventana(ventana, *BOTON_ACCION)
            a.esperar_registro(r"Bienvenido \| Guardando del repositorio: (\d+) bytes")
            a.esperar_sin_ventana(TITULO)
            # El arranque vuelve a correr: el init.qsc del paquete abre el servidor.
            a.esperar_registro(r"TCP abierto en puerto")
            a.esperar_registro(r"quibzelt.bandeja: globo 0 Quib\(Zelt\) \| El sitio de inicio ya se sirve")
            self.assertFalse(os.path.exists(os.path.join(a.casa, "quib_zelt.zip")))
            puerto = w.puerto(a)
            base = "http://127.0.0.1:%d" % puerto

            codigo, cuerpo = curl(base + "/")
            self.assertEqual(codigo, 200)
            self.assertIn(b"Sitio de inicio de la Consola Quib(Zelt)", cuerpo)
            codigo, cuerpo = curl(base + "/sitio/tabla.qsc?n=7")
            self.assertIn(b"<td>7 x 10</td><td>70</td>", cuerpo)
            # El formulario de la entrada, enviado como lo envía el navegador: las diez filas, ni una más.
            codigo, cuerpo = curl(base + formulario(curl(base + "/")[1]))
            self.assertEqual(codigo, 200)
            self.assertEqual(filas(cuerpo), [(9, i, 9 * i) for i in range(1, 11)])
            self.assertIn(b"Visitas: 1<", curl(base + "/sitio/visitas.qsc")[1])
            visitas = curl(base + "/sitio/visitas.qsc")[1]
            self.assertIn(b"Visitas: 2<", visitas)
            # El contador va codificado con su clave: no está en claro en el
            # fichero, y la página no lo da por protegido.
            self.assertIn(b"codificada con una clave, que la oculta a la vista pero no la protege",
                          visitas)
            with open(os.path.join(a.raiz, "sitio", "visitas.dat"), "rb") as f:
                self.assertNotEqual(f.read(), b"2")
            codigo, cuerpo = curl(base + "/sitio/notas/")
            self.assertIn(b"leeme.txt", cuerpo)
            # Lo que enlazan las páginas generadas existe.
            for ruta, tipo in (("/favicon.ico", None), ("/base.css", None), ("/imagenes/zeltzelt.png", b"\x89PNG")):
                codigo, cuerpo = curl(base + ruta)
                self.assertEqual(codigo, 200, ruta)
                if tipo:
                    self.assertTrue(cuerpo.startswith(tipo))
            self.assertEqual(curl(base + "/no-existe")[0], 404)

            # "Actualizar Packetes" abre otra bienvenida, que ve el paquete instalado.
            a.clic_bandeja(3)
            consola = a.esperar_ventana(r"^Consola Quib\(Zelt\)$")
            a.clic_en_ventana(consola, *PESTANA_ALMACEN)
            a.clic_en_ventana(consola, *ACTUALIZAR_PACKETES)
            a.esperar_ventana(TITULO)
            a.esperar_registro(r"quibzelt.bienvenida: boton: Actualizar \| sitio")

            repo = leer_log()
            self.assertRegex(repo, r'TCP .* pide "sitio": \d+ bytes')
            self.assertEqual(len(re.findall(r'pide "PACKS"', repo)), 2)


if __name__ == "__main__":
    unittest.main()
