"""El arranque mira la carpeta del usuario."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arnes import Arnes  # noqa: E402


class Carpeta(unittest.TestCase):
    def test_sin_carpeta_lo_anota_y_no_la_crea(self):
        with Arnes() as a:
            a.esperar_registro(r"RootZZ \| No se encontr. el directorio RootZZ\.")
            registro = a.registro()
            # Después de las entradas de la notificación principal.
            self.assertLess(registro.index("Mostrar | Notificaci"), registro.index("RootZZ |"))
            self.assertFalse(os.path.exists(a.raiz))

    def test_con_carpeta_no_hay_aviso(self):
        with Arnes(carpeta={"web/": None, "index.html": "<p>hola</p>"}) as a:
            a.esperar_registro(r"Mostrar \| Notificaci.n #0/0")
            a.esperar_icono()
            self.assertNotIn("RootZZ |", a.registro())
            self.assertIsNone(a.proceso.poll())


if __name__ == "__main__":
    unittest.main()
