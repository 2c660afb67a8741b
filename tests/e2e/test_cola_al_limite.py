"""Cerca del límite de descriptores, con la cola llena: mientras dieciséis
páginas anidadas esperan, setecientos clientes piden un fichero grande y
esperan turno. La consola vuelve a aceptar tras cada pausa solo si caben los
ficheros de los que ya esperan: ninguno recibe un 404 por un fichero que
existe, y nunca se pasa del límite."""

import os
import selectors
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arnes import PLAZO, Arnes  # noqa: E402
import web_comun as w  # noqa: E402

LIMITE = 1024
GRANDE = 8 * 1024 * 1024
# Doce segundos en pasos de una décima: la consola atiende lo demás entre uno y otro.
LARGA = ('i = 0;\n#repite{\n    i = i + 1;\n    #espera 100;\n    #si( i >> 120 ){\n'
         '        #sal;\n    }\n}\n#echo "hecho";\n')


def leer_todos(conexiones, plazo):
    """Lo que cada una recibe hasta que se cierra."""
    sel = selectors.DefaultSelector()
    datos = {s: bytearray() for s in conexiones}
    for s in conexiones:
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ)
    abiertas = len(conexiones)
    fin = time.monotonic() + plazo
    while abiertas and time.monotonic() < fin:
        for clave, _ in sel.select(1):
            s = clave.fileobj
            try:
                trozo = s.recv(262144)
            except BlockingIOError:
                continue
            except ConnectionResetError:
                trozo = b""
            if trozo:
                datos[s] += trozo
            else:
                sel.unregister(s)
                abiertas -= 1
    for s in conexiones:
        s.close()
    return list(datos.values())


class ColaAlLimite(unittest.TestCase):
    def test_ningun_404_ni_pasado_el_limite(self):
        carpeta = {"init.qsc": w.INIT, "larga.qsc": LARGA, "grande.bin": bytes(GRANDE)}
        with Arnes(carpeta=carpeta) as a:
            puerto = w.puerto(a)
            pid = a.proceso.pid
            subprocess.run(["prlimit", "--nofile=%d:%d" % (LIMITE, LIMITE), "--pid", str(pid)],
                           check=True)
            anidadas = []
            for _ in range(16):
                s = socket.create_connection(("127.0.0.1", puerto))
                s.sendall(b"GET /larga.qsc HTTP/1.0\r\n\r\n")
                anidadas.append(s)
            time.sleep(0.5)
            cola = []
            for _ in range(700):
                s = socket.socket()
                s.setblocking(False)
                try:
                    s.connect(("127.0.0.1", puerto))
                except BlockingIOError:
                    pass
                cola.append(s)
            time.sleep(0.3)
            for s in cola:
                s.setblocking(True)
                try:
                    s.sendall(b"GET /grande.bin HTTP/1.0\r\n\r\n")
                except OSError:
                    pass

            pico = [0]
            mirando = [True]

            def mirar():
                while mirando[0]:
                    try:
                        pico[0] = max(pico[0], len(os.listdir("/proc/%d/fd" % pid)))
                    except FileNotFoundError:
                        return
                    time.sleep(0.1)

            vigia = threading.Thread(target=mirar)
            vigia.start()
            try:
                recibidos = leer_todos(cola, PLAZO)
            finally:
                mirando[0] = False
                vigia.join()
            for s in anidadas:
                s.close()

        no_encontrados = sum(r.startswith(b"HTTP/1.0 404") for r in recibidos)
        enteras = sum(r.startswith(b"HTTP/1.0 200") and len(r) > GRANDE for r in recibidos)
        self.assertEqual(no_encontrados, 0, "%d de 700 respondidos como si no existiera" % no_encontrados)
        # Cada respuesta que empieza llega entera; los que no llegan a tener
        # sitio se cierran sin respuesta.
        empezadas = sum(r.startswith(b"HTTP/1.0 200") for r in recibidos)
        self.assertEqual(enteras, empezadas)
        self.assertGreater(enteras, 300)
        self.assertLess(pico[0], LIMITE)


if __name__ == "__main__":
    unittest.main()
