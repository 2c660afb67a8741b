// Medida del intérprete: un script que cuenta hasta un millón en un "#repite".
// Imprime el mejor tiempo de varias vueltas en milisegundos.

#include "consola_muda.h"
#include "interpr.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>


int main(int argc, char **argv)
{
    const int hasta = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int vueltas = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string fuente = "i = 0;\n"
                               "#repite{\n"
                               "  i = i + 1;\n"
                               "  #si( i >> "
            + std::to_string(hasta - 1)
            + " ){ #sal 3; }\n"
              "  #sisal;\n"
              "}\n"
              "#echo i;\n";
    CONSOLA_MUDA consola;
    qint64 mejor = -1;
    std::string salida;
    for (int vuelta = 0; vuelta < vueltas; ++vuelta) {
        INTERPR interprete;
        interprete.consola = &consola;
        QElapsedTimer reloj;
        reloj.start();
        interprete.Interpretar(fuente, "/bench.qsc");
        const qint64 tiempo = reloj.nsecsElapsed();
        if (mejor < 0 || tiempo < mejor)
            mejor = tiempo;
        salida = interprete.salida;
    }
    if (salida != std::to_string(hasta)) {
        std::fprintf(stderr, "salida inesperada: '%s'\n", salida.c_str());
        return 1;
    }
    std::printf("%.1f\n", double(mejor) / 1e6);
    return 0;
}
