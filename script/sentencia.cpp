// SENTENCIA: la conversión de una sentencia con su tabla de operadores.

#include "sentencia.h"

#include "cadenas.h"

#include <algorithm>
#include <cstring>

namespace {

// Tabla de operadores tal como se guarda: antes;símbolo;después;prec. izq.;prec. der.;función;tipo;
const char *const FILAS_TABLA[] = {
        "1;>>;1;5;5;#_OpEsMay;#UINT;",
        "1;<<;1;5;5;#_OpEsMen;#UINT;",
        "1;<>;1;5;5;#_OpEsDif;#UINT;",
        "0;^;2;4;4;#_OpExpon;#UINT;",
        "1;*;1;3;3;#_OpMulti;#UINT;",
        "1;%;1;3;3;#_OpModul;#UINT;",
        "1;/;1;3;3;#_OpDivid;#UINT;",
        "1;+;1;2;2;#_OpSumas;#UINT;",
        "1;-;1;2;1;#_OpResta;#UINT;",
        "1;&;1;1;2;#_OpContc;#STRING;",
        "1;=;1;0;6;#_OpIgual;#UINT;",
};

const std::string ERROR_PARENTESIS = "SINTAXIS ERROR: PAR\xC9"
                                     "NTESIS";
const std::string ERROR_ANTES = "SINTAXIS ERROR: PAR\xC1"
                                "METROS ANTES";
const std::string ERROR_DESPUES = "SINTAXIS ERROR: PAR\xC1"
                                  "METROS DESPU\xC9"
                                  "S";

// Grupos abiertos con la profundidad bajo cero se resuelven por recursión; así se acota.
constexpr int NIVEL_MAXIMO = 200;

constexpr size_t NADA = std::string::npos;

// Bytes con los que se escriben los símbolos de la tabla.
bool EsByteOperador(char c)
{
    switch (c) {
    case '>':
    case '<':
    case '^':
    case '*':
    case '%':
    case '/':
    case '+':
    case '-':
    case '&':
    case '=':
        return true;
    default:
        return false;
    }
}

bool TieneByteOperador(const std::string &s)
{
    return std::any_of(s.begin(), s.end(), EsByteOperador);
}

// Operandos de un trozo: 1 más las comas a profundidad 0 de su lista con comas, donde una
// racha de espacios entre dos bytes que no son comas cuenta como coma. 0 si solo hay espacios.
int Contar(const char *p, size_t n)
{
    int comas = 0;
    int prof = 0;
    bool algo = false;
    bool previoComa = false;
    bool espacio = false;
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == ' ') {
            espacio = true;
            continue;
        }
        if (espacio && algo && !previoComa && c != ',' && prof == 0)
            ++comas;
        espacio = false;
        if (c == ',') {
            if (prof == 0)
                ++comas;
        } else if (c == '(') {
            ++prof;
        } else if (c == ')') {
            --prof;
        }
        previoComa = c == ',';
        algo = true;
    }
    return algo ? 1 + comas : 0;
}

// La misma cuenta sobre un texto sin "(": crece con el trozo, así que se para al llegar al
// tope; tras un ")" ya no cambia.
int ContarHasta(const char *p, size_t n, int tope)
{
    int comas = 0;
    bool algo = false;
    bool previoComa = false;
    bool espacio = false;
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == ' ') {
            espacio = true;
            continue;
        }
        if (espacio && algo && !previoComa && c != ',')
            ++comas;
        espacio = false;
        if (c == ',')
            ++comas;
        previoComa = c == ',';
        algo = true;
        if (1 + comas >= tope || c == ')')
            return 1 + comas;
    }
    return algo ? 1 + comas : 0;
}

// Añade las palabras del trozo separadas por un espacio (LimpiarExpresion por trozos).
void AgregarPalabras(std::string &destino, const char *p, size_t n)
{
    size_t i = 0;
    while (i < n) {
        while (i < n && p[i] == ' ')
            ++i;
        if (i >= n)
            break;
        size_t j = i;
        while (j < n && p[j] != ' ')
            ++j;
        if (!destino.empty())
            destino.push_back(' ');
        destino.append(p + i, j - i);
        i = j;
    }
}

