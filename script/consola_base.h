#pragma once

// Los servicios de la consola que usa el intérprete.
//
// El lenguaje de scripts no conoce la ventana: INTERPR::consola apunta a un
// CONSOLA_BASE, que CONSOLA implementa (y las pruebas, con una consola falsa).
// Los nombres y las firmas son los de las ranuras de la consola; los valores
// por omisión van aquí, porque las llamadas pasan por este puntero.

#include "cachescripts.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class COLLECTION;
class INTERPR;
class QUdpSocket;

class CONSOLA_BASE
{
public:
    virtual ~CONSOLA_BASE() = default;

    // El origen de las entradas que registra el propio programa.
    static constexpr const char *kOrigen = "Quib(Zelt)";

    // Registro de eventos (origen, evento, valor).
    virtual void RegistrarEvento(std::string origen, std::string evento, std::string valor) = 0;

    // Carpeta del usuario, ficheros y paquetes.
    virtual std::string RootZZ() = 0;
    virtual void HacerDirectorioEnRoot(std::string dir) = 0;
    virtual std::string LeerArchivo(std::string ruta, std::string clave = "") = 0;
    virtual void GuardarArchivo(std::string valor, std::string ruta, std::string clave = "") = 0;
    virtual std::string damePacketesSTR() = 0;

    // Ejecuciones por ruta, variables de la petición y caché de scripts.
    virtual std::string InterpretarRutaParcial(
            std::string ruta, std::string parametros = "", bool usarCache = true)
            = 0;
    // Las variables de la petición: cada "nombre=valor" de los parámetros
    // (separados por "&") es el texto "$S_nombre", con el valor decodificado.
    virtual void meterGET_POST(INTERPR *interprete, std::string parametros);
    virtual std::string mostrarNombreUsuario() = 0;
    // La caché vive aquí y no en cada consola: el intérprete la necesita
    // también sin ventana. hayCache da la entrada guardada misma; quien la
    // ejecuta la toma con tomarCache, que la mantiene viva aunque se vacíe
    // la caché durante la ejecución.
    virtual COLLECTION *hayCache(std::string clave);
    virtual std::shared_ptr<COLLECTION> tomarCache(std::string clave);
    virtual bool tenCache(COLLECTION *entrada);
    virtual void VaciarCache(std::string ruta);
    virtual void VaciarCaches();

    // Servidor HTTP.
    virtual void AbreTCP() = 0;
    virtual void CierraTCP() = 0;
    virtual long dimeTCPort() = 0;
    virtual void CambiarURLICO(std::string url) = 0;

    // Sockets UDP numerados.
    virtual QHostAddress getHostByName(QString nombre) = 0;
    virtual QUdpSocket *dameSocke(long numero) = 0;
    virtual long ultimoScoke() = 0;
    virtual void crearSocke(long numero) = 0;
    virtual void borraSocke(long numero) = 0;
    virtual std::string sacarSockString(long numero) = 0;
    // Envío de "#ponsock" por el socket de ese número; nada cuando ya no existe.
    // Una consola con hilos puede llevarlo al hilo dueño del socket.
    virtual void enviarDatagrama(
            long numero, QByteArray datos, QHostAddress direccion, quint16 puerto);

    // Temporizadores, globos y confirmaciones.
    virtual void ActivaTimer1(long interv, std::string ruta) = 0;
    virtual void msgbox(std::string texto) = 0;
    virtual void msglobo(std::string titulo, std::string texto) = 0;
    virtual void quitarGlobos() = 0;
    virtual void accionCore(
            std::string ruta, std::string descripcion, std::string extra, std::string parametros)
            = 0;

    CACHESCRIPTS cache;

    // El cierre del programa. Desde que empieza, las esperas de los scripts
    // ("#espera", "#leesock", "#depura") vuelven enseguida y cada ejecución
    // acaba en su siguiente sentencia: una página que espera en un bucle no
    // retiene la salida. Se puede pedir desde cualquier hilo.
    void EmpezarCierre()
    {
        {
            std::lock_guard<std::mutex> bloqueo(cerrojoCierre);
            cerrando = true;
        }
        avisoCierre.notify_all();
    }
    bool Cerrando() const { return cerrando.load(std::memory_order_relaxed); }
    // Bloquea el hilo que llama hasta los milisegundos dados, o menos si
    // empieza el cierre. De la biblioteca estándar, para que ThreadSanitizer
    // vea a quien despierta.
    void EsperarSalvoCierre(int milisegundos)
    {
        if (milisegundos <= 0)
            return;
        std::unique_lock<std::mutex> bloqueo(cerrojoCierre);
        avisoCierre.wait_for(bloqueo, std::chrono::milliseconds(milisegundos),
                [this] { return cerrando.load(); });
    }

protected:
    // Lo que toda ejecución por ruta hace igual: un intérprete nuevo de esta
    // consola, que preparar ajusta, con las variables de los parámetros si
    // los hay; corre la fuente (leída solo si la caché no tiene ya la clave),
    // acabar lo mira después, y se da lo que escribió.
    std::string EjecutarScript(const std::function<std::string()> &fuente, std::string clave,
            const std::string &parametros, const std::function<void(INTERPR &)> &preparar = nullptr,
            const std::function<void(const INTERPR &)> &acabar = nullptr);

    // Puesto al salir: tampoco se hace ya lo que pidan los hilos de trabajo.
    std::atomic<bool> cerrando{false};

private:
    std::mutex cerrojoCierre;
    std::condition_variable avisoCierre;
};
