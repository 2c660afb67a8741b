#include "consola.h"

#include "bienvenida.h"
#include "hilovek.h"
#include "leer_descriptor.h"
#include "mythread.h"
#include "notifi.h"
#include "ui_widget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTcpSocket>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

// Traza para las pruebas: QT_LOGGING_RULES="quibzelt.registro.debug=true".
Q_LOGGING_CATEGORY(trazaRegistro, "quibzelt.registro", QtWarningMsg)

namespace {

const char *const kOrigen = "Quib(Zelt)";

// Los textos de bytes pasan a la interfaz como Latin-1, hasta el primer NUL.
QString aTexto(const std::string &s)
{
    return QString::fromLatin1(s.c_str());
}

std::string aBytes(const QString &s)
{
    return s.toLatin1().toStdString();
}

// El registro no se vacía nunca: los cuerpos enteros de las peticiones y
// respuestas lo harían crecer sin medida.
const std::size_t kMaxValorTcp = 4096;

// Un volcado que cuesta menos que esto no hace esperar al siguiente, y ninguno
// hace esperar más que kEsperaVolcadoMaxima.
constexpr std::chrono::milliseconds kCosteVolcadoSinEspera{1};
constexpr std::chrono::milliseconds kEsperaVolcadoMaxima{1000};
// Lo que se busca que cueste un volcado caro, y su lote más pequeño.
constexpr std::chrono::milliseconds kVolcadoObjetivo{60};
constexpr std::size_t kLoteMinimo = 256;

bool EsValorRecortable(const std::string &evento)
{
    return evento == "TCP:80:strData" || evento == "TCP:80:retData";
}

// Hasta el primer NUL, como aTexto.
std::size_t LargoHastaNul(const char *datos, std::size_t largo)
{
    const void *nul = std::memchr(datos, 0, largo);
    return nul ? std::size_t(static_cast<const char *>(nul) - datos) : largo;
}

// Los primeros bytes y una marca con el largo total, directo de los bytes:
// sin copiar antes el cuerpo entero. De los largo bytes del valor basta con
// tener a mano los vistos primeros.
QString TextoRecortado(const char *datos, std::size_t vistos, std::size_t largo)
{
    const std::size_t corte = std::min({largo, vistos, kMaxValorTcp});
    const std::size_t visibles = LargoHastaNul(datos, corte);
    if (visibles < corte || largo <= kMaxValorTcp)
        return QString::fromLatin1(datos, qsizetype(visibles));
    const QByteArray marca = "\n[... " + QByteArray::number(qulonglong(largo)) + " bytes en total]";
    QString texto;
    texto.reserve(qsizetype(corte) + marca.size());
    texto.append(QLatin1StringView(datos, qsizetype(corte)));
    texto.append(QLatin1StringView(marca));
    return texto;
}

} // namespace

CONSOLA::CONSOLA()
    : QDialog(nullptr),
      aplicacion(nullptr),
      registroActivo(true),
      socketDifusion(nullptr),
      contadorDifusion(1),
      puertoTcp(0),
      temporizadorDifusion(nullptr),
      bienvenida(nullptr),
      ui(new Ui_Widget),
      notificacionPrincipal(0)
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

    reiniciar();
}

