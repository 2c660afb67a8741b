// La vida de una conexión del servidor HTTP: el vigía de los descriptores al
// aceptar, la lectura de la petición y su turno, el envío de la respuesta, el
// cierre sin corte y el barrido de los que callan.

#include "consola.h"

#include "limite_descriptores.h"

#include <QByteArray>
#include <QEvent>
#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string_view>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Cada cuánto se mira quién lleva demasiado callado o despidiéndose (ms).
constexpr int kBarridoClientes = 1000;
constexpr qint64 kTrozo = CONSOLA::RespuestaHttp::kTrozo;
// Conexiones que esperan a ser aceptadas durante una ráfaga.
constexpr int kColaConexiones = 1024;
// Sin sitio para más clientes y sin nadie a quien cerrar, se vuelve a mirar
// tras esta pausa (ms).
constexpr int kPausaAceptar = 100;
// Conexiones que se cierran de una vez cuando falta sitio.
constexpr std::size_t kCerrarPorFalta = 16;
// Conexiones aceptadas que QTcpServer guarda como mucho sin que se las pida
// (su valor de siempre).
constexpr int kPendientes = 30;
// Peticiones atendidas una dentro de otra (cada script que espera deja pasar
// la siguiente). Cada una gasta pila y niveles de ejecución de este hilo; con
// este tope a un script le siguen quedando niveles para sus "#ruta".
constexpr int kMaxPeticionesAnidadas = 16;
// Lo que el cliente mande tras su petición se lee y se tira, y pasados estos
// bytes se le cierra: nadie retiene la conexión mandando sin fin.
constexpr qint64 kTopeTirados = qint64(8) << 20;
// Descriptores que pueden estar abiertos por cada cliente: su socket, el
// fichero que se le manda y el que lee lo que sobra.
constexpr rlim_t kPorCliente = 3;
// Los que el resto del programa puede tener abiertos aparte de los sockets
// numerados: la pantalla, los hilos de trabajo (256 como mucho, con su aviso
// y un fichero cada uno), la bienvenida y lo que abren las bibliotecas.
constexpr rlim_t kHolgura = 2048;

// Lo que un cliente ha mandado y aún no se ha leído, también lo que sigue en el sistema.
bool TieneBytes(QTcpSocket *cliente)
{
    int enSistema = 0;
    return cliente->bytesAvailable() > 0
            || (::ioctl(int(cliente->socketDescriptor()), FIONREAD, &enSistema) == 0
                    && enSistema > 0);
}

// Los descriptores más altos, que los clientes no ocupan nunca: quedan para
// abrir ficheros, para los hilos (Qt aborta si no puede crear el aviso de
// uno) y para lo demás del programa.
rlim_t Reserva(rlim_t limite)
{
    return std::clamp<rlim_t>(limite / 16, 4, 64);
}

// El menor descriptor libre del proceso (-1 si no queda ninguno).
long MenorLibre(qintptr cualquiera)
{
    const int prueba = ::fcntl(int(cualquiera), F_DUPFD_CLOEXEC, 0);
    if (prueba >= 0)
        ::close(prueba);
    return prueba;
}

// Antes de que Qt acepte, mira que quede sitio. Sin descriptores, Qt
// reintenta en cada vuelta del bucle sin avisar: acceptError solo llega si
// el primer fallo de su escucha fue ese y no uno pasajero.
// El límite se lee aquí, una vez por aviso, y deja en limite el leído: las
// conexiones de esa ráfaga se miran con él (newConnection). Un cambio desde
// fuera (prlimit) cuenta desde el aviso siguiente.
class VigiaAceptar final : public QObject
{
public:
    VigiaAceptar(rlim_t &limite, std::function<bool()> cabe, std::function<void()> sinSitio,
            QObject *padre)
        : QObject(padre)
        , limite(limite)
        , cabe(std::move(cabe))
        , sinSitio(std::move(sinSitio))
    {
    }

    bool eventFilter(QObject *objeto, QEvent *evento) override
    {
        if (evento->type() != QEvent::SockAct)
            return QObject::eventFilter(objeto, evento);
        limite = LimiteDescriptores();
        if (cabe())
            return QObject::eventFilter(objeto, evento);
        sinSitio();
        return true;
    }

private:
    rlim_t &limite;
    std::function<bool()> cabe;
    std::function<void()> sinSitio;
};

