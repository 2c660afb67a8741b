// El principio de la vida de una conexión del servidor HTTP: la escucha, el
// vigía de los descriptores al aceptar y cuando faltan, la petición y su turno.
// Cómo sale su respuesta y cómo acaba, en consola_cierre.cpp.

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
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Cada cuánto se mira a todos los clientes (BarrerClientes, ms).
constexpr int kBarridoClientes = 1000;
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
// Descriptores que pueden estar abiertos por cada cliente: su socket, el
// fichero que se le manda y el que lee lo que sobra.
constexpr rlim_t kPorCliente = 3;
// Los que el resto del programa puede tener abiertos aparte de los sockets
// numerados: la pantalla, los hilos de trabajo (256 como mucho, con su aviso
// y un fichero cada uno), la bienvenida y lo que abren las bibliotecas.
constexpr rlim_t kHolgura = 2048;

constexpr auto Reserva = ReservaDescriptores;

// El menor descriptor libre del proceso (-1 si no queda ninguno).
long MenorLibre(qintptr cualquiera)
{
    const int prueba = ::fcntl(int(cualquiera), F_DUPFD_CLOEXEC, 0);
    if (prueba >= 0)
        ::close(prueba);
    return prueba;
}

// Lo mismo abriendo un fichero de verdad: también da -1 si la tabla de todo
// el sistema está llena, que una copia de un descriptor no ve.
long MenorLibreAbriendo()
{
    const int prueba = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (prueba >= 0)
        ::close(prueba);
    return prueba;
}

// Antes de que Qt acepte, mira que quede sitio. Sin descriptores, Qt
// reintenta en cada vuelta del bucle sin avisar: acceptError solo llega si
// el primer fallo de su escucha fue ese y no uno pasajero. Por eso un aviso
// del que no salió ninguna conexión (newConnection pone avisosEnVano a 0) no
// se deja repetir a ciegas: el siguiente mira el sitio de verdad, y si
// tampoco sale ninguna, se para de aceptar un rato.
// El límite se lee aquí, una vez por aviso, y deja en limite el leído: las
// conexiones de esa ráfaga se miran con él (newConnection). Un cambio desde
// fuera (prlimit) cuenta desde el aviso siguiente.
class VigiaAceptar final : public QObject
{
public:
    VigiaAceptar(rlim_t &limite, int &avisosEnVano, std::function<bool(bool exacto)> cabe,
            std::function<void(bool cerrarCallados)> sinSitio, QObject *padre)
        : QObject(padre)
        , limite(limite)
        , avisosEnVano(avisosEnVano)
        , cabe(std::move(cabe))
        , sinSitio(std::move(sinSitio))
    {
    }

    bool eventFilter(QObject *objeto, QEvent *evento) override
    {
        if (evento->type() != QEvent::SockAct)
            return QObject::eventFilter(objeto, evento);
        limite = LimiteDescriptores();
        if (!cabe(avisosEnVano > 0)) {
            sinSitio(true);
            return true;
        }
        // Hay sitio y aun así no se acepta (falta memoria, o algo que no se
        // ve desde aquí): una pausa, sin cerrar a nadie.
        if (avisosEnVano >= 2) {
            sinSitio(false);
            return true;
        }
        ++avisosEnVano;
        return QObject::eventFilter(objeto, evento);
    }

private:
    rlim_t &limite;
    int &avisosEnVano;
    std::function<bool(bool)> cabe;
    std::function<void(bool)> sinSitio;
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

} // namespace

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
    // haber (los de antes de escuchar, los de los clientes, los sockets
    // numerados y el resto del programa), no hace falta preguntar al sistema
    // en cada conexión.
    if (limite == RLIM_INFINITY)
        return true;
    if (abiertosAlEscuchar >= limite)
        return false;
    const rlim_t abiertos = abiertosAlEscuchar + kPorCliente * clientesTcp.size()
            + socketsAbiertos + kHolgura;
    return abiertos + Reserva(limite) < limite;
}

bool CONSOLA::CabeOtro(qintptr cualquiera, rlim_t limite, bool exacto) const
{
    if (!exacto && LejosDelLimite(limite))
        return true;
    if (!DejaReserva(exacto ? MenorLibreAbriendo() : MenorLibre(cualquiera), limite, Reserva))
        return false;
    // Contados los abiertos de verdad (los cerrados dejan huecos por debajo
    // de otros en uso): fuera de la reserva, sitio para su socket y lo que él
    // puede abrir aún, y para lo que pueden abrir los que ya están. Si no,
    // sus ficheros se comerían la reserva y, tras ella, no se abrirían.
    const rlim_t abiertos = DescriptoresAbiertos();
    return abiertos != RLIM_INFINITY
            && abiertos + porAbrir + kPorCliente + Reserva(limite) <= limite;
}

