// Los sockets UDP numerados de los scripts, la búsqueda de nombres y la
// prueba de difusión de la pestaña "Red".

#include "consola.h"

#include "cadenas.h"
#include "limite_descriptores.h"
#include "ui_widget.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QTimer>

namespace {

// Lo que cuesta guardar un datagrama aparte de su texto: sin contarlo, una
// lluvia de datagramas vacíos llenaría la cola sin pesar nada.
constexpr std::size_t kCosteDatagrama = sizeof(std::string);

// Descriptores que los sockets numerados dejan libres para lo demás: los
// clientes del servidor, los hilos (cada uno necesita el suyo para su bucle
// de eventos) y los ficheros.
rlim_t ReservaSockets(rlim_t)
{
    return 64;
}

} // namespace

void CONSOLA::crearSocke(long numero)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { crearSocke(numero); });
    const std::string texto = IntAString(int32_t(numero));
    // Nadie la llama con uno vivo; si pasara, el viejo se va con su cola y
    // todo socket que pueda avisar sigue teniendo la suya.
    SoltarSocke(numero);
    QUdpSocket *&socket = sockets[numero];
    std::deque<std::string> *&cola = colasSockets[numero];
    // Sin sitio el número se queda sin socket, como si no se hubiera podido
    // crear: cada uno tiene un descriptor, y sin descriptores ni los hilos
    // pueden arrancar.
    if (socketsAbiertos >= limiteSockets) {
        RegistrarEvento(kOrigen, "Sockes",
                "No creado socke #" + texto + " (ya hay " + std::to_string(socketsAbiertos)
                        + " abiertos)");
        return;
    }
    QUdpSocket *nuevo = new QUdpSocket(this);
    // Un bind que falla se deja estar (el socket no recibe nada); sin
    // descriptor, o con los últimos, no hay socket.
    nuevo->bind(QHostAddress::AnyIPv4, 0);
    const qintptr descriptor = nuevo->socketDescriptor();
    if (descriptor < 0 || !DejaReserva(long(descriptor), ReservaSockets)) {
        delete nuevo;
        RegistrarEvento(
                kOrigen, "Sockes", "No creado socke #" + texto + " (sin descriptores libres)");
        return;
    }
    socket = nuevo;
    ++socketsAbiertos;
    socket->setObjectName(QString::fromStdString(texto));
    connect(socket, &QUdpSocket::readyRead, this, &CONSOLA::DataArrival);
    RegistrarEvento(kOrigen, "Sockes", "Creado socke #" + texto);
    cola = new std::deque<std::string>();
}

void CONSOLA::borraSocke(long numero)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { borraSocke(numero); });
    SoltarSocke(numero);
    RegistrarEvento(kOrigen, "Sockes", "Borrado socke #" + IntAString(int32_t(numero)));
}

void CONSOLA::SoltarSocke(long numero)
{
    // El número sigue en los mapas, sin socket ni cola.
    QUdpSocket *&socket = sockets[numero];
    if (socket) {
        delete socket;
        socket = nullptr;
        --socketsAbiertos;
    }
    std::deque<std::string> *&cola = colasSockets[numero];
    delete cola;
    cola = nullptr;
    bytesColasSockets.erase(numero);
}

QUdpSocket *CONSOLA::dameSocke(long numero)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return dameSocke(numero); });
    return sockets[numero];
}

long CONSOLA::ultimoScoke()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return ultimoScoke(); });
    return long(sockets.size());
}

std::string CONSOLA::sacarSockString(long numero)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return sacarSockString(numero); });
    std::deque<std::string> *cola = colasSockets[numero];
    if (!cola || cola->empty())
        return std::string();
    std::string texto = std::move(cola->front());
    cola->pop_front();
    bytesColasSockets[numero] -= texto.size() + kCosteDatagrama;
    return texto;
}

