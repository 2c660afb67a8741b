#include "cabecera_http.h"
#include "clientes_prueba.h"
#include "entorno_consola.h"

#include "limite_descriptores.h"

#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

// La vida de una conexión, fase por fase, ante lo que le puede pasar: el
// cliente manda tras su petición, no se lleva nada, se va, se llega a un tope,
// faltan descriptores. Cada fila es una casilla de la tabla de "Cómo acaba una
// conexión" (docs/arquitectura.md), con un cliente TCP de verdad. Tras cada
// una, la consola no guarda nada de esa conexión: ni socket ni objeto.

namespace {

// Cómo tiene que acabar la conexión, vista desde el cliente.
enum class Final {
    Limpio, // el cierre ordenado del servidor, sin corte
    Corte, // un RST
    Cualquiera,
};

// Lo que pasa alrededor de la conexión mientras vive.
enum class Entorno {
    Solo,
    // Dos conexiones ya se despiden y el tope de despedidas es 2.
    DespedidasAlTope,
    // En cuanto su petición se ha tomado, no quedan descriptores y llama otro cliente.
    SinDescriptores,
    // Veinticuatro conexiones se despiden y no quedan descriptores cuando llega ella.
    DespedidasSinSitio,
    // La copia con la que se leería lo que sobra caería en la reserva.
    BordeDeLaReserva,
    // 3.500 descriptores abiertos antes de escuchar, con un límite de 4.096, y
    // 600 clientes callados delante.
    Heredados,
    // Dieciséis peticiones anidadas esperan a su script: la suya espera turno.
    Anidadas,
    // Cien clientes que no se llevan nada de un fichero grande ya llenan los
    // descriptores, cada uno con su socket y su fichero.
    LlenoDeFicheros,
};

struct Caso
{
    ClienteEnHilo::Conducta cliente;
    Entorno entorno = Entorno::Solo;
    // La respuesta que tiene que recibir entera; vacía si no importa.
    QByteArray respuesta;
    Final final = Final::Limpio;
    // El servidor la cierra en este intervalo (ms desde que conectó).
    int desde = 0;
    int hasta = 20000;
    // El tiempo que se espera a un cliente que no se lleva nada (0: el de siempre).
    qint64 esperaCliente = 0;
    // Cuántas peticiones suyas se toman (-1: no se mira).
    int tomadas = -1;
};

QByteArrayList EnTrozos(const QByteArray &cabecera, qsizetype cuerpo, qsizetype trozo)
{
    QByteArrayList tramos {cabecera};
    for (qsizetype hecho = 0; hecho < cuerpo; hecho += trozo)
        tramos << QByteArray(std::min(trozo, cuerpo - hecho), 'b');
    return tramos;
}

} // namespace

Q_DECLARE_METATYPE(Caso)

class tst_fases_conexion final : public QObject
{
    Q_OBJECT

    std::unique_ptr<EntornoConsola> e;
    QByteArray grande, medio, peq;

    quint16 Puerto() const { return quint16(e->consola->dimeTCPort()); }
    qsizetype Tomadas() { return e->Valores(QStringLiteral("TCP:80:strData")).size(); }
    qsizetype Respuestas() { return e->Valores(QStringLiteral("TCP:80:retData")).size(); }
    // Las respuestas 404: aquí todo lo que se pide existe.
    qsizetype NoEncontrados()
    {
        qsizetype n = 0;
        for (const QString &r : e->Valores(QStringLiteral("TCP:80:retData")))
            n += r.startsWith(QLatin1String("HTTP/1.0 404"));
        return n;
    }
    int Objetos() const { return int(e->consola->servidorTcp.findChildren<QTcpSocket *>().size()); }

private slots:
    void initTestCase()
    {
        e = ConsolaConServidor();
        QVERIFY(e->consola->servidorTcp.isListening());
        grande = Bytes(4 * 1024 * 1024, '\x01', 255);
        medio = Bytes(150000, '0', 10);
        peq = Bytes(1024, 'a', 26);
        e->Escribir(QStringLiteral("fases/grande.bin"), grande);
        e->Escribir(QStringLiteral("fases/medio.bin"), medio);
        e->Escribir(QStringLiteral("fases/peq.txt"), peq);
        // Scripts que esperan en pasos cortos (la consola atiende lo demás
        // entre uno y otro): 2,5 s, 0,6 s y 8 s.
        const auto Espera = [](int pasos) {
            return "i = 0;\n#repite{\n    i = i + 1;\n    #espera 100;\n    #si( i >> "
                    + QByteArray::number(pasos)
                    + " ){\n        #sal;\n    }\n}\n#echo \"hecho\";\n";
        };
        e->Escribir(QStringLiteral("fases/espera.qsc"), Espera(25));
        e->Escribir(QStringLiteral("fases/corta.qsc"), Espera(6));
        e->Escribir(QStringLiteral("fases/larga.qsc"), Espera(80));
    }