CONSOLA::~CONSOLA()
{
    // La bienvenida usa la consola hasta el final: se va antes que ella.
    CerrarBienvenida();
    // Los hilos de trabajo usan la consola hasta el final: sus encargos
    // pendientes se abandonan y se les da un plazo para acabar.
    cerrando = true;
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
// Registro de eventos

void CONSOLA::RegistrarEvento(std::string origen, std::string evento, std::string valor)
{
    if (!registroActivo)
        return;
    if (EsValorRecortable(evento)) {
        RegistrarTexto(origen, evento, TextoRecortado(valor.data(), valor.size(), valor.size()));
        return;
    }
    QString texto;
    {
        QMutexLocker cerrojo(&mutexRegistro);
        if (valor == ultimoValor && !ultimoValorTexto.isNull()) {
            texto = ultimoValorTexto;
        } else {
            texto = QString::fromLatin1(valor.data(),
                                        qsizetype(LargoHastaNul(valor.data(), valor.size())));
            ultimoValor = std::move(valor);
            ultimoValorTexto = texto;
        }
    }
    RegistrarTexto(origen, evento, std::move(texto));
}

void CONSOLA::RegistrarBytes(
        const std::string &evento, const char *datos, std::size_t vistos, std::size_t largo)
{
    if (!registroActivo)
        return;
    RegistrarTexto(kOrigen, evento, TextoRecortado(datos, vistos, largo));
}

QString CONSOLA::HoraDelRegistro()
{
    // Pasar a la hora local consulta la zona horaria cada vez: solo se hace
    // cuando cambia el segundo.
    timespec ahora;
    clock_gettime(CLOCK_REALTIME, &ahora);
    if (ahora.tv_sec != segundoRegistro) {
        segundoRegistro = ahora.tv_sec;
        horaRegistro = QDateTime::fromSecsSinceEpoch(ahora.tv_sec)
                               .time()
                               .toString(QStringLiteral("HH:mm:ss"));
    }
    return horaRegistro;
}

QString CONSOLA::TextoDelRegistro(const std::string &texto)
{
    const auto visto = textosRegistro.find(texto);
    if (visto != textosRegistro.end())
        return visto->second;
    QString convertido = aTexto(texto);
    // Los textos fijos son pocos; los de pruebas o scripts no la hacen crecer sin fin.
    if (textosRegistro.size() < 256)
        textosRegistro.emplace(texto, convertido);
    return convertido;
}

void CONSOLA::RegistrarTexto(const std::string &origen, const std::string &evento, QString valor)
{
    // Desde el hilo de la interfaz cuenta la ventana de este momento; desde
    // otro hilo no se la puede mirar, y se mira al volcar.
    const signed char abierta = EnHiloGui() ? (isVisible() ? 1 : 0) : -1;
    QMutexLocker cerrojo(&mutexRegistro);
    pendientesRegistro.push_back({HoraDelRegistro(), TextoDelRegistro(origen),
            TextoDelRegistro(evento), std::move(valor), abierta});
    // La traza sale al registrar, en el orden de las llamadas, aunque el
    // programa termine antes de que la entrada llegue al árbol.
    const EntradaRegistro &nueva = pendientesRegistro.back();
    qCDebug(trazaRegistro).noquote()
            << nueva.hora << nueva.origen << nueva.evento << "|" << nueva.valor;
    // Lo que no va a caber en el árbol no espera: saldría en cuanto entrase.
    while (pendientesRegistro.size() > std::max<std::size_t>(limiteRegistro, 1))
        pendientesRegistro.pop_front();
    if (volcadoPedido)
        return;
    volcadoPedido = true;
    cerrojo.unlock();
    // Una ráfaga de entradas paga una sola vuelta por el árbol y sus columnas.
    QMetaObject::invokeMethod(
            this, [this] { VolcarRegistro(); }, Qt::QueuedConnection);
}

void CONSOLA::VolcarRegistro()
{
    // El temporizador queda armado mientras haya un volcado por hacer: vence
    // con el plazo, o en la vuelta siguiente si no lo hay.
    const auto armarVolcado = [this] {
        if (!temporizadorVolcado.isActive())
            temporizadorVolcado.start(std::chrono::ceil<std::chrono::milliseconds>(
                    siguienteVolcado.remainingTimeAsDuration()));
    };
    // Al salir entra todo ya: el bucle de eventos no volverá a pasar.
    if (!cerrando && !siguienteVolcado.hasExpired()) {
        armarVolcado();
        return;
    }
    temporizadorVolcado.stop();
    const bool visible = isVisible() && !cerrando;
    std::deque<EntradaRegistro> lote;
    bool quedan = false;
    {
        QMutexLocker cerrojo(&mutexRegistro);
        if (!cerrando && pendientesRegistro.size() > loteRegistro) {
            // Las más viejas primero; las demás, en su orden, al siguiente volcado.
            const auto corte = pendientesRegistro.begin() + std::ptrdiff_t(loteRegistro);
            lote.assign(std::make_move_iterator(pendientesRegistro.begin()),
                        std::make_move_iterator(corte));
            pendientesRegistro.erase(pendientesRegistro.begin(), corte);
            quedan = true;
        } else {
            lote.swap(pendientesRegistro);
            volcadoPedido = false;
        }
    }
    if (lote.empty())
        return;
    QElapsedTimer reloj;
    reloj.start();
    AnadirAlRegistro(lote);
    // Con la ventana a la vista, el árbol recoloca todas las filas abiertas
    // tras cada volcado: se hace aquí, para medirla.
    if (visible)
        ui->treeWidget->doItemsLayout();
    if (!cerrando) {
        // En cuanto hay entradas abiertas, la vista guarda cada una como
        // índice persistente y cada entrada que entra arriba los mueve todos,
        // también con la ventana ya oculta; a la vista, además, la
        // recolocación. Con miles de ellas eso pasa de milisegundos: el
        // siguiente volcado espera el triple de lo que costó este, así que el
        // registro no se lleva más de una cuarta parte del hilo de la
        // interfaz, y el servidor, los sockets y los hilos de trabajo siguen
        // atendidos. Las entradas esperan en la cola, en su orden.
        const std::chrono::nanoseconds coste(reloj.nsecsElapsed());
        if (coste >= kCosteVolcadoSinEspera) {
            siguienteVolcado.setRemainingTime(
                    std::min<std::chrono::nanoseconds>(3 * coste, kEsperaVolcadoMaxima));
            // Y el lote que sigue busca costar kVolcadoObjetivo (como mucho el
            // doble que este): las vueltas del bucle de eventos no se alargan
            // sin medida.
            const double escala = std::min(
                    2.0, std::chrono::duration<double>(kVolcadoObjetivo) / coste);
            loteRegistro = std::clamp<std::size_t>(std::size_t(double(lote.size()) * escala),
                                                   kLoteMinimo, limiteRegistro);
        } else {
            loteRegistro = SIZE_MAX;
        }
    }
    // El resto sigue pedido.
    if (quedan)
        armarVolcado();
}

void CONSOLA::PrepararRegistro()
{
    // El árbol reordena todas las entradas tras cada inserción, y con el
    // servidor ocupado eso es cuadrático. Aquí cada entrada nueva va
    // directamente a su sitio, y la cabecera sigue ordenando con sus clics.
    // Con nombre y dueño: quien lea el registro sabe si queda un volcado por hacer.
    temporizadorVolcado.setParent(this);
    temporizadorVolcado.setObjectName(QStringLiteral("temporizadorVolcado"));
    temporizadorVolcado.setSingleShot(true);
    connect(&temporizadorVolcado, &QTimer::timeout, this, [this] { VolcarRegistro(); });
    QTreeWidget *arbol = ui->treeWidget;
    QHeaderView *cabecera = arbol->header();
    const int columna = cabecera->sortIndicatorSection();
    const Qt::SortOrder orden = cabecera->sortIndicatorOrder();
    arbol->setSortingEnabled(false);
    cabecera->setSortIndicatorShown(true);
    cabecera->setSectionsClickable(true);
    cabecera->setSortIndicator(columna, orden);
    connect(cabecera, &QHeaderView::sortIndicatorChanged, arbol,
            [arbol](int c, Qt::SortOrder o) { arbol->sortItems(c, o); });
    cabecera->setResizeContentsPrecision(-1);
    // Un ancho cambiado desde fuera (a mano) se vuelve a ajustar con la siguiente entrada.
    // La última columna la estira la propia cabecera tras cada ajuste: eso no
    // cuenta, o cada entrada volvería a ajustarla y a recolocar todo el árbol.
    connect(cabecera, &QHeaderView::sectionResized, this, [this, cabecera](int c, int, int) {
        const bool estirada = cabecera->stretchLastSection()
                && cabecera->visualIndex(c) == cabecera->count() - 1;
        if (!ajustandoRegistro && !estirada && c >= 0 && c < 2)
            anchoPedido[c] = -1;
    });
}

int CONSOLA::PosicionEnRegistro(const QString &clave, int columna, Qt::SortOrder orden) const
{
    // Primera entrada que no va delante de la nueva: con claves iguales la nueva queda arriba.
    QTreeWidget *arbol = ui->treeWidget;
    int desde = 0;
    int hasta = arbol->topLevelItemCount();
    // Lo normal es que la nueva vaya arriba del todo: sin búsqueda.
    if (hasta > 0) {
        const int cmp = arbol->topLevelItem(0)->text(columna).compare(clave, Qt::CaseSensitive);
        if (orden == Qt::DescendingOrder ? cmp <= 0 : cmp >= 0)
            return 0;
    }
    while (desde < hasta) {
        const int medio = (desde + hasta) / 2;
        const int cmp = arbol->topLevelItem(medio)->text(columna).compare(clave, Qt::CaseSensitive);
        const bool delante = orden == Qt::DescendingOrder ? cmp > 0 : cmp < 0;
        if (delante)
            desde = medio + 1;
        else
            hasta = medio;
    }
    return desde;
}

int CONSOLA::FilaEnRegistro(QTreeWidgetItem *item, int columna, Qt::SortOrder orden) const
{
    // Las iguales en la columna de orden van juntas y la más vieja de ellas
    // abajo: se busca desde el final de su tramo hacia arriba.
    QTreeWidget *arbol = ui->treeWidget;
    const QString clave = item->text(columna);
    int desde = 0;
    int hasta = arbol->topLevelItemCount();
    while (desde < hasta) {
        const int medio = (desde + hasta) / 2;
        const int cmp = arbol->topLevelItem(medio)->text(columna).compare(clave, Qt::CaseSensitive);
        const bool detras = orden == Qt::DescendingOrder ? cmp < 0 : cmp > 0;
        if (detras)
            hasta = medio;
        else
            desde = medio + 1;
    }
    for (int fila = desde - 1; fila >= 0; --fila) {
        QTreeWidgetItem *otro = arbol->topLevelItem(fila);
        if (otro == item)
            return fila;
        if (otro->text(columna) != clave)
            break;
    }
    // Un árbol que no estuviera en orden: se recorre entero.
    for (int fila = arbol->topLevelItemCount() - 1; fila >= 0; --fila) {
        if (arbol->topLevelItem(fila) == item)
            return fila;
    }
    return -1;
}

void CONSOLA::QuitarDelRegistro(std::size_t cuantas)
{
    // Sale la más vieja por orden de llegada, con su detalle, esté donde esté.
    QTreeWidget *arbol = ui->treeWidget;
    cuantas = std::min(cuantas, ordenRegistro.size());
    if (cuantas == 0)
        return;
    const int total = arbol->topLevelItemCount();
    const int n = int(cuantas);
    // Lo normal: las más viejas son las últimas filas (o las primeras, en
    // orden ascendente), y salen todas de una vez.
    // Una tabla de punteros ordenada: cada lote la rehace, y un conjunto con
    // nodos pedía memoria por cada entrada que sale.
    std::vector<QTreeWidgetItem *> viejas(ordenRegistro.begin(), ordenRegistro.begin() + n);
    std::sort(viejas.begin(), viejas.end());
    auto tramoDeViejas = [&](int inicio) {
        if (inicio < 0 || inicio + n > total)
            return false;
        for (int fila = inicio; fila < inicio + n; ++fila) {
            if (!std::binary_search(viejas.begin(), viejas.end(), arbol->topLevelItem(fila)))
                return false;
        }
        return true;
    };
    const bool abajo = tramoDeViejas(total - n);
    if ((abajo || tramoDeViejas(0)) && arbol->model()->removeRows(abajo ? total - n : 0, n)) {
        ordenRegistro.erase(ordenRegistro.begin(), ordenRegistro.begin() + n);
        return;
    }
    const int columna = arbol->header()->sortIndicatorSection();
    const Qt::SortOrder orden = arbol->header()->sortIndicatorOrder();
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem *vieja = ordenRegistro.front();
        ordenRegistro.pop_front();
        const int fila = FilaEnRegistro(vieja, columna, orden);
        if (fila >= 0)
            delete arbol->takeTopLevelItem(fila);
    }
}

