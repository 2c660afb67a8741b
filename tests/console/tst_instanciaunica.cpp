/*
 * Tests InstanciaUnica, which allows one running instance per identifier and user. A second object
 * with the same identifier sees the first. One that was refused leaves the first's lock in place,
 * and destroying the first frees it. Other identifiers, other users, and lock files left by dead
 * processes do not block. init points TMPDIR at a fresh directory and sets USERNAME, so each test
 * starts with no lock files.
 */
#include "instanciaunica.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Una sola instancia por identificador y usuario.
class tst_instanciaunica final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void segundaVeLaPrimera();
    void otroIdentificadorOtroUsuario();
    void cerrojoDeUnProcesoMuerto();
    void nombreDeUsuario();

private:
    std::unique_ptr<QTemporaryDir> tmp;
};

void tst_instanciaunica::init()
{
    tmp = std::make_unique<QTemporaryDir>();
    // Replacing the unique_ptr deletes the previous test's directory, so no lock survives from one
    // test to the next.
    qputenv("TMPDIR", tmp->path().toLocal8Bit());
    qputenv("USERNAME", "ana");
}

void tst_instanciaunica::segundaVeLaPrimera()
{
    auto primera = std::make_unique<InstanciaUnica>(QStringLiteral("quibzelt"));
    QVERIFY(!primera->isRunning());
    {
        InstanciaUnica segunda(QStringLiteral("quibzelt"));
        QVERIFY(segunda.isRunning());
    }
    // La que se negó no quita nada a la primera.
    InstanciaUnica tercera(QStringLiteral("quibzelt"));
    QVERIFY(tercera.isRunning());

    // Destroying the first instance must release the lock, so the fourth finds nothing running.
    primera.reset();
    InstanciaUnica cuarta(QStringLiteral("quibzelt"));
    QVERIFY(!cuarta.isRunning());
}

void tst_instanciaunica::otroIdentificadorOtroUsuario()
{
    InstanciaUnica primera(QStringLiteral("quibzelt"));
    QVERIFY(!InstanciaUnica(QStringLiteral("otra")).isRunning());
    qputenv("USERNAME", "berta");
    QVERIFY(!InstanciaUnica(QStringLiteral("quibzelt")).isRunning());
    // Un nombre con barras no sale de la carpeta temporal.
    qputenv("USERNAME", "../../x");
    QVERIFY(!InstanciaUnica(QStringLiteral("quibzelt")).isRunning());
    // Every file left here must start with one of the two identifiers; a "../../x" user name must
    // not put a file elsewhere.
    const QStringList ficheros = QDir(tmp->path()).entryList(QDir::Files | QDir::System);
    for (const QString &f : ficheros)
        QVERIFY2(f.startsWith(QStringLiteral("quibzelt-")) || f.startsWith(QStringLiteral("otra-")),
                 qPrintable(f));
}

void tst_instanciaunica::cerrojoDeUnProcesoMuerto()
{
    // Lo que deja un proceso que ya no existe no cuenta.
    QFile viejo(tmp->path() + QStringLiteral("/quibzelt-ana.lock"));
    QVERIFY(viejo.open(QIODevice::WriteOnly));
    // The lock names this host and identifier but a process number taken as no longer existing, so
    // only the dead owner should make it not count.
    viejo.write("999999\nquibzelt\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    viejo.close();
    InstanciaUnica nueva(QStringLiteral("quibzelt"));
    QVERIFY(!nueva.isRunning());
}

void tst_instanciaunica::nombreDeUsuario()
{
    qputenv("USER", "luis");
    qputenv("USERNAME", "ana");
    QCOMPARE(InstanciaUnica::NombreUsuario(), QStringLiteral("ana"));
    // An empty USERNAME is treated like an unset one, falling back to USER.
    qputenv("USERNAME", "");
    QCOMPARE(InstanciaUnica::NombreUsuario(), QStringLiteral("luis"));
    qunsetenv("USERNAME");
    QCOMPARE(InstanciaUnica::NombreUsuario(), QStringLiteral("luis"));
}

QTEST_GUILESS_MAIN(tst_instanciaunica)
#include "tst_instanciaunica.moc"
