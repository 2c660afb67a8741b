// Las notificaciones de la bandeja, sus globos y los avisos de los scripts.

#include "consola.h"

#include "latin1.h"
#include "mythread.h"
#include "notifi.h"
#include "ui_widget.h"

// Manages tray notifications by their position in notificaciones. CrearNotifi appends one and
// points the environment slider at it. The show, close and balloon methods look one up by number,
// act on it, log it and end by calling RefrescarEntorno. Most entry points re-run themselves on
// the GUI thread through EnInterfaz when called from elsewhere. Closing deletes the NOTIFI and
// leaves a null slot, so numbers stay stable and each lookup checks both range and null.
void CONSOLA::RefrescarEntorno()
{
    sliderEntornoMoved();
}

uint CONSOLA::CrearNotifi()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return CrearNotifi(); });
    // The new number is the current size, so numbers are never reused. For example, with three
    // created and #1 closed, the next is #3.
    const uint n = uint(notificaciones.size());
    notificaciones.push_back(new NOTIFI(this, n));
    RegistrarEvento(kOrigen, "Nueva", "Notificaci\xF3n #" + std::to_string(n));
    ui->groupBoxEntorno->setEnabled(true);
    ui->horizontalSliderEntorno->setMaximum(int(n));
    ui->horizontalSliderEntorno->setValue(int(n));
    RefrescarEntorno();
    return n;
}

namespace {

// "n/h": el número pedido y el más alto que existe (-1 sin ninguno).
std::string NumeroDeTotal(uint n, std::size_t cuenta)
{
    // The count is made signed before subtracting so an empty list shows -1 instead of wrapping
    // around; n=2 with 5 entries gives "2/4".
    return std::to_string(n) + "/" + std::to_string(static_cast<long long>(cuenta) - 1);
}

} // namespace

bool CONSOLA::MostrarNotifi(uint n, QString etiqueta, QIcon icono)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return MostrarNotifi(n, etiqueta, icono); });
    // Logged before the range check, so requests for missing numbers still show up in the log.
    RegistrarEvento(kOrigen, "Mostrar",
                    "Notificaci\xF3n #" + NumeroDeTotal(n, notificaciones.size()));
    if (n >= notificaciones.size() || !notificaciones[n])
        return false;
    NOTIFI *notificacion = notificaciones[n];
    notificacion->icono = icono;
    notificacion->etiqueta = etiqueta;
    notificacion->Mostrar();
    RefrescarEntorno();
    return true;
}

bool CONSOLA::CerrarNotifi(uint n)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return CerrarNotifi(n); });
    RegistrarEvento(kOrigen, "Borrar", "Notificaci\xF3n #" + NumeroDeTotal(n, notificaciones.size()));
    if (n >= notificaciones.size() || !notificaciones[n])
        return false;
    notificaciones[n]->QuitarIcono();
    delete notificaciones[n];
    notificaciones[n] = nullptr;
    RefrescarEntorno();
    return true;
}

bool CONSOLA::MostrarGlobo(uint n, QString titulo, QString texto, int tipo)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return MostrarGlobo(n, titulo, texto, tipo); });
    // Here the check comes first, so a balloon for a missing or closed notification is not logged.
    if (n >= notificaciones.size() || !notificaciones[n])
        return false;
    RegistrarEvento(kOrigen, "Mostrar",
                    "Globo notificaci\xF3n #" + NumeroDeTotal(n, notificaciones.size()));
    NOTIFI *notificacion = notificaciones[n];
    notificacion->tituloGlobo = titulo;
    notificacion->textoGlobo = texto;
    notificacion->TipoGlobo(tipo);
    notificacion->MostrarGlobo();
    RefrescarEntorno();
    return true;
}

bool CONSOLA::CerrarGlobo(uint n)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return CerrarGlobo(n); });
    // Also fails when no balloon is visible on that notification.
    if (n >= notificaciones.size() || !notificaciones[n] || !notificaciones[n]->globoVisible)
        return false;
    RegistrarEvento(kOrigen, "Cerrar",
                    "Globo notificaci\xF3n #" + NumeroDeTotal(n, notificaciones.size()));
    notificaciones[n]->BorrarGlobo();
    RefrescarEntorno();
    return true;
}

void CONSOLA::msgbox(std::string texto)
{
    // Uses the main notification with an empty title and type 0; whether it was shown is not
    // passed on.
    MostrarGlobo(notificacionPrincipal, QString(), aTexto(texto), 0);
}

void CONSOLA::msglobo(std::string titulo, std::string texto)
{
    MostrarGlobo(notificacionPrincipal, aTexto(titulo), aTexto(texto), 0);
}

void CONSOLA::quitarGlobos()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { quitarGlobos(); });
    for (std::size_t i = 0; i < notificaciones.size(); ++i) {
        // Closes whole notifications, not only their balloons, keeping the main one; slots already
        // closed just return false.
        if (i != notificacionPrincipal)
            CerrarNotifi(uint(i));
    }
}

void CONSOLA::iconActivated(QSystemTrayIcon::ActivationReason razon)
{
    const std::string nombre = sender() ? aBytes(sender()->objectName()) : std::string();
    // The main notification is recognized by its objectName holding its number; activations on any
    // other are only logged.
    if (nombre == std::to_string(notificacionPrincipal)) {
        if (razon == QSystemTrayIcon::DoubleClick || razon == QSystemTrayIcon::Trigger) {
            // A click or double click opens the server address when one is set, otherwise the
            // welcome screen if there is one, and then minimis runs; any other activation brings
            // the window forward.
            if (!urlBandeja.empty())
                AbrirURLEnHilo(aTexto(urlBandeja));
            else if (bienvenida)
                MostrarBienvenida();
            minimis();
        } else {
            setVisible(true);
            raise();
            activateWindow();
        }
    }
    RegistrarEvento(kOrigen, "Click",
                    "Notificaci\xF3n #" + nombre + " | Valor: " + std::to_string(int(razon)));
}
