#pragma once

// SIGTERM, SIGINT y SIGHUP cierran el programa como "Finalizar". El manejador
// solo escribe un byte en una tubería; un hilo propio la lee, pide el cierre
// a la consola y, si el programa no ha acabado en el plazo (el hilo de la
// interfaz metido en algo que no vuelve al bucle de eventos), termina el
// proceso él mismo con el código 0, quitando antes el cerrojo de la instancia.
//
// Además deja ignorada SIGXFSZ: una escritura que pasa del límite de tamaño
// de fichero falla como cualquier otra en vez de matar el proceso.

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

class CONSOLA;

class CierrePorSenal
{
public:
    // ficheroCerrojo: el cerrojo de esta instancia, que se quita si hay que
    // terminar a la fuerza. Antes de crear la consola, para que una señal
    // durante el script de inicio no mate el proceso sin más.
    explicit CierrePorSenal(const QString &ficheroCerrojo);
    // Devuelve las señales a su efecto normal: lo que queda es la salida.
    ~CierrePorSenal();
    CierrePorSenal(const CierrePorSenal &) = delete;
    CierrePorSenal &operator=(const CierrePorSenal &) = delete;

    // Desde aquí las señales cierran esta consola (también una ya recibida).
    void Atender(CONSOLA *consola);
    // Termina ya sin destruir nada, con el cerrojo quitado.
    [[noreturn]] void Salir(int codigo);

    // Plazo desde la señal hasta terminar a la fuerza.
    static const int kPlazoMs = 5000;

private:
    void Vigilar();
    void PedirCierre();

    QByteArray cerrojo;
    std::thread vigilante;
    std::mutex estado;
    std::condition_variable cambio;
    CONSOLA *consola = nullptr;
    bool recibida = false;
    bool terminado = false;
};
