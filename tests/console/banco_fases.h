#pragma once

// El banco de las pruebas de cómo acaba una conexión: cada caso es un cliente
// TCP de verdad ante una casilla de la tabla de "Cómo acaba una conexión"
// (docs/arquitectura.md), con lo que pasa a su alrededor. Tras cada uno, la
// consola no guarda nada de esa conexión: ni socket ni objeto.

#include "cabecera_http.h"
#include "clientes_prueba.h"
#include "entorno_consola.h"

#include "limite_descriptores.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

#include <ctime>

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
    // No quedan descriptores ni hay nadie a quien cerrar (ningún otro
    // cliente) cuando llega, y así sigue 2 s.
    SinSitioNiNadie,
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
    // Con 200 descriptores libres, 80 clientes se conectan sin decir nada y
    // luego piden, con un cuerpo, un fichero grande que no se llevan.
    PeticionesConCuerpo,
    // Dieciséis peticiones anidadas esperan 2,5 s cada una (y cada una a las
    // de dentro); mientras, con 150 descriptores libres, 100 clientes piden un
    // fichero grande y esperan turno.
    AnidadasAlBorde,
    // Dieciséis peticiones anidadas esperan 2,5 s cada una: la suya espera turno.
    AnidadasLargas,
    // Tope de dos despedidas: mientras se despide, cada 250 ms llega un
    // cliente que deja su respuesta en el sistema y se va con un corte.
    CortadasAlTope,
    // Tope de dos despedidas: se despide, y a 1 s y a 2 s se despide otra.
    DespedidasDetras,
    // Antes, cuarenta clientes seguidos, cada uno tras la respuesta del anterior.
    Seguidas,
    // 3.500 descriptores abiertos antes de escuchar, con un límite de 4.096, y
    // 350 clientes que no se llevan nada de un fichero grande.
    HeredadosConFicheros,
    // Treinta callados y treinta que se despiden sin lector; justo tras un
    // barrido, las treinta se van con un corte a la vez, falta sitio y llama
    // otro cliente.
    CortadasSinSitio,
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
    // Los topes de la despedida (0: los de siempre).
    qint64 esperaDespedida = 0;
    qint64 topeDespedida = 0;
    // La consola suelta su socket en estos ms tras irse él, o antes de estos
    // desde que conectó (0: no se mira).
    int soltadoEn = 0;
    int soltadoAntesDe = 0;
    // El servidor la cierra en este intervalo (ms desde el último byte de
    // su respuesta; -1: no se mira).
    int trasRespuestaDesde = -1;
    int trasRespuestaHasta = -1;
    // Mientras vive, la consola no da vueltas en vano: gasta de CPU menos de
    // la mitad del tiempo.
    bool sinGirar = false;
};

// Espera a que se cumpla. Para ver si la consola da vueltas en vano, en un
// bucle de eventos de verdad, como el del programa: qWaitFor duerme entre
// vuelta y vuelta, y una consola que gira giraría allí mucho más despacio.
template<typename Hecho>
bool Esperar(Hecho hecho, int ms, bool comoElPrograma)
{
    if (!comoElPrograma)
        return QTest::qWaitFor(hecho, ms);
    QEventLoop bucle;
    QElapsedTimer reloj;
    reloj.start();
    QTimer mira;
    QObject::connect(&mira, &QTimer::timeout, [&] {
        if (hecho() || reloj.elapsed() > ms)
            bucle.quit();
    });
    mira.start(10);
    bucle.exec();
    return hecho();
}

inline QByteArrayList EnTrozos(const QByteArray &cabecera, qsizetype cuerpo, qsizetype trozo)
{
    QByteArrayList tramos {cabecera};
    for (qsizetype hecho = 0; hecho < cuerpo; hecho += trozo)
        tramos << QByteArray(std::min(trozo, cuerpo - hecho), 'b');
    return tramos;
}


Q_DECLARE_METATYPE(Caso)

