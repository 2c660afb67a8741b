#include "entorno_consola.h"
#include "ficheros_especiales.h"

#include "limite_descriptores.h"
#include "md5.h"
#include "respuesta.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Los descriptores abiertos del proceso (sin el que usa la propia lectura).
std::set<int> Abiertos()
{
    std::set<int> abiertos;
    const QDir fd(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &f : fd.entryInfoList(QDir::Files | QDir::System))
        if (!f.symLinkTarget().endsWith(QLatin1String("/fd")))
            abiertos.insert(f.fileName().toInt());
    return abiertos;
}

// Deja al proceso con solo unos pocos descriptores libres (los de arriba del
// límite que ya estén abiertos siguen valiendo), y devuelve el límite al salir.
// Con 80, los clientes caben antes de llegar a la reserva del servidor (64 como
// mucho); con menos de 4 ya no.
class PocosDescriptores
{
public:
    explicit PocosDescriptores(int libres)
    {
        ::getrlimit(RLIMIT_NOFILE, &antes);
        const std::set<int> abiertos = Abiertos();
        int fd = 0;
        for (int vistos = 0; vistos < libres; ++fd)
            vistos += abiertos.count(fd) == 0;
        rlimit limite = antes;
        limite.rlim_cur = rlim_t(fd);
        ::setrlimit(RLIMIT_NOFILE, &limite);
    }
    ~PocosDescriptores() { ::setrlimit(RLIMIT_NOFILE, &antes); }

private:
    rlimit antes;
};

// Ocupa los descriptores que quedan libres menos los que se pidan, y los
// suelta al salir.
class SinDescriptoresLibres
{
public:
    explicit SinDescriptoresLibres(int dejar = 0)
    {
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            ocupados.push_back(fd);
        for (; dejar > 0 && !ocupados.empty(); --dejar) {
            ::close(ocupados.back());
            ocupados.pop_back();
        }
    }
    ~SinDescriptoresLibres()
    {
        for (int fd : ocupados)
            ::close(fd);
    }

private:
    std::vector<int> ocupados;
};

// Ocupa los descriptores libres de debajo de desde (que tiene que estar por
// encima de todos los abiertos), y los suelta al salir: el menor libre es
// desde, y por encima de él no hay ninguno abierto.
class LibresDesde
{
public:
    explicit LibresDesde(int desde)
    {
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
            if (fd >= desde) {
                ::close(fd);
                break;
            }
            ocupados.push_back(fd);
        }
    }
    ~LibresDesde()
    {
        for (int fd : ocupados)
            ::close(fd);
    }

private:
    std::vector<int> ocupados;
};

// La reserva que mira dejaReserva.
rlim_t reservaDeLaTabla = 0;
rlim_t ReservaDeLaTabla(rlim_t)
{
    return reservaDeLaTabla;
}

// Un cliente sobre un socket creado de antemano: con los descriptores
// agotados aún puede conectar, pedir y leer.
class ClienteCrudo
{
public:
    ClienteCrudo()
        : fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
    {
    }
    ~ClienteCrudo() { Cerrar(); }

    void Conectar(quint16 puerto)
    {
        sockaddr_in direccion {};
        direccion.sin_family = AF_INET;
        direccion.sin_port = htons(puerto);
        direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<const sockaddr *>(&direccion), sizeof direccion);
    }

    quint16 PuertoLocal() const
    {
        sockaddr_in direccion {};
        socklen_t largo = sizeof direccion;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&direccion), &largo);
        return ntohs(direccion.sin_port);
    }

    // Manda la petición en cuanto puede y junta lo que llega; true cuando el
    // servidor ha cerrado.
    bool Avanzar(const QByteArray &peticion)
    {
        if (!enviada) {
            pollfd p {fd, POLLOUT, 0};
            if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT))
                enviada = ::send(fd, peticion.constData(), std::size_t(peticion.size()),
                                  MSG_NOSIGNAL)
                        == peticion.size();
            return false;
        }
        for (;;) {
            char trozo[4096];
            const ssize_t n = ::recv(fd, trozo, sizeof trozo, 0);
            if (n > 0)
                recibido.append(trozo, n);
            else
                return n == 0 || (errno != EAGAIN && errno != EINTR);
        }
    }

    void Cerrar()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    QByteArray recibido;

