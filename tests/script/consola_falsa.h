/*
 * Stands in for CONSOLA_BASE in script tests. Each service call is logged as a Name(arg|arg)
 * string in llamadas. Files are read from and saved to the archivos map, and scripts registered by
 * path run through EjecutarScript, with the descifrar flag copied into each interpreter. UDP
 * sockets are QUdpSocket objects kept only in a map, and received datagrams come from one shared
 * queue. Logging and most map access go under one recursive lock, and the destructor waits for the
 * worker threads.
 */
#pragma once

// Consola de pruebas: anota cada servicio que le piden, con sus argumentos,
// y corre los scripts que se le dan por ruta con intérpretes propios.
// Los hilos de trabajo la llaman a la vez: lo que guarda va bajo un cerrojo.

#include "consola_base.h"
#include "hilovek.h"
#include "interpr.h"

#include <QUdpSocket>

#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

class CONSOLA_FALSA : public CONSOLA_BASE
{
public:
    // Each entry holds the method name and its arguments joined by |, in call order, so a test
    // checks calls by their exact text.
    std::vector<std::string> llamadas;
    std::string raiz = "/raiz/";
    // Keyed by path. Reading a missing path gives an empty string, and saving overwrites the
    // value; the key argument is only logged.
    std::map<std::string, std::string> archivos;
    std::map<std::string, std::string> scripts;
    std::string usuario = "{usuario}";
    std::string paquetes = "uno:dos:";
    // 0 means closed. AbreTCP sets 1024 and CierraTCP resets the value to 0, and dimeTCPort
    // returns whichever is current.
    long puertoTCP = 0;
    // One past the highest socket number ever created; borraSocke does not lower it.
    long siguienteSocket = 0;
    // One FIFO queue serves all socket numbers: sacarSockString pops the front entry whatever
    // number it is asked for.
    std::vector<std::string> datagramas;
    std::map<long, std::unique_ptr<QUdpSocket>> sockets;
    int compilaciones = 0;
    // El camino de los intérpretes de las rutas (INTERPR::descifrar).
    bool descifrar = true;

    // Sus hilos de trabajo la usan hasta el final: no se va antes que ellos.
    ~CONSOLA_FALSA() override { HiloVEK::EsperarTodos(60000); }

    // The lock is recursive because methods such as LeerArchivo hold it and then call Anotar,
    // which locks it again on the same thread. A plain mutex would deadlock there.
    std::recursive_mutex cerrojo;
    using Bloqueo = std::lock_guard<std::recursive_mutex>;

    void Anotar(const std::string &texto)
    {
        Bloqueo b(cerrojo);
        llamadas.push_back(texto);
    }

    void RegistrarEvento(std::string origen, std::string evento, std::string valor) override
    {
        Anotar("RegistrarEvento(" + origen + "|" + evento + "|" + valor + ")");
    }
    std::string RootZZ() override { return raiz; }
    void HacerDirectorioEnRoot(std::string dir) override
    {
        Anotar("HacerDirectorioEnRoot(" + dir + ")");
    }
    std::string LeerArchivo(std::string ruta, std::string clave) override
    {
        Bloqueo b(cerrojo);
        Anotar("LeerArchivo(" + ruta + "|" + clave + ")");
        const auto it = archivos.find(ruta);
        return it == archivos.end() ? std::string() : it->second;
    }
    void GuardarArchivo(std::string valor, std::string ruta, std::string clave) override
    {
        Bloqueo b(cerrojo);
        Anotar("GuardarArchivo(" + valor + "|" + ruta + "|" + clave + ")");
        archivos[ruta] = valor;
    }
    std::string damePacketesSTR() override
    {
        Anotar("damePacketesSTR()");
        return paquetes;
    }
    std::string InterpretarRutaParcial(
            std::string ruta, std::string parametros, bool usarCache) override
    {
        Anotar("InterpretarRutaParcial(" + ruta + "|" + parametros + "|" + (usarCache ? "1" : "0")
                + ")");
        const auto it = scripts.find(ruta);
        if (it == scripts.end())
            return std::string();
        // The cache key is the path only when usarCache is set, and an empty string otherwise. The
        // callback reads descifrar on each run, so changing the field affects later scripts.
        return EjecutarScript([&] { return it->second; }, usarCache ? ruta : std::string(),
                parametros, [this](INTERPR &interprete) { interprete.descifrar = descifrar; });
    }
    std::string mostrarNombreUsuario() override { return usuario; }
    void VaciarCache(std::string ruta) override
    {
        Anotar("VaciarCache(" + ruta + ")");
        CONSOLA_BASE::VaciarCache(ruta);
    }
    void VaciarCaches() override
    {
        Anotar("VaciarCaches()");
        CONSOLA_BASE::VaciarCaches();
    }
    bool tenCache(COLLECTION *entrada) override
    {
        {
            Bloqueo b(cerrojo);
            ++compilaciones;
        }
        return CONSOLA_BASE::tenCache(entrada);
    }

