/*
 * Drives the console's HTTP server through real TCP sockets and checks the exact bytes it answers,
 * the events it logs and the state it keeps. One EntornoConsola, built in initTestCase, is shared
 * by every slot, and slots rely on the order Qt runs them in: abrirYCerrar writes una.txt, which
 * ordenDelRegistro requests later. Each data function creates the files its rows ask for. Each
 * request goes through e->Pedir, and its effects are read back from the log with Valores, whose
 * element 0 is the newest entry, or with Registro. Expected pages are often built with RESPUESTA
 * itself, so those rows pin status, headers and framing rather than page wording.
 */
#include "cabecera_http.h"
#include "entorno_consola.h"
#include "ficheros_especiales.h"

#include "md5.h"
#include "respuesta.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

// El servidor HTTP de la consola, visto desde un cliente TCP de verdad.
class tst_servidor final : public QObject
{
    Q_OBJECT

    std::unique_ptr<EntornoConsola> e;

    // Turns a std::string page from RESPUESTA into bytes so it can be appended to the expected
    // header block.
    static QByteArray B(const std::string &s) { return QByteArray::fromStdString(s); }

private slots:
    void initTestCase()
    {
        IniciarRecursos();
        qunsetenv("QUIBZELT_SITIO");
        e = std::make_unique<EntornoConsola>(true);
        // A freshly built console reports port 0 until AbreTCP binds it.
        QCOMPARE(e->consola->dimeTCPort(), 0L);
        e->consola->AbreTCP();
        QVERIFY(e->consola->servidorTcp.isListening());
        // The search for a free port starts at 80, so any bound port is at least 80.
        QVERIFY(e->consola->dimeTCPort() >= 80);
    }

    void abrirYCerrar()
    {
        CONSOLA &c = *e->consola;
        const long puerto = c.dimeTCPort();
        const std::string url = "http://localhost:" + std::to_string(puerto) + "/";
        // Opening sets the tray URL to localhost with the bound port and logs exactly one
        // TCP:<port> event.
        QCOMPARE(c.urlBandeja, url);
        const QString abierto = QStringLiteral("TCP:%1").arg(puerto);
        QCOMPARE(e->Valores(abierto),
                QStringList {QStringLiteral("TCP abierto en puerto %1").arg(puerto)});

        // Abrir lo que ya escucha no cambia nada ni deja rastro.
        c.AbreTCP();
        // A second AbreTCP on a server that is already listening keeps the port and adds no second
        // open event.
        QCOMPARE(c.dimeTCPort(), puerto);
        QCOMPARE(e->Valores(abierto).size(), 1);

        // Closing resets the port to 0 but leaves urlBandeja as it was; only CambiarURLICO
        // replaces it.
        c.CierraTCP();
        QCOMPARE(c.dimeTCPort(), 0L);
        QVERIFY(!c.servidorTcp.isListening());
        QCOMPARE(c.urlBandeja, url);
        c.CambiarURLICO("http://otra/");
        QCOMPARE(c.urlBandeja, std::string("http://otra/"));

        // Reabierto desde el 80: cada conexión se atiende una sola vez.
        c.AbreTCP();
        QVERIFY(c.dimeTCPort() >= 80);
        // Per-request events are read under the TCP:80 prefix whatever port was bound. Counting
        // before and after proves that one request adds exactly one strData entry and one retData
        // entry.
        const qsizetype antes = e->Valores(QStringLiteral("TCP:80:strData")).size();
        e->Escribir(QStringLiteral("una.txt"), "1");
        QCOMPARE(e->Pedir("GET /una.txt HTTP/1.0\r\n\r\n"), Cabecera("200 OK", 1, "text/plain") + "1");
        QCOMPARE(e->Valores(QStringLiteral("TCP:80:strData")).size(), antes + 1);
        QCOMPARE(e->Valores(QStringLiteral("TCP:80:retData")).size(), antes + 1);
    }

