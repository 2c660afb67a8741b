// El compilador: normaliza el texto, lo parte en fichas y arma el árbol de bloques.

#include "compilador.h"

#include "cadenas.h"
#include "sentencia.h"

#include <vector>

namespace {

// Bytes que cortan un número: salto, espacio, comillas, operadores, paréntesis, llaves...
bool EsFrontera(unsigned char c)
{
    switch (c) {
    case 10:
    case 32:
    case 34:
    case 37:
    case 38:
    case 39:
    case 40:
    case 41:
    case 42:
    case 43:
    case 45:
    case 47:
    case 59:
    case 91:
    case 92:
    case 93:
    case 94:
    case 123:
    case 124:
    case 125:
        return true;
    default:
        return false;
    }
}

bool EsCifra(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// This line replaces the contents of a block that is too deep or was never closed.
const std::string ERROR_BLOQUE = "Sintaxis... \xA1"
                                 "Error!";

} // namespace

COMPILADOR::COMPILADOR() = default;

std::string COMPILADOR::LimpiarCodigo(const std::string &texto)
{
    return LimpiarExpresion(texto);
}

std::string COMPILADOR::Tokenizar(const std::string &fuente)
{
    // Both tables are emptied first, so #_c and #_n numbering starts again at 1 on every call,
    // because each marker uses the count after adding.
    cadenas.Vaciar();
    numeros.Vaciar();

    std::string salida;
    // pendiente holds what has not yet reached salida: ordinary code, the digits of a number, the
    // body of a string, or comment text that will be thrown away.
    std::string pendiente;
    salida.reserve(fuente.size() + fuente.size() / 4);
    bool enNumero = false;
    // This starts as true so that a number at the very start of the source is still recognised.
    bool trasFrontera = true;
    bool enCadena = false;
    bool enComentario = false;
    // It is false only right after a backslash, so a quote that follows one does not close the
    // string.
    bool sinEscape = true;
    bool contandoNivel = false;
    // nivel counts the asterisks right after the opening apostrophe. The comment closes at an
    // apostrophe preceded by exactly that many asterisks in a row, so '** x **' closes at its last
    // apostrophe. With nivel 0, the comment ends at the newline.
    int16_t nivel = 0;
    int16_t rachaEstrellas = 0;

    // The number's digits go into numeros and are replaced by " #_nK ", where K is the new count,
    // so the first number becomes #_n1.
    auto cerrarNumero = [&]() {
        numeros.AgregarTexto(pendiente);
        salida += " #_n" + IntAString(static_cast<int>(numeros.Cantidad())) + " ";
        pendiente.clear();
        enNumero = false;
    };

    for (const char ch : fuente) {
        const unsigned char c = static_cast<unsigned char>(ch);

        // Numbers are looked for only in code. A digit run starts only after a boundary byte, and
        // it falls back to plain text if a non-boundary, non-digit byte follows, so "12ab" stays
        // text.
        if (!enCadena && !enComentario) {
            if (EsFrontera(c)) {
                if (enNumero)
                    cerrarNumero();
                trasFrontera = true;
            } else if (EsCifra(c)) {
                if (trasFrontera && !enNumero) {
                    // Code read before the number is flushed, so pendiente then holds only the
                    // digits.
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
            // A newline ends only a level-0 comment. Its text is dropped, and the newline itself
            // is kept.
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
                    // The closing quote stores the string's body, without quotes, in cadenas and
                    // writes " #_cK " in its place.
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
                // The opening quote flushes the code before it, and the quote itself is not kept.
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
                // An apostrophe inside a level-0 comment, or one with the wrong number of
                // asterisks before it, is simply ignored.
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
            // Only the opening apostrophe starts counting the level. Any character other than an
            // asterisk stops the count.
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

    // When the source ends inside a comment or string, a message is written instead of its text,
    // and the pending text is lost.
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
    // Leading and trailing newlines are trimmed after normalising.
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
        // Every space becomes a newline, and runs of newlines collapse into one. A "}" followed by
        // a newline gets a ";", so "} x" becomes "};\nx" and the block's head ends as a statement.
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

std::string COMPILADOR::Compilar(const std::string &fuente)
{
    // Tokenizar empties the other two tables. contadorBloques is reset so that #_f numbers start
    // at 0.
    codigo.Vaciar();
    const std::string texto = Tokenizar(fuente);
    contadorBloques = 0;
    CompilarBloque(texto, codigo);

    // El listado vuelve a numerar los bloques en el mismo orden que la compilación.
    contadorBloques = 0;
    std::string programa, tablaNumeros, tablaCadenas;
    Arbolizar(codigo, 0, programa);
    Arbolizar(numeros, 0, tablaNumeros);
    Arbolizar(cadenas, 0, tablaCadenas);
    // The listing shows strings first, then numbers, then code, each under its own heading line.
    return "- CADENAS:" + SALTO_LF + tablaCadenas + "- N\xDAMEROS:" + SALTO_LF + tablaNumeros
            + "- C\xD3"
              "DIGO: "
            + SALTO_LF + programa;
}

// Un recorrido con una pila de bloques abiertos en vez de recursión: cada bloque se llena en
// su sitio dentro de la lista que lo contiene.
void COMPILADOR::CompilarBloque(const std::string &texto, COLLECTION &destino)
{
    struct Nivel
    {
        COLLECTION *lista;
        std::string pendiente;
        std::string cabeza; // sentencia dueña del bloque, para el nivel de fuera
        // A level whose block was skipped for depth, or whose inner block never closed, is marked
        // here.
        bool sinCerrar = false; // algún bloque de este texto no se cerró
    };

    // Un conversor para todo el texto: cada conversión empieza de cero igual que uno nuevo.
    SENTENCIA conversor;
    // The pending text is trimmed and compiled into the level's list only if it is not empty, so
    // ";;" adds nothing.
    auto terminar = [this, &conversor](Nivel &n) {
        const std::string sentencia = LimpiarCodigo(n.pendiente);
        if (!sentencia.empty())
            CompilarSentencia(sentencia, *n.lista, conversor);
        n.pendiente.clear();
    };

    std::vector<Nivel> pila;
    // The bottom level writes into destino and is never popped.
    pila.push_back({&destino, std::string(), std::string(), false});
    const size_t largo = texto.size();
    for (size_t i = 0; i < largo; ++i) {
        const char c = texto[i];
        Nivel &n = pila.back();
        switch (c) {
        case ';':
            terminar(n);
            break;
        case '{': {
            // position is the 1-based index that the new block will take in this list. With
            // contadorBloques 3 and two items already present, the marker is #_f3_3.
            const int posicion = int(n.lista->Cantidad()) + 1;
            std::string cabeza = LimpiarCodigo(n.pendiente + " #_f" + IntAString(contadorBloques)
                                         + "_" + IntAString(posicion))
                    + " ";
            n.pendiente.clear();
            ++contadorBloques;
            const COLLECTION vacia;
            // An empty node is copied in as a list child, which is why it is then reached through
            // Item.
            n.lista->AgregarCopia(vacia);
            COLLECTION *bloque = n.lista->Item(n.lista->Cantidad() - 1);
            // pila.size() counts the open levels, the bottom one included.
            if (int(pila.size()) > PROFUNDIDAD_MAXIMA) {
                // Demasiado hondo: el bloque se queda con la línea de error y su texto se
                // salta, contando sus llaves para que los números de los demás no cambien.
                int abiertas = 1;
                size_t j = i + 1;
                for (; j < largo; ++j) {
                    if (texto[j] == '{') {
                        ++abiertas;
                        ++contadorBloques;
                    } else if (texto[j] == '}' && --abiertas == 0) {
                        break;
                    }
                }
                // If no matching "}" is found, the rest of the text was swallowed and this level
                // gets the error line at the end.
                if (j >= largo)
                    n.sinCerrar = true;
                bloque->AgregarTexto(ERROR_BLOQUE);
                // As after a normal "}", the head becomes the start of this level's next
                // statement.
                n.pendiente = std::move(cabeza);
                // The loop's ++i resumes right after the matching "}".
                i = j;
                break;
            }
            // The head travels with the new level and goes back into the outer pending text at its
            // "}". This way, the statement that owns the block is compiled after the block, in the
            // outer list.
            pila.push_back({bloque, std::string(), std::move(cabeza), false});
            break;
        }
        case '}':
            // A "}" with no block open stays as ordinary text at the top level.
            if (pila.size() > 1) {
                terminar(n);
                std::string cabeza = std::move(n.cabeza);
                pila.pop_back();
                pila.back().pendiente = std::move(cabeza);
                break;
            }
            n.pendiente.push_back(c);
            break;
        case '\n':
            // Because newlines become spaces, a statement may run across lines until a ";".
            n.pendiente.push_back(' ');
            break;
        default:
            n.pendiente.push_back(c);
            break;
        }
    }

    // Los bloques que siguen abiertos llegan hasta el final del texto.
    while (pila.size() > 1) {
        Nivel &n = pila.back();
        terminar(n);
        if (n.sinCerrar)
            n.lista->AgregarTexto(ERROR_BLOQUE);
        std::string cabeza = std::move(n.cabeza);
        pila.pop_back();
        pila.back().pendiente = std::move(cabeza);
        // Each unclosed level marks its parent, so every enclosing list up to destino gets the
        // error line after its last statement.
        pila.back().sinCerrar = true;
    }
    terminar(pila.back());
    if (pila.back().sinCerrar)
        destino.AgregarTexto(ERROR_BLOQUE);
}

void COMPILADOR::CompilarSentencia(const std::string &sentencia, COLLECTION &destino)
{
    // This overload builds a new converter on each call.
    SENTENCIA conversor;
    CompilarSentencia(sentencia, destino, conversor);
}

void COMPILADOR::CompilarSentencia(
        const std::string &sentencia, COLLECTION &destino, SENTENCIA &conversor)
{
    conversor.Sentenciar(sentencia);
    // Each line that the converter produces becomes one text child of destino.
    for (unsigned int k = 0; k < conversor.lineas.Cantidad(); ++k)
        destino.AgregarTexto(conversor.lineas.Item(k)->texto);
}

std::string COMPILADOR::Arbolizar(const COLLECTION &lista, int profundidad)
{
    std::string salida;
    Arbolizar(lista, profundidad, salida);
    return salida;
}

void COMPILADOR::Arbolizar(const COLLECTION &lista, int profundidad, std::string &salida)
{
    // Below depth 30, the rest of the subtree is shown as "(...)".
    if (profundidad > 30) {
        salida += "(...)";
        return;
    }
    // The indent is 1 + 3 × depth spaces, so depth 0 gets 1 space and depth 2 gets 7.
    const std::string sangria(size_t(1 + 3 * profundidad), ' ');
    for (unsigned int k = 0; k < lista.Cantidad(); ++k) {
        const COLLECTION &hijo = *lista.Item(k);
        const std::string posicion = IntAString(int(k) + 1);
        if (hijo.EsLista()) {
            salida.append(sangria).append("'").append(posicion).append("' >> #_f");
            salida.append(IntAString(contadorBloques)).append(":#FUNCTION{").append(SALTO_LF);
            // Blocks are numbered in the same depth-first, in-order visit as CompilarBloque uses
            // when it counts "{" marks.
            ++contadorBloques;
            Arbolizar(hijo, profundidad + 1, salida);
            salida.append(sangria).append(" }").append(SALTO_LF);
        } else {
            // A text child is printed as its 1-based position and its text, each in single quotes.
            salida.append(sangria).append("'").append(posicion).append(" => '");
            salida.append(hijo.texto).append("'").append(SALTO_LF);
        }
    }
}
