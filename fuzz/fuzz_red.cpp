/*
 * Starts offscreen Qt and the shared console environment once, then answers each input as an HTTP
 * request.
 */
#include "objetivos_consola.h"

#include "arranque_qt.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::ArrancarQt(argc, argv);
    fuzz::EntornoFuzz::Uno();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *datos, size_t largo)
{
    fuzz::Peticion(datos, largo);
    return 0;
}