    void vidaDeUnaConexion_data()
    {
        QTest::addColumn<Caso>("caso");
        const QByteArray conGrande
                = Cabecera("200 OK", grande.size(), "application/octet-stream") + grande;
        const QByteArray conMedio
                = Cabecera("200 OK", medio.size(), "application/octet-stream") + medio;
        const QByteArray conPeq = Cabecera("200 OK", peq.size(), "text/plain") + peq;
        const QByteArray hecho = Cabecera("200 OK", 5, "text/html", true) + "hecho";
        const QByteArray pideGrande = "GET /fases/grande.bin HTTP/1.0\r\n\r\n";
        // Pide en dos tramos, se lleva la respuesta a su paso con un búfer
        // pequeño, y tras la petición manda un byte cada medio segundo.
        const auto Gotea = [](const QByteArray &ruta, int leePorSegundo) {
            ClienteEnHilo::Conducta g;
            g.tramos = {"GET " + ruta + " HTTP/1.0\r\n", "\r\n"};
            g.pausa = 300;
            g.trozoSinFin = 1;
            g.pausaSinFin = 500;
            g.leePorSegundo = leePorSegundo;
            g.bufer = 4096;
            return g;
        };

        Caso c;
        // Lo que llega tras una cabecera entera mientras sale la respuesta no la
        // corta: en vez de cerrar con eso sin leer, se despide.
        c = {};
        c.cliente.tramos = {pideGrande, "\r\n"};
        c.cliente.pausa = 200;
        c.cliente.leePorSegundo = 4 << 20;
        c.respuesta = conGrande;
        QTest::newRow("enviando, manda un CRLF tras su petición") << c;
        c.cliente.tramos = {pideGrande, "GET / HTTP/1.0\r\n\r\n"};
        QTest::newRow("enviando, manda otra petición tras la suya") << c;

        // Quien aún se lleva su respuesta, despacio, mientras gotea: la espera
        // de la despedida cuenta desde que la tiene entera. Luego, como sigue
        // mandando, puede recibir un corte.
        c = {};
        c.cliente = Gotea("/fases/medio.bin", 25000);
        c.respuesta = conMedio;
        c.final = Final::Cualquiera;
        c.hasta = 40000;
        QTest::newRow("despidiéndose, se lleva despacio y gotea") << c;

        // Quien no se lleva nada y gotea: lo que manda no le mantiene.
        c = {};
        c.cliente = Gotea("/fases/grande.bin", 0);
        c.final = Final::Corte;
        c.esperaCliente = 2000;
        c.desde = 1500;
        c.hasta = 15000;
        QTest::newRow("enviando, no se lleva nada y gotea") << c;

        // Pasado el tope de despedidas, la más vieja deja sitio: la nueva, que
        // aún sube su cuerpo, se despide y recibe su respuesta entera.
        c = {};
        c.cliente.tramos = EnTrozos(
                "POST /fases/grande.bin HTTP/1.0\r\nContent-Length: 102400\r\n\r\n", 102400, 2048);
        c.cliente.pausa = 100;
        c.cliente.leePorSegundo = 8 << 20;
        c.entorno = Entorno::DespedidasAlTope;
        c.respuesta = conGrande;
        c.hasta = 60000;
        QTest::newRow("despidiéndose, pasado el tope de despedidas") << c;

        // Mientras corre su script, lo que manda sin fin tiene tope: se le
        // cierra antes de que el script acabe.
        c = {};
        c.cliente.tramos
                = {"POST /fases/larga.qsc HTTP/1.0\r\nContent-Length: 1000000000000\r\n\r\n"};
        c.cliente.trozoSinFin = 64 * 1024;
        c.final = Final::Corte;
        c.hasta = 6000;
        QTest::newRow("atendiendo, manda sin fin") << c;

        // Quien se va mientras su script espera: su socket se borra al acabar.
        c = {};
        c.cliente.tramos = {"GET /fases/espera.qsc HTTP/1.0\r\n\r\n"};
        c.cliente.seVa = true;
        c.final = Final::Cualquiera;
        QTest::newRow("atendiendo, se va") << c;

        // Sin descriptores, a quien espera su respuesta, o se la lleva, no se le toca.
        c = {};
        c.cliente.tramos = {"GET /fases/espera.qsc HTTP/1.0\r\n\r\n"};
        c.entorno = Entorno::SinDescriptores;
        c.respuesta = hecho;
        QTest::newRow("atendiendo, sin descriptores") << c;
        c.cliente.tramos = {pideGrande};
        c.cliente.leePorSegundo = 2 << 20;
        c.respuesta = conGrande;
        QTest::newRow("enviando, sin descriptores") << c;

        // Sin descriptores, las que se despiden dejan sitio a quien llega.
        c = {};
        c.cliente.tramos = {"GET /fases/peq.txt HTTP/1.0\r\n\r\n"};
        c.cliente.demora = 300;
        c.entorno = Entorno::DespedidasSinSitio;
        c.respuesta = conPeq;
        QTest::newRow("despidiéndose, sin descriptores") << c;

        // Sin sitio fuera de la reserva para leer lo que sobra, no se lee
        // aparte; lo que mandó se lee antes de cerrar, y el cierre es limpio
        // (el cliente sigue ahí un rato tras el final: un corte se vería).
        c = {};
        // (Conecta y, tras un tramo vacío, pide: entre tanto se le acepta.)
        c.cliente.tramos = {"", "GET /fases/corta.qsc HTTP/1.0\r\n", "\r\n"};
        c.cliente.pausa = 200;
        c.cliente.esperaTrasFinal = 2500;
        c.entorno = Entorno::BordeDeLaReserva;
        c.respuesta = hecho;
        QTest::newRow("atendiendo, su lector caería en la reserva") << c;

        // Con muchos descriptores abiertos antes de escuchar, la cuenta
        // estimada no deja que se acaben: los callados más viejos dejan sitio.
        c = {};
        c.cliente.tramos = {"GET /fases/peq.txt HTTP/1.0\r\n\r\n"};
        c.entorno = Entorno::Heredados;
        c.respuesta = conPeq;
        c.hasta = 3000;
        QTest::newRow("callado, con descriptores heredados") << c;

        // Quien se va con un corte mientras espera turno no cuesta su script.
        c = {};
        c.cliente.tramos = {"GET /fases/peq.txt HTTP/1.0\r\n\r\n"};
        c.cliente.demora = 150;
        c.cliente.seVa = true;
        c.cliente.corta = true;
        c.entorno = Entorno::Anidadas;
        c.final = Final::Cualquiera;
        c.tomadas = 0;
        QTest::newRow("en cola, se va con un corte") << c;

        // Con los descriptores llenos de clientes que se llevan su fichero,
        // los nuevos esperan a que haya sitio para el suyo: ningún fichero
        // que existe se responde como uno que no está.
        c = {};
        c.cliente.tramos = {"GET /fases/peq.txt HTTP/1.0\r\n\r\n"};
        c.entorno = Entorno::LlenoDeFicheros;
        c.respuesta = conPeq;
        c.esperaCliente = 2000;
        QTest::newRow("callado, con los descriptores llenos de ficheros") << c;
    }