// Si lo leído es una cabecera entera (acaba en su primera línea vacía) que no
// anuncia cuerpo: tras ella un cliente de HTTP ya no manda nada.
bool CabeceraSola(const QByteArray &datos)
{
    const std::string_view texto(datos.constData(), std::size_t(datos.size()));
    for (std::size_t inicio = 0;;) {
        const std::size_t fin = texto.find('\n', inicio);
        if (fin == std::string_view::npos)
            return false;
        std::string_view linea = texto.substr(inicio, fin - inicio);
        if (!linea.empty() && linea.back() == '\r')
            linea.remove_suffix(1);
        if (linea.empty())
            return fin + 1 == texto.size();
        static constexpr std::string_view kConCuerpo[] = {"content-length:", "transfer-encoding:"};
        for (const std::string_view nombre : kConCuerpo)
            if (linea.size() >= nombre.size()
                    && qstrnicmp(linea.data(), nombre.data(), nombre.size()) == 0)
                return false;
        inicio = fin + 1;
    }
}

// Lee y tira lo que haya en el sistema para ese descriptor, como mucho tope
// bytes. Da lo tirado, y en final si el cliente ya cerró su lado.
qint64 TirarDelSistema(int descriptor, qint64 tope, bool &final)
{
    char trozo[16384];
    qint64 tirados = 0;
    while (tirados <= tope) {
        const ssize_t leidos = ::recv(descriptor, trozo, sizeof trozo, MSG_DONTWAIT);
        if (leidos > 0) {
            tirados += leidos;
            continue;
        }
        if (leidos == 0)
            final = true;
        else if (errno == EINTR)
            continue;
        break;
    }
    return tirados;
}

// Lo que el cliente ha mandado y sigue en el sistema, leído y tirado justo
// antes de cerrar: con algo sin leer, el cierre sería un corte.
void VaciarEntrada(qintptr descriptor)
{
    int pendiente = 0;
    if (::ioctl(int(descriptor), FIONREAD, &pendiente) != 0 || pendiente <= 0)
        return;
    bool final = false;
    TirarDelSistema(int(descriptor), pendiente, final);
}

} // namespace

// Tras tomar la petición, Qt ya no lee de la conexión: leer el final de un
// cliente que solo ha cerrado su lado de enviar le haría cerrarla entera, con
// lo que aún no ha salido de la respuesta. Lo que el cliente mande desde
// entonces lo lee esto, en una copia del descriptor (el aviso de Qt no se
// toca), y se tira. Vive lo que el socket del que es hijo; su copia se cierra
// con la conexión (Soltar).
class LectorSobrante final : public QObject
{
public:
    // Sin copia si la que tocaría entra en la reserva del límite dado.
    LectorSobrante(QTcpSocket *cliente, rlim_t limite, std::function<void()> hayBytes)
        : QObject(cliente)
        , descriptor(::fcntl(int(cliente->socketDescriptor()), F_DUPFD_CLOEXEC, 0))
        , hayBytes(std::move(hayBytes))
    {
        if (!DejaReserva(descriptor, limite, Reserva))
            Soltar();
        if (descriptor < 0)
            return;
        aviso = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(aviso, &QSocketNotifier::activated, this, [this] { this->hayBytes(); });
    }
    ~LectorSobrante() override { Soltar(); }

    bool Vale() const { return descriptor >= 0; }

    // Lo que haya ahora, tirado; con el final del cliente el aviso se apaga.
    qint64 Tirar(qint64 tope, bool &final)
    {
        const qint64 tirados = TirarDelSistema(descriptor, tope, final);
        if (final)
            aviso->setEnabled(false);
        return tirados;
    }

    // Cierra la copia; puede llamarse desde su propio aviso.
    void Soltar()
    {
        if (aviso)
            aviso->setEnabled(false);
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
    }

private:
    int descriptor;
    QSocketNotifier *aviso = nullptr;
    std::function<void()> hayBytes;
};

