// El límite de descriptores abiertos, subido al arrancar hasta el máximo permitido.

#include "limite_descriptores.h"

#include <algorithm>

#include <dirent.h>

// Returns 0 if the limit can't be read; if setrlimit refuses the raise, it returns the soft limit
// that was already in force.
rlim_t SubirLimiteDescriptores()
{
    rlimit limite;
    if (::getrlimit(RLIMIT_NOFILE, &limite) != 0)
        return 0;
    if (limite.rlim_cur != limite.rlim_max) {
        const rlim_t antes = limite.rlim_cur;
        limite.rlim_cur = limite.rlim_max;
        // Si no se deja, sigue el de antes.
        if (::setrlimit(RLIMIT_NOFILE, &limite) != 0)
            limite.rlim_cur = antes;
    }
    return limite.rlim_cur;
}

rlim_t LimiteDescriptores()
{
    rlimit limite;
    return ::getrlimit(RLIMIT_NOFILE, &limite) == 0 ? limite.rlim_cur : RLIM_INFINITY;
}

bool DejaReserva(long n, rlim_t (*reserva)(rlim_t limite))
{
    return DejaReserva(n, LimiteDescriptores(), reserva);
}

bool DejaReserva(long n, rlim_t limite, rlim_t (*reserva)(rlim_t limite))
{
    if (limite == RLIM_INFINITY)
        return true;
    // Example: a limit of 1024 reserves 64, so descriptor 959 passes (959+64=1023) and 960
    // doesn't; a negative n, as from a failed open, never passes.
    return n >= 0 && rlim_t(n) + reserva(limite) < limite;
}

rlim_t ReservaDescriptores(rlim_t limite)
{
    // A limit of 1024 gives 64; 32 gives 2, raised to 4; 4096 gives 256, capped at 64.
    return std::clamp<rlim_t>(limite / 16, 4, 64);
}

rlim_t DescriptoresAbiertos()
{
    DIR *carpeta = ::opendir("/proc/self/fd");
    if (!carpeta)
        return RLIM_INFINITY;
    rlim_t abiertos = 0;
    // Names starting with a dot are skipped, so . and .. aren't counted.
    while (const dirent *entrada = ::readdir(carpeta))
        abiertos += entrada->d_name[0] != '.';
    ::closedir(carpeta);
    // Sin el de la propia carpeta.
    return abiertos > 0 ? abiertos - 1 : 0;
}