void CONSOLA::enviarDatagrama(long numero, QByteArray datos, QHostAddress direccion, quint16 puerto)
{
    // El socket es del hilo de la interfaz: el envío también.
    if (!EnHiloGui())
        return EnInterfaz([&] { enviarDatagrama(numero, datos, direccion, puerto); });
    const auto socket = sockets.find(numero);
    if (socket != sockets.end() && socket->second)
        socket->second->writeDatagram(datos, direccion, puerto);
}

void CONSOLA::DataArrival()
{
    QUdpSocket *socket = qobject_cast<QUdpSocket *>(sender());
    if (!socket)
        return;
    bool esNumero = false;
    long numero = socket->objectName().toLong(&esNumero, 10);
    if (!esNumero)
        numero = 0;
    const qint64 tamano = socket->pendingDatagramSize();
    if (tamano < 0)
        return;
    // Un socket sin cola ya no es de nadie: lo que llega se descarta. Y una
    // cola no pasa de su límite: lo que no cabe también, y se cuenta. Se lee
    // igual, uno por aviso, para que el siguiente aviso no tarde en llegar
    // ni una lluvia de datagramas retenga aquí al bucle de eventos.
    std::deque<std::string> *cola = colasSockets[numero];
    std::size_t *enCola = cola ? &bytesColasSockets[numero] : nullptr;
    if (!cola || *enCola + std::size_t(tamano) + kCosteDatagrama > limiteColaSocket) {
        if (socket->readDatagram(nullptr, 0) >= 0 && cola)
            ContarDescarte(numero);
        return;
    }
    QByteArray datos(qsizetype(tamano), '\0');
    QHostAddress remitente;
    quint16 puerto = 0;
    const qint64 leidos = socket->readDatagram(datos.data(), tamano, &remitente, &puerto);
    // Una lectura fallida no es un datagrama: no se encola nada con un largo negativo.
    if (leidos < 0)
        return;
    std::string texto(datos.constData(), std::size_t(leidos));
    const std::string valor = "Recibido en #" + IntAString(int32_t(numero)) + " ("
            + IntAString(int32_t(leidos)) + "Bytes )\n" + texto;
    *enCola += texto.size() + kCosteDatagrama;
    cola->push_back(std::move(texto));
    RegistrarEvento(kOrigen, "Socket", valor);
}

void CONSOLA::ContarDescarte(long numero)
{
    // Uno por datagrama llenaría el registro al ritmo de la lluvia: se
    // cuentan, y la cuenta sale como mucho una vez por segundo.
    ++descartesSockets[numero];
    if (avisoDescartesPedido)
        return;
    avisoDescartesPedido = true;
    QTimer::singleShot(1000, Qt::PreciseTimer, this, [this] { RegistrarDescartes(); });
}

void CONSOLA::RegistrarDescartes()
{
    avisoDescartesPedido = false;
    for (const auto &[numero, cuantos] : descartesSockets)
        RegistrarEvento(kOrigen, "Socket:descartados",
                "Descartados en #" + IntAString(int32_t(numero)) + ": " + std::to_string(cuantos)
                        + (cuantos == 1 ? " datagrama" : " datagramas") + " (cola llena)");
    descartesSockets.clear();
}

QHostAddress CONSOLA::getHostByName(QString nombre)
{
    // Sin datos de la consola: espera en el hilo que pregunta, no en la interfaz.
    const QHostInfo info = QHostInfo::fromName(nombre);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return QHostAddress(nombre);
    return info.addresses().constLast();
}

void CONSOLA::startBroadcasting()
{
    ui->startButton->setEnabled(false);
    ui->stopButton->setEnabled(true);
    temporizadorDifusion->start(1000);
}

void CONSOLA::stopBroadcasting()
{
    ui->startButton->setEnabled(true);
    ui->stopButton->setEnabled(false);
    temporizadorDifusion->stop();
}

void CONSOLA::broadcastDatagram()
{
    ui->statusLabel->setText(tr("Enviando datagrama %1").arg(contadorDifusion));
    const QByteArray datagrama = "Broadcast message " + QByteArray::number(contadorDifusion);
    socketDifusion->writeDatagram(datagrama, getHostByName(QStringLiteral("localhost")), 2000);
    ++contadorDifusion;
}
