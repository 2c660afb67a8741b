#pragma once

#include <map>
#include <string>

// Tipo de contenido de cada respuesta según la extensión del fichero.
class TABLA_MIME
{
public:
    TABLA_MIME();

    std::string TipoMIME(std::string extension) const;

private:
    // Extensión en minúsculas y sin el punto; la extensión vacía es el tipo por defecto.
    std::map<std::string, std::string> tabla;
};
