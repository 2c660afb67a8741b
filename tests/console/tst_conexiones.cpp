#include "cabecera_http.h"
#include "clientes_prueba.h"
#include "entorno_consola.h"

#include "limite_descriptores.h"
#include "respuesta.h"

#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace {

// La reserva que mira dejaReserva.
rlim_t reservaDeLaTabla = 0;
rlim_t ReservaDeLaTabla(rlim_t)
{
    return reservaDeLaTabla;
}

} // namespace

// La vida de una conexión con el servidor de la consola, vista desde clientes
// TCP de verdad: la respuesta entera pase lo que pase con lo que el cliente
// mande, los que callan, los que siguen mandando y la falta de descriptores.
class tst_conexiones final : public QObject
{
    Q_OBJECT

    std::unique_ptr<EntornoConsola> e;

    // Hasta que la consola haya aceptado (y anotado) la conexión de ese cliente.
    bool EsperarAceptado(const ClienteCrudo &cliente)
    {
        const QString suyo = QStringLiteral("127.0.0.1:%1").arg(cliente.PuertoLocal());
        return QTest::qWaitFor(
                [&] { return e->Valores(QStringLiteral("TCP:80")).contains(suyo); }, kPlazo);
    }

    static QByteArray B(const std::string &s) { return QByteArray::fromStdString(s); }

    static constexpr const char *kPideFd = "GET /fd.txt HTTP/1.0\r\n\r\n";


    qsizetype Respuestas() { return e->Valores(QStringLiteral("TCP:80:retData")).size(); }

private slots:
    void initTestCase()
    {
        e = ConsolaConServidor();
        QVERIFY(e->consola->servidorTcp.isListening());
    }

    // Lo que el cliente aún manda cuando ya tiene su respuesta (el resto de la
    // petición o un cuerpo) no corta la respuesta: llega entera, con su largo
    // exacto, y la conexión se cierra sin RST, también con un fichero grande
    // que sale a trozos y con la salida grande de un script.
    void respuestaEnteraConBytesSinLeer_data()
    {
        QTest::addColumn<QByteArrayList>("tramos");
        QTest::addColumn<int>("pausa"); // ms antes de cada tramo tras el primero
        QTest::addColumn<QByteArray>("respuesta");
        QTest::addColumn<bool>("cierraEnvio"); // como nc -N, tras mandar la petición

        const QByteArray peq = Bytes(1024, 'a', 26);
        const QByteArray grande = Bytes(4 * 1024 * 1024, '\x01', 255);
        const QByteArray texto = Bytes(1024 * 1024, 'A', 26);
        e->Escribir(QStringLiteral("cierre/peq.txt"), peq);
        e->Escribir(QStringLiteral("cierre/grande.bin"), grande);
        e->Escribir(QStringLiteral("cierre/texto.txt"), texto);
        e->Escribir(QStringLiteral("cierre/texto.qsc"),
                "#leeDeFichero t \"cierre/texto.txt\";\n#echo t;\n");

        const struct
        {
            const char *nombre;
            QByteArray ruta;
            QByteArray respuesta;
        } pedidos[] = {
                {"fichero de 1 KiB", "/cierre/peq.txt",
                        Cabecera("200 OK", peq.size(), "text/plain") + peq},
                {"fichero de 4 MiB", "/cierre/grande.bin",
                        Cabecera("200 OK", grande.size(), "application/octet-stream") + grande},
                {"script de 1 MiB", "/cierre/texto.qsc",
                        Cabecera("200 OK", texto.size(), "text/html", true) + texto},
        };
        const QByteArray cuerpo = Bytes(1024 * 1024, 'a', 26);
        for (const auto &p : pedidos) {
            const QByteArray entera = "GET " + p.ruta + " HTTP/1.0\r\n\r\n";
            QTest::addRow("entera, %s", p.nombre)
                    << QByteArrayList {entera} << 0 << p.respuesta << false;
            QTest::addRow("en dos tramos, %s", p.nombre)
                    << QByteArrayList {"GET " + p.ruta + " HTTP/1.0\r\n", "\r\n"} << 200
                    << p.respuesta << false;
            const QByteArray conCuerpo
                    = "POST " + p.ruta + " HTTP/1.0\r\nContent-Length: 1048576\r\n\r\n" + cuerpo;
            QTest::addRow("con un cuerpo de 1 MiB, %s", p.nombre)
                    << QByteArrayList {conCuerpo} << 0 << p.respuesta << false;
            QTest::addRow("el cliente cierra su lado de enviar tras la petición, %s", p.nombre)
                    << QByteArrayList {entera} << 0 << p.respuesta << true;
        }
    }

