// El almacén de variables: las tres listas paralelas (valores, nombres,
// tipos) que mandan y se ven, el índice por nombre que las acompaña y los
// nodos que se reciclan.

#include "interpr_interno.h"

#include <algorithm>

using namespace interno;

namespace {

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
        valor->numero = StringAInt(valor->texto);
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
    const int32_t cero = 0;
    Agregar(Elegido(nombre), nombre, tipo, EmpiezaVacio(tipo) ? nullptr : &cero, {});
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
