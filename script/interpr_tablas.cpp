// Las tablas de palabras y operadores y las reglas con que se lee una línea,
// comunes al camino llano y al descifrador.

#include "interpr_interno.h"

namespace interno {

const Clave PALABRAS[] = {
        {"#haz", 2},
        {"#sup", 1},
        {"#pon", 3},
        {"#echo", 1},
        {"#msgbox", 1},
        {"#msglob", 1},
        {"#msgnog", 0},
        {"#accionCore", 4},
        {"#si", 2},
        {"#repite", 1},
        {"#sisal", 0},
        {"#sal", 0},
        {"#espera", 0},
        {"#hazTick", 2},
        {"#hilo", 1},
        {"#hilofin", 2},
        {"#hiloret", 2},
        {"#ruta", 1},
        {"#sincache", 0},
        {"#leeDeFichero", 2},
        {"#ponEnFichero", 2},
        {"#hazDir", 1},
        {"#hazsock", 0},
        {"#quesock", 0},
        {"#supsock", 0},
        {"#ponsock", 3},
        {"#leesock", 1},
        {"#ponTCP", 0},
        {"#supTCP", 0},
        {"#queTCP", 1},
        {"#rand", 3},
        {"#charat", 3},
        {"#urldec", 1},
        {"#urlenc", 1},
        {"#packts", 1},
        {"#depura", 1},
        {"#parext", 1},
        {"#urlcli", 1},
        {"#timer", 1},
        {"#md5", 1},
};
static_assert(sizeof(PALABRAS) / sizeof(PALABRAS[0]) == NINGUNA, "40 palabras");

namespace {

const char *const OPERACIONES[] = {"#_OpMulti", "#_OpDivid", "#_OpModul", "#_OpSumas", "#_OpContc",
        "#_OpResta", "#_OpExpon", "#_OpIgual", "#_OpEsMay", "#_OpEsMen", "#_OpEsDif"};
static_assert(sizeof(OPERACIONES) / sizeof(OPERACIONES[0]) == OTRA, "11 operadores");

// Dónde empieza el primer ", " del texto.
size_t BuscarComa(std::string_view texto)
{
    for (size_t i = 0; i + 1 < texto.size(); ++i) {
        if (texto[i] == ',' && texto[i + 1] == ' ')
            return i;
    }
    return std::string_view::npos;
}

int BuscarPalabra(std::string_view palabra)
{
    // Se busca al partir una línea del camino llano o al descifrarla, nunca
    // en un paso descifrado: basta recorrer la tabla.
    for (int i = 0; i < NINGUNA; ++i) {
        const std::string_view texto = PALABRAS[i].texto;
        // Largo y segunda letra antes que el texto entero: casi nunca coinciden.
        if (texto.size() == palabra.size() && texto[1] == palabra[1] && texto == palabra)
            return i;
    }
    return NINGUNA;
}

} // namespace

int BuscarOperacion(std::string_view nombre)
{
    // Todos los nombres miden 9: "#_Op" y cinco letras.
    if (nombre.size() != 9 || !Iguales(nombre, "#_Op", 4))
        return OTRA;
    for (int i = 0; i < OTRA; ++i) {
        if (Iguales(nombre.substr(4), OPERACIONES[i] + 4, 5))
            return i;
    }
    return OTRA;
}

int Partir(const std::string &linea, std::string_view (&tokens)[MAX_TOKENS], int &n)
{
    if (linea.empty() || linea[0] != '#')
        return NINGUNA;
    // Como SepararPor con " ": n espacios dan n + 1 trozos, vacíos incluidos.
    // Los trozos son cortos: un bucle sencillo sale más barato que memchr.
    const char *inicio = linea.data();
    const char *const fin = inicio + linea.size();
    int cuenta = 0;
    for (;;) {
        const char *espacio = inicio;
        while (espacio < fin && *espacio != ' ')
            ++espacio;
        if (cuenta < MAX_TOKENS)
            tokens[cuenta] = std::string_view(inicio, static_cast<size_t>(espacio - inicio));
        ++cuenta;
        if (espacio == fin)
            break;
        inicio = espacio + 1;
    }
    n = cuenta - 1;
    const int palabra = BuscarPalabra(tokens[0]);
    if (palabra == NINGUNA || n < PALABRAS[palabra].minimo)
        return NINGUNA;
    return palabra;
}

int LeerOperacion(std::string_view operacion, std::string_view operandos, std::string_view &a,
        std::string_view &b)
{
    // Los dos primeros trozos por ", "; los demás no cuentan.
    const size_t coma = BuscarComa(operandos);
    if (coma == std::string_view::npos)
        return OTRA;
    a = operandos.substr(0, coma);
    b = operandos.substr(coma + 2);
    const size_t otra = BuscarComa(b);
    if (otra != std::string_view::npos)
        b = b.substr(0, otra);
    if (operacion.empty() || operacion[0] != '#')
        return OTRA;
    return BuscarOperacion(operacion);
}

COLLECTION *BloqueDe(std::string_view etiqueta, const COLLECTION *lista)
{
    const size_t primero = etiqueta.find('_');
    if (primero == std::string_view::npos || !lista)
        return nullptr;
    const size_t segundo = etiqueta.find('_', primero + 1);
    if (segundo == std::string_view::npos)
        return nullptr;
    std::string_view tercero = etiqueta.substr(segundo + 1);
    const size_t tercer = tercero.find('_');
    if (tercer != std::string_view::npos)
        tercero = tercero.substr(0, tercer);
    const int32_t k = StringAInt(tercero);
    if (k < 1 || static_cast<uint32_t>(k) > lista->Cantidad())
        return nullptr;
    COLLECTION *bloque = lista->Item(static_cast<unsigned int>(k - 1));
    return bloque->EsLista() ? bloque : nullptr;
}

} // namespace interno
