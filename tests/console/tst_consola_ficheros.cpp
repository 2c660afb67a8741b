/*
 * Exercises the console's file layer on a real temporary folder: creating the user folder through
 * RootZZ, plain and keyed reads and writes, directory creation, and the package list built from
 * subfolders. Keyed files hold the text XORed byte by byte with the key repeated, and LeerArchivo
 * stops at the first zero byte; several cases rely on both. Failed writes are provoked with a
 * per-process file size limit, and they must leave the old contents in place with no leftover
 * file. The last case runs package queries from a worker thread while the main thread keeps
 * processing events.
 */
#include "entorno_consola.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <QFile>
#include <QThread>

// La carpeta del usuario, los ficheros (con y sin clave) y la lista de paquetes.
class tst_consola_ficheros final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { IniciarRecursos(); }

    void rootZZCreaLaCarpeta();
    void ficherosConClave_data();
    void ficherosConClave();
    void lecturaHastaElPrimerNul();
    void escrituraVaciaBorra();
    void escrituraEnCarpetaQueNoExiste();
    void escrituraFallidaConservaElFichero_data();
    void escrituraFallidaConservaElFichero();
    void leerLoQueNoExiste();
    void lecturaHastaLaMedida();
    void bytesEnteros();
    void hacerDirectorio();
    void ordenDePaquetes();
    void paquetesDesdeOtroHilo();
};

void tst_consola_ficheros::rootZZCreaLaCarpeta()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    QVERIFY(!c.RootZZexiste());
    // RootZZ creates the folder as a side effect and returns its path with a trailing separator,
    // which is why later paths are built by plain concatenation.
    const std::string raiz = c.RootZZ();
    QCOMPARE(QString::fromStdString(raiz), e.Raiz());
    QVERIFY(c.RootZZexiste());
    // Las rutas se añaden tal cual: la doble barra es un solo separador.
    c.GuardarArchivo("hola", raiz + "/init.qsc");
    QVERIFY(QFile::exists(e.Raiz() + QStringLiteral("init.qsc")));

    // MostrarRootZZ publishes the path under the "rootZZ" event, and exactly one value is
    // expected.
    c.MostrarRootZZ();
    QCOMPARE(e.Valores(QStringLiteral("rootZZ")), QStringList(e.Raiz()));
}

void tst_consola_ficheros::ficherosConClave_data()
{
    QTest::addColumn<QByteArray>("texto");
    QTest::addColumn<QByteArray>("clave");
    QTest::addColumn<QByteArray>("enFichero");

    // An empty key leaves the bytes unchanged, so only this row also checks the one-argument
    // LeerArchivo.
    QTest::newRow("sin clave") << QByteArray("abc") << QByteArray() << QByteArray("abc");
    // Trace: 'a' (0x61) XOR 0x01 is 0x60 and 'b' (0x62) XOR 0x02 is 0x60; the key then restarts
    // for 'c' and 'd'.
    QTest::newRow("clave corta, se repite")
            << QByteArray("abcd") << QByteArray("\x01\x02", 2) << QByteArray("\x60\x60\x62\x66");
    // Only the first two key bytes are used, and the rest of the key is ignored.
    QTest::newRow("clave mas larga que el texto")
            << QByteArray("ab") << QByteArray("\x01\x02\x03\x04") << QByteArray("\x60\x60");
    // Una letra igual a la de la clave deja un 0 en el fichero, y se recupera.
    QTest::newRow("cero en el fichero")
            << QByteArray("xyz") << QByteArray("kyk") << QByteArray("\x13\x00\x11", 3);
    // Bytes above 0x7F, in both the text and the key, must round-trip unchanged.
    QTest::newRow("bytes altos") << QByteArray("Almac\xE9n") << QByteArray("\xFF")
                                 << QByteArray("\xBE\x93\x92\x9E\x9C\x16\x91");
}

void tst_consola_ficheros::ficherosConClave()
{
    QFETCH(QByteArray, texto);
    QFETCH(QByteArray, clave);
    QFETCH(QByteArray, enFichero);

    EntornoConsola e;
    CONSOLA &c = *e.consola;
    const std::string ruta = c.RootZZ() + "dato.txt";
    c.GuardarArchivo(texto.toStdString(), ruta, clave.toStdString());
    // LeerArchivoBytes ignores any key and returns the raw stored bytes.
    QCOMPARE(c.LeerArchivoBytes(ruta), enFichero);
    QCOMPARE(QByteArray::fromStdString(c.LeerArchivo(ruta, clave.toStdString())), texto);
    if (clave.isEmpty())
        QCOMPARE(QByteArray::fromStdString(c.LeerArchivo(ruta)), texto);
}

