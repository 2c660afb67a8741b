/*
 * Checks how the console runs .qsc scripts, both through its HTTP server and directly with
 * InterpretarRutaParcial, and how query strings become $S_ variables. One EntornoConsola serves
 * all slots. initTestCase writes the scripts that later rows request, and the cache slots first
 * call VaciarCaches because earlier requests leave entries behind. Requests go through the Pedir
 * helper, and Cuerpo strips the headers, so most checks compare only what a script echoed. The
 * cache checks count entries with cache.Cantidad and probe keys with hayCache. They show that the
 * server normalises a path, while direct calls keep "/c.qsc" and "/c" as separate keys.
 */
#include "entorno_consola.h"
#include "ficheros_especiales.h"

#include "interpr.h"

#include <QFile>
#include <QTcpSocket>

#include <memory>

// Las ejecuciones por ruta, las variables de la petición y las claves de la caché.
class tst_servidor_scripts final : public QObject
{
    Q_OBJECT

    std::unique_ptr<EntornoConsola> e;

    QByteArray Pedir(const QByteArray &objetivo)
    {
        // Wraps a target in a minimal HTTP/1.0 GET, ending with the blank line that closes the
        // headers.
        return e->Pedir("GET " + objetivo + " HTTP/1.0\r\n\r\n");
    }

    static QByteArray Cuerpo(const QByteArray &respuesta)
    {
        // Returns the body after the first blank line. If there is none, indexOf gives -1 and the
        // slice starts at byte 3.
        return respuesta.mid(respuesta.indexOf("\r\n\r\n") + 4);
    }

    // The served root without its trailing slash, so appending "/name" gives the full path the
    // server uses as a cache key.
    std::string Raiz() const { return e->Raiz().chopped(1).toStdString(); }

private slots:
    void initTestCase()
    {
        IniciarRecursos();
        e = std::make_unique<EntornoConsola>(true);
        e->consola->AbreTCP();
        QVERIFY(e->consola->dimeTCPort() >= 80);
        // x.qsc echoes x followed by $S_a, and sin.qsc echoes $S_ in brackets. dato.txt holds
        // script text but is not a .qsc, so InterpretarRutaParcial returns it as empty instead of
        // running it.
        e->Escribir("x.qsc", "#echo \"x\" & $S_a;");
        e->Escribir("sin.qsc", "#echo \"[\" & $S_ & \"]\";");
        e->Escribir("dato.txt", "#echo \"no\";");
        e->Escribir("carpeta/nota.txt", "n");
        // eco.qsc prints three variables, so one request shows how each parameter was decoded.
        e->Escribir("eco.qsc", "#echo \"a=\" & $S_a & \";b=\" & $S_b & \";c=\" & $S_c;");
    }

    void variablesDeLaPeticion_data()
    {
        QTest::addColumn<QByteArray>("parametros");
        QTest::addColumn<QByteArrayList>("esperadas"); // nombre=valor

        // Each '&'-separated piece becomes a $S_ variable; '+' turns into a space, and %41%42 into
        // AB.
        QTest::newRow("varias") << QByteArray("a=1&b=x+y&c=%41%42")
                                << QByteArrayList {"$S_a=1", "$S_b=x y", "$S_c=AB"};
        // A piece without '=' gets an empty value.
        QTest::newRow("sin igual") << QByteArray("d") << QByteArrayList {"$S_d="};
        QTest::newRow("repetida gana la ultima")
                << QByteArray("a=1&a=2") << QByteArrayList {"$S_a=2"};
        // An empty query, or one made only of empty pieces, still defines $S_ with an empty value.
        QTest::newRow("vacia") << QByteArray("") << QByteArrayList {"$S_="};
        QTest::newRow("trozos vacios") << QByteArray("&&") << QByteArrayList {"$S_="};
        // Only the first '=' separates the name from the value.
        QTest::newRow("mas iguales en el valor")
                << QByteArray("e=f=g") << QByteArrayList {"$S_e=f=g"};
        // Names are not percent-decoded.
        QTest::newRow("nombre sin decodificar")
                << QByteArray("%41=1") << QByteArrayList {"$S_%41=1"};
        // Values are decoded only once: %2541 becomes %41, not A.
        QTest::newRow("una sola decodificacion")
                << QByteArray("v=%2541&w=%2B") << QByteArrayList {"$S_v=%41", "$S_w=+"};
    }

