#pragma once

// Lo que comparten los ficheros del intérprete: las palabras y los
// operadores, las reglas con que se lee una línea (las mismas en el camino
// llano y al descifrar), los topes de anidamiento y la forma descifrada.

#include "cadenas.h"
#include "consola_base.h"
#include "interpr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace interno {

inline const std::string TIPO_NUMERO = "#UINT";
inline const std::string TIPO_TEXTO = "#STRING";
inline const std::string TIPO_ASIGNADO = "#????";

// Las 40 palabras, en el orden en que se comparan, y cuántos operandos pide
// cada una como mínimo (PALABRAS, interpr_tablas.cpp).
enum Palabra {
    HAZ,
    SUP,
    PON,
    ECHO,
    MSGBOX,
    MSGLOB,
    MSGNOG,
    ACCIONCORE,
    SI,
    REPITE,
    SISAL,
    SAL,
    ESPERA,
    HAZTICK,
    HILO,
    HILOFIN,
    HILORET,
    RUTA,
    SINCACHE,
    LEEDEFICHERO,
    PONENFICHERO,
    HAZDIR,
    HAZSOCK,
    QUESOCK,
    SUPSOCK,
    PONSOCK,
    LEESOCK,
    PONTCP,
    SUPTCP,
    QUETCP,
    RAND,
    CHARAT,
    URLDEC,
    URLENC,
    PACKTS,
    DEPURA,
    PAREXT,
    URLCLI,
    TIMER,
    MD5SUMA,
    NINGUNA,
    // Solo en la forma descifrada: varias líneas del compilador en un paso.
    ASIGNA,
    ECO
};

struct Clave
{
    std::string_view texto;
    int minimo;
};

extern const Clave PALABRAS[NINGUNA];

enum Operacion {
    MULTI,
    DIVID,
    MODUL,
    SUMAS,
    CONTC,
    RESTA,
    EXPON,
    IGUAL,
    ESMAY,
    ESMEN,
    ESDIF,
    OTRA
};

int BuscarOperacion(std::string_view nombre);

