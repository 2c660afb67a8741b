// El servidor HTTP, las ejecuciones por ruta y las variables de la petición.

#include "consola.h"

#include "cadenas.h"
#include "interpr.h"
#include "respuesta.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

const std::string kOrigen = "Quib(Zelt)";

// Un cliente que no manda nada legible no retiene su conexión para siempre.
constexpr int kEsperaCliente = 30000;
// Cada cuánto se mira quién lleva ese tiempo callado.
constexpr int kBarridoClientes = 1000;

bool EsScript(const std::string &ruta)
{
    return ruta.size() >= 3 && ruta.compare(ruta.size() - 3, 3, "qsc") == 0;
}

std::string Numero(long n)
{
    return std::to_string(n);
}

} // namespace

std::string CONSOLA::InterpretarRutaParcial(
        std::string ruta, std::string parametros, bool usarCache)
{
    RESPUESTA respuesta;
    const std::string resuelta = respuesta.ResolverRuta(ruta, this);
    if (resuelta.empty() || respuesta.listarDirectorio || !EsScript(resuelta))
        return "";

    INTERPR interprete;
    interprete.consola = this;
    interprete.respuesta = respuesta;
    if (!parametros.empty())
        meterGET_POST(&interprete, parametros);
    const std::string clave = usarCache ? ruta : std::string();
    interprete.Interpretar(LeerArchivo(resuelta, ""), clave);
    return interprete.salida;
}

void CONSOLA::meterGET_POST(INTERPR *interprete, std::string parametros)
{
    for (const std::string &pieza : Separar(parametros, '&', 0)) {
        const size_t igual = pieza.find('=');
        const std::string nombre = "$S_" + pieza.substr(0, igual);
        const std::string valor = igual == std::string::npos
                ? std::string()
                : codificador.DecodificarURL(pieza.substr(igual + 1));
        interprete->DeclararVariable(nombre, "#STRING");
        interprete->PonerTexto(nombre, "#STRING", valor);
    }
}

std::string CONSOLA::mostrarNombreUsuario()
{
    QByteArray usuario = qgetenv("USERNAME");
    if (usuario.isEmpty())
        usuario = qgetenv("USER");
    const std::string bytes(usuario.constData()); // hasta el primer NUL
    return "{" + MD5().CalcularMD5(bytes) + "}";
}

void CONSOLA::AbreTCP()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { AbreTCP(); });
    if (servidorTcp.isListening())
        return;
    puertoTcp = 80;
    while (!servidorTcp.listen(QHostAddress::AnyIPv4, static_cast<quint16>(puertoTcp))) {
        RegistrarEvento(kOrigen, "TCP", "Error al abrir el TCP/" + Numero(puertoTcp));
        if (puertoTcp >= 65535) {
            // Ningún puerto libre: el servidor sigue cerrado.
            puertoTcp = 0;
            return;
        }
        ++puertoTcp;
    }
    connect(&servidorTcp, &QTcpServer::newConnection, this, &CONSOLA::newConnection,
            Qt::UniqueConnection);
#ifdef __GLIBC__
    // Cada conexión pide y suelta unos kilobytes: sin margen, glibc devuelve
    // el montículo al sistema en cada una y vuelve a pedirlo en la siguiente.
    static const bool margen = mallopt(M_TOP_PAD, 8 << 20) && mallopt(M_TRIM_THRESHOLD, 64 << 20);
    Q_UNUSED(margen);
#endif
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
    connect(cliente, &QTcpSocket::readyRead, this, &CONSOLA::readFortune);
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
    clientesTcp[cliente] = ActividadCliente{relojClientes.elapsed(), 0};
    if (!barridoClientes->isActive())
        barridoClientes->start();

    RegistrarEvento(kOrigen, "TCP:80",
            cliente->peerAddress().toString().toStdString() + ":" + Numero(cliente->peerPort()));
}

void CONSOLA::BarrerClientes()
{
    // Solo cae el que calla: ni lee nada ni deja salir lo que tiene por enviar.
    const qint64 ahora = relojClientes.elapsed();
    std::vector<QTcpSocket *> mudos;
    for (auto &[cliente, actividad] : clientesTcp) {
        const qint64 pendiente = cliente->bytesToWrite();
        if (pendiente != actividad.pendiente) {
            actividad.pendiente = pendiente;
            actividad.ultima = ahora;
        } else if (ahora - actividad.ultima >= kEsperaCliente) {
            mudos.push_back(cliente);
        }
    }
    for (QTcpSocket *cliente : mudos) {
        clientesTcp.erase(cliente);
        cliente->abort();
        cliente->deleteLater();
    }
    if (clientesTcp.empty())
        barridoClientes->stop();
}

void CONSOLA::readFortune()
{
    QPointer<QTcpSocket> cliente = qobject_cast<QTcpSocket *>(sender());
    if (!cliente)
        return;
    const auto actividad = clientesTcp.find(cliente.data());
    if (actividad != clientesTcp.end())
        actividad->second.ultima = relojClientes.elapsed();
    // Lo justo que hay: readAll reservaría un bloque grande en cada petición.
    const QByteArray datos = cliente->read(cliente->bytesAvailable());
    if (datos.isEmpty()) {
        RegistrarEvento(kOrigen, "TCP:80", "error");
        return;
    }
    const std::string peticion(datos.constData(), static_cast<size_t>(datos.size()));
    RegistrarBytes("TCP:80:strData", peticion.data(), peticion.size());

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

    QByteArray cuerpo;
    if (resuelta.empty()) {
        respuesta.estado = "404 Not Found";
        cuerpo = QByteArray::fromStdString(respuesta.PaginaNoEncontrada(ruta));
    } else if (respuesta.listarDirectorio) {
        cuerpo = QByteArray::fromStdString(respuesta.ListarDirectorio(resuelta));
    } else if (!EsScript(resuelta)) {
        cuerpo = LeerArchivoBytes(resuelta);
    } else {
        INTERPR interprete;
        interprete.consola = this;
        interprete.respuesta = respuesta;
        meterGET_POST(&interprete, consulta);
        interprete.Interpretar(LeerArchivo(resuelta, ""), resuelta);
        cuerpo = interprete.salida.empty() ? QByteArray(" ")
                                           : QByteArray::fromStdString(interprete.salida);
        respuesta.sinCache = true;
    }

    QByteArray respuestaHttp;
    respuestaHttp.reserve(cuerpo.size() + 256);
    respuestaHttp += "HTTP/1.0 ";
    respuestaHttp += QByteArray::fromStdString(respuesta.estado);
    respuestaHttp += "\r\nConnection: Close\r\nAccept-Ranges: bytes\r\nContent-Length: ";
    respuestaHttp += QByteArray::number(cuerpo.size());
    respuestaHttp += "\r\n";
    if (respuesta.sinCache) {
        respuestaHttp += "Cache-Control: no-cache, must-revalidate\r\n"
                         "Expires: Tue, 20 Dec 1988 09:42:07 GMT\r\n";
    }
    respuestaHttp += "Content-Type: ";
    respuestaHttp += QByteArray::fromStdString(tablaMime.TipoMIME(respuesta.extension));
    respuestaHttp += "\r\n\r\n";
    respuestaHttp += cuerpo;

    // Un script que deja correr el bucle de eventos puede ver cerrarse al cliente.
    if (cliente) {
        cliente->write(respuestaHttp);
        cliente->disconnectFromHost();
    }
    // Sin copiar la respuesta entera: el registro solo guarda su principio.
    RegistrarBytes("TCP:80:retData", respuestaHttp.constData(), std::size_t(respuestaHttp.size()));
}
