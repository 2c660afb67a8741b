// Los temporizadores de los scripts: una ruta que se repite cada tanto.

#include "consola.h"

#include "latin1.h"

#include <QTimer>

void CONSOLA::ActivaTimer1(long interv, std::string ruta)
{
    // El temporizador es del hilo de la interfaz, y sus cinco pasos van
    // seguidos: ningún tic llega antes de la primera ejecución.
    if (!EnHiloGui())
        return EnInterfaz([&] { ActivaTimer1(interv, ruta); });
    QTimer *temporizador = new QTimer();
    temporizadores.push_back(temporizador);
    // Un intervalo negativo lo rechaza el propio QTimer: no late nunca.
    temporizador->start(int(interv));
    temporizador->setObjectName(aTextoEntero(ruta));
    connect(temporizador, &QTimer::timeout, this, &CONSOLA::Timer1_Timer);
    InterpretarRutaParcial(ruta, "", true);
}

void CONSOLA::Timer1_Timer()
{
    QObject *temporizador = sender();
    if (!temporizador)
        return;
    const std::string ruta = aBytes(temporizador->objectName());
    // Se devuelve lo que había: un tic anidado en otro deja el registro apagado.
    const bool antes = registroActivo;
    registroActivo = false;
    InterpretarRutaParcial(ruta, "", true);
    registroActivo = antes;
}