    void variablesDeLaPeticion()
    {
        QFETCH(QByteArray, parametros);
        QFETCH(QByteArrayList, esperadas);

        INTERPR interprete;
        // The variables are loaded into a fresh interpreter; each expected pair is then looked up
        // by name and its texto compared.
        e->consola->meterGET_POST(&interprete, parametros.toStdString());
        for (const QByteArray &par : esperadas) {
            const qsizetype igual = par.indexOf('=');
            const std::string nombre = par.left(igual).toStdString();
            QVERIFY2(interprete.BuscarVariable(nombre) >= 0, nombre.c_str());
            QCOMPARE(QByteArray::fromStdString(interprete.ValorVariable(nombre)->texto),
                    par.mid(igual + 1));
        }
    }

    void rutaParcial_data()
    {
        QTest::addColumn<QByteArray>("ruta");
        QTest::addColumn<QByteArray>("parametros");
        QTest::addColumn<QByteArray>("salida");

        // Worked case: a=5 sets $S_a, so x.qsc echoes x5.
        QTest::newRow("script con parametros")
                << QByteArray("/x.qsc") << QByteArray("a=5") << QByteArray("x5");
        // /x finds x.qsc by its base name.
        QTest::newRow("por nombre base")
                << QByteArray("/x") << QByteArray("a=6") << QByteArray("x6");
        // With no parameters, $S_ is never defined and prints as 0; a lone '&' defines it as
        // empty.
        QTest::newRow("sin parametros no hay $S_")
                << QByteArray("/sin.qsc") << QByteArray() << QByteArray("[0]");
        QTest::newRow("con parametros hay $S_")
                << QByteArray("/sin.qsc") << QByteArray("&") << QByteArray("[]");
        // A file that is not a script, a folder without an index, a missing file and a path
        // leaving the root all give an empty string.
        QTest::newRow("no es script") << QByteArray("/dato.txt") << QByteArray() << QByteArray();
        QTest::newRow("carpeta sin indice")
                << QByteArray("/carpeta/") << QByteArray() << QByteArray();
        QTest::newRow("no existe") << QByteArray("/nada.qsc") << QByteArray() << QByteArray();
        QTest::newRow("fuera") << QByteArray("/../x.qsc") << QByteArray() << QByteArray();
    }

    void rutaParcial()
    {
        QFETCH(QByteArray, ruta);
        QFETCH(QByteArray, parametros);
        QFETCH(QByteArray, salida);
        QCOMPARE(QByteArray::fromStdString(e->consola->InterpretarRutaParcial(
                         ruta.toStdString(), parametros.toStdString())),
                salida);
    }