void CONSOLA::AnadirAlRegistro(std::deque<EntradaRegistro> &lote)
{
    QTreeWidget *arbol = ui->treeWidget;
    const std::size_t limite = std::max<std::size_t>(limiteRegistro, 1);
    const bool visible = isVisible();

    // Hacen sitio las más viejas: las del árbol primero y, si el lote solo
    // ya pasa del límite, sus primeras.
    while (lote.size() > limite)
        lote.pop_front();
    if (ordenRegistro.size() + lote.size() > limite)
        QuitarDelRegistro(ordenRegistro.size() + lote.size() - limite);

    struct Nueva
    {
        QTreeWidgetItem *item;
        // Sus dos columnas, sin volver a sacarlas del elemento.
        QString texto[2];
        bool abierta;
        int fila;
    };
    std::vector<Nueva> nuevas;
    nuevas.reserve(lote.size());
    for (const EntradaRegistro &entrada : lote) {
        // Columna 0 antes que la 1: cada elemento reserva sus columnas una sola vez.
        QTreeWidgetItem *entradaArbol = new QTreeWidgetItem();
        entradaArbol->setText(0, entrada.hora);
        entradaArbol->setText(1, entrada.origen);
        QTreeWidgetItem *detalle = new QTreeWidgetItem();
        detalle->setText(0, entrada.evento);
        detalle->setText(1, entrada.valor);
        entradaArbol->addChild(detalle);
        ordenRegistro.push_back(entradaArbol);
        nuevas.push_back({entradaArbol, {entrada.hora, entrada.origen},
                          entrada.abierta < 0 ? visible : entrada.abierta == 1, 0});
    }

    // El lote en el orden en que lo dejaría meterlas una a una: por la
    // columna de orden y, entre iguales, la más nueva delante.
    const int columnaOrden = arbol->header()->sortIndicatorSection();
    const Qt::SortOrder orden = arbol->header()->sortIndicatorOrder();
    const int columnaClave = columnaOrden == 1 ? 1 : 0;
    const auto delante = [&](const Nueva &a, const Nueva &b) {
        const int cmp = a.texto[columnaClave].compare(b.texto[columnaClave], Qt::CaseSensitive);
        return orden == Qt::DescendingOrder ? cmp > 0 : cmp < 0;
    };
    std::reverse(nuevas.begin(), nuevas.end());
    // Casi siempre ya lo están: todo el lote en el mismo segundo.
    if (!std::is_sorted(nuevas.begin(), nuevas.end(), delante))
        std::stable_sort(nuevas.begin(), nuevas.end(), delante);
    // El hueco de cada una entre las que ya estaban; las que caen en el mismo
    // hueco entran de una vez.
    std::vector<int> huecos(nuevas.size());
    for (std::size_t i = 0; i < nuevas.size(); ++i) {
        // Ordenadas así, ninguna va antes que el hueco de la anterior.
        const QString &clave = nuevas[i].texto[columnaClave];
        huecos[i] = i > 0 && clave == nuevas[i - 1].texto[columnaClave]
                ? huecos[i - 1]
                : PosicionEnRegistro(clave, columnaOrden, orden);
    }
    int desplazamiento = 0;
    for (std::size_t i = 0; i < nuevas.size();) {
        std::size_t fin = i + 1;
        while (fin < nuevas.size() && huecos[fin] == huecos[i])
            ++fin;
        const int desde = huecos[i] + desplazamiento;
        for (std::size_t j = i; j < fin; ++j)
            nuevas[j].fila = desde + int(j - i);
        if (desde == 0 && !registroConAbiertas) {
            // Arriba del todo, de una en una y de la última a la primera: la
            // lista del árbol crece por delante sin mover las 100.000 que hay.
            for (std::size_t j = fin; j-- > i;)
                arbol->insertTopLevelItem(0, nuevas[j].item);
        } else {
            // Con entradas abiertas, la vista guarda cada una como índice
            // persistente, y cada inserción los recorre todos: el tramo entra
            // de una vez, aunque mueva la lista del árbol.
            QList<QTreeWidgetItem *> tramo;
            tramo.reserve(qsizetype(fin - i));
            for (std::size_t j = i; j < fin; ++j)
                tramo.append(nuevas[j].item);
            arbol->insertTopLevelItems(desde, tramo);
        }
        desplazamiento += int(fin - i);
        i = fin;
    }

    expandiendoRegistro = true;
    for (const Nueva &n : nuevas) {
        if (n.abierta) {
            // Por su fila: expandItem busca la entrada recorriendo la lista
            // desde el final, y las nuevas están arriba.
            const QModelIndex indice = arbol->model()->index(n.fila, 0);
            if (arbol->itemFromIndex(indice) == n.item)
                arbol->expand(indice);
            else
                arbol->expandItem(n.item);
            registroConAbiertas = true;
        }
    }
    expandiendoRegistro = false;

    // Solo se mide lo nuevo, y las columnas se ajustan una vez por lote: medir
    // todo el registro en cada entrada lo haría cuadrático.
    for (int columna = 0; columna < 2; ++columna) {
        int ancho = 0;
        for (const Nueva &n : nuevas) {
            // La hora cambia una vez por segundo y el origen nunca: solo se mide un texto nuevo.
            if (n.texto[columna] != textoMedido[columna]) {
                textoMedido[columna] = n.texto[columna];
                anchoTexto[columna] = AnchoCelda(n.item, n.fila, columna);
            }
            ancho = qMax(ancho, anchoTexto[columna]);
            if (n.abierta)
                ancho = qMax(ancho, AnchoDetalle(n.item->child(0), n.fila, columna));
        }
        AjustarColumna(columna, ancho);
    }
}

