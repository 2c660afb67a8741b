/*
 * Starts offscreen Qt once, then unpacks each libFuzzer input as a zip archive.
 */
#include "objetivos_consola.h"

#include "arranque_qt.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::ArrancarQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *datos, size_t largo)
{
    fuzz::Paquete(datos, largo);
    return 0;
}
