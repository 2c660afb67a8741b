#pragma once

// Apertura y lectura entera de un fichero, sin los objetos de QFile: la usan
// las páginas que se sirven y los scripts que se leen en cada petición.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Abre para leer una ruta en bytes Latin-1 (hasta el primer NUL, como las
// demás rutas de la consola) y deja en datos lo que es. Da -1 si no se puede
// abrir o mirar.
inline int AbrirParaLeer(const std::string &ruta, struct stat &datos)
{
    const QByteArray nativa = QFile::encodeName(QString::fromLatin1(ruta.c_str()));
    const int fd = ::open(nativa.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ::fstat(fd, &datos) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Lee hasta el final; lo que el fichero medía al abrirlo es solo la medida
// inicial del búfer. Devuelve false si una lectura falla (lo leído hasta ahí
// queda en bytes).
inline bool LeerHastaElFinal(int fd, QByteArray &bytes, qint64 medida)
{
    bytes.resize(qsizetype(std::max<qint64>(medida, 0)) + 1);
    qsizetype leidos = 0;
    bool bien = true;
    for (;;) {
        if (leidos == bytes.size())
            bytes.resize(bytes.size() * 2);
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
