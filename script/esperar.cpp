// Solo Esperar, y nada más en este fichero: los arneses de fuzz enlazan su
// propia Esperar, que no espera (fuzz/sin_espera.cpp), y el enlazador deja
// entonces fuera este objeto de la biblioteca. Cualquier otra cosa que
// viviera aquí lo volvería a traer y la definición saldría dos veces.

#include "esperar.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

void Esperar(int milisegundos)
{
    if (milisegundos <= 0)
        return;
    // Nadie despierta esta condición: la espera dura siempre su tiempo entero.
    QWaitCondition condicion;
    QMutex cerrojo;
    // Un despertar espurio no acorta la espera: se sigue hasta el plazo.
    QDeadlineTimer plazo(milisegundos);
    cerrojo.lock();
    while (!plazo.hasExpired())
        condicion.wait(&cerrojo, plazo);
    cerrojo.unlock();
}
