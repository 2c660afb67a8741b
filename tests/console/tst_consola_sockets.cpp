#include "entorno_consola.h"

#include <QHostInfo>
#include <QLabel>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTimer>
#include <QUdpSocket>

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <sys/resource.h>

// Los sockets UDP numerados de los scripts, con pares reales en la interfaz
// local, la búsqueda de nombres y la prueba de difusión de la pestaña "Red".
class tst_consola_sockets final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { IniciarRecursos(); }

    void numerosDelMapa();
    void numerosElegidosPorElScript();
    void borrarUnoQueNoExiste();
    void datagramasConNulos();
    void leesockDelMasViejo();
    void leesockEsperaAlQueLlega();
    void colaLlenaDescartaYCuenta_data();
    void colaLlenaDescartaYCuenta();
    void topeDeSocketsAbiertos();
    void sinDescriptoresNoHaySocket();
    void ponsockAUnPar();
    void nombres_data();
    void nombres();
    void difusionBotonesYCuenta();
    void difusionLlegaAlPuerto2000();

private:
    // Lo que cuesta en la cola cada datagrama aparte de sus bytes.
    static constexpr int kCoste = 32;

    static std::string Correr(EntornoConsola &e, const QByteArray &fuente)
    {
        e.Escribir(QStringLiteral("s.qsc"), fuente);
        return e.consola->InterpretarRutaParcial("/s.qsc", "", false);
    }
    static quint16 Puerto(CONSOLA &c, long numero) { return c.sockets.at(numero)->localPort(); }
    static QByteArray Recibir(QUdpSocket &par)
    {
        if (!QTest::qWaitFor([&] { return par.hasPendingDatagrams(); }, kPlazo))
            return "<nada>";
        return par.receiveDatagram().data();
    }
};

void tst_consola_sockets::numerosDelMapa()
{
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    c.crearSocke(0);
    c.crearSocke(1);
    // Preguntar por un número lo apunta en el mapa, aunque no tenga socket.
    QVERIFY(!c.dameSocke(7));
    QCOMPARE(c.ultimoScoke(), 3L);
    QVERIFY(c.dameSocke(1));
    QCOMPARE(c.dameSocke(1)->objectName(), QStringLiteral("1"));
    QCOMPARE(c.sacarSockString(1), std::string());
    QCOMPARE(e.Valores(QStringLiteral("Sockes")),
            QStringList({QStringLiteral("Creado socke #1"), QStringLiteral("Creado socke #0")}));
}

void tst_consola_sockets::numerosElegidosPorElScript()
{
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    // Tras el 5 elegido a mano, los sin número toman la cuenta de entradas:
    // 1, 2, 3 y 4, y luego otra vez el 5, que ya existe.
    QCOMPARE(Correr(e,
                     "#hazsock 5; #quesock; #hazsock; #quesock; #hazsock; #quesock; "
                     "#hazsock; #quesock; #hazsock; #quesock; #hazsock; #quesock;"),
            std::string("<socket:5><socket:1><socket:2><socket:3><socket:4><socket:5>"));
    QCOMPARE(c.ultimoScoke(), 5L);
    QCOMPARE(e.Valores(QStringLiteral("Sockes")).size(), 5);
    // Números negativos y el más grande valen como cualquier otro.
    QCOMPARE(
            Correr(e, "n = 0 - 3; #hazsock n; #quesock; #hazsock 2147483647; #quesock q; #echo q;"),
            std::string("<socket:-3>2147483647"));
    QVERIFY(c.dameSocke(-3));
    QCOMPARE(c.dameSocke(-3)->objectName(), QStringLiteral("-3"));
}