    void respuestaEnteraConBytesSinLeer()
    {
        QFETCH(QByteArrayList, tramos);
        QFETCH(int, pausa);
        QFETCH(QByteArray, respuesta);
        QFETCH(bool, cierraEnvio);

        const qsizetype peticiones = e->Valores(QStringLiteral("TCP:80:strData")).size();
        const int sockets = Sockets();
        ClienteEnHilo cliente(quint16(e->consola->dimeTCPort()), tramos, pausa, 0, 0, cierraEnvio);
        QVERIFY(QTest::qWaitFor([&] { return cliente.Acabado(); }, kPlazo));
        const ClienteEnHilo::Resultado &r = cliente.Visto();
        QVERIFY2(!r.errorAlLeer, std::strerror(r.errorAlLeer));
        QVERIFY2(!r.errorAlEnviar, std::strerror(r.errorAlEnviar));
        QVERIFY2(!r.errorAlAcabar, std::strerror(r.errorAlAcabar));
        QVERIFY(r.final);
        QCOMPARE(r.recibido.size(), respuesta.size());
        QVERIFY(r.recibido == respuesta);
        // Cerrado también del lado del servidor, con una sola petición tomada:
        // lo que siguió no fue otra.
        QVERIFY(QTest::qWaitFor([&] { return Sockets() <= sockets; }, kPlazo));
        QCOMPARE(e->Valores(QStringLiteral("TCP:80:strData")).size(), peticiones + 1);
    }

    // Quien sigue mandando sin fin tras su petición no retiene la conexión:
    // deprisa le corta el tope de bytes, despacio el tiempo de espera, y el
    // servidor se queda sin conexiones. Lo que llega mientras corre su script
    // (que deja correr el bucle de eventos) también cuenta para el tope: el
    // corte puede llegar antes que la respuesta.
    void clienteQueNoCalla_data()
    {
        QTest::addColumn<QByteArray>("ruta");
        QTest::addColumn<int>("trozo");
        QTest::addColumn<int>("pausa");
        QTest::addColumn<QByteArray>("respuesta");
        QTest::addColumn<bool>("antesDeResponder"); // el corte puede dejarle sin respuesta

        e->Escribir(QStringLiteral("cierre/corto.txt"), "corto");
        e->Escribir(QStringLiteral("cierre/espera.qsc"),
                "i = 0;\n#repite{\n    i = i + 1;\n    #espera 10;\n"
                "    #si( i >> 200 ){\n        #sal;\n    }\n}\n#echo \"listo\";\n");
        const QByteArray corto = Cabecera("200 OK", 5, "text/plain") + "corto";
        QTest::newRow("deprisa") << QByteArray("/cierre/corto.txt") << 64 * 1024 << 0 << corto
                                 << false;
        QTest::newRow("despacio") << QByteArray("/cierre/corto.txt") << 1 << 100 << corto << false;
        QTest::newRow("deprisa mientras espera su script")
                << QByteArray("/cierre/espera.qsc") << 64 * 1024 << 0
                << Cabecera("200 OK", 5, "text/html", true) + "listo" << true;
    }

    void clienteQueNoCalla()
    {
        QFETCH(QByteArray, ruta);
        QFETCH(int, trozo);
        QFETCH(int, pausa);
        QFETCH(QByteArray, respuesta);
        QFETCH(bool, antesDeResponder);

        const int sockets = Sockets();
        // Una subida sin fin, como la anuncia.
        ClienteEnHilo cliente(quint16(e->consola->dimeTCPort()),
                {"POST " + ruta + " HTTP/1.0\r\nContent-Length: 1000000000000\r\n\r\n"}, 0, trozo,
                pausa);
        QVERIFY(QTest::qWaitFor([&] { return cliente.Acabado(); }, kPlazo));
        const ClienteEnHilo::Resultado &r = cliente.Visto();
        if (!antesDeResponder || !r.recibido.isEmpty()) {
            QCOMPARE(r.recibido, respuesta);
            QVERIFY(r.final);
        }
        QVERIFY2(r.errorAlEnviar == EPIPE || r.errorAlEnviar == ECONNRESET,
                std::strerror(r.errorAlEnviar));
        // Lo que el servidor tira tiene tope: más allá solo caben los búferes
        // del sistema (lo leído de una vez, lo que queda al cerrar y lo que el
        // cliente tiene en los suyos).
        const qint64 bufferes = 2 * MaximoBufer("/proc/sys/net/ipv4/tcp_rmem")
                + MaximoBufer("/proc/sys/net/ipv4/tcp_wmem");
        QVERIFY2(r.enviados < (8 << 20) + bufferes + (1 << 20),
                qPrintable(QString::number(r.enviados)));
        QVERIFY(QTest::qWaitFor([&] { return Sockets() <= sockets; }, kPlazo));
    }

