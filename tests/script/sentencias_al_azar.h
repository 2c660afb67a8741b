#pragma once

// Sentencias al azar para el conversor: piezas de operandos, operadores,
// paréntesis y comas sueltas unidas con huecos de varios anchos.

#include <random>
#include <string>
#include <vector>

inline std::string SentenciaAlAzar(std::mt19937 &azar)
{
    static const std::vector<std::string> piezas {"a", "b", "#_n1", "#_c2", "+", "-", "*", "/", "%",
            "^", "&", "=", ">>", "<<", "<>", "(", ")", ",", "f(", "x-y", "<", ">", "#si", "b+c",
            "c*d", "x=y", ">>>", "<<>", "<>>", "--", "+-", ", ,", "a,"};
    static const std::vector<std::string> huecos {" ", " ", " ", "", "  ", "   "};
    std::string sentencia;
    const int largo = int(azar() % 12);
    for (int k = 0; k < largo; ++k)
        sentencia += piezas[azar() % piezas.size()] + huecos[azar() % huecos.size()];
    return sentencia;
}