void tst_consola_sockets::borrarUnoQueNoExiste()
{
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    c.borraSocke(9);
    QCOMPARE(c.ultimoScoke(), 1L);
    QVERIFY(!c.dameSocke(9));
    QCOMPARE(c.sacarSockString(9), std::string());
    QCOMPARE(
            e.Valores(QStringLiteral("Sockes")), QStringList({QStringLiteral("Borrado socke #9")}));

    // Uno borrado vuelve a nulo en los dos mapas, y se puede crear otra vez.
    c.crearSocke(9);
    QVERIFY(c.dameSocke(9));
    c.borraSocke(9);
    QVERIFY(!c.dameSocke(9));
    QVERIFY(!c.colasSockets.at(9));
    QCOMPARE(c.sacarSockString(9), std::string());
    c.crearSocke(9);
    QVERIFY(c.dameSocke(9));
}

void tst_consola_sockets::datagramasConNulos()
{
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    c.crearSocke(3);
    QUdpSocket par;
    QVERIFY(par.bind(QHostAddress::LocalHost, 0));
    const QByteArray conNulos("a\0b\0", 4);
    for (const QByteArray &d : {conNulos, QByteArray(), QByteArray("tercero")})
        par.writeDatagram(d, QHostAddress::LocalHost, Puerto(c, 3));
    QTRY_COMPARE_WITH_TIMEOUT(c.colasSockets.at(3)->size(), std::size_t(3), kPlazo);
    QCOMPARE(c.sacarSockString(3), std::string(conNulos.constData(), 4));
    QCOMPARE(c.sacarSockString(3), std::string());
    QCOMPARE(c.sacarSockString(3), std::string("tercero"));
    QCOMPARE(c.sacarSockString(3), std::string());
    // El registro muestra el texto hasta el primer nulo, tras el salto de línea.
    QCOMPARE(e.Valores(QStringLiteral("Socket")),
            QStringList({QStringLiteral("Recibido en #3 (7Bytes )\ntercero"),
                    QStringLiteral("Recibido en #3 (0Bytes )\n"),
                    QStringLiteral("Recibido en #3 (4Bytes )\na")}));

    // Borrado el socket, lo que se le mande ya no llega a ninguna cola.
    const quint16 puerto = Puerto(c, 3);
    c.borraSocke(3);
    par.writeDatagram("tarde", QHostAddress::LocalHost, puerto);
    QTest::qWait(50);
    QCOMPARE(c.sacarSockString(3), std::string());
}

void tst_consola_sockets::leesockDelMasViejo()
{
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    c.crearSocke(8);
    QUdpSocket par;
    QVERIFY(par.bind(QHostAddress::LocalHost, 0));
    par.writeDatagram("uno", QHostAddress::LocalHost, Puerto(c, 8));
    par.writeDatagram("dos", QHostAddress::LocalHost, Puerto(c, 8));
    QTRY_COMPARE_WITH_TIMEOUT(c.colasSockets.at(8)->size(), std::size_t(2), kPlazo);
    QCOMPARE(Correr(e,
                     "#hazsock 8; #leesock a; #leesock b; #leesock c; "
                     "#echo a & \"|\" & b & \"|\" & c & \"|\";"),
            std::string("uno|dos||"));
    // Sin socket elegido se lee el 0; un socket borrado da texto vacío.
    QCOMPARE(
            Correr(e, "#leesock a; #hazsock 8; #supsock; #leesock b; #echo \"[\" & a & b & \"]\";"),
            std::string("[]"));
}

void tst_consola_sockets::leesockEsperaAlQueLlega()
{
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    c.crearSocke(4);
    QUdpSocket par;
    QVERIFY(par.bind(QHostAddress::LocalHost, 0));
    const quint16 puerto = Puerto(c, 4);
    // Llega mientras el script ya está leyendo: "#leesock" deja correr los eventos.
    QTimer::singleShot(
            100, &par, [&] { par.writeDatagram("llego", QHostAddress::LocalHost, puerto); });
    QCOMPARE(Correr(e, "#hazsock 4; #leesock a 0; #echo a;"), std::string("llego"));
}

