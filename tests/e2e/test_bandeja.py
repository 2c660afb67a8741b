"""La consola real en la bandeja: arranque oculto, clics en el icono y "Finalizar"."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arnes import PLAZO, Arnes  # noqa: E402

TITULO = r"^Consola Quib\(Zelt\)$"
ETIQUETA = "Haz clic derecho para abrir la Consola"


class Bandeja(unittest.TestCase):
    def test_arranca_oculta_con_icono_y_etiqueta(self):
        with Arnes() as a:
            a.esperar_registro(r"etiqueta: " + ETIQUETA)
            _, x, y, ancho, alto = a.esperar_icono()
            self.assertEqual(len(a.iconos_bandeja()), 1)
            time.sleep(0.5)
            self.assertEqual(a.ventanas(TITULO), [])

            # Con el ratón encima sale la etiqueta como ventana de tipo "tooltip".
            a.raton_en(x + 3, y + 3)
            time.sleep(0.2)
            a.raton_en(x + ancho // 2, y + alto // 2)

            def etiquetas():
                return [v for v in a.ventanas(clase="quibzelt")
                        if "_NET_WM_WINDOW_TYPE_TOOLTIP" in a._x11("xprop", "-id", str(v), "_NET_WM_WINDOW_TYPE")]
            vistas, fin = etiquetas(), time.monotonic() + PLAZO
            while not vistas and time.monotonic() < fin:
                time.sleep(0.1)
                vistas = etiquetas()
            self.assertTrue(vistas, "no salió la etiqueta del icono")
            self.assertIsNone(a.proceso.poll())

    def test_clic_derecho_muestra_y_clic_izquierdo_oculta(self):
        with Arnes(carpeta={"uno/": None}) as a:
            a.esperar_icono()
            a.clic_bandeja(3)
            ventana = a.esperar_ventana(TITULO)
            self.assertEqual(a.geometria(ventana)[2:], (520, 396))
            a.esperar_registro(r"Click \| Notificaci.n #0 \| Valor: 1")

            # Sin dirección en la bandeja, el clic izquierdo solo esconde la consola.
            a.clic_bandeja(1)
            a.esperar_sin_ventana(TITULO)
            a.esperar_registro(r"Click \| Notificaci.n #0 \| Valor: 3")
            self.assertEqual(a.urls_abiertas(), [])

            # El clic central también la muestra; "Ocultar consola" la esconde.
            a.clic_bandeja(2)
            ventana = a.esperar_ventana(TITULO)
            a.esperar_registro(r"Valor: 4")
            a.clic_en_ventana(ventana, 440, 16)
            a.esperar_sin_ventana(TITULO)
            self.assertIsNone(a.proceso.poll())

    def test_finalizar_termina_con_cero_y_sin_iconos(self):
        with Arnes() as a:
            a.esperar_icono()
            a.clic_bandeja(3)
            ventana = a.esperar_ventana(TITULO)
            a.clic_en_ventana(ventana, 340, 16)  # "Finalizar"
            self.assertEqual(a.esperar_fin(), 0)
            self.assertEqual(a.iconos_bandeja(), [])
            registro = a.registro()
            self.assertRegex(registro, r"Borrar \| Notificaci.n #0/0")
            self.assertNotIn("QSystemTrayIcon", registro)


if __name__ == "__main__":
    unittest.main()
