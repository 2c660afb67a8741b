// Las entradas de los arneses de la consola (peticiones, respuestas del
// repositorio, paquetes): las que alguna vez encontraron un fallo
// (fixtures/fuzz/<arnes>/) y las semillas (fuzz/semillas/<arnes>/), pasadas
// por lo mismo que prueba cada arnés.

#include "../../fuzz/objetivos_consola.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

using Objetivo = void (*)(const uint8_t *, size_t);

Objetivo ObjetivoDe(const QString &arnes)
{
    if (arnes == QLatin1String("red"))
        return fuzz::Peticion;
    if (arnes == QLatin1String("repositorio"))
        return fuzz::Repositorio;
    if (arnes == QLatin1String("paquete"))
        return fuzz::Paquete;
    return nullptr;
}

} // namespace

class tst_fuzz_hallazgos_consola final : public QObject
{
    Q_OBJECT

    static void Filas(const QString &raiz, const QString &etiqueta)
    {
        // La ruta se limpia antes: la carpeta de hallazgos puede no existir aún.
        const QDir carpeta(QDir::cleanPath(raiz));
        for (const QString &arnes : carpeta.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!ObjetivoDe(arnes))
                continue;
            const QDir dentro(carpeta.filePath(arnes));
            for (const QString &nombre : dentro.entryList(QDir::Files, QDir::Name))
                QTest::addRow(
                        "%s %s/%s", qPrintable(etiqueta), qPrintable(arnes), qPrintable(nombre))
                        << arnes << dentro.filePath(nombre);
        }
    }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(icos);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    }

    void entradas_data()
    {
        QTest::addColumn<QString>("arnes");
        QTest::addColumn<QString>("fichero");
        Filas(QStringLiteral(QUIB_FIXTURES "/fuzz"), QStringLiteral("hallazgo"));
        Filas(QStringLiteral(QUIB_FIXTURES "/../../../fuzz/semillas"), QStringLiteral("semilla"));
    }

    void entradas()
    {
        QFETCH(QString, arnes);
        QFETCH(QString, fichero);
        QFile f(fichero);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray datos = f.readAll();
        ObjetivoDe(arnes)(
                reinterpret_cast<const uint8_t *>(datos.constData()), size_t(datos.size()));
    }
};

QTEST_MAIN(tst_fuzz_hallazgos_consola)
#include "tst_fuzz_hallazgos_consola.moc"
