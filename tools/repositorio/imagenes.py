#!/usr/bin/env python3
"""Genera las imágenes del sitio de inicio (favicon.ico e imagenes/zeltzelt.png).

Sin dependencias: cada dibujo da, para un punto (x, y) en [0, 1]², un color
RGBA o None, con los bordes suavizados por muestreo.
Uso: python3 tools/repositorio/imagenes.py [carpeta del paquete]
     (por omisión tools/repositorio/paquetes/sitio)
"""
import os
import struct
import sys
import zlib

MUESTRAS = 4


def png(ancho, alto, pixeles):
    filas = b"".join(b"\x00" + bytes(fila) for fila in pixeles)

    def trozo(tipo, datos):
        c = tipo + datos
        return struct.pack(">I", len(datos)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + trozo(b"IHDR", struct.pack(">IIBBBBB", ancho, alto, 8, 6, 0, 0, 0))
            + trozo(b"IDAT", zlib.compress(filas, 9)) + trozo(b"IEND", b""))


def pintar(ancho, alto, dibujo):
    pixeles = []
    for py in range(alto):
        fila = []
        for px in range(ancho):
            acum = [0.0] * 4
            for sy in range(MUESTRAS):
                for sx in range(MUESTRAS):
                    c = dibujo((px + (sx + 0.5) / MUESTRAS) / ancho, (py + (sy + 0.5) / MUESTRAS) / alto)
                    if c is None:
                        continue
                    a = c[3] / 255.0
                    for i in range(3):
                        acum[i] += c[i] * a
                    acum[3] += a
            alfa = acum[3] / (MUESTRAS * MUESTRAS)
            rgb = [round(acum[i] / acum[3]) for i in range(3)] if acum[3] > 0 else [0, 0, 0]
            fila.extend(rgb + [round(alfa * 255)])
        pixeles.append(fila)
    return pixeles


def triangulo(x, y, ax, ay, bx, by, cx, cy):
    def lado(px, py, qx, qy, rx, ry):
        return (px - rx) * (qy - ry) - (qx - rx) * (py - ry)
    d1, d2, d3 = lado(x, y, ax, ay, bx, by), lado(x, y, bx, by, cx, cy), lado(x, y, cx, cy, ax, ay)
    return not ((d1 < 0 or d2 < 0 or d3 < 0) and (d1 > 0 or d2 > 0 or d3 > 0))


def tienda(x, y, x0, ancho, color):
    """Una tienda de campaña: triángulo con la puerta abierta."""
    if triangulo(x, y, x0 + ancho / 2, 0.12, x0, 0.9, x0 + ancho, 0.9):
        if triangulo(x, y, x0 + ancho / 2, 0.45, x0 + ancho * 0.36, 0.9, x0 + ancho * 0.64, 0.9):
            return (255, 250, 225, 255)
        return color
    return None


def favicon(x, y):
    return tienda(x, y, 0.05, 0.9, (33, 100, 0, 255))


def logo(x, y):
    # Dos tiendas, una verde y otra ocre, sobre una franja de suelo.
    if 0.9 <= y <= 0.96 and 0.02 <= x <= 0.98:
        return (120, 90, 40, 255)
    return tienda(x, y, 0.08, 0.42, (33, 100, 0, 255)) or tienda(x, y, 0.5, 0.42, (190, 130, 20, 255))


def ico(datos_png, lado):
    # Un ICO con una sola imagen PNG dentro (válido desde Windows Vista y en los navegadores).
    cabecera = struct.pack("<HHH", 0, 1, 1)
    entrada = struct.pack("<BBBBHHII", lado, lado, 0, 0, 1, 32, len(datos_png), 6 + 16)
    return cabecera + entrada + datos_png


def main():
    carpeta = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "paquetes", "sitio")
    os.makedirs(os.path.join(carpeta, "imagenes"), exist_ok=True)
    with open(os.path.join(carpeta, "favicon.ico"), "wb") as f:
        f.write(ico(png(32, 32, pintar(32, 32, favicon)), 32))
    with open(os.path.join(carpeta, "imagenes", "zeltzelt.png"), "wb") as f:
        f.write(png(120, 60, pintar(120, 60, logo)))


if __name__ == "__main__":
    main()
