"""Lo común a las pruebas del servidor web: el puerto, peticiones crudas y las
dos páginas que genera la consola."""

import os
import socket
import struct
import zlib

from arnes import PLAZO, _esperar

# El guion de arranque abre el servidor y deja su puerto en un fichero.
INIT = '#ponTCP;\n#queTCP p;\n#ponEnFichero p "puerto.txt";\n'


def puerto(a, timeout=PLAZO):
    ruta = os.path.join(a.raiz, "puerto.txt")

    def leer():
        try:
            with open(ruta) as f:
                texto = f.read().strip()
            return int(texto) if texto else None
        except FileNotFoundError:
            return None

    return _esperar(leer, timeout, "el puerto en puerto.txt")


def pedir(puerto, peticion, timeout=PLAZO):
    """Manda los bytes tal cual y devuelve todo lo recibido hasta el cierre."""
    s = socket.create_connection(("127.0.0.1", puerto), timeout=timeout)
    try:
        s.sendall(peticion)
        trozos = []
        while True:
            t = s.recv(65536)
            if not t:
                break
            trozos.append(t)
        return b"".join(trozos)
    finally:
        s.close()


def get(puerto, objetivo):
    if isinstance(objetivo, str):
        objetivo = objetivo.encode("latin-1")
    return pedir(puerto, b"GET " + objetivo + b" HTTP/1.0\r\n\r\n")


def cabecera(estado, largo, tipo, sin_cache=False):
    c = (b"HTTP/1.0 " + estado + b"\r\nConnection: Close\r\nAccept-Ranges: bytes\r\n"
         b"Content-Length: " + str(largo).encode() + b"\r\n")
    if sin_cache:
        c += b"Cache-Control: no-cache, must-revalidate\r\nExpires: Tue, 20 Dec 1988 09:42:07 GMT\r\n"
    return c + b"Content-Type: " + tipo + b"\r\n\r\n"


def respuesta(estado, cuerpo, tipo=b"text/html", sin_cache=False):
    return cabecera(estado, len(cuerpo), tipo, sin_cache) + cuerpo


def escapar(texto):
    return (texto.replace(b"&", b"&amp;").replace(b"<", b"&lt;").replace(b">", b"&gt;")
            .replace(b"'", b"&#39;").replace(b'"', b"&quot;"))


def _comun(listado, sitio=b""):
    return (b"<!DOCTYPE html5>"
            b"<html lang='es' xmlns='http://www.w3.org/1999/xhtml' xml:lang='es'>"
            b"<head> <title>ZeltZelt</title>"
            b" <meta content='text/html; charset=utf-8' http-equiv='Content-Type'/>"
            b" <link href='" + sitio + b"/favicon.ico' rel='shortcut icon'/>"
            + (b" <link href='" + sitio + b"/base.css' \t\t\trel='stylesheet' type='text/css'/>" if listado
               else b" <link href='" + sitio + b"/base.css' rel='stylesheet' \t\t\t\t\t\ttype='text/css'>")
            + b"</head><body style='background-color:#FEFEFE;margin:0;'>"
            + (b" <div style='text-align: center;background-color:#DEDEDE;'>" if listado
               else b" <div style='text-align: center; background-color: #DEDEDE;'>")
            + b"  <div style='padding: 15px 15px 0;'>"
              b"   <img src='" + sitio + b"/imagenes/zeltzelt.png' alt='ZeltZelt' \t\t\t\t\t"
              b"style='margin: 5px;' title='ZeltZelt'/>"
              b"  </div> </div>"
            + (b" <div style='padding:10px 20px;'>" if listado
               else b" <div style='text-align: center; width: 100%;padding:10px 20px;'>"))


def no_encontrada(ruta):
    return (_comun(False) + b"  <h1>   No se encontr&oacute; el archivo o ruta:  </h1>  <h3>" + escapar(ruta)
            + b"  </h3> </div></body></html>")


def listado(titulo, carpetas, archivos):
    """carpetas y archivos ya en el orden de la página; ".." va en carpetas."""
    s = _comun(True) + b"  <h1>Directorio: " + escapar(titulo) + b"</h1>  <ul>"
    for c in carpetas:
        e = escapar(c)
        s += b" <li>[DIR] <a href='./" + e + b"/'>" + e + b"/</a></li>"
    for f in archivos:
        e = escapar(f)
        s += b" <li>[ARC] <a href='./" + e + b"'>" + e + b"</a></li>"
    return s + b"  </ul> </div></body></html>"


def png(ancho=4, alto=3):
    """Un PNG de verdad, con bytes NUL en la cabecera y en los datos."""
    def trozo(tipo, datos):
        return struct.pack(">I", len(datos)) + tipo + datos + struct.pack(">I", zlib.crc32(tipo + datos))

    filas = b"".join(b"\x00" + bytes([0, 0, 0, 255, 0, 0] * ((ancho + 1) // 2))[:ancho * 3] for _ in range(alto))
    return (b"\x89PNG\r\n\x1a\n" + trozo(b"IHDR", struct.pack(">IIBBBBB", ancho, alto, 8, 2, 0, 0, 0))
            + trozo(b"IDAT", zlib.compress(filas)) + trozo(b"IEND", b""))


def esperar(condicion, timeout, que):
    return _esperar(condicion, timeout, que)