    void clavesDeLaCache()
    {
        CONSOLA &c = *e->consola;
        // The slot starts with an empty cache so that the counts below are exact.
        c.VaciarCaches();
        e->Escribir("c.qsc", "#echo \"uno\";");

        QCOMPARE(c.InterpretarRutaParcial("/c.qsc"), std::string("uno"));
        // The second call must hit the entry that the first one stored under "/c.qsc".
        QCOMPARE(c.InterpretarRutaParcial("/c.qsc"), std::string("uno"));
        QCOMPARE(c.cache.Cantidad(), 1u);
        QVERIFY(c.hayCache("/c.qsc"));

        // Sin caché no se guarda nada; el cambio en disco se ve.
        e->Escribir("c.qsc", "#echo \"dos\";");
        // The false third argument bypasses the cache: it reads the new text and stores nothing.
        QCOMPARE(c.InterpretarRutaParcial("/c.qsc", "", false), std::string("dos"));
        QCOMPARE(c.cache.Cantidad(), 1u);
        // La clave guardada sigue con lo que compiló; otra forma de la ruta es otra clave.
        QCOMPARE(c.InterpretarRutaParcial("/c.qsc"), std::string("uno"));
        // "/c" is a separate key, so it compiles the current file and adds a second entry.
        QCOMPARE(c.InterpretarRutaParcial("/c"), std::string("dos"));
        QCOMPARE(c.cache.Cantidad(), 2u);

        // El servidor guarda por el camino completo del fichero.
        QCOMPARE(Cuerpo(Pedir("/c.qsc")), QByteArray("dos"));
        // The server's key is the full file path: a third entry, independent of the two direct
        // keys.
        QVERIFY(c.hayCache(Raiz() + "/c.qsc"));
        QCOMPARE(c.cache.Cantidad(), 3u);
        e->Escribir("c.qsc", "#echo \"tres\";");
        // The change on disk does not reach the server's cached entry.
        QCOMPARE(Cuerpo(Pedir("/c.qsc")), QByteArray("dos"));
        QCOMPARE(c.cache.Cantidad(), 3u);

        // VaciarCache drops only the named key; the server's entry survives and keeps serving dos.
        c.VaciarCache("/c.qsc");
        QVERIFY(!c.hayCache("/c.qsc"));
        QVERIFY(c.hayCache(Raiz() + "/c.qsc"));
        QCOMPARE(c.cache.Cantidad(), 2u);
        // This recompiles from disk under "/c.qsc", now reading tres.
        QCOMPARE(c.InterpretarRutaParcial("/c.qsc"), std::string("tres"));
        QCOMPARE(c.cache.Cantidad(), 3u);
        QCOMPARE(Cuerpo(Pedir("/c.qsc")), QByteArray("dos"));

        // Only clearing every entry makes the server recompile.
        c.VaciarCaches();
        QCOMPARE(Cuerpo(Pedir("/c.qsc")), QByteArray("tres"));
    }

    // Cada forma de escribir la ruta de un script da la misma página y la
    // misma entrada de la caché: quien llega al puerto no la hace crecer.
    void unaEntradaPorFichero()
    {
        CONSOLA &c = *e->consola;
        c.VaciarCaches();
        e->Escribir("sitio/t.qsc", "#echo \"t\" & $S_n;");
        // Doubled slashes, './' segments, an encoded %2F and base names without .qsc all resolve
        // to the same file.
        const QByteArrayList formas {"/sitio/t.qsc", "//sitio/t.qsc", "/./sitio//./t.qsc",
                "/sitio/./t.qsc", "///sitio///t.qsc", "/sitio%2F%2Ft.qsc", "/.//sitio/t.qsc",
                "/sitio/t", "//sitio//t"};
        for (const QByteArray &forma : formas) {
            QCOMPARE(Cuerpo(Pedir(forma + "?n=1")), QByteArray("t1"));
            // The count stays at 1 after each form, so every form maps to one normalised key.
            QCOMPARE(c.cache.Cantidad(), 1u);
        }
        QVERIFY(c.hayCache(Raiz() + "/sitio/t.qsc"));

        // Muchas formas distintas, como las mandaría quien quiera llenar la memoria.
        for (int i = 0; i < 300; ++i) {
            // Each form is built from i: i%7 leading './', 1+i%5 slashes before sitio, 1+i/7%9
            // slashes after it, and i/63 './' before the name. For i=64 this gives
            // /.//////sitio/./t.qsc.
            QByteArray forma = "/";
            for (int k = 0; k < i % 7; ++k)
                forma += "./";
            forma += QByteArray(1 + i % 5, '/') + "sitio" + QByteArray(1 + i / 7 % 9, '/');
            forma += QByteArray("./").repeated(i / 63) + "t.qsc";
            // Without a query, $S_n stays unset, so the script prints t0.
            QCOMPARE(Cuerpo(Pedir(forma)), QByteArray("t0"));
        }
        QCOMPARE(c.cache.Cantidad(), 1u);

        // Vaciarla con otra forma del camino también la vacía.
        c.VaciarCache(Raiz() + "//sitio/./t.qsc");
        // VaciarCache normalises its path as well, so the one entry is gone.
        QCOMPARE(c.cache.Cantidad(), 0u);
        e->Escribir("sitio/t.qsc", "#echo \"nuevo\";");
        // After clearing, the new text is compiled and stored as a single entry again.
        QCOMPARE(Cuerpo(Pedir("//sitio/t.qsc")), QByteArray("nuevo"));
        QCOMPARE(c.cache.Cantidad(), 1u);
    }