    // Una página que tarda más que lo que se espera a un cliente callado no
    // pierde a su cliente: nos espera a nosotros, y su respuesta sale entera.
    void paginaLargaGuardaSuCliente()
    {
        Cambio<qint64> espera(CONSOLA::esperaCliente, 2000);
        e->Escribir(QStringLiteral("larga.qsc"),
                "#espera 1000;\n#espera 1000;\n#espera 1000;\n#espera 1000;\n#echo \"fin 4\";\n");
        QElapsedTimer reloj;
        reloj.start();
        QCOMPARE(e->Pedir("GET /larga.qsc HTTP/1.0\r\n\r\n"),
                Cabecera("200 OK", 5, "text/html", true) + "fin 4");
        QVERIFY(reloj.elapsed() >= 4000);
        // Con su respuesta ya dada, el que calla vuelve a caer a su tiempo.
        QTcpSocket callado;
        callado.connectToHost(QHostAddress::LocalHost, quint16(e->consola->dimeTCPort()));
        QVERIFY(QTest::qWaitFor(
                [&] { return callado.state() == QAbstractSocket::UnconnectedState; }, kPlazo));
    }

    // Con todas las peticiones anidadas esperando a su script, la siguiente
    // espera turno; si entretanto no para de mandar, el sistema la retiene
    // (su ventana se llena) y la memoria de la consola no crece con lo que
    // manda. Los scripts que esperan tienen la pila: lo de la prueba que
    // pasa mientras tanto va en un temporizador, que corre dentro de ellos.
    void enColaNoLlenaLaMemoria()
    {
        e->Escribir(QStringLiteral("cola/espera.qsc"),
                "i = 0;\n#repite{\n    i = i + 1;\n    #espera 50;\n"
                "    #si( i >> 100 ){\n        #sal;\n    }\n}\n#echo \"suelta\";\n");
        e->Escribir(QStringLiteral("cola/corto.txt"), "corto");
        const quint16 puerto = quint16(e->consola->dimeTCPort());
        // Las peticiones tomadas, sin dar vueltas al bucle (el registro ya volcado).
        QTreeWidget *arbol = e->Arbol();
        const auto Tomadas = [arbol] {
            int n = 0;
            for (int i = 0; i < arbol->topLevelItemCount(); ++i)
                if (const QTreeWidgetItem *d = arbol->topLevelItem(i)->child(0))
                    n += d->text(0) == QLatin1String("TCP:80:strData");
            return n;
        };
        const int antes = int(e->Valores(QStringLiteral("TCP:80:strData")).size());
        std::vector<std::unique_ptr<ClienteEnHilo>> esperando;
        for (int i = 0; i < 16; ++i)
            esperando.push_back(std::make_unique<ClienteEnHilo>(
                    puerto, QByteArrayList {"GET /cola/espera.qsc HTTP/1.0\r\n\r\n"}, 0));

        std::unique_ptr<ClienteEnHilo> enCola;
        qint64 memoria = 0, crecio = 0;
        int tomadasConEl = 0, muestras = 0;
        QTimer muestra;
        connect(&muestra, &QTimer::timeout, [&] {
            if (!enCola) {
                if (Tomadas() - antes < 16)
                    return;
                memoria = MemoriaResidente();
                enCola = std::make_unique<ClienteEnHilo>(puerto,
                        QByteArrayList {
                                "POST /cola/corto.txt HTTP/1.0\r\nContent-Length: 2000000000\r\n\r\n"},
                        0, 64 * 1024, 0);
                return;
            }
            // Mientras los dieciséis esperan, él solo manda.
            if (muestras < 8 && !esperando.front()->Acabado()) {
                ++muestras;
                crecio = std::max(crecio, MemoriaResidente() - memoria);
                tomadasConEl = Tomadas() - antes;
            }
        });
        muestra.start(250);
        QVERIFY(QTest::qWaitFor([&] { return enCola && enCola->Acabado(); }, kPlazo));
        muestra.stop();
        QVERIFY2(muestras >= 4, qPrintable(QString::number(muestras)));
        QCOMPARE(tomadasConEl, 16); // esperaba turno
        // Solo los búferes del sistema y lo que tomó al llegar, no lo que sigue mandando.
        QVERIFY2(crecio < 16 * 1024, qPrintable(QStringLiteral("%1 KiB más").arg(crecio)));
        for (const auto &cliente : esperando) {
            QVERIFY(QTest::qWaitFor([&] { return cliente->Acabado(); }, kPlazo));
            QCOMPARE(cliente->Visto().recibido,
                    Cabecera("200 OK", 6, "text/html", true) + "suelta");
        }
        // Atendido por fin, lo que mandó sin parar cuenta para el tope de lo tirado.
        const ClienteEnHilo::Resultado &r = enCola->Visto();
        QVERIFY2(r.recibido.isEmpty() || r.recibido == Cabecera("200 OK", 5, "text/plain") + "corto",
                r.recibido.constData());
        QVERIFY2(r.errorAlEnviar == EPIPE || r.errorAlEnviar == ECONNRESET,
                std::strerror(r.errorAlEnviar));
    }