void CONSOLA::AbreTCP()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { AbreTCP(); });
    if (servidorTcp.isListening())
        return;
    puertoTcp = 80;
    servidorTcp.setListenBacklogSize(kColaConexiones);
    servidorTcp.setMaxPendingConnections(kPendientes);
    while (!servidorTcp.listen(QHostAddress::AnyIPv4, static_cast<quint16>(puertoTcp))) {
        RegistrarEvento(kOrigen, "TCP", "Error al abrir el TCP/" + std::to_string(puertoTcp));
        if (puertoTcp >= 65535) {
            // Ningún puerto libre: el servidor sigue cerrado.
            puertoTcp = 0;
            return;
        }
        ++puertoTcp;
    }
    VigilarAceptacion();
    connect(&servidorTcp, &QTcpServer::newConnection, this, &CONSOLA::newConnection,
            Qt::UniqueConnection);
    RegistrarEvento(
            kOrigen, "TCP:" + std::to_string(puertoTcp), "TCP abierto en puerto " + std::to_string(puertoTcp));
    urlBandeja = "http://localhost:" + std::to_string(puertoTcp) + "/";
}

void CONSOLA::CierraTCP()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { CierraTCP(); });
    puertoTcp = 0;
    servidorTcp.close();
}

bool CONSOLA::ConDescriptores(const std::function<bool()> &abrir)
{
    // Sin descriptores libres, los clientes callados más viejos dejan sitio
    // y se prueba otra vez.
    return abrir()
            || ((errno == EMFILE || errno == ENFILE) && LiberarDescriptores(kCerrarPorFalta)
                    && abrir());
}

bool CONSOLA::LejosDelLimite(rlim_t limite) const
{
    // Cada descriptor nuevo es el menor libre, así que el menor libre no pasa
    // de cuántos hay abiertos: con sitio de sobra para todos los que puede
    // haber, no hace falta preguntar al sistema en cada conexión.
    if (limite == RLIM_INFINITY)
        return true;
    const rlim_t abiertos = kPorCliente * clientesTcp.size() + socketsAbiertos + kHolgura;
    return abiertos + Reserva(limite) < limite;
}

bool CONSOLA::CabeOtro(qintptr cualquiera, rlim_t limite) const
{
    return LejosDelLimite(limite) || DejaReserva(MenorLibre(cualquiera), limite, Reserva);
}

void CONSOLA::newConnection()
{
    QTcpSocket *cliente = servidorTcp.nextPendingConnection();
    if (!cliente)
        return;
    // Sin sender(): con mil clientes abiertos, buscar quién envía recorre a todos.
    connect(cliente, &QTcpSocket::readyRead, this, [this, cliente] { LeerPeticion(cliente); });
    connect(cliente, &QTcpSocket::disconnected, cliente, [this, cliente] {
        OlvidarCliente(cliente);
        BorrarCliente(cliente);
    });

    if (!barridoClientes) {
        barridoClientes = new QTimer(this);
        barridoClientes->setInterval(kBarridoClientes);
        connect(barridoClientes, &QTimer::timeout, this, &CONSOLA::BarrerClientes);
        relojClientes.start();
    }
    clientesTcp[cliente] = ActividadCliente{relojClientes.elapsed(), 0, nullptr, 0};
    if (!barridoClientes->isActive())
        barridoClientes->start();
    // Si el siguiente que se dé ya entraría en la reserva, se deja sitio antes
    // de aceptar a otro. Los de debajo de su descriptor están todos en uso,
    // pero el de encima puede estarlo también (el de otro cliente, cuando este
    // tomó el de uno que se cerró): cerca del límite se mira cuál es el menor
    // libre de verdad.
    if (!CabeOtro(cliente->socketDescriptor(), limiteAlAceptar))
        FaltanDescriptores(true, cliente);

    RegistrarEvento(kOrigen, "TCP:80",
            cliente->peerAddress().toString().toStdString() + ":"
                    + std::to_string(cliente->peerPort()));
}

