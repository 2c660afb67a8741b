/*
 * Exercises RESPUESTA's path resolution, directory listing and not-found page against a real tree
 * built in a temporary directory. A fake console's RootZZ supplies the user folder. initTestCase
 * creates the files, folders and symlinks that the resolver rows rely on, so it must run before
 * the other slots, and later slots add their own subfolders to the same tree. The HTML tests
 * compare pages byte for byte, including odd tabs and spaces. They also check that names and paths
 * are HTML-escaped and that QUIBZELT_SITIO prefixes asset links.
 */
#include "consola_muda.h"
#include "respuesta.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Consola mínima: solo la carpeta del usuario importa para resolver rutas.
class ConsolaFalsa final : public CONSOLA_MUDA
{
public:
    // Absolute user folder ending in a slash. It is set in initTestCase before any resolution.
    std::string raiz;

    // Creates the folder on demand and returns it, so callers always get a directory that exists.
    std::string RootZZ() override
    {
        QDir().mkpath(QString::fromLatin1(raiz.c_str()));
        return raiz;
    }
};

// S and B carry the explicit size, so NUL and high Latin-1 bytes pass unchanged between
// std::string and QByteArray.
std::string S(const QByteArray &b)
{
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

QByteArray B(const std::string &s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Cabecera común de las dos páginas, con el sitio vacío.
const QByteArray kComun1 = "<!DOCTYPE html5>"
                           "<html lang='es' xmlns='http://www.w3.org/1999/xhtml' xml:lang='es'>"
                           "<head>"
                           " <title>ZeltZelt</title>"
                           " <meta content='text/html; charset=utf-8' http-equiv='Content-Type'/>"
                           " <link href='/favicon.ico' rel='shortcut icon'/>";
// These pieces are shared by the listing and not-found pages. Each test splices in its own
// stylesheet link and centred div, which differ in spacing and tabs, so every space and tab in the
// templates matters.
const QByteArray kComun2 = "</head>"
                           "<body style='background-color:#FEFEFE;margin:0;'>";
const QByteArray kComun3 = "  <div style='padding: 15px 15px 0;'>"
                           "   <img src='/imagenes/zeltzelt.png' alt='ZeltZelt' \t\t\t\t\t"
                           "style='margin: 5px;' title='ZeltZelt'/>"
                           "  </div>"
                           " </div>";

} // namespace

class tst_Respuesta final : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    // Shared by all slots. Its raiz points inside tmp, which lives as long as the test object.
    ConsolaFalsa consola;

    // Writes a file under the user folder, creating missing parent folders first. A failed QVERIFY
    // records the failure and returns from this helper only.
    void archivo(const QString &ruta, const QByteArray &contenido = "x")
    {
        const QString completa = QString::fromLatin1(consola.raiz.c_str()) + ruta;
        QDir().mkpath(QFileInfo(completa).path());
        QFile f(completa);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contenido);
    }
    void carpeta(const QString &ruta)
    {
        QVERIFY(QDir().mkpath(QString::fromLatin1(consola.raiz.c_str()) + ruta));
    }