    // Un navegador pide en UTF-8 lo que se escribe en su barra de direcciones:
    // la ruta se lee así cuando en Latin-1 no nombra nada.
    void lecturasDeLaRuta_data()
    {
        // Each name has one Latin-1 letter, and the rows below request it in both encodings.
        e->Escribir(QStringLiteral("canci\u00F3n.txt"), "cancion");
        e->Escribir(QStringLiteral("a\u00F1o/index.html"), "indice");
        e->Escribir(QStringLiteral("se\u00F1al.qsc"), "#echo \"senal\" & $S_n;");
        // Las dos lecturas de %C3%B1 nombran un fichero: manda la de Latin-1.
        e->Escribir(QStringLiteral("\u00C3\u00B1.txt"), "latin1");
        // ñ.txt is named by the single Latin-1 byte F1. Ã±.txt is what %C3%B1 names when read as
        // Latin-1.
        e->Escribir(QStringLiteral("\u00F1.txt"), "utf8");
        // Lo que no cabe en Latin-1 no tiene nombre dentro de la consola.
        e->Escribir(QStringLiteral("\u20AC.txt"), "euro");

        QTest::addColumn<QByteArray>("objetivo");
        QTest::addColumn<QByteArray>("cuerpo"); // vacío: no se encuentra

        QTest::newRow("fichero en Latin-1")
                << QByteArray("/canci%F3n.txt") << QByteArray("cancion");
        QTest::newRow("fichero en UTF-8")
                << QByteArray("/canci%C3%B3n.txt") << QByteArray("cancion");
        QTest::newRow("por su base en UTF-8")
                << QByteArray("/canci%C3%B3n") << QByteArray("cancion");
        QTest::newRow("index en Latin-1") << QByteArray("/a%F1o/") << QByteArray("indice");
        QTest::newRow("index en UTF-8") << QByteArray("/a%C3%B1o/") << QByteArray("indice");
        QTest::newRow("dentro de la carpeta en UTF-8")
                << QByteArray("/a%C3%B1o/index.html") << QByteArray("indice");
        QTest::newRow("script en Latin-1")
                << QByteArray("/se%F1al.qsc?n=1") << QByteArray("senal1");
        QTest::newRow("script en UTF-8")
                << QByteArray("/se%C3%B1al.qsc?n=2") << QByteArray("senal2");
        QTest::newRow("script por su base en UTF-8")
                << QByteArray("/se%C3%B1al?n=3") << QByteArray("senal3");
        // %C3%B1 read as Latin-1 names Ã±.txt, which exists, so its latin1 body wins over ñ.txt
        // from the UTF-8 reading.
        QTest::newRow("las dos nombran algo: Latin-1")
                << QByteArray("/%C3%B1.txt") << QByteArray("latin1");
        // %F1 alone is not valid UTF-8, so only the Latin-1 reading applies, and it names ñ.txt,
        // whose body is utf8.
        QTest::newRow("solo Latin-1") << QByteArray("/%F1.txt") << QByteArray("utf8");
        // The euro sign is outside Latin-1, so neither its file nor its base name is found.
        QTest::newRow("mas alla de Latin-1") << QByteArray("/%E2%82%AC.txt") << QByteArray();
        QTest::newRow("mas alla de Latin-1, por su base")
                << QByteArray("/%E2%82%AC") << QByteArray();
        // A truncated sequence, an overlong form and lowercase hex digits after % all end in 404.
        QTest::newRow("UTF-8 cortado") << QByteArray("/canci%C3n.txt") << QByteArray();
        QTest::newRow("UTF-8 demasiado largo") << QByteArray("/canci%C1%B3n.txt") << QByteArray();
        QTest::newRow("minusculas tras %") << QByteArray("/canci%c3%b3n.txt") << QByteArray();
    }

