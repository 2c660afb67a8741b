// Las palabras que no son del núcleo del lenguaje: hilos, esperas, números
// al azar, textos, ficheros de la carpeta del usuario, sockets y las que
// llaman a la consola. Las dos formas (llana y descifrada) llegan aquí con
// los trozos de la línea tal cual.

#include "interpr_interno.h"

#include "esperar.h"
#include "hilovek.h"
#include "latin1.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <algorithm>
#include <climits>
#include <ctime>

using namespace interno;

namespace {

// Un nombre de fichero con un tramo ".." saldría de la carpeta del usuario.
bool SaleDeLaCarpeta(const std::string &fichero)
{
    size_t inicio = 0;
    for (size_t i = 0; i <= fichero.size(); ++i) {
        if (i == fichero.size() || fichero[i] == '/' || fichero[i] == '\\') {
            if (i - inicio == 2 && fichero[inicio] == '.' && fichero[inicio + 1] == '.')
                return true;
            inicio = i + 1;
        }
    }
    return false;
}

void ProcesarEventos()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

void INTERPR::Builtin(int palabra, const std::string_view *tokens, int n)
{
    // Sin consola solo quedan las que no la usan.
    switch (palabra) {
    case HILOFIN: {
        const uint32_t numero = static_cast<uint32_t>(Numero(tokens[1]));
        int32_t terminado = 0;
        {
            QMutexLocker bloqueo(&cerrojoHilos());
            const auto it = hilosTerminados.find(numero);
            if (it != hilosTerminados.end())
                terminado = it->second;
        }
        Guardar(tokens[2], TIPO_NUMERO, terminado);
        return;
    }
    case HILORET: {
        const uint32_t numero = static_cast<uint32_t>(Numero(tokens[1]));
        std::string resultado;
        {
            QMutexLocker bloqueo(&cerrojoHilos());
            const auto it = resultadosHilos.find(numero);
            if (it != resultadosHilos.end())
                resultado = it->second;
        }
        Guardar(tokens[2], TIPO_TEXTO, std::move(resultado));
        return;
    }
    case ESPERA: {
        int32_t espera = 1000;
        if (n >= 1)
            espera = std::min<int32_t>(Numero(tokens[1]), 1000);
        // Al cerrar ni se espera ni se atienden eventos.
        if (SeCierra(consola))
            return;
        ProcesarEventos();
        if (consola)
            consola->EsperarSalvoCierre(espera);
        else
            Esperar(espera);
        if (!SeCierra(consola))
            ProcesarEventos();
        return;
    }
    case RAND: {
        const int32_t bajo = Numero(tokens[2]);
        const int32_t alto = Numero(tokens[3]);
        Guardar(tokens[1], TIPO_NUMERO, Aleatorio(bajo, alto));
        return;
    }
    case CHARAT: {
        const std::string texto = Texto(tokens[2]);
        const int32_t posicion = Numero(tokens[3]);
        std::string caracter;
        if (posicion >= 1 && static_cast<size_t>(posicion) <= texto.size())
            caracter = texto.substr(static_cast<size_t>(posicion - 1), 1);
        Guardar(tokens[1], TIPO_TEXTO, std::move(caracter));
        return;
    }
    case URLDEC:
    case URLENC: {
        // Con un solo operando se codifica el texto de la propia variable.
        const std::string origen = Texto(n >= 2 ? tokens[2] : tokens[1]);
        Guardar(tokens[1], TIPO_TEXTO,
                palabra == URLDEC ? codificador.DecodificarURL(origen)
                                  : codificador.CodificarURL(origen));
        return;
    }
    case MD5SUMA: {
        // Al revés que "#urlenc": primero el origen, luego el destino.
        const std::string resumen = md5.CalcularMD5(Texto(tokens[1]));
        Guardar(n >= 2 ? tokens[2] : tokens[1], TIPO_TEXTO, resumen);
        return;
    }
    case TIMER:
        Guardar(tokens[1], TIPO_NUMERO, static_cast<int32_t>(std::time(nullptr)));
        return;
    case DEPURA: {
        // Una línea tal cual: nunca se lee como formato.
        const std::string texto = Texto(tokens[1]);
        qDebug().noquote() << aTexto(texto);
        if (!SeCierra(consola))
            ProcesarEventos();
        return;
    }
    case PAREXT:
        // Solo la copia de esta ejecución: la respuesta HTTP toma su tipo de
        // la resolución del propio servidor.
        respuesta.extension = Texto(tokens[1]);
        return;
    case QUESOCK: {
        const int32_t numero = socketActual ? numeroSocket : 0;
        if (n >= 1)
            Guardar(tokens[1], TIPO_NUMERO, numero);
        else
            salida += "<socket:" + IntAString(numero) + ">";
        return;
    }
    case HILO: {
        const std::string ruta = Texto(tokens[1]);
        const std::string parametros = n >= 2 ? Texto(tokens[2]) : std::string();
        HiloVEK *hilo = new HiloVEK(this, consola, ruta, parametros);
        hilo->numero = static_cast<uint32_t>(hilos.size());
        {
            // Un hilo anterior puede estar entregando en estos mismos mapas.
            QMutexLocker bloqueo(&cerrojoHilos());
            hilosTerminados[hilo->numero] = 0;
        }
        hilos.push_back(hilo);
        if (n >= 3)
            Guardar(tokens[3], TIPO_NUMERO, static_cast<int32_t>(hilo->numero));
        HiloVEK::Lanzar(hilo);
        return;
    }
    default:
        break;
    }

    if (!consola)
        return;

    switch (palabra) {
    case MSGBOX:
        consola->msgbox(Texto(tokens[1]));
        return;
    case MSGLOB: {
        const std::string titulo = Texto(tokens[1]);
        const std::string texto = n >= 2 ? Texto(tokens[2]) : std::string();
        consola->msglobo(titulo, texto);
        return;
    }
    case MSGNOG:
        consola->quitarGlobos();
        return;
    case ACCIONCORE: {
        const std::string ruta = Texto(tokens[1]);
        const std::string descripcion = Texto(tokens[2]);
        const std::string extra = Texto(tokens[3]);
        const std::string parametros = Texto(tokens[4]);
        consola->accionCore(ruta, descripcion, extra, parametros);
        return;
    }
    case HAZTICK: {
        const int32_t intervalo = Numero(tokens[1]);
        const std::string ruta = Texto(tokens[2]);
        consola->ActivaTimer1(intervalo, ruta);
        return;
    }
    case RUTA: {
        const std::string ruta = Texto(tokens[1]);
        const std::string parametros = n >= 2 ? Texto(tokens[2]) : std::string();
        std::string resultado = consola->InterpretarRutaParcial(ruta, parametros, true);
        if (n >= 3)
            Guardar(tokens[3], TIPO_TEXTO, std::move(resultado));
        return;
    }
    case SINCACHE:
        if (n >= 1)
            consola->VaciarCache(Texto(tokens[1]));
        else
            consola->VaciarCaches();
        return;
    case LEEDEFICHERO: {
        const std::string fichero = Texto(tokens[2]);
        const std::string clave = n >= 3 ? Texto(tokens[3]) : std::string();
        Guardar(tokens[1], TIPO_TEXTO, LeerFichero(fichero, clave));
        return;
    }
    case PONENFICHERO: {
        const std::string texto = Texto(tokens[1]);
        const std::string fichero = Texto(tokens[2]);
        const std::string clave = n >= 3 ? Texto(tokens[3]) : std::string();
        EscribirFichero(texto, fichero, clave);
        return;
    }
    case HAZDIR: {
        const std::string carpeta = Texto(tokens[1]);
        if (!SaleDeLaCarpeta(carpeta))
            consola->HacerDirectorioEnRoot(carpeta);
        return;
    }
    case HAZSOCK: {
        const int32_t numero
                = n >= 1 ? Numero(tokens[1]) : static_cast<int32_t>(consola->ultimoScoke());
        ElegirSocket(numero);
        return;
    }
    case SUPSOCK:
        if (n >= 1)
            consola->borraSocke(Numero(tokens[1]));
        else if (socketActual)
            consola->borraSocke(numeroSocket);
        return;
    case PONSOCK: {
        const std::string host = Texto(tokens[1]);
        const int32_t puerto = Numero(tokens[2]);
        const std::string datos = Texto(tokens[3]);
        if (!socketActual)
            ElegirSocket(static_cast<int32_t>(consola->ultimoScoke()));
        const QHostAddress direccion = consola->getHostByName(aTexto(host));
        consola->enviarDatagrama(numeroSocket, QByteArray(datos.c_str()), direccion,
                static_cast<quint16>(puerto & 0xFFFF));
        return;
    }
    case LEESOCK: {
        // Con una cuenta c hace hasta 1000 * c intentos, sin pasar del mayor
        // número de 32 bits: una cuenta enorme espera mucho, nunca para siempre.
        // Con 0 o menos (aquí 0 intentos), hasta que llegue algo.
        int64_t intentos = 1;
        if (n >= 2) {
            const int64_t cuenta = Numero(tokens[2]);
            intentos = cuenta > 0 ? std::min<int64_t>(cuenta * 1000, INT32_MAX) : 0;
        }
        std::string texto;
        int64_t hechos = 0;
        while (texto.empty()) {
            texto = consola->sacarSockString(numeroSocket);
            if (consola->Cerrando())
                break;
            ProcesarEventos();
            ++hechos;
            if (hechos == intentos)
                break;
        }
        Guardar(tokens[1], TIPO_TEXTO, std::move(texto));
        return;
    }
    case PONTCP:
        consola->AbreTCP();
        return;
    case SUPTCP:
        consola->CierraTCP();
        return;
    case QUETCP:
        Guardar(tokens[1], TIPO_NUMERO, static_cast<int32_t>(consola->dimeTCPort()));
        return;
    case PACKTS:
        Guardar(tokens[1], TIPO_TEXTO, consola->damePacketesSTR());
        return;
    case URLCLI:
        consola->CambiarURLICO(Texto(tokens[1]));
        return;
    default:
        return;
    }
}

void INTERPR::ElegirSocket(int32_t numero)
{
    if (!consola)
        return;
    QUdpSocket *socket = consola->dameSocke(numero);
    if (!socket) {
        consola->crearSocke(numero);
        socket = consola->dameSocke(numero);
    }
    socketActual = socket;
    numeroSocket = numero;
}

std::string INTERPR::LeerFichero(std::string fichero, std::string clave)
{
    if (!consola || SaleDeLaCarpeta(fichero))
        return std::string();
    return consola->LeerArchivo(consola->RootZZ() + fichero, clave);
}

void INTERPR::EscribirFichero(std::string texto, std::string fichero, std::string clave)
{
    if (!consola || SaleDeLaCarpeta(fichero))
        return;
    const std::string ruta = consola->RootZZ() + fichero;
    QDir().mkpath(QFileInfo(aTexto(ruta)).path());
    consola->GuardarArchivo(texto, ruta, clave);
}

int32_t INTERPR::Aleatorio(int32_t bajo, int32_t alto)
{
    // Un rango vacío (alto menor que bajo) se toma al revés.
    if (alto < bajo)
        std::swap(bajo, alto);
    const uint64_t ancho = static_cast<uint64_t>(int64_t(alto) - int64_t(bajo)) + 1;
    // Un generador sembrado en cada arranque y seguro entre hilos; bounded
    // reparte el rango por igual, también el de 2^32 valores.
    const uint64_t tirada = QRandomGenerator::global()->bounded(quint64(ancho));
    return static_cast<int32_t>(int64_t(bajo) + int64_t(tirada));
}
