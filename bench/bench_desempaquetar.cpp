// Desempaquetar un archivo en una carpeta vacía, tal cual lo hace la bienvenida.
//   bench_desempaquetar archivo.zip carpeta
// Escribe los milisegundos en la salida.

#include "desempaquetar.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "uso: %s archivo.zip carpeta\n", argv[0]);
        return 2;
    }
    QElapsedTimer reloj;
    reloj.start();
    const bool bien = Desempaquetar(
            QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]) + QStringLiteral("/"));
    std::printf("%.1f\n", double(reloj.nsecsElapsed()) / 1e6);
    return bien ? 0 : 1;
}
