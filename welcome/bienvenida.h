#pragma once

// El diálogo de la primera configuración: pide al repositorio la lista de
// paquetes y sus descripciones por UDP, descarga el elegido por TCP y lo
// desempaqueta en la carpeta del usuario.

#include "codificador.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <array>
#include <map>
#include <string>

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
    // Una descarga que no conecta en este tiempo, o que en el último tramo
    // así de largo recibe menos de minimoDescargaBytes, está parada: termina
    // como un cierre sin datos (las pruebas los bajan).
    static inline int limiteDescargaMs = 30000;
    static inline qint64 minimoDescargaBytes = 4096;
    // Un paquete se junta entero en memoria antes de guardarlo: uno mayor que
    // esto se rechaza antes de que la agote (las pruebas lo bajan).
    static inline qint64 limiteDescargaBytes = qint64(256) << 20;

    Ui_Bienvenida *ui;
    CONSOLA *consola;
    QTcpSocket *socketTcp;
    QUdpSocket *socketUdp;
    QWidget *ventana;
    QString urlInfo;
    // Lo recibido, junto en un solo búfer según llega: cada lectura guardada
    // aparte retenía un bloque entero del socket aunque trajera un byte.
    QByteArray trozos;
    std::size_t lecturas = 0;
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
    void CrecerTrozos(qint64 tam);
    void DescargaParada();
    void EmpezarVentana();
    void AvanzarVentana();
    void MirarDescarga();

    // Solo se aceptan respuestas de la dirección a la que fue la última petición.
    QHostAddress ultimaDireccion;
    // La lista llega una vez por ventana: la pestaña "Cargando..." se quita una sola vez.
    bool listaRecibida = false;
    QTimer *vigilanteDescarga = nullptr;
    // Lo recibido por tramos de la ventana de limiteDescargaMs: el actual y
    // los que la cubren enteros detrás de él, así la ventana se desliza.
    static constexpr std::size_t kTramosVentana = 30;
    std::array<qint64, kTramosVentana + 1> recibidoPorTramo {};
    qint64 tramoActual = 0;
    QElapsedTimer relojDescarga;
};
