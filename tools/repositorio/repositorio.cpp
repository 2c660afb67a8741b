/*
 * Serves the test package repository. Abrir reads catalogo.txt into the package list, then binds
 * UDP and listens on TCP, both on the same port. A UDP "PACKS" gets the list of id,title pairs,
 * "PACKS<id>" gets one package's description, and anything else is logged with no reply. Each TCP
 * connection gathers the name the client sends, keeps waiting while it could still grow into a
 * longer package name, then sends the matching zip and closes, so the close marks the end of the
 * file. Every request is logged to stderr.
 */
#include "repositorio.h"

#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace {

const quint16 kPuerto = 2000;
// El cliente manda el nombre sin terminador: se espera un poco por si sigue.
const int kEsperaNombreMs = 300;
// A connection that sends nothing is decided after this wait: its empty name matches no package,
// so it is closed without data.
const int kSinNombreMs = 5000;
// Once the gathered name is longer than this, waiting stops even if some package name still starts
// with it.
const int kMaxNombre = 256;

void Anotar(const QString &texto)
{
    std::fprintf(stderr, "repositorio: %s\n", texto.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Lo que no es ASCII se escribe como %XX: el cliente lo descodifica.
QByteArray Codificar(const QByteArray &texto)
{
    // Only unreserved characters stay as they are, so ':' and ',' in a summary or address are
    // escaped and cannot split fields.
    return texto.toPercentEncoding();
}

QString Visible(const QByteArray &bytes)
{
    // Latin-1 maps every byte to one character, so any request can be logged, and newlines are
    // shown as \n to keep each request on one log line.
    QString s = QString::fromLatin1(bytes);
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return s;
}

} // namespace

REPOSITORIO::REPOSITORIO(QHostAddress direccion, QString carpeta)
    : direccion(direccion)
    , carpeta(carpeta)
{
}

bool REPOSITORIO::Abrir()
{
    // Each catalogue line is tab-separated: id, name, title, then optional summary, dependencies
    // and web address.
    QFile catalogo(carpeta + QStringLiteral("/catalogo.txt"));
    if (!catalogo.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Anotar(QStringLiteral("no se puede leer ") + catalogo.fileName());
        return false;
    }
    while (!catalogo.atEnd()) {
        const QString linea = QString::fromUtf8(catalogo.readLine()).remove(QLatin1Char('\n'));
        if (linea.isEmpty() || linea.startsWith(QLatin1Char('#')))
            continue;
        const QStringList campos = linea.split(QLatin1Char('\t'));
        bool ok = false;
        // A missing first field reads as empty, so toInt fails and the line is rejected.
        const int id = campos.value(0).toInt(&ok);
        // Los dos puntos separan los campos de las respuestas: no caben en el título.
        if (!ok || campos.size() < 3 || campos[2].contains(QLatin1Char(':'))) {
            Anotar(QStringLiteral("línea del catálogo no válida: ") + linea);
            continue;
        }
        // Absent optional fields come back empty from value(). Duplicate ids or names are not
        // rejected: lookups return the first one.
        paquetes.push_back(
                {id, campos[1].toLatin1(), campos[2].toLatin1(), campos.value(3).toLatin1(),
                        campos.value(4).toLatin1(), campos.value(5).toLatin1()});
    }
    // A failure here or at listen makes main exit. The handlers are connected only after both
    // ports are open.
    if (!udp.bind(direccion, kPuerto)) {
        Anotar(QStringLiteral("UDP %1:%2: %3")
                        .arg(direccion.toString())
                        .arg(kPuerto)
                        .arg(udp.errorString()));
        return false;
    }
    if (!tcp.listen(direccion, kPuerto)) {
        Anotar(QStringLiteral("TCP %1:%2: %3")
                        .arg(direccion.toString())
                        .arg(kPuerto)
                        .arg(tcp.errorString()));
        return false;
    }
    connect(&udp, &QUdpSocket::readyRead, this, &REPOSITORIO::Datagramas);
    connect(&tcp, &QTcpServer::newConnection, this, &REPOSITORIO::Conexion);
    Anotar(QStringLiteral("escuchando en %1:%2 (UDP y TCP), %3 paquetes en %4")
                    .arg(direccion.toString())
                    .arg(kPuerto)
                    .arg(paquetes.size())
                    .arg(carpeta));
    return true;
}

QByteArray REPOSITORIO::RespuestaLista() const
{
    // Ids 3 "Juegos" and 7 "Red" give "PACKS:3,Juegos:7,Red:", with a trailing colon after the
    // last pair.
    QByteArray r = "PACKS:";
    for (const Paquete &p : paquetes)
        r += QByteArray::number(p.id) + ',' + p.titulo + ':';
    return r;
}

QByteArray REPOSITORIO::RespuestaDescripcion(int id) const
{
    for (const Paquete &p : paquetes) {
        if (p.id != id)
            continue;
        // The list field is the name followed by the dependencies as the catalogue writes them.
        // Name "red" with "base,util" gives "red,base,util".
        QByteArray lista = p.nombre;
        if (!p.dependencias.isEmpty())
            lista += ',' + p.dependencias;
        // Gives "PACK:id:title:summary:list:", plus "web:" when an address is set. A summary "Para
        // jugar" becomes "Para%20jugar".
        QByteArray r = "PACK:" + QByteArray::number(p.id) + ':' + p.titulo + ':'
                + Codificar(p.resumen) + ':' + lista + ':';
        if (!p.web.isEmpty())
            r += Codificar(p.web) + ':';
        return r;
    }
    // Un id que no está: una descripción sin paquete que ofrecer.
    return "PACK:" + QByteArray::number(id) + ":?:" + Codificar("Paquete desconocido") + "::";
}

void REPOSITORIO::Datagramas()
{
    while (udp.hasPendingDatagrams()) {
        const qint64 tam = udp.pendingDatagramSize();
        // pendingDatagramSize returns -1 when there is nothing to read, so it is clamped to zero.
        QByteArray datos(qsizetype(qMax<qint64>(tam, 0)), '\0');
        QHostAddress remitente;
        quint16 puerto = 0;
        const qint64 leidos = udp.readDatagram(datos.data(), datos.size(), &remitente, &puerto);
        if (leidos < 0)
            return;
        datos.truncate(qsizetype(leidos));
        QByteArray respuesta;
        if (datos == "PACKS") {
            respuesta = RespuestaLista();
        } else if (datos.startsWith("PACKS") && datos.size() > 5) {
            bool ok = false;
            const int id = datos.mid(5).toInt(&ok);
            if (ok)
                respuesta = RespuestaDescripcion(id);
        }
        Anotar(QStringLiteral("UDP %1:%2 pide \"%3\"%4")
                        .arg(remitente.toString())
                        .arg(puerto)
                        .arg(Visible(datos))
                        .arg(respuesta.isEmpty() ? QStringLiteral(": sin respuesta") : QString()));
        if (!respuesta.isEmpty())
            udp.writeDatagram(respuesta, remitente, puerto);
    }
}

void REPOSITORIO::Conexion()
{
    while (QTcpSocket *socket = tcp.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The timer is a child of the socket, so it is deleted along with it.
        QTimer *espera = new QTimer(socket);
        espera->setSingleShot(true);
        connect(espera, &QTimer::timeout, socket, [this, socket] { Pedido(socket, true); });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, espera] {
            // Each new piece replaces the initial 5-second wait with a short one. When that wait
            // runs out, the request is decided with whatever name was gathered.
            espera->start(kEsperaNombreMs);
            Pedido(socket, false);
        });
        espera->start(kSinNombreMs);
    }
}

