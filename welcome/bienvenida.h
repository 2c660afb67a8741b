#pragma once

// El diálogo de la primera configuración: pide al repositorio la lista de
// paquetes y sus descripciones por UDP, descarga el elegido por TCP y lo
// desempaqueta en la carpeta del usuario.

#include "codificador.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <map>
#include <string>
#include <vector>

class CONSOLA;
class QTcpSocket;
class QTextBrowser;
class QTimer;
class QUdpSocket;
class QWidget;
class Ui_Bienvenida;

class BIENVENIDA : public QObject
{
    Q_OBJECT

public:
    explicit BIENVENIDA(CONSOLA *consola);
    ~BIENVENIDA() override;

    void Mostrar();
    void CrearVentana();
    void PedirListaPacketes();
    void ProcesarDatagrama(std::string datagrama);
    QString DescripcionHTML(std::string descripcion);

    // El repositorio: QUIBZELT_REPOSITORIO, o esta máquina.
    static QString NombreRepositorio();
    // Una descarga que no conecta o se queda parada termina como un cierre
    // sin datos pasado este tiempo (las pruebas lo acortan).
    static inline int limiteDescargaMs = 30000;
    // Un paquete se junta entero en memoria antes de guardarlo: uno mayor que
    // esto se rechaza antes de que la agote (las pruebas lo bajan).
    static inline qint64 limiteDescargaBytes = qint64(256) << 20;

    Ui_Bienvenida *ui;
    CONSOLA *consola;
    QTcpSocket *socketTcp;
    QUdpSocket *socketUdp;
    QWidget *ventana;
    QString urlInfo;
    std::vector<QByteArray *> trozos;
    qint64 bytesTrozos = 0;
    CODIFICADOR codificador;
    std::string peticion;
    std::map<int, QTextBrowser *> navegadores;
    std::map<int, std::string> descripciones;
    std::map<int, int> idPorPestana;
    std::map<int, int> pestanaPorId;

public slots:
    void recibirDatagrama();
    void currentChanged(int pestana);
    void clickedURL();
    void pedirPackete();
    void newConnection();
    void readFortune();
    void disconnected();

private:
    void EnviarPeticion(const std::string &datagrama);
    void Registrar(const std::string &valor);
    void SoltarTrozos();
    void DescargaParada();

    // Solo se aceptan respuestas de la dirección a la que fue la última petición.
    QHostAddress ultimaDireccion;
    // La lista llega una vez por ventana: la pestaña "Cargando..." se quita una sola vez.
    bool listaRecibida = false;
    QTimer *vigilanteDescarga = nullptr;
};
