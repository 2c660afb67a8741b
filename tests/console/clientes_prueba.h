#pragma once

// Clientes y ayudas de las pruebas de conexiones: clientes crudos, en su hilo o
// en otro proceso, y el manejo de los descriptores del proceso.

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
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

// Conecta el socket al puerto dado de la propia máquina; da lo que da connect.
inline int ConectarLocal(int fd, quint16 puerto)
{
    sockaddr_in direccion {};
    direccion.sin_family = AF_INET;
    direccion.sin_port = htons(puerto);
    direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<const sockaddr *>(&direccion), sizeof direccion);
}

// Los descriptores abiertos del proceso (sin el que usa la propia lectura).
inline std::set<int> Abiertos()
{
    std::set<int> abiertos;
    const QDir fd(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &f : fd.entryInfoList(QDir::Files | QDir::System))
        if (!f.symLinkTarget().endsWith(QLatin1String("/fd")))
            abiertos.insert(f.fileName().toInt());
    return abiertos;
}

// Bytes de contenido conocido: largo bytes desde la letra dada, entre tantas letras.
inline QByteArray Bytes(qsizetype largo, char desde, int letras)
{
    QByteArray b(largo, Qt::Uninitialized);
    for (qsizetype i = 0; i < largo; ++i)
        b[i] = char(desde + (i * 7919 >> 5) % letras);
    return b;
}

// Cuántos sockets tiene abiertos el proceso.
inline int Sockets()
{
    int cuantos = 0;
    const QDir fd(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &f : fd.entryInfoList(QDir::Files | QDir::System))
        cuantos += f.symLinkTarget().contains(QLatin1String("socket:"));
    return cuantos;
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
        ConectarLocal(fd, puerto);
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

// Otro proceso con cuantos clientes conectados al puerto, cada uno tras mandar
// lo que diga peticion (nada, si está vacía; con antesDePedir, la manda cada
// uno ese rato, en ms, después de conectarse todos); mientras vive, cada cierto
// rato (goteo ms; 0 para nunca) manda un byte más por cada uno, sin leer nada
// ni cerrar. Sin los descriptores del padre: una copia de los clientes del
// servidor no dejaría que se cerraran de verdad.
class ClientesEnOtroProceso
{
public:
    ClientesEnOtroProceso(quint16 puerto, int cuantos, const QByteArray &peticion, int goteo,
            int antesDePedir = 0)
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
            for (int fd = 0; fd < 65536; ++fd)
                if (fd != tubo[1])
                    ::close(fd);
            ::signal(SIGPIPE, SIG_IGN);
            Hijo(tubo[1], puerto, cuantos, peticion, goteo, antesDePedir);
        }
        ::close(tubo[1]);
        char listo = 0;
        conectados = pid > 0 && ::read(tubo[0], &listo, 1) == 1;
        ::close(tubo[0]);
    }
    ~ClientesEnOtroProceso()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    bool conectados = false;

private:
    [[noreturn]] static void Hijo(int aviso, quint16 puerto, int cuantos,
            const QByteArray &peticion, int goteo, int antesDePedir)
    {
        std::vector<int> conexiones;
        const auto Pedir = [&](int s) {
            if (!peticion.isEmpty()
                    && ::send(s, peticion.constData(), std::size_t(peticion.size()), MSG_NOSIGNAL)
                            != peticion.size()
                    && antesDePedir == 0)
                ::_exit(1);
        };
        for (int i = 0; i < cuantos; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            if (s < 0 || ConectarLocal(s, puerto) != 0)
                break;
            if (antesDePedir == 0)
                Pedir(s);
            conexiones.push_back(s);
        }
        const char listo = 1;
        if (::write(aviso, &listo, 1) != 1)
            ::_exit(1);
        if (antesDePedir > 0) {
            // (A quien la consola ya cerró, la petición no le llega.)
            ::usleep(useconds_t(antesDePedir) * 1000);
            for (int s : conexiones)
                Pedir(s);
        }
        for (;;) {
            if (goteo <= 0) {
                ::pause();
                continue;
            }
            ::usleep(useconds_t(goteo) * 1000);
            for (int s : conexiones)
                ::send(s, "x", 1, MSG_DONTWAIT);
        }
    }

    pid_t pid = -1;
};

