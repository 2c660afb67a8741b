#pragma once

// El límite de descriptores abiertos del proceso.

#include <sys/resource.h>

// Sube el límite blando hasta el duro: cada cliente del servidor ocupa uno, y
// el blando de muchos escritorios (1.024) se acaba con mil conexiones. Da el
// límite blando que queda.
rlim_t SubirLimiteDescriptores();

// El límite blando de descriptores, ahora (RLIM_INFINITY si no se puede leer).
rlim_t LimiteDescriptores();

// Si el descriptor n deja libres por encima de él al menos reserva(límite
// blando). Cada descriptor nuevo es el menor libre, así que todos los de
// debajo del recién abierto están en uso. Sin límite, siempre. La primera
// forma lee el límite; la segunda usa uno ya leído.
bool DejaReserva(long n, rlim_t (*reserva)(rlim_t limite));
bool DejaReserva(long n, rlim_t limite, rlim_t (*reserva)(rlim_t limite));

// Los descriptores más altos, que los clientes del servidor no ocupan nunca:
// quedan para abrir ficheros, para los hilos (Qt aborta si no puede crear el
// aviso de uno) y para lo demás del programa.
rlim_t ReservaDescriptores(rlim_t limite);

// Cuántos descriptores tiene abiertos el proceso ahora (RLIM_INFINITY si no
// se puede saber).
rlim_t DescriptoresAbiertos();
