// Los hilos de trabajo de "#hilo": como mucho 256 a la vez, los demás en cola, y el cierre.

#include "hilovek.h"

#include "consola_base.h"
#include "interpr.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// Lo que saben todos los hilos de trabajo del proceso. Nunca se destruye: un
// hilo que siga vivo al salir no encuentra un cerrojo ya destruido.
struct Registro
{
    // De la biblioteca estándar: ThreadSanitizer ve sus esperas, no las de QWaitCondition.
    std::mutex cerrojo;
    std::condition_variable cambio;
    int corriendo = 0;
    int pico = 0;
    bool cerrado = false;
    std::deque<HiloVEK *> enCola;
    // Acabados y desligados: se borran en cuanto su QThread ha terminado del todo.
    std::vector<HiloVEK *> reclamables;
};

Registro &registro()
{
    static Registro *r = new Registro;
    return *r;
}

// Con el cerrojo del registro tomado. Un hilo puede estar ya en la lista
// cuando llama desde su propio run(): lo puso allí la ejecución que lo
// arrancó, al acabar justo después de su entrega. A ese no se le espera aquí.
void Reclamar(Registro &r)
{
    const QThread *propio = QThread::currentThread();
    auto quedan = std::remove_if(r.reclamables.begin(), r.reclamables.end(), [propio](HiloVEK *h) {
        // Sin bloquear: uno que aún sale de su run() se borra en otra pasada.
        if (h == propio || !h->wait(QDeadlineTimer(0)))
            return false;
        delete h;
        return true;
    });
    r.reclamables.erase(quedan, r.reclamables.end());
}

void Arrancar(Registro &r, HiloVEK *hilo)
{
    ++r.corriendo;
    r.pico = std::max(r.pico, r.corriendo);
    hilo->start(QThread::InheritPriority);
}

} // namespace

HiloVEK::HiloVEK(INTERPR *padre, CONSOLA_BASE *consola, std::string ruta, std::string parametro)
    : QThread(nullptr)
    , padre(padre)
    , consola(consola)
    , ruta(std::move(ruta))
    , parametro(std::move(parametro))
{
}

HiloVEK::~HiloVEK() = default;

void HiloVEK::run()
{
    const std::string salida
            = consola ? consola->InterpretarRutaParcial(ruta, parametro, true) : std::string();
    parametro = salida;
    bool reclamable;
    {
        // La salida va antes que la marca: quien ve un 1 encuentra ya la salida.
        QMutexLocker bloqueo(&INTERPR::cerrojoHilos());
        if (padre) {
            padre->resultadosHilos[numero] = salida;
            padre->hilosTerminados[numero] = 1;
        }
        acabado = true;
        reclamable = !padre;
    }

    Registro &r = registro();
    std::unique_lock<std::mutex> bloqueo(r.cerrojo);
    --r.corriendo;
    Reclamar(r);
    if (reclamable)
        r.reclamables.push_back(this);
    if (!r.cerrado && !r.enCola.empty() && r.corriendo < kMaxCorriendo) {
        HiloVEK *siguiente = r.enCola.front();
        r.enCola.pop_front();
        Arrancar(r, siguiente);
    }
    r.cambio.notify_all();
}

void HiloVEK::Lanzar(HiloVEK *hilo)
{
    Registro &r = registro();
    std::unique_lock<std::mutex> bloqueo(r.cerrojo);
    Reclamar(r);
    if (!r.cerrado && r.corriendo < kMaxCorriendo && r.enCola.empty())
        Arrancar(r, hilo);
    else
        r.enCola.push_back(hilo);
}

void HiloVEK::Desligar(std::vector<HiloVEK *> &hilos)
{
    if (hilos.empty())
        return;
    std::vector<HiloVEK *> listos;
    {
        QMutexLocker bloqueo(&INTERPR::cerrojoHilos());
        for (HiloVEK *h : hilos) {
            h->padre = nullptr;
            if (h->acabado)
                listos.push_back(h);
        }
    }
    // Desde aquí el intérprete ya no los nombra.
    hilos.clear();
    Registro &r = registro();
    std::unique_lock<std::mutex> bloqueo(r.cerrojo);
    r.reclamables.insert(r.reclamables.end(), listos.begin(), listos.end());
    Reclamar(r);
}

bool HiloVEK::EsperarTodos(int milisegundos)
{
    Registro &r = registro();
    std::unique_lock<std::mutex> bloqueo(r.cerrojo);
    return r.cambio.wait_for(bloqueo, std::chrono::milliseconds(milisegundos), [&r] {
        return r.corriendo == 0 && (r.cerrado || r.enCola.empty());
    });
}

bool HiloVEK::Cerrar(int milisegundos)
{
    {
        Registro &r = registro();
        std::unique_lock<std::mutex> bloqueo(r.cerrojo);
        r.cerrado = true;
    }
    return EsperarTodos(milisegundos);
}

int HiloVEK::Corriendo()
{
    Registro &r = registro();
    std::unique_lock<std::mutex> bloqueo(r.cerrojo);
    return r.corriendo;
}

int HiloVEK::PicoCorriendo()
{
    Registro &r = registro();
    std::unique_lock<std::mutex> bloqueo(r.cerrojo);
    return r.pico;
}