std::string Limpiar(const std::string &s)
{
    std::string salida;
    salida.reserve(s.size());
    AgregarPalabras(salida, s.data(), s.size());
    return salida;
}

// Texto que crece por delante en tiempo constante.
class Frente
{
public:
    size_t size() const { return buf.size() - ini; }
    bool empty() const { return size() == 0; }
    const char *data() const { return buf.data() + ini; }
    char front() const { return buf[ini]; }
    char back() const { return buf.back(); }
    std::string str() const { return buf.substr(ini); }

    void assign(const std::string &s)
    {
        buf = s;
        ini = 0;
    }
    void clear()
    {
        buf.clear();
        ini = 0;
    }
    void push_front(const char *p, size_t n)
    {
        if (ini < n)
            Crecer(n);
        ini -= n;
        std::memcpy(&buf[ini], p, n);
    }
    void pop_front(size_t n) { ini += std::min(n, size()); }
    void pop_back()
    {
        if (!empty())
            buf.pop_back();
    }

private:
    void Crecer(size_t n)
    {
        const size_t hueco = std::max(n, size() + 16);
        std::string nuevo(hueco, '\0');
        nuevo.append(buf, ini, NADA);
        buf.swap(nuevo);
        ini = hueco;
    }

    std::string buf;
    size_t ini = 0;
};

// Cuenta operandos byte a byte, en cualquier sentido: una coma separa, y un
// espacio entre dos trozos también, salvo junto a una coma.
struct ContadorOperandos
{
    int comas = 0;
    bool algo = false, junto = false, espacio = false;

    int Paso(char c)
    {
        if (c == ' ') {
            espacio = true;
        } else {
            if (espacio && algo && !junto && c != ',')
                ++comas;
            espacio = false;
            if (c == ',')
                ++comas;
            junto = c == ',';
            algo = true;
        }
        return algo ? 1 + comas : 0;
    }
};

} // namespace

// Estado del recorrido de derecha a izquierda: la izquierda L y lo pendiente R, más lo que se
// sabe de ellos para no volver a recorrerlos enteros en cada paso.
struct SENTENCIA::Estado
{
    std::string izq;
    Frente der;
    size_t derSucio = 0; // bytes del principio de R que aún no pasaron por la limpieza
    size_t derLibre = 0; // en los últimos derLibre bytes de R (salvo el primero) no acaba símbolo
    size_t izqLibre = 0; // en L no empieza símbolo antes de esta posición
    size_t izqCierre = NADA; // primer ")" de L
    bool rezagado = false; // R puede tener un operador que no se volvió a mirar
    bool literal = false; // el texto tiene "(": cuentas completas

    void AgregarIzq(const char *p, size_t n)
    {
        if (izqCierre == NADA) {
            const void *c = std::memchr(p, ')', n);
            if (c)
                izqCierre = izq.size() + (static_cast<const char *>(c) - p);
        }
        izq.append(p, n);
    }
    void TruncarIzq(size_t m)
    {
        izq.resize(m);
        if (izqCierre != NADA && izqCierre >= m)
            izqCierre = NADA;
        izqLibre = std::min(izqLibre, m > 0 ? m - 1 : 0);
    }
    void CambiarIzq(std::string nueva)
    {
        izq = std::move(nueva);
        izqCierre = izq.find(')');
        izqLibre = 0;
    }
    void QuitarFrente(size_t n)
    {
        der.pop_front(n);
        derSucio = derSucio > n ? derSucio - n : 0;
        derLibre = std::min(derLibre, der.size());
    }
    void Desplazar()
    {
        const char c = izq.back();
        TruncarIzq(izq.size() - 1);
        der.push_front(&c, 1);
        ++derSucio;
    }
    // R = LimpiarExpresion(R); solo hay que recorrer lo que entró desde la última limpieza.
    void LimpiarDer()
    {
        const size_t d = std::min(derSucio, der.size());
        std::string previo;
        AgregarPalabras(previo, der.data(), d);
        const bool espacioAntes = d > 0 && der.data()[d - 1] == ' ';
        QuitarFrente(d);
        const bool espacioDespues = !der.empty() && der.front() == ' ';
        if (espacioDespues)
            QuitarFrente(1);
        if (!der.empty() && der.back() == ' ') {
            der.pop_back();
            derLibre = derLibre > 0 ? derLibre - 1 : 0;
        }
        if (!previo.empty() && !der.empty() && (espacioAntes || espacioDespues))
            previo.push_back(' ');
        der.push_front(previo.data(), previo.size());
        derSucio = 0;
    }
};