// La consola con su servidor, los ficheros que piden los casos, y cómo se
// vive cada uno (Vivir toma el caso de la fila en curso).
class BancoFases
{
public:
    std::unique_ptr<EntornoConsola> e;
    QByteArray grande, medio, peq;
    // Las respuestas enteras a esos ficheros, y a un script que espera.
    QByteArray conGrande, conMedio, conPeq, hecho;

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
    // Los sockets de la consola que siguen conectados.
    int Conectados() const
    {
        int n = 0;
        for (QTcpSocket *s : e->consola->servidorTcp.findChildren<QTcpSocket *>())
            n += s->socketDescriptor() >= 0 && s->state() == QAbstractSocket::ConnectedState;
        return n;
    }
    // Si la consola aún tiene abierto el socket del cliente de ese puerto.
    bool TieneSuSocket(quint16 puerto) const
    {
        for (QTcpSocket *s : e->consola->servidorTcp.findChildren<QTcpSocket *>())
            if (s->socketDescriptor() >= 0 && s->peerPort() == puerto)
                return true;
        return false;
    }
    // El barrido de los clientes: el único temporizador de un segundo que se repite.
    QTimer *Barrido() const
    {
        for (QTimer *t : e->consola->findChildren<QTimer *>(Qt::FindDirectChildrenOnly))
            if (t != e->consola->temporizadorDifusion && t->interval() == 1000
                    && !t->isSingleShot())
                return t;
        return nullptr;
    }

