#!/usr/bin/env python3
"""Captura de la ventana de la consola bajo Xvfb, para mirarla a ojo.

    QUIBZELT_BIN=build/console/quibzelt python3 tests/e2e/captura.py [salida.png] [pestaña]

Arranca la consola con una carpeta del usuario mínima, la abre con un clic
derecho en el icono de la bandeja y guarda la ventana como PNG (por omisión
/tmp/consola.png). La pestaña (0 a 4) se elige con clics en su título.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from arnes import Arnes  # noqa: E402

# Centro aproximado del título de cada pestaña, relativo a la ventana.
PESTANAS = [(35, 22), (85, 22), (140, 22), (195, 22), (250, 22)]


def main():
    salida = sys.argv[1] if len(sys.argv) > 1 else "/tmp/consola.png"
    pestana = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    with Arnes(carpeta={"paquete/": None}) as a:
        a.esperar_icono()
        a.clic_bandeja(3)
        ventana = a.esperar_ventana(r"^Consola Quib\(Zelt\)$")
        if pestana:
            a.clic_en_ventana(ventana, *PESTANAS[pestana])
        # Fuera de la ventana, para que el ratón no tape nada.
        a.raton_en(1000, 700)
        time.sleep(0.8)
        a.captura(salida, ventana)
    print(salida)


if __name__ == "__main__":
    main()