void CONSOLA::VigilarAceptacion()
{
    if (!vigiaAceptar) {
        vigiaAceptar = new VigiaAceptar(
                limiteAlAceptar,
                [this] { return CabeOtro(servidorTcp.socketDescriptor(), limiteAlAceptar); },
                [this] { FaltanDescriptores(true); }, this);
        connect(&servidorTcp, &QTcpServer::acceptError, this,
                [this](QAbstractSocket::SocketError error) {
                    // Qt ha dejado de aceptar, y no vuelve solo.
                    FaltanDescriptores(error == QAbstractSocket::SocketResourceError);
                });
    }
    limiteAlAceptar = LimiteDescriptores();
    // Cada escucha nueva trae su propio aviso de conexiones entrantes.
    const qintptr escucha = servidorTcp.socketDescriptor();
    for (QSocketNotifier *aviso : servidorTcp.findChildren<QSocketNotifier *>())
        if (aviso->type() == QSocketNotifier::Read && aviso->socket() == escucha)
            aviso->installEventFilter(vigiaAceptar);
}

void CONSOLA::FaltanDescriptores(bool cerrarCallados, QTcpSocket *recien)
{
    // Sin pendientes admitidas, Qt corta también la ráfaga que esté aceptando.
    servidorTcp.setMaxPendingConnections(0);
    servidorTcp.pauseAccepting();
    // Cerrados los que ya tienen su respuesta o los clientes más viejos que no
    // han mandado nada, se sigue en la próxima vuelta; si no hay ninguno, tras
    // una pausa y sin reintentar en vano mientras tanto.
    const bool cerrados = cerrarCallados && LiberarDescriptores(kCerrarPorFalta, recien);
    if (!reanudarAceptar) {
        reanudarAceptar = new QTimer(this);
        reanudarAceptar->setSingleShot(true);
        connect(reanudarAceptar, &QTimer::timeout, this, &CONSOLA::ReanudarAceptacion);
    }
    if (cerrados || !reanudarAceptar->isActive())
        reanudarAceptar->start(cerrados ? 0 : kPausaAceptar);
}

void CONSOLA::ReanudarAceptacion()
{
    limiteAlAceptar = LimiteDescriptores();
    if (servidorTcp.isListening() && !CabeOtro(servidorTcp.socketDescriptor(), limiteAlAceptar))
        return FaltanDescriptores(true);
    servidorTcp.setMaxPendingConnections(kPendientes);
    servidorTcp.resumeAccepting();
}

bool CONSOLA::LiberarDescriptores(std::size_t cuantos, QTcpSocket *respetar)
{
    std::size_t cerrados = 0;
    // Primero los que ya tienen su respuesta entera y solo esperan a que
    // cierre el cliente, del que más lleva esperando al último.
    if (despedidas > 0) {
        std::vector<std::pair<qint64, QTcpSocket *>> despidiendo;
        for (const auto &[cliente, actividad] : clientesTcp)
            if (actividad.despedida >= 0)
                despidiendo.emplace_back(actividad.despedida, cliente);
        std::sort(despidiendo.begin(), despidiendo.end());
        for (const auto &[desde, cliente] : despidiendo) {
            if (cerrados == cuantos)
                return true;
            CerrarSinCorte(cliente);
            ++cerrados;
        }
    }
    // Luego los que no han mandado nada, del más viejo al más nuevo. El más
    // nuevo se queda: puede que su petición aún no haya llegado. A los que
    // esperan una respuesta no se les toca.
    std::vector<std::pair<qint64, QTcpSocket *>> callados;
    for (const auto &[cliente, actividad] : clientesTcp)
        if (!actividad.pidio && cliente != respetar)
            callados.emplace_back(actividad.ultima, cliente);
    std::sort(callados.begin(), callados.end());
    if (!respetar && !callados.empty())
        callados.pop_back();
    for (const auto &[ultima, cliente] : callados) {
        if (cerrados == cuantos)
            break;
        if (TieneBytes(cliente))
            continue;
        SoltarCliente(cliente);
        ++cerrados;
    }
    return cerrados > 0;
}

