// COLLECTION, el valor en árbol del lenguaje: lista, texto o número.

#include "collection.h"

#include "cadenas.h"

FORMA_INTERNA::~FORMA_INTERNA() = default;

COLLECTION::COLLECTION() = default;

COLLECTION::~COLLECTION()
{
    // The node owns any form that PonerInterna accepted, so it is deleted here together with the
    // node.
    delete interna.load(std::memory_order_acquire);
}

const FORMA_INTERNA *COLLECTION::PonerInterna(std::unique_ptr<FORMA_INTERNA> forma) const
{
    FORMA_INTERNA *esperada = nullptr;
    // The form is installed only if the slot is still null. On success the node takes ownership
    // through release; on failure the caller's unique_ptr deletes its own form on return, and the
    // form already in place is returned instead.
    if (interna.compare_exchange_strong(
                esperada, forma.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        return forma.release();
    // Otro hilo puso la suya antes: vale esa, y la nuestra se tira.
    return esperada;
}

void COLLECTION::SoltarInterna()
{
    // The cheap relaxed load skips the exchange when nothing is installed; the exchange makes sure
    // a given form is deleted only once.
    if (interna.load(std::memory_order_relaxed))
        delete interna.exchange(nullptr, std::memory_order_acq_rel);
}

bool COLLECTION::EsLista() const
{
    // tipo is 0 for a list, 1 after PonerTexto and 2 after PonerNumero. A node that has just been
    // built or emptied also counts as a list.
    return tipo == 0;
}

unsigned int COLLECTION::Cantidad() const
{
    return static_cast<unsigned int>(hijos.size());
}

COLLECTION *COLLECTION::Item(unsigned int indice) const
{
    if (indice >= hijos.size())
        return nullptr;
    return hijos[indice].get();
}

COLLECTION *COLLECTION::ItemEn(int indice) const
{
    // Un índice negativo, visto sin signo, queda siempre fuera.
    return Item(static_cast<unsigned int>(indice));
}

void COLLECTION::PonerTexto(const std::string &valor)
{
    SoltarInterna();
    texto = valor;
    // A text node also keeps a numeric reading of its text, so both forms stay available.
    numero = StringAInt(valor);
    tipo = 1;
}

void COLLECTION::PonerNumero(int32_t valor)
{
    SoltarInterna();
    numero = valor;
    // A number node keeps its decimal text as well; for example, -42 gives the texto "-42".
    texto = IntAString(valor);
    tipo = 2;
}

std::unique_ptr<COLLECTION> COLLECTION::CopiaProfunda() const
{
    // The copy recurses through every child and carries numero, texto and tipo, but not the
    // internal form.
    auto copia = std::make_unique<COLLECTION>();
    copia->hijos.reserve(hijos.size());
    for (const auto &hijo : hijos)
        copia->hijos.push_back(hijo->CopiaProfunda());
    copia->numero = numero;
    copia->texto = texto;
    copia->tipo = tipo;
    return copia;
}

void COLLECTION::AgregarCopia(const COLLECTION &otro)
{
    SoltarInterna();
    // La copia se termina antes de tocar la lista: así un nodo puede copiarse a sí mismo.
    auto copia = otro.CopiaProfunda();
    hijos.push_back(std::move(copia));
    // Adding any child turns the node into a list, while numero and texto keep their old values.
    tipo = 0;
}

void COLLECTION::AgregarTexto(const std::string &valor)
{
    SoltarInterna();
    auto nuevo = std::make_unique<COLLECTION>();
    nuevo->PonerTexto(valor);
    hijos.push_back(std::move(nuevo));
    tipo = 0;
}

void COLLECTION::AgregarNumero(int32_t valor)
{
    SoltarInterna();
    auto nuevo = std::make_unique<COLLECTION>();
    nuevo->PonerNumero(valor);
    hijos.push_back(std::move(nuevo));
    tipo = 0;
}

void COLLECTION::AgregarLista(const std::vector<std::string> &textos)
{
    SoltarInterna();
    auto nuevo = std::make_unique<COLLECTION>();
    // All the strings go into one new list child; for example, {"a","b"} adds one child that has
    // two text children.
    for (const auto &t : textos)
        nuevo->AgregarTexto(t);
    hijos.push_back(std::move(nuevo));
    tipo = 0;
}

void COLLECTION::Quitar(unsigned int indice)
{
    // The internal form is released even when the index is out of range and nothing is removed.
    SoltarInterna();
    if (indice >= hijos.size())
        return;
    hijos.erase(hijos.begin() + indice);
}

void COLLECTION::Vaciar()
{
    SoltarInterna();
    hijos.clear();
    numero = 0;
    texto.clear();
    tipo = 0;
}
