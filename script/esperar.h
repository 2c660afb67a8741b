#pragma once

// Bloquea el hilo que llama durante los milisegundos dados, sin atender eventos.
// Un valor de 0 o negativo vuelve enseguida.
void Esperar(int milisegundos);
