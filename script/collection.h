#pragma once

// Valor de árbol del lenguaje: a la vez número, texto y lista ordenada de hijos.
// Cada nodo es dueño exclusivo de sus hijos; meter un nodo en otro siempre copia.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class COLLECTION
{
public:
    COLLECTION();
    ~COLLECTION();

    // Nada de copias ni asignaciones implícitas: dos padres nunca comparten hijos.
    COLLECTION(const COLLECTION &) = delete;
    COLLECTION &operator=(const COLLECTION &) = delete;
    COLLECTION(COLLECTION &&) = delete;
    COLLECTION &operator=(COLLECTION &&) = delete;

    bool EsLista() const;
    unsigned int Cantidad() const;
    // Los punteros que se devuelven son prestados: valen mientras viva el hijo.
    COLLECTION *Item(unsigned int indice) const;
    COLLECTION *ItemEn(int indice) const;

    void PonerTexto(const std::string &valor);
    void PonerNumero(int32_t valor);

    void AgregarCopia(const COLLECTION &otro);
    void AgregarTexto(const std::string &valor);
    void AgregarNumero(int32_t valor);
    void AgregarLista(const std::vector<std::string> &textos);

    void Quitar(unsigned int indice);

    // Deja el nodo como recién construido y libera los hijos.
    void Vaciar();

    std::vector<std::unique_ptr<COLLECTION>> hijos;
    int32_t numero = 0;
    std::string texto;
    int16_t tipo = 0;

private:
    std::unique_ptr<COLLECTION> CopiaProfunda() const;
};
