#pragma once

// Un hilo de trabajo de "#hilo": corre una ruta con su propio intérprete y,
// si la ejecución que lo arrancó sigue en marcha, le deja su salida.
//
// Los hilos que corren a la vez tienen un tope por proceso: los que pasan de
// él esperan en cola, en orden de llegada, a que acabe alguno. Así un script
// que arranca miles en un bucle no agota el sistema y ninguno se pierde.

#include <QThread>

#include <cstdint>
#include <string>
#include <vector>

class CONSOLA_BASE;
class INTERPR;

class HiloVEK : public QThread
{
public:
    HiloVEK(INTERPR *padre, CONSOLA_BASE *consola, std::string ruta, std::string parametro);
    ~HiloVEK() override;

    // Los enlaces y los mapas de entrega se guardan con INTERPR::cerrojoHilos().
    INTERPR *padre;
    uint32_t numero = 0;
    CONSOLA_BASE *consola;
    std::string ruta;
    // Antes de correr, los parámetros; después, la salida de la ruta.
    std::string parametro;

    // Cuántos hilos de trabajo corren a la vez como mucho.
    static const int kMaxCorriendo = 256;

    // Arranca el hilo, o lo deja en cola si ya corren kMaxCorriendo.
    static void Lanzar(HiloVEK *hilo);
    // Fin de la ejecución que los arrancó: ya no le entregan nada.
    static void Desligar(std::vector<HiloVEK *> &hilos);
    // Espera hasta el plazo a que no quede ninguno corriendo ni en cola.
    static bool EsperarTodos(int milisegundos);
    // Al salir del programa: no arranca ninguno más y espera hasta el plazo a
    // los que corren. Da true si no queda ninguno.
    static bool Cerrar(int milisegundos);
    // Para las pruebas: los que corren ahora y el máximo que ha corrido a la vez.
    static int Corriendo();
    static int PicoCorriendo();

protected:
    void run() override;

private:
    // Su ruta ya acabó (bajo INTERPR::cerrojoHilos()).
    bool acabado = false;
};
