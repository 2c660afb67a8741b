#include "collection.h"

#include "cadenas.h"

COLLECTION::COLLECTION() = default;

COLLECTION::~COLLECTION() = default;

bool COLLECTION::EsLista() const
{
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
    texto = valor;
    numero = StringAInt(valor);
    tipo = 1;
}

void COLLECTION::PonerNumero(int32_t valor)
{
    numero = valor;
    texto = IntAString(valor);
    tipo = 2;
}

std::unique_ptr<COLLECTION> COLLECTION::CopiaProfunda() const
{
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
    // La copia se termina antes de tocar la lista: así un nodo puede copiarse a sí mismo.
    auto copia = otro.CopiaProfunda();
    hijos.push_back(std::move(copia));
    tipo = 0;
}

void COLLECTION::AgregarTexto(const std::string &valor)
{
    auto nuevo = std::make_unique<COLLECTION>();
    nuevo->PonerTexto(valor);
    hijos.push_back(std::move(nuevo));
    tipo = 0;
}

void COLLECTION::AgregarNumero(int32_t valor)
{
    auto nuevo = std::make_unique<COLLECTION>();
    nuevo->PonerNumero(valor);
    hijos.push_back(std::move(nuevo));
    tipo = 0;
}

void COLLECTION::AgregarLista(const std::vector<std::string> &textos)
{
    auto nuevo = std::make_unique<COLLECTION>();
    for (const auto &t : textos)
        nuevo->AgregarTexto(t);
    hijos.push_back(std::move(nuevo));
    tipo = 0;
}

void COLLECTION::Quitar(unsigned int indice)
{
    if (indice >= hijos.size())
        return;
    hijos.erase(hijos.begin() + indice);
}

void COLLECTION::Vaciar()
{
    hijos.clear();
    numero = 0;
    texto.clear();
    tipo = 0;
}
