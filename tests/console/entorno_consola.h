#pragma once

// Lo común a las pruebas de la consola: una carpeta personal y temporal propia
// para cada consola, y el registro leído de arriba abajo.

#include "../plazo.h"
#include "consola.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

struct EntradaLeida
{
    QString hora;
    QString origen;
    QString evento;
    QString valor;
    bool abierta;
};

// Un valor de la consola (un límite, una espera) cambiado para una prueba, y
// devuelto al salir de ella aunque falle a medias.
template <typename T> class Cambio
{
public:
    Cambio(T &valor, T nuevo)
        : valor(valor)
        , antes(valor)
    {
        valor = nuevo;
    }
    ~Cambio() { valor = antes; }
    Cambio(const Cambio &) = delete;
    Cambio &operator=(const Cambio &) = delete;

private:
    T &valor;
    const T antes;
};

// Los límites de tamaño, bajados.
using LimiteBajado = Cambio<std::size_t>;

inline void IniciarRecursos()
{
    Q_INIT_RESOURCE(icos);
}

class EntornoConsola
{
public:
    // conCarpeta: crea ~/.ZeltZelt/ (vacía) antes de construir la consola.
    explicit EntornoConsola(bool conCarpeta = false, const QStringList &subcarpetas = {})
    {
        qputenv("HOME", casa.path().toLocal8Bit());
        qputenv("TMPDIR", casa.path().toLocal8Bit());
        if (conCarpeta)
            QDir().mkpath(Raiz());
        for (const QString &s : subcarpetas)
            QDir().mkpath(Raiz() + s);
        consola = std::make_unique<CONSOLA>();
    }

    QString Raiz() const { return casa.path() + QStringLiteral("/.ZeltZelt/"); }

    // El registro tal como se ve: la entrada más nueva primero.
    std::vector<EntradaLeida> Registro()
    {
        // Las entradas de otros hilos y la ordenación del árbol llegan por
        // eventos; tras un volcado caro, el siguiente espera su plazo.
        QTest::qWait(5);
        const QTimer *volcado = consola->findChild<QTimer *>(QStringLiteral("temporizadorVolcado"));
        QDeadlineTimer plazo(kPlazo);
        while (volcado && volcado->isActive() && !plazo.hasExpired())
            QTest::qWait(5);
        QTreeWidget *arbol = Arbol();
        std::vector<EntradaLeida> entradas;
        for (int i = 0; i < arbol->topLevelItemCount(); ++i) {
            QTreeWidgetItem *e = arbol->topLevelItem(i);
            QTreeWidgetItem *d = e->child(0);
            entradas.push_back({e->text(0), e->text(1), d ? d->text(0) : QString(),
                                d ? d->text(1) : QString(), e->isExpanded()});
        }
        return entradas;
    }

    // Solo las entradas de un evento, de la más nueva a la más vieja.
    QStringList Valores(const QString &evento)
    {
        QStringList valores;
        for (const EntradaLeida &e : Registro())
            if (e.evento == evento)
                valores << e.valor;
        return valores;
    }

    // Un fichero de la carpeta del usuario, con las carpetas que le falten.
    void Escribir(const QString &ruta, const QByteArray &contenido)
    {
        const QString completa = Raiz() + ruta;
        QDir().mkpath(QFileInfo(completa).path());
        QFile f(completa);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contenido);
    }

    // Una conexión al servidor de la consola, una petición y todo lo que llega
    // hasta que el servidor cierra.
    QByteArray Pedir(const QByteArray &peticion)
    {
        QTcpSocket cliente;
        QByteArray recibido;
        QObject::connect(&cliente, &QTcpSocket::readyRead, &cliente,
                         [&] { recibido += cliente.readAll(); });
        cliente.connectToHost(QHostAddress::LocalHost, quint16(consola->dimeTCPort()));
        if (!QTest::qWaitFor(
                    [&] { return cliente.state() == QAbstractSocket::ConnectedState; }, kPlazo))
            return "sin conexión";
        cliente.write(peticion);
        if (!QTest::qWaitFor(
                    [&] { return cliente.state() == QAbstractSocket::UnconnectedState; }, kPlazo))
            recibido += "<sin cerrar>";
        return recibido + cliente.readAll();
    }

    // Los widgets del formulario, por su nombre.
    template <typename T> T *Widget(const char *nombre) const
    {
        T *w = consola->findChild<T *>(QLatin1String(nombre));
        Q_ASSERT(w);
        return w;
    }
    QTreeWidget *Arbol() const { return Widget<QTreeWidget>("treeWidget"); }

    QTemporaryDir casa;
    std::unique_ptr<CONSOLA> consola;
};

// Una consola con su carpeta y el servidor ya abierto, sin sitio de pruebas.
inline std::unique_ptr<EntornoConsola> ConsolaConServidor()
{
    IniciarRecursos();
    qunsetenv("QUIBZELT_SITIO");
    auto e = std::make_unique<EntornoConsola>(true);
    e->consola->AbreTCP();
    return e;
}
