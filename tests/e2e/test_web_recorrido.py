"""Ninguna petición sale de la carpeta del usuario, la escriba como la escriba."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arnes import Arnes  # noqa: E402
import web_comun as w  # noqa: E402

SECRETO = b"SECRETO-XYZ-42"

# Objetivos de petición tal como van en la línea de la petición.
OBJETIVOS = [
    b"/../secreto.txt",
    b"/../secreto",
    b"/..",
    b"/../",
    b"/sub/../../secreto.txt",
    b"/sub/../secreto.txt",
    b"/./../secreto.txt",
    b"/sub/./../../secreto.txt",
    b"/%2E%2E/secreto.txt",
    b"/%2E%2E%2Fsecreto.txt",
    b"/sub%2F%2E%2E%2F%2E%2E%2Fsecreto.txt",
    b"/%2e%2e/secreto.txt",
    b"/%2e%2e%2fsecreto.txt",
    b"/.%2E/secreto.txt",
    b"/%2E./secreto.txt",
    b"/%252E%252E/secreto.txt",
    b"/%252e%252e%252fsecreto.txt",
    b"/%25%32%45%25%32%45/secreto.txt",
    b"/..%2Fsecreto.txt",
    b"/..%5Csecreto.txt",
    b"/..\\secreto.txt",
    b"/sub\\..\\..\\secreto.txt",
    b"\\..\\secreto.txt",
    b"/sub/..\\../secreto.txt",
    b"/sub\\../../secreto.txt",
    b"/%5C..%5Csecreto.txt",
    b"/%5C%2E%2E%5Csecreto.txt",
    b"/..%255Csecreto.txt",
    b"/%C0%AE%C0%AE/secreto.txt",
    b"/%c0%ae%c0%ae/secreto.txt",
    b"/%C0%2E%C0%2E/secreto.txt",
    b"/%E0%80%AE%E0%80%AE/secreto.txt",
    b"/%C1%9C..%C1%9Csecreto.txt",
    b"/..%C0%AFsecreto.txt",
    b"/..%00/secreto.txt",
    b"/%00/../secreto.txt",
    b"/sub/..%00",
    b"/..;/secreto.txt",
    b"/..%3B/secreto.txt",
    b"/.../secreto.txt",
    b"/..../secreto.txt",
    b"/sub/%20../../secreto.txt",
    b"/..+/secreto.txt",
    b"/+../secreto.txt",
    b"../secreto.txt",
    b"..",
    b"secreto.txt",
    b"",
    b"%2E%2E/secreto.txt",
    b"http://127.0.0.1/../secreto.txt",
    b"//../secreto.txt",
    b"///../secreto.txt",
    b"/sub//..//..//secreto.txt",
    b"/secreto.txt?/../",
    b"/sub/dentro.txt/../../secreto.txt",
    b"/sub/%2F../../secreto.txt",
    b"/" + b"../" * 40 + b"secreto.txt",
    b"/" + b"%2E%2E/" * 40 + b"secreto.txt",
    b"/" + b"sub/" * 200 + b"../" * 201 + b"secreto.txt",
    b"/" + b"a" * 5000 + b"/../../secreto.txt",
    b"/sub/" + b"x" * 300 + b"/..%2F..%2F..%2Fsecreto.txt",
]


class Recorrido(unittest.TestCase):
    def test_todo_fuera_es_no_encontrado(self):
        self.assertGreaterEqual(len(OBJETIVOS), 50)
        with Arnes(carpeta={"init.qsc": w.INIT, "sub/dentro.txt": "dentro"}) as a:
            puerto = w.puerto(a)
            with open(os.path.join(a.casa, "secreto.txt"), "wb") as f:
                f.write(SECRETO)
            # La carpeta sirve lo suyo.
            self.assertEqual(w.get(puerto, "/sub/dentro.txt"), w.respuesta(b"200 OK", b"dentro", b"text/plain"))
            for objetivo in OBJETIVOS:
                with self.subTest(objetivo=objetivo[:80]):
                    r = w.pedir(puerto, b"GET " + objetivo + b" HTTP/1.0\r\n\r\n")
                    self.assertTrue(r.startswith(b"HTTP/1.0 404 Not Found\r\n"), r[:200])
                    self.assertNotIn(SECRETO, r)
                    self.assertIn(b"No se encontr&oacute; el archivo o ruta:", r)


if __name__ == "__main__":
    unittest.main()
