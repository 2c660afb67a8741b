"""El servidor web de la consola real: respuestas exactas a clientes de verdad."""

import concurrent.futures
import http.client
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arnes import PLAZO, Arnes  # noqa: E402
import web_comun as w  # noqa: E402

PNG = w.png()
# Un fichero que sale a trozos, más grande que lo que el sistema guarda de una vez.
GRANDE = (bytes(range(251)) * ((4 << 20) // 251 + 1))[:4 << 20]

CARPETA = {
    "init.qsc": w.INIT,
    "img/logo.png": PNG,
    "lista/b.txt": "b",
    "lista/A.txt": "a",
    "lista/{oculta}/x.txt": "x",
    "lista/{z}.txt": "z",
    "lista/sub/": None,
    "lista/it's <&>.txt": "raro",
    "eco.qsc": '#echo "a=" & $S_a & ";b=" & $S_b & ";vacio=" & $S_;\n',
    "vacio.qsc": "",
    "nada.qsc": "' solo un comentario\n",
    # Mientras espera, la consola atiende las peticiones que llegan.
    "espera.qsc": '#espera 30;\n#echo "listo " & $S_k;\n',
    "grande.bin": GRANDE,
}


class Servidor(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.a = Arnes(carpeta=CARPETA)
        cls.puerto = w.puerto(cls.a)

    @classmethod
    def tearDownClass(cls):
        cls.a.cerrar()

    def test_puerto_y_registro(self):
        m = self.a.esperar_registro(r"TCP:(\d+) \| TCP abierto en puerto (\d+)")
        self.assertEqual(int(m.group(1)), self.puerto)
        self.assertEqual(int(m.group(2)), self.puerto)
        self.assertGreaterEqual(self.puerto, 80)

    def test_png_byte_a_byte(self):
        self.assertIn(b"\x00", PNG)
        self.assertEqual(w.get(self.puerto, "/img/logo.png"), w.respuesta(b"200 OK", PNG, b"image/png"))
        # Y con un cliente HTTP corriente.
        c = http.client.HTTPConnection("127.0.0.1", self.puerto, timeout=PLAZO)
        c.request("GET", "/img/logo.png")
        r = c.getresponse()
        self.assertEqual(r.status, 200)
        self.assertEqual(r.getheader("Content-Type"), "image/png")
        self.assertEqual(r.read(), PNG)
        c.close()
        with tempfile.NamedTemporaryFile() as f:
            subprocess.run(["curl", "-sf", "-o", f.name, "http://127.0.0.1:%d/img/logo.png" % self.puerto],
                           check=True, timeout=PLAZO)
            self.assertEqual(f.read(), PNG)

    def test_curl_que_manda_un_cuerpo(self):
        # curl manda su cuerpo mientras lee la respuesta; el servidor toma la petición de una
        # lectura y no lee el resto, y aun así la respuesta llega entera, sin corte.
        with tempfile.TemporaryDirectory() as d:
            cuerpo, salida = os.path.join(d, "cuerpo.bin"), os.path.join(d, "salida.bin")
            with open(cuerpo, "wb") as f:
                f.write(b"c" * (1 << 20))
            for _ in range(3):
                r = subprocess.run(["curl", "-sS", "--data-binary", "@" + cuerpo, "-o", salida,
                                    "http://127.0.0.1:%d/grande.bin" % self.puerto],
                                   capture_output=True, text=True, timeout=PLAZO)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(salida, "rb") as f:
                    self.assertTrue(f.read() == GRANDE)

    def test_clientes_que_cierran_su_lado_tras_pedir(self):
        # nc -N y socat cierran su lado de enviar en cuanto han mandado la petición:
        # el servidor no lo toma por un cierre y la respuesta llega entera.
        peticion = b"GET /grande.bin HTTP/1.0\r\n\r\n"
        esperada = w.respuesta(b"200 OK", GRANDE, b"application/octet-stream")
        clientes = {
            "nc -N": ["nc", "-N", "127.0.0.1", str(self.puerto)],
            "socat": ["socat", "-", "TCP:127.0.0.1:%d" % self.puerto],
        }
        for nombre, orden in clientes.items():
            for vuelta in range(3):
                r = subprocess.run(orden, input=peticion, capture_output=True, timeout=PLAZO)
                self.assertEqual(r.returncode, 0, (nombre, r.stderr))
                self.assertEqual(len(r.stdout), len(esperada), (nombre, vuelta))
                self.assertTrue(r.stdout == esperada, (nombre, vuelta))

    def test_listado(self):
        pagina = w.listado(b"/lista/", [b"..", b"sub"], [b"A.txt", b"b.txt", b"it's <&>.txt", b"{z}.txt"])
        self.assertEqual(w.get(self.puerto, "/lista/"), w.respuesta(b"200 OK", pagina))
        # Lo oculto del listado se sirve igual.
        self.assertEqual(w.get(self.puerto, "/lista/{oculta}/x.txt"), w.respuesta(b"200 OK", b"x", b"text/plain"))

    def test_no_encontrado(self):
        self.assertEqual(w.get(self.puerto, "/no/esta<b>"),
                         w.respuesta(b"404 Not Found", w.no_encontrada(b"/no/esta<b>")))
        c = http.client.HTTPConnection("127.0.0.1", self.puerto, timeout=PLAZO)
        c.request("GET", "/falta.html")
        r = c.getresponse()
        self.assertEqual((r.status, r.reason), (404, "Not Found"))
        self.assertEqual(r.getheader("Content-Type"), "text/html")
        self.assertIn(b"No se encontr&oacute; el archivo o ruta:", r.read())

    def test_script_con_variables(self):
        # Doble decodificación: %2B llega como espacio y %2541 como "A".
        cuerpo = b"a=1;b=x y A;vacio=0"
        self.assertEqual(w.get(self.puerto, "/eco.qsc?a=1&b=x%2By+%2541"),
                         w.respuesta(b"200 OK", cuerpo, sin_cache=True))
        # Por su nombre base, sin extensión: también es un script.
        self.assertEqual(w.get(self.puerto, "/eco?a=2"),
                         w.respuesta(b"200 OK", b"a=2;b=0;vacio=0", sin_cache=True))
        # Sin consulta, la variable "$S_" existe y está vacía.
        self.assertEqual(w.get(self.puerto, "/eco.qsc"),
                         w.respuesta(b"200 OK", b"a=0;b=0;vacio=", sin_cache=True))

    def test_post_solo_da_la_consulta(self):
        # Un formulario con method="post": sus campos van en el cuerpo, que no se lee.
        for objetivo, cuerpo in (("/eco.qsc", b"a=0;b=0;vacio="), ("/eco.qsc?a=1", b"a=1;b=0;vacio=0")):
            c = http.client.HTTPConnection("127.0.0.1", self.puerto, timeout=PLAZO)
            c.request("POST", objetivo, body=b"a=2&b=3",
                      headers={"Content-Type": "application/x-www-form-urlencoded"})
            r = c.getresponse()
            self.assertEqual((r.status, r.read()), (200, cuerpo), objetivo)
            c.close()

    def test_script_vacio(self):
        for ruta in ("/vacio.qsc", "/nada.qsc"):
            self.assertEqual(w.get(self.puerto, ruta), w.respuesta(b"200 OK", b" ", sin_cache=True))

    def test_muchas_paginas_que_esperan_a_la_vez(self):
        # Cien a la vez: cada una se atiende dentro de la espera de otra, y
        # ninguna se queda sin su salida por lo hondo que se ha anidado.
        def una(k):
            return w.get(self.puerto, "/espera.qsc?k=%d" % k)

        with concurrent.futures.ThreadPoolExecutor(100) as hilos:
            respuestas = list(hilos.map(una, range(100)))
        for k, r in enumerate(respuestas):
            self.assertEqual(r, w.respuesta(b"200 OK", b"listo %d" % k, sin_cache=True))

    def test_registro_de_una_peticion(self):
        w.pedir(self.puerto, b"GET /eco.qsc?a=r HTTP/1.0\r\nReferer: http://origen.ejemplo/p\r\n\r\n")
        self.a.esperar_registro(r"TCP:80:refe \| origen\.ejemplo")
        texto = self.a.registro()
        eventos = re.findall(r"Quib\(Zelt\) (TCP:80(?::\w+)?) \| (.*)", texto)
        ultima = [e for e in eventos if e[0] == "TCP:80:uri"][-1]
        self.assertEqual(ultima[1], "/eco.qsc?a=r")
        self.assertIn(("TCP:80:refe", "origen.ejemplo"), eventos)
        self.assertIn(("TCP:80:rutaReal", self.a.raiz.rstrip("/") + "/eco.qsc"), eventos)

    def test_clic_en_la_bandeja_abre_el_servidor(self):
        self.a.esperar_icono()
        self.a.clic_bandeja(1)
        url = "http://localhost:%d/" % self.puerto
        w.esperar(lambda: url in self.a.urls_abiertas(), PLAZO, "la dirección abierta")


if __name__ == "__main__":
    unittest.main()