void tst_consola_ficheros::lecturaHastaElPrimerNul()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    const std::string ruta = c.RootZZ() + "nul.bin";
    // Writing bytes keeps the NUL and everything after it; only the text reader stops there.
    c.GuardarArchivoBytes(QByteArray("ab\0cd", 5), ruta);
    QCOMPARE(c.LeerArchivoBytes(ruta).size(), 5);
    QCOMPARE(c.LeerArchivo(ruta), std::string("ab"));

    // Con una clave equivocada sale otra cosa, cortada donde salga un 0.
    c.GuardarArchivo("abcabc", ruta, "k");
    // Trace: each stored byte is c XOR 'k' and is read back XOR 'j'. Since 'k' XOR 'j' is 0x01,
    // 'a' becomes '`', 'b' becomes 'c' and 'c' becomes 'b'.
    QCOMPARE(c.LeerArchivo(ruta, "j"), std::string("`cb`cb"));
    c.GuardarArchivo("abXab", ruta, "k");
    QCOMPARE(c.LeerArchivoBytes(ruta).size(), 5);
    // Reading with key 'X' XOR 'k' turns each stored byte into c XOR 'X': 'a' gives '9' and 'b'
    // gives ':'. The third byte becomes 0, so the result ends there although five bytes are
    // stored.
    QCOMPARE(c.LeerArchivo(ruta, std::string(1, char('X' ^ 'k'))), std::string("9:"));

    // Escribir se detiene en el primer NUL del texto.
    c.GuardarArchivo(std::string("uno\0dos", 7), ruta);
    QCOMPARE(c.LeerArchivoBytes(ruta), QByteArray("uno"));
}

void tst_consola_ficheros::escrituraVaciaBorra()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    const std::string ruta = c.RootZZ() + "borrame.txt";
    c.GuardarArchivo("algo", ruta);
    QVERIFY(QFile::exists(QString::fromStdString(ruta)));
    // An empty text deletes the file instead of leaving a zero-length one.
    c.GuardarArchivo("", ruta);
    QVERIFY(!QFile::exists(QString::fromStdString(ruta)));

    c.GuardarArchivo("algo", ruta);
    // A leading NUL makes the written text empty, which takes the same deleting path.
    c.GuardarArchivo(std::string("\0resto", 6), ruta);
    QVERIFY(!QFile::exists(QString::fromStdString(ruta)));

    c.GuardarArchivo("algo", ruta);
    c.BorrarArchivo(ruta);
    QVERIFY(!QFile::exists(QString::fromStdString(ruta)));
    c.BorrarArchivo(ruta); // no existe: no pasa nada
}

void tst_consola_ficheros::escrituraEnCarpetaQueNoExiste()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    const std::string ruta = c.RootZZ() + "no/existe/dato.txt";
    // Parent folders are not created, so the write produces nothing.
    c.GuardarArchivo("algo", ruta);
    QVERIFY(!QFile::exists(QString::fromStdString(ruta)));
    QVERIFY(!QDir(e.Raiz() + QStringLiteral("no")).exists());
}

namespace {

// Un disco lleno de mentira: el límite de tamaño de fichero del proceso. A
// diferencia de una carpeta sin permisos, también detiene a root.
class DiscoLleno
{
public:
    // Lowers only the soft limit and keeps the previous pair to restore. SIGXFSZ is ignored first
    // because exceeding RLIMIT_FSIZE kills the process by default; with the signal ignored, the
    // write fails with EFBIG instead.
    explicit DiscoLleno(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &antes);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limite = antes;
        limite.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limite);
    }
    ~DiscoLleno()
    {
        // The limit is restored before the signal returns to its default, so no write between the
        // two steps can raise a fatal SIGXFSZ.
        setrlimit(RLIMIT_FSIZE, &antes);
        std::signal(SIGXFSZ, SIG_DFL);
    }

private:
    // The full limit pair read at construction; restoring it puts the hard limit back unchanged as
    // well.
    rlimit antes;
};

} // namespace

void tst_consola_ficheros::escrituraFallidaConservaElFichero_data()
{
    QTest::addColumn<QString>("como");
    QTest::newRow("bytes") << QStringLiteral("bytes");
    QTest::newRow("con clave") << QStringLiteral("clave");
    // Covers three write paths: raw bytes, keyed text, and the #ponEnFichero script command run
    // through the interpreter.
    QTest::newRow("#ponEnFichero") << QStringLiteral("script");
}