void CONSOLA::BarrerClientes()
{
    // Solo cae el que calla: ni lee nada ni deja salir lo que tiene por enviar.
    const qint64 ahora = relojClientes.elapsed();
    std::vector<QTcpSocket *> mudos;
    std::vector<QTcpSocket *> despedidos;
    for (auto &[cliente, actividad] : clientesTcp) {
        if (actividad.despedida >= 0) {
            // Ya tiene su respuesta entera: se le espera solo un rato.
            if (ahora - actividad.despedida >= esperaDespedida)
                despedidos.push_back(cliente);
            continue;
        }
        const qint64 pendiente = cliente->bytesToWrite();
        if (pendiente != actividad.pendiente || actividad.enEspera || actividad.atendiendo) {
            // Los que esperan turno o respuesta no callan: nos esperan a nosotros.
            actividad.pendiente = pendiente;
            actividad.ultima = ahora;
        } else if (ahora - actividad.ultima >= esperaCliente) {
            mudos.push_back(cliente);
        }
    }
    for (QTcpSocket *cliente : mudos)
        SoltarCliente(cliente);
    for (QTcpSocket *cliente : despedidos)
        CerrarSinCorte(cliente);
    if (clientesTcp.empty())
        barridoClientes->stop();
}

void CONSOLA::readFortune()
{
    if (QTcpSocket *cliente = qobject_cast<QTcpSocket *>(sender()))
        LeerPeticion(cliente);
}

void CONSOLA::LeerPeticion(QTcpSocket *cliente)
{
    const auto actividad = clientesTcp.find(cliente);
    if (actividad != clientesTcp.end()) {
        // Una conexión lleva una sola petición (Qt ya no lee tras tomarla).
        if (actividad->second.tomada)
            return;
        actividad->second.pidio = true;
    }
    const bool enCola = actividad != clientesTcp.end() && actividad->second.enEspera;
    if (peticionesAnidadas >= kMaxPeticionesAnidadas || enCola) {
        if (actividad != clientesTcp.end() && !enCola) {
            actividad->second.enEspera = true;
            peticionesEnEspera.emplace_back(cliente);
        }
        // Espera turno con lo que ya mandó, que será su petición; lo que
        // mande mientras tanto lo retiene el sistema, no la memoria de aquí.
        if (const qint64 hay = cliente->bytesAvailable(); hay > 0 && cliente->readBufferSize() == 0)
            cliente->setReadBufferSize(hay);
        return;
    }
    AtenderCliente(cliente);
    // Al acabar una, las que esperaban entran mientras quepan, las más viejas primero.
    while (peticionesAnidadas < kMaxPeticionesAnidadas && !peticionesEnEspera.empty()) {
        QPointer<QTcpSocket> siguiente = peticionesEnEspera.front();
        peticionesEnEspera.pop_front();
        if (!siguiente)
            continue;
        const auto suya = clientesTcp.find(siguiente.data());
        if (suya != clientesTcp.end())
            suya->second.enEspera = false;
        AtenderCliente(siguiente);
    }
}

