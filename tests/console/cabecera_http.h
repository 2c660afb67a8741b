#pragma once

// La cabecera que el servidor de la consola pone a cada respuesta.

#include <QByteArray>

inline QByteArray Cabecera(const QByteArray &estado, qsizetype largo, const QByteArray &tipo,
        bool sinCache = false)
{
    QByteArray c = "HTTP/1.0 " + estado
            + "\r\nConnection: Close\r\nAccept-Ranges: bytes\r\n"
              "Content-Length: "
            + QByteArray::number(largo) + "\r\n";
    if (sinCache)
        c += "Cache-Control: no-cache, must-revalidate\r\nExpires: Tue, 20 Dec 1988 09:42:07 "
             "GMT\r\n";
    return c + "Content-Type: " + tipo + "\r\n\r\n";
}
