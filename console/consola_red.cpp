// El servidor HTTP, las ejecuciones por ruta y las variables de la petición.

#include "consola.h"

#include "cadenas.h"
#include "interpr.h"
#include "leer_descriptor.h"
#include "limite_descriptores.h"
#include "respuesta.h"

#include <QByteArray>
#include <QEvent>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QThread>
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

// Un cliente que no manda nada legible no retiene su conexión para siempre.
constexpr int kEsperaCliente = 30000;
// Cada cuánto se mira quién lleva ese tiempo callado.
constexpr int kBarridoClientes = 1000;
// Un fichero sale a trozos según se vacía el socket: nunca entero en memoria.
constexpr qint64 kTrozo = 64 * 1024;
// Conexiones que esperan a ser aceptadas durante una ráfaga.
constexpr int kColaConexiones = 1024;
// Sin sitio para más clientes y sin nadie a quien cerrar, se vuelve a mirar
// tras esta pausa (ms).
constexpr int kPausaAceptar = 100;
// Clientes callados que se cierran de una vez cuando falta sitio.
constexpr std::size_t kCerrarPorFalta = 16;
// Conexiones aceptadas que QTcpServer guarda como mucho sin que se las pida
// (su valor de siempre).
constexpr int kPendientes = 30;
// Peticiones atendidas una dentro de otra (cada script que espera deja pasar
// la siguiente). Cada una gasta pila y niveles de ejecución de este hilo; con
// este tope a un script le siguen quedando niveles para sus "#ruta".
constexpr int kMaxPeticionesAnidadas = 16;
// Tras la respuesta, lo que el cliente aún mande se lee y se tira hasta que
// cierre él: cerrar con bytes suyos sin leer, o que llegan después, hace que
// el sistema corte la conexión (RST) y tire lo que de la respuesta aún no haya
// salido. Como mucho este rato (ms; lo mira el barrido)...
constexpr qint64 kEsperaDespedida = 3000;
// ...y estos bytes, contados desde que se tomó la petición.
constexpr qint64 kTopeTirados = qint64(8) << 20;

bool EsScript(const std::string &ruta)
{
    return ruta.size() >= 3 && ruta.compare(ruta.size() - 3, 3, "qsc") == 0;
}

std::string Numero(long n)
{
    return std::to_string(n);
}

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