    void puertoOcupado()
    {
        CONSOLA &c = *e->consola;
        c.CierraTCP();
        // Otro programa se queda con el primer puerto libre desde el 80.
        QTcpServer otro;
        // The other server keeps listening on the first free port from 80 until this slot ends, so
        // the console's AbreTCP must skip past it.
        quint16 ocupado = 80;
        while (!otro.listen(QHostAddress::AnyIPv4, ocupado))
            ++ocupado;
        c.AbreTCP();
        // The console must land on a port above the occupied one.
        QVERIFY(c.dimeTCPort() > ocupado);
        const std::vector<EntradaLeida> registro = e->Registro();
        // Log indexes of the first matching failure and open entries; -1 means not found.
        int error = -1, abierto = -1;
        for (int i = 0; i < int(registro.size()); ++i) {
            if (error < 0 && registro[i].evento == "TCP"
                    && registro[i].valor == QStringLiteral("Error al abrir el TCP/%1").arg(ocupado))
                error = i;
            if (abierto < 0 && registro[i].evento == QStringLiteral("TCP:%1").arg(c.dimeTCPort()))
                abierto = i;
        }
        // Both the failure on the taken port and the later success must be logged.
        QVERIFY(error >= 0);
        QVERIFY(abierto >= 0);
        QVERIFY(abierto < error); // lo más nuevo arriba
        QCOMPARE(registro[abierto].valor,
                QStringLiteral("TCP abierto en puerto %1").arg(c.dimeTCPort()));
        // The server on the new port still answers requests.
        QVERIFY(e->Pedir("GET / HTTP/1.0\r\n\r\n").startsWith("HTTP/1.0 "));
    }

    void respuestasExactas_data()
    {
        QTest::addColumn<QByteArray>("peticion");
        QTest::addColumn<QByteArray>("respuesta");

        // The explicit length of 20 keeps the embedded NUL bytes that a plain C-string constructor
        // would stop at. The 300 NULs and the tail check that binary bodies pass through whole.
        QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01", 20);
        png += QByteArray(300, '\0') + "fin";
        // The files are written here because each row's request expects them under the served root
        // before the test function runs.
        e->Escribir(QStringLiteral("index.html"), "<p>inicio</p>");
        e->Escribir(QStringLiteral("img/a.png"), png);
        e->Escribir(QStringLiteral("img/F.PNG"), "mayus");
        e->Escribir(QStringLiteral("a b.txt"), "espacio");
        e->Escribir(QStringLiteral("vacio.txt"), "");
        e->Escribir(QStringLiteral("vacio.qsc"), "");
        e->Escribir(QStringLiteral("lista/uno.txt"), "u");
        // An empty subfolder, so the listing also has a directory entry.
        QDir().mkpath(e->Raiz() + "lista/sub");

        // Expected error and listing pages come from RESPUESTA itself, so these rows compare
        // framing and status, not page text.
        RESPUESTA r;
        const QByteArray nada = B(r.PaginaNoEncontrada("/nada"));
        const QByteArray vacia = B(r.PaginaNoEncontrada(""));
        const QByteArray padre = B(r.PaginaNoEncontrada("/../secreto"));
        // ResolverRuta runs first so that r.raiz holds the served root passed to ListarDirectorio.
        r.ResolverRuta("/lista/", e->consola.get());
        const QByteArray lista = B(r.ListarDirectorio(r.raiz + "/lista/"));

        QTest::newRow("index de la raiz") << QByteArray("GET / HTTP/1.0\r\n\r\n")
                                          << Cabecera("200 OK", 13, "text/html") + "<p>inicio</p>";
        QTest::newRow("png con NUL") << QByteArray("GET /img/a.png HTTP/1.0\r\n\r\n")
                                     << Cabecera("200 OK", png.size(), "image/png") + png;
        QTest::newRow("extension en mayusculas") << QByteArray("GET /img/F.PNG HTTP/1.0\r\n\r\n")
                                                 << Cabecera("200 OK", 5, "image/png") + "mayus";
        // /img/a has no extension, yet it is answered with a.png's bytes, and the type falls back
        // to text/html.
        QTest::newRow("por nombre base sin tipo") << QByteArray(
                "GET /img/a HTTP/1.0\r\n\r\n") << Cabecera("200 OK", png.size(), "text/html") + png;
        // A '+' in the path decodes to a space, which reaches 'a b.txt'.
        QTest::newRow("mas es espacio") << QByteArray("GET /a+b.txt HTTP/1.0\r\n\r\n")
                                        << Cabecera("200 OK", 7, "text/plain") + "espacio";
        // The encoded %3F is decoded before the split, so the path ends at index.html and x=1
        // becomes the query.
        QTest::newRow("%3F parte la ruta") << QByteArray("GET /index.html%3Fx=1 HTTP/1.0\r\n\r\n")
                                           << Cabecera("200 OK", 13, "text/html") + "<p>inicio</p>";
        QTest::newRow("fichero vacio") << QByteArray("GET /vacio.txt HTTP/1.0\r\n\r\n")
                                       << Cabecera("200 OK", 0, "text/plain");
        // An empty script still yields a one-character body, a single space, and its header takes
        // the extra true argument used for script replies.
        QTest::newRow("script vacio") << QByteArray("GET /vacio.qsc HTTP/1.0\r\n\r\n")
                                      << Cabecera("200 OK", 1, "text/html", true) + " ";
        QTest::newRow("no encontrado")
                << QByteArray("GET /nada HTTP/1.0\r\n\r\n")
                << Cabecera("404 Not Found", nada.size(), "text/html") + nada;
        // The '..' escape gets the same 404 page as a missing file, naming the requested path.
        QTest::newRow("fuera de la carpeta")
                << QByteArray("GET /../secreto HTTP/1.0\r\n\r\n")
                << Cabecera("404 Not Found", padre.size(), "text/html") + padre;
        // A request with no spaces has no path, so the 404 page is built for an empty one.
        QTest::newRow("sin espacios") << QByteArray(
                "basura") << Cabecera("404 Not Found", vacia.size(), "text/html") + vacia;
        QTest::newRow("listado") << QByteArray("GET /lista/ HTTP/1.0\r\n\r\n")
                                 << Cabecera("200 OK", lista.size(), "text/html") + lista;
        const QByteArray conBarra = B(r.PaginaCarpetaConBarra("/lista", ""));
        // Without the trailing slash the server answers 200 with the redirect page, not with the
        // listing.
        QTest::newRow("carpeta sin barra final")
                << QByteArray("GET /lista HTTP/1.0\r\n\r\n")
                << Cabecera("200 OK", conBarra.size(), "text/html") + conBarra;
    }

