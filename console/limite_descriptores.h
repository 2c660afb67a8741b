#pragma once

// El límite de descriptores abiertos del proceso.

#include <sys/resource.h>

// Sube el límite blando hasta el duro: cada cliente del servidor ocupa uno, y
// el blando de muchos escritorios (1.024) se acaba con mil conexiones. Da el
// límite blando que queda.
rlim_t SubirLimiteDescriptores();