int CONSOLA::AnchoCelda(QTreeWidgetItem *item, int fila, int columna) const
{
    QTreeWidget *arbol = ui->treeWidget;
    QAbstractItemModel *modelo = arbol->model();
    QTreeWidgetItem *padre = item->parent();
    QModelIndex indice = modelo->index(fila, padre ? 0 : columna);
    if (padre)
        indice = modelo->index(padre->indexOfChild(item), columna, indice);

    QStyleOptionViewItem opcion;
    opcion.initFrom(arbol);
    opcion.font = arbol->font();
    opcion.fontMetrics = QFontMetrics(opcion.font);
    opcion.widget = arbol;
    opcion.decorationSize = arbol->iconSize().isValid()
            ? arbol->iconSize()
            : QSize(arbol->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, arbol),
                    arbol->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, arbol));
    opcion.decorationPosition = QStyleOptionViewItem::Left;
    opcion.decorationAlignment = Qt::AlignCenter;
    opcion.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    opcion.textElideMode = arbol->textElideMode();
    opcion.rect = QRect();
    opcion.showDecorationSelected =
            arbol->style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, arbol);
    if (arbol->wordWrap())
        opcion.features = QStyleOptionViewItem::WrapText;
    opcion.locale = arbol->locale();
    opcion.locale.setNumberOptions(QLocale::OmitGroupSeparator);

    int ancho = arbol->itemDelegateForIndex(indice)->sizeHint(opcion, indice).width();
    if (columna == arbol->header()->logicalIndex(0)) {
        const int nivel = (padre ? 1 : 0) + (arbol->rootIsDecorated() ? 1 : 0);
        ancho += nivel * arbol->indentation();
    }
    return ancho;
}