void CONSOLA::AtenderCliente(QTcpSocket *socket)
{
    QPointer<QTcpSocket> cliente = socket;
    // Mientras se le atiende no se borra: un script que espera deja correr
    // el bucle de eventos, y un borrado diferido se haría dentro, con el
    // socket aún en uso más abajo en la pila. Si se fue mientras tanto, se
    // borra al acabar.
    struct EnCurso
    {
        CONSOLA &c;
        QTcpSocket *socket;
        EnCurso(CONSOLA &c, QTcpSocket *socket) : c(c), socket(socket)
        {
            ++c.peticionesAnidadas;
            c.clientesEnCurso.push_back(socket);
        }
        ~EnCurso()
        {
            --c.peticionesAnidadas;
            c.clientesEnCurso.erase(
                    std::find(c.clientesEnCurso.begin(), c.clientesEnCurso.end(), socket));
            if (!c.clientesTcp.count(socket))
                c.BorrarCliente(socket);
        }
    } enCurso(*this, socket);
    // Lo justo que hay es la petición. Se mira sin sacarlo: con el búfer de
    // lectura lleno, Qt deja de leer de la conexión (LectorSobrante).
    const qint64 hay = cliente->bytesAvailable();
    const QByteArray datos = cliente->peek(hay);
    if (datos.isEmpty()) {
        RegistrarEvento(kOrigen, "TCP:80", "error");
        return;
    }
    cliente->setReadBufferSize(datos.size());
    if (const auto actividad = clientesTcp.find(cliente.data());
            actividad != clientesTcp.end()) {
        ActividadCliente &a = actividad->second;
        a.ultima = relojClientes.elapsed();
        a.tomada = true;
        a.atendiendo = true;
        a.sinMas = CabeceraSola(datos);
        // Quien aún puede mandar algo (el resto de una cabecera a trozos, un
        // cuerpo) se lee y se tira mientras corre su script y sale su respuesta.
        if (!a.sinMas) {
            auto *lector = new LectorSobrante(
                    socket, limiteAlAceptar, [this, socket] { LeerSobrante(socket); });
            if (lector->Vale())
                a.lector = lector;
            else
                delete lector;
        }
    }

    RespuestaHttp respuesta = AtenderPeticion(datos);

    // La cabecera y el principio del cuerpo van juntos; lo que quede de un
    // fichero (porLeer) se lee a trozos mientras sale.
    QByteArray primero;
    const qint64 total = respuesta.cabecera.size() + respuesta.largoCuerpo;
    qint64 porLeer = 0;
    if (respuesta.fichero) {
        const qint64 trozo = std::min(respuesta.largoCuerpo, kTrozo);
        primero.reserve(respuesta.cabecera.size() + trozo);
        primero.append(respuesta.cabecera);
        primero.resize(respuesta.cabecera.size() + trozo);
        const qint64 leidos
                = respuesta.fichero->read(primero.data() + respuesta.cabecera.size(), trozo);
        primero.truncate(respuesta.cabecera.size() + std::max<qint64>(leidos, 0));
        porLeer = leidos < trozo ? 0 : respuesta.largoCuerpo - trozo;
    } else {
        primero.reserve(total);
        primero.append(respuesta.cabecera);
        primero.append(respuesta.cuerpo);
    }

    // Un script que deja correr el bucle de eventos puede ver cerrarse al cliente.
    if (cliente && cliente->state() == QAbstractSocket::ConnectedState)
        EnviarRespuesta(cliente, primero, respuesta, porLeer);
    // Sin la respuesta entera: el registro solo guarda su principio.
    RegistrarBytes(
            "TCP:80:retData", primero.constData(), std::size_t(primero.size()), std::size_t(total));
    // Lo que el sistema acepte sale ya, sin esperar otra vuelta del bucle; el
    // registro ya tiene la respuesta cuando el cliente la recibe.
    if (cliente && cliente->state() != QAbstractSocket::UnconnectedState) {
        cliente->flush();
        SeguirEnviando(cliente);
    }
}

void CONSOLA::EnviarRespuesta(QTcpSocket *cliente, const QByteArray &primero,
        RespuestaHttp &respuesta, qint64 porLeer)
{
    const auto actividad = clientesTcp.find(cliente);
    if (actividad == clientesTcp.end()) {
        cliente->write(primero);
        cliente->disconnectFromHost();
        return;
    }
    ActividadCliente &a = actividad->second;
    a.atendiendo = false;
    // Lo que quede del fichero lo lleva SeguirEnviando, trozo a trozo. Con el
    // aviso de cada trozo puesto antes de que salga el primero, el flush que
    // sigue va trayendo los siguientes mientras el sistema los acepte, sin
    // esperar una vuelta del bucle por cada uno.
    if (respuesta.fichero && porLeer > 0) {
        a.fichero = std::move(respuesta.fichero);
        a.restante = porLeer;
        SeguirCadaTrozo(cliente, a);
    }
    cliente->write(primero);
}

void CONSOLA::SeguirCadaTrozo(QTcpSocket *cliente, ActividadCliente &actividad)
{
    if (!actividad.siguiendo)
        connect(cliente, &QTcpSocket::bytesWritten, this, [this, cliente] { SeguirEnviando(cliente); });
    actividad.siguiendo = true;
}

