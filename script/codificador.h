#pragma once

#include <string>

// Codificación de textos para las URL: solo letras, cifras y paréntesis
// pasan tal cual; el resto va como "%" y dos cifras hexadecimales.
class CODIFICADOR
{
public:
    CODIFICADOR() = default;

    // No tocan la instancia: valen desde cualquier hilo a la vez.
    std::string CodificarURL(std::string texto) const;
    std::string DecodificarURL(std::string texto) const;
};