    void AbreTCP() override
    {
        Anotar("AbreTCP()");
        puertoTCP = 1024;
    }
    void CierraTCP() override
    {
        Anotar("CierraTCP()");
        puertoTCP = 0;
    }
    long dimeTCPort() override { return puertoTCP; }
    void CambiarURLICO(std::string url) override { Anotar("CambiarURLICO(" + url + ")"); }

    QHostAddress getHostByName(QString nombre) override
    {
        Anotar("getHostByName(" + nombre.toStdString() + ")");
        // No lookup happens: the name is parsed as an address literal, so a host name that is not
        // one gives a null QHostAddress.
        return QHostAddress(nombre);
    }
    QUdpSocket *dameSocke(long numero) override
    {
        Bloqueo b(cerrojo);
        const auto it = sockets.find(numero);
        return it == sockets.end() ? nullptr : it->second.get();
    }
    long ultimoScoke() override
    {
        Bloqueo b(cerrojo);
        return siguienteSocket;
    }
    void crearSocke(long numero) override
    {
        Bloqueo b(cerrojo);
        Anotar("crearSocke(" + std::to_string(numero) + ")");
        sockets[numero] = std::make_unique<QUdpSocket>();
        // Example: creating socket 5 with siguienteSocket at 0 sets it to 6; creating socket 2
        // afterwards leaves it at 6.
        if (numero >= siguienteSocket)
            siguienteSocket = numero + 1;
    }
    void borraSocke(long numero) override
    {
        Bloqueo b(cerrojo);
        Anotar("borraSocke(" + std::to_string(numero) + ")");
        sockets.erase(numero);
    }
    std::string sacarSockString(long numero) override
    {
        Bloqueo b(cerrojo);
        Anotar("sacarSockString(" + std::to_string(numero) + ")");
        // An empty queue gives an empty string; the call is logged in either case.
        if (datagramas.empty())
            return std::string();
        std::string primero = datagramas.front();
        datagramas.erase(datagramas.begin());
        return primero;
    }
    void enviarDatagrama(
            long numero, QByteArray datos, QHostAddress direccion, quint16 puerto) override
    {
        // Nothing is sent. A known socket number only logs the datagram, and an unknown number
        // returns without logging.
        if (!dameSocke(numero))
            return;
        Anotar("enviarDatagrama(" + std::to_string(numero) + "|" + datos.toStdString() + "|"
                + direccion.toString().toStdString() + "|" + std::to_string(puerto) + ")");
    }

    void ActivaTimer1(long interv, std::string ruta) override
    {
        Anotar("ActivaTimer1(" + std::to_string(interv) + "|" + ruta + ")");
    }
    void msgbox(std::string texto) override { Anotar("msgbox(" + texto + ")"); }
    void msglobo(std::string titulo, std::string texto) override
    {
        Anotar("msglobo(" + titulo + "|" + texto + ")");
    }
    void quitarGlobos() override { Anotar("quitarGlobos()"); }
    void accionCore(std::string ruta, std::string descripcion, std::string extra,
            std::string parametros) override
    {
        Anotar("accionCore(" + ruta + "|" + descripcion + "|" + extra + "|" + parametros + ")");
    }
};