void tst_consola_sockets::colaLlenaDescartaYCuenta_data()
{
    QTest::addColumn<int>("tamano");
    QTest::addColumn<int>("enviados");
    QTest::addColumn<int>("limite");
    QTest::addColumn<int>("caben");
    // Cada datagrama ocupa en la cola sus bytes y kCoste más.
    QTest::newRow("de 1000 bytes") << 1000 << 12 << 3500 << 3;
    QTest::newRow("de 1000 bytes, justos en el límite") << 1000 << 12 << 3 * (1000 + kCoste) << 3;
    QTest::newRow("de 1000 bytes, uno menos que el límite justo")
            << 1000 << 12 << 3 * (1000 + kCoste) - 1 << 2;
    // Vacíos también ocupan: una lluvia de ellos no llena la cola sin fin.
    QTest::newRow("vacíos") << 0 << 40 << 400 << 12;
}

void tst_consola_sockets::colaLlenaDescartaYCuenta()
{
    // Lo que no cabe en la cola se descarta y se cuenta; la cuenta sale al
    // registro como mucho una vez por segundo, no una vez por datagrama, y la
    // cola guarda intactos los más viejos.
    QFETCH(int, tamano);
    QFETCH(int, enviados);
    QFETCH(int, limite);
    QFETCH(int, caben);
    const LimiteBajado bajado(CONSOLA::limiteColaSocket, std::size_t(limite));
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    c.crearSocke(2);
    QUdpSocket *socket = c.dameSocke(2);
    QUdpSocket par;
    QVERIFY(par.bind(QHostAddress::LocalHost, 0));
    const auto datagrama = [tamano](int i) {
        QByteArray d(tamano, char('a' + i % 26));
        return d.replace(0, std::min(tamano, 3), QByteArray::number(100 + i).left(tamano));
    };
    QElapsedTimer reloj;
    reloj.start();
    for (int i = 0; i < enviados; ++i) {
        par.writeDatagram(datagrama(i), QHostAddress::LocalHost, Puerto(c, 2));
        // De uno en uno: el búfer del sistema no descarta ninguno por su cuenta.
        (void)QTest::qWaitFor([&] { return !socket->hasPendingDatagrams(); }, kPlazo);
    }
    const auto descartados = [&] {
        int suma = 0;
        for (const QString &valor : e.Valores(QStringLiteral("Socket:descartados"))) {
            const QRegularExpression forma(
                    QStringLiteral("^Descartados en #2: (\\d+) datagramas? \\(cola llena\\)$"));
            const QRegularExpressionMatch m = forma.match(valor);
            if (!m.hasMatch()) {
                qWarning() << "valor inesperado:" << valor;
                return -1;
            }
            suma += m.captured(1).toInt();
        }
        return suma;
    };
    const int encolados = int(c.colasSockets.at(2)->size());
    QVERIFY(encolados > 0);
    QVERIFY(encolados < enviados);
    QVERIFY(std::size_t(encolados * tamano) <= std::size_t(limite));
    QCOMPARE(encolados, caben);
    QVERIFY(encolados * (tamano + kCoste) <= limite);
    QTRY_COMPARE_WITH_TIMEOUT(descartados(), enviados - encolados, kPlazo);
    const qint64 segundos = reloj.elapsed() / 1000;
    const int avisos = int(e.Valores(QStringLiteral("Socket:descartados")).size());
    QVERIFY2(avisos <= segundos + 1, qPrintable(QString::number(avisos)));
    // Uno que cupo tiene su entrada de recibido; uno descartado, no.
    QCOMPARE(int(e.Valores(QStringLiteral("Socket")).size()), encolados);

    for (int i = 0; i < encolados; ++i)
        QCOMPARE(QByteArray::fromStdString(c.sacarSockString(2)), datagrama(i));
    QVERIFY(c.colasSockets.at(2)->empty());
    // Leída la cola, vuelve a haber sitio.
    par.writeDatagram(datagrama(enviados), QHostAddress::LocalHost, Puerto(c, 2));
    QTRY_COMPARE_WITH_TIMEOUT(c.colasSockets.at(2)->size(), std::size_t(1), kPlazo);
    QCOMPARE(QByteArray::fromStdString(c.sacarSockString(2)), datagrama(enviados));
}

