#pragma once

// Apertura y lectura entera de un fichero, sin los objetos de QFile: la usan
// las páginas que se sirven y los scripts que se leen en cada petición.

#include "latin1.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Lo que se encontró al abrir una ruta para leerla.
enum class Apertura {
    Fichero, // un fichero normal, abierto
    NoEsFichero, // existe pero no es un fichero normal: se lee vacío
    Fallo, // no se pudo abrir: no existe, sin permiso, sin descriptores libres
};

// Abre para leer una ruta en bytes Latin-1 (hasta el primer NUL, como las
// demás rutas de la consola). Solo un fichero normal queda abierto en fd, con
// lo que medía al abrirlo: una tubería, un dispositivo o un socket no se leen
// nunca, porque esperarían a quien escriba o no acabarían.
inline Apertura AbrirParaLeer(const std::string &ruta, int &fd, qint64 &medida)
{
    fd = -1;
    medida = 0;
    const QByteArray nativa = QFile::encodeName(aTexto(ruta));
    // Sin bloquear: abrir una tubería esperaría a que alguien la abra para escribir.
    const int abierto = ::open(nativa.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat datos;
    if (abierto < 0) {
        // Un socket no se deja abrir, pero existe: se lee vacío como los demás.
        return ::stat(nativa.constData(), &datos) == 0 && !S_ISREG(datos.st_mode)
                ? Apertura::NoEsFichero
                : Apertura::Fallo;
    }
    if (::fstat(abierto, &datos) != 0) {
        ::close(abierto);
        return Apertura::Fallo;
    }
    if (!S_ISREG(datos.st_mode)) {
        ::close(abierto);
        return Apertura::NoEsFichero;
    }
    fd = abierto;
    medida = datos.st_size;
    return Apertura::Fichero;
}

// Lee como mucho medida bytes, lo que el fichero medía al abrirlo: uno que
// crece mientras se lee se corta ahí, y uno que mengua da lo que hubo.
// Devuelve false si una lectura falla (lo leído hasta ahí queda en bytes).
inline bool LeerHastaLaMedida(int fd, QByteArray &bytes, qint64 medida)
{
    bytes.resize(qsizetype(std::max<qint64>(medida, 0)));
    qsizetype leidos = 0;
    bool bien = true;
    while (leidos < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + leidos, std::size_t(bytes.size() - leidos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            bien = false;
        if (n <= 0)
            break;
        leidos += n;
    }
    bytes.truncate(leidos);
    return bien;
}

// Los bytes de un fichero como texto: hasta el primer NUL.
inline std::string TextoHastaNul(const QByteArray &bytes)
{
    const qsizetype fin = bytes.indexOf('\0');
    return std::string(bytes.constData(), std::size_t(fin < 0 ? bytes.size() : fin));
}

// Un fichero entero en bytes. Da false si no se pudo abrir o leer, y entonces
// bytes queda vacío; lo que no es un fichero normal da true y ningún byte.
inline bool LeerFicheroEntero(const std::string &ruta, QByteArray &bytes)
{
    bytes.clear();
    int fd;
    qint64 medida;
    const Apertura apertura = AbrirParaLeer(ruta, fd, medida);
    if (apertura != Apertura::Fichero)
        return apertura == Apertura::NoEsFichero;
    const bool bien = LeerHastaLaMedida(fd, bytes, medida);
    ::close(fd);
    if (!bien)
        bytes.clear();
    return bien;
}
