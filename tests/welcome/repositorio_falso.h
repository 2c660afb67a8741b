#pragma once

// Lo común a las pruebas de la bienvenida: un repositorio falso en una
// dirección de loopback al azar, y la consola sin carpeta que pregunta a él.

#include "bienvenida.h"
#include "entorno_consola.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

inline QHostAddress LoopbackAlAzar()
{
    QRandomGenerator *r = QRandomGenerator::global();
    return QHostAddress(QStringLiteral("127.%1.%2.%3")
                                .arg(r->bounded(1, 254))
                                .arg(r->bounded(0, 256))
                                .arg(r->bounded(2, 255)));
}

// El repositorio de la prueba: UDP y TCP en el puerto 2000 de una dirección
// de loopback propia, que la bienvenida encuentra en QUIBZELT_REPOSITORIO.
class RepositorioFalso
{
public:
    RepositorioFalso()
    {
        for (int intento = 0; intento < 50; ++intento) {
            direccion = LoopbackAlAzar();
            if (udp.bind(direccion, 2000) && tcp.listen(direccion, 2000))
                break;
            udp.close();
            tcp.close();
        }
        qputenv("QUIBZELT_REPOSITORIO", direccion.toString().toLatin1());
        QObject::connect(&udp, &QUdpSocket::readyRead, [this] {
            while (udp.hasPendingDatagrams()) {
                QByteArray d(qsizetype(udp.pendingDatagramSize()), '\0');
                udp.readDatagram(d.data(), d.size(), &cliente, &puertoCliente);
                recibidos << d;
            }
        });
        QObject::connect(&tcp, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = tcp.nextPendingConnection()) {
                conexiones << s;
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] { pedido += s->readAll(); });
            }
        });
    }

    bool Abierto() const { return udp.state() == QAbstractSocket::BoundState && tcp.isListening(); }

    bool EsperarDatagramas(int n)
    {
        return QTest::qWaitFor([&] { return recibidos.size() >= n; }, kPlazo);
    }

    void Responder(const QByteArray &d) { udp.writeDatagram(d, cliente, puertoCliente); }

    QTcpSocket *EsperarConexion()
    {
        if (!QTest::qWaitFor([&] { return !conexiones.isEmpty(); }, kPlazo))
            return nullptr;
        return conexiones.first();
    }

    QHostAddress direccion;
    QUdpSocket udp;
    QTcpServer tcp;
    QList<QByteArray> recibidos;
    QHostAddress cliente;
    quint16 puertoCliente = 0;
    QList<QTcpSocket *> conexiones;
    QByteArray pedido;
};

// La parte de cada clase de pruebas que la une a su repositorio: uno nuevo
// para cada prueba (Empezar, desde init) y los límites de la descarga
// devueltos al acabar (Acabar, desde cleanup).
class PruebaConRepositorio
{
protected:
    void Empezar()
    {
        repo = std::make_unique<RepositorioFalso>();
        QVERIFY(repo->Abierto());
    }

    void Acabar()
    {
        entorno.reset();
        repo.reset();
        BIENVENIDA::limiteDescargaMs = 30000;
        BIENVENIDA::limiteDescargaBytes = qint64(256) << 20;
    }

    BIENVENIDA *B() const { return entorno->consola->bienvenida; }
    QStringList Bienvenido() { return entorno->Valores(QStringLiteral("Bienvenido")); }
    int CuantosRecibidos()
    {
        return int(Bienvenido().filter(QRegularExpression(QStringLiteral("^Recibidos "))).size());
    }

    // Arranca la consola sin carpeta y contesta a la lista.
    void ConLista(const QByteArray &lista, const QStringList &subcarpetas = {})
    {
        entorno = std::make_unique<EntornoConsola>(!subcarpetas.isEmpty(), subcarpetas);
        // Con carpeta la bienvenida solo sale con "Actualizar Packetes".
        if (!subcarpetas.isEmpty())
            entorno->consola->ActualizaPack();
        QVERIFY(B());
        QVERIFY(repo->EsperarDatagramas(1));
        repo->Responder(lista);
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 1; }, kPlazo));
    }

    // Una lista de dos pestañas y la descripción de la primera ya mostrada.
    void ConDescripcion(const QByteArray &descripcion)
    {
        ConLista("PACKS:3,Editor:9,Juegos:");
        QVERIFY(repo->EsperarDatagramas(2));
        repo->Responder(descripcion);
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 2; }, kPlazo));
    }

    std::unique_ptr<RepositorioFalso> repo;
    std::unique_ptr<EntornoConsola> entorno;
};
