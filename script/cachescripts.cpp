// La caché de programas compilados, por clave, con su propio cerrojo.

#include "cachescripts.h"

#include "collection.h"

#include <QMutexLocker>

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
    const auto hallada = entradas.find(clave);
    return hallada == entradas.end() ? nullptr : hallada->second.front();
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
    const std::string &clave = ClaveDe(*copia);
    QMutexLocker bloqueo(&cerrojo);
    entradas[clave].push_back(std::move(copia));
    ++cantidad;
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
        const auto hallada = entradas.find(ruta);
        if (hallada == entradas.end())
            return;
        viejas.swap(hallada->second);
        entradas.erase(hallada);
        cantidad -= viejas.size();
    }
    // Las que nadie usa se liberan aquí, fuera del cerrojo.
}

void CACHESCRIPTS::VaciarCaches()
{
    std::unordered_map<std::string, std::vector<std::shared_ptr<COLLECTION>>> viejas;
    {
        QMutexLocker bloqueo(&cerrojo);
        viejas.swap(entradas);
        cantidad = 0;
    }
    // Las entradas que alguna ejecución sigue usando viven hasta que acabe.
}

unsigned int CACHESCRIPTS::Cantidad()
{
    QMutexLocker bloqueo(&cerrojo);
    return static_cast<unsigned int>(cantidad);
}
