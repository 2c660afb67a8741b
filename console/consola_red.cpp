// El servidor HTTP, las ejecuciones por ruta y las variables de la petición.
// Provisional: cada servicio responde vacío hasta que llegue el servidor.

#include "consola.h"

std::string CONSOLA::InterpretarRutaParcial(std::string, std::string, bool)
{
    return "";
}

void CONSOLA::meterGET_POST(INTERPR *, std::string) {}

std::string CONSOLA::mostrarNombreUsuario()
{
    return "";
}

void CONSOLA::AbreTCP() {}

void CONSOLA::CierraTCP() {}

long CONSOLA::dimeTCPort()
{
    return puertoTcp;
}

void CONSOLA::CambiarURLICO(std::string url)
{
    urlBandeja = url;
}

void CONSOLA::newConnection() {}

void CONSOLA::readFortune() {}
