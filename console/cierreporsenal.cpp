// SIGTERM, SIGINT y SIGHUP cierran como "Finalizar"; un vigilante acaba el proceso si a los 5 s
// sigue vivo.

#include "cierreporsenal.h"

#include "consola.h"

#include <QFile>
#include <QMetaObject>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Del proceso entero: el manejador no sabe de objetos.
int tuberia[2] = {-1, -1};
const int kSenales[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void AlRecibir(int)
{
    // Solo una escritura, que es segura en un manejador; errno queda como estaba.
    const int guardado = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t escrito = ::write(tuberia[1], &byte, 1);
    errno = guardado;
}

void Poner(int senal, void (*manejador)(int))
{
    struct sigaction accion = {};
    accion.sa_handler = manejador;
    sigemptyset(&accion.sa_mask);
    // Las llamadas al sistema que corte la señal siguen solas.
    accion.sa_flags = SA_RESTART;
    sigaction(senal, &accion, nullptr);
}

// Sale sin destruir nada, con el cerrojo de la instancia ya quitado.
[[noreturn]] void Terminar(const QByteArray &cerrojo, int codigo)
{
    if (!cerrojo.isEmpty())
        ::unlink(cerrojo.constData());
    ::_exit(codigo);
}

} // namespace

CierrePorSenal::CierrePorSenal(const QString &ficheroCerrojo)
    : cerrojo(QFile::encodeName(ficheroCerrojo))
{
    Poner(SIGXFSZ, SIG_IGN);
    // Sin tubería las señales hacen lo de siempre. El manejador no se queda
    // nunca parado en una tubería llena; el vigilante sí espera en ella.
    if (::pipe2(tuberia, O_CLOEXEC) != 0)
        return;
    ::fcntl(tuberia[1], F_SETFL, ::fcntl(tuberia[1], F_GETFL) | O_NONBLOCK);
    vigilante = std::thread([this] { Vigilar(); });
    for (int senal : kSenales)
        Poner(senal, AlRecibir);
}

CierrePorSenal::~CierrePorSenal()
{
    if (!vigilante.joinable())
        return;
    for (int senal : kSenales)
        Poner(senal, SIG_DFL);
    {
        std::lock_guard<std::mutex> bloqueo(estado);
        terminado = true;
    }
    cambio.notify_all();
    // Si aún espera una señal, este byte lo despierta. La tubería se queda
    // abierta: un manejador a medias en otro hilo no escribe en un descriptor
    // que ya sea de otro.
    const char byte = 0;
    [[maybe_unused]] const ssize_t escrito = ::write(tuberia[1], &byte, 1);
    vigilante.join();
}

void CierrePorSenal::Atender(CONSOLA *c)
{
    std::lock_guard<std::mutex> bloqueo(estado);
    consola = c;
    if (recibida)
        PedirCierre();
}

void CierrePorSenal::PedirCierre()
{
    // La marca para las páginas que esperan ahora mismo (corren en el hilo de
    // la interfaz y no dejan llegar nada a su bucle), y "Finalizar" en la cola.
    CONSOLA *c = consola;
    c->EmpezarCierre();
    QMetaObject::invokeMethod(
            c, [c] { c->closes(); }, Qt::QueuedConnection);
}

void CierrePorSenal::Vigilar()
{
    char byte;
    for (;;) {
        const ssize_t leido = ::read(tuberia[0], &byte, 1);
        if (leido == 1)
            break;
        if (leido < 0 && errno == EINTR)
            continue;
        return;
    }
    std::unique_lock<std::mutex> bloqueo(estado);
    if (terminado)
        return;
    recibida = true;
    if (consola)
        PedirCierre();
    if (cambio.wait_for(bloqueo, std::chrono::milliseconds(kPlazoMs), [this] { return terminado; }))
        return;
    // El programa no ha salido a tiempo. Con el cerrojo de este objeto tomado,
    // main no llega a destruir nada mientras tanto.
    Terminar(cerrojo, 0);
}

void CierrePorSenal::Salir(int codigo)
{
    std::fflush(nullptr);
    std::lock_guard<std::mutex> bloqueo(estado);
    Terminar(cerrojo, codigo);
}
