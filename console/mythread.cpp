// Abrir una dirección en el navegador, en un hilo aparte.

#include "mythread.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QWidget>

MyThread::MyThread(const QUrl url, QWidget *ventana) : QThread(nullptr), url(url), ventana(ventana)
{
}

MyThread::~MyThread() = default;

void MyThread::run()
{
    QDesktopServices::openUrl(url);
    CerrarVentana();
}

void MyThread::CerrarVentana()
{
    if (!ventana)
        return;
    // La ventana es del hilo de la interfaz: se le pide a él que la cierre y la borre.
    QWidget *v = ventana;
    ventana = nullptr;
    QMetaObject::invokeMethod(v, "close", Qt::QueuedConnection);
    v->deleteLater();
}

QWidget *VentanaAbriendoURL(QUrl url)
{
    QWidget *ventana = new QWidget(nullptr);
    QLabel *etiqueta = new QLabel(ventana);
    etiqueta->setText(url.toString());
    QHBoxLayout *disposicion = new QHBoxLayout(ventana);
    disposicion->addWidget(etiqueta);
    ventana->setLayout(disposicion);
    ventana->setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint
                            | Qt::CustomizeWindowHint);
    ventana->setWindowTitle(QStringLiteral("Abriendo la URL:"));
    ventana->show();
    ventana->setFixedSize(ventana->width(), ventana->height());
    return ventana;
}

QThread *AbrirURLEnHilo(const QString direccion)
{
    QUrl url(direccion, QUrl::TolerantMode);
    QWidget *ventana = VentanaAbriendoURL(url);
    MyThread *hilo = new MyThread(url, ventana);
    // Nadie guarda el hilo: se borra solo al terminar.
    QObject::connect(hilo, &QThread::finished, hilo, &QObject::deleteLater);
    hilo->start(QThread::InheritPriority);
    return hilo;
}