inline bool Iguales(std::string_view a, const char *b, size_t largo)
{
    for (size_t i = 0; i < largo; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// Aritmética de 32 bits con vuelta, sin desbordes indefinidos.
inline int32_t Envolver(uint32_t valor)
{
    return static_cast<int32_t>(valor);
}

inline void AsignarNumero(COLLECTION &nodo, int32_t numero)
{
    nodo.numero = numero;
    AsignarEntero(nodo.texto, numero);
    nodo.tipo = 2;
}

inline void AsignarTexto(COLLECTION &nodo, std::string_view texto)
{
    nodo.texto.assign(texto.data(), texto.size());
    nodo.numero = StringAInt(texto);
    nodo.tipo = 1;
}

// Los operadores de números; false para los que no lo son.
inline bool Aritmetica(int cual, int32_t x, int32_t y, int32_t &r)
{
    const uint32_t ux = static_cast<uint32_t>(x);
    const uint32_t uy = static_cast<uint32_t>(y);
    switch (cual) {
    case MULTI:
        r = Envolver(ux * uy);
        break;
    case DIVID:
        // Entre 0 da 0; el único cociente que no cabe (-2147483648 / -1)
        // da la vuelta y queda -2147483648.
        if (y == 0)
            r = 0;
        else if (y == -1)
            r = Envolver(0u - ux);
        else
            r = x / y;
        break;
    case MODUL:
        // Entre 0 da 0; el resto de dividir por -1 siempre es 0.
        r = (y == 0 || y == -1) ? 0 : x % y;
        break;
    case SUMAS:
        r = Envolver(ux + uy);
        break;
    case RESTA:
        r = Envolver(ux - uy);
        break;
    case EXPON:
        r = x ^ y;
        break;
    case ESMAY:
        r = x > y ? 1 : 0;
        break;
    case ESMEN:
        r = x < y ? 1 : 0;
        break;
    default:
        return false;
    }
    return true;
}

// La consola ha empezado a cerrar el programa.
inline bool SeCierra(const CONSOLA_BASE *consola)
{
    return consola && consola->Cerrando();
}

// Sin sentencias que gastar. Al cerrar el programa la ejecución acaba igual
// que al agotar su presupuesto: en su siguiente sentencia, y los bucles que la
// rodean con ella.
inline bool Agotada(int64_t &presupuesto, const CONSOLA_BASE *consola)
{
    if (presupuesto == 0)
        return true;
    if (!SeCierra(consola))
        return false;
    presupuesto = 0;
    return true;
}

// Anidamiento de bloques y de ejecuciones en este hilo: un script que se
// anida sin fin (bloques o "#ruta" a sí mismo) se corta antes de agotar la pila.
inline thread_local int profundidadBloques = 0;
inline thread_local int profundidadEjecuciones = 0;
constexpr int MAX_BLOQUES = 1000;
constexpr int MAX_EJECUCIONES = 64;

struct Nivel
{
    int &cuenta;
    explicit Nivel(int &c)
        : cuenta(c)
    {
        ++cuenta;
    }
    ~Nivel() { --cuenta; }
};

// ---------------------------------------------------------------------------
// Cómo se lee una línea. Cada regla está una sola vez: el camino llano la
// aplica en cada paso y el descifrador una vez por línea, así los dos
// caminos no pueden leer distinto.

// Los trozos que se guardan: la palabra y los cinco operandos que llega a
// mirar alguna palabra.
constexpr int MAX_TOKENS = 6;

// La palabra de la línea, o NINGUNA si la línea no hace nada (no empieza
// por "#", palabra desconocida o menos operandos de los que pide). Llena
// tokens (los primeros MAX_TOKENS) y n, el número de operandos.
int Partir(const std::string &linea, std::string_view (&tokens)[MAX_TOKENS], int &n);

// "#pon": el cuarto trozo es el resto de la línea, con sus ", ".
inline std::string_view Operandos(const std::string &linea, const std::string_view *tokens)
{
    return std::string_view(linea).substr(static_cast<size_t>(tokens[3].data() - linea.data()));
}

// "#pon": la operación y sus dos operandos; OTRA si la línea no hace nada.
int LeerOperacion(std::string_view operacion, std::string_view operandos, std::string_view &a,
        std::string_view &b);

// "#_cK" y "#_nK" son siempre constantes, aunque K no valga: true con su
// tabla ('c' o 'n') y K.
inline bool Constante(std::string_view token, char &tabla, int32_t &k)
{
    if (token.size() < 3 || token[0] != '#' || token[1] != '_'
            || (token[2] != 'c' && token[2] != 'n'))
        return false;
    tabla = token[2];
    k = StringAInt(token.substr(3));
    return true;
}

// "#si": la etiqueta que corre con la condición cierta o falsa; false si
// con esa condición no corre nada.
inline bool EtiquetaSi(
        const std::string_view *tokens, int n, bool cierta, std::string_view &etiqueta)
{
    if (cierta) {
        etiqueta = tokens[2];
        return true;
    }
    if (n == 2)
        return false;
    if (tokens[3] == "else") {
        if (n < 4)
            return false;
        etiqueta = tokens[4];
        return true;
    }
    etiqueta = tokens[3];
    return true;
}

// "#sal": el valor del operando (nulo sin él, que vale 1) en sus 16 bits
// bajos con signo: 65537 da 1 y 65536 da 0.
inline int16_t NivelDeSalida(const COLLECTION *nivel)
{
    return nivel ? static_cast<int16_t>(static_cast<uint16_t>(nivel->numero)) : 1;
}

// "#haz": solo "#STRING" empieza como texto vacío; cualquier otra etiqueta,
// como el 0.
inline bool EmpiezaVacio(std::string_view tipo)
{
    return tipo == TIPO_TEXTO;
}

// El bloque de la etiqueta '#_f1_3' (el tercer trozo por "_" es su
// posición en la lista, desde 1), o nulo.
COLLECTION *BloqueDe(std::string_view etiqueta, const COLLECTION *lista);

} // namespace interno

// ---------------------------------------------------------------------------
// La forma descifrada de un programa
//
// Se hace entera la primera vez que una lista corre como raíz (Interpretar
// con el código del programa) y queda junto a esa lista como su forma
// interna, para todas las ejecuciones y todos los hilos que la corran: es de
// solo lectura y se publica de una vez (PonerInterna). Lo que cambia de una
// ejecución a otra (las tablas de constantes, las variables) no va dentro:
// una constante guarda su número k y una variable el número de su nombre
// dentro del programa, que cada ejecución enlaza con su registro.
//
// Un árbol ya corrido no cambia nunca: los pasos guardan string_view de los
// textos de sus líneas, y lo único que se mira en cada bloque es si cambió
// su número de hijos (entonces se corre su texto). Cambiar un texto sin
// cambiar la cuenta dejaría vistas colgando: en las compilaciones de
// depuración (sin NDEBUG) una huella de cada lista lo comprueba cada vez que
// se vuelve a usar la forma (interpr_descifrador.cpp).

struct INTERPR::Ficha
{
    enum Clase : uint8_t { VARIABLE, CADENA, NUMERO, NULA };
    Clase clase = NULA;
    uint32_t k = 0;
};

struct INTERPR::Paso
{
    int palabra = interno::NINGUNA;
    int operacion = interno::OTRA;
    int n = 0;
    // "#haz", "#sup": el nombre; "#pon": el destino y, en "=", el primer
    // operando tomado como nombre.
    uint32_t nombre = 0;
    uint32_t destino = 0;
    bool textoVacio = false;
    // "#pon" cuyo destino se acaba de declarar (el "#haz" de antes va dentro).
    bool nuevo = false;
    // "=" cuyo destino se quita enseguida sin que nadie lo lea: no se guarda.
    bool sinDestino = false;
    std::string_view tipo;
    // Operandos que se leen como valores.
    Ficha a;
    Ficha b;
    // "#si": el bloque de la condición y el de si no; "#repite": su bloque.
    const Plan *bloque = nullptr;
    const Plan *otro = nullptr;
    // El resto de palabras pasan sus trozos tal cual, sin volver a partir la línea.
    std::string_view tokens[interno::MAX_TOKENS];
};

struct INTERPR::Plan
{
    const COLLECTION *lista = nullptr;
    unsigned int cantidad = 0;
    // Las líneas que hacen algo, en orden.
    std::vector<Paso> pasos;
#ifndef NDEBUG
    // Los textos de la lista al descifrarla (interpr_descifrador.cpp).
    uint64_t huella = 0;
#endif
};

struct INTERPR::Programa : FORMA_INTERNA
{
    std::vector<std::string> nombres;
    // El primero es el de la raíz.
    std::vector<std::unique_ptr<Plan>> planes;
};

namespace interno {

inline bool Es(const INTERPR::Ficha &ficha, uint32_t nombre)
{
    return ficha.clase == INTERPR::Ficha::VARIABLE && ficha.k == nombre;
}

} // namespace interno