int CONSOLA::AnchoDetalle(QTreeWidgetItem *detalle, int fila, int columna)
{
    // Los eventos y casi todos los valores se repiten de una petición a otra:
    // medir un texto con varias líneas cuesta más que buscarlo.
    QHash<QString, int> &vistos = anchosDetalle[columna];
    const QString texto = detalle->text(columna);
    const auto visto = vistos.constFind(texto);
    if (visto != vistos.constEnd())
        return *visto;
    if (vistos.size() >= 4096)
        vistos.clear();
    const int ancho = AnchoCelda(detalle, fila, columna);
    vistos.insert(texto, ancho);
    return ancho;
}

void CONSOLA::AjustarColumna(int columna, int ancho)
{
    QHeaderView *cabecera = ui->treeWidget->header();
    anchoRegistro[columna] = qMax(anchoRegistro[columna], ancho);
    if (anchoRegistro[columna] == anchoPedido[columna])
        return;
    anchoPedido[columna] = anchoRegistro[columna];
    const int objetivo = qMax(anchoRegistro[columna], cabecera->sectionSizeHint(columna));
    if (cabecera->sectionSize(columna) != objetivo) {
        ajustandoRegistro = true;
        cabecera->resizeSection(columna, objetivo);
        ajustandoRegistro = false;
    }
}

