// El núcleo de la consola: su construcción, el paso de las llamadas de otros
// hilos al de la interfaz, el arranque y el cierre, y la caché de la base.

#include "consola.h"

#include "bienvenida.h"
#include "hilovek.h"
#include "notifi.h"
#include "ui_widget.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

CONSOLA::CONSOLA(const std::function<void(CONSOLA *)> &antesDelInicio)
    : QDialog(nullptr)
    , aplicacion(nullptr)
    , registroActivo(true)
    , socketDifusion(nullptr)
    , contadorDifusion(1)
    , puertoTcp(0)
    , temporizadorDifusion(nullptr)
    , bienvenida(nullptr)
    , ui(new Ui_Widget)
    , notificacionPrincipal(0)
{
    ui->setupUi(this);
    registroActivo = true;
    PrepararRegistro();

    RegistrarEvento(kOrigen, "Inicio", "Versi\xF3"
                                       "n 1.0");

    iconoVentana.addFile(QStringLiteral(":/ico/icos/quib.png"), QSize(), QIcon::Normal, QIcon::Off);
    setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setWindowIcon(iconoVentana);
    setFixedSize(width(), height());

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        notificacionPrincipal = CrearNotifi();
        MostrarNotifi(notificacionPrincipal, QStringLiteral("Haz clic derecho para abrir la Consola"),
                      QIcon(iconoVentana));
    } else {
        notificacionPrincipal = 0;
        setVisible(true);
    }

    temporizadorDifusion = new QTimer(this);
    socketDifusion = new QUdpSocket(this);
    contadorDifusion = 1;
    bienvenida = nullptr;

    connect(ui->startButton, &QPushButton::clicked, this, [this] { startBroadcasting(); });
    connect(ui->stopButton, &QPushButton::clicked, this, [this] { stopBroadcasting(); });
    connect(temporizadorDifusion, &QTimer::timeout, this, &CONSOLA::broadcastDatagram);
    connect(ui->quitButton, &QPushButton::clicked, this, [this] { closes(); });
    connect(ui->minButton, &QPushButton::clicked, this, [this] { minimis(); });
    connect(ui->addNotifi, &QPushButton::clicked, this, [this] { CrearNotifi(); });
    connect(ui->cambiarNotifi, &QPushButton::clicked, this, [this] { CambiarUINotifi(); });
    connect(ui->cerrarNotifi, &QPushButton::clicked, this, [this] { CerrarUINotifi(); });
    connect(ui->checkBoxEntorno, &QCheckBox::clicked, this,
            qOverload<bool>(&CONSOLA::checkBoxEntornoClicked));
    connect(ui->horizontalSliderEntorno, &QSlider::sliderMoved, this,
            qOverload<int>(&CONSOLA::sliderEntornoMoved));
    connect(ui->horizontalSliderEntorno, &QSlider::valueChanged, this,
            qOverload<int>(&CONSOLA::sliderEntornoMoved));
    connect(ui->dameRootZZ, &QPushButton::clicked, this, [this] { MostrarRootZZ(); });
    connect(ui->actualizaPack, &QPushButton::clicked, this, [this] { ActualizaPack(); });
    connect(ui->treeWidget, &QTreeWidget::itemExpanded, this, &CONSOLA::itemExpanded);
    connect(ui->treeWidget, &QTreeWidget::itemCollapsed, this, &CONSOLA::itemExpanded);
    connect(ui->pushButtonVEK0, &QPushButton::clicked, this, [this] { UISentenciar(); });
    connect(ui->pushButtonVEK1, &QPushButton::clicked, this, [this] { UICompilar(); });
    connect(ui->pushButtonVEK2, &QPushButton::clicked, this, [this] { UIArbolizar(); });
    connect(ui->pushButtonVEK3, &QPushButton::clicked, this, [this] { UIInterpretar(); });

    if (antesDelInicio)
        antesDelInicio(this);
    reiniciar();
}

CONSOLA::~CONSOLA()
{
    // La bienvenida usa la consola hasta el final: se va antes que ella.
    CerrarBienvenida();
    // Los hilos de trabajo usan la consola hasta el final: sus encargos
    // pendientes se abandonan y se les da un plazo para acabar.
    EmpezarCierre();
    HiloVEK::EsperarTodos(10000);
    // Los clientes que queden caen con el servidor, después de esta lista.
    for (const auto &par : clientesTcp)
        QObject::disconnect(par.first, &QTcpSocket::disconnected, nullptr, nullptr);
    clientesTcp.clear();
    for (NOTIFI *n : notificaciones)
        delete n;
    for (auto &par : colasSockets)
        delete par.second;
    // Sin la consola no tienen a quién avisar.
    for (QTimer *t : temporizadores)
        delete t;
    delete ui;
}

