// Mide cuánto tarda en compilarse una fuente de un mega (se ejecuta a mano).
#include "compilador.h"

#include <chrono>
#include <cstdio>
#include <string>

int main()
{
    // Un programa corriente repetido: asignaciones, bloques, cadenas, comentarios.
    const std::string trozo = "' contador de vueltas\n"
                              "a = (4 + 2) * b - c;\n"
                              "#repite{\n"
                              "   #si( a >> 10 ){ #sal 3; }\n"
                              "   #echo a & \" vueltas\" & (a % 7);\n"
                              "   a = a + 1;\n"
                              "}\n";
    std::string fuente;
    while (fuente.size() < (1u << 20))
        fuente += trozo;

    COMPILADOR compilador;
    const auto inicio = std::chrono::steady_clock::now();
    const std::string listado = compilador.Compilar(fuente);
    const auto fin = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(fin - inicio).count();
    std::printf("fuente %zu bytes, %u hijos, listado %zu bytes: %.1f ms\n", fuente.size(),
            compilador.codigo.Cantidad(), listado.size(), ms);
    return 0;
}
