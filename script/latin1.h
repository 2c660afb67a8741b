#pragma once

// Los textos de bytes (Latin-1) y los del toolkit: el paso de unos a otros,
// en un solo sitio.

#include <QByteArray>
#include <QString>

#include <string>

// Hacia el toolkit, hasta el primer byte nulo: así lo ve una ventana.
inline QString aTexto(const std::string &texto)
{
    return QString::fromLatin1(texto.c_str());
}

// Hacia el toolkit, entero, con los bytes nulos que traiga.
inline QString aTextoEntero(const std::string &texto)
{
    return QString::fromLatin1(texto.data(), qsizetype(texto.size()));
}

// De vuelta a bytes; lo que no cabe en Latin-1 sale como "?".
inline std::string aBytes(const QString &texto)
{
    const QByteArray bytes = texto.toLatin1();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// En UTF-8, para lo que se ve fuera (las páginas que genera la consola).
inline std::string aUTF8(const QString &texto)
{
    const QByteArray bytes = texto.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}
