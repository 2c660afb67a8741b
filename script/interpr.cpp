#include "interpr.h"

#include "cadenas.h"
#include "consola_base.h"
#include "esperar.h"
#include "hilovek.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace {

const std::string TIPO_NUMERO = "#UINT";
const std::string TIPO_TEXTO = "#STRING";
const std::string TIPO_ASIGNADO = "#????";

// Las 40 palabras, en el orden en que se comparan, y cuántos operandos pide
// cada una como mínimo.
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
    const char *texto;
    int minimo;
};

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

const char *const OPERACIONES[] = {"#_OpMulti", "#_OpDivid", "#_OpModul", "#_OpSumas", "#_OpContc",
        "#_OpResta", "#_OpExpon", "#_OpIgual", "#_OpEsMay", "#_OpEsMen", "#_OpEsDif"};

// Cada línea se parte en palabras al ejecutarse; la palabra clave se busca
// por su largo y su segunda letra, y solo entonces se compara entera.
bool Iguales(std::string_view a, const char *b, size_t largo)
{
    for (size_t i = 0; i < largo; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

struct Diccionario
{
    static const size_t LARGOS = 16;
    std::vector<int> cubos[LARGOS][128];
    Diccionario()
    {
        for (int i = 0; i < NINGUNA; ++i) {
            const char *texto = PALABRAS[i].texto;
            cubos[std::strlen(texto)][static_cast<unsigned char>(texto[1])].push_back(i);
        }
    }
    int Buscar(std::string_view palabra) const
    {
        if (palabra.size() < 2 || palabra.size() >= LARGOS)
            return NINGUNA;
        const unsigned char segunda = static_cast<unsigned char>(palabra[1]);
        if (segunda >= 128)
            return NINGUNA;
        for (int i : cubos[palabra.size()][segunda]) {
            if (Iguales(palabra, PALABRAS[i].texto, palabra.size()))
                return i;
        }
        return NINGUNA;
    }
};

const Diccionario DICCIONARIO;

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

// Dónde empieza el primer ", " del texto.
size_t BuscarComa(std::string_view texto)
{
    for (size_t i = 0; i + 1 < texto.size(); ++i) {
        if (texto[i] == ',' && texto[i + 1] == ' ')
            return i;
    }
    return std::string_view::npos;
}

// Como StringAInt, sobre un trozo de línea: blancos, signo y cifras; fuera de
// rango se satura.
int32_t EnteroDe(std::string_view texto)
{
    size_t k = 0;
    while (k < texto.size() && (texto[k] == ' ' || (texto[k] >= '\t' && texto[k] <= '\r')))
        ++k;
    bool negativo = false;
    if (k < texto.size() && (texto[k] == '+' || texto[k] == '-')) {
        negativo = texto[k] == '-';
        ++k;
    }
    int64_t valor = 0;
    for (; k < texto.size() && texto[k] >= '0' && texto[k] <= '9'; ++k) {
        valor = valor * 10 + (texto[k] - '0');
        if (valor > int64_t(INT_MAX) + 1)
            valor = int64_t(INT_MAX) + 1;
    }
    if (negativo)
        valor = -valor;
    return static_cast<int32_t>(std::clamp<int64_t>(valor, INT_MIN, INT_MAX));
}

// Aritmética de 32 bits con vuelta, sin desbordes indefinidos.
int32_t Envolver(uint32_t valor)
{
    return static_cast<int32_t>(valor);
}

void AsignarNumero(COLLECTION &nodo, int32_t numero)
{
    // Lo mismo que COLLECTION::PonerNumero, sin pasar por printf.
    char cifras[12];
    char *fin = cifras + sizeof(cifras);
    char *p = fin;
    uint32_t resto
            = numero < 0 ? 0u - static_cast<uint32_t>(numero) : static_cast<uint32_t>(numero);
    do {
        *--p = char('0' + resto % 10);
        resto /= 10;
    } while (resto);
    if (numero < 0)
        *--p = '-';
    nodo.numero = numero;
    nodo.texto.assign(p, static_cast<size_t>(fin - p));
    nodo.tipo = 2;
}

void AsignarTexto(COLLECTION &nodo, std::string_view texto)
{
    nodo.texto.assign(texto.data(), texto.size());
    nodo.numero = EnteroDe(texto);
    nodo.tipo = 1;
}

// Los operadores de números; false para los que no lo son.
bool Aritmetica(int cual, int32_t x, int32_t y, int32_t &r)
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

// Un nombre de fichero con un tramo ".." saldría de la carpeta del usuario.
bool SaleDeLaCarpeta(const std::string &fichero)
{
    size_t inicio = 0;
    for (size_t i = 0; i <= fichero.size(); ++i) {
        if (i == fichero.size() || fichero[i] == '/' || fichero[i] == '\\') {
            if (i - inicio == 2 && fichero[inicio] == '.' && fichero[inicio + 1] == '.')
                return true;
            inicio = i + 1;
        }
    }
    return false;
}

// La consola ha empezado a cerrar el programa.
bool SeCierra(const CONSOLA_BASE *consola)
{
    return consola && consola->Cerrando();
}

// Sin sentencias que gastar. Al cerrar el programa la ejecución acaba igual
// que al agotar su presupuesto: en su siguiente sentencia, y los bucles que la
// rodean con ella.
bool Agotada(int64_t &presupuesto, const CONSOLA_BASE *consola)
{
    if (presupuesto == 0)
        return true;
    if (!SeCierra(consola))
        return false;
    presupuesto = 0;
    return true;
}

void ProcesarEventos()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QString ALatin1(const std::string &texto)
{
    // Hacia el toolkit el texto llega hasta su primer byte nulo.
    return QString::fromLatin1(texto.c_str());
}

// Anidamiento de bloques y de ejecuciones en este hilo: un script que se
// anida sin fin (bloques o "#ruta" a sí mismo) se corta antes de agotar la pila.
thread_local int profundidadBloques = 0;
thread_local int profundidadEjecuciones = 0;
const int MAX_BLOQUES = 1000;
const int MAX_EJECUCIONES = 64;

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

const size_t MAX_TOKENS = 6;

// El primer espacio desde p, o fin. Las líneas son cortas: mirar ocho bytes
// de una vez sale más barato que llamar a memchr por cada palabra.
const char *BuscarEspacio(const char *p, const char *fin)
{
    constexpr uint64_t unos = 0x0101010101010101ULL;
    constexpr uint64_t altos = 0x8080808080808080ULL;
    constexpr uint64_t espacios = 0x2020202020202020ULL;
    while (fin - p >= 8) {
        uint64_t bloque;
        std::memcpy(&bloque, p, 8);
        const uint64_t x = bloque ^ espacios;
        const uint64_t ceros = (x - unos) & ~x & altos;
        if (ceros)
            return p + (__builtin_ctzll(ceros) >> 3);
        p += 8;
    }
    while (p < fin && *p != ' ')
        ++p;
    return p;
}
COLLECTION *BloqueDe(std::string_view etiqueta, const COLLECTION *lista)
{
    // '#_f1_3': el tercer trozo por "_" es la posición del bloque, desde 1.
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
    const int32_t k = EnteroDe(tercero);
    if (k < 1 || static_cast<uint32_t>(k) > lista->Cantidad())
        return nullptr;
    COLLECTION *bloque = lista->Item(static_cast<unsigned int>(k - 1));
    return bloque->EsLista() ? bloque : nullptr;
}

const size_t MAX_RESERVA = 96;

// Lleva el hijo i al final corriendo los de detrás un puesto: más barato que
// std::rotate, que para punteros propios intercambia de tres en tres.
void MoverAlFinal(std::vector<std::unique_ptr<COLLECTION>> &hijos, size_t i)
{
    if (i + 1 >= hijos.size())
        return;
    COLLECTION *movido = hijos[i].release();
    std::move(hijos.begin() + static_cast<std::ptrdiff_t>(i) + 1, hijos.end(),
            hijos.begin() + static_cast<std::ptrdiff_t>(i));
    hijos.back().reset(movido);
}

} // namespace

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

struct INTERPR::Ficha
{
    enum Clase : uint8_t { VARIABLE, CADENA, NUMERO, NULA };
    Clase clase = NULA;
    uint32_t k = 0;
};

struct INTERPR::Paso
{
    int palabra = NINGUNA;
    int operacion = OTRA;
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
    std::string_view tokens[MAX_TOKENS];
};

struct INTERPR::Plan
{
    const COLLECTION *lista = nullptr;
    unsigned int cantidad = 0;
    // Las líneas que hacen algo, en orden.
    std::vector<Paso> pasos;
};

struct INTERPR::Programa : FORMA_INTERNA
{
    std::vector<std::string> nombres;
    // El primero es el de la raíz.
    std::vector<std::unique_ptr<Plan>> planes;
};

namespace {

bool Es(const INTERPR::Ficha &ficha, uint32_t nombre)
{
    return ficha.clase == INTERPR::Ficha::VARIABLE && ficha.k == nombre;
}

class Descifrador
{
public:
    using Plan = INTERPR::Plan;

    explicit Descifrador(INTERPR::Programa &p)
        : programa(p)
    {
    }

    void Hacer(const COLLECTION &raiz)
    {
        PlanDe(&raiz, 0);
        // Sin recursión: un árbol muy hondo no agota la pila.
        while (!pendientes.empty()) {
            const auto [plan, hondura] = pendientes.back();
            pendientes.pop_back();
            // Más abajo del tope de anidamiento nada corre: queda vacío.
            if (hondura >= MAX_BLOQUES)
                continue;
            for (const auto &hijo : plan->lista->hijos) {
                if (hijo->EsLista())
                    continue;
                INTERPR::Paso paso;
                if (Linea(hijo->texto, plan->lista, hondura, paso))
                    plan->pasos.push_back(paso);
            }
            Juntar(plan->pasos);
        }
    }

private:
    using Paso = INTERPR::Paso;
    using Ficha = INTERPR::Ficha;

    // Si el "#pon" lee o escribe el nombre aparte de en su destino.
    static bool Toca(const Paso &paso, uint32_t nombre)
    {
        return Es(paso.a, nombre) || Es(paso.b, nombre)
                || (paso.operacion == IGUAL && paso.nombre == nombre);
    }

    // Busca, en los "#sup" seguidos desde desde, el primero del nombre; -1
    // si antes hay otra cosa.
    static int SupDe(const std::vector<Paso> &pasos, size_t desde, uint32_t nombre)
    {
        for (size_t i = desde; i < pasos.size() && pasos[i].palabra == SUP; ++i) {
            if (pasos[i].nombre == nombre)
                return static_cast<int>(i);
        }
        return -1;
    }

    // Las secuencias fijas del compilador, hechas de una vez. Cada regla deja
    // las tres listas de variables como las dejarían las líneas una a una;
    // solo se ahorran entradas de temporales que se crean y se quitan sin que
    // nadie las lea entre medias (ninguna de estas líneas toca "parar").
    static void Juntar(std::vector<Paso> &pasos)
    {
        std::vector<Paso> salida;
        salida.reserve(pasos.size());
        // "#haz d" + "#pon d ...": el resultado entra como entrada nueva.
        for (size_t i = 0; i < pasos.size(); ++i) {
            if (pasos[i].palabra == HAZ && i + 1 < pasos.size() && pasos[i + 1].palabra == PON
                    && pasos[i + 1].destino == pasos[i].nombre
                    && !Toca(pasos[i + 1], pasos[i].nombre)) {
                salida.push_back(pasos[i + 1]);
                salida.back().nuevo = true;
                ++i;
                continue;
            }
            salida.push_back(pasos[i]);
        }
        pasos.swap(salida);
        salida.clear();
        // Un temporal nuevo que se quita sin leerse: "=" solo asigna; el
        // resto de operaciones no deja nada.
        std::vector<bool> fuera(pasos.size(), false);
        for (size_t i = 0; i < pasos.size(); ++i) {
            Paso &paso = pasos[i];
            if (paso.palabra != PON || !paso.nuevo)
                continue;
            const int sup = SupDe(pasos, i + 1, paso.destino);
            if (sup < 0 || fuera[static_cast<size_t>(sup)])
                continue;
            fuera[static_cast<size_t>(sup)] = true;
            if (paso.operacion == IGUAL)
                paso.sinDestino = true;
            else
                fuera[i] = true;
        }
        for (size_t i = 0; i < pasos.size(); ++i) {
            if (!fuera[i])
                salida.push_back(pasos[i]);
        }
        pasos.swap(salida);
        salida.clear();
        // "t = x op y" + "v = t" + "#sup t": v recibe el texto del resultado.
        // "t = x op y" + "#echo t" + "#sup t": se escribe el resultado.
        fuera.assign(pasos.size(), false);
        for (size_t i = 0; i + 1 < pasos.size(); ++i) {
            Paso &paso = pasos[i];
            if (fuera[i] || paso.palabra != PON || !paso.nuevo || paso.sinDestino
                    || paso.operacion == IGUAL)
                continue;
            const uint32_t t = paso.destino;
            const Paso &siguiente = pasos[i + 1];
            if (siguiente.palabra == PON && siguiente.operacion == IGUAL && siguiente.sinDestino
                    && Es(siguiente.b, t) && siguiente.nombre != t) {
                const int sup = SupDe(pasos, i + 2, t);
                if (sup < 0 || fuera[static_cast<size_t>(sup)])
                    continue;
                paso.palabra = ASIGNA;
                paso.destino = siguiente.nombre;
                fuera[i + 1] = true;
                fuera[static_cast<size_t>(sup)] = true;
            } else if (siguiente.palabra == ECHO && Es(siguiente.a, t) && i + 2 < pasos.size()
                    && pasos[i + 2].palabra == SUP && pasos[i + 2].nombre == t && !fuera[i + 2]) {
                paso.palabra = ECO;
                fuera[i + 1] = true;
                fuera[i + 2] = true;
            }
        }
        for (size_t i = 0; i < pasos.size(); ++i) {
            if (!fuera[i])
                salida.push_back(pasos[i]);
        }
        pasos.swap(salida);
    }

    Plan *PlanDe(const COLLECTION *lista, int hondura)
    {
        const auto it = hechos.find(lista);
        if (it != hechos.end())
            return it->second;
        programa.planes.push_back(std::make_unique<Plan>());
        Plan *plan = programa.planes.back().get();
        plan->lista = lista;
        plan->cantidad = lista->Cantidad();
        hechos.emplace(lista, plan);
        pendientes.emplace_back(plan, hondura);
        return plan;
    }

    uint32_t Nombre(std::string_view nombre)
    {
        const auto par = numeros.try_emplace(nombre, uint32_t(programa.nombres.size()));
        if (par.second)
            programa.nombres.emplace_back(nombre);
        return par.first->second;
    }

    INTERPR::Ficha Leer(std::string_view token)
    {
        // Como Resolver: "#_c" y "#_n" son siempre constantes.
        INTERPR::Ficha ficha;
        if (token.size() >= 3 && token[0] == '#' && token[1] == '_'
                && (token[2] == 'c' || token[2] == 'n')) {
            const int32_t k = EnteroDe(token.substr(3));
            if (k >= 1) {
                ficha.clase = token[2] == 'c' ? INTERPR::Ficha::CADENA : INTERPR::Ficha::NUMERO;
                ficha.k = static_cast<uint32_t>(k);
            }
            return ficha;
        }
        ficha.clase = INTERPR::Ficha::VARIABLE;
        ficha.k = Nombre(token);
        return ficha;
    }

    // Lo mismo que miran EjecutarSentencia y Ejecutar, una sola vez; false
    // para una línea que no hace nada.
    bool Linea(const std::string &linea, const COLLECTION *lista, int hondura, INTERPR::Paso &paso)
    {
        if (linea.empty() || linea[0] != '#')
            return false;
        std::string_view *const tokens = paso.tokens;
        int cuenta = 0;
        const char *inicio = linea.data();
        const char *const fin = inicio + linea.size();
        for (;;) {
            const char *espacio = BuscarEspacio(inicio, fin);
            if (static_cast<size_t>(cuenta) < MAX_TOKENS)
                tokens[cuenta] = std::string_view(inicio, size_t(espacio - inicio));
            ++cuenta;
            if (espacio == fin)
                break;
            inicio = espacio + 1;
        }
        const int n = cuenta - 1;
        const int palabra = DICCIONARIO.Buscar(tokens[0]);
        if (palabra == NINGUNA || n < PALABRAS[palabra].minimo)
            return false;
        paso.palabra = palabra;
        paso.n = n;
        auto bloque = [&](std::string_view etiqueta) -> const Plan * {
            const COLLECTION *hallado = BloqueDe(etiqueta, lista);
            return hallado ? PlanDe(hallado, hondura + 1) : nullptr;
        };
        switch (palabra) {
        case HAZ:
            paso.nombre = Nombre(tokens[1]);
            paso.tipo = tokens[2];
            paso.textoVacio = tokens[2] == TIPO_TEXTO;
            return true;
        case SUP:
            paso.nombre = Nombre(tokens[1]);
            return true;
        case PON: {
            const size_t resto = static_cast<size_t>(tokens[3].data() - linea.data());
            const std::string_view operandos = std::string_view(linea).substr(resto);
            const size_t coma = BuscarComa(operandos);
            if (coma == std::string_view::npos)
                return false;
            const std::string_view a = operandos.substr(0, coma);
            std::string_view b = operandos.substr(coma + 2);
            const size_t otra = BuscarComa(b);
            if (otra != std::string_view::npos)
                b = b.substr(0, otra);
            const std::string_view operacion = tokens[2];
            if (operacion.empty() || operacion[0] != '#')
                return false;
            paso.operacion = BuscarOperacion(operacion);
            if (paso.operacion == OTRA)
                return false;
            paso.destino = Nombre(tokens[1]);
            if (paso.operacion == IGUAL)
                paso.nombre = Nombre(a);
            paso.a = Leer(a);
            paso.b = Leer(b);
            return true;
        }
        case ECHO:
            paso.a = Leer(tokens[1]);
            return true;
        case SI:
            paso.a = Leer(tokens[1]);
            paso.bloque = bloque(tokens[2]);
            if (n == 2)
                paso.otro = nullptr;
            else if (tokens[3] == "else")
                paso.otro = n < 4 ? nullptr : bloque(tokens[4]);
            else
                paso.otro = bloque(tokens[3]);
            return paso.bloque || paso.otro;
        case REPITE:
            paso.bloque = bloque(tokens[1]);
            return paso.bloque != nullptr;
        case SAL:
            if (n >= 1)
                paso.a = Leer(tokens[1]);
            return true;
        default:
            return true;
        }
    }

    INTERPR::Programa &programa;
    std::unordered_map<std::string_view, uint32_t> numeros;
    std::unordered_map<const COLLECTION *, Plan *> hechos;
    std::vector<std::pair<Plan *, int>> pendientes;
};

} // namespace

INTERPR::INTERPR()
{
    // Igual que al empezar cada ejecución: lo que no existe vale el número 0.
    valorNulo.PonerNumero(0);
}
INTERPR::~INTERPR()
{
    // También los de sentencias sueltas, sin Interpretar.
    HiloVEK::Desligar(hilos);
}

QMutex &INTERPR::cerrojoHilos()
{
    static QMutex cerrojo;
    return cerrojo;
}

// ---------------------------------------------------------------------------
// Variables

int INTERPR::Buscar(std::string_view nombre) const
{
    const auto &lista = nombres.hijos;
    const size_t largo = nombre.size();
    for (size_t i = lista.size(); i-- > 0;) {
        const std::string &actual = lista[i]->texto;
        if (actual.size() == largo && Iguales(nombre, actual.data(), largo))
            return static_cast<int>(i);
    }
    return -1;
}

int INTERPR::PosicionDe(const COLLECTION *valor) const
{
    // Desde el final: lo que se quita o se mueve suele ser de lo último.
    const auto &lista = valores.hijos;
    for (size_t i = lista.size(); i-- > 0;) {
        if (lista[i].get() == valor)
            return static_cast<int>(i);
    }
    return -1;
}

void INTERPR::Reindexar()
{
    indice.clear();
    std::fill(ranuras.begin(), ranuras.end(), nullptr);
    indiceViejo = false;
    for (size_t i = 0; i < nombres.hijos.size(); ++i)
        Registrar(nombres.hijos[i]->texto).pila.push_back(valores.hijos[i].get());
}

INTERPR::Registro *INTERPR::Registrado(std::string_view nombre)
{
    if (indiceViejo)
        Reindexar();
    const auto it = indice.find(std::string(nombre));
    return it == indice.end() ? nullptr : &it->second;
}

INTERPR::Registro &INTERPR::Registrar(std::string_view nombre)
{
    if (indiceViejo)
        Reindexar();
    const auto par = indice.try_emplace(std::string(nombre));
    Registro &registro = par.first->second;
    if (par.second)
        registro.nombre = &par.first->first;
    return registro;
}

INTERPR::Registro *INTERPR::Elegido(std::string_view nombre)
{
    return descifrar ? &Registrar(nombre) : nullptr;
}

COLLECTION *INTERPR::Valor(std::string_view nombre)
{
    if (descifrar) {
        const Registro *registro = Registrado(nombre);
        return !registro || registro->pila.empty() ? &valorNulo : registro->pila.back();
    }
    const int i = Buscar(nombre);
    return i < 0 ? &valorNulo : valores.hijos[static_cast<size_t>(i)].get();
}

void INTERPR::Suprimir(Registro *registro, std::string_view nombre)
{
    int i;
    if (registro) {
        if (registro->pila.empty())
            return;
        i = PosicionDe(registro->pila.back());
        registro->pila.pop_back();
    } else {
        i = Buscar(nombre);
        indiceViejo = true;
    }
    if (i < 0)
        return;
    COLLECTION *listas[] = {&valores, &nombres, &tipos};
    for (int k = 0; k < 3; ++k) {
        auto &hijos = listas[k]->hijos;
        auto posicion = hijos.begin() + i;
        if (reserva[k].size() < MAX_RESERVA)
            reserva[k].push_back(std::move(*posicion));
        hijos.erase(posicion);
    }
}

void INTERPR::Agregar(Registro *registro, std::string_view nombre, std::string_view tipo,
        const int32_t *numero, std::string_view texto)
{
    // Cada lista recicla sus propios nodos: el nombre y la etiqueta que
    // vuelven suelen ser los mismos ('#_s1', '#UINT') y no hay que reescribirlos.
    auto nodo = [this](int k) {
        if (reserva[k].empty())
            return std::make_unique<COLLECTION>();
        std::unique_ptr<COLLECTION> suelto = std::move(reserva[k].back());
        reserva[k].pop_back();
        return suelto;
    };
    auto rotulo = [](COLLECTION &hoja, std::string_view texto) {
        if (hoja.tipo != 1 || hoja.texto != texto)
            AsignarTexto(hoja, texto);
    };
    std::unique_ptr<COLLECTION> valor = nodo(0);
    if (numero)
        AsignarNumero(*valor, *numero);
    else
        AsignarTexto(*valor, texto);
    std::unique_ptr<COLLECTION> hoja = nodo(1);
    rotulo(*hoja, nombre);
    std::unique_ptr<COLLECTION> etiqueta = nodo(2);
    rotulo(*etiqueta, tipo);
    if (registro)
        registro->pila.push_back(valor.get());
    else
        indiceViejo = true;
    valores.hijos.push_back(std::move(valor));
    nombres.hijos.push_back(std::move(hoja));
    tipos.hijos.push_back(std::move(etiqueta));
}

COLLECTION *INTERPR::Reponer(Registro *registro, std::string_view nombre, std::string_view tipo)
{
    // Quitar la entrada más nueva del nombre y añadir otra al final es lo
    // mismo que llevar esa entrada al final: se mueven los punteros y se
    // reutilizan sus nodos. Las entradas del mismo nombre no cambian de
    // orden entre sí, así que el índice sigue valiendo.
    int i;
    if (registro)
        i = registro->pila.empty() ? -1 : PosicionDe(registro->pila.back());
    else
        i = Buscar(nombre);
    if (i < 0)
        return nullptr;
    for (COLLECTION *lista : {&valores, &nombres, &tipos})
        MoverAlFinal(lista->hijos, static_cast<size_t>(i));
    COLLECTION &etiqueta = *tipos.hijos.back();
    if (etiqueta.tipo != 1 || etiqueta.texto != tipo)
        AsignarTexto(etiqueta, tipo);
    return valores.hijos.back().get();
}

void INTERPR::Guardar(
        Registro *registro, std::string_view nombre, std::string_view tipo, int32_t numero)
{
    if (COLLECTION *valor = Reponer(registro, nombre, tipo))
        AsignarNumero(*valor, numero);
    else
        Agregar(registro, nombre, tipo, &numero, {});
}

void INTERPR::Guardar(
        Registro *registro, std::string_view nombre, std::string_view tipo, std::string texto)
{
    // El texto ya es una copia: mover la variable no lo invalida.
    if (COLLECTION *valor = Reponer(registro, nombre, tipo)) {
        valor->texto = std::move(texto);
        valor->numero = EnteroDe(valor->texto);
        valor->tipo = 1;
    } else {
        Agregar(registro, nombre, tipo, nullptr, texto);
    }
}

void INTERPR::Guardar(std::string_view nombre, std::string_view tipo, int32_t numero)
{
    Guardar(Elegido(nombre), nombre, tipo, numero);
}

void INTERPR::Guardar(std::string_view nombre, std::string_view tipo, std::string texto)
{
    Guardar(Elegido(nombre), nombre, tipo, std::move(texto));
}

int INTERPR::BuscarVariable(const std::string &nombre) const
{
    return Buscar(nombre);
}

COLLECTION *INTERPR::ValorVariable(const std::string &nombre)
{
    return Valor(nombre);
}

void INTERPR::Declarar(std::string_view nombre, std::string_view tipo)
{
    // Solo "#STRING" empieza como texto vacío; cualquier otra etiqueta, como el 0.
    const int32_t cero = 0;
    if (tipo == TIPO_TEXTO)
        Agregar(Elegido(nombre), nombre, tipo, nullptr, {});
    else
        Agregar(Elegido(nombre), nombre, tipo, &cero, {});
}

void INTERPR::DeclararVariable(const std::string &nombre, const std::string &tipo)
{
    Declarar(nombre, tipo);
}

void INTERPR::SuprimirVariable(const std::string &nombre)
{
    Suprimir(Elegido(nombre), nombre);
}

void INTERPR::PonerNumero(const std::string &nombre, const std::string &tipo, int32_t numero)
{
    Guardar(nombre, tipo, numero);
}

void INTERPR::PonerTexto(
        const std::string &nombre, const std::string &tipo, const std::string &texto)
{
    Guardar(nombre, tipo, std::string(texto));
}

void INTERPR::Escribir(const std::string &texto)
{
    salida += texto;
}

void INTERPR::AnotarError(const std::string &texto)
{
    errores += texto + SALTO_LF;
}

void INTERPR::AnotarAviso(const std::string &texto)
{
    avisos += texto + SALTO_LF;
}

// ---------------------------------------------------------------------------
// Operandos y operadores

COLLECTION *INTERPR::Resolver(std::string_view token)
{
    if (token.size() >= 3 && token[0] == '#' && token[1] == '_'
            && (token[2] == 'c' || token[2] == 'n')) {
        const COLLECTION *tabla = token[2] == 'c' ? cadenas : numeros;
        const int32_t k = EnteroDe(token.substr(3));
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
    const size_t coma = BuscarComa(operandos);
    if (coma == std::string_view::npos)
        return;
    const std::string_view a = operandos.substr(0, coma);
    std::string_view b = operandos.substr(coma + 2);
    const size_t otra = BuscarComa(b);
    if (otra != std::string_view::npos)
        b = b.substr(0, otra);
    if (operacion.empty() || operacion[0] != '#')
        return;
    const int cual = BuscarOperacion(operacion);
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

// ---------------------------------------------------------------------------
// La ejecución

bool INTERPR::Interpretar(std::string fuente, std::string clave)
{
    return Interpretar([&fuente] { return std::move(fuente); }, std::move(clave));
}

bool INTERPR::Interpretar(const std::function<std::string()> &fuente, std::string clave)
{
    Nivel nivel(profundidadEjecuciones);

    DeclararVariable("$Z_Usu", TIPO_TEXTO);
    PonerTexto("$Z_Usu", TIPO_TEXTO, consola ? consola->mostrarNombreUsuario() : std::string());

    compilador.contadorBloques = 0;
    compilador.codigo.Vaciar();
    compilador.cadenas.Vaciar();
    compilador.numeros.Vaciar();
    salida.clear();
    avisos.clear();
    errores.clear();
    parar = false;
    nivelSalida = 0;
    valorNulo.PonerNumero(0);

    if (profundidadEjecuciones > MAX_EJECUCIONES)
        return errores.empty();

    // Un acierto corre la entrada de la caché misma, sin copiarla; se tiene
    // en propiedad compartida hasta el final aunque alguien vacíe la caché.
    programa = consola ? consola->tomarCache(clave) : nullptr;
    if (!programa || programa->Cantidad() < 4) {
        compilador.Compilar(fuente());
        programa = std::make_shared<COLLECTION>();
        programa->AgregarTexto(clave);
        // Las tablas del compilador pasan al árbol: la próxima compilación
        // las vacía de todos modos.
        for (COLLECTION *tabla : {&compilador.codigo, &compilador.cadenas, &compilador.numeros}) {
            auto parte = std::make_unique<COLLECTION>();
            parte->hijos.swap(tabla->hijos);
            parte->numero = tabla->numero;
            parte->texto = tabla->texto;
            parte->tipo = tabla->tipo;
            tabla->Vaciar();
            programa->hijos.push_back(std::move(parte));
        }
        if (consola)
            consola->tenCache(programa.get());
    }
    codigo = programa->Item(1);
    cadenas = programa->Item(2);
    numeros = programa->Item(3);

    const bool resultado = EjecutarBloque(codigo);

    codigo = cadenas = numeros = nullptr;
    programa.reset();

    // Los hilos que sigan corriendo ya no entregan nada a esta ejecución.
    HiloVEK::Desligar(hilos);
    return resultado;
}

bool INTERPR::EjecutarBloque(COLLECTION *lista)
{
    if (!descifrar || !lista) {
        Nivel nivel(profundidadBloques);
        if (presupuesto > 0)
            --presupuesto;
        Agotada(presupuesto, consola);
        if (lista && profundidadBloques <= MAX_BLOQUES)
            RecorrerLlano(lista);
        parar = true;
        return errores.empty();
    }
    // Cada llamada desde fuera enlaza su propio programa; la de dentro, si
    // la hay, recupera el suyo al volver.
    const Programa &programa = ProgramaDe(*lista);
    const Programa *anterior = enlazado;
    std::vector<Registro *> anteriores;
    anteriores.swap(ranuras);
    if (indiceViejo && !anterior)
        Reindexar();
    enlazado = &programa;
    ranuras.assign(programa.nombres.size(), nullptr);
    const bool resultado = EjecutarPlan(*programa.planes.front());
    enlazado = anterior;
    ranuras.swap(anteriores);
    return resultado;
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

const INTERPR::Programa &INTERPR::ProgramaDe(const COLLECTION &lista)
{
    if (const auto *hecho = dynamic_cast<const Programa *>(lista.Interna()))
        return *hecho;
    // Dos hilos pueden descifrar la misma lista a la vez: los dos resultados
    // son iguales y queda el primero que se publica.
    auto nuevo = std::make_unique<Programa>();
    Descifrador(*nuevo).Hacer(lista);
    return static_cast<const Programa &>(*lista.PonerInterna(std::move(nuevo)));
}

INTERPR::Registro &INTERPR::Ranura(uint32_t k)
{
    Registro *&registro = ranuras[k];
    if (!registro)
        registro = &Registrar(enlazado->nombres[k]);
    return *registro;
}

const COLLECTION *INTERPR::Valor(const Ficha &ficha)
{
    const COLLECTION *tabla;
    switch (ficha.clase) {
    case Ficha::VARIABLE: {
        const Registro &registro = Ranura(ficha.k);
        return registro.pila.empty() ? &valorNulo : registro.pila.back();
    }
    case Ficha::CADENA:
        tabla = cadenas;
        break;
    case Ficha::NUMERO:
        tabla = numeros;
        break;
    default:
        return &valorNulo;
    }
    if (!tabla || ficha.k > tabla->Cantidad())
        return &valorNulo;
    return tabla->hijos[ficha.k - 1].get();
}

void INTERPR::SalirSiSeSale()
{
    if (nivelSalida > 0) {
        nivelSalida = nivelSalida == 1 ? 0 : static_cast<int16_t>(nivelSalida - 2);
        parar = true;
    }
}

bool INTERPR::EjecutarPlan(const Plan &plan)
{
    Nivel nivel(profundidadBloques);
    if (presupuesto > 0)
        --presupuesto;
    // Un bucle de cuerpo vacío también se acaba al cerrar.
    Agotada(presupuesto, consola);
    if (profundidadBloques <= MAX_BLOQUES) {
        if (plan.lista->Cantidad() != plan.cantidad) {
            // La lista cambió desde que se descifró: se corre su texto.
            RecorrerLlano(const_cast<COLLECTION *>(plan.lista));
        } else if (parar) {
            // Entrar con parar puesto corre solo la primera línea: eso lo
            // dice mejor el texto que los pasos juntados.
            RecorrerLlano(const_cast<COLLECTION *>(plan.lista));
        } else {
            for (const Paso &paso : plan.pasos) {
                if (Agotada(presupuesto, consola))
                    break;
                if (presupuesto > 0)
                    --presupuesto;
                Dar(paso);
                if (parar)
                    break;
            }
        }
    }
    parar = true;
    return errores.empty();
}

void INTERPR::Dar(const Paso &paso)
{
    switch (paso.palabra) {
    case HAZ: {
        Registro &registro = Ranura(paso.nombre);
        const int32_t cero = 0;
        Agregar(&registro, *registro.nombre, paso.tipo, paso.textoVacio ? nullptr : &cero, {});
        return;
    }
    case SUP:
        Suprimir(&Ranura(paso.nombre), {});
        return;
    case PON:
        OperarPaso(paso);
        return;
    case ASIGNA:
        Asignar(paso);
        return;
    case ECO:
        Eco(paso);
        return;
    case ECHO:
        salida += Valor(paso.a)->texto;
        return;
    case SI: {
        const Plan *bloque = Valor(paso.a)->numero != 0 ? paso.bloque : paso.otro;
        if (bloque) {
            EjecutarPlan(*bloque);
            parar = false;
        }
        return;
    }
    case REPITE:
        Repetir([&] { EjecutarPlan(*paso.bloque); });
        return;
    case SISAL:
        SalirSiSeSale();
        return;
    case SAL: {
        const int16_t nivel = paso.n >= 1
                ? static_cast<int16_t>(static_cast<uint16_t>(Valor(paso.a)->numero))
                : 1;
        parar = true;
        nivelSalida = nivel;
        return;
    }
    default:
        Builtin(paso.palabra, paso.tokens, paso.n);
        return;
    }
}

COLLECTION &INTERPR::Hoja(Registro &registro, bool nuevo, std::string_view tipo)
{
    if (!nuevo) {
        if (COLLECTION *hoja = Reponer(&registro, *registro.nombre, tipo))
            return *hoja;
    }
    const int32_t cero = 0;
    Agregar(&registro, *registro.nombre, tipo, &cero, {});
    return *valores.hijos.back();
}

void INTERPR::Copiar(Registro &registro, bool nuevo, std::string_view tipo,
        const COLLECTION &fuente, bool fiable)
{
    // El número de un valor numérico es el de su texto: no hace falta leerlo.
    const int32_t numero = fiable || fuente.tipo == 2 ? fuente.numero : EnteroDe(fuente.texto);
    COLLECTION &hoja = Hoja(registro, nuevo, tipo);
    if (&hoja != &fuente)
        hoja.texto = fuente.texto;
    hoja.numero = numero;
    hoja.tipo = 1;
}

void INTERPR::OperarPaso(const Paso &paso)
{
    switch (paso.operacion) {
    case IGUAL: {
        // Igual que Calcular: el primer operando es el nombre que recibe el
        // texto, y luego se lee como valor para el destino.
        Copiar(Ranura(paso.nombre), false, TIPO_ASIGNADO, *Valor(paso.b), false);
        if (!paso.sinDestino)
            Copiar(Ranura(paso.destino), paso.nuevo, TIPO_ASIGNADO, *Valor(paso.a),
                    Es(paso.a, paso.nombre));
        return;
    }
    case CONTC: {
        const std::string &a = Valor(paso.a)->texto;
        const std::string &b = Valor(paso.b)->texto;
        if (paso.nuevo) {
            // La hoja nueva no es ninguno de los operandos.
            COLLECTION &hoja = Hoja(Ranura(paso.destino), true, TIPO_TEXTO);
            hoja.texto.assign(a).append(b);
            hoja.numero = EnteroDe(hoja.texto);
            hoja.tipo = 1;
            return;
        }
        std::string unidos;
        unidos.reserve(a.size() + b.size());
        unidos.append(a).append(b);
        Registro &destino = Ranura(paso.destino);
        Guardar(&destino, *destino.nombre, TIPO_TEXTO, std::move(unidos));
        return;
    }
    default: {
        int32_t r = 0;
        if (!Resultado(paso, r))
            return;
        AsignarNumero(Hoja(Ranura(paso.destino), paso.nuevo, TIPO_NUMERO), r);
        return;
    }
    }
}

bool INTERPR::Resultado(const Paso &paso, int32_t &r)
{
    if (paso.operacion == ESDIF) {
        r = Valor(paso.a)->texto != Valor(paso.b)->texto ? 1 : 0;
        return true;
    }
    return Aritmetica(paso.operacion, Valor(paso.a)->numero, Valor(paso.b)->numero, r);
}

void INTERPR::Asignar(const Paso &paso)
{
    // "v = x op y" de una vez: v recibe el texto del resultado con "#????".
    if (paso.operacion != CONTC) {
        int32_t r = 0;
        if (!Resultado(paso, r))
            return;
        COLLECTION &hoja = Hoja(Ranura(paso.destino), false, TIPO_ASIGNADO);
        AsignarNumero(hoja, r);
        hoja.tipo = 1;
        return;
    }
    const COLLECTION *a = Valor(paso.a);
    const COLLECTION *b = Valor(paso.b);
    COLLECTION &hoja = Hoja(Ranura(paso.destino), false, TIPO_ASIGNADO);
    if (&hoja == a) {
        // "s = s & x": se añade en el sitio, sin copiar lo que ya había.
        if (b == a)
            hoja.texto.append(std::string(b->texto));
        else
            hoja.texto.append(b->texto);
    } else if (&hoja == b) {
        hoja.texto.insert(0, a->texto);
    } else {
        hoja.texto.assign(a->texto).append(b->texto);
    }
    hoja.numero = EnteroDe(hoja.texto);
    hoja.tipo = 1;
}

void INTERPR::Eco(const Paso &paso)
{
    if (paso.operacion == CONTC) {
        const std::string &a = Valor(paso.a)->texto;
        const std::string &b = Valor(paso.b)->texto;
        salida.append(a).append(b);
        return;
    }
    int32_t r = 0;
    if (Resultado(paso, r)) {
        COLLECTION cifras;
        AsignarNumero(cifras, r);
        salida += cifras.texto;
    }
}

void INTERPR::EjecutarSentencia(const std::string &linea, COLLECTION *lista)
{
    if (linea.empty() || linea[0] != '#')
        return;
    // Sin valor inicial: solo se leen los trozos que se llenan abajo.
    union Trozos {
        Trozos() { }
        std::string_view lista[MAX_TOKENS];
    } trozos;
    std::string_view *const tokens = trozos.lista;
    int cuenta = 0;
    // Como SepararPor con " ": n espacios dan n + 1 trozos, vacíos incluidos.
    const char *inicio = linea.data();
    const char *const fin = inicio + linea.size();
    for (;;) {
        const char *espacio = BuscarEspacio(inicio, fin);
        if (static_cast<size_t>(cuenta) < MAX_TOKENS)
            new (&tokens[cuenta]) std::string_view(inicio, size_t(espacio - inicio));
        ++cuenta;
        if (espacio == fin)
            break;
        inicio = espacio + 1;
    }
    const int n = cuenta - 1;
    const int palabra = DICCIONARIO.Buscar(tokens[0]);
    if (palabra == NINGUNA || n < PALABRAS[palabra].minimo)
        return;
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
    case PON: {
        // Cuarto trozo: el resto de la línea, con sus ", ".
        const size_t resto = static_cast<size_t>(tokens[3].data() - linea.data());
        Calcular(tokens[1], tokens[2], std::string_view(linea).substr(resto));
        return;
    }
    case ECHO:
        salida += Resolver(tokens[1])->texto;
        return;
    case SI: {
        std::string_view etiqueta;
        if (Numero(tokens[1]) != 0) {
            etiqueta = tokens[2];
        } else if (n == 2) {
            return;
        } else if (tokens[3] == "else") {
            if (n < 4)
                return;
            etiqueta = tokens[4];
        } else {
            etiqueta = tokens[3];
        }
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
        const int16_t nivel
                = n >= 1 ? static_cast<int16_t>(static_cast<uint16_t>(Numero(tokens[1]))) : 1;
        parar = true;
        nivelSalida = nivel;
        return;
    }
    default:
        Builtin(palabra, tokens, n);
        return;
    }
}

// ---------------------------------------------------------------------------
// Las palabras que llegan a la consola

void INTERPR::Builtin(int palabra, const std::string_view *tokens, int n)
{
    // Sin consola solo quedan las que no la usan.
    switch (palabra) {
    case HILOFIN: {
        const uint32_t numero = static_cast<uint32_t>(Numero(tokens[1]));
        int32_t terminado = 0;
        {
            QMutexLocker bloqueo(&cerrojoHilos());
            const auto it = hilosTerminados.find(numero);
            if (it != hilosTerminados.end())
                terminado = it->second;
        }
        Guardar(tokens[2], TIPO_NUMERO, terminado);
        return;
    }
    case HILORET: {
        const uint32_t numero = static_cast<uint32_t>(Numero(tokens[1]));
        std::string resultado;
        {
            QMutexLocker bloqueo(&cerrojoHilos());
            const auto it = resultadosHilos.find(numero);
            if (it != resultadosHilos.end())
                resultado = it->second;
        }
        Guardar(tokens[2], TIPO_TEXTO, std::move(resultado));
        return;
    }
    case ESPERA: {
        int32_t espera = 1000;
        if (n >= 1)
            espera = std::min<int32_t>(Numero(tokens[1]), 1000);
        // Al cerrar ni se espera ni se atienden eventos.
        if (SeCierra(consola))
            return;
        ProcesarEventos();
        if (consola)
            consola->EsperarSalvoCierre(espera);
        else
            Esperar(espera);
        if (!SeCierra(consola))
            ProcesarEventos();
        return;
    }
    case RAND: {
        const int32_t bajo = Numero(tokens[2]);
        const int32_t alto = Numero(tokens[3]);
        Guardar(tokens[1], TIPO_NUMERO, Aleatorio(bajo, alto));
        return;
    }
    case CHARAT: {
        const std::string texto = Texto(tokens[2]);
        const int32_t posicion = Numero(tokens[3]);
        std::string caracter;
        if (posicion >= 1 && static_cast<size_t>(posicion) <= texto.size())
            caracter = texto.substr(static_cast<size_t>(posicion - 1), 1);
        Guardar(tokens[1], TIPO_TEXTO, std::move(caracter));
        return;
    }
    case URLDEC:
    case URLENC: {
        // Con un solo operando se codifica el texto de la propia variable.
        const std::string origen = Texto(n >= 2 ? tokens[2] : tokens[1]);
        Guardar(tokens[1], TIPO_TEXTO,
                palabra == URLDEC ? codificador.DecodificarURL(origen)
                                  : codificador.CodificarURL(origen));
        return;
    }
    case MD5SUMA: {
        // Al revés que "#urlenc": primero el origen, luego el destino.
        const std::string resumen = md5.CalcularMD5(Texto(tokens[1]));
        Guardar(n >= 2 ? tokens[2] : tokens[1], TIPO_TEXTO, resumen);
        return;
    }
    case TIMER:
        Guardar(tokens[1], TIPO_NUMERO, static_cast<int32_t>(std::time(nullptr)));
        return;
    case DEPURA: {
        // Una línea tal cual: nunca se lee como formato.
        const std::string texto = Texto(tokens[1]);
        qDebug().noquote() << ALatin1(texto);
        if (!SeCierra(consola))
            ProcesarEventos();
        return;
    }
    case PAREXT:
        // Solo la copia de esta ejecución: la respuesta HTTP toma su tipo de
        // la resolución del propio servidor.
        respuesta.extension = Texto(tokens[1]);
        return;
    case QUESOCK: {
        const int32_t numero = socketActual ? numeroSocket : 0;
        if (n >= 1)
            Guardar(tokens[1], TIPO_NUMERO, numero);
        else
            salida += "<socket:" + IntAString(numero) + ">";
        return;
    }
    case HILO: {
        const std::string ruta = Texto(tokens[1]);
        const std::string parametros = n >= 2 ? Texto(tokens[2]) : std::string();
        HiloVEK *hilo = new HiloVEK(this, consola, ruta, parametros);
        hilo->numero = static_cast<uint32_t>(hilos.size());
        {
            // Un hilo anterior puede estar entregando en estos mismos mapas.
            QMutexLocker bloqueo(&cerrojoHilos());
            hilosTerminados[hilo->numero] = 0;
        }
        hilos.push_back(hilo);
        if (n >= 3)
            Guardar(tokens[3], TIPO_NUMERO, static_cast<int32_t>(hilo->numero));
        HiloVEK::Lanzar(hilo);
        return;
    }
    default:
        break;
    }

    if (!consola)
        return;

    switch (palabra) {
    case MSGBOX:
        consola->msgbox(Texto(tokens[1]));
        return;
    case MSGLOB: {
        const std::string titulo = Texto(tokens[1]);
        const std::string texto = n >= 2 ? Texto(tokens[2]) : std::string();
        consola->msglobo(titulo, texto);
        return;
    }
    case MSGNOG:
        consola->quitarGlobos();
        return;
    case ACCIONCORE: {
        const std::string ruta = Texto(tokens[1]);
        const std::string descripcion = Texto(tokens[2]);
        const std::string extra = Texto(tokens[3]);
        const std::string parametros = Texto(tokens[4]);
        consola->accionCore(ruta, descripcion, extra, parametros);
        return;
    }
    case HAZTICK: {
        const int32_t intervalo = Numero(tokens[1]);
        const std::string ruta = Texto(tokens[2]);
        consola->ActivaTimer1(intervalo, ruta);
        return;
    }
    case RUTA: {
        const std::string ruta = Texto(tokens[1]);
        const std::string parametros = n >= 2 ? Texto(tokens[2]) : std::string();
        std::string resultado = consola->InterpretarRutaParcial(ruta, parametros, true);
        if (n >= 3)
            Guardar(tokens[3], TIPO_TEXTO, std::move(resultado));
        return;
    }
    case SINCACHE:
        if (n >= 1)
            consola->VaciarCache(Texto(tokens[1]));
        else
            consola->VaciarCaches();
        return;
    case LEEDEFICHERO: {
        const std::string fichero = Texto(tokens[2]);
        const std::string clave = n >= 3 ? Texto(tokens[3]) : std::string();
        Guardar(tokens[1], TIPO_TEXTO, LeerFichero(fichero, clave));
        return;
    }
    case PONENFICHERO: {
        const std::string texto = Texto(tokens[1]);
        const std::string fichero = Texto(tokens[2]);
        const std::string clave = n >= 3 ? Texto(tokens[3]) : std::string();
        EscribirFichero(texto, fichero, clave);
        return;
    }
    case HAZDIR: {
        const std::string carpeta = Texto(tokens[1]);
        if (!SaleDeLaCarpeta(carpeta))
            consola->HacerDirectorioEnRoot(carpeta);
        return;
    }
    case HAZSOCK: {
        const int32_t numero
                = n >= 1 ? Numero(tokens[1]) : static_cast<int32_t>(consola->ultimoScoke());
        ElegirSocket(numero);
        return;
    }
    case SUPSOCK:
        if (n >= 1)
            consola->borraSocke(Numero(tokens[1]));
        else if (socketActual)
            consola->borraSocke(numeroSocket);
        return;
    case PONSOCK: {
        const std::string host = Texto(tokens[1]);
        const int32_t puerto = Numero(tokens[2]);
        const std::string datos = Texto(tokens[3]);
        if (!socketActual)
            ElegirSocket(static_cast<int32_t>(consola->ultimoScoke()));
        const QHostAddress direccion = consola->getHostByName(ALatin1(host));
        consola->enviarDatagrama(numeroSocket, QByteArray(datos.c_str()), direccion,
                static_cast<quint16>(puerto & 0xFFFF));
        return;
    }
    case LEESOCK: {
        // Con una cuenta c hace hasta 1000 * c intentos, sin pasar del mayor
        // número de 32 bits: una cuenta enorme espera mucho, nunca para siempre.
        // Con 0 o menos (aquí 0 intentos), hasta que llegue algo.
        int64_t intentos = 1;
        if (n >= 2) {
            const int64_t cuenta = Numero(tokens[2]);
            intentos = cuenta > 0 ? std::min<int64_t>(cuenta * 1000, INT32_MAX) : 0;
        }
        std::string texto;
        int64_t hechos = 0;
        while (texto.empty()) {
            texto = consola->sacarSockString(numeroSocket);
            if (consola->Cerrando())
                break;
            ProcesarEventos();
            ++hechos;
            if (hechos == intentos)
                break;
        }
        Guardar(tokens[1], TIPO_TEXTO, std::move(texto));
        return;
    }
    case PONTCP:
        consola->AbreTCP();
        return;
    case SUPTCP:
        consola->CierraTCP();
        return;
    case QUETCP:
        Guardar(tokens[1], TIPO_NUMERO, static_cast<int32_t>(consola->dimeTCPort()));
        return;
    case PACKTS:
        Guardar(tokens[1], TIPO_TEXTO, consola->damePacketesSTR());
        return;
    case URLCLI:
        consola->CambiarURLICO(Texto(tokens[1]));
        return;
    default:
        return;
    }
}

void INTERPR::ElegirSocket(int32_t numero)
{
    if (!consola)
        return;
    QUdpSocket *socket = consola->dameSocke(numero);
    if (!socket) {
        consola->crearSocke(numero);
        socket = consola->dameSocke(numero);
    }
    socketActual = socket;
    numeroSocket = numero;
}

std::string INTERPR::LeerFichero(std::string fichero, std::string clave)
{
    if (!consola || SaleDeLaCarpeta(fichero))
        return std::string();
    return consola->LeerArchivo(consola->RootZZ() + fichero, clave);
}

void INTERPR::EscribirFichero(std::string texto, std::string fichero, std::string clave)
{
    if (!consola || SaleDeLaCarpeta(fichero))
        return;
    const std::string ruta = consola->RootZZ() + fichero;
    QDir().mkpath(QFileInfo(ALatin1(ruta)).path());
    consola->GuardarArchivo(texto, ruta, clave);
}

int32_t INTERPR::Aleatorio(int32_t bajo, int32_t alto)
{
    // Un rango vacío (alto menor que bajo) se toma al revés.
    if (alto < bajo)
        std::swap(bajo, alto);
    const uint64_t ancho = static_cast<uint64_t>(int64_t(alto) - int64_t(bajo)) + 1;
    // Un generador sembrado en cada arranque y seguro entre hilos; bounded
    // reparte el rango por igual, también el de 2^32 valores.
    const uint64_t tirada = QRandomGenerator::global()->bounded(quint64(ancho));
    return static_cast<int32_t>(int64_t(bajo) + int64_t(tirada));
}
