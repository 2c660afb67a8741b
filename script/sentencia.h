#pragma once

// Conversor de sentencias: cada operador de una sentencia pasa a un temporal que se
// declara (#haz) y se calcula (#pon) con su función; la sentencia se queda con los
// temporales y al final se liberan (#sup).

#include "collection.h"

#include <string>
#include <vector>

class SENTENCIA
{
public:
    SENTENCIA();

    // Devuelve las líneas de operación (cada una con "\r\n") y la sentencia convertida;
    // lineas guarda además las líneas que liberan los temporales.
    std::string Sentenciar(const std::string &sentencia);
    std::string ResolverParentesis(const std::string &texto);
    std::string ReducirOperadores(const std::string &izquierda, const std::string &pendiente);
    // Pasa el último byte de la izquierda al principio de lo pendiente; false si no queda.
    bool Desplazar(std::string &izquierda, std::string &pendiente);

    // Filas de la tabla (1 a 11); 0 cuando no hay operador.
    int OperadorAlPrincipio(const std::string &texto) const;
    int OperadorAlFinal(const std::string &texto) const;
    int UltimoOperador(const std::string &texto, int &operandosDespues) const;
    int PrimerOperador(const std::string &texto, int &operandosAntes) const;
    // Posiciones desde 1; 0 cuando ningún trozo tiene justo n operandos.
    int InicioUltimosOperandos(const std::string &texto, int n) const;
    int FinPrimerosOperandos(const std::string &texto, int n) const;
    int ContarOperandos(const std::string &texto) const;
    std::string ListaConComas(const std::string &texto) const;
    int EmitirOperacion(int fila, const std::string &llamada);

    COLLECTION lineas;
    COLLECTION operadores;
    COLLECTION operaciones;

private:
    struct Fila
    {
        std::string simbolo;
        int antes = 0;
        int despues = 0;
        int precIzquierda = 0;
        int precDerecha = 0;
        std::string funcion;
        std::string tipo;
    };

    void ConstruirTabla();
    bool TablaIntacta() const;
    int OperadorEn(const char *p, size_t disponible) const;
    int OperadorTerminaEn(const char *inicio, size_t fin) const;
    std::string Resolver(const std::string &texto, int nivel);
    struct Estado;
    std::string Reducir(Estado &est);

    std::vector<Fila> filas; // copia de trabajo de la tabla, índice = fila
};
