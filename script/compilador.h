#pragma once

// Compilador de scripts: fuente -> fichas -> árbol de líneas.
//
// El programa compilado son las tres tablas: codigo (líneas y bloques anidados),
// cadenas (#_c1, #_c2...) y numeros (#_n1, #_n2...). El intérprete y la caché de
// scripts las usan tal cual, así que el formato no se toca.

#include "collection.h"

#include <cstdint>
#include <string>

class SENTENCIA;

class COMPILADOR
{
public:
    COMPILADOR();

    // Recorta constantes y comentarios; devuelve una ficha por línea.
    std::string Tokenizar(const std::string &fuente);
    std::string NormalizarFuente(const std::string &texto);
    std::string LimpiarCodigo(const std::string &texto);

    // Compila la fuente en las tres tablas y devuelve su listado.
    std::string Compilar(const std::string &fuente);
    void CompilarBloque(const std::string &texto, COLLECTION &destino);
    void CompilarSentencia(const std::string &sentencia, COLLECTION &destino);
    std::string Arbolizar(const COLLECTION &lista, int profundidad);

    int32_t contadorBloques = 0;
    COLLECTION codigo;
    COLLECTION cadenas;
    COLLECTION numeros;

    // Un árbol más hondo que esto no se construye: destruirlo, copiarlo a la caché o
    // recorrerlo agotaría la pila.
    static constexpr int PROFUNDIDAD_MAXIMA = 1000;

private:
    void CompilarSentencia(const std::string &sentencia, COLLECTION &destino, SENTENCIA &conversor);
    void Arbolizar(const COLLECTION &lista, int profundidad, std::string &salida);
};