// Si cabe otro cliente, en el descriptor menor, sin entrar en la reserva
// del límite dado.
bool HaySitio(long menor, rlim_t limite)
{
    return DejaReserva(menor, limite, Reserva);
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
// conexiones de esa ráfaga se miran con él (newConnection), sin una llamada
// al sistema más por cada una. Un cambio desde fuera (prlimit) cuenta desde
// el aviso siguiente.
class VigiaAceptar final : public QObject
{
public:
    VigiaAceptar(QTcpServer &servidor, rlim_t &limite, std::function<void()> sinSitio,
            QObject *padre)
        : QObject(padre)
        , servidor(servidor)
        , limite(limite)
        , sinSitio(std::move(sinSitio))
    {
    }

    bool eventFilter(QObject *objeto, QEvent *evento) override
    {
        if (evento->type() != QEvent::SockAct)
            return QObject::eventFilter(objeto, evento);
        limite = LimiteDescriptores();
        if (HaySitio(MenorLibre(servidor.socketDescriptor()), limite))
            return QObject::eventFilter(objeto, evento);
        sinSitio();
        return true;
    }

private:
    QTcpServer &servidor;
    rlim_t &limite;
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

// Lo que el cliente ha mandado y sigue en el sistema, leído y tirado justo
// antes de cerrar: con algo sin leer, el cierre sería un corte.
void VaciarEntrada(qintptr descriptor)
{
    int pendiente = 0;
    if (::ioctl(int(descriptor), FIONREAD, &pendiente) != 0)
        return;
    char trozo[16384];
    while (pendiente > 0) {
        const ssize_t leidos = ::recv(int(descriptor), trozo,
                std::min(sizeof trozo, std::size_t(pendiente)), MSG_DONTWAIT);
        if (leidos <= 0)
            return;
        pendiente -= int(leidos);
    }
}

bool SinDescriptores()
{
    return errno == EMFILE || errno == ENFILE;
}

// El cuerpo de un fichero: leído entero si cabe en un trozo, si no abierto
// para ir leyéndolo mientras sale. Da false si no se pudo abrir ni leer; lo
// que no es un fichero normal (una tubería, un dispositivo) sale vacío.
bool AbrirFicheroDeRespuesta(const std::string &ruta, CONSOLA::RespuestaHttp &http)
{
    // Solo cuenta lo que mide ahora.
    int fd;
    qint64 medida;
    const Apertura apertura = AbrirParaLeer(ruta, fd, medida);
    if (apertura != Apertura::Fichero)
        return apertura == Apertura::NoEsFichero;
    if (medida <= 0) {
        ::close(fd);
        return true;
    }
    if (medida <= kTrozo) {
        // Uno pequeño cabe en un trozo: se lee ya y se cierra. Si ha
        // menguado mientras se leía, sale lo que hubo.
        const bool bien = LeerHastaLaMedida(fd, http.cuerpo, medida);
        ::close(fd);
        return bien;
    }
    // Uno grande queda abierto y se lee a trozos al enviarlo.
    auto fichero = std::make_shared<QFile>();
    if (!fichero->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                       QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    http.largoCuerpo = medida;
    http.fichero = std::move(fichero);
    return true;
}

} // namespace

std::string CONSOLA::InterpretarRutaParcial(
        std::string ruta, std::string parametros, bool usarCache)
{
    RESPUESTA respuesta;
    const std::string resuelta = respuesta.ResolverRuta(ruta, this);
    if (resuelta.empty() || respuesta.listarDirectorio || !EsScript(resuelta))
        return "";

    return EjecutarFichero(resuelta, usarCache ? ruta : std::string(), parametros,
            [&](INTERPR &interprete) { interprete.respuesta = respuesta; }, false)
            .value_or(std::string());
}

std::optional<std::string> CONSOLA::EjecutarFichero(const std::string &resuelta,
        const std::string &clave, const std::string &parametros,
        const std::function<void(INTERPR &)> &preparar, bool hacerSitio)
{
    bool sinFuente = false;
    std::string salida = EjecutarScript(
            [&] {
                QByteArray bytes;
                const auto leer = [&] { return LeerFicheroEntero(resuelta, bytes); };
                sinFuente = !(hacerSitio ? ConDescriptores(leer) : leer());
                return TextoHastaNul(bytes);
            },
            clave, parametros, preparar);
    if (!sinFuente)
        return salida;
    // Un fichero que no se pudo abrir no deja en la caché un programa vacío.
    if (!clave.empty())
        VaciarCache(clave);
    return std::nullopt;
}

bool CONSOLA::ConDescriptores(const std::function<bool()> &abrir)
{
    // Sin descriptores libres, los clientes callados más viejos dejan sitio
    // y se prueba otra vez.
    return abrir() || (SinDescriptores() && LiberarDescriptores(kCerrarPorFalta) && abrir());
}

void CONSOLA::meterGET_POST(INTERPR *interprete, std::string parametros)
{
    CONSOLA_BASE::meterGET_POST(interprete, std::move(parametros));
}

std::string CONSOLA::mostrarNombreUsuario()
{
    QByteArray usuario = qgetenv("USERNAME");
    if (usuario.isEmpty())
        usuario = qgetenv("USER");
    const std::string bytes(usuario.constData()); // hasta el primer NUL
    // Cada ejecución lo pide: la suma se repite solo si cambia el usuario.
    thread_local std::string ultimo;
    thread_local std::string suma;
    if (suma.empty() || bytes != ultimo) {
        ultimo = bytes;
        suma = "{" + MD5().CalcularMD5(bytes) + "}";
    }
    return suma;
}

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
        RegistrarEvento(kOrigen, "TCP", "Error al abrir el TCP/" + Numero(puertoTcp));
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
            kOrigen, "TCP:" + Numero(puertoTcp), "TCP abierto en puerto " + Numero(puertoTcp));
    urlBandeja = "http://localhost:" + Numero(puertoTcp) + "/";
}