    void respuestasExactas()
    {
        QFETCH(QByteArray, peticion);
        QFETCH(QByteArray, respuesta);
        // Each request must also log its raw text under strData and its reply under retData, as
        // the newest entries.
        QCOMPARE(e->Pedir(peticion), respuesta);
        QCOMPARE(e->Valores(QStringLiteral("TCP:80:strData")).value(0),
                QString::fromLatin1(peticion));
        // The logged reply stops at the first NUL, so for the png row only the bytes before it are
        // compared.
        QCOMPARE(e->Valores(QStringLiteral("TCP:80:retData")).value(0),
                QString::fromLatin1(respuesta.contains('\0')
                                ? respuesta.left(respuesta.indexOf('\0'))
                                : respuesta));
    }

    // Una carpeta pedida sin "/" final lleva a la misma con "/": sus enlaces
    // "./nombre" son relativos a ella. El destino sale del último tramo, así
    // que no puede llevar a otra máquina ni meter etiquetas en la página.
    void carpetaSinBarra_data()
    {
        QTest::addColumn<QByteArray>("objetivo");
        QTest::addColumn<QByteArray>("destino"); // tal como va en la página
        QTest::addColumn<QByteArray>("texto");

        QDir().mkpath(e->Raiz() + "c/sub");
        e->Escribir(QStringLiteral("ci/index.html"), "<p>indice</p>");
        e->Escribir(QStringLiteral("cs/index.qsc"), "#echo \"corre\";");
        e->Escribir(QStringLiteral("ct/index.txt"), "indice de texto");
        // The folder name holds a quote, angle brackets, an ampersand, a double quote and a space.
        // It checks that the link is percent-encoded and the text HTML-escaped.
        QDir().mkpath(e->Raiz() + "x'<y>&\"z w");
        QDir().mkpath(e->Raiz() + QStringLiteral("a\u00F1o"));

        QTest::newRow("carpeta") << QByteArray("/c") << QByteArray("./c/") << QByteArray("c/");
        QTest::newRow("con index") << QByteArray("/ci") << QByteArray("./ci/") << QByteArray("ci/");
        // The index.qsc in cs is never run, so its output must not appear in the page.
        QTest::newRow("con index de script, que no corre")
                << QByteArray("/cs") << QByteArray("./cs/") << QByteArray("cs/");
        // La página es HTML, sea cual sea la extensión del índice.
        QTest::newRow("con index de texto")
                << QByteArray("/ct") << QByteArray("./ct/") << QByteArray("ct/");
        QTest::newRow("dentro de otra")
                << QByteArray("/c/sub") << QByteArray("./sub/") << QByteArray("sub/");
        // Worked case: /x%27%3Cy%3E%26%22z+w decodes to x'<y>&"z w. The link re-encodes it with
        // %20 for the space, while the visible text uses HTML entities.
        QTest::newRow("nombre que pide escape")
                << QByteArray("/x%27%3Cy%3E%26%22z+w") << QByteArray("./x%27%3Cy%3E%26%22z%20w/")
                << QByteArray("x&#39;&lt;y&gt;&amp;&quot;z w/");
        // El enlace y el texto, en el UTF-8 que declara la página, se pida como se pida.
        QTest::newRow("letra no ASCII")
                << QByteArray("/a%F1o") << QByteArray("./a%C3%B1o/") << QByteArray("a\xC3\xB1o/");
        QTest::newRow("letra no ASCII en UTF-8")
                << QByteArray("/a%C3%B1o") << QByteArray("./a%C3%B1o/")
                << QByteArray("a\xC3\xB1o/");
        // The query is carried over: '+' becomes %20, and '&' is written as &amp; inside the
        // attribute.
        QTest::newRow("con consulta") << QByteArray("/c?a=1&b=x+y")
                                      << QByteArray("./c/?a=1&amp;b=x%20y") << QByteArray("c/");
        // The encoded quote and brackets stay encoded, so they can neither close the attribute nor
        // open a tag.
        QTest::newRow("consulta que cierra el atributo")
                << QByteArray("/c?q=%27%3E%3Cb%3E") << QByteArray("./c/?q=%27%3E%3Cb%3E")
                << QByteArray("c/");
        // Slashes in the query are encoded, so the target cannot be read as a //host reference.
        QTest::newRow("otra maquina en la consulta")
                << QByteArray("/c?//otra.ejemplo/") << QByteArray("./c/?%2F%2Fotra.ejemplo%2F")
                << QByteArray("c/");
        // A final '.' segment is kept as the last part, giving ./ plus the slash.
        QTest::newRow("punto final")
                << QByteArray("/c/.") << QByteArray("././") << QByteArray("./");
    }

