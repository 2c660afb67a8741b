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

#include <memory>

#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Apunta el tamaño de cada escritura.
class Grabadora : public QIODevice
{
public:
    // Opening in WriteOnly is what lets QIODevice::write pass each call on to writeData; an
    // unopened device refuses writes.
    Grabadora() { open(QIODevice::WriteOnly); }
    // Holds one element per writeData call, in call order, so a test can compare the exact
    // chunking, such as {4096, 4096, 1808} for 10000 bytes.
    QList<qint64> bloques;
    QByteArray datos;

protected:
    // The device only records writes, so any read reports an error.
    qint64 readData(char *, qint64) override { return -1; }
    // Records the size and appends the bytes, then reports all n as written so QIODevice never has
    // a partial write to deal with.
    qint64 writeData(const char *d, qint64 n) override
    {
        bloques << n;
        datos.append(d, qsizetype(n));
        return n;
    }
};

// A missing file yields the marker text instead of an empty array, so a comparison with expected
// contents fails visibly rather than matching an empty file.
QByteArray Leer(const QString &ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no existe>");
}

// Creates the parent folders first so nested paths like "editor/init.qsc" can be seeded; a failing
// QVERIFY here only returns from this helper, not from the calling test.
void Escribir(const QString &ruta, const QByteArray &datos)
{
    QDir().mkpath(QFileInfo(ruta).path());
    QFile f(ruta);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(datos);
}

// Todo lo que hay bajo una carpeta, con rutas relativas a ella.
QStringList Contenido(const QString &carpeta)
{
    // Hidden and system entries are included so dot-named leftovers show up; without
    // FollowSymlinks a symlinked folder is listed but not descended into.
    QStringList lista;
    QDirIterator it(carpeta, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
    while (it.hasNext())
        lista << QDir(carpeta).relativeFilePath(it.next());
    // Sorting makes the result independent of directory order, so it can be compared with literal
    // lists.
    lista.sort();
    return lista;
}

// Un límite de tamaño de fichero para este proceso, mientras vive el objeto.
class LimiteDeFichero
{
public:
    // Only the soft limit is lowered and the old pair is saved, so the destructor can raise it
    // back to where it was.
    explicit LimiteDeFichero(rlim_t bytes)
    {
        // Pasar del límite da EFBIG a la escritura en vez de matar el proceso.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &antes);
        rlimit nuevo = antes;
        nuevo.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &nuevo);
    }
    // Restores the saved limits; the SIGXFSZ disposition is left as ignored.
    ~LimiteDeFichero() { setrlimit(RLIMIT_FSIZE, &antes); }

private:
    rlimit antes {};
};

// Una carpeta en la que no se puede escribir, mientras vive el objeto. Sin
// root basta quitarle el permiso; root escribe igual, así que se le monta
// encima una copia de solo lectura en un espacio de montajes propio.
class SoloLectura
{
public:
    // puesta reports whether the restriction actually took effect, and porque holds the reason
    // text the test expects to appear in the error message.
    explicit SoloLectura(const QString &carpeta)
        : ruta(QFile::encodeName(carpeta))
    {
        if (::geteuid() != 0) {
            puesta = ::chmod(ruta.constData(), 0555) == 0;
            porque = QStringLiteral("sin permiso");
            return;
        }
        // Mounts are first made private in a new mount namespace, so the bind mount stays in this
        // process and is not propagated; if any step fails, both flags stay false and the
        // destructor does nothing.
        if (::unshare(CLONE_NEWNS) != 0
                || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount(ruta.constData(), ruta.constData(), nullptr, MS_BIND, nullptr) != 0)
            return;
        // Set before the read-only remount, so the destructor removes the bind mount even when the
        // remount fails.
        montada = true;
        // A bind mount becomes read-only only through a second remount call carrying MS_BIND and
        // MS_RDONLY.
        puesta = ::mount(nullptr, ruta.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                         nullptr)
                == 0;
        porque = QStringLiteral("sistema de ficheros de solo lectura");
    }
    // Undoes whichever method was used: unmount the bind copy, or give the folder mode 0755 after
    // a successful chmod.
    ~SoloLectura()
    {
        if (montada)
            ::umount(ruta.constData());
        else if (puesta)
            ::chmod(ruta.constData(), 0755);
    }
    bool puesta = false;
    QString porque;

private:
    QByteArray ruta;
    bool montada = false;
};

} // namespace