void tst_consola_sockets::topeDeSocketsAbiertos()
{
    // Pasado el tope "#hazsock" deja el número sin socket, como si no se
    // hubiera podido crear; uno borrado deja sitio a otro.
    const LimiteBajado bajado(CONSOLA::limiteSockets, 3);
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    // Sin socket elegido, "#quesock" da 0.
    QCOMPARE(Correr(e, "#hazsock 10; #quesock; #hazsock 11; #hazsock 12; #hazsock 13; #quesock;"),
            std::string("<socket:10><socket:0>"));
    for (long n : {10, 11, 12})
        QVERIFY(c.dameSocke(n));
    QVERIFY(!c.dameSocke(13));
    QVERIFY(!c.colasSockets.at(13));
    QCOMPARE(c.sacarSockString(13), std::string());
    QCOMPARE(e.Valores(QStringLiteral("Sockes")).first(),
            QStringLiteral("No creado socke #13 (ya hay 3 abiertos)"));
    // Volver a pedirlo no lo crea; borrar uno, sí.
    c.crearSocke(13);
    QVERIFY(!c.dameSocke(13));
    c.borraSocke(13);
    c.crearSocke(13);
    QVERIFY(!c.dameSocke(13));
    Correr(e, "#supsock 11; #hazsock 13;");
    QVERIFY(c.dameSocke(13));
    QVERIFY(c.colasSockets.at(13));
    QCOMPARE(e.Valores(QStringLiteral("Sockes")).first(), QStringLiteral("Creado socke #13"));
    QVERIFY(!c.dameSocke(11));
    c.crearSocke(11);
    QVERIFY(!c.dameSocke(11));
}

void tst_consola_sockets::sinDescriptoresNoHaySocket()
{
    // Con los descriptores a punto de acabarse, crear un socket falla como
    // una creación fallida, y quedan libres para lo demás: un hilo nuevo
    // necesita el suyo para su bucle de eventos.
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    int mayor = 0;
    for (const QString &nombre :
            QDir(QStringLiteral("/proc/self/fd"))
                    .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        mayor = std::max(mayor, nombre.toInt());
    rlimit antes {};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &antes) == 0);
    rlimit bajo = antes;
    bajo.rlim_cur = rlim_t(mayor) + 80;
    QVERIFY(bajo.rlim_cur <= antes.rlim_max);
    QVERIFY(setrlimit(RLIMIT_NOFILE, &bajo) == 0);
    struct Devolver
    {
        rlimit limite;
        ~Devolver() { setrlimit(RLIMIT_NOFILE, &limite); }
    } devolver {antes};

    // Cada socket toma el descriptor libre más bajo: se acaban antes del límite.
    long primeroSin = -1;
    for (long n = 0; n < long(bajo.rlim_cur) && primeroSin < 0; ++n) {
        c.crearSocke(n);
        if (!c.dameSocke(n))
            primeroSin = n;
    }
    QVERIFY(primeroSin >= 0);
    QVERIFY(!c.colasSockets.at(primeroSin));
    QCOMPARE(e.Valores(QStringLiteral("Sockes")).first(),
            QStringLiteral("No creado socke #%1 (sin descriptores libres)").arg(primeroSin));
    bool corrio = false;
    QThread *hilo = QThread::create([&] { corrio = true; });
    hilo->start();
    QVERIFY(hilo->wait(kPlazo));
    delete hilo;
    QVERIFY(corrio);
    // Los que se crearon reciben.
    if (primeroSin > 0) {
        QUdpSocket par;
        QVERIFY(par.bind(QHostAddress::LocalHost, 0));
        par.writeDatagram("sigue", QHostAddress::LocalHost, Puerto(c, 0));
        QTRY_COMPARE_WITH_TIMEOUT(c.colasSockets.at(0)->size(), std::size_t(1), kPlazo);
        QCOMPARE(c.sacarSockString(0), std::string("sigue"));
    }
}

