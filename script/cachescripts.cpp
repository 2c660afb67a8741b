// La caché de programas compilados, por clave, con su propio cerrojo.

#include "cachescripts.h"

#include "collection.h"

#include <QMutexLocker>

#include <algorithm>
#include <iterator>

namespace {

const std::string &ClaveDe(const COLLECTION &entrada)
{
    static const std::string vacia;
    const COLLECTION *clave = entrada.Item(0);
    return clave ? clave->texto : vacia;
}

// Copia del nodo entero, con su clase, y no como hijo de otro.
std::shared_ptr<COLLECTION> Copiar(const COLLECTION &origen)
{
    auto copia = std::make_shared<COLLECTION>();
    for (const auto &hijo : origen.hijos)
        copia->AgregarCopia(*hijo);
    copia->numero = origen.numero;
    copia->texto = origen.texto;
    copia->tipo = origen.tipo;
    return copia;
}

} // namespace

CACHESCRIPTS::CACHESCRIPTS() = default;
CACHESCRIPTS::~CACHESCRIPTS() = default;

std::shared_ptr<COLLECTION> CACHESCRIPTS::Buscar(const std::string &clave)
{
    if (clave.empty())
        return nullptr;
    QMutexLocker bloqueo(&cerrojo);
    for (const auto &entrada : entradas) {
        if (ClaveDe(*entrada) == clave)
            return entrada;
    }
    return nullptr;
}

COLLECTION *CACHESCRIPTS::hayCache(const std::string &clave)
{
    return Buscar(clave).get();
}

std::shared_ptr<COLLECTION> CACHESCRIPTS::tomarCache(const std::string &clave)
{
    return Buscar(clave);
}

bool CACHESCRIPTS::tenCache(const COLLECTION *entrada)
{
    if (!entrada || ClaveDe(*entrada).empty())
        return false;
    // La copia se hace fuera del cerrojo: solo se lee el árbol de quien llama.
    std::shared_ptr<COLLECTION> copia = Copiar(*entrada);
    QMutexLocker bloqueo(&cerrojo);
    entradas.push_back(std::move(copia));
    return true;
}

void CACHESCRIPTS::VaciarCache(const std::string &ruta)
{
    if (ruta.empty())
        return;
    // Se quitan, no se dejan sin clave: una página que vacía su propia entrada
    // en cada petición haría crecer la caché un programa por petición.
    // Quien corre una de ellas la conserva por su propiedad compartida.
    std::vector<std::shared_ptr<COLLECTION>> viejas;
    {
        QMutexLocker bloqueo(&cerrojo);
        auto fuera = std::stable_partition(entradas.begin(), entradas.end(),
                [&ruta](const std::shared_ptr<COLLECTION> &e) { return ClaveDe(*e) != ruta; });
        viejas.assign(std::make_move_iterator(fuera), std::make_move_iterator(entradas.end()));
        entradas.erase(fuera, entradas.end());
    }
    // Las que nadie usa se liberan aquí, fuera del cerrojo.
}

void CACHESCRIPTS::VaciarCaches()
{
    std::vector<std::shared_ptr<COLLECTION>> viejas;
    {
        QMutexLocker bloqueo(&cerrojo);
        viejas.swap(entradas);
    }
    // Las entradas que alguna ejecución sigue usando viven hasta que acabe.
}

unsigned int CACHESCRIPTS::Cantidad()
{
    QMutexLocker bloqueo(&cerrojo);
    return static_cast<unsigned int>(entradas.size());
}