private slots:
    void initTestCase()
    {
        // Cleared so asset links start with a plain slash; only the sitio slot sets it, and only
        // briefly.
        qunsetenv("QUIBZELT_SITIO");
        QVERIFY(tmp.isValid());
        // The trailing slash belongs to the root; resolver strips it when it builds expected
        // paths.
        consola.raiz = tmp.path().toStdString() + "/.ZeltZelt/";
        // Both index.qsc and index.html exist at the root, so the root row shows which index name
        // is preferred.
        archivo("index.qsc");
        archivo("index.html");
        archivo("x.qsc");
        archivo("secreto.txt");
        archivo("a.b/sinext");
        archivo("mayus/Index.html");
        // Three index candidates in one folder let a row fix which extension wins.
        archivo("orden/index.qsc");
        archivo("orden/index.html");
        archivo("orden/index.htm");
        archivo("solo/index");
        // Files in a brace-named folder are still served by exact path, but the folder is hidden
        // from its parent's listing.
        archivo("{oculta}/f.txt");
        archivo("base/nota.txt");
        carpeta("vacia");
        // Nombres con varios puntos: la base llega hasta el último.
        archivo("puntos/index.min.html");
        archivo("puntos/pag.v2.html");
        // Nombres con comodines y que solo difieren en mayúsculas, buscados por su base.
        archivo("raros/a[b.txt");
        archivo("raros/c*d.txt");
        archivo("raros/cXd.txt");
        archivo("raros/Doc.txt");
        archivo("raros/doc.html");
        // En Linux la barra inversa es una letra más del nombre: estos ficheros
        // existen de verdad con esos nombres, y aun así no se sirven.
        archivo("base\\..\\x.qsc");
        archivo("..\\fuera.txt");
        // Lo que se busca por su base no es nunca una carpeta, tampoco a
        // través de un enlace; un enlace roto cuenta, como un fichero más.
        const QString raiz = QString::fromLatin1(consola.raiz.c_str());
        carpeta("tipos/index.d");
        QVERIFY(QFile::link(raiz + "tipos/index.d", raiz + "tipos/index.z"));
        // The target no-existe is never created, so index.roto stays a broken link.
        QVERIFY(QFile::link(raiz + "tipos/no-existe", raiz + "tipos/index.roto"));
        // Un nombre que no es ASCII sale en Latin-1, como las demás rutas.
        archivo(QStringLiteral("acentos/index.\u00F1"));
        // Lo que queda fuera de la carpeta del usuario.
        QFile fuera(tmp.path() + "/fuera.txt");
        QVERIFY(fuera.open(QIODevice::WriteOnly));
        fuera.write("secreto");
    }

    void resolver_data()
    {
        QTest::addColumn<QByteArray>("pedida");
        QTest::addColumn<QByteArray>("resuelta"); // relativa a la carpeta del usuario
        QTest::addColumn<QByteArray>("extension");
        QTest::addColumn<bool>("listar");

        QTest::newRow("raiz con index.html e index.qsc")
                << QByteArray("/") << QByteArray("/index.html") << QByteArray("html") << false;
        // In orden, index.htm is chosen over index.html and index.qsc.
        QTest::newRow("index.htm antes que .html y .qsc")
                << QByteArray("/orden/") << QByteArray("/orden/index.htm") << QByteArray("htm")
                << false;
        // Index matching is case-sensitive: only Index.html exists, so the folder is listed and
        // the extension is cleared.
        QTest::newRow("Index.html no es indice")
                << QByteArray("/mayus/") << QByteArray("/mayus/") << QByteArray() << true;
        QTest::newRow("carpeta sin barra final")
                << QByteArray("/mayus") << QByteArray("/mayus/") << QByteArray() << true;
        QTest::newRow("carpeta vacia")
                << QByteArray("/vacia/") << QByteArray("/vacia/") << QByteArray() << true;
        // The extension is taken after the last dot anywhere in the full path. For solo/index that
        // dot is the one in .ZeltZelt, which gives ZeltZelt/solo/index; the a.b row gives b/sinext
        // the same way.
        QTest::newRow("index sin extension") << QByteArray("/solo/") << QByteArray("/solo/index")
                                             << QByteArray("ZeltZelt/solo/index") << false;
        QTest::newRow("fichero existente")
                << QByteArray("/x.qsc") << QByteArray("/x.qsc") << QByteArray("qsc") << false;
        // A name that is not a file is looked up by its base name. The extension is then left
        // empty, unlike with an exact hit.
        QTest::newRow("por nombre base")
                << QByteArray("/x") << QByteArray("/x.qsc") << QByteArray() << false;
        QTest::newRow("por nombre base en subcarpeta")
                << QByteArray("/base/nota") << QByteArray("/base/nota.txt") << QByteArray()
                << false;
        QTest::newRow("extension de la carpeta")
                << QByteArray("/a.b/sinext") << QByteArray("/a.b/sinext") << QByteArray("b/sinext")
                << false;
        // Only x.qsc exists, so /x/ is neither a folder nor a file and resolves to nothing.
        QTest::newRow("inexistente con barra final")
                << QByteArray("/x/") << QByteArray() << QByteArray() << false;
        QTest::newRow("inexistente")
                << QByteArray("/nada") << QByteArray() << QByteArray() << false;
        QTest::newRow("carpeta llave servida")
                << QByteArray("/{oculta}/f.txt") << QByteArray("/{oculta}/f.txt")
                << QByteArray("txt") << false;
        QTest::newRow("carpeta llave listada")
                << QByteArray("/{oculta}/") << QByteArray("/{oculta}/") << QByteArray() << true;
        // A request must start with a slash; a relative or empty one resolves to nothing.
        QTest::newRow("sin barra inicial")
                << QByteArray("x.qsc") << QByteArray() << QByteArray() << false;
        QTest::newRow("vacia") << QByteArray("") << QByteArray() << QByteArray() << false;
        // Any .. segment rejects the request, even one that would land back inside. A backslash
        // counts as a separator for this check, although on Linux it is an ordinary character in
        // file names.
        QTest::newRow("padre") << QByteArray("/../fuera.txt") << QByteArray() << QByteArray()
                               << false;
        QTest::newRow("padre al final")
                << QByteArray("/base/..") << QByteArray() << QByteArray() << false;
        QTest::newRow("padre que vuelve dentro")
                << QByteArray("/base/../x.qsc") << QByteArray() << QByteArray() << false;
        QTest::newRow("padre entre barras inversas")
                << QByteArray("/base\\..\\x.qsc") << QByteArray() << QByteArray() << false;
        QTest::newRow("padre tras barra inversa, fichero real")
                << QByteArray("/..\\fuera.txt") << QByteArray() << QByteArray() << false;
        QTest::newRow("varios puntos no es indice")
                << QByteArray("/puntos/") << QByteArray("/puntos/") << QByteArray() << true;
        QTest::newRow("base con varios puntos")
                << QByteArray("/puntos/pag.v2") << QByteArray("/puntos/pag.v2.html") << QByteArray()
                << false;
        QTest::newRow("indice con varios puntos por su base")
                << QByteArray("/puntos/index.min") << QByteArray("/puntos/index.min.html")
                << QByteArray() << false;
        // The base name runs up to the last dot, so pag does not match pag.v2.html.
        QTest::newRow("la base no acaba en el primer punto")
                << QByteArray("/puntos/pag") << QByteArray() << QByteArray() << false;
        QTest::newRow("padre mezclado")
                << QByteArray("/base/..\\..\\fuera.txt") << QByteArray() << QByteArray() << false;
        QTest::newRow("padre por nombre base")
                << QByteArray("/../fuera") << QByteArray() << QByteArray() << false;
        // This 11-byte request with an embedded NUL must resolve to nothing, even though x.qsc
        // exists.
        QTest::newRow("NUL") << QByteArray("/x.qsc\0/../", 11) << QByteArray() << QByteArray()
                             << false;
        QTest::newRow("corchete en la base")
                << QByteArray("/raros/a[b") << QByteArray("/raros/a[b.txt") << QByteArray()
                << false;
        // Asterisks and brackets in a base name are matched literally: c*d finds c*d.txt and never
        // cXd.txt.
        QTest::newRow("asterisco en la base no es comodin")
                << QByteArray("/raros/c*d") << QByteArray("/raros/c*d.txt") << QByteArray()
                << false;
        // Base matching is case-sensitive: doc picks doc.html, not Doc.txt.
        QTest::newRow("base sensible a mayusculas")
                << QByteArray("/raros/doc") << QByteArray("/raros/doc.html") << QByteArray()
                << false;
        // index.d is a folder and index.z links to one, so both are skipped. The broken index.roto
        // counts as a file and is served.
        QTest::newRow("indice: ni carpeta ni enlace a carpeta, si enlace roto")
                << QByteArray("/tipos/") << QByteArray("/tipos/index.roto") << QByteArray("roto")
                << false;
        QTest::newRow("indice con nombre no ASCII")
                << QByteArray("/acentos/") << QByteArray("/acentos/index.\xF1")
                << QByteArray("\xF1") << false;
        // Three dots are an ordinary name, not a parent step. The request resolves to nothing only
        // because no such folder exists.
        QTest::newRow("tres puntos no es padre")
                << QByteArray("/.../x") << QByteArray() << QByteArray() << false;
    }

    void resolver()
    {
        QFETCH(QByteArray, pedida);
        QFETCH(QByteArray, resuelta);
        QFETCH(QByteArray, extension);
        QFETCH(bool, listar);

        RESPUESTA r;
        // Both fields start at values the call must overwrite, a junk extension and the opposite
        // listing flag, so a stale value cannot pass.
        r.extension = "basura";
        r.listarDirectorio = !listar;
        // ResolverRuta's results and r.raiz use the root without its trailing slash.
        const std::string raiz = consola.raiz.substr(0, consola.raiz.size() - 1);
        const std::string res = r.ResolverRuta(S(pedida), &consola);
        // An empty expected path means failure and is compared as an empty array. Otherwise the
        // relative path is prefixed with the root.
        QCOMPARE(B(res), resuelta.isEmpty() ? QByteArray() : B(raiz) + resuelta);
        QCOMPARE(B(r.extension), extension);
        QCOMPARE(r.listarDirectorio, listar);
        // The status stays "200 OK" even when nothing is found.
        QCOMPARE(r.estado, std::string("200 OK"));
        QCOMPARE(r.raiz, raiz);
    }

    void rutaSinRaiz()
    {
        RESPUESTA r;
        r.FijarRaiz("/home/u/.ZeltZelt/");
        // QuitarRaiz removes the root but keeps the slash after it. A path outside the root comes
        // back whole.
        QCOMPARE(r.QuitarRaiz("/home/u/.ZeltZelt/a/b"), std::string("/a/b"));
        QCOMPARE(r.QuitarRaiz("/otra/.ZeltZelt/a"), std::string("/otra/.ZeltZelt/a"));
        QCOMPARE(r.Carpeta("sinbarra"), std::string("sinbarra"));
        QCOMPARE(r.NombreArchivo("/a/b.c"), std::string("b.c"));
        // Only the text after the last dot counts: "gz", not "tar.gz".
        QCOMPARE(r.Extension("archivo.tar.gz"), std::string("gz"));
    }

    void listadoExacto()
    {
        archivo("pag/A.txt");
        archivo("pag/c");
        archivo("pag/{z}.txt");
        carpeta("pag/b");
        carpeta("pag/{h}");

        RESPUESTA r;
        const std::string ruta = r.ResolverRuta("/pag/", &consola);
        QVERIFY(r.listarDirectorio);
        // Folders come before files, and each group is in byte order, so A.txt (0x41) sorts before
        // c and {z}.txt ('{' is 0x7B) comes last. ../ heads the list, and the brace-named folder
        // {h} is left out while the file {z}.txt is shown.
        const QByteArray esperado = kComun1
                + " <link href='/base.css' \t\t\trel='stylesheet' type='text/css'/>" + kComun2
                + " <div style='text-align: center;background-color:#DEDEDE;'>" + kComun3
                + " <div style='padding:10px 20px;'>"
                  "  <h1>Directorio: /pag/</h1>"
                  "  <ul>"
                  " <li>[DIR] <a href='./../'>../</a></li>"
                  " <li>[DIR] <a href='./b/'>b/</a></li>"
                  " <li>[ARC] <a href='./A.txt'>A.txt</a></li>"
                  " <li>[ARC] <a href='./c'>c</a></li>"
                  " <li>[ARC] <a href='./{z}.txt'>{z}.txt</a></li>"
                  "  </ul>"
                  " </div>"
                  "</body></html>";
        QCOMPARE(B(r.ListarDirectorio(ruta)), esperado);
    }

    // Un enlace a una carpeta se lista como carpeta y uno roto como fichero,
    // igual que si se mirase cada entrada por su ruta.
    void listadoConEnlaces()
    {
        carpeta("enl/real");
        archivo("enl/f.txt");
        const QString base = QString::fromStdString(consola.raiz) + "enl/";
        QVERIFY(QFile::link(base + "real", base + "aCarpeta"));
        QVERIFY(QFile::link(base + "f.txt", base + "aFichero"));
        QVERIFY(QFile::link(base + "nada", base + "roto"));

        RESPUESTA r;
        const std::string ruta = r.ResolverRuta("/enl/", &consola);
        QVERIFY(r.listarDirectorio);
        const QByteArray pagina = B(r.ListarDirectorio(ruta));
        // Only the part from the list onward is compared; listadoExacto already checks the header.
        const QByteArray lista = pagina.mid(pagina.indexOf("  <ul>"));
        QCOMPARE(lista,
                QByteArray("  <ul>"
                           " <li>[DIR] <a href='./../'>../</a></li>"
                           " <li>[DIR] <a href='./aCarpeta/'>aCarpeta/</a></li>"
                           " <li>[DIR] <a href='./real/'>real/</a></li>"
                           " <li>[ARC] <a href='./aFichero'>aFichero</a></li>"
                           " <li>[ARC] <a href='./f.txt'>f.txt</a></li>"
                           " <li>[ARC] <a href='./roto'>roto</a></li>"
                           "  </ul>"
                           " </div>"
                           "</body></html>"));
        // Por su nombre base también se encuentra el enlace a un fichero.
        QCOMPARE(B(r.ResolverRuta("/enl/aFichero", &consola)), B(ruta) + "aFichero");
    }

    void listadoRaiz()
    {
        RESPUESTA r;
        const std::string ruta = consola.raiz;
        // The root is set directly here instead of through ResolverRuta, which sets it in the
        // other listing tests.
        r.FijarRaiz(consola.raiz);
        const QByteArray pagina = B(r.ListarDirectorio(ruta));
        // The root lists as /, still with a ../ entry but no ./ self link, and with the {oculta}
        // folder hidden.
        QVERIFY(pagina.contains("  <h1>Directorio: /</h1>"));
        QVERIFY(!pagina.contains("<a href='./'>"));
        QVERIFY(pagina.contains(" <li>[DIR] <a href='./../'>../</a></li>"));
        QVERIFY(!pagina.contains("oculta"));
        QVERIFY(pagina.contains(" <li>[ARC] <a href='./index.html'>index.html</a></li>"));
    }

    void noEncontradaExacta()
    {
        RESPUESTA r;
        // The not-found page uses a different stylesheet tag and div styles from the listing, and
        // the requested path goes into the h3.
        const QByteArray esperado = kComun1
                + " <link href='/base.css' rel='stylesheet' \t\t\t\t\t\ttype='text/css'>" + kComun2
                + " <div style='text-align: center; background-color: #DEDEDE;'>" + kComun3
                + " <div style='text-align: center; width: 100%;padding:10px 20px;'>"
                  "  <h1>"
                  "   No se encontr&oacute; el archivo o ruta:"
                  "  </h1>"
                  "  <h3>"
                  "/no/esta"
                  "  </h3>"
                  " </div>"
                  "</body>"
                  "</html>";
        QCOMPARE(B(r.PaginaNoEncontrada("/no/esta")), esperado);
    }

    void escapado()
    {
        // Names holding an apostrophe, angle brackets, an ampersand and a double quote check that
        // all five characters are escaped in both the href and the link text.
        archivo("esc/f'<&\">.txt");
        carpeta("esc/d'<&\">");
        RESPUESTA r;
        const std::string ruta = r.ResolverRuta("/esc/", &consola);
        const QByteArray pagina = B(r.ListarDirectorio(ruta));
        QVERIFY2(pagina.contains(" <li>[DIR] <a href='./d&#39;&lt;&amp;&quot;&gt;/'>"
                                 "d&#39;&lt;&amp;&quot;&gt;/</a></li>"),
                pagina.constData());
        QVERIFY(pagina.contains(" <li>[ARC] <a href='./f&#39;&lt;&amp;&quot;&gt;.txt'>"
                                "f&#39;&lt;&amp;&quot;&gt;.txt</a></li>"));
        // No raw apostrophe follows the d anywhere, so the name cannot close the single-quoted
        // href.
        QVERIFY(!pagina.contains("d'"));

        carpeta("<h'1>");
        RESPUESTA r2;
        const std::string ruta2 = r2.ResolverRuta("/<h'1>/", &consola);
        QVERIFY(r2.listarDirectorio);
        // The heading path is escaped as well as the entries.
        QVERIFY(B(r2.ListarDirectorio(ruta2)).contains("  <h1>Directorio: /&lt;h&#39;1&gt;/</h1>"));

        const QByteArray nf = B(r.PaginaNoEncontrada("/<script>'\"&"));
        // The two spaces before </h3> come from the page template, not from the path.
        QVERIFY(nf.contains("  <h3>/&lt;script&gt;&#39;&quot;&amp;  </h3>"));
        QVERIFY(!nf.contains("<script>"));
    }

    void sitio()
    {
        // The variable is set before the object is created and cleared right after the page is
        // built, so later slots get root-relative links.
        qputenv("QUIBZELT_SITIO", "http://sitio.example");
        RESPUESTA r;
        const QByteArray nf = B(r.PaginaNoEncontrada("/"));
        qunsetenv("QUIBZELT_SITIO");
        QVERIFY(nf.contains(
                " <link href='http://sitio.example/favicon.ico' rel='shortcut icon'/>"));
        QVERIFY(nf.contains(" <link href='http://sitio.example/base.css' rel='stylesheet' "));
        QVERIFY(nf.contains("   <img src='http://sitio.example/imagenes/zeltzelt.png' "));
    }
};

QTEST_APPLESS_MAIN(tst_Respuesta)
#include "tst_respuesta.moc"