void tst_consola_sockets::ponsockAUnPar()
{
    EntornoConsola e(true);
    QUdpSocket par;
    QVERIFY(par.bind(QHostAddress::LocalHost, 0));
    const QByteArray p = QByteArray::number(par.localPort());
    // Sin "#hazsock", el primer "#ponsock" elige uno nuevo. Tras "#supsock" no
    // sale nada hasta elegir otro: lo siguiente que llega es "marca".
    Correr(e,
            "#ponsock \"127.0.0.1\" " + p + " \"hola\"; #supsock; #ponsock \"127.0.0.1\" " + p
                    + " \"perdido\"; #hazsock 4; #ponsock \"localhost\" " + p + " \"marca\";");
    QCOMPARE(Recibir(par), QByteArray("hola"));
    // "localhost" puede dar la dirección IPv6; entonces "marca" no llega aquí.
    if (e.consola->getHostByName(QStringLiteral("localhost"))
            == QHostAddress(QHostAddress::LocalHost))
        QCOMPARE(Recibir(par), QByteArray("marca"));
    // Un puerto que no cabe en 16 bits se queda con los de abajo.
    Correr(e,
            "#hazsock 4; #ponsock \"127.0.0.1\" " + QByteArray::number(par.localPort() + 65536)
                    + " \"bajo\";");
    QCOMPARE(Recibir(par), QByteArray("bajo"));
}

void tst_consola_sockets::nombres_data()
{
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QString>("esperada");
    QTest::newRow("dirección numérica") << "127.0.0.2"
                                        << "127.0.0.2";
    QTest::newRow("no resuelve") << "no-existe.invalid"
                                 << "";
    QTest::newRow("vacío") << ""
                           << "";
}

void tst_consola_sockets::nombres()
{
    QFETCH(QString, nombre);
    QFETCH(QString, esperada);
    EntornoConsola e(true);
    const QHostAddress direccion = e.consola->getHostByName(nombre);
    QCOMPARE(direccion.isNull() ? QString() : direccion.toString(), esperada);
    // De varias direcciones, la última.
    const QHostInfo info = QHostInfo::fromName(QStringLiteral("localhost"));
    if (!info.addresses().isEmpty())
        QCOMPARE(e.consola->getHostByName(QStringLiteral("localhost")), info.addresses().last());
}

void tst_consola_sockets::difusionBotonesYCuenta()
{
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    auto *empezar = e.Widget<QPushButton>("startButton");
    auto *parar = e.Widget<QPushButton>("stopButton");
    auto *estado = e.Widget<QLabel>("statusLabel");
    QVERIFY(empezar->isEnabled());
    QVERIFY(!parar->isEnabled());
    empezar->click();
    QVERIFY(!empezar->isEnabled());
    QVERIFY(parar->isEnabled());
    QVERIFY(c.temporizadorDifusion->isActive());
    QCOMPARE(c.temporizadorDifusion->interval(), 1000);
    c.broadcastDatagram();
    QCOMPARE(estado->text(), QStringLiteral("Enviando datagrama 1"));
    parar->click();
    QVERIFY(empezar->isEnabled());
    QVERIFY(!parar->isEnabled());
    QVERIFY(!c.temporizadorDifusion->isActive());
    // La cuenta sigue donde se quedó.
    empezar->click();
    c.broadcastDatagram();
    QCOMPARE(estado->text(), QStringLiteral("Enviando datagrama 2"));
    QCOMPARE(c.contadorDifusion, 3);
}

void tst_consola_sockets::difusionLlegaAlPuerto2000()
{
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    // El puerto lo fija la prueba de difusión; otra prueba puede tenerlo ya.
    QUdpSocket par;
    const QHostAddress destino = c.getHostByName(QStringLiteral("localhost"));
    if (!par.bind(destino, 2000))
        QSKIP("el puerto UDP 2000 de localhost está ocupado");
    c.broadcastDatagram();
    QCOMPARE(Recibir(par), QByteArray("Broadcast message 1"));
    c.broadcastDatagram();
    QCOMPARE(Recibir(par), QByteArray("Broadcast message 2"));
}

QTEST_MAIN(tst_consola_sockets)
#include "tst_consola_sockets.moc"