// Conexiones abiertas al servidor que no mandan nada.
class ClientesCallados : public ClientesEnOtroProceso
{
public:
    ClientesCallados(quint16 puerto, int cuantos)
        : ClientesEnOtroProceso(puerto, cuantos, QByteArray(), 0)
    {
    }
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
// lee la respuesta, y acaba cuando ha leído el final y ha mandado todo, o
// cuando la conexión falla. Con trozoSinFin, tras la petición sigue mandando
// trozos así (con pausaSinFin entre ellos) hasta que el servidor le corta;
// con cierraEnvio, en cuanto ha mandado la petición cierra su lado de enviar
// (como nc -N). Lee todo en cuanto llega, o a su paso (leePorSegundo, en
// tramos de una décima de segundo; 0 es no leer nunca), con el búfer de
// recibir que se le dé.
class ClienteEnHilo
{
public:
    struct Conducta
    {
        QByteArrayList tramos;
        int pausa = 0;
        int trozoSinFin = 0;
        int pausaSinFin = 0;
        bool cierraEnvio = false;
        int leePorSegundo = -1; // -1: todo en cuanto llega
        int bufer = 0; // SO_RCVBUF; 0, el del sistema
        int demora = 0; // ms antes de conectar (el socket ya está hecho)
        bool seVa = false; // cierra en cuanto ha mandado la petición, sin leer
        int seVaTras = 0; // con seVa, ms tras mandarla (leyendo a su paso)
        bool corta = false; // al irse, con un corte (RST)
        // Tras el final del servidor, ms que sigue abierto (sin leer ni
        // mandar) antes de cerrar: un corte que llegue entonces se ve.
        int esperaTrasFinal = 0;
    };

    struct Resultado
    {
        QByteArray recibido;
        bool final = false; // leyó el cierre ordenado del servidor
        int errorAlLeer = 0;
        int errorAlEnviar = 0;
        int errorAlAcabar = 0; // SO_ERROR: un corte que no vio ni al leer ni al enviar
        qint64 enviados = 0;
        qint64 ms = 0; // desde que conectó hasta que acabó
        qint64 msUltimoByte = -1; // desde que conectó hasta el último byte que leyó
        quint16 puerto = 0; // el suyo, con el que le ve la consola
        // Si la conexión acabó en un corte (RST), visto de cualquier manera.
        bool Cortada() const
        {
            for (int e : {errorAlLeer, errorAlEnviar, errorAlAcabar})
                if (e == ECONNRESET || e == EPIPE)
                    return true;
            return false;
        }
    };

    ClienteEnHilo(quint16 puerto, const QByteArrayList &tramos, int pausa, int trozoSinFin = 0,
            int pausaSinFin = 0, bool cierraEnvio = false)
        : ClienteEnHilo(puerto, Conducta {tramos, pausa, trozoSinFin, pausaSinFin, cierraEnvio})
    {
    }
    ClienteEnHilo(quint16 puerto, const Conducta &conducta)
        : c(conducta)
        , relleno(conducta.trozoSinFin, 'x')
        , fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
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
    // Su puerto, en cuanto ha conectado (0 hasta entonces).
    quint16 Puerto() const { return puertoPropio; }
    // Solo cuando ya ha acabado.
    const Resultado &Visto() const { return r; }

private:
    using Reloj = std::chrono::steady_clock;

