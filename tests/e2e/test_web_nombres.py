"""Los nombres de la carpeta del usuario como los ve un navegador: cada nombre
de una página generada se lee como es, y su enlace lleva a lo que nombra."""

import base64
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arnes import PLAZO, Arnes  # noqa: E402
import web_comun as w  # noqa: E402
from test_web_chromium import CHROMIUM, Chromium  # noqa: E402

# (fila, nombre, ¿se alcanza?): lo que va más allá de Latin-1 se ve, pero no
# tiene nombre dentro de la consola.
NOMBRES = [
    ("ascii", "notas", True),
    ("acento", "año", True),
    ("acentos y mayuscula", "Ñandú", True),
    ("almohadilla", "a#1", True),
    ("por ciento", "50%", True),
    ("mas", "a+b", True),
    ("espacio", "a b", True),
    ("apostrofo", "it's", True),
    ("menor y ampersand", "x<&y", True),
    ("barra inversa", "a\\b", True),
    ("mas alla de Latin-1", "日本", False),
]


def contenido(nombre):
    return ("contenido de " + nombre + "\n").encode("utf-8") + bytes(range(256))


CARPETA = {"init.qsc": w.INIT, "archivos/FOTO.JPG": w.png(), "archivos/DOC.PDF": b"%PDF-1.4\n"}
for _, _nombre, _ in NOMBRES:
    CARPETA["archivos/" + _nombre + ".txt"] = contenido(_nombre)
    CARPETA["carpetas/" + _nombre + "/dentro.txt"] = contenido(_nombre)

# Lo que un navegador codifica él mismo en la ruta de un enlace (el conjunto
# de la ruta del estándar URL de WHATWG), además de todo lo que no es ASCII.
_CODIFICA_EL_NAVEGADOR = set(range(0x21)) | {0x22, 0x23, 0x3C, 0x3E, 0x3F, 0x60, 0x7B, 0x7D, 0x7F}


def como_navegador(base, href):
    """El destino de un enlace tal como lo pide un navegador: resuelto contra la
    página, sin el fragmento, y con la ruta codificada como la codifica él."""
    # En http, el navegador toma la barra inversa por "/".
    url = urllib.parse.urlsplit(urllib.parse.urljoin(base, href.replace("\\", "/")))
    ruta = "".join("%%%02X" % b if b in _CODIFICA_EL_NAVEGADOR or b > 0x7E else chr(b)
                   for b in url.path.encode("utf-8"))
    return ruta + ("?" + url.query if url.query else "")


def codificada(ruta):
    """Una ruta escrita en la barra de direcciones, con sus signos escapados."""
    return urllib.parse.quote(ruta, safe="/")


class Enlaces(html.parser.HTMLParser):
    """Los enlaces de una página, con su texto, y el texto de h1 y h3."""

    def __init__(self, texto):
        super().__init__()
        self.enlaces, self.titulos = [], {}
        self._enlace = self._titulo = None
        self.feed(texto)

    def handle_starttag(self, etiqueta, atributos):
        if etiqueta == "a":
            self._enlace = [dict(atributos)["href"], ""]
        elif etiqueta in ("h1", "h3"):
            self._titulo = etiqueta
            self.titulos[etiqueta] = ""

    def handle_endtag(self, etiqueta):
        if etiqueta == "a" and self._enlace:
            self.enlaces.append(tuple(self._enlace))
            self._enlace = None
        elif etiqueta == self._titulo:
            self._titulo = None

    def handle_data(self, datos):
        if self._enlace:
            self._enlace[1] += datos
        if self._titulo:
            self.titulos[self._titulo] += datos


def separar(respuesta):
    cabeza, _, cuerpo = respuesta.partition(b"\r\n\r\n")
    lineas = cabeza.split(b"\r\n")
    campos = dict(l.split(b": ", 1) for l in lineas[1:])
    return lineas[0].decode("latin-1"), campos, cuerpo


