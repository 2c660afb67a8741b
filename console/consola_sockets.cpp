// Los sockets UDP numerados de los scripts, la búsqueda de nombres y la
// prueba de difusión de la pestaña "Red".

#include "consola.h"

#include "cadenas.h"
#include "ui_widget.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QTimer>

namespace {

const char *const kOrigen = "Quib(Zelt)";

} // namespace

void CONSOLA::crearSocke(long numero)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { crearSocke(numero); });
    QUdpSocket *&socket = sockets[numero];
    // Nadie la llama con uno vivo; si pasara, el viejo se va con su cola y
    // todo socket que pueda avisar sigue teniendo la suya.
    delete socket;
    socket = new QUdpSocket(this);
    socket->bind(QHostAddress::Any, 0);
    socket->setObjectName(QString::fromStdString(IntAString(int32_t(numero))));
    connect(socket, &QUdpSocket::readyRead, this, &CONSOLA::DataArrival);
    RegistrarEvento(kOrigen, "Sockes", "Creado socke #" + IntAString(int32_t(numero)));
    std::deque<std::string> *&cola = colasSockets[numero];
    delete cola;
    cola = new std::deque<std::string>();
}

void CONSOLA::borraSocke(long numero)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { borraSocke(numero); });
    QUdpSocket *&socket = sockets[numero];
    delete socket;
    socket = nullptr;
    std::deque<std::string> *&cola = colasSockets[numero];
    delete cola;
    cola = nullptr;
    RegistrarEvento(kOrigen, "Sockes", "Borrado socke #" + IntAString(int32_t(numero)));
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
    QByteArray datos(qsizetype(tamano), '\0');
    QHostAddress remitente;
    quint16 puerto = 0;
    const qint64 leidos = socket->readDatagram(datos.data(), tamano, &remitente, &puerto);
    // Una lectura fallida no es un datagrama: no se encola nada con un largo negativo.
    if (leidos < 0)
        return;
    std::string texto(datos.constData(), std::size_t(leidos));
    // Un socket sin cola ya no es de nadie: lo leído se descarta.
    std::deque<std::string> *cola = colasSockets[numero];
    if (!cola)
        return;
    const std::string valor = "Recibido en #" + IntAString(int32_t(numero)) + " ("
            + IntAString(int32_t(leidos)) + "Bytes )\n" + texto;
    cola->push_back(std::move(texto));
    RegistrarEvento(kOrigen, "Socket", valor);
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
