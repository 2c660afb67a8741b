#pragma once

// Los archivos zip de prueba los hace Python (archivos.py), como los haría
// cualquier herramienta de fuera.

#include "../plazo.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

inline bool HacerZip(const QString &tipo, const QString &salida, const QString &nombre = QString())
{
    QProcess p;
    QStringList argumentos {QStringLiteral(QUIB_ARCHIVOS), tipo, salida};
    if (!nombre.isNull())
        argumentos << nombre;
    p.start(QStringLiteral("python3"), argumentos);
    if (!p.waitForFinished(kPlazo) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return false;
    }
    return true;
}