private:
    int fd;
    bool enviada = false;
};

// Otro proceso con conexiones abiertas al servidor que no mandan nada.
class ClientesCallados
{
public:
    ClientesCallados(quint16 puerto, int cuantos)
    {
        int tubo[2];
        if (::pipe2(tubo, O_CLOEXEC) != 0)
            return;
        const pid_t padre = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            // Muere con la prueba, aunque esta acabe mal.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != padre)
                ::_exit(1);
            // Sin los descriptores del padre: una copia de los clientes del
            // servidor no dejaría que se cerraran de verdad.
            for (int fd = 0; fd < 65536; ++fd)
                if (fd != tubo[1])
                    ::close(fd);
            sockaddr_in direccion {};
            direccion.sin_family = AF_INET;
            direccion.sin_port = htons(puerto);
            direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            for (int i = 0; i < cuantos; ++i) {
                const int s = ::socket(AF_INET, SOCK_STREAM, 0);
                if (s < 0
                        || ::connect(s, reinterpret_cast<const sockaddr *>(&direccion),
                                   sizeof direccion)
                                != 0)
                    break;
            }
            const char listo = 1;
            if (::write(tubo[1], &listo, 1) != 1)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(tubo[1]);
        char listo = 0;
        conectados = pid > 0 && ::read(tubo[0], &listo, 1) == 1;
        ::close(tubo[0]);
    }
    ~ClientesCallados()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    bool conectados = false;

private:
    pid_t pid = -1;
};

// Con pocos descriptores, la ventana de la consola no se pinta: pintar puede
// pedir hilos, y cada uno necesita un descriptor que la prueba no le deja.
class VentanaOculta
{
public:
    explicit VentanaOculta(QWidget *ventana)
        : ventana(ventana)
    {
        ventana->hide();
    }
    ~VentanaOculta() { ventana->show(); }

private:
    QWidget *ventana;
};

// Cuenta los avisos de conexiones entrantes que recibe la escucha del servidor.
class ContadorAvisos final : public QObject
{
public:
    explicit ContadorAvisos(QTcpServer &servidor)
    {
        for (QSocketNotifier *aviso : servidor.findChildren<QSocketNotifier *>())
            if (aviso->type() == QSocketNotifier::Read
                    && aviso->socket() == servidor.socketDescriptor()) {
                aviso->installEventFilter(this);
                vigilando = true;
            }
    }
    bool eventFilter(QObject *objeto, QEvent *evento) override
    {
        if (evento->type() == QEvent::SockAct)
            ++avisos;
        return QObject::eventFilter(objeto, evento);
    }

    bool vigilando = false;
    int avisos = 0;
};

// Un cliente en su propio hilo que se porta como curl: manda la petición a su
// ritmo (en tramos, con una pausa antes de cada uno tras el primero) mientras
// lee la respuesta, y acaba cuando ha leído el final y ha mandado todo. Con
// trozoSinFin, tras la petición sigue mandando trozos así (con pausaSinFin
// entre ellos) hasta que el servidor le corta.
class ClienteEnHilo
{
public:
    struct Resultado
    {
        QByteArray recibido;
        bool final = false; // leyó el cierre ordenado del servidor
        int errorAlLeer = 0;
        int errorAlEnviar = 0;
        int errorAlAcabar = 0; // SO_ERROR: un corte que no vio ni al leer ni al enviar
        qint64 enviados = 0;
    };

    ClienteEnHilo(quint16 puerto, const QByteArrayList &tramos, int pausa, int trozoSinFin = 0,
            int pausaSinFin = 0)
        : tramos(tramos)
        , pausa(pausa)
        , relleno(trozoSinFin, 'x')
        , pausaSinFin(pausaSinFin)
    {
        hilo = std::thread([this, puerto] {
            Correr(puerto);
            acabado = true;
        });
    }
    ~ClienteEnHilo()
    {
        parar = true;
        hilo.join();
    }