void REPOSITORIO::Pedido(QTcpSocket *socket, bool decidir)
{
    // Once answered, later reads and timer expiries do nothing.
    if (socket->property("servido").toBool())
        return;
    // The name is gathered across reads in a dynamic property of the socket.
    QByteArray nombre = socket->property("nombre").toByteArray() + socket->readAll();
    socket->setProperty("nombre", nombre);
    const Paquete *p = PorNombre(nombre);
    // Un nombre completo que no empieza otro se sirve ya; si no, se espera un poco.
    const bool completo = p && !EsPrefijo(nombre + '\x01');
    // A name that can no longer lead to any package is decided now and gets nothing.
    if (!decidir && !completo && EsPrefijo(nombre) && nombre.size() <= kMaxNombre)
        return;
    socket->setProperty("servido", true);
    const QString quien = QStringLiteral("TCP %1:%2")
                                  .arg(socket->peerAddress().toString())
                                  .arg(socket->peerPort());
    QByteArray zip;
    // With no matching package or an unreadable zip, the connection closes with no data.
    if (p) {
        QFile f(carpeta + QLatin1Char('/') + QString::fromLatin1(p->nombre)
                + QStringLiteral(".zip"));
        if (f.open(QIODevice::ReadOnly))
            zip = f.readAll();
    }
    Anotar(QStringLiteral("%1 pide \"%2\": %3 bytes").arg(quien, Visible(nombre)).arg(zip.size()));
    if (!zip.isEmpty())
        socket->write(zip);
    // Cierra cuando haya salido todo: el final del archivo es el cierre.
    socket->disconnectFromHost();
}

const REPOSITORIO::Paquete *REPOSITORIO::PorNombre(const QByteArray &nombre) const
{
    // The match is exact, byte for byte.
    for (const Paquete &p : paquetes)
        if (p.nombre == nombre)
            return &p;
    return nullptr;
}

// Si algún nombre de paquete empieza por el texto (sin el \x01 de marca).
bool REPOSITORIO::EsPrefijo(const QByteArray &texto) const
{
    // With the mark, a name equal to the text does not count, only a longer one.
    const bool estricto = texto.endsWith('\x01');
    const QByteArray base = estricto ? texto.chopped(1) : texto;
    for (const Paquete &p : paquetes)
        if (p.nombre.startsWith(base) && (!estricto || p.nombre.size() > base.size()))
            return true;
    return false;
}