void CONSOLA::itemExpanded(QTreeWidgetItem *)
{
    registroConAbiertas = true;
    // Lo abre el propio registro: ya ha medido la entrada nueva.
    if (expandiendoRegistro)
        return;
    QTreeWidget *arbol = ui->treeWidget;
    for (int columna = 0; columna < 2; ++columna) {
        arbol->resizeColumnToContents(columna);
        // Pública en la base, protegida en QTreeView.
        const QAbstractItemView *vista = arbol;
        anchoRegistro[columna] = qMax(0, vista->sizeHintForColumn(columna));
        anchoPedido[columna] = -1;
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
    cerrando = true;
    QCoreApplication::exit(0);
}

void CONSOLA::aboutToQuit()
{
    cerrando = true;
    quitarGlobos();
    CerrarNotifi(notificacionPrincipal);
    // El bucle de eventos ya no volverá a pasar: lo pendiente entra ahora.
    VolcarRegistro();
    close();
}

// ---------------------------------------------------------------------------
// Carpeta del usuario, ficheros y paquetes

QString CONSOLA::RootZZSin()
{
    return QDir::homePath() + QStringLiteral("/.ZeltZelt/");
}

std::string CONSOLA::RootZZ()
{
    // Cada petición la pide: la conversión se guarda mientras la carpeta
    // personal no cambie, y mirar si sigue ahí es una sola llamada al sistema.
    thread_local QString ultima;
    thread_local QByteArray nativa;
    thread_local std::string bytes;
    const QString ruta = RootZZSin();
    if (ruta != ultima) {
        ultima = ruta;
        nativa = QFile::encodeName(ruta);
        bytes = aBytes(ruta);
    }
    struct stat datos;
    if (::stat(nativa.constData(), &datos) != 0 || !S_ISDIR(datos.st_mode))
        QDir().mkpath(ruta);
    return bytes;
}

bool CONSOLA::RootZZexiste()
{
    return QDir(RootZZSin()).exists();
}

void CONSOLA::MostrarRootZZ()
{
    RegistrarEvento(kOrigen, "rootZZ", aBytes(RootZZSin()));
}

bool CONSOLA::HacerDirectorio(std::string ruta)
{
    const QString carpeta = aTexto(ruta);
    if (QDir(carpeta).exists())
        return false;
    return QDir().mkpath(carpeta);
}

void CONSOLA::HacerDirectorioEnRoot(std::string ruta)
{
    HacerDirectorio(RootZZ() + ruta);
}

void CONSOLA::BorrarArchivo(std::string ruta)
{
    QFile::remove(aTexto(ruta));
}

QByteArray CONSOLA::LeerArchivoBytes(std::string ruta)
{
    // Cada página de script lo lee: directamente del sistema, en un búfer
    // del tamaño del fichero, sin los objetos de QFile. Lo que no es un
    // fichero normal o no se puede leer da un texto vacío.
    QByteArray bytes;
    LeerFicheroEntero(ruta, bytes);
    return bytes;
}

void CONSOLA::GuardarArchivoBytes(QByteArray bytes, std::string ruta)
{
    if (bytes.isEmpty()) {
        BorrarArchivo(ruta);
        return;
    }
    // El contenido viejo sigue ahí hasta que el nuevo está entero: un disco
    // lleno o una carpeta sin permiso de escritura no se llevan el fichero.
    // Sin búfer: un fallo al vaciar el búfer dentro de commit() no se vería.
    QSaveFile fichero(aTexto(ruta));
    if (fichero.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
            && fichero.write(bytes) == bytes.size())
        fichero.commit();
}

void CONSOLA::GuardarArchivo(std::string valor, std::string ruta, std::string clave)
{
    const std::string texto(valor.c_str());
    GuardarArchivoBytes(md5.CifrarXOR(QByteArray(texto.data(), qsizetype(texto.size())), clave),
                        ruta);
}

std::string CONSOLA::LeerArchivo(std::string ruta, std::string clave)
{
    const QByteArray bytes = md5.CifrarXOR(LeerArchivoBytes(ruta), clave);
    const qsizetype fin = bytes.indexOf('\0');
    return std::string(bytes.constData(), std::size_t(fin < 0 ? bytes.size() : fin));
}

void CONSOLA::localizaPacketes()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { localizaPacketes(); });
    while (packetes.Cantidad() > 0)
        packetes.Quitar(0);
    const QDir carpeta(aTexto(RootZZ()));
    const QFileInfoList entradas = carpeta.entryInfoList(
            QDir::Dirs | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entrada : entradas) {
        const QString nombre = entrada.fileName();
        if (nombre == QLatin1String(".") || nombre == QLatin1String(".."))
            continue;
        // Con System el filtro deja pasar tuberías, sockets y enlaces rotos: solo valen carpetas.
        if (!entrada.isDir())
            continue;
        packetes.AgregarTexto(aBytes(nombre));
    }
}