bool CONSOLA::EnHiloGui() const
{
    return QThread::currentThread() == thread();
}

namespace {

// Lo que comparten el hilo que pide y el de la interfaz: quién ha empezado y
// quién ha renunciado se decide bajo el cerrojo, una sola vez. De la
// biblioteca estándar, para que ThreadSanitizer vea el orden entre los dos.
struct Encargo
{
    std::mutex cerrojo;
    std::condition_variable cambio;
    bool pedido = false;
    bool empezado = false;
    bool hecho = false;
    bool abandonado = false;
};

} // namespace

bool CONSOLA::LlevarAInterfaz(const std::function<void()> &encargo)
{
    if (cerrando)
        return false;
    auto estado = std::make_shared<Encargo>();
    {
        // Lo escrito antes de pedir queda ordenado antes de lo que haga la interfaz.
        std::lock_guard<std::mutex> cerrojo(estado->cerrojo);
        estado->pedido = true;
    }
    // El encargo se toma por referencia: solo se usa si quien pide sigue esperando.
    QMetaObject::invokeMethod(
            this,
            [estado, &encargo] {
                {
                    std::lock_guard<std::mutex> cerrojo(estado->cerrojo);
                    if (estado->abandonado)
                        return;
                    estado->empezado = true;
                }
                encargo();
                std::lock_guard<std::mutex> cerrojo(estado->cerrojo);
                estado->hecho = true;
                estado->cambio.notify_all();
            },
            Qt::QueuedConnection);
    std::unique_lock<std::mutex> cerrojo(estado->cerrojo);
    for (;;) {
        if (estado->cambio.wait_for(cerrojo, std::chrono::milliseconds(100),
                                    [&] { return estado->hecho; }))
            return true;
        if (cerrando && !estado->empezado) {
            estado->abandonado = true;
            return false;
        }
    }
}

// ---------------------------------------------------------------------------
// Arranque, bienvenida y cierre

void CONSOLA::reiniciar()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { reiniciar(); });
    if (RootZZexiste()) {
        if (packetes.Cantidad() == 0) {
            localizaPacketes();
            InterpretarRutaParcial("/init.qsc", "", true);
        } else {
            localizaPacketes();
        }
    } else {
        RegistrarEvento(kOrigen, "RootZZ", "No se encontr\xF3 el directorio RootZZ.");
        AbrirBienvenida();
    }
}

void CONSOLA::AbrirBienvenida()
{
    bienvenida = new BIENVENIDA(this);
}

void CONSOLA::MostrarBienvenida()
{
    bienvenida->Mostrar();
}

void CONSOLA::ActualizaPack()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { ActualizaPack(); });
    if (bienvenida)
        MostrarBienvenida();
    else
        AbrirBienvenida();
}

void CONSOLA::CerrarBienvenida()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { CerrarBienvenida(); });
    if (bienvenida) {
        BIENVENIDA *b = bienvenida;
        bienvenida = nullptr;
        delete b;
    }
}

void CONSOLA::minimis()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { minimis(); });
    setVisible(false);
}

void CONSOLA::closes()
{
    // Lo primero: una página que espera dentro del bucle vuelve y deja salir,
    // y los hilos de trabajo que esperan en cola ya no arrancan.
    EmpezarCierre();
    HiloVEK::Cerrar(0);
    QCoreApplication::exit(0);
}

void CONSOLA::aboutToQuit()
{
    EmpezarCierre();
    quitarGlobos();
    CerrarNotifi(notificacionPrincipal);
    // El bucle de eventos ya no volverá a pasar: lo pendiente entra ahora.
    VolcarRegistro();
    close();
}

// ---------------------------------------------------------------------------
// Caché de scripts: vive en la base, que la guarda con su cerrojo.

COLLECTION *CONSOLA::hayCache(std::string clave)
{
    return CONSOLA_BASE::hayCache(clave);
}

bool CONSOLA::tenCache(COLLECTION *entrada)
{
    return CONSOLA_BASE::tenCache(entrada);
}

void CONSOLA::VaciarCache(std::string ruta)
{
    CONSOLA_BASE::VaciarCache(ruta);
}

void CONSOLA::VaciarCaches()
{
    CONSOLA_BASE::VaciarCaches();
}