void tst_consola_ficheros::escrituraFallidaConservaElFichero()
{
    QFETCH(QString, como);
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    const std::string ruta = c.RootZZ() + "dato.txt";
    // 8192 bytes, well above the 1024-byte limit set below, so every path overflows.
    const std::string largo(8192, 'n');
    c.GuardarArchivo("viejo", ruta);
    // Written before the limit is set, because the script itself is over 8 KB and would fail too.
    // Its key "k" matches the read at the end.
    c.GuardarArchivo(
            "#ponEnFichero \"" + largo + "\" \"dato.txt\" \"k\";", c.RootZZ() + "escribe.qsc");
    const auto escribir = [&] {
        if (como == QLatin1String("bytes"))
            c.GuardarArchivoBytes(QByteArray::fromStdString(largo), ruta);
        else if (como == QLatin1String("clave"))
            c.GuardarArchivo(largo, ruta, "k");
        else
            c.InterpretarRutaParcial("/escribe.qsc");
    };
    {
        // The inner block lifts the limit before any assertion, so the checks and the later write
        // run unrestricted.
        DiscoLleno lleno(1024);
        escribir();
    }
    QCOMPARE(c.LeerArchivoBytes(ruta), QByteArray("viejo"));
    // Ni restos de la escritura a medias.
    QCOMPARE(QDir(e.Raiz()).entryList(QDir::Files),
            QStringList({QStringLiteral("dato.txt"), QStringLiteral("escribe.qsc")}));

    // The same write without the limit must succeed, showing the earlier failure came from the
    // limit alone.
    escribir();
    // The bytes path stored the text unkeyed; the other two paths used key "k".
    QCOMPARE(c.LeerArchivo(ruta, como == QLatin1String("bytes") ? "" : "k"), largo);
}

void tst_consola_ficheros::leerLoQueNoExiste()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    // A missing file gives an empty string even when a key is given.
    QCOMPARE(c.LeerArchivo(c.RootZZ() + "nada.txt", "k"), std::string());
    QVERIFY(c.LeerArchivoBytes(c.RootZZ() + "nada.txt").isEmpty());
    // Una carpeta no se lee como fichero.
    QCOMPARE(c.LeerArchivo(c.RootZZ()), std::string());
}

// Se lee lo que el fichero medía al abrirlo y nada más: un fichero de /proc
// mide 0 aunque al leerlo dé texto, como uno que creciera mientras se lee.
void tst_consola_ficheros::lecturaHastaLaMedida()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    const std::string ruta = c.RootZZ() + "estado";
    QVERIFY(QFile::link(QStringLiteral("/proc/self/status"), QString::fromStdString(ruta)));
    QFile proc(QStringLiteral("/proc/self/status"));
    QVERIFY(proc.open(QIODevice::ReadOnly));
    QVERIFY(!proc.readAll().isEmpty());
    // Through the link, QFileInfo reports size 0 for the proc file, although the direct read above
    // returned text.
    QCOMPARE(QFileInfo(QString::fromStdString(ruta)).size(), 0);
    QCOMPARE(c.LeerArchivoBytes(ruta), QByteArray());
}

void tst_consola_ficheros::bytesEnteros()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    QByteArray todos;
    // Every byte value from 0 to 255 once, including NUL and high bytes that the text path cannot
    // carry.
    for (int i = 0; i < 256; ++i)
        todos.append(char(i));
    const std::string ruta = c.RootZZ() + "todos.bin";
    c.GuardarArchivoBytes(todos, ruta);
    QCOMPARE(c.LeerArchivoBytes(ruta), todos);
    // A shorter rewrite must replace the previous 256 bytes, not overlay them.
    c.GuardarArchivoBytes(QByteArray("corto"), ruta);
    QCOMPARE(c.LeerArchivoBytes(ruta), QByteArray("corto"));
    // Empty bytes delete the file, just as an empty text does.
    c.GuardarArchivoBytes(QByteArray(), ruta);
    QVERIFY(!QFile::exists(QString::fromStdString(ruta)));
}