// raiz ends in "/", so paths are built by plain concatenation such as raiz + "editor/init.qsc";
// init rebuilds the whole tree before every test.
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
    // The temporary folder is wiped and recreated, so each test starts from an empty box while
    // QTemporaryDir still deletes it at the end.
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

    // Tests assign the shared extraction limit directly, so it is put back to 1 << 30 = 1073741824
    // bytes after every test.
    void cleanup() { limiteDesempaquetarBytes = qint64(1) << 30; }

    // The i % 251 pattern does not repeat every 4096 bytes, so a chunk written at the wrong offset
    // changes the data; 10000 = 4096 + 4096 + 1808.
    void bloquesDe4096()
    {
        QByteArray datos(10000, 'x');
        for (int i = 0; i < datos.size(); ++i)
            datos[i] = char(i % 251);
        QBuffer origen(&datos);
        QVERIFY(origen.open(QIODevice::ReadOnly));
        Grabadora g;
        QVERIFY(CopiarEntrada(origen, g) == Copia::Completa);
        QCOMPARE(g.bloques, (QList<qint64> {4096, 4096, 1808}));
        QCOMPARE(g.datos, datos);

        QVERIFY(HacerZip("bloques", zip));
        // The "bloques" archive's grande.bin holds the (i * 7 + 3) % 251 pattern checked below.
        QVERIFY(Desempaquetar(zip, raiz));
        const QByteArray escrito = Leer(raiz + "grande.bin");
        QCOMPARE(escrito.size(), 10000);
        for (int i = 0; i < 10000; ++i)
            QCOMPARE(quint8(escrito[i]), quint8((i * 7 + 3) % 251));
    }

    // "un byte de más": 4096 + 4096 = 8192 fits in 9999, but the third chunk would bring the total
    // to 10000, so only two chunks are written. "con máximo 0": the single byte already exceeds
    // the limit, so nothing is written.
    void copiaConMaximo_data()
    {
        QTest::addColumn<int>("tam");
        QTest::addColumn<qint64>("maximo");
        QTest::addColumn<int>("resultado");
        QTest::addColumn<QList<qint64>>("bloques");
        QTest::newRow("justo") << 10000 << qint64(10000) << int(Copia::Completa)
                               << QList<qint64> {4096, 4096, 1808};
        // Lo que pasa del máximo no se escribe, ni el trozo que lo pasa.
        QTest::newRow("un byte de más")
                << 10000 << qint64(9999) << int(Copia::Excedida) << QList<qint64> {4096, 4096};
        QTest::newRow("vacía") << 0 << qint64(0) << int(Copia::Completa) << QList<qint64>();
        QTest::newRow("con máximo 0") << 1 << qint64(0) << int(Copia::Excedida) << QList<qint64>();
    }

    void copiaConMaximo()
    {
        QFETCH(int, tam);
        QFETCH(qint64, maximo);
        QFETCH(int, resultado);
        QFETCH(QList<qint64>, bloques);
        QByteArray datos(tam, 'x');
        QBuffer origen(&datos);
        QVERIFY(origen.open(QIODevice::ReadOnly));
        Grabadora g;
        // The Copia result is compared as an int, matching how the column stores it.
        QCOMPARE(int(CopiarEntrada(origen, g, maximo, nullptr)), resultado);
        QCOMPARE(g.bloques, bloques);
    }

    // Listing with QDir::Hidden would reveal a dot-named temporary file left next to init.qsc.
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

    // The old contents are longer than the new ones, so any leftover tail would show; otro.txt is
    // not in the archive and must survive, so extraction does not clear the folder.
    void sobrescribe()
    {
        Escribir(raiz + "editor/init.qsc", "viejo, y m\xE1s largo que el nuevo");
        Escribir(raiz + "editor/otro.txt", "se queda");
        QVERIFY(HacerZip("carpeta", zip));
        QVERIFY(Desempaquetar(zip, raiz));
        QCOMPARE(Leer(raiz + "editor/init.qsc"), QByteArray("#echo \"hola\";\n"));
        QCOMPARE(Leer(raiz + "editor/otro.txt"), QByteArray("se queda"));
    }

    // The "cp866" archive's entry name must come out as this Unicode file name.
    void nombreEn866()
    {
        QVERIFY(HacerZip("cp866", zip));
        QVERIFY(Desempaquetar(zip, raiz));
        QCOMPARE(Leer(raiz + QString::fromUtf8("Привет.txt")), QByteArray("cp866\n"));
    }

    // A blank "dentro" means the entry must be skipped. Absolute names lose their leading slash:
    // "/fuera/abs.txt" lands at raiz + "fuera/abs.txt", and mid(1) removes the box path's leading
    // slash the same way. Dots that are not a whole path component are kept as they are.
    void hostiles_data()
    {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QString>("dentro"); // dónde queda, o "" si se salta
        QTest::addColumn<QString>("enlace"); // a dónde apunta raiz/otra, si lo hay
        QTest::newRow("../") << "../fuera.txt"
                             << "" << QString();
        QTest::newRow("..\\") << "..\\fuera.txt"
                              << "" << QString();
        QTest::newRow("a/../../") << "a/../../fuera.txt"
                                  << "" << QString();
        QTest::newRow("..\\ mezclado") << "a\\..\\..\\fuera.txt"
                                       << "" << QString();
        QTest::newRow("solo ..") << ".."
                                 << "" << QString();
        QTest::newRow("absoluto") << "/fuera/abs.txt"
                                  << "fuera/abs.txt" << QString();
        QTest::newRow("absoluto a la caja") << caja.path() + "/fuera/abs.txt"
                                            << caja.path().mid(1) + "/fuera/abs.txt" << QString();
        QTest::newRow("puntos en el nombre") << "..a/b..txt"
                                             << "..a/b..txt" << QString();
        // Una carpeta hermana cuyo nombre empieza como el de la carpeta del usuario.
        QTest::newRow("enlace a la hermana con el mismo principio")
                << "otra/x.txt"
                << "" << caja.path() + "/casa/.ZeltZelt-otra";
    }

    // The "hostil" archive puts antes.txt before the named entry and despues.txt after it, so
    // these checks show that a skipped entry does not stop the rest; the link target folder is the
    // only thing allowed outside.
    void hostiles()
    {
        QFETCH(QString, nombre);
        QFETCH(QString, dentro);
        QFETCH(QString, enlace);
        if (!enlace.isEmpty()) {
            QVERIFY(QDir().mkpath(enlace));
            QVERIFY(QFile::link(enlace, raiz + "otra"));
        }
        QVERIFY(HacerZip("hostil", zip, nombre));
        QVERIFY(Desempaquetar(zip, raiz));
        QCOMPARE(Leer(raiz + "antes.txt"), QByteArray("antes\n"));
        QCOMPARE(Leer(raiz + "despues.txt"), QByteArray("despues\n"));
        if (!dentro.isEmpty())
            QCOMPARE(Leer(raiz + dentro), QByteArray("fuera\n"));
        QStringList deFuera = LoDeFuera();
        deFuera.removeAll(enlace);
        QCOMPARE(deFuera, QStringList());
        QCOMPARE(QDir(fuera).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // The file's text is the link target, and the entry after it is still written.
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

    // fuera + "/../objetivo.txt" is the same file as caja/objetivo.txt. antes.txt points at an
    // existing file and despues.txt at a missing one; both must end up as regular files, the
    // existing target unchanged and the missing one never created.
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

    // A link whose target is inside raiz is followed, so the entry lands in real/.
    void enlaceDentroSeSigue()
    {
        QVERIFY(QDir().mkpath(raiz + "real"));
        QVERIFY(QFile::link(raiz + "real", raiz + "atajo"));
        QVERIFY(HacerZip("hostil", zip, "atajo/x.txt"));
        QVERIFY(Desempaquetar(zip, raiz));
        QCOMPARE(Leer(raiz + "real/x.txt"), QByteArray("fuera\n"));
    }

    // The "cortado" bytes are built at run time: the "bloques" archive cut to half its size.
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
        // A failed open must leave raiz empty and write nothing outside it.
        QVERIFY(!Desempaquetar(zip, raiz));
        QCOMPARE(QDir(raiz).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList());
        QCOMPARE(LoDeFuera(), QStringList());
    }

    // Listing with Hidden also proves no temporary file for mal.txt is left behind.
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

    // With a 6000-byte file limit, the first 4096-byte chunk of 10000 fits and the second one hits
    // the limit; with 500, the one 1000-byte chunk hits it.
    void escrituraQueFalla_data()
    {
        QTest::addColumn<int>("tam");
        QTest::addColumn<int>("limite");
        QTest::newRow("en un bloque entero") << 10000 << 6000;
        QTest::newRow("en el último bloque, más corto") << 1000 << 500;
    }

    // The "lleno" archive has antes.txt, then a grande.bin of the given size, then more entries.
    void escrituraQueFalla()
    {
        // Como con el disco lleno: el fichero de antes sigue entero y el
        // desempaquetado no sigue con las entradas de detrás.
        QFETCH(int, tam);
        QFETCH(int, limite);
        Escribir(raiz + "grande.bin", "lo de antes");
        QVERIFY(HacerZip("lleno", zip, QString::number(tam)));
        std::string motivo;
        bool bien = true;
        {
            // The limit lives only inside this block, so it is restored before the checks below
            // run.
            LimiteDeFichero enVigor {rlim_t(limite)};
            bien = Desempaquetar(zip, raiz, &motivo);
        }
        QVERIFY(!bien);
        QCOMPARE(QString::fromLatin1(motivo.c_str()),
                QStringLiteral(
                        "no se pudo escribir grande.bin (pasa del tamaño máximo de fichero)"));
        QCOMPARE(Leer(raiz + "antes.txt"), QByteArray("antes\n"));
        QCOMPARE(Leer(raiz + "grande.bin"), QByteArray("lo de antes"));
        // Only the two expected names are present, so no temporary file remains and nothing after
        // grande.bin was written.
        QCOMPARE(Contenido(raiz), (QStringList {"antes.txt", "grande.bin"}));
    }

    // "menos" and "mas" archives declare sizes that disagree with their data and leave the reason
    // unchecked; for "ceros", bien.txt is 600000 bytes and the next entry pushes the total past
    // 1000000.
    void tamanosQueNoCuadran_data()
    {
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<qint64>("limite");
        QTest::addColumn<qint64>("tamBien");
        QTest::addColumn<QString>("motivo");
        QTest::newRow("da más de lo que dice")
                << "menos" << limiteDesempaquetarBytes << qint64(5) << QString();
        QTest::newRow("los datos se acaban antes de lo que dice")
                << "mas" << limiteDesempaquetarBytes << qint64(5) << QString();
        QTest::newRow("pasa del límite del total")
                << "ceros" << qint64(1000000) << qint64(600000) << "pasa de 1000000 bytes";
    }

    void tamanosQueNoCuadran()
    {
        QFETCH(QString, tipo);
        QFETCH(qint64, limite);
        QFETCH(qint64, tamBien);
        QFETCH(QString, motivo);
        Escribir(raiz + "mal.txt", "lo de antes");
        QVERIFY(HacerZip(tipo, zip));
        limiteDesempaquetarBytes = limite;
        std::string dicho;
        QVERIFY(!Desempaquetar(zip, raiz, &dicho));
        // bien.txt comes before the bad entry and is fully written; mal.txt keeps its old contents
        // and no other file appears.
        QCOMPARE(QFileInfo(raiz + "bien.txt").size(), tamBien);
        QCOMPARE(Leer(raiz + "mal.txt"), QByteArray("lo de antes"));
        QCOMPARE(Contenido(raiz), (QStringList {"bien.txt", "mal.txt"}));
        if (!motivo.isEmpty())
            QCOMPARE(QString::fromStdString(dicho), motivo);
    }

    // 600 + 400 = 1000 fits a limit of 1000; with 999, 600.bin is written and 400.bin would bring
    // the total to 1000, so it is not written.
    void limiteDelTotalJusto_data()
    {
        QTest::addColumn<qint64>("limite");
        QTest::addColumn<bool>("bien");
        QTest::addColumn<QStringList>("escritos");
        // 600 y 400 bytes: con el límite justo caben las dos.
        QTest::newRow("justo") << qint64(1000) << true << QStringList {"400.bin", "600.bin"};
        QTest::newRow("un byte de menos") << qint64(999) << false << QStringList {"600.bin"};
    }

    void limiteDelTotalJusto()
    {
        QFETCH(qint64, limite);
        QFETCH(bool, bien);
        QFETCH(QStringList, escritos);
        QVERIFY(HacerZip("medidas", zip, "600,400"));
        limiteDesempaquetarBytes = limite;
        std::string motivo;
        QCOMPARE(Desempaquetar(zip, raiz, &motivo), bien);
        QCOMPARE(Contenido(raiz), escritos);
        for (const QString &escrito : escritos)
            QCOMPARE(QFileInfo(raiz + escrito).size(), escrito.section('.', 0, 0).toLongLong());
        QCOMPARE(QString::fromStdString(motivo),
                bien ? QString() : QStringLiteral("pasa de %1 bytes").arg(limite));
    }

    // The two files to be removed have the exact name form .quibzelt-a-medias-<n>-<n>, one at the
    // top and one in a hidden subfolder. Each name kept differs from it, with a different prefix,
    // a single number or an extra ".txt"; the file inside fuera, reachable only through
    // "enlazada", must stay.
    void restosDeUnCorte()
    {
        // Lo que dejó a medias un desempaquetado cortado se va en el siguiente;
        // los ficheros del usuario, aunque sus nombres se parezcan, y lo de
        // fuera aunque esté enlazado, no.
        const QStringList delUsuario {"notas/copia.quib-2024-1", "notas/diario.quib-1-1",
                "raiz.quib-7-0", "editor/init.qsc.quib-4242-0", ".quibzelt-a-medias-12",
                ".quibzelt-a-medias-0-1", "notas/.quibzelt-a-medias-12-1.txt",
                "x.quibzelt-a-medias-12-1"};
        for (const QString &nombre : delUsuario)
            Escribir(raiz + nombre, "mio");
        Escribir(raiz + ".quibzelt-a-medias-4242-0", "a medias");
        Escribir(raiz + ".oculta/.quibzelt-a-medias-1-17", "a medias");
        Escribir(fuera + "/.quibzelt-a-medias-1-1", "de fuera");
        QVERIFY(QFile::link(fuera, raiz + "enlazada"));
        QVERIFY(HacerZip("carpeta", zip));
        QVERIFY(Desempaquetar(zip, raiz));
        for (const QString &nombre : delUsuario)
            QCOMPARE(Leer(raiz + nombre), QByteArray("mio"));
        QVERIFY(!QFileInfo::exists(raiz + ".quibzelt-a-medias-4242-0"));
        QVERIFY(!QFileInfo::exists(raiz + ".oculta/.quibzelt-a-medias-1-17"));
        QCOMPARE(Leer(fuera + "/.quibzelt-a-medias-1-1"), QByteArray("de fuera"));
        QCOMPARE(Leer(raiz + "editor/init.qsc"), QByteArray("#echo \"hola\";\n"));
    }

    void restosDeUnDesempaquetadoMatado()
    {
        // Un desempaquetado matado de golpe (kill -9) deja su temporal; el
        // siguiente lo quita y deja lo del usuario.
        QVERIFY(HacerZip("grande", zip));
        Escribir(raiz + "notas/copia.quib-2024-1", "mio");
        const QString grande = raiz + "grande.bin";
        // The child runs a real extraction so that it can be killed midway; a 1 << 40 limit keeps
        // the total limit from stopping it.
        const pid_t hijo = ::fork();
        QVERIFY(hijo >= 0);
        if (hijo == 0) {
            limiteDesempaquetarBytes = qint64(1) << 40;
            // _exit leaves the child without running the test framework's exit handlers or output.
            Desempaquetar(zip, raiz);
            ::_exit(0);
        }
        // Se espera a que el temporal exista, y se mata ahí.
        QString temporal;
        QDeadlineTimer plazo(kPlazo);
        // Polls every 200 µs until the temporary file appears or kPlazo runs out.
        while (temporal.isEmpty() && !plazo.hasExpired()) {
            for (const QString &nombre : QDir(raiz).entryList(QDir::Files | QDir::Hidden))
                if (nombre.startsWith(".quibzelt-a-medias-"))
                    temporal = nombre;
            if (temporal.isEmpty())
                QThread::usleep(200);
        }
        ::kill(hijo, SIGKILL);
        int estado = 0;
        // Reaping the child ensures it has really stopped before the folder is inspected.
        QCOMPARE(::waitpid(hijo, &estado, 0), hijo);
        QVERIFY2(!temporal.isEmpty(), "el desempaquetado no dejó ver su temporal");
        QVERIFY(QFileInfo::exists(raiz + temporal));
        // The temporary file is there but grande.bin is not: the final name only appears once the
        // entry is complete.
        QVERIFY(!QFileInfo::exists(grande));

        QVERIFY(HacerZip("carpeta", zip));
        QVERIFY(Desempaquetar(zip, raiz));
        QCOMPARE(Contenido(raiz),
                (QStringList {"editor", "editor/init.qsc", "notas", "notas/copia.quib-2024-1"}));
    }

    // %1 is filled with SoloLectura::porque, which differs between root and non-root runs.
    void destinoQueNoSeCrea_data()
    {
        QTest::addColumn<QString>("estorbo"); // lo que impide crear el destino
        QTest::addColumn<QString>("motivo");
        QTest::newRow("carpeta de solo lectura") << "solo lectura"
                                                 << "no se pudo escribir editor/index.html (%1)";
        QTest::newRow("un fichero donde va la carpeta")
                << "fichero"
                << "no se pudo escribir editor/ (hay un fichero donde va una carpeta)";
    }

    void destinoQueNoSeCrea()
    {
        // Como una escritura que falla: lo de antes sigue, el desempaquetado
        // para y dice qué fichero y por qué.
        QFETCH(QString, estorbo);
        QFETCH(QString, motivo);
        // Held in a unique_ptr so the restriction exists only for the read-only row and is undone
        // even if the test returns early.
        std::unique_ptr<SoloLectura> soloLectura;
        if (estorbo == "fichero") {
            Escribir(raiz + "editor", "mio");
        } else {
            Escribir(raiz + "editor/index.html", "lo de antes");
            soloLectura = std::make_unique<SoloLectura>(raiz + "editor");
            // If neither chmod nor the read-only mount worked, the row cannot test anything and is
            // skipped.
            if (!soloLectura->puesta)
                QSKIP("no se puede dejar una carpeta de solo lectura aquí");
            motivo = motivo.arg(soloLectura->porque);
        }
        QVERIFY(HacerZip("paquete", zip));
        std::string dicho;
        QVERIFY(!Desempaquetar(zip, raiz, &dicho));
        // The folder becomes writable again before the checks, so later reads and the next test's
        // init can work.
        soloLectura.reset();
        QCOMPARE(QString::fromLatin1(dicho.c_str()), motivo);
        if (estorbo == "fichero")
            QCOMPARE(Leer(raiz + "editor"), QByteArray("mio"));
        else
            QCOMPARE(Leer(raiz + "editor/index.html"), QByteArray("lo de antes"));
        // Las entradas de detrás no se escriben.
        QVERIFY(!QFileInfo::exists(raiz + "init.qsc"));
        // No temporary file may remain anywhere under raiz after the failure.
        const QStringList todo = Contenido(raiz);
        for (const QString &nombre : todo)
            QVERIFY2(!nombre.contains(".quibzelt-a-medias-"), qPrintable(nombre));
    }

    // A new file gets 0666 & ~022 = 0644; an existing file keeps its own mode, including execute
    // bits.
    void permisos_data()
    {
        QTest::addColumn<int>("antes"); // -1: no había fichero
        QTest::addColumn<int>("despues");
        QTest::newRow("nuevo, con la umask") << -1 << 0644;
        QTest::newRow("existente 0751") << 0751 << 0751;
        QTest::newRow("existente 0600") << 0600 << 0600;
    }

    void permisos()
    {
        QFETCH(int, antes);
        QFETCH(int, despues);
        // The previous mask is saved and restored right after Desempaquetar, before any QVERIFY
        // can return, so a failure never leaves the process mask changed.
        const mode_t mascara = umask(022);
        if (antes >= 0) {
            Escribir(raiz + "programa", "viejo");
            QVERIFY(::chmod(QFile::encodeName(raiz + "programa").constData(), mode_t(antes)) == 0);
        }
        QVERIFY(HacerZip("hostil", zip, "programa"));
        const bool bien = Desempaquetar(zip, raiz);
        umask(mascara);
        QVERIFY(bien);
        QCOMPARE(Leer(raiz + "programa"), QByteArray("fuera\n"));
        struct stat datos;
        QVERIFY(::stat(QFile::encodeName(raiz + "programa").constData(), &datos) == 0);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // file type bits.
        QCOMPARE(int(datos.st_mode & 07777), despues);
    }

    void sinEntradas()
    {
        // QuaZip no abre un zip sin entradas: no se escribe nada.
        QVERIFY(HacerZip("vacio", zip));
        // The open fails and raiz stays empty.
        QVERIFY(!Desempaquetar(zip, raiz));
        QCOMPARE(QDir(raiz).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_desempaquetar)
#include "tst_desempaquetar.moc"