    void vidaDeUnaConexion()
    {
        QFETCH(Caso, caso);
        const int sockets = Sockets();
        const int objetos = Objetos();
        {
            std::optional<Cambio<qint64>> espera;
            if (caso.esperaCliente > 0)
                espera.emplace(CONSOLA::esperaCliente, caso.esperaCliente);
            std::optional<VentanaOculta> oculta;
            std::optional<PocosDescriptores> pocos;
            std::optional<LibresDesde> libres;
            std::optional<ClientesEnOtroProceso> otros;
            std::optional<Cambio<std::size_t>> tope;
            std::optional<Cambio<qint64>> despedida;
            std::vector<int> heredados;
            std::optional<ContadorAvisos> avisos;
            std::vector<std::unique_ptr<ClienteEnHilo>> anidadas;
            int otrasTomadas = 0;
            const qsizetype noEncontrados = NoEncontrados();
            long reservaDesde = -1;
            // Un descriptor guardado para el socket del cliente, que se hace aquí mismo.
            int hueco = -1;

            switch (caso.entorno) {
            case Entorno::Solo:
                break;
            case Entorno::DespedidasAlTope:
            case Entorno::DespedidasSinSitio: {
                // Se despiden sin fin: gotean, y la espera no se acaba.
                const bool alTope = caso.entorno == Entorno::DespedidasAlTope;
                despedida.emplace(CONSOLA::esperaDespedida, 600000);
                if (alTope) {
                    tope.emplace(CONSOLA::limiteDespedidas, 2);
                } else {
                    oculta.emplace(e->consola.get());
                    pocos.emplace(80);
                }
                const int cuantos = alTope ? 2 : 24;
                const qsizetype antes = Respuestas();
                otros.emplace(Puerto(), cuantos,
                        "POST /fases/peq.txt HTTP/1.0\r\nContent-Length: 1000000\r\n\r\n", 500);
                QVERIFY(otros->conectados);
                QVERIFY(QTest::qWaitFor([&] { return Respuestas() == antes + cuantos; }, kPlazo));
                break;
            }
            case Entorno::SinDescriptores:
                oculta.emplace(e->consola.get());
                pocos.emplace(80);
                break;
            case Entorno::BordeDeLaReserva: {
                oculta.emplace(e->consola.get());
                // El socket del cliente (aquí mismo) y el que la consola acepta
                // toman dos de los tres últimos de fuera de la reserva (con el
                // que queda, para su fichero, se le acepta), y el tercero se
                // ocupa antes de que pida.
                libres.emplace(std::max(*Abiertos().rbegin() + 1, 1024 - 67));
                pocos.emplace(67);
                reservaDesde = long(LimiteDescriptores()) - 64;
                break;
            }
            case Entorno::Anidadas:
                // Llegan justo antes que él (leer el registro da vueltas al bucle).
                otrasTomadas = 16;
                break;
            case Entorno::LlenoDeFicheros:
                oculta.emplace(e->consola.get());
                pocos.emplace(140);
                hueco = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                otros.emplace(Puerto(), 100, "GET /fases/grande.bin HTTP/1.0\r\n\r\n", 0);
                QVERIFY(otros->conectados);
                break;
            case Entorno::Heredados: {
                oculta.emplace(e->consola.get());
                rlimit limite {};
                ::getrlimit(RLIMIT_NOFILE, &limite);
                if (limite.rlim_max < 4096)
                    QSKIP("el límite duro no llega a 4.096 descriptores");
                e->consola->CierraTCP();
                libres.emplace(3500);
                pocos.emplace(int(4096 - Abiertos().size()));
                QCOMPARE(LimiteDescriptores(), rlim_t(4096));
                e->consola->AbreTCP();
                // Una petición primero: su escucha ya ha visto una cola vacía.
                QCOMPARE(e->Pedir("GET /fases/peq.txt HTTP/1.0\r\n\r\n"),
                        Cabecera("200 OK", peq.size(), "text/plain") + peq);
                hueco = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                otros.emplace(Puerto(), 600, QByteArray(), 0);
                QVERIFY(otros->conectados);
                QTest::qWait(500);
                avisos.emplace(e->consola->servidorTcp);
                break;
            }
            }

            const qsizetype tomadas = Tomadas();
            const qsizetype respuestas = Respuestas();
            for (int i = 0; i < otrasTomadas; ++i)
                anidadas.push_back(std::make_unique<ClienteEnHilo>(
                        Puerto(), QByteArrayList {"GET /fases/corta.qsc HTTP/1.0\r\n\r\n"}, 0));
            if (hueco >= 0)
                ::close(hueco);
            ClienteEnHilo cliente(Puerto(), caso.cliente);
            std::optional<SinDescriptoresLibres> ocupados;
            std::optional<ClienteCrudo> otro;
            if (caso.entorno == Entorno::DespedidasSinSitio)
                ocupados.emplace();
            // Sin descriptores mientras se le atiende: su script tiene la pila,
            // así que los pasos van en un temporizador, que corre dentro de él.
            std::optional<ClienteCrudo> masNuevo;
            QElapsedTimer sinSitioDesde;
            int paso = 0;
            QTimer pasos;
            int ocupado = -1;
            connect(&pasos, &QTimer::timeout, [&] {
                const qint64 t = sinSitioDesde.elapsed();
                if (caso.entorno == Entorno::BordeDeLaReserva) {
                    if (paso == 0 && t >= 100) {
                        ocupado = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                        ++paso;
                    }
                } else if (paso == 0 && t >= 300) {
                    // Uno callado más nuevo que él, que es el que se respeta.
                    masNuevo.emplace();
                    otro.emplace();
                    masNuevo->Conectar(Puerto());
                    ++paso;
                } else if (paso == 1 && t >= 500) {
                    ocupados.emplace();
                    otro->Conectar(Puerto());
                    ++paso;
                } else if (paso == 2 && t >= 800) {
                    ocupados.reset();
                    ++paso;
                }
            });
            sinSitioDesde.start();
            if (caso.entorno == Entorno::SinDescriptores || caso.entorno == Entorno::BordeDeLaReserva)
                pasos.start(10);
            // Lo más alto que se abre mientras vive.
            long masAlto = -1;
            QTimer muestra;
            connect(&muestra, &QTimer::timeout,
                    [&] { masAlto = std::max(masAlto, long(*Abiertos().rbegin())); });
            if (reservaDesde >= 0)
                muestra.start(20);

            QVERIFY2(QTest::qWaitFor([&] { return cliente.Acabado(); }, caso.hasta + 5000),
                    "la conexión sigue abierta");
            muestra.stop();
            pasos.stop();
            ocupados.reset();
            if (ocupado >= 0)
                ::close(ocupado);
            if (caso.entorno == Entorno::SinDescriptores)
                QVERIFY2(paso == 3, qPrintable(QString::number(paso)));
            const ClienteEnHilo::Resultado &r = cliente.Visto();
            const QString visto = QStringLiteral("%1 de %2 bytes en %3 ms; final %4, al leer %5, "
                                                 "al enviar %6, al acabar %7")
                                          .arg(r.recibido.size())
                                          .arg(caso.respuesta.size())
                                          .arg(r.ms)
                                          .arg(r.final)
                                          .arg(std::strerror(r.errorAlLeer))
                                          .arg(std::strerror(r.errorAlEnviar))
                                          .arg(std::strerror(r.errorAlAcabar));
            if (!caso.respuesta.isEmpty()) {
                QVERIFY2(r.recibido.size() == caso.respuesta.size(), qPrintable(visto));
                QVERIFY2(r.recibido == caso.respuesta, qPrintable(visto));
            }
            if (caso.final == Final::Limpio)
                QVERIFY2(r.final && !r.Cortada(), qPrintable(visto));
            if (caso.final == Final::Corte)
                QVERIFY2(r.Cortada(), qPrintable(visto));
            QVERIFY2(r.ms >= caso.desde && r.ms <= caso.hasta, qPrintable(visto));
            if (reservaDesde >= 0)
                QVERIFY2(masAlto < reservaDesde,
                        qPrintable(QStringLiteral("%1 abierto, la reserva desde %2")
                                           .arg(masAlto)
                                           .arg(reservaDesde)));
            if (avisos) {
                // Sin dar vueltas en vano mientras tanto.
                QVERIFY2(avisos->avisos < 200, qPrintable(QString::number(avisos->avisos)));
            }
            // Un script que sigue corriendo acaba antes de mirar lo que queda.
            if (Tomadas() > tomadas)
                QVERIFY(QTest::qWaitFor([&] { return Respuestas() > respuestas; }, kPlazo));
            for (const auto &anidada : anidadas)
                QVERIFY(QTest::qWaitFor([&] { return anidada->Acabado(); }, kPlazo));
            if (caso.tomadas >= 0) {
                // El registro se vuelca a lotes: se espera a lo que tiene que
                // haber, y un poco más, por si hubiera de más.
                const qsizetype esperadas = otrasTomadas + caso.tomadas;
                QVERIFY(QTest::qWaitFor([&] { return Tomadas() - tomadas >= esperadas; }, kPlazo));
                QTest::qWait(300);
                QCOMPARE(Tomadas() - tomadas, esperadas);
            }
            QCOMPARE(NoEncontrados(), noEncontrados);
            if (caso.entorno == Entorno::Heredados) {
                otros.reset();
                pocos.reset();
                libres.reset();
                e->consola->CierraTCP();
                e->consola->AbreTCP();
            }
        }
        // Nada de esa conexión (ni de las de alrededor) se queda en la consola.
        QVERIFY2(QTest::qWaitFor([&] { return Sockets() <= sockets; }, kPlazo),
                qPrintable(QStringLiteral("%1 sockets, antes %2").arg(Sockets()).arg(sockets)));
        QVERIFY2(QTest::qWaitFor([&] { return Objetos() <= objetos; }, kPlazo),
                qPrintable(QStringLiteral("%1 objetos, antes %2").arg(Objetos()).arg(objetos)));
    }
};

QTEST_MAIN(tst_fases_conexion)
#include "tst_fases_conexion.moc"