bool CONSOLA::EstaInstaladoPackete(std::string packete)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return EstaInstaladoPackete(packete); });
    for (unsigned i = 0; i < packetes.Cantidad(); ++i) {
        if (packetes.Item(i)->texto == packete)
            return true;
    }
    return false;
}

std::string CONSOLA::damePacketesSTR()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return damePacketesSTR(); });
    std::string lista;
    for (unsigned i = 0; i < packetes.Cantidad(); ++i)
        lista += packetes.Item(i)->texto + ":";
    RegistrarEvento(kOrigen, "Packetes", "Solicitado el n\xFAmero de packetes\n" + lista);
    return lista;
}

// ---------------------------------------------------------------------------
// Notificaciones y globos

void CONSOLA::RefrescarEntorno()
{
    sliderEntornoMoved();
}

uint CONSOLA::CrearNotifi()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return CrearNotifi(); });
    const uint n = uint(notificaciones.size());
    notificaciones.push_back(new NOTIFI(this, n));
    RegistrarEvento(kOrigen, "Nueva", "Notificaci\xF3n #" + std::to_string(n));
    ui->groupBoxEntorno->setEnabled(true);
    ui->horizontalSliderEntorno->setMaximum(int(n));
    ui->horizontalSliderEntorno->setValue(int(n));
    RefrescarEntorno();
    return n;
}

