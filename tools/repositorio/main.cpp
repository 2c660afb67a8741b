// El repositorio de paquetes de prueba.
//   repositorio [--direccion A] [--paquetes CARPETA]
// La dirección por omisión es la de QUIBZELT_REPOSITORIO (o 127.0.0.1), la
// misma que busca la consola; la carpeta, paquetes/ junto al programa, con
// catalogo.txt y un <nombre>.zip por paquete.

#include "repositorio.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int avisoFin[2] = {-1, -1};

void AlTerminar(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(avisoFin[0], &c, 1);
}

// Como la consola: la última dirección de la búsqueda, o el texto como dirección.
QHostAddress Resolver(const QString &nombre)
{
    const QHostInfo info = QHostInfo::fromName(nombre);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return QHostAddress(nombre);
    return info.addresses().last();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser opciones;
    opciones.setApplicationDescription(QStringLiteral("Repositorio de paquetes de prueba"));
    opciones.addHelpOption();
    const QString porOmision = qEnvironmentVariable("QUIBZELT_REPOSITORIO").isEmpty()
            ? QStringLiteral("127.0.0.1")
            : qEnvironmentVariable("QUIBZELT_REPOSITORIO");
    QCommandLineOption direccion(QStringLiteral("direccion"), QStringLiteral("Dirección o nombre."),
            QStringLiteral("direccion"), porOmision);
    QCommandLineOption carpeta(QStringLiteral("paquetes"), QStringLiteral("Carpeta de paquetes."),
            QStringLiteral("carpeta"),
            QCoreApplication::applicationDirPath() + QStringLiteral("/paquetes"));
    opciones.addOption(direccion);
    opciones.addOption(carpeta);
    opciones.process(app);

    // SIGTERM y SIGINT llegan al bucle de eventos por un par de sockets.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, avisoFin) != 0)
        return 1;
    QSocketNotifier notificador(avisoFin[1], QSocketNotifier::Read);
    QObject::connect(&notificador, &QSocketNotifier::activated, &app, [] {
        char c;
        [[maybe_unused]] ssize_t n = ::read(avisoFin[1], &c, 1);
        std::fprintf(stderr, "repositorio: fin\n");
        QCoreApplication::quit();
    });
    struct sigaction accion = {};
    accion.sa_handler = AlTerminar;
    sigemptyset(&accion.sa_mask);
    accion.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &accion, nullptr);
    sigaction(SIGINT, &accion, nullptr);

    const QHostAddress dir = Resolver(opciones.value(direccion));
    if (dir.isNull()) {
        std::fprintf(stderr, "repositorio: dirección no válida: %s\n",
                opciones.value(direccion).toLocal8Bit().constData());
        return 1;
    }
    REPOSITORIO repositorio(dir, opciones.value(carpeta));
    if (!repositorio.Abrir())
        return 1;
    return app.exec();
}