void CONSOLA::SeguirEnviando(QTcpSocket *cliente)
{
    const auto actividad = clientesTcp.find(cliente);
    if (actividad == clientesTcp.end())
        return;
    ActividadCliente &a = actividad->second;
    if (a.despedida >= 0)
        return;
    // Cada trozo que sale cuenta como actividad del cliente.
    a.ultima = relojClientes.elapsed();
    while (a.fichero && a.restante > 0 && cliente->bytesToWrite() < kTrozo) {
        const qint64 pedidos = std::min(a.restante, kTrozo);
        QByteArray trozo(pedidos, Qt::Uninitialized);
        const qint64 leidos = a.fichero->read(trozo.data(), pedidos);
        if (leidos > 0) {
            trozo.truncate(leidos);
            cliente->write(trozo);
        }
        // Un fichero que ha menguado mientras salía: se cierra con lo que hubo.
        a.restante = leidos < pedidos ? 0 : a.restante - leidos;
    }
    if (a.restante == 0)
        a.fichero.reset();
    // Lo escrito aún no ha salido de Qt: se sigue cuando salga (cada trozo
    // que sale trae el siguiente).
    if (a.fichero || cliente->bytesToWrite() > 0)
        return SeguirCadaTrozo(cliente, a);
    if (a.siguiendo)
        disconnect(cliente, &QTcpSocket::bytesWritten, this, nullptr);
    a.siguiendo = false;
    // Quien no tiene más que mandar (una cabecera entera sin cuerpo, o ya
    // cerró su lado) se cierra ya: no deja nada suyo sin leer, y esperarle
    // costaría a cada petición corriente otra vuelta del bucle.
    if ((a.sinMas && a.tirados == 0) || a.cerroEnvio)
        return cliente->disconnectFromHost();
    // Pasado el tope de los que esperan así, se cierra ya, tras leer lo que haya.
    if (despedidas >= limiteDespedidas)
        return CerrarSinCorte(cliente);
    Despedir(cliente, a);
}

void CONSOLA::Despedir(QTcpSocket *cliente, ActividadCliente &actividad)
{
    // Cerrado por el cliente mientras salía: Qt ya cierra solo.
    if (cliente->state() != QAbstractSocket::ConnectedState)
        return;
    // Sin cerrar aún: el cliente ve el final de la respuesta, y lo que siga
    // mandando se tira (LeerSobrante) hasta que cierre él o pase la espera.
    ::shutdown(int(cliente->socketDescriptor()), SHUT_WR);
    actividad.despedida = relojClientes.elapsed();
    ++despedidas;
}

void CONSOLA::LeerSobrante(QTcpSocket *cliente)
{
    const auto actividad = clientesTcp.find(cliente);
    if (actividad == clientesTcp.end() || !actividad->second.lector)
        return;
    ActividadCliente &a = actividad->second;
    bool final = false;
    a.tirados += a.lector->Tirar(kTopeTirados - a.tirados, final);
    // Mandar es no callar (el barrido).
    a.ultima = relojClientes.elapsed();
    if (final)
        a.cerroEnvio = true;
    if (a.tirados > kTopeTirados) {
        CerrarSinCorte(cliente); // aunque aún no tenga su respuesta
    } else if (final && a.despedida >= 0) {
        // Con la respuesta ya fuera y el cliente despedido: nada más que esperar.
        SoltarCliente(cliente);
    }
}

void CONSOLA::CerrarSinCorte(QTcpSocket *cliente)
{
    VaciarEntrada(cliente->socketDescriptor());
    SoltarCliente(cliente);
}

void CONSOLA::OlvidarCliente(QTcpSocket *cliente)
{
    const auto actividad = clientesTcp.find(cliente);
    if (actividad == clientesTcp.end())
        return;
    if (actividad->second.despedida >= 0)
        --despedidas;
    // Su copia del descriptor se cierra con la conexión, no cuando se borre el socket.
    if (LectorSobrante *lector = actividad->second.lector)
        lector->Soltar();
    clientesTcp.erase(actividad);
}

void CONSOLA::SoltarCliente(QTcpSocket *cliente)
{
    OlvidarCliente(cliente);
    cliente->abort();
    BorrarCliente(cliente);
}

void CONSOLA::BorrarCliente(QTcpSocket *cliente)
{
    if (std::find(clientesEnCurso.begin(), clientesEnCurso.end(), cliente)
            == clientesEnCurso.end())
        cliente->deleteLater();
}
