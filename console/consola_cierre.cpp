// El final de la vida de una conexión del servidor HTTP: cómo sale su
// respuesta, cómo acaba (se cierra ya, se despide o se corta), lo que el
// cliente manda tras su petición y el barrido que mira a todos cada segundo.
// Las fases y lo que cuenta en cada una están en la tabla de
// docs/arquitectura.md ("Cómo acaba una conexión"); el código la sigue.

#include "consola.h"

#include "limite_descriptores.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qint64 kTrozo = CONSOLA::RespuestaHttp::kTrozo;
// Lo que el cliente mande tras su petición se lee y se tira, y pasados estos
// bytes se le cierra: nadie retiene la conexión mandando sin fin.
constexpr qint64 kTopeTirados = qint64(8) << 20;

// Lo escrito que el cliente aún no ha recibido (lo que el sistema no ha
// mandado o no le han confirmado).
int SinEntregar(qintptr descriptor)
{
    int pendiente = 0;
    return ::ioctl(int(descriptor), SIOCOUTQ, &pendiente) == 0 ? pendiente : 0;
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
        if (!DejaReserva(descriptor, limite, ReservaDescriptores))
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

int CONSOLA::PorLeer(qintptr descriptor)
{
    int pendiente = 0;
    return ::ioctl(int(descriptor), FIONREAD, &pendiente) == 0 ? pendiente : 0;
}

bool CONSOLA::Cortado(QTcpSocket *cliente)
{
    // Un corte del cliente deja la conexión cerrada del todo; su final, no
    // (puede ser solo el de su lado de enviar, y aún espera su respuesta).
    tcp_info info {};
    socklen_t largo = sizeof info;
    return ::getsockopt(int(cliente->socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &largo) == 0
            && info.tcpi_state == TCP_CLOSE;
}

void CONSOLA::Pasar(QTcpSocket *cliente, ActividadCliente &actividad, Fase fase, bool traeMas)
{
    const qint64 ahora = relojClientes.elapsed();
    // De una despedida solo se sale cerrando (OlvidarCliente).
    if (actividad.fase == Fase::Despidiendo)
        return;
    // Lo que puede abrir aún (la columna de la tabla): su fichero hasta tener
    // su respuesta, y la copia del lector mientras su petición pueda traer
    // más. Callado, aún no se sabe; al atenderle, el lector ya está abierto
    // (o no hubo sitio para él).
    std::uint8_t puede = 0;
    if (fase == Fase::Callado)
        puede = 2;
    else if (fase == Fase::EnCola)
        puede = traeMas ? 2 : 1;
    else if (fase == Fase::Atendiendo)
        puede = 1;
    porAbrir = porAbrir - actividad.porAbrir + puede;
    actividad.porAbrir = puede;
    actividad.fase = fase;
    actividad.ultima = ahora;
    if (fase == Fase::Despidiendo) {
        actividad.despedidaDesde = ahora;
        actividad.enDespedidas = despedidas.insert(despedidas.end(), cliente);
    }
}

void CONSOLA::EnviarRespuesta(
        QTcpSocket *cliente, const QByteArray &primero, RespuestaHttp &respuesta, qint64 porLeer)
{
    const auto actividad = clientesTcp.find(cliente);
    if (actividad == clientesTcp.end()) {
        cliente->write(primero);
        cliente->disconnectFromHost();
        return;
    }
    ActividadCliente &a = actividad->second;
    Pasar(cliente, a, Fase::Enviando);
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
        connect(cliente, &QTcpSocket::bytesWritten, this,
                [this, cliente] { SeguirEnviando(cliente); });
    actividad.siguiendo = true;
}

void CONSOLA::SeguirEnviando(QTcpSocket *cliente)
{
    const auto actividad = clientesTcp.find(cliente);
    if (actividad == clientesTcp.end())
        return;
    ActividadCliente &a = actividad->second;
    if (a.fase != Fase::Enviando)
        return;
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
    const bool deUnaVez = !a.siguiendo;
    if (a.siguiendo)
        disconnect(cliente, &QTcpSocket::bytesWritten, this, nullptr);
    a.siguiendo = false;
    AcabarRespuesta(cliente, a, deUnaVez);
}

void CONSOLA::AcabarRespuesta(QTcpSocket *cliente, ActividadCliente &actividad, bool deUnaVez)
{
    const qintptr descriptor = cliente->socketDescriptor();
    // Se cierra ya quien ya no va a mandar nada: cerrar no deja nada suyo sin
    // leer, y esperarle costaría a cada petición corriente otra vuelta del
    // bucle. Lo es quien cerró su lado de enviar, y quien mandó una cabecera
    // entera sin cuerpo, si tras ella no ha llegado nada y su respuesta salió
    // de una vez (o ya la tiene entera): si no, algo que mandara ahora
    // cortaría lo que aún no le ha llegado.
    if (actividad.entrada == Entrada::Cerrada)
        return cliente->disconnectFromHost();
    // Lo que aún no tiene, si se mira aquí: la despedida parte de ello sin
    // preguntarlo otra vez al sistema.
    int porLlevar = -1;
    if (actividad.entrada == Entrada::Completa && PorLeer(descriptor) == 0) {
        if (deUnaVez)
            return cliente->disconnectFromHost();
        porLlevar = SinEntregar(descriptor);
        if (porLlevar == 0)
            return cliente->disconnectFromHost();
    }
    Despedir(cliente, actividad, porLlevar);
}

void CONSOLA::EmpezarATirar(QTcpSocket *cliente, ActividadCliente &actividad)
{
    auto *lector = new LectorSobrante(
            cliente, limiteAlAceptar, [this, cliente] { LeerSobrante(cliente); });
    if (!lector->Vale()) {
        delete lector;
        actividad.entrada = Entrada::SinLeer;
        return;
    }
    actividad.lector = lector;
    actividad.entrada = Entrada::Tirando;
}

void CONSOLA::Despedir(QTcpSocket *cliente, ActividadCliente &actividad, int porLlevar)
{
    // Cerrado por el cliente mientras salía: Qt ya cierra solo.
    if (cliente->state() != QAbstractSocket::ConnectedState)
        return;
    if (limiteDespedidas == 0)
        return CerrarSinCorte(cliente);
    // Pasado el tope, dejan sitio primero las que se fueron con un corte (una
    // conexión muerta no hace irse a una viva) y luego la que más lleva
    // despidiéndose: ha tenido la espera más larga.
    if (despedidas.size() >= limiteDespedidas)
        SoltarDespedidasCortadas();
    while (despedidas.size() >= limiteDespedidas)
        CerrarSinCorte(despedidas.front());
    // Sin cerrar aún: el cliente ve el final de la respuesta. Lo que siga
    // mandando lo tira su lector, si lo tiene, hasta que cierre él o pase la
    // espera; si no, se queda en el sistema y se lee al cerrar, en cuanto
    // tenga toda su respuesta (BarrerClientes): así la respuesta corriente que
    // no salió de una vez no cuesta un lector ni otra vuelta del bucle.
    const qintptr descriptor = cliente->socketDescriptor();
    actividad.porLlevar = porLlevar >= 0 ? porLlevar : SinEntregar(descriptor);
    ::shutdown(int(descriptor), SHUT_WR);
    Pasar(cliente, actividad, Fase::Despidiendo);
    actividad.llevadaDesde = actividad.porLlevar == 0 ? actividad.despedidaDesde : -1;
}

void CONSOLA::LeerSobrante(QTcpSocket *cliente)
{
    const auto actividad = clientesTcp.find(cliente);
    if (actividad == clientesTcp.end() || !actividad->second.lector)
        return;
    ActividadCliente &a = actividad->second;
    bool final = false;
    a.tirados += a.lector->Tirar(kTopeTirados - a.tirados, final);
    // Lo que manda no cuenta como suyo: el barrido solo mira lo que se lleva.
    if (final)
        a.entrada = Entrada::Cerrada;
    if (a.tirados > kTopeTirados)
        return CerrarSinCorte(cliente); // aunque aún no tenga su respuesta
    if (a.fase != Fase::Despidiendo)
        return;
    // Despedido y con el final del cliente: nada más que esperar.
    if (final)
        return SoltarCliente(cliente);
    MirarLoLlevado(cliente, a, relojClientes.elapsed());
}

void CONSOLA::MirarLoLlevado(QTcpSocket *cliente, ActividadCliente &actividad, qint64 ahora)
{
    const qint64 porLlevar = actividad.restante + cliente->bytesToWrite()
            + SinEntregar(cliente->socketDescriptor());
    if (porLlevar < actividad.porLlevar)
        actividad.ultima = ahora;
    actividad.porLlevar = porLlevar;
    if (actividad.fase == Fase::Despidiendo && porLlevar == 0 && actividad.llevadaDesde < 0)
        actividad.llevadaDesde = ahora;
}

bool CONSOLA::Despedido(const ActividadCliente &actividad, qint64 ahora)
{
    // Con toda su respuesta ya en el cliente: sin lector, nada que esperar
    // (lo que haya mandado se lee al cerrar); con él, un rato a que cierre.
    return actividad.llevadaDesde >= 0
            && (actividad.entrada != Entrada::Tirando
                    || ahora - actividad.llevadaDesde >= esperaDespedida);
}

void CONSOLA::BarrerClientes()
{
    const qint64 ahora = relojClientes.elapsed();
    // Los que se sueltan sin más: callados, o que se fueron con un corte.
    std::vector<QTcpSocket *> soltar;
    std::vector<QTcpSocket *> sinLlevarse;
    std::vector<QTcpSocket *> despedidos;
    for (auto &[cliente, a] : clientesTcp) {
        switch (a.fase) {
        case Fase::Callado:
            if (ahora - a.ultima >= esperaCliente)
                soltar.push_back(cliente);
            break;
        case Fase::EnCola:
        case Fase::Atendiendo:
            // Nos espera a nosotros: una página puede tardar lo que quiera.
            // Pero si se fue con un corte y nadie lee de él (Qt no lee tras
            // tomar la petición; el lector, si lo tiene, sí lo ve), solo aquí
            // se ve, y su descriptor se suelta.
            if (a.entrada != Entrada::Tirando && Cortado(cliente))
                soltar.push_back(cliente);
            break;
        case Fase::Enviando:
        case Fase::Despidiendo:
            // Lo mismo quien se despide sin lector: nadie lee ni escribe ya.
            if (a.fase == Fase::Despidiendo && a.entrada != Entrada::Tirando && Cortado(cliente)) {
                soltar.push_back(cliente);
                break;
            }
            MirarLoLlevado(cliente, a, ahora);
            if (ahora - a.ultima >= esperaCliente)
                sinLlevarse.push_back(cliente);
            else if (a.fase == Fase::Despidiendo
                    && (Despedido(a, ahora) || ahora - a.despedidaDesde >= topeDespedida))
                despedidos.push_back(cliente);
            break;
        }
    }
    for (QTcpSocket *cliente : soltar)
        SoltarCliente(cliente);
    for (QTcpSocket *cliente : sinLlevarse)
        Cortar(cliente);
    for (QTcpSocket *cliente : despedidos)
        CerrarSinCorte(cliente);
    if (clientesTcp.empty())
        barridoClientes->stop();
}

std::size_t CONSOLA::SoltarDespedidasCortadas()
{
    std::vector<QTcpSocket *> cortadas;
    for (QTcpSocket *cliente : despedidas)
        if (Cortado(cliente))
            cortadas.push_back(cliente);
    for (QTcpSocket *cliente : cortadas)
        SoltarCliente(cliente);
    return cortadas.size();
}

void CONSOLA::CerrarSinCorte(QTcpSocket *cliente)
{
    // Lo que el cliente ha mandado y sigue en el sistema, leído y tirado justo
    // antes de cerrar: con algo sin leer, el cierre sería un corte.
    const qintptr descriptor = cliente->socketDescriptor();
    if (const int pendiente = PorLeer(descriptor); pendiente > 0) {
        bool final = false;
        TirarDelSistema(int(descriptor), pendiente, final);
    }
    SoltarCliente(cliente);
}

void CONSOLA::Cortar(QTcpSocket *cliente)
{
    // Sin esperar a entregar lo que tiene por mandar: el sistema lo tira y
    // manda un RST.
    const linger ya {1, 0};
    ::setsockopt(int(cliente->socketDescriptor()), SOL_SOCKET, SO_LINGER, &ya, sizeof ya);
    SoltarCliente(cliente);
}

void CONSOLA::OlvidarCliente(QTcpSocket *cliente)
{
    const auto actividad = clientesTcp.find(cliente);
    if (actividad == clientesTcp.end())
        return;
    if (actividad->second.fase == Fase::Despidiendo)
        despedidas.erase(actividad->second.enDespedidas);
    porAbrir -= actividad->second.porAbrir;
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
    if (std::find(clientesEnCurso.begin(), clientesEnCurso.end(), cliente) == clientesEnCurso.end())
        cliente->deleteLater();
}
