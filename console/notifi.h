#pragma once

// Una notificación de la bandeja: su propio icono, su etiqueta y su globo.

#include <QIcon>
#include <QObject>
#include <QString>

class CONSOLA;
class QSystemTrayIcon;

class NOTIFI : public QObject
{
    Q_OBJECT

public:
    NOTIFI(CONSOLA *consola, uint numero);
    ~NOTIFI() override;

    void TipoGlobo(int tipo);
    void Mostrar();
    void MostrarGlobo();
    void BorrarGlobo();
    void QuitarIcono();

    QIcon icono;
    QString etiqueta;
    int tipoGlobo;
    QString textoGlobo;
    QString tituloGlobo;
    bool globoVisible;
    QSystemTrayIcon *bandeja;
    CONSOLA *consola;
    uint numero;

private:
    bool conectado = false;
};
