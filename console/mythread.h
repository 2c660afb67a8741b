#pragma once

// Abrir una dirección con el navegador sin parar el hilo de la ventana: el
// navegador puede tardar en arrancar y el servidor debe seguir respondiendo.

#include <QString>
#include <QThread>
#include <QUrl>

class QWidget;

class MyThread : public QThread
{
public:
    MyThread(const QUrl url, QWidget *ventana);
    ~MyThread() override;

    void CerrarVentana();

    QUrl url;
    QWidget *ventana;

protected:
    void run() override;
};

QThread *AbrirURLEnHilo(const QString direccion);
QWidget *VentanaAbriendoURL(QUrl url);