SENTENCIA::SENTENCIA()
{
    ConstruirTabla();
}

// La tabla se rehace en cada conversión; si sigue intacta, rehacerla no cambia nada.
bool SENTENCIA::TablaIntacta() const
{
    if (operadores.tipo != 0 || operadores.Cantidad() != filas.size() || filas.size() != 12)
        return false;
    const COLLECTION &cero = *operadores.Item(0);
    if (cero.tipo != 1 || !cero.texto.empty() || cero.numero != 0 || cero.Cantidad() != 0)
        return false;
    for (unsigned int k = 1; k < 12; ++k) {
        const COLLECTION &fila = *operadores.Item(k);
        const Fila &f = filas[k];
        if (fila.tipo != 0 || fila.Cantidad() != 8 || !fila.texto.empty() || fila.numero != 0)
            return false;
        const std::string columnas[8] = {IntAString(f.antes), f.simbolo, IntAString(f.despues),
                IntAString(f.precIzquierda), IntAString(f.precDerecha), f.funcion, f.tipo, ""};
        for (unsigned int c = 0; c < 8; ++c) {
            const COLLECTION &celda = *fila.Item(c);
            if (celda.tipo != 1 || celda.Cantidad() != 0 || celda.texto != columnas[c]
                    || celda.numero != StringAInt(columnas[c]))
                return false;
        }
    }
    return true;
}

void SENTENCIA::ConstruirTabla()
{
    if (TablaIntacta())
        return;
    operadores.Vaciar();
    operadores.AgregarTexto("");
    for (const char *fila : FILAS_TABLA)
        operadores.AgregarLista(SepararPor(fila, ";"));

    filas.assign(operadores.Cantidad(), Fila());
    for (unsigned int k = 1; k < operadores.Cantidad(); ++k) {
        const COLLECTION &f = *operadores.Item(k);
        filas[k].antes = f.Item(0)->numero;
        filas[k].simbolo = f.Item(1)->texto;
        filas[k].despues = f.Item(2)->numero;
        filas[k].precIzquierda = f.Item(3)->numero;
        filas[k].precDerecha = f.Item(4)->numero;
        filas[k].funcion = f.Item(5)->texto;
        filas[k].tipo = f.Item(6)->texto;
    }
}

int SENTENCIA::OperadorEn(const char *p, size_t disponible) const
{
    if (disponible == 0 || !EsByteOperador(p[0]))
        return 0;
    for (size_t k = 1; k < filas.size(); ++k) {
        const std::string &s = filas[k].simbolo;
        if (!s.empty() && s.size() <= disponible && std::memcmp(p, s.data(), s.size()) == 0)
            return int(k);
    }
    return 0;
}

int SENTENCIA::OperadorTerminaEn(const char *inicio, size_t fin) const
{
    if (fin == 0 || !EsByteOperador(inicio[fin - 1]))
        return 0;
    for (size_t k = 1; k < filas.size(); ++k) {
        const std::string &s = filas[k].simbolo;
        if (!s.empty() && s.size() <= fin
                && std::memcmp(inicio + fin - s.size(), s.data(), s.size()) == 0)
            return int(k);
    }
    return 0;
}

int SENTENCIA::OperadorAlPrincipio(const std::string &texto) const
{
    return OperadorEn(texto.data(), texto.size());
}

int SENTENCIA::OperadorAlFinal(const std::string &texto) const
{
    return OperadorTerminaEn(texto.data(), texto.size());
}