void CONSOLA::CierraTCP()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { CierraTCP(); });
    puertoTcp = 0;
    servidorTcp.close();
}

long CONSOLA::dimeTCPort()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return dimeTCPort(); });
    return puertoTcp;
}

void CONSOLA::CambiarURLICO(std::string url)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { CambiarURLICO(url); });
    urlBandeja = url;
}

void CONSOLA::newConnection()
{
    QTcpSocket *cliente = servidorTcp.nextPendingConnection();
    if (!cliente)
        return;
    // Sin sender(): con mil clientes abiertos, buscar quién envía recorre a todos.
    // channelReadyRead y no readyRead: Qt no repite readyRead mientras se
    // atiende el anterior (un script que espera), y lo que llegue entonces
    // también hay que tirarlo.
    connect(cliente, &QTcpSocket::channelReadyRead, this,
            [this, cliente](int) { LeerPeticion(cliente); });
    connect(cliente, &QTcpSocket::disconnected, cliente, [this, cliente] {
        clientesTcp.erase(cliente);
        cliente->deleteLater();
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
    // tomó el de uno que se cerró): se mira cuál es el menor libre de verdad.
    if (!HaySitio(MenorLibre(cliente->socketDescriptor()), limiteAlAceptar))
        FaltanDescriptores(true, cliente);

    RegistrarEvento(kOrigen, "TCP:80",
            cliente->peerAddress().toString().toStdString() + ":" + Numero(cliente->peerPort()));
}

void CONSOLA::VigilarAceptacion()
{
    if (!vigiaAceptar) {
        vigiaAceptar = new VigiaAceptar(
                servidorTcp, limiteAlAceptar, [this] { FaltanDescriptores(true); }, this);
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
    // Cerrados los clientes más viejos que no han mandado nada, se sigue en
    // la próxima vuelta; si no hay ninguno, tras una pausa y sin reintentar
    // en vano mientras tanto.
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
    if (servidorTcp.isListening()
            && !HaySitio(MenorLibre(servidorTcp.socketDescriptor()), limiteAlAceptar))
        return FaltanDescriptores(true);
    servidorTcp.setMaxPendingConnections(kPendientes);
    servidorTcp.resumeAccepting();
}

bool CONSOLA::LiberarDescriptores(std::size_t cuantos, QTcpSocket *respetar)
{
    // Los que no han mandado nada, del más viejo al más nuevo. El más nuevo
    // se queda: puede que su petición aún no haya llegado.
    std::vector<std::pair<qint64, QTcpSocket *>> callados;
    for (const auto &[cliente, actividad] : clientesTcp)
        if (!actividad.pidio && cliente != respetar)
            callados.emplace_back(actividad.ultima, cliente);
    std::sort(callados.begin(), callados.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
    if (!respetar && !callados.empty())
        callados.pop_back();
    std::size_t cerrados = 0;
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
            if (ahora - actividad.despedida >= kEsperaDespedida)
                despedidos.push_back(cliente);
            continue;
        }
        const qint64 pendiente = cliente->bytesToWrite();
        if (pendiente != actividad.pendiente) {
            actividad.pendiente = pendiente;
            actividad.ultima = ahora;
        } else if (!actividad.enEspera && ahora - actividad.ultima >= kEsperaCliente) {
            // Los que esperan turno no callan: nos esperan a nosotros.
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
        // Una conexión lleva una sola petición: lo que siga no es otra.
        if (actividad->second.tomada)
            return TirarSobrante(cliente, actividad->second);
        actividad->second.pidio = true;
    }
    if (peticionesAnidadas >= kMaxPeticionesAnidadas) {
        // Sus bytes siguen en el socket hasta que le toque.
        if (actividad != clientesTcp.end() && !actividad->second.enEspera) {
            actividad->second.enEspera = true;
            peticionesEnEspera.emplace_back(cliente);
        }
        return;
    }
    if (actividad != clientesTcp.end() && actividad->second.enEspera)
        return; // ya tiene su turno en la cola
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
    struct Anidada
    {
        int &cuenta;
        explicit Anidada(int &c) : cuenta(c) { ++cuenta; }
        ~Anidada() { --cuenta; }
    } anidada(peticionesAnidadas);
    const auto actividad = clientesTcp.find(cliente.data());
    if (actividad != clientesTcp.end())
        actividad->second.ultima = relojClientes.elapsed();
    // Lo justo que hay: readAll reservaría un bloque grande en cada petición.
    const QByteArray datos = cliente->read(cliente->bytesAvailable());
    if (datos.isEmpty()) {
        RegistrarEvento(kOrigen, "TCP:80", "error");
        return;
    }
    if (actividad != clientesTcp.end()) {
        actividad->second.tomada = true;
        actividad->second.sinMas = CabeceraSola(datos);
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
    // Lo que quede del fichero lo lleva SeguirEnviando, trozo a trozo.
    if (respuesta.fichero && porLeer > 0) {
        a.fichero = std::move(respuesta.fichero);
        a.restante = porLeer;
    }
    cliente->write(primero);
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
    if (a.fichero || cliente->bytesToWrite() > 0) {
        if (!a.siguiendo)
            connect(cliente, &QTcpSocket::bytesWritten, this,
                    [this, cliente] { SeguirEnviando(cliente); });
        a.siguiendo = true;
        return;
    }
    if (a.siguiendo)
        disconnect(cliente, &QTcpSocket::bytesWritten, this, nullptr);
    a.siguiendo = false;
    // Quien no tiene más que mandar no deja nada sin leer (ni en Qt ni en el
    // sistema): se cierra ya. Esperar a que cierre él costaría a cada petición
    // corriente otra vuelta del bucle.
    if (a.sinMas && a.tirados == 0 && !TieneBytes(cliente))
        return cliente->disconnectFromHost();
    Despedir(cliente, a);
}

void CONSOLA::Despedir(QTcpSocket *cliente, ActividadCliente &actividad)
{
    // Cerrado por el cliente mientras salía: Qt ya cierra solo.
    if (cliente->state() != QAbstractSocket::ConnectedState)
        return;
    // Sin cerrar aún: el cliente ve el final de la respuesta, y lo que siga
    // mandando se tira (LeerPeticion) hasta que cierre él o pase la espera.
    ::shutdown(int(cliente->socketDescriptor()), SHUT_WR);
    actividad.despedida = relojClientes.elapsed();
}

void CONSOLA::TirarSobrante(QTcpSocket *cliente, ActividadCliente &actividad)
{
    if (const qint64 hay = cliente->bytesAvailable(); hay > 0)
        actividad.tirados += cliente->skip(hay);
    // Mandar es no callar (el barrido de los 30 s).
    actividad.ultima = relojClientes.elapsed();
    if (actividad.tirados > kTopeTirados)
        CerrarSinCorte(cliente);
}

void CONSOLA::CerrarSinCorte(QTcpSocket *cliente)
{
    VaciarEntrada(cliente->socketDescriptor());
    SoltarCliente(cliente);
}

void CONSOLA::SoltarCliente(QTcpSocket *cliente)
{
    clientesTcp.erase(cliente);
    cliente->abort();
    cliente->deleteLater();
}

CONSOLA::RespuestaHttp CONSOLA::AtenderPeticion(const QByteArray &datos)
{
    const std::string peticion(datos.constData(), static_cast<size_t>(datos.size()));
    RegistrarBytes("TCP:80:strData", peticion.data(), peticion.size(), peticion.size());

    const std::string objetivo = Entre(peticion, " ", " ");
    const std::string uri = codificador.DecodificarURL(objetivo);
    const std::string consulta = Entre(uri, "?", "?");
    const std::string ruta = Entre(uri, "", "?");
    const std::string referente = Entre(Entre(peticion, "Referer: ", " "), "//", "/");

    RESPUESTA respuesta;
    const std::string resuelta = respuesta.ResolverRuta(ruta, this);
    RegistrarEvento(kOrigen, "TCP:80:uri", uri);
    RegistrarEvento(kOrigen, "TCP:80:gete", consulta);
    RegistrarEvento(kOrigen, "TCP:80:ruta", ruta);
    RegistrarEvento(kOrigen, "TCP:80:refe", referente);
    RegistrarEvento(kOrigen, "TCP:80:rutaReal", resuelta);

    RespuestaHttp http;
    // Un fichero que no se puede abrir, sea por lo que sea, se responde como
    // uno que no existe.
    const auto noEncontrada = [&] {
        respuesta.estado = "404 Not Found";
        respuesta.extension.clear();
        respuesta.sinCache = false;
        http = RespuestaHttp();
        http.cuerpo = QByteArray::fromStdString(respuesta.PaginaNoEncontrada(ruta));
    };
    if (resuelta.empty()) {
        noEncontrada();
    } else if (respuesta.carpetaSinBarra) {
        respuesta.extension.clear();
        http.cuerpo = QByteArray::fromStdString(respuesta.PaginaCarpetaConBarra(ruta, consulta));
    } else if (respuesta.listarDirectorio) {
        http.cuerpo = QByteArray::fromStdString(respuesta.ListarDirectorio(resuelta));
    } else if (!EsScript(resuelta)) {
        if (!ConDescriptores([&] { return AbrirFicheroDeRespuesta(resuelta, http); }))
            noEncontrada();
    } else {
        // La consulta entra aunque venga vacía: declara "$S_". La clave es el
        // fichero escrito de una sola manera: "//a.qsc" no gasta otra entrada.
        const std::optional<std::string> salida = EjecutarFichero(
                resuelta, RutaCanonica(resuelta), std::string(),
                [&](INTERPR &interprete) {
                    interprete.respuesta = respuesta;
                    meterGET_POST(&interprete, consulta);
                },
                true);
        if (!salida) {
            noEncontrada();
        } else {
            http.cuerpo = salida->empty() ? QByteArray(" ") : QByteArray::fromStdString(*salida);
            respuesta.sinCache = true;
        }
    }
    if (!http.fichero)
        http.largoCuerpo = http.cuerpo.size();

    QByteArray &cabecera = http.cabecera;
    cabecera.reserve(256);
    cabecera += "HTTP/1.0 ";
    cabecera += QByteArray::fromStdString(respuesta.estado);
    cabecera += "\r\nConnection: Close\r\nAccept-Ranges: bytes\r\nContent-Length: ";
    cabecera += QByteArray::number(http.largoCuerpo);
    cabecera += "\r\n";
    if (respuesta.sinCache) {
        cabecera += "Cache-Control: no-cache, must-revalidate\r\n"
                    "Expires: Tue, 20 Dec 1988 09:42:07 GMT\r\n";
    }
    cabecera += "Content-Type: ";
    cabecera += QByteArray::fromStdString(tablaMime.TipoMIME(respuesta.extension));
    cabecera += "\r\n\r\n";
    return http;
}

QByteArray CONSOLA::RespuestaHttp::Completa() const
{
    QByteArray todo = cabecera;
    if (!fichero)
        return todo + cuerpo;
    if (fichero->seek(0))
        todo += fichero->read(largoCuerpo);
    return todo;
}
