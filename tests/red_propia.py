"""Ejecuta una orden en una red propia: un espacio de nombres de red nuevo con
solo la interfaz de bucle local, levantada.

    python3 tests/red_propia.py orden [argumentos...]

Las pruebas del recorrido de puertos desde el 80 necesitan que nadie más abra
ni cierre puertos mientras tanto; en la red de la máquina lo hacen las demás
pruebas que corren en paralelo (y cualquier otro programa). Dentro de una red
propia los puertos solo son de la orden. Sin permiso para crearla (ni root ni
espacios de nombres de usuario), la orden corre tal cual y se avisa en stderr.
"""

import ctypes
import fcntl
import os
import socket
import struct
import sys

CLONE_NEWNET = 0x40000000
CLONE_NEWUSER = 0x10000000
SIOCGIFFLAGS = 0x8913
SIOCSIFFLAGS = 0x8914
IFF_UP = 0x1


def _unshare(banderas):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(ctypes.c_int(banderas)) != 0:
        raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()))


def _escribir(ruta, texto):
    with open(ruta, "w") as f:
        f.write(texto)


def _red_propia():
    if os.geteuid() == 0:
        _unshare(CLONE_NEWNET)
    else:
        uid, gid = os.geteuid(), os.getegid()
        _unshare(CLONE_NEWUSER | CLONE_NEWNET)
        _escribir("/proc/self/setgroups", "deny")
        _escribir("/proc/self/uid_map", "%d %d 1" % (uid, uid))
        _escribir("/proc/self/gid_map", "%d %d 1" % (gid, gid))
    # La red nueva nace con "lo" caído.
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        peticion = struct.pack("16sH14x", b"lo", 0)
        banderas = struct.unpack("16sH14x", fcntl.ioctl(s, SIOCGIFFLAGS, peticion))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH14x", b"lo", banderas | IFF_UP))
    finally:
        s.close()


def main():
    if len(sys.argv) < 2:
        sys.exit("uso: red_propia.py orden [argumentos...]")
    try:
        _red_propia()
    except OSError as e:
        print("red_propia: sin red propia (%s); la orden usa la de la máquina" % e, file=sys.stderr)
    os.execvp(sys.argv[1], sys.argv[1:])


if __name__ == "__main__":
    main()