int SENTENCIA::UltimoOperador(const std::string &texto, int &operandosDespues) const
{
    for (size_t i = texto.size(); i-- > 0;) {
        const int f = OperadorEn(texto.data() + i, texto.size() - i);
        if (f) {
            operandosDespues = ContarOperandos(texto.substr(i + filas[f].simbolo.size()));
            return f;
        }
    }
    operandosDespues = ContarOperandos(texto);
    return 0;
}

int SENTENCIA::PrimerOperador(const std::string &texto, int &operandosAntes) const
{
    for (size_t fin = 1; fin <= texto.size(); ++fin) {
        const int f = OperadorTerminaEn(texto.data(), fin);
        if (f) {
            operandosAntes = ContarOperandos(texto.substr(0, fin - filas[f].simbolo.size()));
            return f;
        }
    }
    operandosAntes = ContarOperandos(texto);
    return 0;
}

int SENTENCIA::InicioUltimosOperandos(const std::string &texto, int n) const
{
    for (int inicio = 1; inicio <= Largo(texto); ++inicio)
        if (ContarOperandos(Medio(texto, inicio, 0)) == n)
            return inicio;
    return 0;
}

int SENTENCIA::FinPrimerosOperandos(const std::string &texto, int n) const
{
    for (int fin = Largo(texto); fin >= 1; --fin)
        if (ContarOperandos(Izquierda(texto, fin)) == n)
            return fin;
    return 0;
}

std::string SENTENCIA::ListaConComas(const std::string &texto) const
{
    std::string salida;
    const size_t n = texto.size();
    size_t i = 0;
    while (i < n) {
        if (texto[i] != ' ') {
            salida.push_back(texto[i++]);
            continue;
        }
        size_t j = i;
        while (j < n && texto[j] == ' ')
            ++j;
        if (i > 0 && j < n && texto[i - 1] != ',' && texto[j] != ',')
            salida.push_back(',');
        i = j;
    }
    return salida;
}

int SENTENCIA::ContarOperandos(const std::string &texto) const
{
    if (LimpiarExpresion(texto).empty())
        return 0;
    const std::string lista = ListaConComas(texto);
    int prof = 0;
    int comas = 0;
    for (char c : lista) {
        if (c == '(')
            ++prof;
        else if (c == ')')
            --prof;
        else if (c == ',' && prof == 0)
            ++comas;
    }
    return comas + 1;
}

int SENTENCIA::EmitirOperacion(int fila, const std::string &llamada)
{
    const int n = int(operaciones.Cantidad() / 2) + 1;
    const std::string temporal = "#_s" + IntAString(n);
    operaciones.AgregarTexto("#haz " + temporal + " " + filas[fila].tipo);
    operaciones.AgregarTexto("#pon " + temporal + " " + llamada);
    return n;
}

bool SENTENCIA::Desplazar(std::string &izquierda, std::string &pendiente)
{
    if (izquierda.empty())
        return false;
    pendiente.insert(pendiente.begin(), izquierda.back());
    izquierda.pop_back();
    return true;
}

std::string SENTENCIA::Sentenciar(const std::string &sentencia)
{
    ConstruirTabla();
    operaciones.Vaciar();
    lineas.Vaciar();

    const std::string texto = ResolverParentesis(sentencia);

    std::string salida;
    for (unsigned int k = 0; k < operaciones.Cantidad(); ++k) {
        const std::string &linea = operaciones.Item(k)->texto;
        lineas.AgregarTexto(linea);
        salida += linea;
        salida += SALTO_CRLF;
    }
    lineas.AgregarTexto(texto);
    const int temporales = int(lineas.Cantidad() / 2);
    for (int k = 1; k <= temporales; ++k)
        lineas.AgregarTexto("#sup #_s" + IntAString(k));
    return salida + texto;
}

std::string SENTENCIA::ResolverParentesis(const std::string &texto)
{
    return Resolver(texto, 0);
}

