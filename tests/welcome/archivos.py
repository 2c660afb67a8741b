#!/usr/bin/env python3
"""Archivos zip de prueba para el desempaquetado, hechos con zipfile.

    python3 archivos.py TIPO salida.zip [NOMBRE]

TIPO:
  carpeta   una entrada de carpeta editor/ y el fichero editor/init.qsc
  bloques   grande.bin de 10000 bytes
  cp866     un nombre en la página de códigos 866, sin la marca de UTF-8
  hostil    antes.txt, la entrada NOMBRE (tal cual) y despues.txt
  enlace    antes.txt, un enlace simbólico NOMBRE que apunta a /tmp y despues.txt
  paquete   el paquete editor: editor/, editor/index.html e init.qsc en la raíz
  vacio     un zip sin entradas
  crc       bien.txt y mal.txt, este con un byte cambiado (el CRC no cuadra)
"""
import stat
import sys
import zipfile


def info(nombre, modo=0o100644):
    i = zipfile.ZipInfo(nombre, (2024, 1, 1, 0, 0, 0))
    i.external_attr = modo << 16
    i.compress_type = zipfile.ZIP_DEFLATED
    return i


class Info866(zipfile.ZipInfo):
    # zipfile marcaría el nombre como UTF-8: aquí van los bytes de la 866, sin marca.
    __slots__ = ()

    def _encodeFilenameFlags(self):
        return self.filename.encode("cp866"), self.flag_bits & ~0x800


def main():
    tipo, salida = sys.argv[1], sys.argv[2]
    nombre = sys.argv[3] if len(sys.argv) > 3 else ""
    with zipfile.ZipFile(salida, "w") as z:
        if tipo == "carpeta":
            carpeta = info("editor/", 0o40755)
            carpeta.external_attr |= 0x10
            z.writestr(carpeta, b"")
            z.writestr(info("editor/init.qsc"), b'#echo "hola";\n')
        elif tipo == "paquete":
            carpeta = info("editor/", 0o40755)
            carpeta.external_attr |= 0x10
            z.writestr(carpeta, b"")
            z.writestr(info("editor/index.html"), b"<p>editor</p>\n")
            z.writestr(info("init.qsc"), b'#ponEnFichero "arrancado" "marca.txt";\n')
        elif tipo == "bloques":
            z.writestr(info("grande.bin"), bytes((i * 7 + 3) % 251 for i in range(10000)))
        elif tipo == "cp866":
            i = Info866("Привет.txt", (2024, 1, 1, 0, 0, 0))
            i.external_attr = 0o100644 << 16
            z.writestr(i, b"cp866\n")
        elif tipo in ("hostil", "enlace"):
            z.writestr(info("antes.txt"), b"antes\n")
            if tipo == "hostil":
                z.writestr(info(nombre), b"fuera\n")
            else:
                z.writestr(info(nombre, stat.S_IFLNK | 0o777), b"/tmp")
            z.writestr(info("despues.txt"), b"despues\n")
        elif tipo == "vacio":
            pass
        elif tipo == "crc":
            z.writestr(info("bien.txt"), b"bien\n")
            mal = info("mal.txt")
            mal.compress_type = zipfile.ZIP_STORED
            z.writestr(mal, b"MARCA-del-contenido\n")
        else:
            raise SystemExit("tipo desconocido: " + tipo)
    if tipo == "crc":
        with open(salida, "r+b") as f:
            datos = bytearray(f.read())
            pos = datos.index(b"MARCA-del-contenido")
            datos[pos] ^= 0x20
            f.seek(0)
            f.write(datos)


if __name__ == "__main__":
    main()