    bool Acabado() const { return acabado; }
    // Solo cuando ya ha acabado.
    const Resultado &Visto() const { return r; }

private:
    using Reloj = std::chrono::steady_clock;

    void Correr(quint16 puerto)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in direccion {};
        direccion.sin_family = AF_INET;
        direccion.sin_port = htons(puerto);
        direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&direccion), sizeof direccion) != 0) {
            r.errorAlEnviar = errno;
            ::close(fd);
            return;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        siguiente = Reloj::now();
        // Por si el servidor no cierra nunca: la prueba falla, no se cuelga.
        const auto limite = Reloj::now() + std::chrono::seconds(90);
        while (!parar && Reloj::now() < limite && !r.errorAlLeer) {
            const bool queda = tramo < tramos.size() || (!relleno.isEmpty() && !r.errorAlEnviar);
            if (r.errorAlEnviar && tramo < tramos.size())
                break;
            if (r.final && !queda)
                break;
            const auto ahora = Reloj::now();
            const bool toca = queda && ahora >= siguiente;
            int espera = 50;
            if (queda && !toca)
                espera = int(std::min<qint64>(50,
                        std::chrono::duration_cast<std::chrono::milliseconds>(siguiente - ahora)
                                        .count()
                                + 1));
            pollfd p {fd, short((r.final ? 0 : POLLIN) | (toca ? POLLOUT : 0)), 0};
            ::poll(&p, 1, espera);
            if (!r.final && (p.revents & (POLLIN | POLLHUP | POLLERR)))
                Leer();
            if (toca && (p.revents & (POLLOUT | POLLERR)))
                Enviar();
        }
        socklen_t largo = sizeof r.errorAlAcabar;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &r.errorAlAcabar, &largo);
        ::close(fd);
    }

    void Leer()
    {
        for (;;) {
            char trozo[65536];
            const ssize_t n = ::recv(fd, trozo, sizeof trozo, 0);
            if (n > 0) {
                r.recibido.append(trozo, n);
                continue;
            }
            if (n == 0)
                r.final = true;
            else if (errno != EAGAIN && errno != EINTR)
                r.errorAlLeer = errno;
            return;
        }
    }

    void Enviar()
    {
        const bool peticion = tramo < tramos.size();
        const QByteArray &bytes = peticion ? tramos[tramo] : relleno;
        const ssize_t n = ::send(
                fd, bytes.constData() + hecho, std::size_t(bytes.size() - hecho), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR)
                r.errorAlEnviar = errno;
            return;
        }
        r.enviados += n;
        hecho += n;
        if (hecho < bytes.size())
            return;
        hecho = 0;
        if (peticion)
            ++tramo;
        siguiente = Reloj::now()
                + std::chrono::milliseconds(
                        peticion && tramo < tramos.size() ? pausa : pausaSinFin);
    }

    const QByteArrayList tramos;
    const int pausa;
    const QByteArray relleno;
    const int pausaSinFin;
    int fd = -1;
    qsizetype tramo = 0;
    qsizetype hecho = 0;
    Reloj::time_point siguiente;
    Resultado r;
    std::atomic<bool> parar {false};
    std::atomic<bool> acabado {false};
    std::thread hilo;
};

// El máximo que el sistema deja crecer los búferes de un socket TCP (el
// tercer valor del fichero).
qint64 MaximoBufer(const char *fichero)
{
    QFile f(QString::fromLatin1(fichero));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().simplified().split(' ').value(2).toLongLong();
}

} // namespace

