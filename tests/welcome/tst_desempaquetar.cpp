// Desempaquetar: lo que escribe cada entrada y, con archivos hostiles o
// dañados, que nada caiga fuera de la carpeta de destino.

#include "desempaquetar.h"
#include "zips.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Apunta el tamaño de cada escritura.
class Grabadora : public QIODevice
{
public:
    Grabadora() { open(QIODevice::WriteOnly); }
    QList<qint64> bloques;
    QByteArray datos;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *d, qint64 n) override
    {
        bloques << n;
        datos.append(d, qsizetype(n));
        return n;
    }
};

QByteArray Leer(const QString &ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no existe>");
}

void Escribir(const QString &ruta, const QByteArray &datos)
{
    QDir().mkpath(QFileInfo(ruta).path());
    QFile f(ruta);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(datos);
}

} // namespace

class tst_desempaquetar final : public QObject
{
    Q_OBJECT

    QTemporaryDir caja;
    QString raiz;
    QString zip;
    QString fuera;

    // Todo lo que hay en la caja fuera de la carpeta de destino, salvo el zip.
    QStringList LoDeFuera() const
    {
        QStringList lista;
        QDirIterator it(caja.path(),
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString r = it.next();
            if (!r.startsWith(raiz) && r != zip && r != fuera && !raiz.startsWith(r + "/"))
                lista << r;
        }
        return lista;
    }

private slots:
    void init()
    {
        QVERIFY(caja.isValid());
        QDir(caja.path()).removeRecursively();
        QDir().mkpath(caja.path());
        raiz = caja.path() + "/casa/.ZeltZelt/";
        zip = caja.path() + "/quib_zelt.zip";
        fuera = caja.path() + "/fuera";
        QDir().mkpath(raiz);
        QDir().mkpath(fuera);
    }

    void bloquesDe4096()
    {
        QByteArray datos(10000, 'x');
        for (int i = 0; i < datos.size(); ++i)
            datos[i] = char(i % 251);
        QBuffer origen(&datos);
        QVERIFY(origen.open(QIODevice::ReadOnly));
        Grabadora g;
        QVERIFY(CopiarEntrada(origen, g));
        QCOMPARE(g.bloques, (QList<qint64> {4096, 4096, 1808}));
        QCOMPARE(g.datos, datos);

        QVERIFY(HacerZip("bloques", zip));
        QVERIFY(Desempaquetar(zip, raiz));
        const QByteArray escrito = Leer(raiz + "grande.bin");
        QCOMPARE(escrito.size(), 10000);
        for (int i = 0; i < 10000; ++i)
            QCOMPARE(quint8(escrito[i]), quint8((i * 7 + 3) % 251));
    }

    void carpetaYFichero()
    {
        QVERIFY(HacerZip("carpeta", zip));
        QVERIFY(Desempaquetar(zip, raiz));
        QVERIFY(QFileInfo(raiz + "editor").isDir());
        QCOMPARE(Leer(raiz + "editor/init.qsc"), QByteArray("#echo \"hola\";\n"));
        // Sin restos del fichero que se escribe aparte.
        QCOMPARE(QDir(raiz + "editor").entryList(QDir::Files | QDir::Hidden),
                QStringList {"init.qsc"});
    }

    void sobrescribe()
    {
        Escribir(raiz + "editor/init.qsc", "viejo, y m\xE1s largo que el nuevo");
        Escribir(raiz + "editor/otro.txt", "se queda");
        QVERIFY(HacerZip("carpeta", zip));
        QVERIFY(Desempaquetar(zip, raiz));
        QCOMPARE(Leer(raiz + "editor/init.qsc"), QByteArray("#echo \"hola\";\n"));
        QCOMPARE(Leer(raiz + "editor/otro.txt"), QByteArray("se queda"));
    }

    void nombreEn866()
    {
        QVERIFY(HacerZip("cp866", zip));
        QVERIFY(Desempaquetar(zip, raiz));
        QCOMPARE(Leer(raiz + QString::fromUtf8("Привет.txt")), QByteArray("cp866\n"));
    }

    void hostiles_data()
    {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QString>("dentro"); // dónde queda, o "" si se salta
        QTest::newRow("../") << "../fuera.txt"
                             << "";
        QTest::newRow("..\\") << "..\\fuera.txt"
                              << "";
        QTest::newRow("a/../../") << "a/../../fuera.txt"
                                  << "";
        QTest::newRow("..\\ mezclado") << "a\\..\\..\\fuera.txt"
                                       << "";
        QTest::newRow("solo ..") << ".."
                                 << "";
        QTest::newRow("absoluto") << "/fuera/abs.txt"
                                  << "fuera/abs.txt";
        QTest::newRow("absoluto a la caja")
                << caja.path() + "/fuera/abs.txt" << caja.path().mid(1) + "/fuera/abs.txt";
        QTest::newRow("puntos en el nombre") << "..a/b..txt"
                                             << "..a/b..txt";
    }

