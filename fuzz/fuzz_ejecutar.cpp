#include "limite_memoria.h"

#include <QtGlobal>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // "#depura" escribe en la salida de depuración: aquí solo sería ruido.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *datos, size_t largo)
{
    fuzz::Ejecutar(datos, largo);
    return 0;
}
