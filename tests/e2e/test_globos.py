"""Globos de los scripts en la bandeja, y la dirección que abre un clic en el icono."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arnes import PLAZO, Arnes, _esperar  # noqa: E402

GLOBO = r"Mostrar \| Globo notificaci.n #0/0"


def _esperar_script(a):
    # El script de inicio corre dentro del arranque: su globo queda en el registro.
    a.esperar_registro(GLOBO)


def _globos(a):
    return re.findall(r"quibzelt\.bandeja: globo 0 (.*)", a.registro())


def _emergentes(a):
    return [v for v in a.ventanas(clase="quibzelt")
            if "_NET_WM_WINDOW_TYPE_TOOLTIP" in a._x11("xprop", "-id", str(v), "_NET_WM_WINDOW_TYPE")]


class Globos(unittest.TestCase):
    def test_globo_de_script_sale_como_ventana(self):
        with Arnes(carpeta={"init.qsc": '#msglob "Hola" "Un globo de prueba";\n'}) as a:
            _esperar_script(a)
            a.esperar_icono()
            globos, fin = _emergentes(a), time.monotonic() + PLAZO
            while not globos and time.monotonic() < fin:
                time.sleep(0.1)
                globos = _emergentes(a)
            self.assertTrue(globos, "no salió el globo")
            a.esperar_registro(r"globo 0 Hola \| Un globo de prueba")
            ruta = os.environ.get("QUIB_CAPTURA_GLOBO")
            if ruta:
                a.captura(ruta)

    def test_textos_del_globo_en_latin1(self):
        # Los bytes del script tal cual, cada uno una letra: la á en UTF-8 son dos.
        init = b'#msglob "Aviso" "p\xc3\xa1gina";\n#urldec t "p%E1gina";\n#msglob "Aviso" t;\n'
        with Arnes(carpeta={"init.qsc": init}) as a:
            _esperar(lambda: len(_globos(a)) >= 2, PLAZO, "los dos globos")
            self.assertEqual(_globos(a), ["Aviso | p\u00c3\u00a1gina", "Aviso | p\u00e1gina"])

    def test_clic_izquierdo_abre_la_direccion(self):
        init = '#urlcli "http://127.0.0.1:9/prueba";\n#msgbox "listo";\n'
        with Arnes(carpeta={"init.qsc": init}) as a:
            _esperar_script(a)
            a.esperar_icono()
            a.clic_bandeja(1)
            fin = time.monotonic() + PLAZO
            while not a.urls_abiertas() and time.monotonic() < fin:
                time.sleep(0.1)
            self.assertEqual(a.urls_abiertas(), ["http://127.0.0.1:9/prueba"])
            a.esperar_registro(r"Click \| Notificaci.n #0 \| Valor: 3")
            # El aviso "Abriendo la URL:" se va solo.
            a.esperar_sin_ventana(r"^Abriendo la URL:$")
            self.assertEqual(a.ventanas(r"^Consola Quib\(Zelt\)$"), [])


if __name__ == "__main__":
    unittest.main()
