#pragma once

// El repositorio de paquetes de prueba: contesta "PACKS" y "PACKS<id>" por
// UDP en el puerto 2000 y envía por TCP, en el mismo puerto, el zip del
// paquete cuyo nombre recibe. Anota cada petición en stderr.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUdpSocket>

#include <vector>

class QTcpSocket;

class REPOSITORIO : public QObject
{
    Q_OBJECT

public:
    struct Paquete
    {
        int id;
        QByteArray nombre;
        QByteArray titulo;
        QByteArray resumen;
        QByteArray dependencias;
        QByteArray web;
    };

    REPOSITORIO(QHostAddress direccion, QString carpeta);

    // Lee el catálogo y abre los dos puertos; false (y el motivo en stderr) si no puede.
    bool Abrir();

    QByteArray RespuestaLista() const;
    QByteArray RespuestaDescripcion(int id) const;

private:
    void Datagramas();
    void Conexion();
    void Pedido(QTcpSocket *socket, bool decidir);
    const Paquete *PorNombre(const QByteArray &nombre) const;
    bool EsPrefijo(const QByteArray &texto) const;

    QHostAddress direccion;
    QString carpeta;
    std::vector<Paquete> paquetes;
    QUdpSocket udp;
    QTcpServer tcp;
};