    void carpetaSinBarra()
    {
        QFETCH(QByteArray, objetivo);
        QFETCH(QByteArray, destino);
        QFETCH(QByteArray, texto);

        const QByteArray respuesta = e->Pedir("GET " + objetivo + " HTTP/1.0\r\n\r\n");
        // The headers end at the first blank line, and +4 skips it, so Content-Length can be
        // checked against the body actually sent.
        const qsizetype fin = respuesta.indexOf("\r\n\r\n") + 4;
        const QByteArray cuerpo = respuesta.mid(fin);
        QCOMPARE(respuesta.left(fin), Cabecera("200 OK", cuerpo.size(), "text/html"));
        QVERIFY2(cuerpo.contains("<meta http-equiv='refresh' content='0; url=" + destino + "'/>"),
                cuerpo.constData());
        QVERIFY2(
                cuerpo.contains("<a href='" + destino + "'>" + texto + "</a>"), cuerpo.constData());
        // None of the injected tags, nor the script's output, may appear literally.
        QVERIFY(!cuerpo.contains("<y>"));
        QVERIFY(!cuerpo.contains("<b>"));
        QVERIFY(!cuerpo.contains("corre"));
    }

    // Lo que ya acaba en "/" sale byte a byte como antes de que existiera la
    // página de la barra (respuestas guardadas de entonces).
    void conBarraComoAntes_data()
    {
        QTest::addColumn<QByteArray>("objetivo");
        QTest::addColumn<QString>("guardada");

        // Names with a quote, brackets, an ampersand and braces exercise escaping in the saved
        // listings.
        e->Escribir(QStringLiteral("antes/b.txt"), "b");
        e->Escribir(QStringLiteral("antes/it's <&>.txt"), "x");
        QDir().mkpath(e->Raiz() + "antes/sub");
        QDir().mkpath(e->Raiz() + "antes/{oculta}");
        e->Escribir(QStringLiteral("antes/conindice/index.html"), "<p>i</p>");
        e->Escribir(QStringLiteral("antes/conindice/otro.txt"), "o");

        QTest::newRow("listado") << QByteArray("/antes/") << "listado";
        QTest::newRow("listado vacio") << QByteArray("/antes/sub/") << "listado_vacio";
        QTest::newRow("index") << QByteArray("/antes/conindice/") << "indice";
        QTest::newRow("index con consulta")
                << QByteArray("/antes/conindice/?q=1") << "indice_con_consulta";
    }

