#include "compilador.h"

#include "cadenas.h"

#include <vector>

namespace {

// Bytes que cortan un número: salto, espacio, comillas, operadores, paréntesis, llaves...
bool EsFrontera(unsigned char c)
{
    switch (c) {
    case 10: case 32: case 34: case 37: case 38: case 39: case 40: case 41: case 42:
    case 43: case 45: case 47: case 59: case 91: case 92: case 93: case 94: case 123:
    case 124: case 125:
        return true;
    default:
        return false;
    }
}

bool EsCifra(unsigned char c)
{
    return c >= '0' && c <= '9';
}

const std::string ERROR_BLOQUE = "Sintaxis... \xA1" "Error!";

} // namespace

COMPILADOR::COMPILADOR() = default;

std::string COMPILADOR::LimpiarCodigo(const std::string &texto)
{
    return LimpiarExpresion(texto);
}

std::string COMPILADOR::Tokenizar(const std::string &fuente)
{
    cadenas.Vaciar();
    numeros.Vaciar();

    std::string salida;
    std::string pendiente;
    salida.reserve(fuente.size() + fuente.size() / 4);
    bool enNumero = false;
    bool trasFrontera = true;
    bool enCadena = false;
    bool enComentario = false;
    bool sinEscape = true;
    bool contandoNivel = false;
    int16_t nivel = 0;
    int16_t rachaEstrellas = 0;

    auto cerrarNumero = [&]() {
        numeros.AgregarTexto(pendiente);
        salida += " #_n" + IntAString(static_cast<int>(numeros.Cantidad())) + " ";
        pendiente.clear();
        enNumero = false;
    };

    for (const char ch : fuente) {
        const unsigned char c = static_cast<unsigned char>(ch);

        if (!enCadena && !enComentario) {
            if (EsFrontera(c)) {
                if (enNumero)
                    cerrarNumero();
                trasFrontera = true;
            } else if (EsCifra(c)) {
                if (trasFrontera && !enNumero) {
                    salida += pendiente;
                    pendiente.clear();
                    enNumero = true;
                }
            } else {
                // Una cifra pegada a una letra se queda como texto corriente.
                enNumero = false;
                trasFrontera = false;
            }
        }

        switch (c) {
        case '\n':
            if (enComentario && nivel == 0) {
                pendiente.clear();
                enComentario = false;
            }
            pendiente.push_back(ch);
            rachaEstrellas = 0;
            sinEscape = true;
            contandoNivel = false;
            break;
        case '"':
            if (enCadena) {
                if (sinEscape) {
                    cadenas.AgregarTexto(pendiente);
                    salida += " #_c" + IntAString(static_cast<int>(cadenas.Cantidad())) + " ";
                    pendiente.clear();
                    enCadena = false;
                } else {
                    pendiente.pop_back(); // la barra que escapaba la comilla
                    pendiente.push_back(ch);
                }
            } else if (enComentario) {
                pendiente.push_back(ch);
            } else {
                salida += pendiente;
                pendiente.clear();
                enCadena = true;
            }
            rachaEstrellas = 0;
            sinEscape = true;
            contandoNivel = false;
            break;
        case '\'': {
            bool abre = false;
            if (enComentario) {
                if (nivel >= 1 && nivel == rachaEstrellas) {
                    pendiente.clear();
                    nivel = 0;
                    enComentario = false;
                }
            } else if (enCadena) {
                pendiente.push_back(ch);
            } else {
                salida += pendiente;
                pendiente.clear();
                nivel = 0;
                enComentario = true;
                abre = true;
            }
            rachaEstrellas = 0;
            sinEscape = true;
            contandoNivel = abre;
            break;
        }
        case '*':
            if (enComentario) {
                if (contandoNivel)
                    nivel = static_cast<int16_t>(nivel + 1);
                rachaEstrellas = static_cast<int16_t>(rachaEstrellas + 1);
            } else {
                rachaEstrellas = 0;
            }
            pendiente.push_back(ch);
            sinEscape = true;
            break;
        case '\\':
            pendiente.push_back(ch);
            rachaEstrellas = 0;
            sinEscape = false;
            contandoNivel = false;
            break;
        default:
            pendiente.push_back(ch);
            rachaEstrellas = 0;
            sinEscape = true;
            contandoNivel = false;
            break;
        }
    }

    if (enNumero)
        cerrarNumero();
    else if (enComentario)
        salida += "Comentario no finalizado";
    else if (enCadena)
        salida += "String no finalizado";
    else
        salida += pendiente;

    salida = NormalizarFuente(salida);
    size_t inicio = 0;
    while (inicio < salida.size() && salida[inicio] == '\n')
        ++inicio;
    size_t fin = salida.size();
    while (fin > inicio && salida[fin - 1] == '\n')
        --fin;
    return salida.substr(inicio, fin - inicio);
}

std::string COMPILADOR::NormalizarFuente(const std::string &texto)
{
    // Retornos y tabuladores pasan a saltos y espacios; luego se limpian los espacios.
    std::string paso;
    paso.reserve(texto.size());
    for (char c : texto) {
        if (c == '\r')
            c = '\n';
        else if (c == '\t')
            c = ' ';
        paso.push_back(c);
    }
    paso = LimpiarCodigo(paso);

    // Cada espacio es un salto; "}" seguido de salto cierra sentencia; sin saltos repetidos.
    std::string salida;
    salida.reserve(paso.size() + paso.size() / 8);
    for (size_t i = 0; i < paso.size(); ++i) {
        const char c = paso[i] == ' ' ? '\n' : paso[i];
        if (c == '\n') {
            if (!salida.empty() && salida.back() == '}')
                salida.push_back(';');
            if (!salida.empty() && salida.back() == '\n')
                continue;
        }
        salida.push_back(c);
    }
    return salida;
}
