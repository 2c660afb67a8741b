"""El puerto del servidor: el primero libre desde el 80, y un solo manejador."""

import os
import re
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arnes import Arnes  # noqa: E402
import web_comun as w  # noqa: E402


def ocupar_primer_puerto_libre():
    """Otro programa escucha en el primer puerto libre desde el 80."""
    for p in range(80, 1100):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # Como el servidor de la consola: las conexiones en TIME_WAIT no cuentan.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("0.0.0.0", p))
            s.listen(1)
            return s, p
        except OSError:
            s.close()
    raise unittest.SkipTest("no hay ningún puerto libre desde el 80")


class Puerto(unittest.TestCase):
    def test_puerto_ocupado_pasa_al_siguiente(self):
        otro, ocupado = ocupar_primer_puerto_libre()
        try:
            with Arnes(carpeta={"init.qsc": w.INIT, "a.txt": "a"}) as a:
                puerto = w.puerto(a)
                self.assertGreater(puerto, ocupado)
                texto = a.registro()
                error = texto.index("TCP | Error al abrir el TCP/%d\n" % ocupado)
                abierto = texto.index("TCP:%d | TCP abierto en puerto %d\n" % (puerto, puerto))
                self.assertLess(error, abierto)
                self.assertEqual(len(re.findall(r"TCP abierto en puerto", texto)), 1)
                self.assertEqual(w.get(puerto, "/a.txt"), w.respuesta(b"200 OK", b"a", b"text/plain"))
        finally:
            otro.close()

    def test_dos_veces_ponTCP_un_solo_manejador(self):
        init = "#ponTCP;\n#ponTCP;\n#queTCP p;\n#ponEnFichero p \"puerto.txt\";\n"
        reabre = ("#supTCP;\n#queTCP c;\n#ponTCP;\n#ponTCP;\n#queTCP p;\n"
                  "#echo c & \" \" & p;\n")
        with Arnes(carpeta={"init.qsc": init, "a.txt": "a", "reabre.qsc": reabre}) as a:
            puerto = w.puerto(a)
            self.assertEqual(len(re.findall(r"TCP abierto en puerto", a.registro())), 1)
            w.get(puerto, "/a.txt")
            self.assertEqual(a.registro().count("TCP:80:strData | "), 1)
            self.assertEqual(a.registro().count("TCP:80:retData | "), 1)

            # Cerrar y reabrir desde un script servido: las conexiones aceptadas acaban bien.
            r = w.get(puerto, "/reabre.qsc")
            cuerpo = r.split(b"\r\n\r\n", 1)[1]
            cerrado, nuevo = (int(x) for x in cuerpo.split())
            self.assertEqual(cerrado, 0)
            self.assertGreaterEqual(nuevo, 80)
            antes = a.registro().count("TCP:80:strData | ")
            self.assertEqual(w.get(nuevo, "/a.txt"), w.respuesta(b"200 OK", b"a", b"text/plain"))
            texto = a.registro()
            self.assertEqual(texto.count("TCP:80:strData | "), antes + 1)
            self.assertEqual(len(re.findall(r"TCP abierto en puerto", texto)), 2)


if __name__ == "__main__":
    unittest.main()