    void hostiles()
    {
        QFETCH(QString, nombre);
        QFETCH(QString, dentro);
        QVERIFY(HacerZip("hostil", zip, nombre));
        QVERIFY(Desempaquetar(zip, raiz));
        QCOMPARE(Leer(raiz + "antes.txt"), QByteArray("antes\n"));
        QCOMPARE(Leer(raiz + "despues.txt"), QByteArray("despues\n"));
        if (!dentro.isEmpty())
            QCOMPARE(Leer(raiz + dentro), QByteArray("fuera\n"));
        QCOMPARE(LoDeFuera(), QStringList());
        QCOMPARE(QDir(fuera).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void entradaDeEnlace()
    {
        // Un enlace del archivo no se crea: su destino queda como texto de un fichero.
        QVERIFY(HacerZip("enlace", zip, "enlace"));
        QVERIFY(Desempaquetar(zip, raiz));
        QFileInfo enlace(raiz + "enlace");
        QVERIFY(enlace.exists());
        QVERIFY(!enlace.isSymLink());
        QCOMPARE(Leer(raiz + "enlace"), QByteArray("/tmp"));
        QCOMPARE(Leer(raiz + "despues.txt"), QByteArray("despues\n"));
    }

    void enlacesYaEnLaCarpeta()
    {
        // Una carpeta enlazada hacia fuera no se atraviesa; un fichero enlazado se
        // sustituye por el nuevo sin tocar aquello a lo que apuntaba.
        QVERIFY(QFile::link(fuera, raiz + "web"));
        Escribir(fuera + "/../objetivo.txt", "intacto");
        QVERIFY(QFile::link(caja.path() + "/objetivo.txt", raiz + "antes.txt"));
        QVERIFY(QFile::link(caja.path() + "/no-existe.txt", raiz + "despues.txt"));
        QVERIFY(HacerZip("hostil", zip, "web/dentro/x.txt"));
        QVERIFY(Desempaquetar(zip, raiz));
        QCOMPARE(QDir(fuera).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(Leer(caja.path() + "/objetivo.txt"), QByteArray("intacto"));
        QVERIFY(!QFileInfo(raiz + "antes.txt").isSymLink());
        QCOMPARE(Leer(raiz + "antes.txt"), QByteArray("antes\n"));
        QVERIFY(!QFileInfo(raiz + "despues.txt").isSymLink());
        QCOMPARE(Leer(raiz + "despues.txt"), QByteArray("despues\n"));
        QVERIFY(!QFileInfo::exists(caja.path() + "/no-existe.txt"));
    }

    void enlaceDentroSeSigue()
    {
        QVERIFY(QDir().mkpath(raiz + "real"));
        QVERIFY(QFile::link(raiz + "real", raiz + "atajo"));
        QVERIFY(HacerZip("hostil", zip, "atajo/x.txt"));
        QVERIFY(Desempaquetar(zip, raiz));
        QCOMPARE(Leer(raiz + "real/x.txt"), QByteArray("fuera\n"));
    }

    void danados_data()
    {
        QTest::addColumn<QByteArray>("contenido");
        QTest::addColumn<bool>("truncar");
        QTest::newRow("no es un zip")
                << QByteArray("esto no es un zip, aunque se llame as\xED") << false;
        QTest::newRow("vacío") << QByteArray() << false;
        QTest::newRow("cortado") << QByteArray() << true;
    }

    void danados()
    {
        QFETCH(QByteArray, contenido);
        QFETCH(bool, truncar);
        if (truncar) {
            QVERIFY(HacerZip("bloques", zip));
            const QByteArray entero = Leer(zip);
            contenido = entero.left(entero.size() / 2);
        }
        Escribir(zip, contenido);
        QVERIFY(!Desempaquetar(zip, raiz));
        QCOMPARE(QDir(raiz).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList());
        QCOMPARE(LoDeFuera(), QStringList());
    }

    void crcQueNoCuadra()
    {
        // Lo anterior se queda; el fichero de la entrada mala conserva lo que tenía.
        Escribir(raiz + "mal.txt", "lo de antes");
        QVERIFY(HacerZip("crc", zip));
        QVERIFY(!Desempaquetar(zip, raiz));
        QCOMPARE(Leer(raiz + "bien.txt"), QByteArray("bien\n"));
        QCOMPARE(Leer(raiz + "mal.txt"), QByteArray("lo de antes"));
        QCOMPARE(QDir(raiz).entryList(QDir::Files | QDir::Hidden),
                (QStringList {"bien.txt", "mal.txt"}));
    }

    void sinEntradas()
    {
        // QuaZip no abre un zip sin entradas: no se escribe nada.
        QVERIFY(HacerZip("vacio", zip));
        QVERIFY(!Desempaquetar(zip, raiz));
        QCOMPARE(QDir(raiz).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_desempaquetar)
#include "tst_desempaquetar.moc"
