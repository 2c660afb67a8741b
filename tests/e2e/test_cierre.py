"""Cada forma de acabar el programa real es limpia: las señales de terminación
y "Finalizar" salen con 0 y quitan el cerrojo de la instancia, también con una
página que espera sin fin o con el hilo de la interfaz ocupado; y una escritura
que pasa del límite de tamaño de fichero no mata el proceso."""

import glob
import os
import signal
import socket
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arnes import BINARIO, PLAZO, Arnes, _esperar  # noqa: E402
from web_comun import INIT, puerto  # noqa: E402

CONSOLA = r"^Consola Quib\(Zelt\)$"
BUCLE = "i = 0;\n#repite{\n   i = i + 1;\n}\n"
# Al cerrarse, el programa acaba en unos segundos (en 5 como mucho tras una
# señal, haga lo que haga el hilo de la interfaz): este plazo da sitio de sobra
# a una máquina ocupada y sigue viendo un cierre que no llega.
PLAZO_CIERRE = 30


def _cerrojos(a):
    # QDir::tempPath() es el TMPDIR del arnés, su carpeta personal.
    return glob.glob(os.path.join(a.casa, "quibzelt-*.lock"))


def _pedir_sin_esperar(p, objetivo):
    """Manda la petición y deja la conexión abierta: la página no contesta aún."""
    s = socket.create_connection(("127.0.0.1", p), timeout=PLAZO)
    s.sendall(b"GET " + objetivo.encode() + b" HTTP/1.0\r\n\r\n")
    return s


class Cierre(unittest.TestCase):
    def _acaba_limpio(self, a):
        self.assertEqual(a.esperar_fin(PLAZO_CIERRE), 0)
        self.assertEqual(_cerrojos(a), [])

    def test_senales_cierran_como_finalizar(self):
        for senal in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(senal=senal.name), Arnes(carpeta={"uno/": None}) as a:
                a.esperar_registro("Inicio")
                a.esperar_icono()
                self.assertEqual(len(_cerrojos(a)), 1)
                os.kill(a.proceso.pid, senal)
                self._acaba_limpio(a)
                # Pasó por aboutToQuit: el icono principal se borró.
                self.assertRegex(a.registro(), r"Borrar \| Notificaci.n #0/0")
                self.assertEqual(a.iconos_bandeja(), [])

    def test_senal_con_una_pagina_en_un_bucle_sin_esperas(self):
        carpeta = {"init.qsc": INIT, "bucle.qsc": '#depura "dentro";\n' + BUCLE}
        with Arnes(carpeta=carpeta) as a:
            s = _pedir_sin_esperar(puerto(a), "/bucle.qsc")
            try:
                a.esperar_registro("dentro")
                os.kill(a.proceso.pid, signal.SIGTERM)
                self._acaba_limpio(a)
            finally:
                s.close()

    def test_senal_con_el_inicio_que_no_acaba(self):
        # El script de inicio corre dentro de la construcción de la consola; la
        # marca de cierre le llega igual: sus esperas vuelven, acaba en su
        # siguiente sentencia y el programa sale como con "Finalizar" (por
        # aboutToQuit, que borra el icono), no por el vigilante de los 5 s.
        inicios = {
            "bucle sin esperas": '#depura "dentro";\n' + BUCLE,
            "bucle con #espera": '#depura "dentro";\n#repite{\n   #espera 100;\n}\n',
        }
        for nombre, init in inicios.items():
            with self.subTest(inicio=nombre), Arnes(carpeta={"init.qsc": init}) as a:
                a.esperar_registro("dentro")
                self.assertEqual(len(_cerrojos(a)), 1)
                os.kill(a.proceso.pid, signal.SIGTERM)
                self._acaba_limpio(a)
                self.assertRegex(a.registro(), r"Borrar \| Notificaci.n #0/0")

    def test_finalizar_con_una_pagina_que_espera(self):
        paginas = {
            "#espera en bucle": "#repite{\n   #espera 100;\n}\n",
            "#leesock 0": "#hazsock;\n#leesock d 0;\n",
            "#leesock con cuenta enorme": "#hazsock;\n#leesock d 2147483647;\n",
        }
        for nombre, cuerpo in paginas.items():
            carpeta = {"init.qsc": INIT, "espera.qsc": '#depura "dentro";\n' + cuerpo}
            with self.subTest(pagina=nombre), Arnes(carpeta=carpeta) as a:
                s = _pedir_sin_esperar(puerto(a), "/espera.qsc")
                try:
                    a.esperar_registro("dentro")
                    # La bandeja y la ventana se atienden dentro de la espera.
                    a.clic_bandeja(3)
                    ventana = a.esperar_ventana(CONSOLA)
                    a.clic_en_ventana(ventana, 340, 16)  # "Finalizar"
                    self._acaba_limpio(a)
                finally:
                    s.close()

    def test_escribir_mas_alla_del_limite_de_tamano(self):
        limite = 1 << 20
        # El texto de 2 MiB se hace doblando uno de 16 bytes.
        init = ('t = "0123456789abcdef";\nn = 0;\n#repite{\n   t = t & t;\n   n = n + 1;\n'
                '   #si( n >> 16 ){\n       #sal 3;\n   }\n   #sisal;\n}\n'
                '#ponEnFichero t "grande.txt";\n#ponEnFichero "hecho" "despues.txt";\n')
        with tempfile.TemporaryDirectory() as envoltorio:
            # El límite lo pone un lanzador que devuelve SIGXFSZ a su efecto
            # normal (Python la ignora, y eso pasaría a la consola).
            lanzador = os.path.join(envoltorio, "quibzelt")
            with open(lanzador, "w") as f:
                f.write("#!/usr/bin/python3\nimport os, resource, signal, sys\n"
                        "signal.signal(signal.SIGXFSZ, signal.SIG_DFL)\n"
                        "resource.setrlimit(resource.RLIMIT_FSIZE, (%d, %d))\n"
                        "os.execv(%r, [%r] + sys.argv[1:])\n" % (limite, limite, BINARIO, BINARIO))
            os.chmod(lanzador, stat.S_IRWXU)
            with Arnes(carpeta={"init.qsc": init}, binario=lanzador) as a:
                ruta = os.path.join(a.raiz, "despues.txt")
                _esperar(lambda: os.path.exists(ruta) or a.proceso.poll() is not None, PLAZO,
                         "despues.txt o el final de la consola")
                # La escritura grande falló entera y el programa sigue.
                self.assertIsNone(a.proceso.poll())
                with open(ruta, "rb") as f:
                    self.assertEqual(f.read(), b"hecho")
                self.assertFalse(os.path.exists(os.path.join(a.raiz, "grande.txt")))
                os.kill(a.proceso.pid, signal.SIGTERM)
                self._acaba_limpio(a)


if __name__ == "__main__":
    unittest.main()