void tst_consola_ficheros::hacerDirectorio()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    const std::string raiz = c.RootZZ();
    // Returns false when the directory already exists. Intermediate folders are created, as a/b/c
    // shows, yet a/b then reports false because it now exists.
    QVERIFY(!c.HacerDirectorio(raiz));
    QVERIFY(c.HacerDirectorio(raiz + "a/b/c"));
    QVERIFY(QDir(e.Raiz() + QStringLiteral("a/b/c")).exists());
    QVERIFY(!c.HacerDirectorio(raiz + "a/b"));

    // The path is taken relative to the root folder, and nothing is returned.
    c.HacerDirectorioEnRoot("x/y");
    QVERIFY(QDir(e.Raiz() + QStringLiteral("x/y")).exists());
}

void tst_consola_ficheros::ordenDePaquetes()
{
    // Names chosen to test ordering: the sorted result ".c", "A", "b" is byte order ('.' 0x2E, 'A'
    // 0x41, 'b' 0x62), not case-insensitive order.
    EntornoConsola e(true, {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral(".c")});
    CONSOLA &c = *e.consola;
    QFile fichero(e.Raiz() + QStringLiteral("d"));
    QVERIFY(fichero.open(QIODevice::WriteOnly));
    fichero.close();
    // Lo que no es carpeta tampoco es paquete: una tubería, enlaces rotos o a ficheros.
    QCOMPARE(::mkfifo(QFile::encodeName(e.Raiz() + QStringLiteral("tubo")).constData(), 0600), 0);
    QVERIFY(QFile::link(e.Raiz() + QStringLiteral("no-existe"), e.Raiz() + QStringLiteral("roto")));
    QVERIFY(QFile::link(e.Raiz() + QStringLiteral("d"), e.Raiz() + QStringLiteral("enlace")));

    // Only the three real directories count; "d", "tubo", "roto" and "enlace" are left out.
    c.localizaPacketes();
    QCOMPARE(c.packetes.Cantidad(), 3u);
    QCOMPARE(c.packetes.Item(0)->texto, std::string(".c"));
    QCOMPARE(c.packetes.Item(1)->texto, std::string("A"));
    QCOMPARE(c.packetes.Item(2)->texto, std::string("b"));

    // Each name is followed by ':', including the last one.
    QCOMPARE(c.damePacketesSTR(), std::string(".c:A:b:"));
    QCOMPARE(e.Valores(QStringLiteral("Packetes")),
            QStringList(QString::fromLatin1("Solicitado el n\xFAmero de packetes\n.c:A:b:")));

    QVERIFY(c.EstaInstaladoPackete("A"));
    // The comparison is case sensitive, and a plain file name or the empty string is never a
    // package.
    QVERIFY(!c.EstaInstaladoPackete("a"));
    QVERIFY(!c.EstaInstaladoPackete("d"));
    QVERIFY(!c.EstaInstaladoPackete(""));

    // La lista es la de la última búsqueda, hasta que se vuelve a buscar.
    QDir().mkpath(e.Raiz() + QStringLiteral("nuevo"));
    // Answers from the list stored at the last search, not from the disk.
    QVERIFY(!c.EstaInstaladoPackete("nuevo"));
    c.localizaPacketes();
    QVERIFY(c.EstaInstaladoPackete("nuevo"));

    QDir(e.Raiz()).removeRecursively();
    c.localizaPacketes(); // vuelve a crear la carpeta vacía
    QVERIFY(c.RootZZexiste());
    // With no packages the result is empty, not a lone separator.
    QCOMPARE(c.damePacketesSTR(), std::string());
}

void tst_consola_ficheros::paquetesDesdeOtroHilo()
{
    EntornoConsola e(true, {QStringLiteral("p1"), QStringLiteral("p2")});
    CONSOLA &c = *e.consola;
    std::string lista;
    bool instalado = false;
    // Captures by reference; lista and instalado are read only after the thread has finished, so
    // the two threads never touch them at the same time.
    QThread *hilo = QThread::create([&] {
        lista = c.damePacketesSTR();
        instalado = c.EstaInstaladoPackete("p2");
    });
    hilo->start();
    // El hilo espera a que la interfaz lo atienda; la interfaz no lo espera a él.
    QTRY_VERIFY_WITH_TIMEOUT(hilo->isFinished(), kPlazo);
    // Deleted only after it has finished, as QThread requires.
    delete hilo;
    QCOMPARE(lista, std::string("p1:p2:"));
    QVERIFY(instalado);
    // Exactly one "Packetes" entry is logged after the thread's two calls.
    QCOMPARE(e.Valores(QStringLiteral("Packetes")).size(), 1);
}

QTEST_MAIN(tst_consola_ficheros)
#include "tst_consola_ficheros.moc"
