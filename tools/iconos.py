#!/usr/bin/env python3
"""Genera los iconos de la consola (PNG RGBA 32x32) sin dependencias.

Cada dibujo es una función que, para un punto (x, y) en [0, 1]², da un
color RGBA o None; se suavizan los bordes muestreando 4x4 por píxel.
Uso: python3 tools/iconos.py [carpeta]   (por omisión ico/icos)
"""
import math
import os
import struct
import sys
import zlib

LADO = 32
MUESTRAS = 4


def png(ruta, pixeles):
    filas = b"".join(b"\x00" + bytes(fila) for fila in pixeles)

    def trozo(tipo, datos):
        c = tipo + datos
        return struct.pack(">I", len(datos)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    cabecera = struct.pack(">IIBBBBB", LADO, LADO, 8, 6, 0, 0, 0)
    with open(ruta, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(trozo(b"IHDR", cabecera))
        f.write(trozo(b"IDAT", zlib.compress(filas, 9)))
        f.write(trozo(b"IEND", b""))


def pintar(dibujo):
    pixeles = []
    for py in range(LADO):
        fila = []
        for px in range(LADO):
            acum = [0.0, 0.0, 0.0, 0.0]
            for sy in range(MUESTRAS):
                for sx in range(MUESTRAS):
                    x = (px + (sx + 0.5) / MUESTRAS) / LADO
                    y = (py + (sy + 0.5) / MUESTRAS) / LADO
                    c = dibujo(x, y)
                    if c is None:
                        continue
                    a = c[3] / 255.0
                    for i in range(3):
                        acum[i] += c[i] * a
                    acum[3] += a
            n = MUESTRAS * MUESTRAS
            alfa = acum[3] / n
            if acum[3] > 0:
                rgb = [round(acum[i] / acum[3]) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            fila.extend(rgb + [round(alfa * 255)])
        pixeles.append(fila)
    return pixeles


# Formas básicas ---------------------------------------------------------

def circulo(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x, y, x0, y0, x1, y1):
    return x0 <= x <= x1 and y0 <= y <= y1


def segmento(x, y, ax, ay, bx, by, grosor):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    qx, qy = ax + t * dx, ay + t * dy
    return (x - qx) ** 2 + (y - qy) ** 2 <= (grosor / 2) ** 2


def poligono(x, y, puntos):
    dentro = False
    j = len(puntos) - 1
    for i in range(len(puntos)):
        xi, yi = puntos[i]
        xj, yj = puntos[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            dentro = not dentro
        j = i
    return dentro


def degradado(c0, c1, t):
    t = max(0.0, min(1.0, t))
    return tuple(round(c0[i] + (c1[i] - c0[i]) * t) for i in range(3)) + (255,)


BLANCO = (255, 255, 255, 255)
NEGRO = (30, 30, 30, 255)


# Dibujos ----------------------------------------------------------------

def quib(x, y):
    # el logotipo: una "Q" blanca sobre un disco violeta
    if not circulo(x, y, 0.5, 0.5, 0.47):
        return None
    if circulo(x, y, 0.5, 0.5, 0.43) is False:
        return (60, 20, 90, 255)
    anillo = circulo(x, y, 0.47, 0.47, 0.28) and not circulo(x, y, 0.47, 0.47, 0.17)
    cola = segmento(x, y, 0.58, 0.58, 0.78, 0.78, 0.11)
    if anillo or cola:
        return BLANCO
    return degradado((150, 70, 200), (80, 30, 130), (x + y) / 2)


def info(x, y):
    if not circulo(x, y, 0.5, 0.5, 0.47):
        return None
    if not circulo(x, y, 0.5, 0.5, 0.43):
        return (20, 60, 140, 255)
    if circulo(x, y, 0.5, 0.27, 0.075) or rect(x, y, 0.43, 0.40, 0.57, 0.78):
        return BLANCO
    return degradado((80, 150, 240), (30, 90, 200), y)


def octogono(r):
    return [(0.5 + r * math.cos(math.pi / 8 + k * math.pi / 4),
             0.5 + r * math.sin(math.pi / 8 + k * math.pi / 4)) for k in range(8)]


OCTO_FUERA = octogono(0.49)
OCTO_DENTRO = octogono(0.44)


def stop(x, y):
    if not poligono(x, y, OCTO_FUERA):
        return None
    if not poligono(x, y, OCTO_DENTRO):
        return (120, 10, 10, 255)
    if rect(x, y, 0.2, 0.42, 0.8, 0.58):
        return BLANCO
    return degradado((235, 60, 50), (180, 20, 20), y)


def oko(x, y):
    if not circulo(x, y, 0.5, 0.5, 0.47):
        return None
    if not circulo(x, y, 0.5, 0.5, 0.43):
        return (20, 100, 30, 255)
    if segmento(x, y, 0.25, 0.52, 0.43, 0.70, 0.13) or segmento(x, y, 0.43, 0.70, 0.76, 0.32, 0.13):
        return BLANCO
    return degradado((90, 200, 90), (30, 140, 40), y)


TRI_FUERA = [(0.5, 0.04), (0.98, 0.92), (0.02, 0.92)]
TRI_DENTRO = [(0.5, 0.12), (0.91, 0.88), (0.09, 0.88)]


def warn(x, y):
    if not poligono(x, y, TRI_FUERA):
        return None
    if not poligono(x, y, TRI_DENTRO):
        return (150, 110, 0, 255)
    if segmento(x, y, 0.5, 0.36, 0.5, 0.62, 0.11) or circulo(x, y, 0.5, 0.76, 0.06):
        return NEGRO
    return degradado((255, 225, 60), (240, 180, 0), y)


def qsc(x, y):
    # una hoja con la esquina doblada, renglones de código y una franja
    hoja = [(0.16, 0.04), (0.64, 0.04), (0.86, 0.26), (0.86, 0.96), (0.16, 0.96)]
    if not poligono(x, y, hoja):
        return None
    borde = not poligono(x, y, [(0.19, 0.07), (0.62, 0.07), (0.83, 0.28),
                                (0.83, 0.93), (0.19, 0.93)])
    doblez = poligono(x, y, [(0.62, 0.06), (0.62, 0.28), (0.84, 0.28)])
    if doblez:
        return (200, 200, 210, 255)
    if borde:
        return (90, 90, 110, 255)
    if rect(x, y, 0.19, 0.74, 0.83, 0.90):
        return (150, 70, 200, 255)
    for i, (x0, x1) in enumerate([(0.27, 0.55), (0.33, 0.75), (0.33, 0.66), (0.27, 0.70)]):
        y0 = 0.30 + i * 0.11
        if rect(x, y, x0, y0, x1, y0 + 0.05):
            return (70, 110, 170, 255)
    return (250, 250, 255, 255)


DIBUJOS = {"quib": quib, "info": info, "stop": stop, "oko": oko, "warn": warn, "qsc": qsc}


def main():
    carpeta = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "ico", "icos")
    os.makedirs(carpeta, exist_ok=True)
    for nombre, dibujo in DIBUJOS.items():
        png(os.path.join(carpeta, nombre + ".png"), pintar(dibujo))


if __name__ == "__main__":
    main()