// El servidor HTTP de la consola, visto desde un cliente TCP de verdad.
class tst_servidor final : public QObject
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

    static QByteArray Cabecera(const QByteArray &estado, qsizetype largo, const QByteArray &tipo,
            bool sinCache = false)
    {
        QByteArray c = "HTTP/1.0 " + estado
                + "\r\nConnection: Close\r\nAccept-Ranges: bytes\r\n"
                  "Content-Length: "
                + QByteArray::number(largo) + "\r\n";
        if (sinCache)
            c += "Cache-Control: no-cache, must-revalidate\r\nExpires: Tue, 20 Dec 1988 09:42:07 "
                 "GMT\r\n";
        return c + "Content-Type: " + tipo + "\r\n\r\n";
    }

    static QByteArray B(const std::string &s) { return QByteArray::fromStdString(s); }

    static constexpr const char *kPideFd = "GET /fd.txt HTTP/1.0\r\n\r\n";

    // Cuántos sockets tiene abiertos el proceso.
    static int Sockets()
    {
        int cuantos = 0;
        const QDir fd(QStringLiteral("/proc/self/fd"));
        for (const QFileInfo &f : fd.entryInfoList(QDir::Files | QDir::System))
            cuantos += f.symLinkTarget().contains(QLatin1String("socket:"));
        return cuantos;
    }