    void Iniciar()
    {
        e = ConsolaConServidor();
        QVERIFY(e->consola->servidorTcp.isListening());
        grande = Bytes(4 * 1024 * 1024, '\x01', 255);
        medio = Bytes(150000, '0', 10);
        peq = Bytes(1024, 'a', 26);
        e->Escribir(QStringLiteral("fases/grande.bin"), grande);
        e->Escribir(QStringLiteral("fases/medio.bin"), medio);
        e->Escribir(QStringLiteral("fases/peq.txt"), peq);
        conGrande = Cabecera("200 OK", grande.size(), "application/octet-stream") + grande;
        conMedio = Cabecera("200 OK", medio.size(), "application/octet-stream") + medio;
        conPeq = Cabecera("200 OK", peq.size(), "text/plain") + peq;
        hecho = Cabecera("200 OK", 5, "text/html", true) + "hecho";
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

    void Vivir()
    {
        QFETCH(Caso, caso);
        const int sockets = Sockets();
        const int objetos = Objetos();
        {
            std::optional<Cambio<qint64>> espera;
            if (caso.esperaCliente > 0)
                espera.emplace(CONSOLA::esperaCliente, caso.esperaCliente);
            std::optional<Cambio<qint64>> tope2;
            if (caso.topeDespedida > 0)
                tope2.emplace(CONSOLA::topeDespedida, caso.topeDespedida);
            std::optional<VentanaOculta> oculta;
            std::optional<PocosDescriptores> pocos;
            std::optional<LibresDesde> libres;
            std::optional<ClientesEnOtroProceso> otros;
            std::optional<Cambio<std::size_t>> tope;
            std::optional<Cambio<qint64>> despedida;
            if (caso.esperaDespedida > 0)
                despedida.emplace(CONSOLA::esperaDespedida, caso.esperaDespedida);
            // Las que se despiden detrás de ella.
            std::optional<ClientesEnOtroProceso> detras[2];
            std::vector<std::unique_ptr<ClienteEnHilo>> cortadas;
            QByteArray pideAnidada = "GET /fases/corta.qsc HTTP/1.0\r\n\r\n";
            std::vector<int> heredados;
            std::optional<ContadorAvisos> avisos;
            std::vector<std::unique_ptr<ClienteEnHilo>> anidadas;
            int otrasTomadas = 0;
            const qsizetype noEncontrados = NoEncontrados();
            long reservaDesde = -1;
            // Un descriptor guardado para el socket del cliente, que se hace aquí mismo.
            int hueco = -1;
            // Las que se despiden sin lector (sus sockets, aquí) y cuántos
            // callados hay con ellas.
            constexpr int kCortadas = 30;
            constexpr int kCallados = 30;
            std::vector<int> colgadas;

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
            case Entorno::SinSitioNiNadie:
                oculta.emplace(e->consola.get());
                pocos.emplace(80);
                break;
            case Entorno::BordeDeLaReserva: {
                oculta.emplace(e->consola.get());
                // El socket del cliente (aquí mismo) y el que la consola acepta
                // toman dos de los cuatro últimos de fuera de la reserva (con
                // los que quedan, para su fichero y su lector, se le acepta), y
                // esos dos se ocupan antes de que pida.
                libres.emplace(std::max(*Abiertos().rbegin() + 1, 1024 - 68));
                pocos.emplace(68);
                reservaDesde = long(LimiteDescriptores()) - 64;
                break;
            }
            case Entorno::Anidadas:
            case Entorno::AnidadasLargas:
                // Llegan justo antes que él (leer el registro da vueltas al bucle).
                otrasTomadas = 16;
                if (caso.entorno == Entorno::AnidadasLargas)
                    pideAnidada = "GET /fases/espera.qsc HTTP/1.0\r\n\r\n";
                break;
            case Entorno::AnidadasAlBorde: {
                const qsizetype antes = Tomadas();
                for (int i = 0; i < 16; ++i)
                    anidadas.push_back(std::make_unique<ClienteEnHilo>(Puerto(),
                            QByteArrayList {"GET /fases/espera.qsc HTTP/1.0\r\n\r\n"}, 0));
                QVERIFY(QTest::qWaitFor([&] { return Tomadas() >= antes + 16; }, kPlazo));
                oculta.emplace(e->consola.get());
                pocos.emplace(150);
                hueco = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                otros.emplace(Puerto(), 100, "GET /fases/grande.bin HTTP/1.0\r\n\r\n", 0);
                QVERIFY(otros->conectados);
                break;
            }
            case Entorno::PeticionesConCuerpo:
                oculta.emplace(e->consola.get());
                pocos.emplace(200);
                hueco = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                otros.emplace(Puerto(), 80,
                        "POST /fases/grande.bin HTTP/1.0\r\nContent-Length: 5\r\n\r\n", 0, 500);
                QVERIFY(otros->conectados);
                QTest::qWait(700);
                break;
            case Entorno::CortadasSinSitio: {
                oculta.emplace(e->consola.get());
                pocos.emplace(260);
                const int antes = Conectados();
                otros.emplace(Puerto(), kCallados, QByteArray(), 0);
                QVERIFY(otros->conectados);
                QVERIFY(QTest::qWaitFor([&] { return Conectados() >= antes + kCallados; }, kPlazo));
                const qsizetype respondidas = Respuestas();
                const QByteArray pide = "GET /fases/medio.bin HTTP/1.0\r\n\r\n";
                for (int i = 0; i < kCortadas; ++i) {
                    colgadas.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
                    QVERIFY(ConectarLocal(colgadas.back(), Puerto()) == 0);
                    QVERIFY(::send(colgadas.back(), pide.constData(), std::size_t(pide.size()),
                                    MSG_NOSIGNAL)
                            == pide.size());
                }
                QVERIFY(QTest::qWaitFor(
                        [&] { return Respuestas() >= respondidas + kCortadas; }, kPlazo));
                // Con toda su respuesta en el sistema, ya se despiden.
                QTest::qWait(500);
                QCOMPARE(Conectados(), antes + kCallados + kCortadas);
                break;
            }
            case Entorno::CortadasAlTope:
            case Entorno::DespedidasDetras:
                tope.emplace(CONSOLA::limiteDespedidas, 2);
                break;
            case Entorno::Seguidas: {
                QElapsedTimer reloj;
                reloj.start();
                for (int i = 0; i < 40; ++i) {
                    ClienteEnHilo seguida(
                            Puerto(), QByteArrayList {"GET /fases/peq.txt HTTP/1.0\r\n\r\n"}, 0);
                    QVERIFY(QTest::qWaitFor([&] { return seguida.Acabado(); }, kPlazo));
                }
                // Una pausa por conexión serían 4 s.
                QVERIFY2(reloj.elapsed() < 2000, qPrintable(QString::number(reloj.elapsed())));
                break;
            }
            case Entorno::LlenoDeFicheros:
                oculta.emplace(e->consola.get());
                pocos.emplace(140);
                hueco = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                otros.emplace(Puerto(), 100, "GET /fases/grande.bin HTTP/1.0\r\n\r\n", 0);
                QVERIFY(otros->conectados);
                break;
            case Entorno::Heredados:
            case Entorno::HeredadosConFicheros: {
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
                if (caso.entorno == Entorno::HeredadosConFicheros) {
                    otros.emplace(Puerto(), 350, "GET /fases/grande.bin HTTP/1.0\r\n\r\n", 0);
                    QVERIFY(otros->conectados);
                    break;
                }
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
                anidadas.push_back(
                        std::make_unique<ClienteEnHilo>(Puerto(), QByteArrayList {pideAnidada}, 0));
            if (hueco >= 0)
                ::close(hueco);
            timespec cpuAntes {};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuAntes);
            QElapsedTimer vivo;
            vivo.start();
            ClienteEnHilo cliente(Puerto(), caso.cliente);
            std::optional<SinDescriptoresLibres> ocupados;
            std::optional<ClienteCrudo> otro;
            if (caso.entorno == Entorno::DespedidasSinSitio
                    || caso.entorno == Entorno::SinSitioNiNadie)
                ocupados.emplace();
            // Sin descriptores mientras se le atiende: su script tiene la pila,
            // así que los pasos van en un temporizador, que corre dentro de él.
            std::optional<ClienteCrudo> masNuevo;
            QElapsedTimer sinSitioDesde;
            int paso = 0;
            qint64 cortadasA = -1;
            int vivosTras = -1;
            bool otroAcabado = false;
            QTimer pasos;
            int ocupado[2] = {-1, -1};
            QObject::connect(&pasos, &QTimer::timeout, [&] {
                const qint64 t = sinSitioDesde.elapsed();
                if (caso.entorno == Entorno::SinSitioNiNadie) {
                    if (paso == 0 && t >= 2000) {
                        ocupados.reset();
                        ++paso;
                    }
                } else if (caso.entorno == Entorno::BordeDeLaReserva) {
                    if (paso == 0 && t >= 100) {
                        for (int &fd : ocupado)
                            fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                        ++paso;
                    }
                } else if (caso.entorno == Entorno::CortadasAlTope) {
                    // Dejan su respuesta en el sistema y se van con un corte.
                    if (paso < 10 && t >= 500 + 250 * paso) {
                        ClienteEnHilo::Conducta cortada;
                        cortada.tramos = {"GET /fases/medio.bin HTTP/1.0\r\n\r\n"};
                        cortada.leePorSegundo = 0;
                        cortada.seVa = true;
                        cortada.seVaTras = 100;
                        cortada.corta = true;
                        cortadas.push_back(std::make_unique<ClienteEnHilo>(Puerto(), cortada));
                        ++paso;
                    }
                } else if (caso.entorno == Entorno::CortadasSinSitio) {
                    const QByteArray pide = "GET /fases/peq.txt HTTP/1.0\r\n\r\n";
                    // Justo tras un barrido: el siguiente no las ve antes que la falta de sitio.
                    if (paso == 0 && t >= 300 && Barrido() && Barrido()->remainingTime() >= 600) {
                        otro.emplace();
                        for (int fd : colgadas) {
                            const linger ya {1, 0};
                            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &ya, sizeof ya);
                            ::close(fd);
                        }
                        colgadas.clear();
                        // Falta sitio para otro (lo que pueden abrir los callados, él
                        // incluido, su socket y la reserva), pero no tras soltar a las
                        // cortadas.
                        const int falta = 2 * (kCallados + 1) + 3
                                + int(ReservaDescriptores(LimiteDescriptores()));
                        ocupados.emplace(falta - 10);
                        otro->Conectar(Puerto());
                        cortadasA = t;
                        ++paso;
                    } else if (paso == 1 && t >= cortadasA + 600) {
                        vivosTras = Conectados();
                        ocupados.reset();
                        ++paso;
                    }
                    if (paso > 0 && !otroAcabado)
                        otroAcabado = otro->Avanzar(pide);
                } else if (caso.entorno == Entorno::DespedidasDetras) {
                    if (paso < 2 && t >= 1000 * (paso + 1)) {
                        detras[paso].emplace(Puerto(), 1,
                                "POST /fases/peq.txt HTTP/1.0\r\nContent-Length: 1000000\r\n\r\n",
                                500);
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
            if (caso.entorno == Entorno::SinDescriptores
                    || caso.entorno == Entorno::BordeDeLaReserva
                    || caso.entorno == Entorno::CortadasAlTope
                    || caso.entorno == Entorno::DespedidasDetras
                    || caso.entorno == Entorno::CortadasSinSitio
                    || caso.entorno == Entorno::SinSitioNiNadie)
                pasos.start(10);
            // Lo más alto que se abre mientras vive, y cuándo suelta la consola
            // su socket.
            long masAlto = -1;
            bool suyoVisto = false;
            qint64 soltadoA = -1;
            QTimer muestra;
            QObject::connect(&muestra, &QTimer::timeout, [&] {
                if (reservaDesde >= 0)
                    masAlto = std::max(masAlto, long(*Abiertos().rbegin()));
                if (caso.soltadoAntesDe > 0 && soltadoA < 0 && cliente.Puerto() != 0) {
                    if (TieneSuSocket(cliente.Puerto()))
                        suyoVisto = true;
                    else if (suyoVisto)
                        soltadoA = vivo.elapsed();
                }
            });
            if (reservaDesde >= 0 || caso.soltadoAntesDe > 0)
                muestra.start(20);

            QVERIFY2(Esperar([&] { return cliente.Acabado(); }, caso.hasta + 5000, caso.sinGirar),
                    "la conexión sigue abierta");
            timespec cpuDespues {};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuDespues);
            const qint64 cpu = (cpuDespues.tv_sec - cpuAntes.tv_sec) * 1000
                    + (cpuDespues.tv_nsec - cpuAntes.tv_nsec) / 1000000;
            const qint64 pared = vivo.elapsed();
            muestra.stop();
            pasos.stop();
            ocupados.reset();
            for (int fd : ocupado)
                if (fd >= 0)
                    ::close(fd);
            if (caso.entorno == Entorno::SinDescriptores)
                QVERIFY2(paso == 3, qPrintable(QString::number(paso)));
            for (int fd : colgadas)
                ::close(fd);
            if (caso.entorno == Entorno::CortadasSinSitio) {
                QVERIFY2(paso == 2, qPrintable(QString::number(paso)));
                // Las cortadas ya no están; los callados y él, sí (y quizá el otro).
                QVERIFY2(vivosTras >= kCallados + 1,
                        qPrintable(QStringLiteral("%1 conectados").arg(vivosTras)));
                QVERIFY(QTest::qWaitFor(
                        [&] { return otroAcabado || (otroAcabado = otro->Avanzar({})); }, kPlazo));
                QCOMPARE(otro->recibido, Cabecera("200 OK", peq.size(), "text/plain") + peq);
            }
            const ClienteEnHilo::Resultado &r = cliente.Visto();
            if (caso.soltadoEn > 0) {
                QVERIFY2(QTest::qWaitFor([&] { return !TieneSuSocket(r.puerto); }, caso.soltadoEn),
                        "la consola no suelta su socket");
            }
            if (caso.sinGirar)
                QVERIFY2(cpu * 2 < pared,
                        qPrintable(QStringLiteral("%1 ms de CPU en %2 ms").arg(cpu).arg(pared)));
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
            if (caso.soltadoAntesDe > 0)
                QVERIFY2(soltadoA >= 0 && soltadoA <= caso.soltadoAntesDe,
                        qPrintable(QStringLiteral("soltado a los %1 ms; ").arg(soltadoA) + visto));
            if (caso.final == Final::Limpio)
                QVERIFY2(r.final && !r.Cortada(), qPrintable(visto));
            if (caso.final == Final::Corte)
                QVERIFY2(r.Cortada(), qPrintable(visto));
            QVERIFY2(r.ms >= caso.desde && r.ms <= caso.hasta, qPrintable(visto));
            if (caso.trasRespuestaDesde >= 0) {
                const qint64 tras = r.ms - r.msUltimoByte;
                QVERIFY2(tras >= caso.trasRespuestaDesde && tras <= caso.trasRespuestaHasta,
                        qPrintable(QStringLiteral("cerrada %1 ms tras su respuesta; ").arg(tras)
                                + visto));
            }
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
            for (const auto &cortada : cortadas)
                QVERIFY(QTest::qWaitFor([&] { return cortada->Acabado(); }, kPlazo));
            if (caso.tomadas >= 0) {
                // El registro se vuelca a lotes: se espera a lo que tiene que
                // haber, y un poco más, por si hubiera de más.
                const qsizetype esperadas = otrasTomadas + caso.tomadas;
                QVERIFY(QTest::qWaitFor([&] { return Tomadas() - tomadas >= esperadas; }, kPlazo));
                QTest::qWait(300);
                QCOMPARE(Tomadas() - tomadas, esperadas);
            }
            QCOMPARE(NoEncontrados(), noEncontrados);
            if (caso.entorno == Entorno::Heredados
                    || caso.entorno == Entorno::HeredadosConFicheros) {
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
