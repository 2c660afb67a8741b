#pragma once

// Lectura entera de un fichero ya abierto, sin los objetos de QFile: la usan
// las páginas que se sirven y los scripts que se leen en cada petición.

#include <QByteArray>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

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
