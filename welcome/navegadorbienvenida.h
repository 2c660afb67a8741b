#pragma once

// El navegador de texto de la bienvenida: muestra el marcado que manda el
// repositorio, pero solo carga los recursos compilados en el programa.

#include <QTextBrowser>

class NavegadorBienvenida : public QTextBrowser
{
    Q_OBJECT

public:
    explicit NavegadorBienvenida(QWidget *parent = nullptr);

    // ":/..." o "qrc:/..."; cualquier otra dirección (ficheros, dispositivos,
    // red, nombres relativos) no da nada.
    QVariant loadResource(int type, const QUrl &nombre) override;
};