// Un solo recorrido con una pila de grupos abiertos: cada grupo se convierte al cerrarse, en
// el mismo orden que la conversión de dentro afuera y de izquierda a derecha, y su resultado
// pasa al grupo de fuera con el texto de alrededor ya limpio.
std::string SENTENCIA::Resolver(const std::string &texto, int nivel)
{
    if (nivel > NIVEL_MAXIMO)
        return ERROR_PARENTESIS;

    struct Marco
    {
        std::string seg; // lo leído desde el último grupo cerrado
        std::string antes; // palabras de todo lo anterior al último grupo
        std::string ultimo; // resultado del último grupo
        bool grupos = false;
        bool plegado = false; // tras un grupo el resto se ve con los espacios juntados
        bool conOperador = false;
        bool ultimoConOperador = false;
    };

    auto cerrarGrupo = [](Marco &m, std::string resultado, bool conOperador) {
        if (m.grupos)
            AgregarPalabras(m.antes, m.ultimo.data(), m.ultimo.size());
        AgregarPalabras(m.antes, m.seg.data(), m.seg.size());
        m.seg.clear();
        m.ultimo = std::move(resultado);
        m.grupos = true;
        m.plegado = true;
        m.conOperador = m.conOperador || conOperador;
        m.ultimoConOperador = conOperador;
    };

    // Texto completo del grupo, convertido y limpio; dice si quedó algún byte de operador.
    auto convertir = [this](Marco &m, bool &conOperador) -> std::string {
        std::string t;
        if (!m.grupos) {
            t = std::move(m.seg);
        } else {
            const std::string resto = Limpiar(m.seg);
            if (m.antes.empty() && resto.empty() && !m.ultimoConOperador) {
                conOperador = false;
                return std::move(m.ultimo);
            }
            t.reserve(m.antes.size() + m.ultimo.size() + resto.size() + 2);
            t = m.antes + " " + m.ultimo + " " + resto;
        }
        if (!m.conOperador) {
            conOperador = false;
            return Limpiar(t);
        }
        std::string r = Limpiar(ReducirOperadores(t, ""));
        conOperador = TieneByteOperador(r);
        return r;
    };

    const size_t n = texto.size();
    // Profundidad tras cada byte y su mínimo desde cada posición: dice si un "(" se cierra.
    std::vector<int> prof(n + 1), minimo(n + 1);
    for (size_t i = 0; i < n; ++i)
        prof[i + 1] = prof[i] + (texto[i] == '(') - (texto[i] == ')');
    minimo[n] = prof[n];
    for (size_t i = n; i-- > 0;)
        minimo[i] = std::min(prof[i], minimo[i + 1]);

    std::vector<Marco> pila(1);
    int profundidad = 0; // la del nivel de fuera, que puede bajar de 0 con ")" sueltos
    for (size_t i = 0; i < n; ++i) {
        const char c = texto[i];
        if (c == '(') {
            if (pila.size() == 1 && profundidad < 0) {
                // Bajo cero el grupo acaba en el ")" que lleva la cuenta de 1 a 0.
                int d = profundidad + 1;
                size_t cierre = NADA;
                for (size_t j = i + 1; j < n && cierre == NADA; ++j) {
                    if (texto[j] == '(') {
                        ++d;
                    } else if (texto[j] == ')') {
                        if (d == 1)
                            cierre = j;
                        --d;
                    }
                }
                if (cierre == NADA)
                    return ERROR_PARENTESIS;
                std::string interior;
                for (size_t j = i + 1; j < cierre; ++j)
                    if (!(pila[0].plegado && texto[j] == ' ' && texto[j - 1] == ' '))
                        interior.push_back(texto[j]);
                std::string r = Limpiar(Resolver(interior, nivel + 1));
                const bool conOperador = TieneByteOperador(r);
                cerrarGrupo(pila[0], std::move(r), conOperador);
                i = cierre;
                continue;
            }
            if (pila.size() == 1 && !(i + 2 <= n && minimo[i + 2] <= prof[i]))
                return ERROR_PARENTESIS;
            Marco hijo;
            hijo.plegado = pila.back().plegado;
            pila.push_back(std::move(hijo));
            continue;
        }
        if (c == ')') {
            if (pila.size() > 1) {
                bool conOperador = false;
                std::string r = convertir(pila.back(), conOperador);
                pila.pop_back();
                cerrarGrupo(pila.back(), std::move(r), conOperador);
                continue;
            }
            --profundidad; // un ")" suelto se queda en el texto
        }
        Marco &m = pila.back();
        if (m.plegado && c == ' ' && texto[i - 1] == ' ')
            continue;
        m.seg.push_back(c);
        if (EsByteOperador(c))
            m.conOperador = true;
    }
    if (pila.size() > 1)
        return ERROR_PARENTESIS;

    Marco &fuera = pila[0];
    if (!fuera.grupos)
        return ReducirOperadores(texto, "");
    const std::string resto = Limpiar(fuera.seg);
    return ReducirOperadores(fuera.antes + " " + fuera.ultimo + " " + resto, "");
}

