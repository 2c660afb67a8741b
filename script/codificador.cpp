// La codificación de direcciones: "%" y dos cifras hexadecimales, y "+" por espacio.

#include "codificador.h"

#include <algorithm>
#include <cstdio>

namespace {

bool pasaTalCual(unsigned char c)
{
    return c == '(' || c == ')' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')
            || (c >= 'a' && c <= 'z');
}

// Solo valen las cifras en mayúsculas; cualquier otro carácter cuenta 0.
int valorHex(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

} // namespace

std::string CODIFICADOR::CodificarURL(std::string texto) const
{
    std::string salida;
    salida.reserve(texto.size() * 3);
    for (const char ch : texto) {
        const auto c = static_cast<unsigned char>(ch);
        if (pasaTalCual(c)) {
            salida.push_back(ch);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", c);
            salida.push_back('%');
            salida.append(hex, 2);
        }
    }
    return salida;
}

std::string CODIFICADOR::DecodificarURL(std::string texto) const
{
    // Los "+" se cambian antes de decodificar: un "%2B" sigue dando "+".
    std::replace(texto.begin(), texto.end(), '+', ' ');

    std::string salida;
    salida.reserve(texto.size());
    std::string::size_type pos = texto.find('%');
    salida.append(texto, 0, pos);
    while (pos != std::string::npos) {
        const std::string::size_type inicio = pos + 1;
        pos = texto.find('%', inicio);
        const std::string::size_type fin = (pos == std::string::npos) ? texto.size() : pos;
        if (fin - inicio >= 2) {
            const int byte = 16 * valorHex(static_cast<unsigned char>(texto[inicio]))
                    + valorHex(static_cast<unsigned char>(texto[inicio + 1]));
            salida.push_back(static_cast<char>(byte));
            salida.append(texto, inicio + 2, fin - inicio - 2);
        } else {
            // Un "%" con menos de dos caracteres detrás (al final o justo antes de
            // otro "%") no es un código: se deja tal cual, con su "%", para no
            // perder nada de lo que llegó ('100%' da '100%', 'a%%41' da 'a%A').
            salida.push_back('%');
            salida.append(texto, inicio, fin - inicio);
        }
    }
    return salida;
}
