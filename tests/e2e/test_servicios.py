"""Servicios de los scripts en el programa real: la ventana de confirmación
contestada con el ratón, un temporizador que no deja de latir mientras el
servidor contesta, y "Finalizar" con hilos de trabajo que no acaban nunca."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arnes import PLAZO, Arnes, _esperar  # noqa: E402
from web_comun import INIT, get, puerto  # noqa: E402

TITULO = "^Confirme la siguiente acci"
CONSOLA = r"^Consola Quib\(Zelt\)$"
# El sitio de cada botón dentro de la ventana (246 x 123).
PERMITIR = (67, 81)
DENEGAR = (177, 81)


def _leer(a, nombre):
    try:
        with open(os.path.join(a.raiz, nombre), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class Servicios(unittest.TestCase):
    def _confirmar(self, boton):
        init = '#accionCore "/hacer.qsc" "<b>¿Seguro?</b>" "extra %s" "x=hecho";\n#msgbox "pedido";\n'
        carpeta = {"init.qsc": init, "hacer.qsc": '#ponEnFichero $S_x "resultado.txt";\n'}
        with Arnes(carpeta=carpeta) as a:
            ventana = a.esperar_ventana(TITULO)
            self.assertEqual(a.geometria(ventana)[2:], (246, 123))
            # El script no espera la respuesta: sigue y acaba.
            a.esperar_registro(r"Globo notificaci.n #0")
            # Los seis mensajes de depuración, tal cual.
            a.esperar_registro(r"--------\n.*/hacer\.qsc\n.*<b>¿Seguro\?</b>\n.*extra %s\n.*x=hecho\n.*--------")
            a.clic_en_ventana(ventana, *boton)
            a.esperar_sin_ventana(TITULO)
            self.assertIsNone(a.proceso.poll())
            return _leer(a, "resultado.txt")

    def test_permitir_corre_la_ruta(self):
        self.assertEqual(self._confirmar(PERMITIR), b"hecho")

    def test_denegar_no_corre_nada(self):
        self.assertIsNone(self._confirmar(DENEGAR))

    def test_temporizador_y_servidor_a_la_vez(self):
        tic = ('#leeDeFichero n "cuenta.txt";\nn = n + 1;\n#ponEnFichero n "cuenta.txt";\n')
        carpeta = {"init.qsc": INIT + '#hazTick 0 "/tic.qsc";\n', "tic.qsc": tic,
                   "index.html": "<p>hola</p>", "eco.qsc": '#echo "eco " & $S_v;\n'}
        with Arnes(carpeta=carpeta) as a:
            p = puerto(a)
            cuenta = lambda: int(_leer(a, "cuenta.txt") or b"0")
            _esperar(lambda: cuenta() >= 5, PLAZO, "los tics")
            for i in range(10):
                self.assertTrue(get(p, "/index.html").endswith(b"<p>hola</p>"))
                self.assertTrue(get(p, "/eco.qsc?v=%d" % i).endswith(b"eco %d" % i))
            antes = cuenta()
            _esperar(lambda: cuenta() > antes + 5, PLAZO, "más tics")

    def test_finalizar_con_hilos_que_no_acaban(self):
        bucle = '#repite{\n   #espera 50;\n   #packts p;\n}\n'
        init = '#hilo "/bucle.qsc";\n#hilo "/bucle.qsc";\n#hilo "/corto.qsc";\n'
        carpeta = {"init.qsc": init, "bucle.qsc": bucle, "corto.qsc": '#espera 100;\n'}
        with Arnes(carpeta=carpeta) as a:
            a.esperar_registro(r"Packetes")
            a.esperar_icono()
            a.clic_bandeja(3)
            ventana = a.esperar_ventana(CONSOLA)
            a.clic_en_ventana(ventana, 340, 16)  # "Finalizar"
            # Desde el clic ya dado: lo que tarda xdotool en arrancar no cuenta.
            inicio = time.monotonic()
            self.assertEqual(a.esperar_fin(), 0)
            self.assertLess(time.monotonic() - inicio, 15)
            self.assertEqual(a.iconos_bandeja(), [])


if __name__ == "__main__":
    unittest.main()
