// Las entradas de los arneses de fuzz/: las que alguna vez encontraron un
// fallo (fixtures/fuzz/<arnes>/) y las semillas (fuzz/semillas/<arnes>/),
// pasadas por lo mismo que prueba cada arnés. Con la compilación de
// AddressSanitizer y UBSan, un fallo que vuelva se ve aquí.

#include "../../fuzz/limite_memoria.h"

#include "esperar.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// "#espera" no espera aquí (ni en los arneses): un hallazgo que espera mil
// veces no puede colgar la prueba.
void Esperar(int) { }

namespace {

using Objetivo = void (*)(const uint8_t *, size_t);

Objetivo ObjetivoDe(const QString &arnes)
{
    if (arnes == QLatin1String("compilar"))
        return fuzz::Compilar;
    if (arnes == QLatin1String("sentenciar"))
        return fuzz::Sentenciar;
    if (arnes == QLatin1String("decodificar"))
        return fuzz::Decodificar;
    if (arnes == QLatin1String("ejecutar"))
        return fuzz::Ejecutar;
    return nullptr;
}

} // namespace

class tst_fuzz_hallazgos final : public QObject
{
    Q_OBJECT

    static void Filas(const QString &raiz, const QString &etiqueta)
    {
        // La ruta se limpia antes: la carpeta de hallazgos puede no existir aún.
        const QDir carpeta(QDir::cleanPath(raiz));
        for (const QString &arnes : carpeta.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // Los de la consola van en tst_fuzz_hallazgos_consola.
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
        const Objetivo objetivo = ObjetivoDe(arnes);
        QFile f(fichero);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray datos = f.readAll();
        objetivo(reinterpret_cast<const uint8_t *>(datos.constData()), size_t(datos.size()));
    }
};

QTEST_APPLESS_MAIN(tst_fuzz_hallazgos)
#include "tst_fuzz_hallazgos.moc"
