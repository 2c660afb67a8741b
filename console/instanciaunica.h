#pragma once

// Una sola consola por usuario: un cerrojo de fichero en la carpeta temporal,
// con el identificador y el usuario en el nombre, y un servidor local que
// anuncia la instancia viva.

#include <QLocalServer>
#include <QLockFile>
#include <QString>

#include <memory>

class InstanciaUnica
{
public:
    explicit InstanciaUnica(const QString &identificador);
    ~InstanciaUnica();

    // true mientras otro proceso con el mismo identificador siga vivo.
    bool isRunning() const;

    // El fichero de cerrojo de esta instancia; vacío si no lo tiene.
    QString FicheroCerrojo() const;

    static QString NombreUsuario();

private:
    std::unique_ptr<QLockFile> cerrojo;
    std::unique_ptr<QLocalServer> servidor;
    bool otraEnMarcha;
};