    void conBarraComoAntes()
    {
        QFETCH(QByteArray, objetivo);
        QFETCH(QString, guardada);
        // QUIB_FIXTURES is the folder of saved responses. Each row names one .http file whose
        // bytes must match the reply exactly.
        QFile f(QStringLiteral(QUIB_FIXTURES "/con_barra/") + guardada + ".http");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(e->Pedir("GET " + objetivo + " HTTP/1.0\r\n\r\n"), f.readAll());
    }

    // Una tubería, un dispositivo o un socket de la carpeta se sirven vacíos y
    // al momento: leerlos dejaría al servidor esperando o leyendo sin fin.
    void loQueNoEsUnFichero_data() { FilasEspeciales(); }

    void loQueNoEsUnFichero()
    {
        QFETCH(QString, tipo);
        const QString nombre = tipo + ".txt";
        // CrearEspecial makes a node of the row's kind under a .txt name, which is why the
        // expected type is text/plain.
        QVERIFY(CrearEspecial(tipo, e->Raiz() + nombre));
        const QByteArray respuesta = e->Pedir("GET /" + nombre.toLatin1() + " HTTP/1.0\r\n\r\n");
        // The node is removed before comparing, so a failing check does not leave it in the served
        // folder.
        QFile::remove(e->Raiz() + nombre);
        // The expected reply is 200 with a length of zero and no body.
        QCOMPARE(respuesta, Cabecera("200 OK", 0, "text/plain"));
    }

    void partesDeLaPeticion_data()
    {
        QTest::addColumn<QByteArray>("peticion");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("consulta");
        QTest::addColumn<QString>("ruta");
        QTest::addColumn<QString>("referente");

        // Worked case: %41 decodes to A, + to a space and %2B to +, so uri is the decoded target.
        // gete is what follows the first '?', ruta is what precedes it, and refe keeps only
        // host:port from the Referer.
        QTest::newRow("completa") << QByteArray("GET /a/b.qsc?x=1&y=%41+%2B HTTP/1.0\r\nReferer: "
                                                "http://maquina.ejemplo:8080/p?q=1\r\n\r\n")
                                  << "/a/b.qsc?x=1&y=A +"
                                  << "x=1&y=A +"
                                  << "/a/b.qsc"
                                  << "maquina.ejemplo:8080";
        // Only the text between the first and second '?' becomes the query.
        QTest::newRow("dos interrogaciones")
                << QByteArray("GET /p?uno?dos HTTP/1.0\r\n\r\n") << "/p?uno?dos"
                << "uno"
                << "/p"
                << "";
        // A decoded %3F splits the target just like a literal '?'.
        QTest::newRow("interrogacion codificada")
                << QByteArray("GET /a+b%3Fc=d HTTP/1.0\r\n\r\n") << "/a b?c=d"
                << "c=d"
                << "/a b"
                << "";
        // Without a second space, the target runs to the end of the request.
        QTest::newRow("sin segundo espacio") << QByteArray("GET /x?k") << "/x?k"
                                             << "k"
                                             << "/x"
                                             << "";
        // With no space at all, every part is empty.
        QTest::newRow("sin espacios") << QByteArray("GET") << ""
                                      << ""
                                      << ""
                                      << "";
        // A Referer ending in '/ ' yields just the host, and a POST is parsed the same way as a
        // GET.
        QTest::newRow("referente sin ruta")
                << QByteArray("POST /f HTTP/1.1\r\nReferer: https://h/ \r\n\r\n") << "/f"
                << ""
                << "/f"
                << "h";
    }

