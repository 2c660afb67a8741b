#pragma once

// Lo que puede haber en la carpeta del usuario sin ser un fichero normal: una
// tubería (leerla espera a quien escriba), un enlace a /dev/zero (no se acaba
// nunca) y un socket (no se deja abrir).

#include <QFile>
#include <QString>
#include <QTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// La tabla de una prueba que pasa por los tres: su columna "tipo".
inline void FilasEspeciales()
{
    QTest::addColumn<QString>("tipo");
    QTest::newRow("tuberia") << "tuberia";
    QTest::newRow("enlace a /dev/zero") << "cero";
    QTest::newRow("socket") << "socket";
}

// tipo: "tuberia", "cero" o "socket". Da false si no se pudo crear.
inline bool CrearEspecial(const QString &tipo, const QString &ruta)
{
    const QByteArray nativa = QFile::encodeName(ruta);
    if (tipo == QLatin1String("tuberia"))
        return ::mkfifo(nativa.constData(), 0600) == 0;
    if (tipo == QLatin1String("cero"))
        return QFile::link(QStringLiteral("/dev/zero"), ruta);
    sockaddr_un direccion {};
    direccion.sun_family = AF_UNIX;
    if (nativa.size() >= qsizetype(sizeof direccion.sun_path))
        return false;
    std::memcpy(direccion.sun_path, nativa.constData(), std::size_t(nativa.size()));
    // El fichero del socket sigue ahí aunque se cierre el que escucha.
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bien = s >= 0
            && ::bind(s, reinterpret_cast<const sockaddr *>(&direccion), sizeof direccion) == 0;
    if (s >= 0)
        ::close(s);
    return bien;
}
