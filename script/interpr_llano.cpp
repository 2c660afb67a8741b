// El camino llano: cada línea se vuelve a partir y cada nombre se busca en
// las listas en cada paso. Es el oráculo de la prueba diferencial
// (tst_interpr_descifrado), que corre programas al azar por este camino y
// por el descifrado y compara todo lo que dejan: va por lo claro, no por lo
// rápido. Las reglas de lectura de una línea son las de interpr_tablas.cpp,
// las mismas que usa el descifrador.

#include "interpr_interno.h"

using namespace interno;

COLLECTION *INTERPR::Resolver(std::string_view token)
{
    char cual;
    int32_t k;
    if (Constante(token, cual, k)) {
        const COLLECTION *tabla = cual == 'c' ? cadenas : numeros;
        if (!tabla || k < 1 || static_cast<uint32_t>(k) > tabla->Cantidad())
            return &valorNulo;
        return tabla->Item(static_cast<unsigned int>(k - 1));
    }
    return Valor(token);
}

COLLECTION *INTERPR::Operando(const std::string &token)
{
    return Resolver(token);
}

std::string INTERPR::Texto(std::string_view token)
{
    return Resolver(token)->texto;
}

int32_t INTERPR::Numero(std::string_view token)
{
    return Resolver(token)->numero;
}

void INTERPR::Operar(
        const std::string &destino, const std::string &operacion, const std::string &operandos)
{
    Calcular(destino, operacion, operandos);
}

void INTERPR::Calcular(
        std::string_view destino, std::string_view operacion, std::string_view operandos)
{
    std::string_view a;
    std::string_view b;
    const int cual = LeerOperacion(operacion, operandos, a, b);
    if (cual == OTRA)
        return;

    if (cual == IGUAL) {
        // El primer operando no se evalúa: es el nombre que recibe el texto.
        Guardar(a, TIPO_ASIGNADO, Texto(b));
        Guardar(destino, TIPO_ASIGNADO, Texto(a));
        return;
    }
    if (cual == CONTC) {
        Guardar(destino, TIPO_TEXTO, Texto(a) + Resolver(b)->texto);
        return;
    }
    if (cual == ESDIF) {
        const bool distintos = Resolver(a)->texto != Resolver(b)->texto;
        Guardar(destino, TIPO_NUMERO, distintos ? 1 : 0);
        return;
    }

    int32_t r = 0;
    if (Aritmetica(cual, Numero(a), Numero(b), r))
        Guardar(destino, TIPO_NUMERO, r);
}

void INTERPR::RecorrerLlano(COLLECTION *lista)
{
    for (unsigned int i = 0; i < lista->Cantidad() && !Agotada(presupuesto, consola); ++i) {
        const COLLECTION *hijo = lista->Item(i);
        if (hijo->EsLista())
            continue;
        if (presupuesto > 0)
            --presupuesto;
        EjecutarSentencia(hijo->texto, lista);
        if (parar)
            break;
    }
}

void INTERPR::EjecutarSentencia(const std::string &linea, COLLECTION *lista)
{
    std::string_view tokens[MAX_TOKENS];
    int n = 0;
    const int palabra = Partir(linea, tokens, n);
    if (palabra != NINGUNA)
        Ejecutar(palabra, linea, tokens, n, lista);
}

COLLECTION *INTERPR::BuscarBloque(std::string_view etiqueta, COLLECTION *lista) const
{
    return BloqueDe(etiqueta, lista);
}

void INTERPR::Ejecutar(int palabra, const std::string &linea, const std::string_view *tokens, int n,
        COLLECTION *lista)
{
    switch (palabra) {
    case HAZ:
        Declarar(tokens[1], tokens[2]);
        return;
    case SUP:
        Suprimir(Elegido(tokens[1]), tokens[1]);
        return;
    case PON:
        Calcular(tokens[1], tokens[2], Operandos(linea, tokens));
        return;
    case ECHO:
        salida += Resolver(tokens[1])->texto;
        return;
    case SI: {
        std::string_view etiqueta;
        if (!EtiquetaSi(tokens, n, Numero(tokens[1]) != 0, etiqueta))
            return;
        COLLECTION *bloque = BuscarBloque(etiqueta, lista);
        if (bloque) {
            EjecutarBloque(bloque);
            parar = false;
        }
        return;
    }
    case REPITE: {
        COLLECTION *bloque = BuscarBloque(tokens[1], lista);
        if (!bloque)
            return;
        Repetir([&] { EjecutarBloque(bloque); });
        return;
    }
    case SISAL:
        SalirSiSeSale();
        return;
    case SAL: {
        const int16_t nivel = NivelDeSalida(n >= 1 ? Resolver(tokens[1]) : nullptr);
        parar = true;
        nivelSalida = nivel;
        return;
    }
    default:
        Builtin(palabra, tokens, n);
        return;
    }
}
