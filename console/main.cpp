// El arranque: la bandeja, la instancia única, la consola y el bucle de eventos; y la salida.

#include "cierreporsenal.h"
#include "consola.h"
#include "fuentes.h"
#include "hilovek.h"
#include "instanciaunica.h"
#include "limite_descriptores.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QObject>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    Q_INIT_RESOURCE(icos);
    SubirLimiteDescriptores();

    int codigo = 0;
    {
        // El despachador propio de Qt junta los avisos de los eventos pendientes
        // en uno; el de GLib escribe uno por cada evento, y cada petición
        // atendida deja varios. Quien lo quiera así puede poner QT_NO_GLIB vacío.
        if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
            qputenv("QT_NO_GLIB", "1");
        QApplication aplicacion(argc, argv);
        SustituirFuentes();
        InstanciaUnica instancia(QStringLiteral("quibzelt"));

        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            QApplication::setQuitOnLastWindowClosed(false);
        } else {
            QMessageBox::critical(nullptr, QObject::tr("Consola Quib"),
                                  QObject::tr("No se encontró la bandeja de sistema.\n"
                                              "La aplicación cargará en modo visible."),
                                  QMessageBox::Ok, QMessageBox::NoButton);
        }

        if (instancia.isRunning()) {
            QMessageBox::critical(nullptr, QObject::tr("Consola Quib"),
                                  QObject::tr("Se ha detectado una instancia ya en ejecución.\n"
                                              "Esta instancia se cerrará."),
                                  QMessageBox::Ok, QMessageBox::NoButton);
            return 7;
        }

        // Desde aquí SIGTERM, SIGINT y SIGHUP cierran como "Finalizar"; desde
        // antes del script de inicio, también a sus esperas.
        CierrePorSenal cierre(instancia.FicheroCerrojo());
        // La consola vive hasta el final del proceso: no se destruye nunca.
        CONSOLA *consola = new CONSOLA([&cierre](CONSOLA *c) { cierre.Atender(c); });
        consola->aplicacion = &aplicacion;
        QObject::connect(&aplicacion, &QCoreApplication::aboutToQuit, consola,
                         &CONSOLA::aboutToQuit);
        // Un cierre pedido mientras corría el script de inicio ("Finalizar" o
        // una señal, atendidos en una espera suya) no encontró bucle de
        // eventos que acabar: se pide otra vez, ya con él.
        if (consola->Cerrando())
            QMetaObject::invokeMethod(
                    consola, [consola] { consola->closes(); }, Qt::QueuedConnection);
        codigo = QApplication::exec();
        // Tras "Finalizar" ningún hilo de trabajo arranca ya. A los que corren
        // se les da un plazo corto; si alguno sigue (un script que no acaba
        // nunca), el proceso sale sin destruir nada que ellos aún usen.
        if (!HiloVEK::Cerrar(3000))
            cierre.Salir(codigo);
    }
    return codigo;
}
