#!/usr/bin/env python3
"""Empaqueta una carpeta de paquetes/ en un zip, con una entrada por carpeta.

    python3 empaquetar.py carpeta salida.zip

Los nombres van relativos a la carpeta y en orden, con fecha fija: el mismo
contenido da siempre el mismo archivo.
"""
import os
import sys
import zipfile

FECHA = (2024, 1, 1, 0, 0, 0)


def main():
    origen, salida = sys.argv[1], sys.argv[2]
    temporal = salida + ".tmp"
    with zipfile.ZipFile(temporal, "w", zipfile.ZIP_DEFLATED) as z:
        for raiz, carpetas, ficheros in os.walk(origen):
            carpetas.sort()
            relativa = os.path.relpath(raiz, origen).replace(os.sep, "/")
            if relativa != ".":
                info = zipfile.ZipInfo(relativa + "/", FECHA)
                info.external_attr = (0o40755 << 16) | 0x10
                z.writestr(info, b"")
            for nombre in sorted(ficheros):
                ruta = os.path.join(raiz, nombre)
                entrada = nombre if relativa == "." else relativa + "/" + nombre
                info = zipfile.ZipInfo(entrada, FECHA)
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(ruta, "rb") as f:
                    z.writestr(info, f.read())
    os.replace(temporal, salida)


if __name__ == "__main__":
    main()