    void partesDeLaPeticion()
    {
        QFETCH(QByteArray, peticion);
        QFETCH(QString, uri);
        QFETCH(QString, consulta);
        QFETCH(QString, ruta);
        QFETCH(QString, referente);

        // Any request gets an HTTP/1.0 status line; its parts are then read back from their log
        // events.
        QVERIFY(e->Pedir(peticion).startsWith("HTTP/1.0 "));
        QCOMPARE(e->Valores(QStringLiteral("TCP:80:uri")).value(0), uri);
        QCOMPARE(e->Valores(QStringLiteral("TCP:80:gete")).value(0), consulta);
        QCOMPARE(e->Valores(QStringLiteral("TCP:80:ruta")).value(0), ruta);
        QCOMPARE(e->Valores(QStringLiteral("TCP:80:refe")).value(0), referente);
    }

    void ordenDelRegistro()
    {
        // A socket of its own is used to learn the client port, which the first event must record.
        QTcpSocket cliente;
        cliente.connectToHost(QHostAddress::LocalHost, quint16(e->consola->dimeTCPort()));
        QVERIFY(QTest::qWaitFor(
                [&] { return cliente.state() == QAbstractSocket::ConnectedState; }, kPlazo));
        const quint16 local = cliente.localPort();
        cliente.write("GET /una.txt HTTP/1.0\r\n\r\n");
        // The server closes after one reply, so the disconnect marks the end of the request.
        QVERIFY(QTest::qWaitFor(
                [&] { return cliente.state() == QAbstractSocket::UnconnectedState; }, kPlazo));

        QStringList eventos;
        const std::vector<EntradaLeida> registro = e->Registro();
        // Registro lists the newest entry first, so walking indexes 7 down to 0 puts the last
        // eight events in the order they were logged.
        for (int i = 7; i >= 0; --i)
            eventos << registro[i].evento;
        const QStringList esperados = {"TCP:80", "TCP:80:strData", "TCP:80:uri", "TCP:80:gete",
                "TCP:80:ruta", "TCP:80:refe", "TCP:80:rutaReal", "TCP:80:retData"};
        QCOMPARE(eventos, esperados);
        // The connection event carries the peer's address and port.
        QCOMPARE(registro[7].valor, QStringLiteral("127.0.0.1:%1").arg(local));
        // rutaReal is the file's full path: the root without its trailing slash, plus the request
        // path.
        QCOMPARE(registro[1].valor, e->Raiz().chopped(1) + "/una.txt");
    }

    // Un fichero grande sale entero y tal cual aunque el cliente lea despacio,
    // y es lo mismo que da la respuesta preparada sin socket.
    void ficheroGrandeATrozos()
    {
        // The size is 5 MiB plus 17 bytes, so it is not a whole number of MiB.
        QByteArray grande(5 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < grande.size(); ++i)
            grande[i] = char(1 + ((i * 7919) >> 3) % 255);
        e->Escribir(QStringLiteral("grande.bin"), grande);
        const QByteArray peticion = "GET /grande.bin HTTP/1.0\r\n\r\n";
        const QByteArray esperada
                = Cabecera("200 OK", grande.size(), "application/octet-stream") + grande;

        // AtenderPeticion builds the reply without a socket; Completa returns all of it, to
        // compare with what the socket delivers.
        QCOMPARE(e->consola->AtenderPeticion(peticion).Completa(), esperada);

        QTcpSocket cliente;
        cliente.connectToHost(QHostAddress::LocalHost, quint16(e->consola->dimeTCPort()));
        QVERIFY(QTest::qWaitFor(
                [&] { return cliente.state() == QAbstractSocket::ConnectedState; }, kPlazo));
        cliente.write(peticion);
        // Sin leer durante un rato: el servidor tiene que esperar a que haya sitio.
        QTest::qWait(300);
        QByteArray recibido;
        // Each poll drains whatever has arrived, until the server closes. The last readAll picks
        // up bytes left after the state change.
        QVERIFY(QTest::qWaitFor(
                [&] {
                    recibido += cliente.readAll();
                    return cliente.state() == QAbstractSocket::UnconnectedState;
                },
                kPlazo));
        recibido += cliente.readAll();
        // Sizes are compared first so that a mismatch reports lengths instead of dumping
        // megabytes.
        QCOMPARE(recibido.size(), esperada.size());
        QVERIFY(recibido == esperada);

        // El registro guarda el principio de la respuesta y su largo total.
        const QString visto = e->Valores(QStringLiteral("TCP:80:retData")).value(0);
        // fromLatin1 maps each byte to one character. The entry must therefore hold exactly the
        // first 4096 bytes and not the 4097th, and the total length must appear elsewhere in it.
        QVERIFY(visto.startsWith(QString::fromLatin1(esperada.left(4096))));
        QVERIFY(!visto.contains(QString::fromLatin1(esperada.left(4097))));
        QVERIFY2(visto.contains(QString::number(esperada.size())), qPrintable(visto.right(60)));
    }

