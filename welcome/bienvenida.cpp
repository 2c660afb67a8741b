// La ventana de bienvenida: la lista de paquetes del repositorio, su descarga y su instalación.

#include "bienvenida.h"

#include "cadenas.h"
#include "consola.h"
#include "desempaquetar.h"
#include "latin1.h"
#include "mythread.h"
#include "navegadorbienvenida.h"
#include "ui_bienvenida.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QTimer>
#include <QUdpSocket>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Traza para las pruebas: QT_LOGGING_RULES="quibzelt.bienvenida.debug=true".
Q_LOGGING_CATEGORY(trazaBienvenida, "quibzelt.bienvenida", QtWarningMsg)

namespace {

// Event name used for every entry this window writes to the console log.
const char *const kEvento = "Bienvenido";
// The port of the repository. Datagrams from any other port are dropped in recibirDatagrama.
const quint16 kPuertoRepositorio = 2000;

// El archivo es solo de la consola: lo que hubiera con su nombre (un enlace
// puesto por otro, un resto) se quita, y se crea de nuevo sin seguir enlaces.
bool GuardarArchivo(const std::string &ruta, const QByteArray &datos)
{
    const QByteArray nombre = QFile::encodeName(aTexto(ruta));
    ::unlink(nombre.constData());
    // O_EXCL makes the open fail if something appeared again under the name after the unlink,
    // instead of writing through it. The file is readable only by its owner.
    const int fd = ::open(
            nombre.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype escritos = 0;
    // Short writes are continued and EINTR is retried. A write that returns zero or another error
    // stops the loop, and the partial file is removed.
    while (escritos < datos.size()) {
        const ssize_t n
                = ::write(fd, datos.constData() + escritos, std::size_t(datos.size() - escritos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        escritos += n;
    }
    // A failed close counts as a failure too.
    const bool bien = ::close(fd) == 0 && escritos == datos.size();
    if (!bien)
        ::unlink(nombre.constData());
    return bien;
}

} // namespace

BIENVENIDA::BIENVENIDA(CONSOLA *consola)
    : QObject(nullptr)
    , ui(nullptr)
    , consola(consola)
    , socketTcp(nullptr)
    , socketUdp(nullptr)
    , ventana(nullptr)
{
    CrearVentana();
    socketTcp = nullptr;
    // Bound to any address on a port the system picks, so the repository's replies come back to
    // this socket.
    socketUdp = new QUdpSocket(this);
    socketUdp->bind(QHostAddress::Any, 0);
    connect(socketUdp, &QUdpSocket::readyRead, this, &BIENVENIDA::recibirDatagrama);
    // The list is asked for as soon as the window exists. Its reply creates the tabs.
    PedirListaPacketes();
}

BIENVENIDA::~BIENVENIDA()
{
    delete ventana;
    ventana = nullptr;
    delete ui;
    // Una descarga a medias se corta: nadie va a recibir ya sus avisos.
    if (socketTcp) {
        socketTcp->disconnect(this);
        socketTcp->abort();
        socketTcp->deleteLater();
    }
    // Frees any half-received download.
    SoltarTrozos();
}

QString BIENVENIDA::NombreRepositorio()
{
    const QString nombre = qEnvironmentVariable("QUIBZELT_REPOSITORIO");
    // Uses the same variable and default as the repository tool.
    return nombre.isEmpty() ? QStringLiteral("127.0.0.1") : nombre;
}

void BIENVENIDA::Registrar(const std::string &valor)
{
    consola->RegistrarEvento(CONSOLA_BASE::kOrigen, kEvento, valor);
}

void BIENVENIDA::CrearVentana()
{
    ventana = new QWidget(nullptr);
    ui = new Ui_Bienvenida;
    ui->setupUi(ventana);
    ventana->setWindowTitle(QString::fromUtf8("Configuración inicial de la Consola Quib(Zelt)"));
    ventana->setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    ventana->setWindowIcon(consola->windowIcon());
    // Equal minimum and maximum fix the window at the size setupUi gave it.
    ventana->setMinimumSize(ventana->size());
    ventana->setMaximumSize(ventana->size());
    if (QScreen *pantalla = QGuiApplication::primaryScreen()) {
        const QRect g = pantalla->geometry();
        // Centred on the primary screen. With no screen it stays where it was placed.
        ventana->move(g.width() / 2 - ventana->width() / 2, g.height() / 2 - ventana->height() / 2);
    }
    ventana->show();
    connect(ui->pushButton_1, &QPushButton::clicked, this, &BIENVENIDA::pedirPackete);
    connect(ui->pushButton_2, &QPushButton::clicked, this, &BIENVENIDA::clickedURL);
    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &BIENVENIDA::currentChanged);
}

void BIENVENIDA::Mostrar()
{
    ventana->activateWindow();
    if (ventana->isVisible()) {
        ventana->showNormal();
        return;
    }
    // Cerrada solo se ocultó: ventana nueva, y las pestañas de la vieja se olvidan.
    delete ventana;
    ventana = nullptr;
    delete ui;
    ui = nullptr;
    // These maps are keyed by the old tab indexes. listaRecibida is reset so that the next PACKS
    // reply is accepted.
    navegadores.clear();
    descripciones.clear();
    idPorPestana.clear();
    pestanaPorId.clear();
    listaRecibida = false;
    CrearVentana();
    PedirListaPacketes();
}

void BIENVENIDA::clickedURL()
{
    if (!urlInfo.isEmpty())
        AbrirURLEnHilo(urlInfo);
}

// ---------------------------------------------------------------------------
// Lista de paquetes y descripciones (UDP)

void BIENVENIDA::EnviarPeticion(const std::string &datagrama)
{
    // The name is resolved again for each request, and ultimaDireccion keeps the result so that
    // replies can be matched to it.
    const QHostAddress direccion = consola->getHostByName(NombreRepositorio());
    socketUdp->writeDatagram(
            datagrama.data(), qint64(datagrama.size()), direccion, kPuertoRepositorio);
    ultimaDireccion = direccion;
    Registrar("Solicitado:\n" + datagrama);
}

void BIENVENIDA::PedirListaPacketes()
{
    EnviarPeticion("PACKS");
}

void BIENVENIDA::recibirDatagrama()
{
    if (!socketUdp->hasPendingDatagrams())
        return;
    const qint64 tam = socketUdp->pendingDatagramSize();
    // -1 means there is no datagram to read.
    if (tam < 0)
        return;
    QByteArray datos(qsizetype(tam), '\0');
    QHostAddress remitente;
    quint16 puerto = 0;
    const qint64 leidos = socketUdp->readDatagram(datos.data(), tam, &remitente, &puerto);
    if (leidos < 0)
        return;
    // El socket escucha en todas las direcciones: una IPv4 puede llegar como IPv6 mapeada.
    if (puerto != kPuertoRepositorio
            || !remitente.isEqual(ultimaDireccion, QHostAddress::TolerantConversion))
        return;
    // Built from the bytes actually read, not from the announced size.
    const std::string datagrama(datos.constData(), std::size_t(leidos));
    Registrar("Recibidos " + std::to_string(leidos) + " Bytes:\n" + datagrama);
    ProcesarDatagrama(datagrama);
}

void BIENVENIDA::ProcesarDatagrama(std::string datagrama)
{
    const std::vector<std::string> campos = Separar(datagrama, ':');
    if (campos[0] == "PACKS") {
        // Only the first list reply is used, until Mostrar builds a new window.
        if (listaRecibida)
            return;
        listaRecibida = true;
        int t = 0;
        // The last field is skipped because it is empty after the trailing colon.
        // "PACKS:3,Juegos:7,Red:" gives tabs 0 and 1 for ids 3 and 7.
        for (std::size_t i = 1; i + 1 < campos.size(); ++i) {
            const std::vector<std::string> items = Separar(campos[i], ',');
            if (items.size() < 2)
                continue;
            QWidget *pagina = new QWidget();
            QTextBrowser *navegador = new NavegadorBienvenida(pagina);
            navegador->setEnabled(false);
            navegador->setGeometry(5, 2, 414, 140);
            navegador->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            ui->tabWidget->addTab(pagina, aTexto(items[1]));
            const int id = StringAInt(items[0]);
            // New tabs are added after the placeholder at index 0, and they shift down when it is
            // removed. So t, which counts only the tabs added, is their final index.
            navegadores[t] = navegador;
            descripciones[t] = "";
            idPorPestana[t] = id;
            pestanaPorId[id] = t;
            ++t;
        }
        // Quitar la pestaña actual hace actual la primera del paquete: pide su descripción.
        ui->tabWidget->removeTab(0);
        ui->tabWidget->setEnabled(true);
        return;
    }
    // A description needs at least PACK, id, title, summary and list.
    if (campos.size() < 5)
        return;
    const auto pestana = pestanaPorId.find(StringAInt(campos[1]));
    if (pestana == pestanaPorId.end())
        return;
    // The whole reply is cached per tab, so going back to the tab renders it without asking again.
    descripciones[pestana->second] = datagrama;
    currentChanged(pestana->second);
}

void BIENVENIDA::currentChanged(int pestana)
{
    // Both buttons stay off until DescripcionHTML enables the ones this description supports.
    ui->pushButton_1->setEnabled(false);
    ui->pushButton_2->setEnabled(false);
    if (pestana < 0)
        return;
    const auto navegador = navegadores.find(pestana);
    if (navegador == navegadores.end())
        return;
    const auto descripcion = descripciones.find(pestana);
    if (descripcion != descripciones.end() && !descripcion->second.empty()) {
        navegador->second->setHtml(DescripcionHTML(descripcion->second));
        navegador->second->setEnabled(true);
        return;
    }
    // With nothing cached, the description is requested. Its reply comes back through
    // ProcesarDatagrama, which calls this method again.
    EnviarPeticion("PACKS" + IntAString(idPorPestana[pestana]));
    navegador->second->setText(QString::fromLatin1("Espere a que se cargue la descripci\xF3n..."));
}

QString BIENVENIDA::DescripcionHTML(std::string descripcion)
{
    // Cleared so that a description with no package cannot send the name from an earlier tab.
    peticion = "";
    const std::vector<std::string> campos = Separar(descripcion, ':');
    // A missing field reads as empty instead of going past the end.
    const auto campo = [&](std::size_t i) { return i < campos.size() ? campos[i] : std::string(); };
    const std::string div = "<div style='margin:0px;'>";
    const std::string span8 = " <span style='font-size:8pt; font-weight:600; color:#000000;'>";
    std::string html;
    html += div + " <span style='font-size:14pt; font-weight:600; color:#000000;'>" + campo(2)
            + " </span>" + "</div>";
    // The summary comes percent-encoded and is decoded here. The title goes in as it arrives.
    html += div + span8 + codificador.DecodificarURL(campo(3)) + " </span>" + "</div>" + "<hr/>";
    const std::string lista = campo(4);
    const std::vector<std::string> items = Separar(lista, ',');
    if (lista.empty()) {
        html += div + span8 + "  No se detectaron packetes." + " </span>" + "</div>";
    } else {
        // The first item is the name that pedirPackete sends over TCP. The rest are dependencies,
        // listed only for display.
        peticion = items[0];
        ui->pushButton_1->setEnabled(true);
        ui->pushButton_1->setText(consola->EstaInstaladoPackete(items[0])
                        ? QStringLiteral("Actualizar")
                        : QStringLiteral("Incluir"));
        qCDebug(trazaBienvenida).noquote() << "boton:" << ui->pushButton_1->text() << "|"
                                           << aTexto(items[0]);
        html += div + span8;
        const std::string primero = "<ul style='margin:0;'>"
                                    " <li style='font-size:8pt; margin:0px;'>"
                                    "  <span style='font-weight:600;'>"
                + items[0] + "</span>" + " </li>";
        if (items.size() == 1) {
            html += "  No se detectaron dependencias." + std::string(" </span>") + "</div>"
                    + primero + " </ul>";
        } else {
            html += " - Existen dependencias:" + std::string(" </span>") + "</div>" + primero;
            for (std::size_t i = 1; i < items.size(); ++i)
                html += "<li style='font-size:8pt;'>" + items[i] + "</li>";
            html += "</ul>";
        }
    }
    // Seven fields means a web address came before the trailing empty field. Without one there are
    // six.
    if (campos.size() >= 7) {
        urlInfo = aTexto(codificador.DecodificarURL(campos[5]));
        ui->pushButton_2->setEnabled(true);
    }
    return aTexto(html);
}

// ---------------------------------------------------------------------------
// Descarga del paquete (TCP) y desempaquetado

void BIENVENIDA::pedirPackete()
{
    // Only one download at a time.
    if (socketTcp)
        return;
    // Without a parent, it is freed with deleteLater by DescargaParada, disconnected or the
    // destructor.
    socketTcp = new QTcpSocket(nullptr);
    socketTcp->connectToHost(
            consola->getHostByName(NombreRepositorio()), kPuertoRepositorio, QIODevice::ReadWrite);
    // The read and close handlers are attached only once connected, in newConnection.
    connect(socketTcp, &QTcpSocket::connected, this, &BIENVENIDA::newConnection);
    Registrar("Pidiendo packete");
    ui->tabWidget->setEnabled(false);
    ui->pushButton_1->setEnabled(false);
    // Sin esto, un repositorio que no contesta dejaría el diálogo bloqueado para siempre.
    if (!vigilanteDescarga) {
        // Created once and reused by later downloads.
        vigilanteDescarga = new QTimer(this);
        connect(vigilanteDescarga, &QTimer::timeout, this, [this] { MirarDescarga(); });
    }
    EmpezarVentana();
}

void BIENVENIDA::newConnection()
{
    connect(socketTcp, &QTcpSocket::readyRead, this, &BIENVENIDA::readFortune);
    connect(socketTcp, &QTcpSocket::disconnected, this, &BIENVENIDA::disconnected);
    Registrar("Conectado al repositorio");
    // The name is sent with no terminator. The repository waits briefly in case it grows.
    socketTcp->write(peticion.data(), qint64(peticion.size()));
    SoltarTrozos();
    // Restarted on connect, so the time spent connecting does not count against the transfer.
    EmpezarVentana();
}

void BIENVENIDA::readFortune()
{
    const qint64 disponibles = socketTcp->bytesAvailable();
    if (disponibles <= 0)
        return;
    const qsizetype antes = trozos.size();
    // With a limit of 1000, 900 bytes held and 200 available, the 200 bytes are skipped and the
    // download is rejected.
    const bool pasa = antes + disponibles > limiteDescargaBytes;
    qint64 leidos = 0;
    if (pasa) {
        // Lo que pasa del límite no se guarda: la descarga se rechaza igual.
        leidos = socketTcp->skip(disponibles);
    } else {
        CrecerTrozos(antes + disponibles);
        trozos.resize(antes + qsizetype(disponibles));
        leidos = socketTcp->read(trozos.data() + antes, disponibles);
        // Shrinks back to what was actually read. A failed read adds nothing.
        trozos.resize(antes + qsizetype(std::max<qint64>(leidos, 0)));
    }
    if (leidos <= 0)
        return;
    ++lecturas;
    AvanzarVentana();
    // The bytes go into the ring slot for the current time slot.
    recibidoPorTramo[std::size_t(tramoActual) % recibidoPorTramo.size()] += leidos;
    Registrar("Leyendo del repositorio: " + std::to_string(leidos) + " bytes [#"
            + std::to_string(lecturas) + "]");
    if (pasa) {
        Registrar("Descarga rechazada: pasa de " + std::to_string(limiteDescargaBytes) + " bytes");
        DescargaParada();
    }
}

void BIENVENIDA::CrecerTrozos(qint64 tam)
{
    // Al doble, como crecería solo, pero nunca más allá del límite: un búfer
    // de casi el límite no pide otro del doble.
    if (tam <= trozos.capacity())
        return;
    // Capacity 600, need 700 and limit 1000 give max(700, min(1200, 1000)) = 1000.
    const qint64 doble = 2 * qint64(trozos.capacity());
    trozos.reserve(qsizetype(std::max(tam, std::min(doble, limiteDescargaBytes))));
}

void BIENVENIDA::SoltarTrozos()
{
    trozos = QByteArray();
    lecturas = 0;
}

void BIENVENIDA::EmpezarVentana()
{
    // The timer interval is one slot, so each tick moves the window forward by about one slot.
    recibidoPorTramo.fill(0);
    tramoActual = 0;
    relojDescarga.start();
    // Un tramo de la ventana, redondeado hacia arriba: los tramos enteros la
    // cubren toda.
    const qint64 tramo
            = (qint64(limiteDescargaMs) + qint64(kTramosVentana) - 1) / qint64(kTramosVentana);
    vigilanteDescarga->start(int(std::max<qint64>(tramo, 1)));
}

void BIENVENIDA::AvanzarVentana()
{
    // The current slot is the elapsed time divided by the timer interval.
    const qint64 tramo = relojDescarga.elapsed() / vigilanteDescarga->interval();
    // Los tramos que pasaron sin lecturas salen de la ventana con cero.
    const qint64 hasta = std::min<qint64>(tramo, tramoActual + qint64(recibidoPorTramo.size()));
    for (qint64 t = tramoActual + 1; t <= hasta; ++t)
        recibidoPorTramo[std::size_t(t) % recibidoPorTramo.size()] = 0;
    tramoActual = tramo;
}

void BIENVENIDA::MirarDescarga()
{
    AvanzarVentana();
    // Nothing is judged before one whole window has passed.
    if (relojDescarga.elapsed() < limiteDescargaMs)
        return;
    // The sum of the ring is what arrived during the last window.
    qint64 recibido = 0;
    for (const qint64 bytes : recibidoPorTramo)
        recibido += bytes;
    // Un goteo que no llega al mínimo también la tiene parada.
    if (recibido < minimoDescargaBytes)
        DescargaParada();
}

void BIENVENIDA::DescargaParada()
{
    // Nothing to stop when the download already ended or was stopped.
    if (!socketTcp)
        return;
    // Como un cierre sin datos: lo recibido a medias no se desempaqueta.
    SoltarTrozos();
    vigilanteDescarga->stop();
    QTcpSocket *socket = socketTcp;
    // Detached first so that aborting does not call disconnected on this object.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    socketTcp = nullptr;
    Registrar("Guardando del repositorio: 0 bytes");
    ui->tabWidget->setEnabled(true);
    ui->pushButton_1->setEnabled(true);
}

void BIENVENIDA::disconnected()
{
    // Lo que llegó justo antes del cierre también es del archivo.
    if (socketTcp->bytesAvailable() > 0)
        readFortune();
    // Lo último pudo pasar del límite: la descarga ya acabó rechazada.
    if (!socketTcp)
        return;
    // Takes the buffer and leaves it empty in one step.
    QByteArray archivo = std::exchange(trozos, QByteArray());
    lecturas = 0;
    qsizetype total = archivo.size();
    Registrar("Guardando del repositorio: " + std::to_string(archivo.size()) + " bytes");
    if (vigilanteDescarga)
        vigilanteDescarga->stop();
    // La conexión se suelta cuando acabe de dar este aviso.
    socketTcp->disconnect(this);
    // Deleted later because this runs inside the socket's own signal.
    socketTcp->deleteLater();
    socketTcp = nullptr;
    if (archivo.size() > 0) {
        // A fixed name in the temporary folder. GuardarArchivo replaces anything already there.
        const std::string ruta = aBytes(QDir::tempPath()) + "/quib_zelt.zip";
        Registrar("Desempacketeando desde:\n" + ruta);
        const bool guardado = GuardarArchivo(ruta, archivo);
        archivo = QByteArray();
        if (!guardado) {
            // Como un cierre sin datos: el diálogo sigue y se puede volver a pedir.
            Registrar("No se pudo guardar el archivo:\n" + ruta);
            total = 0;
        } else {
            std::string motivo;
            // Unpacks into the console's RootZZ. A failure is logged when it comes with a reason,
            // and the zip is deleted either way.
            if (!Desempaquetar(aTexto(ruta),
                        aTexto(consola->RootZZ()), &motivo)
                    && !motivo.empty())
                Registrar("Desempaquetado detenido: " + motivo);
            consola->BorrarArchivo(ruta);
        }
    }
    ui->tabWidget->setEnabled(true);
    ui->pushButton_1->setEnabled(true);
    // Restarts whenever the file was saved, even if unpacking stopped. An empty or unsaved
    // download leaves the dialog open so the package can be asked for again.
    if (total > 0) {
        CONSOLA *c = consola;
        c->reiniciar();
        // Borra este objeto: nada de él se usa después.
        c->CerrarBienvenida();
    }
}