class Nombres(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.a = Arnes(carpeta=CARPETA)
        cls.base = "http://127.0.0.1:%d" % w.puerto(cls.a)

    @classmethod
    def tearDownClass(cls):
        cls.a.cerrar()

    def pedir(self, objetivo):
        return separar(w.get(int(self.base.rsplit(":", 1)[1]), objetivo.encode("ascii")))

    def pagina(self, objetivo):
        """Una página generada, leída con la codificación que declara."""
        estado, campos, cuerpo = self.pedir(objetivo)
        self.assertEqual(campos[b"Content-Type"], b"text/html")
        self.assertIn(b"<meta content='text/html; charset=utf-8' http-equiv='Content-Type'/>", cuerpo)
        # Como el navegador: lo que no es UTF-8 se ve como "\ufffd".
        return estado, Enlaces(cuerpo.decode("utf-8", "replace"))

    def seguir(self, pagina, enlaces, texto):
        """Sigue el enlace de ese texto: lo que responde el servidor."""
        hrefs = [href for href, t in enlaces.enlaces if t == texto]
        self.assertEqual(len(hrefs), 1, "%r entre %r" % (texto, enlaces.enlaces))
        return self.pedir(como_navegador(self.base + pagina, hrefs[0]))

    def comprobar_carpeta(self, respuesta, nombre):
        estado, _, cuerpo = respuesta
        self.assertEqual(estado, "HTTP/1.0 200 OK")
        enlaces = Enlaces(cuerpo.decode("utf-8", "replace"))
        self.assertEqual(enlaces.titulos["h1"], "Directorio: /carpetas/%s/" % nombre)
        self.assertIn("dentro.txt", [t for _, t in enlaces.enlaces])

    def para_cada_nombre(self, prueba):
        for fila, nombre, alcanzable in NOMBRES:
            with self.subTest(fila):
                prueba(nombre, alcanzable)

    def test_entrada_de_un_listado_de_ficheros(self):
        _, listado = self.pagina("/archivos/")

        def prueba(nombre, alcanzable):
            estado, campos, cuerpo = self.seguir("/archivos/", listado, nombre + ".txt")
            if alcanzable:
                self.assertEqual(estado, "HTTP/1.0 200 OK")
                self.assertEqual(cuerpo, contenido(nombre))
                self.assertEqual(campos[b"Content-Type"], b"text/plain")
            else:
                self.assertEqual(estado, "HTTP/1.0 404 Not Found")
        self.para_cada_nombre(prueba)

    def test_entrada_de_un_listado_de_carpetas(self):
        _, listado = self.pagina("/carpetas/")

        def prueba(nombre, alcanzable):
            respuesta = self.seguir("/carpetas/", listado, nombre + "/")
            if alcanzable:
                self.comprobar_carpeta(respuesta, nombre)
            else:
                self.assertEqual(respuesta[0], "HTTP/1.0 404 Not Found")
        self.para_cada_nombre(prueba)

    def test_titulo_de_un_listado(self):
        def prueba(nombre, alcanzable):
            if alcanzable:
                _, pagina = self.pagina(codificada("/carpetas/%s/" % nombre))
                self.assertEqual(pagina.titulos["h1"], "Directorio: /carpetas/%s/" % nombre)
        self.para_cada_nombre(prueba)

    def test_no_encontrada(self):
        def prueba(nombre, _):
            # Como la manda un navegador (UTF-8) y, si cabe, en Latin-1.
            for codificacion in ("utf-8", "latin-1"):
                try:
                    objetivo = urllib.parse.quote("/nada/%s.txt" % nombre, safe="/",
                                                  encoding=codificacion)
                except UnicodeEncodeError:
                    continue
                estado, pagina = self.pagina(objetivo)
                self.assertEqual(estado, "HTTP/1.0 404 Not Found")
                self.assertEqual(pagina.titulos["h3"].strip(), "/nada/%s.txt" % nombre, objetivo)
        self.para_cada_nombre(prueba)

    def test_carpeta_sin_barra(self):
        def prueba(nombre, alcanzable):
            objetivo = codificada("/carpetas/%s" % nombre)
            if not alcanzable:
                self.assertEqual(self.pedir(objetivo)[0], "HTTP/1.0 404 Not Found")
                return
            estado, pagina = self.pagina(objetivo)
            self.assertEqual(estado, "HTTP/1.0 200 OK")
            self.comprobar_carpeta(self.seguir(objetivo, pagina, nombre + "/"), nombre)
        self.para_cada_nombre(prueba)

    def test_tipo_con_extension_en_mayusculas(self):
        for objetivo, tipo, cuerpo in (("/archivos/FOTO.JPG", b"image/jpeg", w.png()),
                                       ("/archivos/DOC.PDF", b"application/pdf", b"%PDF-1.4\n")):
            with self.subTest(objetivo):
                estado, campos, recibido = self.pedir(objetivo)
                self.assertEqual(estado, "HTTP/1.0 200 OK")
                self.assertEqual(campos[b"Content-Type"], tipo)
                self.assertEqual(recibido, cuerpo)

    @unittest.skipUnless(os.access(CHROMIUM, os.X_OK), "sin chromium")
    def test_chromium_abre_cada_entrada(self):
        entorno = dict(self.a.entorno)
        entorno.pop("DISPLAY", None)
        navegador = Chromium(entorno, self.a.tmp)
        try:
            # Cada enlace de los dos listados, resuelto y pedido por el propio navegador.
            traer = """(async () => {
                const r = [];
                for (const a of document.querySelectorAll('li a')) {
                    const x = await fetch(a.href);
                    const b = new Uint8Array(await x.arrayBuffer());
                    let s = ''; for (const c of b) s += String.fromCharCode(c);
                    r.push([a.textContent, x.status, x.headers.get('Content-Type'), btoa(s)]);
                }
                return JSON.stringify(r);
            })()"""
            for pagina, sufijo in (("/archivos/", ".txt"), ("/carpetas/", "/")):
                navegador.ir(self.base + pagina)
                navegador.esperar("document.querySelector('h1').textContent", "Directorio: " + pagina)
                r = navegador.orden("Runtime.evaluate", sesion=navegador._sesion, expression=traer,
                                    awaitPromise=True, returnByValue=True)
                vistos = {t: (s, ct, base64.b64decode(b))
                          for t, s, ct, b in json.loads(r["result"]["value"])}
                for fila, nombre, alcanzable in NOMBRES:
                    with self.subTest(pagina + fila):
                        estado, tipo, cuerpo = vistos[nombre + sufijo]
                        if not alcanzable:
                            self.assertEqual(estado, 404)
                        elif sufijo == ".txt":
                            self.assertEqual((estado, tipo, cuerpo), (200, "text/plain", contenido(nombre)))
                        else:
                            self.comprobar_carpeta(("HTTP/1.0 200 OK", {}, cuerpo), nombre)
            # Un clic en una carpeta con acentos, y la foto se ve como foto.
            navegador.ir(self.base + "/carpetas/")
            navegador.esperar("document.querySelector('h1').textContent", "Directorio: /carpetas/")
            navegador.evaluar("[...document.links].find(a => a.textContent == 'Ñandú/').click()")
            navegador.esperar("decodeURIComponent(location.pathname) + ' | ' + "
                              "document.querySelector('h1').textContent",
                              "/carpetas/Ñandú/ | Directorio: /carpetas/Ñandú/")
            navegador.ir(self.base + "/archivos/FOTO.JPG")
            navegador.esperar("document.contentType + ' ' + (document.images[0] || {}).naturalWidth",
                              "image/jpeg 4")
        finally:
            navegador.cerrar()

    @unittest.skipUnless(shutil.which("wget"), "sin wget")
    def test_wget_copia_la_carpeta_entera(self):
        destino = tempfile.mkdtemp(dir=self.a.tmp)
        for pagina in ("/archivos/", "/carpetas/"):
            subprocess.run(["wget", "-q", "-r", "-np", "-nH", "-e", "robots=off", "-P", destino,
                            self.base + pagina], timeout=PLAZO, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        esperado = {}
        for ruta, datos in CARPETA.items():
            if ruta.startswith(("archivos/", "carpetas/")) and "日本" not in ruta:
                esperado[ruta] = datos if isinstance(datos, bytes) else datos.encode("latin-1")
        copiado = {}
        for carpeta, _, ficheros in os.walk(destino):
            for f in ficheros:
                ruta = os.path.relpath(os.path.join(carpeta, f), destino)
                if os.path.basename(ruta) == "index.html":
                    continue  # los listados
                with open(os.path.join(carpeta, f), "rb") as g:
                    copiado[ruta] = g.read()
        self.assertEqual(sorted(copiado), sorted(esperado))
        for ruta, datos in esperado.items():
            self.assertEqual(copiado[ruta], datos, ruta)


if __name__ == "__main__":
    unittest.main()
