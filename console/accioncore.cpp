// La ventanita de confirmación ("Permitir" / "Denegar") antes de correr una acción.

#include "accioncore.h"

#include "consola.h"
#include "latin1.h"
#include "ui_form.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QWidget>

accionCORE::accionCORE(CONSOLA *consola)
    : QObject(nullptr)
    , ventana(new QWidget())
    , ui(new Ui_Form)
{
    ui->setupUi(ventana);
    ventana->setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint
            | Qt::CustomizeWindowHint);
    ventana->setWindowTitle(QStringLiteral("Confirme la siguiente acción:"));
    ventana->show();
    ventana->setFixedSize(ventana->width(), ventana->height());
    // En medio de la pantalla entera, no solo del área de trabajo.
    if (const QScreen *pantalla = QGuiApplication::primaryScreen()) {
        const QRect area = pantalla->geometry();
        ventana->move(
                area.width() / 2 - ventana->width() / 2, area.height() / 2 - ventana->height() / 2);
    }
    connect(ui->pushButton_1, &QPushButton::clicked, this, &accionCORE::UIAceptar);
    connect(ui->pushButton_2, &QPushButton::clicked, this, &accionCORE::UIDenegar);
    this->consola = consola;
}

accionCORE::~accionCORE()
{
    delete ventana;
    delete ui;
}

void accionCORE::Preparar(
        std::string ruta, std::string descripcion, std::string adicional, std::string parametros)
{
    this->ruta = std::move(ruta);
    this->descripcion = std::move(descripcion);
    this->adicional = std::move(adicional);
    this->parametros = std::move(parametros);
    // Cada texto tal cual, un mensaje por texto: nunca se lee como formato.
    const QString separador = QStringLiteral("--------");
    qDebug().noquote() << separador;
    qDebug().noquote() << aTexto(this->ruta);
    qDebug().noquote() << aTexto(this->descripcion);
    qDebug().noquote() << aTexto(this->adicional);
    qDebug().noquote() << aTexto(this->parametros);
    qDebug().noquote() << separador;
    ui->textBrowser->setText(aTexto(this->descripcion));
}

void accionCORE::UIAceptar()
{
    if (respondido)
        return;
    respondido = true;
    consola->InterpretarRutaParcial(ruta, parametros, true);
    ventana->hide();
    deleteLater();
}

void accionCORE::UIDenegar()
{
    if (respondido)
        return;
    respondido = true;
    ventana->hide();
    // Se borra cuando acabe de atenderse el clic de su propio botón.
    deleteLater();
}

void CONSOLA::accionCore(
        std::string ruta, std::string descripcion, std::string extra, std::string parametros)
{
    // La ventana se hace en el hilo de la interfaz, pida quien pida.
    if (!EnHiloGui())
        return EnInterfaz([&] { accionCore(ruta, descripcion, extra, parametros); });
    accionCORE *dialogo = new accionCORE(this);
    dialogo->Preparar(ruta, descripcion, extra, parametros);
}
