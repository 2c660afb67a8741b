#pragma once

// Valor de árbol del lenguaje: a la vez número, texto y lista ordenada de hijos.
// Cada nodo es dueño exclusivo de sus hijos; meter un nodo en otro siempre copia.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Forma interna que quien usa un árbol deja junto a uno de sus nodos (el
// intérprete, las líneas de una lista ya descifradas). No es parte del valor.
class FORMA_INTERNA
{
public:
    virtual ~FORMA_INTERNA();
};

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

    // La forma interna puesta junto al nodo, o nulo. Se pone una sola vez
    // aunque la pidan varios hilos a la vez: PonerInterna deja la primera
    // que llega y devuelve la que quedó. No se copia con el nodo, y cambiar
    // el nodo con sus operaciones la suelta (nadie lo cambia mientras otro
    // hilo lo lee).
    const FORMA_INTERNA *Interna() const { return interna.load(std::memory_order_acquire); }
    const FORMA_INTERNA *PonerInterna(std::unique_ptr<FORMA_INTERNA> forma) const;

    std::vector<std::unique_ptr<COLLECTION>> hijos;
    int32_t numero = 0;
    std::string texto;
    int16_t tipo = 0;

private:
    std::unique_ptr<COLLECTION> CopiaProfunda() const;
    void SoltarInterna();

    mutable std::atomic<FORMA_INTERNA *> interna {nullptr};
};
