// Una sola consola por usuario: un cerrojo en la carpeta temporal y un servidor local.

#include "instanciaunica.h"

#include <QDir>
#include <QRegularExpression>

QString InstanciaUnica::NombreUsuario()
{
    QString usuario = qEnvironmentVariable("USERNAME");
    if (usuario.isEmpty())
        usuario = qEnvironmentVariable("USER");
    return usuario;
}

InstanciaUnica::InstanciaUnica(const QString &identificador) : otraEnMarcha(false)
{
    // El nombre sale del usuario: que no traiga separadores ni caracteres raros.
    QString usuario = NombreUsuario();
    usuario.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    const QString nombre = identificador + QLatin1Char('-') + usuario;

    cerrojo = std::make_unique<QLockFile>(QDir::tempPath() + QLatin1Char('/') + nombre
                                          + QStringLiteral(".lock"));
    // Sin espera: QLockFile ya reconoce el cerrojo de un proceso muerto.
    cerrojo->setStaleLockTime(0);
    if (!cerrojo->tryLock(0)) {
        otraEnMarcha = cerrojo->error() == QLockFile::LockFailedError;
        return;
    }

    // Un cierre brusco deja el fichero del socket: se quita antes de escuchar.
    QLocalServer::removeServer(nombre);
    servidor = std::make_unique<QLocalServer>();
    servidor->setSocketOptions(QLocalServer::UserAccessOption);
    servidor->listen(nombre);
}

InstanciaUnica::~InstanciaUnica()
{
    if (servidor)
        servidor->close();
    if (cerrojo)
        cerrojo->unlock();
}

bool InstanciaUnica::isRunning() const
{
    return otraEnMarcha;
}

QString InstanciaUnica::FicheroCerrojo() const
{
    return cerrojo && cerrojo->isLocked() ? cerrojo->fileName() : QString();
}
