#pragma once

// Lo común a las pruebas que repiten las entradas de los arneses de fuzz/:
// las que alguna vez encontraron un fallo (fixtures/fuzz/<arnes>/, junto a
// cada prueba) y las semillas (fuzz/semillas/<arnes>/, o fuzz/semillas/qsc/
// las de los guiones). Cada prueba dice qué arneses son suyos; los demás se
// saltan.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QtTest>

#include <cstddef>
#include <cstdint>

namespace hallazgos {

using Objetivo = void (*)(const uint8_t *, size_t);
using Buscador = Objetivo (*)(const QString &arnes);

// El compilador y la ejecución toman lo mismo, un guion: sus semillas están
// una sola vez, en qsc/. Las demás carpetas son de un arnés, el de su nombre.
inline QStringList ArnesesDe(const QString &carpeta)
{
    if (carpeta == QLatin1String("qsc"))
        return {QStringLiteral("compilar"), QStringLiteral("ejecutar")};
    return {carpeta};
}

inline void Filas(const QString &raiz, const QString &etiqueta, Buscador objetivoDe)
{
    // La ruta se limpia antes: la carpeta de hallazgos puede no existir aún.
    const QDir carpeta(QDir::cleanPath(raiz));
    for (const QString &sub : carpeta.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir dentro(carpeta.filePath(sub));
        for (const QString &arnes : ArnesesDe(sub)) {
            if (!objetivoDe(arnes))
                continue;
            for (const QString &nombre : dentro.entryList(QDir::Files, QDir::Name))
                QTest::addRow(
                        "%s %s/%s", qPrintable(etiqueta), qPrintable(arnes), qPrintable(nombre))
                        << arnes << dentro.filePath(nombre);
        }
    }
}

// La tabla de la prueba: hallazgos y semillas de sus arneses.
inline void Tabla(Buscador objetivoDe)
{
    QTest::addColumn<QString>("arnes");
    QTest::addColumn<QString>("fichero");
    Filas(QStringLiteral(QUIB_FIXTURES "/fuzz"), QStringLiteral("hallazgo"), objetivoDe);
    Filas(QStringLiteral(QUIB_FIXTURES "/../../../fuzz/semillas"), QStringLiteral("semilla"),
            objetivoDe);
}

// Una fila: el fichero pasa por lo mismo que prueba su arnés.
inline void Correr(Buscador objetivoDe)
{
    QFETCH(QString, arnes);
    QFETCH(QString, fichero);
    QFile f(fichero);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray datos = f.readAll();
    objetivoDe(arnes)(reinterpret_cast<const uint8_t *>(datos.constData()), size_t(datos.size()));
}

} // namespace hallazgos
