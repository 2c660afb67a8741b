#pragma once

// La ventanita que pide permiso al usuario antes de correr una ruta
// ("#accionCore"). No es modal: cada petición abre la suya y vive hasta que
// se contesta.

#include <QObject>

#include <string>

class CONSOLA;
class QWidget;
class Ui_Form;

class accionCORE : public QObject
{
    Q_OBJECT

public:
    explicit accionCORE(CONSOLA *consola);
    ~accionCORE() override;

    void Preparar(std::string ruta, std::string descripcion, std::string adicional,
            std::string parametros);

    QWidget *ventana;
    Ui_Form *ui;
    CONSOLA *consola;
    std::string ruta;
    std::string descripcion;
    std::string adicional;
    std::string parametros;

public slots:
    void UIAceptar();
    void UIDenegar();

private:
    // La primera respuesta es la que vale: la ventana se va una sola vez
    // aunque se pulse otra vez mientras corre la ruta.
    bool respondido = false;
};