void CONSOLA::newConnection()
{
    QTcpSocket *cliente = servidorTcp.nextPendingConnection();
    if (!cliente)
        return;
    avisosEnVano = 0;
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
    Pasar(cliente, clientesTcp[cliente], Fase::Callado);
    if (!barridoClientes->isActive())
        barridoClientes->start();
    // Si otro, con lo que puede abrir, ya entraría en la reserva, se deja
    // sitio antes de aceptarlo (y se corta la ráfaga). Los de debajo de su
    // descriptor están todos en uso, pero el de encima puede estarlo también
    // (el de otro cliente, cuando este tomó el de uno que se cerró): cerca del
    // límite se mira cuál es el menor libre de verdad.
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
                limiteAlAceptar, avisosEnVano,
                [this](bool exacto) {
                    return CabeOtro(servidorTcp.socketDescriptor(), limiteAlAceptar, exacto);
                },
                [this](bool cerrarCallados) { FaltanDescriptores(cerrarCallados); }, this);
        connect(&servidorTcp, &QTcpServer::acceptError, this,
                [this](QAbstractSocket::SocketError error) {
                    // Qt ha dejado de aceptar, y no vuelve solo.
                    FaltanDescriptores(error == QAbstractSocket::SocketResourceError);
                });
    }
    limiteAlAceptar = LimiteDescriptores();
    abiertosAlEscuchar = DescriptoresAbiertos();
    avisosEnVano = 0;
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
    // Cerrados los que se despiden o los clientes más viejos que no han
    // mandado nada, se sigue en la próxima vuelta; si no hay ninguno, tras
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
    // Tras avisos en vano, Qt vuelve a probar una vez, mirando de verdad.
    avisosEnVano = std::min(avisosEnVano, 1);
    if (servidorTcp.isListening()
            && !CabeOtro(servidorTcp.socketDescriptor(), limiteAlAceptar, avisosEnVano > 0))
        return FaltanDescriptores(true);
    servidorTcp.setMaxPendingConnections(kPendientes);
    servidorTcp.resumeAccepting();
}

bool CONSOLA::LiberarDescriptores(std::size_t cuantos, QTcpSocket *respetar)
{
    std::size_t cerrados = 0;
    // Primero los que se despiden: los que ya se fueron con un corte, y luego
    // del que más lleva al último: ya tienen su respuesta escrita y solo
    // esperan a que cierre el cliente.
    cerrados += SoltarDespedidasCortadas();
    for (; cerrados < cuantos && !despedidas.empty(); ++cerrados)
        CerrarSinCorte(despedidas.front());
    // Las cortadas pueden ser más de las que hacían falta: ya no se cierra a
    // nadie vivo.
    if (cerrados >= cuantos)
        return true;
    // Luego los que no han mandado nada, del más viejo al más nuevo. El más
    // nuevo se queda: puede que su petición aún no haya llegado. A los que
    // esperan turno, respuesta o se la están llevando no se les toca.
    std::vector<std::pair<qint64, QTcpSocket *>> callados;
    for (const auto &[cliente, actividad] : clientesTcp)
        if (actividad.fase == Fase::Callado && cliente != respetar)
            callados.emplace_back(actividad.ultima, cliente);
    std::sort(callados.begin(), callados.end());
    if (!respetar && !callados.empty())
        callados.pop_back();
    for (const auto &[ultima, cliente] : callados) {
        if (cerrados >= cuantos)
            break;
        // Lo que ha mandado ya está en el sistema, aunque Qt aún no lo haya
        // leído: su petición está llegando. (Qt avisa en cuanto lee, así que
        // en Qt no le queda nada sin avisar.)
        if (PorLeer(cliente->socketDescriptor()) > 0)
            continue;
        SoltarCliente(cliente);
        ++cerrados;
    }
    return cerrados > 0;
}

void CONSOLA::readFortune()
{
    if (QTcpSocket *cliente = qobject_cast<QTcpSocket *>(sender()))
        LeerPeticion(cliente);
}

void CONSOLA::LeerPeticion(QTcpSocket *cliente)
{
    const auto actividad = clientesTcp.find(cliente);
    const bool conocido = actividad != clientesTcp.end();
    // Una conexión lleva una sola petición (Qt ya no lee tras tomarla).
    if (conocido && actividad->second.fase > Fase::EnCola)
        return;
    const bool enCola = conocido && actividad->second.fase == Fase::EnCola;
    if (peticionesAnidadas >= kMaxPeticionesAnidadas || enCola) {
        if (conocido && !enCola) {
            Pasar(cliente, actividad->second, Fase::EnCola,
                    !CabeceraSola(cliente->peek(cliente->bytesAvailable())));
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
        // Quien se fue con un corte mientras esperaba no cuesta su script.
        if (siguiente && Cortado(siguiente))
            SoltarCliente(siguiente);
        else if (siguiente)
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
    const auto actividad = clientesTcp.find(socket);
    // Lo justo que hay es la petición. Se mira sin sacarlo: con el búfer de
    // lectura lleno, Qt deja de leer de la conexión (LectorSobrante).
    const qint64 hay = cliente->bytesAvailable();
    const QByteArray datos = cliente->peek(hay);
    if (datos.isEmpty()) {
        RegistrarEvento(kOrigen, "TCP:80", "error");
        // Sin petición, sigue como quien no ha dicho nada.
        if (actividad != clientesTcp.end())
            Pasar(socket, actividad->second, Fase::Callado);
        return;
    }
    cliente->setReadBufferSize(datos.size());
    if (actividad != clientesTcp.end()) {
        ActividadCliente &a = actividad->second;
        Pasar(socket, a, Fase::Atendiendo);
        // Quien aún puede mandar algo (el resto de una cabecera a trozos, un
        // cuerpo) se lee y se tira mientras corre su script y sale su respuesta.
        if (!CabeceraSola(datos))
            EmpezarATirar(socket, a);
    }

    RespuestaHttp respuesta = AtenderPeticion(datos);

    // La cabecera y el principio del cuerpo van juntos; lo que quede de un
    // fichero (porLeer) se lee a trozos mientras sale.
    QByteArray primero;
    const qint64 total = respuesta.cabecera.size() + respuesta.largoCuerpo;
    qint64 porLeer = 0;
    if (respuesta.fichero) {
        const qint64 trozo = std::min(respuesta.largoCuerpo, RespuestaHttp::kTrozo);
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