    // Un fichero que mengua mientras sale no cuelga la conexión: se cierra con
    // lo que hubo, y el cliente ve que falta cuerpo.
    void ficheroQueMenguaAlSalir()
    {
        // 48 MiB is far more than the 64 KiB read buffer set below, so the server is still sending
        // when the file shrinks.
        const qsizetype largo = 48 * 1024 * 1024;
        e->Escribir(QStringLiteral("mengua.bin"), QByteArray(largo, 'm'));
        QTcpSocket cliente;
        cliente.connectToHost(QHostAddress::LocalHost, quint16(e->consola->dimeTCPort()));
        QVERIFY(QTest::qWaitFor(
                [&] { return cliente.state() == QAbstractSocket::ConnectedState; }, kPlazo));
        // A small read buffer stops the client from taking more data, so the server has to wait
        // for room.
        cliente.setReadBufferSize(64 * 1024);
        cliente.write("GET /mengua.bin HTTP/1.0\r\n\r\n");
        // The file is shrunk only once the reply has started to arrive.
        QVERIFY(QTest::qWaitFor([&] { return cliente.bytesAvailable() > 0; }, kPlazo));
        QFile fichero(e->Raiz() + "mengua.bin");
        // The file is cut to 1 MiB while the server is partway through sending it.
        QVERIFY(fichero.resize(1024 * 1024));
        qint64 recibidos = 0;
        QVERIFY(QTest::qWaitFor(
                [&] {
                    // Each poll reads at most 1 MiB, until the server closes the connection.
                    recibidos += cliente.read(1 << 20).size();
                    return cliente.state() == QAbstractSocket::UnconnectedState;
                },
                kPlazo));
        recibidos += cliente.readAll().size();
        // Some body arrived, but less than the original length: the connection closed short
        // instead of hanging.
        QVERIFY(recibidos > 0);
        QVERIFY(recibidos < largo);
    }

    void nombreUsuario_data()
    {
        QTest::addColumn<QByteArray>("username");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("nombre");

        // USERNAME wins when both variables are set.
        QTest::newRow("USERNAME") << QByteArray("ana") << QByteArray("luis") << QByteArray("ana");
        QTest::newRow("USER si falta USERNAME")
                << QByteArray() << QByteArray("luis") << QByteArray("luis");
        // With neither set, an empty name is hashed.
        QTest::newRow("ninguno") << QByteArray() << QByteArray() << QByteArray();
    }

    void nombreUsuario()
    {
        QFETCH(QByteArray, username);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, nombre);

        // The old values are saved so the environment is restored before any comparison can end
        // the slot.
        const QByteArray antesUsername = qgetenv("USERNAME"), antesUser = qgetenv("USER");
        username.isNull() ? qunsetenv("USERNAME") : qputenv("USERNAME", username);
        user.isNull() ? qunsetenv("USER") : qputenv("USER", user);
        const std::string valor = e->consola->mostrarNombreUsuario();
        qputenv("USERNAME", antesUsername);
        qputenv("USER", antesUser);

        // mostrarNombreUsuario returns the md5 of the chosen name inside braces: 32 characters
        // plus two braces make 34.
        QCOMPARE(valor.size(), size_t(34));
        QCOMPARE(valor, "{" + md5(nombre.toStdString()) + "}");
    }
};

QTEST_MAIN(tst_servidor)
#include "tst_servidor.moc"