    void Correr(quint16 puerto)
    {
        if (c.demora > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(c.demora));
        if (c.bufer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &c.bufer, sizeof c.bufer);
        inicio = Reloj::now();
        if (ConectarLocal(fd, puerto) != 0) {
            r.errorAlEnviar = errno;
            ::close(fd);
            return;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        sockaddr_in propia {};
        socklen_t largoPropia = sizeof propia;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&propia), &largoPropia);
        r.puerto = ntohs(propia.sin_port);
        puertoPropio = r.puerto;
        siguiente = Reloj::now();
        siguienteLectura = siguiente;
        // Por si el servidor no cierra nunca: la prueba falla, no se cuelga.
        const auto limite = Reloj::now() + std::chrono::seconds(90);
        while (!parar && Reloj::now() < limite && !r.errorAlLeer) {
            // Tras un error al enviar se lee lo que quede, salvo quien no lee.
            const bool queda
                    = tramo < c.tramos.size() || (!relleno.isEmpty() && !r.errorAlEnviar);
            if (c.seVa && tramo == c.tramos.size()
                    && Reloj::now() >= pedida + std::chrono::milliseconds(c.seVaTras))
                break;
            if (r.errorAlEnviar && (tramo < c.tramos.size() || c.leePorSegundo == 0))
                break;
            const auto ahora = Reloj::now();
            if (r.final && !queda) {
                if (c.esperaTrasFinal <= 0)
                    break;
                if (!esperandoCorte) {
                    esperandoCorte = true;
                    finDeLaEspera = ahora + std::chrono::milliseconds(c.esperaTrasFinal);
                }
                if (ahora >= finDeLaEspera)
                    break;
            }
            const bool toca = queda && ahora >= siguiente;
            const bool lee = !r.final && c.leePorSegundo != 0 && ahora >= siguienteLectura;
            int espera = 50;
            if (queda && !toca)
                espera = std::min(espera, Hasta(siguiente));
            if (!r.final && c.leePorSegundo > 0 && !lee)
                espera = std::min(espera, Hasta(siguienteLectura));
            if (c.seVa && tramo == c.tramos.size())
                espera = std::min(espera, Hasta(pedida + std::chrono::milliseconds(c.seVaTras)));
            pollfd p {fd, short((lee ? POLLIN : 0) | (toca ? POLLOUT : 0)), 0};
            ::poll(&p, 1, espera);
            if (lee && (p.revents & (POLLIN | POLLHUP | POLLERR)))
                Leer();
            if (toca && (p.revents & (POLLOUT | POLLERR)))
                Enviar();
            // Sin leer, un corte solo se ve así.
            if (c.leePorSegundo == 0 && (p.revents & POLLERR))
                break;
        }
        r.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Reloj::now() - inicio).count();
        if (c.corta) {
            const linger ya {1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &ya, sizeof ya);
        }
        socklen_t largo = sizeof r.errorAlAcabar;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &r.errorAlAcabar, &largo);
        ::close(fd);
    }

    static int Hasta(Reloj::time_point cuando)
    {
        const auto falta
                = std::chrono::duration_cast<std::chrono::milliseconds>(cuando - Reloj::now());
        return int(std::clamp<qint64>(falta.count() + 1, 0, 50));
    }

    void Leer()
    {
        qint64 cabe = c.leePorSegundo > 0 ? std::max(1, c.leePorSegundo / 10) : -1;
        if (c.leePorSegundo > 0)
            siguienteLectura = Reloj::now() + std::chrono::milliseconds(100);
        while (cabe != 0) {
            char trozo[65536];
            const std::size_t pide = cabe < 0 ? sizeof trozo : std::min<std::size_t>(sizeof trozo, std::size_t(cabe));
            const ssize_t n = ::recv(fd, trozo, pide, 0);
            if (n > 0) {
                r.recibido.append(trozo, n);
                r.msUltimoByte = std::chrono::duration_cast<std::chrono::milliseconds>(
                        Reloj::now() - inicio)
                                         .count();
                if (cabe > 0)
                    cabe -= n;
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
        const bool peticion = tramo < c.tramos.size();
        const QByteArray &bytes = peticion ? c.tramos[tramo] : relleno;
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
        if (peticion && ++tramo == c.tramos.size())
            pedida = Reloj::now();
        if (c.cierraEnvio && tramo == c.tramos.size())
            ::shutdown(fd, SHUT_WR);
        siguiente = Reloj::now()
                + std::chrono::milliseconds(
                        peticion && tramo < c.tramos.size() ? c.pausa : c.pausaSinFin);
    }

    const Conducta c;
    const QByteArray relleno;
    int fd = -1;
    qsizetype tramo = 0;
    qsizetype hecho = 0;
    Reloj::time_point siguiente;
    Reloj::time_point siguienteLectura;
    Reloj::time_point pedida;
    Reloj::time_point inicio;
    bool esperandoCorte = false;
    Reloj::time_point finDeLaEspera;
    Resultado r;
    std::atomic<bool> parar {false};
    std::atomic<bool> acabado {false};
    std::atomic<quint16> puertoPropio {0};
    std::thread hilo;
};

// El máximo que el sistema deja crecer los búferes de un socket TCP (el
// tercer valor del fichero).
inline qint64 MaximoBufer(const char *fichero)
{
    QFile f(QString::fromLatin1(fichero));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().simplified().split(' ').value(2).toLongLong();
}

// Conexiones que mandan cada una la petición dada y después un byte cada
// medio segundo, sin leer nada ni cerrar: clientes que ya tienen su respuesta
// y siguen ahí.
class ClientesQueGotean : public ClientesEnOtroProceso
{
public:
    ClientesQueGotean(quint16 puerto, int cuantos, const QByteArray &peticion)
        : ClientesEnOtroProceso(puerto, cuantos, peticion, 500)
    {
    }
};

// Lo que ocupa en memoria este proceso (KiB).
inline qint64 MemoriaResidente()
{
    QFile estado(QStringLiteral("/proc/self/status"));
    if (!estado.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &linea : estado.readAll().split('\n'))
        if (linea.startsWith("VmRSS:"))
            return linea.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}
