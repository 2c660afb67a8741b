// Lo que la consola ofrece al intérprete sin necesitar ventanas: la caché, el envío de un
// datagrama por omisión, las variables de la petición y la ejecución de un script.

#include "consola_base.h"

#include "cadenas.h"
#include "codificador.h"
#include "interpr.h"
#include "respuesta.h"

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
    // La entrada de una petición va por la ruta canónica del fichero: se
    // vacía también con cualquier otra forma de escribirla.
    const std::string canonica = RutaCanonica(ruta);
    if (canonica != ruta)
        cache.VaciarCache(canonica);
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

void CONSOLA_BASE::meterGET_POST(INTERPR *interprete, std::string parametros)
{
    const CODIFICADOR codificador;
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

std::string CONSOLA_BASE::EjecutarScript(const std::function<std::string()> &fuente,
        std::string clave, const std::string &parametros,
        const std::function<void(INTERPR &)> &preparar,
        const std::function<void(const INTERPR &)> &acabar)
{
    INTERPR interprete;
    interprete.consola = this;
    if (preparar)
        preparar(interprete);
    if (!parametros.empty())
        meterGET_POST(&interprete, parametros);
    interprete.Interpretar(fuente, std::move(clave));
    if (acabar)
        acabar(interprete);
    return std::move(interprete.salida);
}
