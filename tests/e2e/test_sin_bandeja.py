"""Sin bandeja de sistema la consola avisa y se abre a la vista."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arnes import PLAZO, Arnes, _esperar  # noqa: E402

CAJA = r"^Consola Quib$"
TITULO = r"^Consola Quib\(Zelt\)$"


class SinBandeja(unittest.TestCase):
    def test_aviso_y_ventana_visible(self):
        with Arnes(bandeja=False) as a:
            caja = a.esperar_ventana(CAJA)
            # Hasta cerrar el aviso no hay consola.
            time.sleep(0.5)
            self.assertNotIn("Inicio", a.registro())
            a.teclas(caja, "Return")
            a.esperar_ventana(TITULO)
            a.esperar_registro(r"RootZZ \| No se encontr")
            self.assertNotRegex(a.registro(), r"Nueva \| Notificaci")

            # "Finalizar": solo se anota el cierre de una principal que no existe.
            ventana = a.esperar_ventana(TITULO)
            a.clic_en_ventana(ventana, 340, 16)
            self.assertEqual(a.esperar_fin(), 0)
            self.assertRegex(a.registro(), r"Borrar \| Notificaci.n #0/-1")

    def test_segunda_sin_bandeja_muestra_los_dos_avisos(self):
        with Arnes(bandeja=False) as a:
            a.teclas(a.esperar_ventana(CAJA), "Return")
            a.esperar_ventana(TITULO)
            segunda = a.arrancar()
            # Primero el de la bandeja, luego el de la instancia.
            for _ in range(2):
                caja = a.esperar_ventana(CAJA)
                a.teclas(caja, "Return")
                # El siguiente se busca cuando este ya no está: si no, se le
                # contestaría dos veces al mismo.
                _esperar(lambda: caja not in a.ventanas(CAJA), PLAZO, "que se cierre el aviso")
            self.assertEqual(a.esperar_fin(proceso=segunda), 7)
            self.assertIsNone(a.proceso.poll())


if __name__ == "__main__":
    unittest.main()