std::string SENTENCIA::ReducirOperadores(const std::string &izquierda, const std::string &pendiente)
{
    Estado est;
    est.CambiarIzq(izquierda);
    est.der.assign(pendiente);
    est.derSucio = pendiente.size();
    est.literal = izquierda.find('(') != NADA || pendiente.find('(') != NADA;
    // Lo pendiente que llega de fuera no se ha mirado: a la primera vuelta atrás pasa entero.
    est.rezagado = !pendiente.empty();
    return Reducir(est);
}

std::string SENTENCIA::Reducir(Estado &est)
{
    // Operador más cercano al final de L (por donde empieza el símbolo).
    auto ultimoEnIzq = [&](size_t &pos) -> int {
        const std::string &L = est.izq;
        for (size_t i = L.size(); i-- > est.izqLibre;) {
            if (!EsByteOperador(L[i]))
                continue;
            const int f = OperadorEn(L.data() + i, L.size() - i);
            if (f) {
                pos = i;
                return f;
            }
        }
        est.izqLibre = L.empty() ? 0 : L.size() - 1;
        return 0;
    };
    // Primer operador de R a partir de b (por donde acaba el símbolo).
    auto primeroEnDer = [&](size_t b, size_t &inicio) -> int {
        const char *R = est.der.data();
        const size_t n = est.der.size();
        const size_t limite = n - est.derLibre;
        for (size_t e = b; e < n && e <= limite; ++e) {
            if (!EsByteOperador(R[e]))
                continue;
            const int f = OperadorTerminaEn(R + b, e - b + 1);
            if (f) {
                inicio = e + 1 - filas[f].simbolo.size();
                return f;
            }
        }
        est.derLibre = std::max(est.derLibre, n > b ? n - b : 0);
        return 0;
    };
    // Primera posición de R donde empieza un símbolo.
    auto empiezaEnDer = [&]() -> size_t {
        const char *R = est.der.data();
        const size_t n = est.der.size();
        const size_t limite = n - est.derLibre;
        for (size_t i = 0; i < n && i <= limite; ++i)
            if (EsByteOperador(R[i]) && OperadorEn(R + i, n - i))
                return i;
        return NADA;
    };

    while (true) {
        const int a = OperadorEn(est.der.data(), est.der.size());
        if (!a) {
            if (est.izq.empty()) {
                est.LimpiarDer();
                return est.der.str();
            }
            est.Desplazar();
            continue;
        }
        const Fila &op = filas[a];

        size_t posE = 0;
        const int e = ultimoEnIzq(posE);
        // El de la izquierda pesa más: este espera a que se reduzca aquel.
        if (e && op.precDerecha < filas[e].precIzquierda) {
            est.Desplazar();
            continue;
        }

        if (op.antes > 0) {
            const size_t desde = e ? posE + filas[e].simbolo.size() : 0;
            int cuenta;
            if (op.antes == 1) {
                cuenta = 0;
                for (size_t i = est.izq.size(); i-- > desde;)
                    if (est.izq[i] != ' ') {
                        cuenta = 1;
                        break;
                    }
            } else {
                cuenta = Contar(est.izq.data() + desde, est.izq.size() - desde);
            }
            if (cuenta < op.antes)
                return ERROR_ANTES;
        }

        const size_t largo = op.simbolo.size();
        size_t inicioF = 0;
        const int f = primeroEnDer(largo, inicioF);
        if (op.despues > 0) {
            const size_t hasta = f ? inicioF : est.der.size();
            const char *p = est.der.data() + largo;
            const int cuenta = est.literal ? Contar(p, hasta - largo)
                                           : ContarHasta(p, hasta - largo, op.despues);
            if (cuenta < op.despues)
                return ERROR_DESPUES;
        }

        // Operandos de la izquierda: la cola más larga con justo los que pide.
        std::string izquierdo;
        if (op.antes > 0) {
            size_t inicio = NADA;
            if (est.literal) {
                const int p = InicioUltimosOperandos(est.izq, op.antes);
                if (p)
                    inicio = size_t(p - 1);
            } else {
                const std::string &L = est.izq;
                const size_t fin = est.izqCierre != NADA ? est.izqCierre + 1 : L.size();
                ContadorOperandos contador;
                for (size_t s = fin; s-- > 0;) {
                    const int cuenta = contador.Paso(L[s]);
                    if (cuenta == op.antes)
                        inicio = s;
                    else if (cuenta > op.antes)
                        break;
                }
                if (inicio == NADA && est.izqCierre != NADA) {
                    const int p = InicioUltimosOperandos(L, op.antes);
                    if (p)
                        inicio = size_t(p - 1);
                }
            }
            if (inicio != NADA) {
                izquierdo = est.izq.substr(inicio);
                est.TruncarIzq(inicio);
            } else {
                // Solo con comas sueltas: la cuenta hace de posición.
                const int c = ContarOperandos(est.izq);
                izquierdo = Medio(est.izq, c - 1, 0);
                est.CambiarIzq(Izquierda(est.izq, c - 2));
            }
        }

        est.QuitarFrente(largo);
        // Operandos de la derecha: la cabeza más larga con justo los que pide.
        std::string derecho;
        if (op.despues > 0) {
            size_t cabeza = 0;
            if (est.literal) {
                cabeza = size_t(FinPrimerosOperandos(est.der.str(), op.despues));
            } else {
                const char *R = est.der.data();
                const size_t n = est.der.size();
                ContadorOperandos contador;
                for (size_t h = 1; h <= n; ++h) {
                    const char c = R[h - 1];
                    const int cuenta = contador.Paso(c);
                    if (c == ')') {
                        // Lo que siga ya no cuenta: o vale todo o nada más largo.
                        if (cuenta == op.despues)
                            cabeza = n;
                        break;
                    }
                    if (cuenta == op.despues)
                        cabeza = h;
                    else if (cuenta > op.despues)
                        break;
                }
            }
            if (cabeza == 0) {
                const int c = Contar(est.der.data(), est.der.size());
                cabeza = std::min(size_t(c > 0 ? c - 1 : 0), est.der.size());
            }
            derecho.assign(est.der.data(), cabeza);
            est.QuitarFrente(cabeza);
        }

        std::string llamada = op.funcion + " " + Limpiar(izquierdo);
        if (!izquierdo.empty() && !derecho.empty())
            llamada += ", ";
        llamada += Limpiar(derecho);
        const int temporal = EmitirOperacion(a, llamada);

        est.LimpiarDer();
        const std::string etiqueta = " #_s" + IntAString(temporal) + " ";
        est.der.push_front(etiqueta.data(), etiqueta.size());

        if (f && op.precIzquierda >= filas[f].precDerecha) {
            // Todo vuelve a la izquierda y se recorre otra vez desde el final. Los operadores
            // de R que ya esperaban siguen esperando (su vecino no cambió): basta con volver a
            // mirar desde el primero de R, salvo si alguno quedó sin revisar.
            if (est.rezagado) {
                est.AgregarIzq(est.der.data(), est.der.size());
                est.der.clear();
                est.derSucio = 0;
                est.derLibre = 0;
                est.rezagado = false;
            } else {
                const size_t g = empiezaEnDer();
                if (g != NADA) {
                    const size_t k = std::min(est.der.size(), g + 2);
                    est.AgregarIzq(est.der.data(), k);
                    est.QuitarFrente(k);
                }
            }
        } else if (f && empiezaEnDer() != NADA) {
            est.rezagado = true;
        }
    }
}
