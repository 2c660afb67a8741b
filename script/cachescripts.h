#pragma once

// Caché de programas compilados, por clave.
//
// Cada entrada es una lista de cuatro hijos: la clave, el código, las cadenas
// y los números. Se guardan con propiedad compartida: una ejecución que tomó
// una entrada la mantiene viva aunque otra vacíe la caché mientras tanto.
// Se buscan por tabla hash: cada petición busca la suya, y con muchas claves
// recorrerlas todas haría lento al servidor entero.

#include <QMutex>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class COLLECTION;

class CACHESCRIPTS
{
public:
    CACHESCRIPTS();
    ~CACHESCRIPTS();
    CACHESCRIPTS(const CACHESCRIPTS &) = delete;
    CACHESCRIPTS &operator=(const CACHESCRIPTS &) = delete;

    // La entrada guardada misma (no una copia), o nulo. El puntero vale
    // mientras la entrada siga en la caché; quien ejecuta usa tomarCache.
    COLLECTION *hayCache(const std::string &clave);
    std::shared_ptr<COLLECTION> tomarCache(const std::string &clave);
    // Guarda una copia propia; la entrada recibida sigue siendo de quien llama.
    bool tenCache(const COLLECTION *entrada);
    // Quita las entradas de esa clave; las que una ejecución tiene tomadas
    // siguen vivas hasta que acabe.
    void VaciarCache(const std::string &ruta);
    void VaciarCaches();

    unsigned int Cantidad();

private:
    std::shared_ptr<COLLECTION> Buscar(const std::string &clave);

    QMutex cerrojo;
    // Las de cada clave en el orden en que se guardaron: vale la primera.
    std::unordered_map<std::string, std::vector<std::shared_ptr<COLLECTION>>> entradas;
    std::size_t cantidad = 0;
};
