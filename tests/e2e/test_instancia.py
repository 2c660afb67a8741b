"""Una sola consola por usuario: la segunda avisa y sale con 7."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arnes import Arnes  # noqa: E402

CAJA = r"^Consola Quib$"


class Instancia(unittest.TestCase):
    def test_segunda_instancia_sale_con_siete(self):
        with Arnes(carpeta={"uno/": None}) as a:
            a.esperar_registro("Inicio")
            a.esperar_icono()
            segunda = a.arrancar()
            caja = a.esperar_ventana(CAJA)
            # La caja espera a que la cierren: la consola no sale antes.
            time.sleep(0.5)
            self.assertIsNone(segunda.poll())
            a.teclas(caja, "Return")
            self.assertEqual(a.esperar_fin(proceso=segunda), 7)
            # La segunda no llegó a crear su consola; la primera sigue igual.
            self.assertNotIn("Inicio", a.registro(segunda))
            self.assertIsNone(a.proceso.poll())
            self.assertEqual(len(a.iconos_bandeja()), 1)

            # Terminada la primera, otra puede arrancar.
            a.parar()
            tercera = a.arrancar()
            a.esperar_registro("Inicio", proceso=tercera)
            self.assertEqual(a.ventanas(CAJA), [])
            self.assertIsNone(tercera.poll())


if __name__ == "__main__":
    unittest.main()
