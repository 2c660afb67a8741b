"""Los ficheros, las rutas y la caché de scripts, desde scripts servidos por HTTP."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arnes import Arnes  # noqa: E402
import web_comun as w  # noqa: E402

CARPETA = {
    "init.qsc": w.INIT,
    "escribe.qsc": "#ponEnFichero $S_t $S_f $S_k;\n#echo \"hecho\";\n",
    "lee.qsc": "#leeDeFichero v $S_f $S_k;\n#echo \"[\" & v & \"]\";\n",
    "eco.qsc": "#echo \"a=\" & $S_a & \";b=\" & $S_b;\n",
    "llama.qsc": "#ruta $S_r $S_p v;\n#echo \"[\" & v & \"]\";\n",
    "cambia.qsc": "#echo \"uno\";\n",
    "limpia.qsc": "#sincache $S_r;\n#echo \"limpia\";\n",
    "limpiatodo.qsc": "#sincache;\n#echo \"todo\";\n",
    "dato.txt": "no es un script",
}


def cuerpo(respuesta):
    cabeza, _, resto = respuesta.partition(b"\r\n\r\n")
    assert cabeza.startswith(b"HTTP/1.0 200 OK"), cabeza
    return resto


def xor(texto, clave):
    return bytes(b ^ clave[i % len(clave)] for i, b in enumerate(texto)) if clave else texto


class Ficheros(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.a = Arnes(carpeta=CARPETA)
        cls.puerto = w.puerto(cls.a)
        # Lo que queda fuera de la carpeta del usuario.
        cls.fuera = os.path.join(cls.a.casa, "secreto.txt")
        with open(cls.fuera, "wb") as f:
            f.write(b"SECRETO-XYZ")

    @classmethod
    def tearDownClass(cls):
        cls.a.cerrar()

    def pedir(self, objetivo):
        return cuerpo(w.get(self.puerto, objetivo))

    def test_escribir_con_clave_y_leer(self):
        self.assertEqual(self.pedir("/escribe.qsc?t=hola+mundo&f=c.txt&k=clave"), b"hecho")
        with open(os.path.join(self.a.raiz, "c.txt"), "rb") as f:
            self.assertEqual(f.read(), xor(b"hola mundo", b"clave"))
        self.assertEqual(self.pedir("/lee.qsc?f=c.txt&k=clave"), b"[hola mundo]")
        # Sin clave el fichero guarda el texto tal cual.
        self.pedir("/escribe.qsc?t=llano&f=d.txt&k=")
        with open(os.path.join(self.a.raiz, "d.txt"), "rb") as f:
            self.assertEqual(f.read(), b"llano")

    def test_texto_vacio_borra(self):
        self.pedir("/escribe.qsc?t=algo&f=borrar.txt&k=")
        self.assertTrue(os.path.exists(os.path.join(self.a.raiz, "borrar.txt")))
        self.pedir("/escribe.qsc?t=&f=borrar.txt&k=")
        self.assertFalse(os.path.exists(os.path.join(self.a.raiz, "borrar.txt")))

    def test_subcarpeta_se_crea(self):
        self.pedir("/escribe.qsc?t=dentro&f=sub/a.txt&k=")
        with open(os.path.join(self.a.raiz, "sub", "a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"dentro")

    def test_nada_fuera_de_la_carpeta(self):
        for nombre in ("../x.txt", "sub/../../x.txt", "..\\x.txt", "../secreto.txt"):
            with self.subTest(nombre=nombre):
                self.pedir("/escribe.qsc?t=mal&f=%s&k=" % nombre.replace("\\", "%5C"))
                self.assertFalse(os.path.exists(os.path.join(self.a.casa, "x.txt")))
                with open(self.fuera, "rb") as f:
                    self.assertEqual(f.read(), b"SECRETO-XYZ")
                self.assertEqual(self.pedir("/lee.qsc?f=%s&k=" % nombre.replace("\\", "%5C")), b"[]")

    def test_ruta_con_parametros(self):
        self.assertEqual(self.pedir("/llama.qsc?r=/eco.qsc&p=a%253D1%2526b%253D2"), b"[a=1;b=2]")
        # Una ruta que no es un script da el texto vacío.
        self.assertEqual(self.pedir("/llama.qsc?r=/dato.txt&p=a%253D1"), b"[]")
        self.assertEqual(self.pedir("/llama.qsc?r=/no/existe.qsc&p="), b"[]")

    def test_sincache(self):
        ruta = os.path.join(self.a.raiz, "cambia.qsc")
        self.assertEqual(self.pedir("/llama.qsc?r=/cambia.qsc&p="), b"[uno]")
        self.assertEqual(self.pedir("/cambia.qsc"), b"uno")
        with open(ruta, "w") as f:
            f.write('#echo "dos";\n')
        # Cada clave sigue con lo que compiló.
        self.assertEqual(self.pedir("/llama.qsc?r=/cambia.qsc&p="), b"[uno]")
        self.assertEqual(self.pedir("/cambia.qsc"), b"uno")
        # Vaciar la ruta no toca la entrada del servidor, guardada por su camino completo.
        self.assertEqual(self.pedir("/limpia.qsc?r=/cambia.qsc"), b"limpia")
        self.assertEqual(self.pedir("/llama.qsc?r=/cambia.qsc&p="), b"[dos]")
        self.assertEqual(self.pedir("/cambia.qsc"), b"uno")
        self.assertEqual(self.pedir("/limpiatodo.qsc"), b"todo")
        self.assertEqual(self.pedir("/cambia.qsc"), b"dos")


if __name__ == "__main__":
    unittest.main()
