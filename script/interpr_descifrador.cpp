// El descifrador: de un árbol compilado saca su forma descifrada (un Plan
// por lista, con sus pasos ya leídos y las secuencias fijas del compilador
// juntadas) la primera vez que corre, y la deja junto a la raíz.

#include "interpr_interno.h"

#include <cassert>
#include <unordered_map>

using namespace interno;

namespace {

#ifndef NDEBUG
uint64_t Huella(const COLLECTION &lista);
#endif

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
#ifndef NDEBUG
        plan->huella = Huella(*lista);
#endif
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
        // Como Resolver: una constante que no vale queda nula.
        INTERPR::Ficha ficha;
        char cual;
        int32_t k;
        if (Constante(token, cual, k)) {
            if (k >= 1) {
                ficha.clase = cual == 'c' ? INTERPR::Ficha::CADENA : INTERPR::Ficha::NUMERO;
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
        std::string_view *const tokens = paso.tokens;
        int n = 0;
        const int palabra = Partir(linea, paso.tokens, n);
        if (palabra == NINGUNA)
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
            paso.textoVacio = EmpiezaVacio(tokens[2]);
            return true;
        case SUP:
            paso.nombre = Nombre(tokens[1]);
            return true;
        case PON: {
            std::string_view a;
            std::string_view b;
            paso.operacion = LeerOperacion(tokens[2], Operandos(linea, tokens), a, b);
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
        case SI: {
            paso.a = Leer(tokens[1]);
            std::string_view etiqueta;
            paso.bloque = EtiquetaSi(tokens, n, true, etiqueta) ? bloque(etiqueta) : nullptr;
            paso.otro = EtiquetaSi(tokens, n, false, etiqueta) ? bloque(etiqueta) : nullptr;
            return paso.bloque || paso.otro;
        }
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

#ifndef NDEBUG
// Huella de los textos de una lista y de qué hijos son listas: lo que los
// pasos dan por fijo.
uint64_t Huella(const COLLECTION &lista)
{
    uint64_t h = 14695981039346656037ULL;
    auto mezclar = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ULL;
    };
    for (const auto &hijo : lista.hijos) {
        mezclar(hijo->EsLista() ? 1 : 2);
        if (hijo->EsLista())
            continue;
        for (char c : hijo->texto)
            mezclar(static_cast<unsigned char>(c));
    }
    return h;
}

// Las listas que aún corren por sus pasos (las de cuenta cambiada van por
// su texto) siguen como se descifraron.
bool Intacto(const INTERPR::Programa &programa)
{
    for (const auto &plan : programa.planes) {
        if (plan->lista->Cantidad() == plan->cantidad && Huella(*plan->lista) != plan->huella)
            return false;
    }
    return true;
}
#endif

} // namespace

const INTERPR::Programa &INTERPR::ProgramaDe(const COLLECTION &lista)
{
    if (const auto *hecho = dynamic_cast<const Programa *>(lista.Interna())) {
        // Un árbol ya corrido no se cambia: sus pasos miran sus textos.
        assert(Intacto(*hecho));
        return *hecho;
    }
    // Dos hilos pueden descifrar la misma lista a la vez: los dos resultados
    // son iguales y queda el primero que se publica.
    auto nuevo = std::make_unique<Programa>();
    Descifrador(*nuevo).Hacer(lista);
    return static_cast<const Programa &>(*lista.PonerInterna(std::move(nuevo)));
}