    // Quien se conecta y no dice nada no retiene la conexión para siempre.
    void clienteMudo()
    {
        QTcpSocket cliente;
        cliente.connectToHost(QHostAddress::LocalHost, quint16(e->consola->dimeTCPort()));
        QVERIFY(QTest::qWaitFor(
                [&] { return cliente.state() == QAbstractSocket::ConnectedState; }, kPlazo));
        QTest::qWait(2000);
        QCOMPARE(cliente.state(), QAbstractSocket::ConnectedState);
        // Se va a los 30 s: el doble deja sitio de sobra a una máquina ocupada.
        QVERIFY(QTest::qWaitFor(
                [&] { return cliente.state() == QAbstractSocket::UnconnectedState; }, 60000));
        QCOMPARE(cliente.readAll(), QByteArray());
    }

    void limiteDeDescriptores()
    {
        rlimit antes;
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &antes), 0);
        rlimit bajo = antes;
        bajo.rlim_cur = std::min<rlim_t>(antes.rlim_max, rlim_t(*Abiertos().rbegin() + 64));
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &bajo), 0);
        const rlim_t queda = SubirLimiteDescriptores();
        rlimit despues;
        ::getrlimit(RLIMIT_NOFILE, &despues);
        ::setrlimit(RLIMIT_NOFILE, &antes);
        QCOMPARE(despues.rlim_cur, antes.rlim_max);
        QCOMPARE(queda, antes.rlim_max);
    }

    // En el borde de la reserva: el descriptor deja libres por encima de él
    // los de la reserva, o no.
    void dejaReserva_data()
    {
        QTest::addColumn<qint64>("descriptor");
        QTest::addColumn<quint64>("limite");
        QTest::addColumn<quint64>("reserva");
        QTest::addColumn<bool>("deja");
        QTest::newRow("deja justo la reserva")
                << qint64(935) << quint64(1000) << quint64(64) << true;
        QTest::newRow("uno más, ya no") << qint64(936) << quint64(1000) << quint64(64) << false;
        QTest::newRow("el primero, con la reserva justa")
                << qint64(0) << quint64(65) << quint64(64) << true;
        QTest::newRow("el primero, sin sitio") << qint64(0) << quint64(64) << quint64(64) << false;
        QTest::newRow("sin descriptor") << qint64(-1) << quint64(1000) << quint64(64) << false;
        QTest::newRow("sin límite") << qint64(936) << quint64(RLIM_INFINITY) << quint64(64) << true;
    }

    void dejaReserva()
    {
        QFETCH(qint64, descriptor);
        QFETCH(quint64, limite);
        QFETCH(quint64, reserva);
        QFETCH(bool, deja);
        reservaDeLaTabla = rlim_t(reserva);
        QCOMPARE(DejaReserva(long(descriptor), rlim_t(limite), ReservaDeLaTabla), deja);
    }

    // Sin descriptores libres, los clientes más viejos que no han mandado nada
    // dejan sitio: una petición que llega detrás de muchos así se responde.
    void clientesCalladosDejanSitio()
    {
        const int sockets = Sockets();
        {
            e->Escribir(QStringLiteral("fd.txt"), "con sitio");
            const quint16 puerto = quint16(e->consola->dimeTCPort());
            ClienteCrudo peticion;
            QElapsedTimer desdeCallados;
            desdeCallados.start();
            ClientesCallados callados(puerto, 200);
            QVERIFY(callados.conectados);
            VentanaOculta oculta(e->consola.get());
            PocosDescriptores pocos(80);
            peticion.Conectar(puerto);
            // Antes de que el barrido de los 30 s cierre a los callados, que
            // también dejaría sitio: se espera lo que le falte.
            const int hastaBarrido = int(30000 - desdeCallados.elapsed());
            QVERIFY2(QTest::qWaitFor([&] { return peticion.Avanzar(kPideFd); }, hastaBarrido),
                    "sin respuesta antes del barrido");
            QCOMPARE(peticion.recibido, Cabecera("200 OK", 9, "text/plain") + "con sitio");
        }
        // Los que quedaban se van con su proceso.
        QVERIFY(QTest::qWaitFor([&] { return Sockets() <= sockets; }, kPlazo));
    }

    // Una ráfaga de conexiones calladas con el menor descriptor libre a 66 del
    // límite (la reserva del servidor, los 64 de arriba): cada una aceptada
    // mira si la siguiente cabría, y ninguna cae en la reserva.
    void rafagaFueraDeLaReserva_data()
    {
        QTest::addColumn<int>("cuantos");
        // La segunda ya deja la siguiente en la reserva: se cierra la primera
        // y la tercera ocupa su sitio. La cuarta encuentra ocupado el de
        // encima de la tercera (la segunda sigue): el siguiente libre no es
        // siempre el de al lado.
        QTest::newRow("tres") << 3;
        QTest::newRow("cuatro") << 4;
    }

    void rafagaFueraDeLaReserva()
    {
        QFETCH(int, cuantos);
        CONSOLA &c = *e->consola;
        const int sockets = Sockets();
        {
            VentanaOculta oculta(e->consola.get());
            // Con un límite de 1.024 o más, la reserva es de 64.
            LibresDesde libres(std::max(*Abiertos().rbegin() + 1, 1024 - 66));
            PocosDescriptores pocos(66);
            const long limite = long(LimiteDescriptores());
            QVERIFY(limite >= 1024);
            QCOMPARE(long(*Abiertos().rbegin()) + 1, limite - 66);
            // Los descriptores de los clientes, según se aceptan (tras la
            // ranura de la consola, que los toma).
            std::set<long> vistos;
            int aceptados = 0;
            {
                QObject mirando;
                connect(&c.servidorTcp, &QTcpServer::newConnection, &mirando, [&] {
                    ++aceptados;
                    for (QTcpSocket *s : c.servidorTcp.findChildren<QTcpSocket *>())
                        if (s->socketDescriptor() >= 0)
                            vistos.insert(long(s->socketDescriptor()));
                });
                // Conectan todos antes de que el servidor vuelva a mirar.
                ClientesCallados callados(quint16(c.dimeTCPort()), cuantos);
                QVERIFY(callados.conectados);
                QVERIFY2(QTest::qWaitFor([&] { return aceptados >= cuantos; }, kPlazo),
                        qPrintable(QString::number(aceptados)));
            }
            QVERIFY(!vistos.empty());
            QVERIFY2(*vistos.rbegin() < limite - 64,
                    qPrintable(QStringLiteral("%1 con el límite en %2")
                                       .arg(*vistos.rbegin())
                                       .arg(limite)));
        }
        QVERIFY(QTest::qWaitFor([&] { return Sockets() <= sockets; }, kPlazo));
    }

    // Sin descriptores, el cliente callado más nuevo no se cierra para hacer
    // sitio: puede que su petición aún no haya llegado.
    void calladoMasNuevoSeQueda()
    {
        e->Escribir(QStringLiteral("fd.txt"), "con sitio");
        const quint16 puerto = quint16(e->consola->dimeTCPort());
        ClienteCrudo callado;
        ClienteCrudo otro;
        VentanaOculta oculta(e->consola.get());
        PocosDescriptores pocos(80);
        callado.Conectar(puerto);
        QVERIFY(EsperarAceptado(callado));
        ContadorAvisos contador(e->consola->servidorTcp);
        QVERIFY(contador.vigilando);
        {
            SinDescriptoresLibres ocupados;
            otro.Conectar(puerto);
            // La escucha ve llegar al otro sin sitio para él, y busca callados
            // que cerrar en ese mismo aviso.
            QVERIFY(QTest::qWaitFor([&] { return contador.avisos > 0; }, kPlazo));
        }
        QVERIFY2(
                QTest::qWaitFor([&] { return callado.Avanzar(kPideFd); }, kPlazo), "sin respuesta");
        QCOMPARE(callado.recibido, Cabecera("200 OK", 9, "text/plain") + "con sitio");
    }

    // Un fichero que no se abre por falta de descriptores se vuelve a abrir
    // en cuanto los callados más viejos dejan sitio: la petición sale bien.
    void ficheroTrasCerrarCallados()
    {
        const int sockets = Sockets();
        {
            e->Escribir(QStringLiteral("fd.txt"), "con sitio");
            const quint16 puerto = quint16(e->consola->dimeTCPort());
            ClienteCrudo peticion;
            VentanaOculta oculta(e->consola.get());
            PocosDescriptores pocos(80);
            ClientesCallados callados(puerto, 20);
            QVERIFY(callados.conectados);
            peticion.Conectar(puerto);
            // Aceptado él, lo están los veinte que conectaron antes.
            QVERIFY(EsperarAceptado(peticion));
            {
                SinDescriptoresLibres ocupados;
                QVERIFY2(QTest::qWaitFor([&] { return peticion.Avanzar(kPideFd); }, kPlazo),
                        "sin respuesta");
            }
            QCOMPARE(peticion.recibido, Cabecera("200 OK", 9, "text/plain") + "con sitio");
        }
        QVERIFY(QTest::qWaitFor([&] { return Sockets() <= sockets; }, kPlazo));
    }

    // Sin descriptores y sin nadie a quien cerrar, el servidor deja de aceptar
    // un rato (sin dar vueltas en vano) y sigue en cuanto vuelve a haberlos.
    void sinSitioEsperaYSigue()
    {
        e->Escribir(QStringLiteral("fd.txt"), "con sitio");
        ClienteCrudo peticion;
        VentanaOculta oculta(e->consola.get());
        PocosDescriptores pocos(80);
        ContadorAvisos contador(e->consola->servidorTcp);
        QVERIFY(contador.vigilando);
        {
            // Los dos que quedan no llegan a la reserva del servidor.
            SinDescriptoresLibres ocupados(2);
            peticion.Conectar(quint16(e->consola->dimeTCPort()));
            QElapsedTimer reloj;
            reloj.start();
            QVERIFY(!QTest::qWaitFor([&] { return peticion.Avanzar(kPideFd); }, 1500));
            // Reintentar sin pausa serían miles de avisos por segundo.
            const qint64 limite = 20 + 50 * reloj.elapsed() / 1000;
            QVERIFY2(contador.avisos <= limite, qPrintable(QString::number(contador.avisos)));
        }
        QVERIFY2(QTest::qWaitFor([&] { return peticion.Avanzar(kPideFd); }, kPlazo),
                "sin respuesta");
        QCOMPARE(peticion.recibido, Cabecera("200 OK", 9, "text/plain") + "con sitio");
    }

    // Sin descriptores, los que ya tienen su respuesta entera y solo esperan a
    // que el cliente cierre (aquí, clientes que siguen goteando) son los
    // primeros en dejar sitio: el que llega detrás recibe la suya.
    void despedidosDejanSitio()
    {
        // Sin el tope, los despedidos retendrían sus conexiones toda la prueba.
        Cambio<qint64> espera(CONSOLA::esperaDespedida, 600000);
        const int sockets = Sockets();
        {
            e->Escribir(QStringLiteral("fd.txt"), "con sitio");
            const quint16 puerto = quint16(e->consola->dimeTCPort());
            ClienteCrudo peticion;
            VentanaOculta oculta(e->consola.get());
            PocosDescriptores pocos(80);
            const qsizetype antes = Respuestas();
            ClientesQueGotean goteando(
                    puerto, 24, "POST /fd.txt HTTP/1.0\r\nContent-Length: 1000000\r\n\r\n");
            QVERIFY(goteando.conectados);
            QVERIFY(QTest::qWaitFor([&] { return Respuestas() == antes + 24; }, kPlazo));
            SinDescriptoresLibres ocupados;
            peticion.Conectar(puerto);
            QVERIFY2(QTest::qWaitFor([&] { return peticion.Avanzar(kPideFd); }, kPlazo),
                    "sin respuesta");
            QCOMPARE(peticion.recibido, Cabecera("200 OK", 9, "text/plain") + "con sitio");
        }
        QVERIFY(QTest::qWaitFor([&] { return Sockets() <= sockets; }, kPlazo));
    }

    // Los que esperan así tienen tope: pasado, una conexión se cierra en
    // cuanto su respuesta ha salido (leyendo antes lo que haya llegado).
    void topeDeDespedidas()
    {
        Cambio<qint64> espera(CONSOLA::esperaDespedida, 600000);
        Cambio<std::size_t> tope(CONSOLA::limiteDespedidas, 2);
        e->Escribir(QStringLiteral("fd.txt"), "con sitio");
        const int sockets = Sockets();
        const qsizetype antes = Respuestas();
        {
            ClientesQueGotean goteando(quint16(e->consola->dimeTCPort()), 6,
                    "POST /fd.txt HTTP/1.0\r\nContent-Length: 1000000\r\n\r\n");
            QVERIFY(goteando.conectados);
            QVERIFY(QTest::qWaitFor([&] { return Respuestas() == antes + 6; }, kPlazo));
            // Quedan los dos del tope, cada uno con su socket y el que lee lo que sobra.
            QVERIFY2(QTest::qWaitFor([&] { return Sockets() - sockets == 4; }, kPlazo),
                    qPrintable(QString::number(Sockets() - sockets)));
            QTest::qWait(1500);
            QCOMPARE(Sockets() - sockets, 4);
        }
        // Y se van en cuanto cierran ellos.
        QVERIFY(QTest::qWaitFor([&] { return Sockets() <= sockets; }, kPlazo));
    }

    // Un fichero que no se puede abrir (aquí, sin descriptores) se responde
    // como uno que no existe; un script así tampoco deja en la caché un
    // programa vacío.
    void ficheroQueNoSeAbre_data()
    {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QByteArray>("contenido");
        QTest::addColumn<QByteArray>("luego");

        QTest::newRow("fichero") << "cerrado.txt" << QByteArray("texto")
                                 << Cabecera("200 OK", 5, "text/plain") + "texto";
        QTest::newRow("script") << "cerrado.qsc" << QByteArray("#echo \"corre\";")
                                << Cabecera("200 OK", 5, "text/html", true) + "corre";
    }

    void ficheroQueNoSeAbre()
    {
        QFETCH(QString, nombre);
        QFETCH(QByteArray, contenido);
        QFETCH(QByteArray, luego);

        e->Escribir(nombre, contenido);
        const QByteArray pide = "GET /" + nombre.toLatin1() + " HTTP/1.0\r\n\r\n";
        RESPUESTA r;
        const QByteArray pagina = B(r.PaginaNoEncontrada("/" + nombre.toStdString()));
        {
            ClienteCrudo peticion;
            VentanaOculta oculta(e->consola.get());
            PocosDescriptores pocos(80);
            peticion.Conectar(quint16(e->consola->dimeTCPort()));
            // Primero aceptado, luego sin descriptores para abrir el fichero.
            QVERIFY(EsperarAceptado(peticion));
            {
                SinDescriptoresLibres ocupados;
                QVERIFY2(QTest::qWaitFor([&] { return peticion.Avanzar(pide); }, kPlazo),
                        "sin respuesta");
            }
            QCOMPARE(peticion.recibido,
                    Cabecera("404 Not Found", pagina.size(), "text/html") + pagina);
        }
        QCOMPARE(e->Pedir(pide), luego);
    }

};

QTEST_MAIN(tst_conexiones)
#include "tst_conexiones.moc"
