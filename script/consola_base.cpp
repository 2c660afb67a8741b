#include "consola_base.h"

#include <QUdpSocket>

COLLECTION *CONSOLA_BASE::hayCache(std::string clave)
{
    return cache.hayCache(clave);
}

std::shared_ptr<COLLECTION> CONSOLA_BASE::tomarCache(std::string clave)
{
    return cache.tomarCache(clave);
}

bool CONSOLA_BASE::tenCache(COLLECTION *entrada)
{
    return cache.tenCache(entrada);
}
void CONSOLA_BASE::VaciarCache(std::string ruta)
{
    cache.VaciarCache(ruta);
}
void CONSOLA_BASE::VaciarCaches()
{
    cache.VaciarCaches();
}

void CONSOLA_BASE::enviarDatagrama(
        long numero, QByteArray datos, QHostAddress direccion, quint16 puerto)
{
    QUdpSocket *socket = dameSocke(numero);
    if (socket)
        socket->writeDatagram(datos, direccion, puerto);
}
