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
  lleno     antes.txt, grande.bin de 10000 bytes (o de NOMBRE bytes) y despues.txt
  medidas   una entrada N.bin de N bytes por cada N de NOMBRE ("600,400"), en ese orden
  menos     bien.txt, mal.txt que dice 100 bytes y da 10000, y despues.txt
  mas       bien.txt, mal.txt que dice 10100 bytes y da 10000 (con su CRC), y despues.txt
  ceros     bien.txt y mal.txt de 600000 ceros cada uno (el zip, unos 1300 bytes), y despues.txt
  grande    grande.bin de 1 GiB de ceros (el zip, unos 1 MB), para cortarlo a medias
"""
import stat
import struct
import sys
import zipfile
import zlib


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


def cambiar_cabeceras(salida, nombre, tam):
    # El tamaño sin comprimir que dicen las dos cabeceras de la entrada, no el real.
    with open(salida, "r+b") as f:
        datos = bytearray(f.read())
    clave = nombre.encode()
    # Firma; y en su cabecera, dónde van el tamaño, el largo del nombre y el nombre.
    for firma, pos_tam, pos_largo, pos_nombre in ((b"PK\x03\x04", 22, 26, 30), (b"PK\x01\x02", 24, 28, 46)):
        i = datos.find(firma)
        while i >= 0:
            largo = struct.unpack_from("<H", datos, i + pos_largo)[0]
            if datos[i + pos_nombre:i + pos_nombre + largo] == clave:
                struct.pack_into("<I", datos, i + pos_tam, tam)
            i = datos.find(firma, i + 4)
    with open(salida, "wb") as f:
        f.write(datos)


def zip_de_ceros(salida, nombre, megas):
    # Comprimir un giga con zipfile tarda segundos: cada mega de ceros se
    # comprime una vez (con vaciado completo, así todos salen iguales) y se repite.
    mega = bytes(1 << 20)
    compresor = zlib.compressobj(1, zlib.DEFLATED, -15)
    primero = compresor.compress(mega) + compresor.flush(zlib.Z_FULL_FLUSH)
    otro = compresor.compress(mega) + compresor.flush(zlib.Z_FULL_FLUSH)
    final = compresor.flush()
    crc = 0
    for _ in range(megas):
        crc = zlib.crc32(mega, crc)
    datos = primero + otro * (megas - 1) + final
    clave = nombre.encode()
    tam = megas << 20
    fecha = (0, (2024 - 1980) << 9 | 1 << 5 | 1)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, fecha[0], fecha[1], crc,
                        len(datos), tam, len(clave), 0) + clave
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, 0, 8, fecha[0], fecha[1],
                          crc, len(datos), tam, len(clave), 0, 0, 0, 0, 0o100644 << 16, 0) + clave
    fin = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(datos), 0)
    with open(salida, "wb") as f:
        f.write(local + datos + central + fin)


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
        elif tipo == "lleno":
            tam = int(nombre) if nombre else 10000
            z.writestr(info("antes.txt"), b"antes\n")
            z.writestr(info("grande.bin"), bytes((i * 7 + 3) % 251 for i in range(tam)))
            z.writestr(info("despues.txt"), b"despues\n")
        elif tipo == "medidas":
            for tam in (int(n) for n in nombre.split(",")):
                z.writestr(info("%d.bin" % tam), bytes((i * 7 + 3) % 251 for i in range(tam)))
        elif tipo in ("menos", "mas"):
            z.writestr(info("bien.txt"), b"bien\n")
            z.writestr(info("mal.txt"), bytes((i * 7 + 3) % 251 for i in range(10000)))
            z.writestr(info("despues.txt"), b"despues\n")
        elif tipo == "ceros":
            z.writestr(info("bien.txt"), bytes(600000))
            z.writestr(info("mal.txt"), bytes(600000))
            z.writestr(info("despues.txt"), b"despues\n")
        elif tipo == "grande":
            pass  # se escribe a mano, abajo
        elif tipo == "vacio":
            pass
        elif tipo == "crc":
            z.writestr(info("bien.txt"), b"bien\n")
            mal = info("mal.txt")
            mal.compress_type = zipfile.ZIP_STORED
            z.writestr(mal, b"MARCA-del-contenido\n")
        else:
            raise SystemExit("tipo desconocido: " + tipo)
    if tipo == "grande":
        zip_de_ceros(salida, "grande.bin", 1024)
    elif tipo == "crc":
        with open(salida, "r+b") as f:
            datos = bytearray(f.read())
            pos = datos.index(b"MARCA-del-contenido")
            datos[pos] ^= 0x20
            f.seek(0)
            f.write(datos)
    elif tipo in ("menos", "mas"):
        cambiar_cabeceras(salida, "mal.txt", 100 if tipo == "menos" else 10100)


if __name__ == "__main__":
    main()