namespace {

// "n/h": el número pedido y el más alto que existe (-1 sin ninguno).
std::string NumeroDeTotal(uint n, std::size_t cuenta)
{
    return std::to_string(n) + "/" + std::to_string(static_cast<long long>(cuenta) - 1);
}

} // namespace

bool CONSOLA::MostrarNotifi(uint n, QString etiqueta, QIcon icono)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return MostrarNotifi(n, etiqueta, icono); });
    RegistrarEvento(kOrigen, "Mostrar",
                    "Notificaci\xF3n #" + NumeroDeTotal(n, notificaciones.size()));
    if (n >= notificaciones.size() || !notificaciones[n])
        return false;
    NOTIFI *notificacion = notificaciones[n];
    notificacion->icono = icono;
    notificacion->etiqueta = etiqueta;
    notificacion->Mostrar();
    RefrescarEntorno();
    return true;
}

bool CONSOLA::CerrarNotifi(uint n)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return CerrarNotifi(n); });
    RegistrarEvento(kOrigen, "Borrar", "Notificaci\xF3n #" + NumeroDeTotal(n, notificaciones.size()));
    if (n >= notificaciones.size() || !notificaciones[n])
        return false;
    notificaciones[n]->QuitarIcono();
    delete notificaciones[n];
    notificaciones[n] = nullptr;
    RefrescarEntorno();
    return true;
}

bool CONSOLA::MostrarGlobo(uint n, QString titulo, QString texto, int tipo)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return MostrarGlobo(n, titulo, texto, tipo); });
    if (n >= notificaciones.size() || !notificaciones[n])
        return false;
    RegistrarEvento(kOrigen, "Mostrar",
                    "Globo notificaci\xF3n #" + NumeroDeTotal(n, notificaciones.size()));
    NOTIFI *notificacion = notificaciones[n];
    notificacion->tituloGlobo = titulo;
    notificacion->textoGlobo = texto;
    notificacion->TipoGlobo(tipo);
    notificacion->MostrarGlobo();
    RefrescarEntorno();
    return true;
}

bool CONSOLA::CerrarGlobo(uint n)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return CerrarGlobo(n); });
    if (n >= notificaciones.size() || !notificaciones[n] || !notificaciones[n]->globoVisible)
        return false;
    RegistrarEvento(kOrigen, "Cerrar",
                    "Globo notificaci\xF3n #" + NumeroDeTotal(n, notificaciones.size()));
    notificaciones[n]->BorrarGlobo();
    RefrescarEntorno();
    return true;
}

void CONSOLA::msgbox(std::string texto)
{
    MostrarGlobo(notificacionPrincipal, QString(), aTexto(texto), 0);
}

void CONSOLA::msglobo(std::string titulo, std::string texto)
{
    MostrarGlobo(notificacionPrincipal, aTexto(titulo), aTexto(texto), 0);
}

void CONSOLA::quitarGlobos()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { quitarGlobos(); });
    for (std::size_t i = 0; i < notificaciones.size(); ++i) {
        if (i != notificacionPrincipal)
            CerrarNotifi(uint(i));
    }
}

void CONSOLA::iconActivated(QSystemTrayIcon::ActivationReason razon)
{
    const std::string nombre = sender() ? aBytes(sender()->objectName()) : std::string();
    if (nombre == std::to_string(notificacionPrincipal)) {
        if (razon == QSystemTrayIcon::DoubleClick || razon == QSystemTrayIcon::Trigger) {
            if (!urlBandeja.empty())
                AbrirURLEnHilo(aTexto(urlBandeja));
            else if (bienvenida)
                MostrarBienvenida();
            minimis();
        } else {
            setVisible(true);
            raise();
            activateWindow();
        }
    }
    RegistrarEvento(kOrigen, "Click",
                    "Notificaci\xF3n #" + nombre + " | Valor: " + std::to_string(int(razon)));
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