    void lecturasDeLaRuta()
    {
        QFETCH(QByteArray, objetivo);
        QFETCH(QByteArray, cuerpo);

        const QByteArray respuesta = Pedir(objetivo);
        // An empty expected body means the 404 page, recognised by its status line and its text.
        if (cuerpo.isEmpty()) {
            QVERIFY2(respuesta.startsWith("HTTP/1.0 404 Not Found\r\n"), respuesta.constData());
            QVERIFY(respuesta.contains("No se encontr&oacute;"));
        } else {
            QVERIFY2(respuesta.startsWith("HTTP/1.0 200 OK\r\n"), respuesta.constData());
            QCOMPARE(Cuerpo(respuesta), cuerpo);
        }
    }

    // Las dos formas de pedir un script son el mismo fichero: una sola entrada.
    void lecturasDeUnScriptEnLaCache()
    {
        CONSOLA &c = *e->consola;
        c.VaciarCaches();
        e->Escribir(QStringLiteral("se\u00F1al.qsc"), "#echo \"senal\" & $S_n;");
        // The Latin-1, UTF-8, doubled-slash and base-name forms of one script must share a single
        // entry.
        for (const QByteArray &forma : {QByteArray("/se%F1al.qsc"), QByteArray("/se%C3%B1al.qsc"),
                     QByteArray("//se%C3%B1al.qsc"), QByteArray("/se%C3%B1al")}) {
            QCOMPARE(Cuerpo(Pedir(forma + "?n=1")), QByteArray("senal1"));
            QCOMPARE(c.cache.Cantidad(), 1u);
        }
        // The key holds the Latin-1 byte F1. The literal is split so that \xF1 is not read
        // together with the following 'a' as one longer hex escape.
        QVERIFY(c.hayCache(Raiz() + std::string("/se\xF1") + "al.qsc"));
    }

    // Un script lee como vacío lo que no es un fichero normal, y al momento:
    // una tubería esperaría a quien escriba y /dev/zero no se acaba nunca.
    void leerLoQueNoEsUnFichero_data() { FilasEspeciales(); }

    void leerLoQueNoEsUnFichero()
    {
        QFETCH(QString, tipo);
        QVERIFY(CrearEspecial(tipo, e->Raiz() + "especial"));
        // The script reads the node into t and echoes it in brackets, so an empty read shows as
        // [].
        e->Escribir("lee.qsc", "#leeDeFichero t \"especial\";\n#echo \"[\" & t & \"]\";");
        const QByteArray cuerpo = Cuerpo(Pedir("/lee.qsc"));
        // The node is removed before comparing, so a failed check leaves nothing in the root.
        QFile::remove(e->Raiz() + "especial");
        QCOMPARE(cuerpo, QByteArray("[]"));
    }

    void respuestaDeScript()
    {
        // Worked case: the server decodes the target once, turning %2B into + and %2541 into %41.
        // The query step decodes again, making + a space and %41 an A.
        const QByteArray cuerpo = "a=1;b= ;c=A";
        // Besides the fixed headers, a script reply carries Cache-Control and Expires, and its
        // Content-Length equals the body size.
        QCOMPARE(Pedir("/eco.qsc?a=1&b=%2B&c=%2541"),
                "HTTP/1.0 200 OK\r\nConnection: Close\r\nAccept-Ranges: bytes\r\nContent-Length: "
                        + QByteArray::number(cuerpo.size())
                        + "\r\nCache-Control: no-cache, must-revalidate\r\n"
                          "Expires: Tue, 20 Dec 1988 09:42:07 GMT\r\nContent-Type: "
                          "text/html\r\n\r\n"
                        + cuerpo);
        // Sin consulta hay un "$S_" vacío y las demás no existen.
        QCOMPARE(Cuerpo(Pedir("/sin.qsc")), QByteArray("[]"));
        // An undefined variable prints as 0, hence a=0;b=0;c=0.
        QCOMPARE(Cuerpo(Pedir("/eco.qsc")), QByteArray("a=0;b=0;c=0"));
    }
};

QTEST_MAIN(tst_servidor_scripts)
#include "tst_servidor_scripts.moc"