private slots:
    void initTestCase()
    {
        IniciarRecursos();
        qunsetenv("QUIBZELT_SITIO");
        e = std::make_unique<EntornoConsola>(true);
        QCOMPARE(e->consola->dimeTCPort(), 0L);
        e->consola->AbreTCP();
        QVERIFY(e->consola->servidorTcp.isListening());
        QVERIFY(e->consola->dimeTCPort() >= 80);
    }

    void abrirYCerrar()
    {
        CONSOLA &c = *e->consola;
        const long puerto = c.dimeTCPort();
        const std::string url = "http://localhost:" + std::to_string(puerto) + "/";
        QCOMPARE(c.urlBandeja, url);
        const QString abierto = QStringLiteral("TCP:%1").arg(puerto);
        QCOMPARE(e->Valores(abierto),
                QStringList {QStringLiteral("TCP abierto en puerto %1").arg(puerto)});

        // Abrir lo que ya escucha no cambia nada ni deja rastro.
        c.AbreTCP();
        QCOMPARE(c.dimeTCPort(), puerto);
        QCOMPARE(e->Valores(abierto).size(), 1);

        c.CierraTCP();
        QCOMPARE(c.dimeTCPort(), 0L);
        QVERIFY(!c.servidorTcp.isListening());
        QCOMPARE(c.urlBandeja, url);
        c.CambiarURLICO("http://otra/");
        QCOMPARE(c.urlBandeja, std::string("http://otra/"));

        // Reabierto desde el 80: cada conexión se atiende una sola vez.
        c.AbreTCP();
        QVERIFY(c.dimeTCPort() >= 80);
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
        quint16 ocupado = 80;
        while (!otro.listen(QHostAddress::AnyIPv4, ocupado))
            ++ocupado;
        c.AbreTCP();
        QVERIFY(c.dimeTCPort() > ocupado);
        const std::vector<EntradaLeida> registro = e->Registro();
        int error = -1, abierto = -1;
        for (int i = 0; i < int(registro.size()); ++i) {
            if (error < 0 && registro[i].evento == "TCP"
                    && registro[i].valor == QStringLiteral("Error al abrir el TCP/%1").arg(ocupado))
                error = i;
            if (abierto < 0 && registro[i].evento == QStringLiteral("TCP:%1").arg(c.dimeTCPort()))
                abierto = i;
        }
        QVERIFY(error >= 0);
        QVERIFY(abierto >= 0);
        QVERIFY(abierto < error); // lo más nuevo arriba
        QCOMPARE(registro[abierto].valor,
                QStringLiteral("TCP abierto en puerto %1").arg(c.dimeTCPort()));
        QVERIFY(e->Pedir("GET / HTTP/1.0\r\n\r\n").startsWith("HTTP/1.0 "));
    }

    void respuestasExactas_data()
    {
        QTest::addColumn<QByteArray>("peticion");
        QTest::addColumn<QByteArray>("respuesta");

        QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01", 20);
        png += QByteArray(300, '\0') + "fin";
        e->Escribir(QStringLiteral("index.html"), "<p>inicio</p>");
        e->Escribir(QStringLiteral("img/a.png"), png);
        e->Escribir(QStringLiteral("img/F.PNG"), "mayus");
        e->Escribir(QStringLiteral("a b.txt"), "espacio");
        e->Escribir(QStringLiteral("vacio.txt"), "");
        e->Escribir(QStringLiteral("vacio.qsc"), "");
        e->Escribir(QStringLiteral("lista/uno.txt"), "u");
        QDir().mkpath(e->Raiz() + "lista/sub");

        RESPUESTA r;
        const QByteArray nada = B(r.PaginaNoEncontrada("/nada"));
        const QByteArray vacia = B(r.PaginaNoEncontrada(""));
        const QByteArray padre = B(r.PaginaNoEncontrada("/../secreto"));
        r.ResolverRuta("/lista/", e->consola.get());
        const QByteArray lista = B(r.ListarDirectorio(r.raiz + "/lista/"));

        QTest::newRow("index de la raiz") << QByteArray("GET / HTTP/1.0\r\n\r\n")
                                          << Cabecera("200 OK", 13, "text/html") + "<p>inicio</p>";
        QTest::newRow("png con NUL") << QByteArray("GET /img/a.png HTTP/1.0\r\n\r\n")
                                     << Cabecera("200 OK", png.size(), "image/png") + png;
        QTest::newRow("extension en mayusculas") << QByteArray("GET /img/F.PNG HTTP/1.0\r\n\r\n")
                                                 << Cabecera("200 OK", 5, "text/html") + "mayus";
        QTest::newRow("por nombre base sin tipo") << QByteArray(
                "GET /img/a HTTP/1.0\r\n\r\n") << Cabecera("200 OK", png.size(), "text/html") + png;
        QTest::newRow("mas es espacio") << QByteArray("GET /a+b.txt HTTP/1.0\r\n\r\n")
                                        << Cabecera("200 OK", 7, "text/plain") + "espacio";
        QTest::newRow("%3F parte la ruta") << QByteArray("GET /index.html%3Fx=1 HTTP/1.0\r\n\r\n")
                                           << Cabecera("200 OK", 13, "text/html") + "<p>inicio</p>";
        QTest::newRow("fichero vacio") << QByteArray("GET /vacio.txt HTTP/1.0\r\n\r\n")
                                       << Cabecera("200 OK", 0, "text/plain");
        QTest::newRow("script vacio") << QByteArray("GET /vacio.qsc HTTP/1.0\r\n\r\n")
                                      << Cabecera("200 OK", 1, "text/html", true) + " ";
        QTest::newRow("no encontrado")
                << QByteArray("GET /nada HTTP/1.0\r\n\r\n")
                << Cabecera("404 Not Found", nada.size(), "text/html") + nada;
        QTest::newRow("fuera de la carpeta")
                << QByteArray("GET /../secreto HTTP/1.0\r\n\r\n")
                << Cabecera("404 Not Found", padre.size(), "text/html") + padre;
        QTest::newRow("sin espacios") << QByteArray(
                "basura") << Cabecera("404 Not Found", vacia.size(), "text/html") + vacia;
        QTest::newRow("listado") << QByteArray("GET /lista/ HTTP/1.0\r\n\r\n")
                                 << Cabecera("200 OK", lista.size(), "text/html") + lista;
        const QByteArray conBarra = B(r.PaginaCarpetaConBarra("/lista", ""));
        QTest::newRow("carpeta sin barra final")
                << QByteArray("GET /lista HTTP/1.0\r\n\r\n")
                << Cabecera("200 OK", conBarra.size(), "text/html") + conBarra;
    }

    void respuestasExactas()
    {
        QFETCH(QByteArray, peticion);
        QFETCH(QByteArray, respuesta);
        QCOMPARE(e->Pedir(peticion), respuesta);
        QCOMPARE(e->Valores(QStringLiteral("TCP:80:strData")).value(0),
                QString::fromLatin1(peticion));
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
        QDir().mkpath(e->Raiz() + "x'<y>&\"z w");
        QDir().mkpath(e->Raiz() + QStringLiteral("a\u00F1o"));

        QTest::newRow("carpeta") << QByteArray("/c") << QByteArray("./c/") << QByteArray("c/");
        QTest::newRow("con index") << QByteArray("/ci") << QByteArray("./ci/") << QByteArray("ci/");
        QTest::newRow("con index de script, que no corre")
                << QByteArray("/cs") << QByteArray("./cs/") << QByteArray("cs/");
        // La página es HTML, sea cual sea la extensión del índice.
        QTest::newRow("con index de texto")
                << QByteArray("/ct") << QByteArray("./ct/") << QByteArray("ct/");
        QTest::newRow("dentro de otra")
                << QByteArray("/c/sub") << QByteArray("./sub/") << QByteArray("sub/");
        QTest::newRow("nombre que pide escape")
                << QByteArray("/x%27%3Cy%3E%26%22z+w") << QByteArray("./x%27%3Cy%3E%26%22z%20w/")
                << QByteArray("x&#39;&lt;y&gt;&amp;&quot;z w/");
        QTest::newRow("letra no ASCII")
                << QByteArray("/a%F1o") << QByteArray("./a%F1o/") << QByteArray("a\xF1o/");
        QTest::newRow("con consulta") << QByteArray("/c?a=1&b=x+y")
                                      << QByteArray("./c/?a=1&amp;b=x%20y") << QByteArray("c/");
        QTest::newRow("consulta que cierra el atributo")
                << QByteArray("/c?q=%27%3E%3Cb%3E") << QByteArray("./c/?q=%27%3E%3Cb%3E")
                << QByteArray("c/");
        QTest::newRow("otra maquina en la consulta")
                << QByteArray("/c?//otra.ejemplo/") << QByteArray("./c/?%2F%2Fotra.ejemplo%2F")
                << QByteArray("c/");
        QTest::newRow("punto final")
                << QByteArray("/c/.") << QByteArray("././") << QByteArray("./");
    }

    void carpetaSinBarra()
    {
        QFETCH(QByteArray, objetivo);
        QFETCH(QByteArray, destino);
        QFETCH(QByteArray, texto);

        const QByteArray respuesta = e->Pedir("GET " + objetivo + " HTTP/1.0\r\n\r\n");
        const qsizetype fin = respuesta.indexOf("\r\n\r\n") + 4;
        const QByteArray cuerpo = respuesta.mid(fin);
        QCOMPARE(respuesta.left(fin), Cabecera("200 OK", cuerpo.size(), "text/html"));
        QVERIFY2(cuerpo.contains("<meta http-equiv='refresh' content='0; url=" + destino + "'/>"),
                cuerpo.constData());
        QVERIFY2(
                cuerpo.contains("<a href='" + destino + "'>" + texto + "</a>"), cuerpo.constData());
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
        QVERIFY(CrearEspecial(tipo, e->Raiz() + nombre));
        const QByteArray respuesta = e->Pedir("GET /" + nombre.toLatin1() + " HTTP/1.0\r\n\r\n");
        QFile::remove(e->Raiz() + nombre);
        QCOMPARE(respuesta, Cabecera("200 OK", 0, "text/plain"));
    }

    void partesDeLaPeticion_data()
    {
        QTest::addColumn<QByteArray>("peticion");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("consulta");
        QTest::addColumn<QString>("ruta");
        QTest::addColumn<QString>("referente");

        QTest::newRow("completa") << QByteArray("GET /a/b.qsc?x=1&y=%41+%2B HTTP/1.0\r\nReferer: "
                                                "http://maquina.ejemplo:8080/p?q=1\r\n\r\n")
                                  << "/a/b.qsc?x=1&y=A +"
                                  << "x=1&y=A +"
                                  << "/a/b.qsc"
                                  << "maquina.ejemplo:8080";
        QTest::newRow("dos interrogaciones")
                << QByteArray("GET /p?uno?dos HTTP/1.0\r\n\r\n") << "/p?uno?dos"
                << "uno"
                << "/p"
                << "";
        QTest::newRow("interrogacion codificada")
                << QByteArray("GET /a+b%3Fc=d HTTP/1.0\r\n\r\n") << "/a b?c=d"
                << "c=d"
                << "/a b"
                << "";
        QTest::newRow("sin segundo espacio") << QByteArray("GET /x?k") << "/x?k"
                                             << "k"
                                             << "/x"
                                             << "";
        QTest::newRow("sin espacios") << QByteArray("GET") << ""
                                      << ""
                                      << ""
                                      << "";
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

        QVERIFY(e->Pedir(peticion).startsWith("HTTP/1.0 "));
        QCOMPARE(e->Valores(QStringLiteral("TCP:80:uri")).value(0), uri);
        QCOMPARE(e->Valores(QStringLiteral("TCP:80:gete")).value(0), consulta);
        QCOMPARE(e->Valores(QStringLiteral("TCP:80:ruta")).value(0), ruta);
        QCOMPARE(e->Valores(QStringLiteral("TCP:80:refe")).value(0), referente);
    }

    void ordenDelRegistro()
    {
        QTcpSocket cliente;
        cliente.connectToHost(QHostAddress::LocalHost, quint16(e->consola->dimeTCPort()));
        QVERIFY(QTest::qWaitFor(
                [&] { return cliente.state() == QAbstractSocket::ConnectedState; }, kPlazo));
        const quint16 local = cliente.localPort();
        cliente.write("GET /una.txt HTTP/1.0\r\n\r\n");
        QVERIFY(QTest::qWaitFor(
                [&] { return cliente.state() == QAbstractSocket::UnconnectedState; }, kPlazo));

        QStringList eventos;
        const std::vector<EntradaLeida> registro = e->Registro();
        for (int i = 7; i >= 0; --i)
            eventos << registro[i].evento;
        const QStringList esperados = {"TCP:80", "TCP:80:strData", "TCP:80:uri", "TCP:80:gete",
                "TCP:80:ruta", "TCP:80:refe", "TCP:80:rutaReal", "TCP:80:retData"};
        QCOMPARE(eventos, esperados);
        QCOMPARE(registro[7].valor, QStringLiteral("127.0.0.1:%1").arg(local));
        QCOMPARE(registro[1].valor, e->Raiz().chopped(1) + "/una.txt");
    }

    // Un fichero grande sale entero y tal cual aunque el cliente lea despacio,
    // y es lo mismo que da la respuesta preparada sin socket.
    void ficheroGrandeATrozos()
    {
        QByteArray grande(5 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < grande.size(); ++i)
            grande[i] = char(1 + ((i * 7919) >> 3) % 255);
        e->Escribir(QStringLiteral("grande.bin"), grande);
        const QByteArray peticion = "GET /grande.bin HTTP/1.0\r\n\r\n";
        const QByteArray esperada
                = Cabecera("200 OK", grande.size(), "application/octet-stream") + grande;

        QCOMPARE(e->consola->AtenderPeticion(peticion).Completa(), esperada);

        QTcpSocket cliente;
        cliente.connectToHost(QHostAddress::LocalHost, quint16(e->consola->dimeTCPort()));
        QVERIFY(QTest::qWaitFor(
                [&] { return cliente.state() == QAbstractSocket::ConnectedState; }, kPlazo));
        cliente.write(peticion);
        // Sin leer durante un rato: el servidor tiene que esperar a que haya sitio.
        QTest::qWait(300);
        QByteArray recibido;
        QVERIFY(QTest::qWaitFor(
                [&] {
                    recibido += cliente.readAll();
                    return cliente.state() == QAbstractSocket::UnconnectedState;
                },
                kPlazo));
        recibido += cliente.readAll();
        QCOMPARE(recibido.size(), esperada.size());
        QVERIFY(recibido == esperada);

        // El registro guarda el principio de la respuesta y su largo total.
        const QString visto = e->Valores(QStringLiteral("TCP:80:retData")).value(0);
        QVERIFY(visto.startsWith(QString::fromLatin1(esperada.left(4096))));
        QVERIFY(!visto.contains(QString::fromLatin1(esperada.left(4097))));
        QVERIFY2(visto.contains(QString::number(esperada.size())), qPrintable(visto.right(60)));
    }

    // Un fichero que mengua mientras sale no cuelga la conexión: se cierra con
    // lo que hubo, y el cliente ve que falta cuerpo.
    void ficheroQueMenguaAlSalir()
    {
        const qsizetype largo = 48 * 1024 * 1024;
        e->Escribir(QStringLiteral("mengua.bin"), QByteArray(largo, 'm'));
        QTcpSocket cliente;
        cliente.connectToHost(QHostAddress::LocalHost, quint16(e->consola->dimeTCPort()));
        QVERIFY(QTest::qWaitFor(
                [&] { return cliente.state() == QAbstractSocket::ConnectedState; }, kPlazo));
        cliente.setReadBufferSize(64 * 1024);
        cliente.write("GET /mengua.bin HTTP/1.0\r\n\r\n");
        QVERIFY(QTest::qWaitFor([&] { return cliente.bytesAvailable() > 0; }, kPlazo));
        QFile fichero(e->Raiz() + "mengua.bin");
        QVERIFY(fichero.resize(1024 * 1024));
        qint64 recibidos = 0;
        QVERIFY(QTest::qWaitFor(
                [&] {
                    recibidos += cliente.read(1 << 20).size();
                    return cliente.state() == QAbstractSocket::UnconnectedState;
                },
                kPlazo));
        recibidos += cliente.readAll().size();
        QVERIFY(recibidos > 0);
        QVERIFY(recibidos < largo);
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

        const auto Bytes = [](qsizetype largo, char desde, int letras) {
            QByteArray b(largo, Qt::Uninitialized);
            for (qsizetype i = 0; i < largo; ++i)
                b[i] = char(desde + (i * 7919 >> 5) % letras);
            return b;
        };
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
            QTest::addRow("entera, %s", p.nombre)
                    << QByteArrayList {"GET " + p.ruta + " HTTP/1.0\r\n\r\n"} << 0 << p.respuesta;
            QTest::addRow("en dos tramos, %s", p.nombre)
                    << QByteArrayList {"GET " + p.ruta + " HTTP/1.0\r\n", "\r\n"} << 200
                    << p.respuesta;
            const QByteArray conCuerpo
                    = "POST " + p.ruta + " HTTP/1.0\r\nContent-Length: 1048576\r\n\r\n" + cuerpo;
            QTest::addRow("con un cuerpo de 1 MiB, %s", p.nombre)
                    << QByteArrayList {conCuerpo} << 0 << p.respuesta;
        }
    }

    void respuestaEnteraConBytesSinLeer()
    {
        QFETCH(QByteArrayList, tramos);
        QFETCH(int, pausa);
        QFETCH(QByteArray, respuesta);

        const qsizetype peticiones = e->Valores(QStringLiteral("TCP:80:strData")).size();
        const int sockets = Sockets();
        ClienteEnHilo cliente(quint16(e->consola->dimeTCPort()), tramos, pausa);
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

    void nombreUsuario_data()
    {
        QTest::addColumn<QByteArray>("username");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("nombre");

        QTest::newRow("USERNAME") << QByteArray("ana") << QByteArray("luis") << QByteArray("ana");
        QTest::newRow("USER si falta USERNAME")
                << QByteArray() << QByteArray("luis") << QByteArray("luis");
        QTest::newRow("ninguno") << QByteArray() << QByteArray() << QByteArray();
    }

    void nombreUsuario()
    {
        QFETCH(QByteArray, username);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, nombre);

        const QByteArray antesUsername = qgetenv("USERNAME"), antesUser = qgetenv("USER");
        username.isNull() ? qunsetenv("USERNAME") : qputenv("USERNAME", username);
        user.isNull() ? qunsetenv("USER") : qputenv("USER", user);
        const std::string valor = e->consola->mostrarNombreUsuario();
        qputenv("USERNAME", antesUsername);
        qputenv("USER", antesUser);

        QCOMPARE(valor.size(), size_t(34));
        QCOMPARE(valor, "{" + md5(nombre.toStdString()) + "}");
    }
};

QTEST_MAIN(tst_servidor)
#include "tst_servidor.moc"
