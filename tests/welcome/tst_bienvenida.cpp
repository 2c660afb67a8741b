// La bienvenida contra un repositorio falso escrito aquí: los datagramas de
// la lista y las descripciones, las pestañas, el texto de cada descripción y
// la descarga por TCP hasta que el diálogo se cierra.

#include "bienvenida.h"
#include "desempaquetar.h"
#include "entorno_consola.h"
#include "navegadorbienvenida.h"
#include "ui_bienvenida.h"
#include "zips.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QHostAddress LoopbackAlAzar()
{
    QRandomGenerator *r = QRandomGenerator::global();
    return QHostAddress(QStringLiteral("127.%1.%2.%3")
                                .arg(r->bounded(1, 254))
                                .arg(r->bounded(0, 256))
                                .arg(r->bounded(2, 255)));
}

// El repositorio de la prueba: UDP y TCP en el puerto 2000 de una dirección
// de loopback propia, que la bienvenida encuentra en QUIBZELT_REPOSITORIO.
class RepositorioFalso
{
public:
    RepositorioFalso()
    {
        for (int intento = 0; intento < 50; ++intento) {
            direccion = LoopbackAlAzar();
            if (udp.bind(direccion, 2000) && tcp.listen(direccion, 2000))
                break;
            udp.close();
            tcp.close();
        }
        qputenv("QUIBZELT_REPOSITORIO", direccion.toString().toLatin1());
        QObject::connect(&udp, &QUdpSocket::readyRead, [this] {
            while (udp.hasPendingDatagrams()) {
                QByteArray d(qsizetype(udp.pendingDatagramSize()), '\0');
                udp.readDatagram(d.data(), d.size(), &cliente, &puertoCliente);
                recibidos << d;
            }
        });
        QObject::connect(&tcp, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = tcp.nextPendingConnection()) {
                conexiones << s;
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] { pedido += s->readAll(); });
            }
        });
    }

    bool Abierto() const { return udp.state() == QAbstractSocket::BoundState && tcp.isListening(); }

    bool EsperarDatagramas(int n)
    {
        return QTest::qWaitFor([&] { return recibidos.size() >= n; }, kPlazo);
    }

    void Responder(const QByteArray &d) { udp.writeDatagram(d, cliente, puertoCliente); }

    QTcpSocket *EsperarConexion()
    {
        if (!QTest::qWaitFor([&] { return !conexiones.isEmpty(); }, kPlazo))
            return nullptr;
        return conexiones.first();
    }

    QHostAddress direccion;
    QUdpSocket udp;
    QTcpServer tcp;
    QList<QByteArray> recibidos;
    QHostAddress cliente;
    quint16 puertoCliente = 0;
    QList<QTcpSocket *> conexiones;
    QByteArray pedido;
};

const char *const kDiv = "<div style='margin:0px;'>";
const char *const kSpan8 = " <span style='font-size:8pt; font-weight:600; color:#000000;'>";

QString Cabeza(const QByteArray &titulo, const QByteArray &resumen)
{
    return QString::fromLatin1(QByteArray(kDiv)
            + " <span style='font-size:14pt; font-weight:600; color:#000000;'>" + titulo
            + " </span></div>" + kDiv + kSpan8 + resumen + " </span></div><hr/>");
}

// Los trozos de un texto rico con su formato: "¶" al empezar cada párrafo, y
// por trozo los puntos, n (negrita), i (cursiva), s (subrayado), el color si
// lo tiene, y su texto.
QStringList Trozos(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(html);
    QStringList trozos;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        trozos << QString::fromUtf8("¶");
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            QString t = QString::number(f.fontPointSize());
            if (f.fontWeight() >= QFont::DemiBold)
                t += " n";
            if (f.fontItalic())
                t += " i";
            if (f.fontUnderline())
                t += " s";
            if (f.hasProperty(QTextFormat::ForegroundBrush))
                t += " " + f.foreground().color().name();
            trozos << t + "|" + it.fragment().text();
        }
    }
    return trozos;
}

// Lo que el navegador da para la imagen de su documento, como lo pide al
// maquetarlo: su tamaño, y si lo que guarda para la dirección trae datos.
struct ImagenDelDocumento
{
    QSizeF tam;
    bool conDatos = false;
};

ImagenDelDocumento Imagen(QTextBrowser *navegador, const QString &src)
{
    QTextDocument *doc = navegador->document();
    ImagenDelDocumento imagen;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat() || f.toImageFormat().name() != src)
                continue;
            imagen.tam = doc->documentLayout()
                                 ->handlerForObject(QTextFormat::ImageObject)
                                 ->intrinsicSize(doc, it.fragment().position(), f);
        }
    const QVariant r = doc->resource(QTextDocument::ImageResource, QUrl(src));
    imagen.conDatos = qvariant_cast<QPixmap>(r).width() > 1
            || (r.userType() == QMetaType::QByteArray && !r.toByteArray().isEmpty());
    return imagen;
}

// Un repositorio que entrega desde otro hilo, por la conexión ya aceptada:
// los datos en segmentos de un tamaño (sin Nagle, cada escritura sale sola)
// con una pausa detrás de cada uno; cierra su envío cuando se le pide y haya
// mandado todo.
class Goteo
{
public:
    Goteo(QTcpSocket *s, const QByteArray &datos, qsizetype segmento,
            std::chrono::microseconds pausa)
        : fd(::dup(int(s->socketDescriptor())))
    {
        const int uno = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
        hilo = std::thread([this, datos, segmento, pausa] {
            for (qsizetype i = 0; i < datos.size() && !parar; i += segmento) {
                const qsizetype n = std::min(segmento, datos.size() - i);
                if (::send(fd, datos.constData() + i, std::size_t(n), MSG_NOSIGNAL) != n)
                    return;
                enviados += n;
                std::this_thread::sleep_for(pausa);
            }
            while (!parar && !cerrar)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (cerrar)
                ::shutdown(fd, SHUT_WR);
        });
    }
    ~Goteo()
    {
        parar = true;
        hilo.join();
        ::close(fd);
    }

    void Cerrar() { cerrar = true; }

    std::atomic<qsizetype> enviados {0};

private:
    int fd;
    std::atomic<bool> cerrar {false};
    std::atomic<bool> parar {false};
    std::thread hilo;
};

// Espera dentro de un bucle de eventos que no duerme entre vueltas, como el
// de la consola: con qWaitFor los segmentos se juntarían en lecturas mayores.
bool EsperarEnBucle(const std::function<bool()> &condicion, int ms)
{
    QEventLoop bucle;
    QTimer mirar;
    QObject::connect(&mirar, &QTimer::timeout, &bucle, [&] {
        if (condicion())
            bucle.quit();
    });
    mirar.start(20);
    QTimer::singleShot(ms, &bucle, &QEventLoop::quit);
    if (!condicion())
        bucle.exec();
    return condicion();
}

// Lo que el proceso tiene pedido a malloc, en bytes: no depende de las
// páginas tocadas ni de lo que hagan otros procesos.
qint64 MemoriaEnUso()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

} // namespace

class tst_bienvenida final : public QObject
{
    Q_OBJECT

    std::unique_ptr<RepositorioFalso> repo;
    std::unique_ptr<EntornoConsola> entorno;

    BIENVENIDA *B() const { return entorno->consola->bienvenida; }
    QStringList Bienvenido() { return entorno->Valores(QStringLiteral("Bienvenido")); }
    int CuantosRecibidos()
    {
        return int(Bienvenido().filter(QRegularExpression(QStringLiteral("^Recibidos "))).size());
    }
    QStringList Pestanas() const
    {
        QStringList t;
        for (int i = 0; i < B()->ui->tabWidget->count(); ++i)
            t << B()->ui->tabWidget->tabText(i);
        return t;
    }

    // Arranca la consola sin carpeta y contesta a la lista.
    void ConLista(const QByteArray &lista, const QStringList &subcarpetas = {})
    {
        entorno = std::make_unique<EntornoConsola>(!subcarpetas.isEmpty(), subcarpetas);
        // Con carpeta la bienvenida solo sale con "Actualizar Packetes".
        if (!subcarpetas.isEmpty())
            entorno->consola->ActualizaPack();
        QVERIFY(B());
        QVERIFY(repo->EsperarDatagramas(1));
        repo->Responder(lista);
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 1; }, kPlazo));
    }

    // Una lista de dos pestañas y la descripción de la primera ya mostrada.
    void ConDescripcion(const QByteArray &descripcion)
    {
        ConLista("PACKS:3,Editor:9,Juegos:");
        QVERIFY(repo->EsperarDatagramas(2));
        repo->Responder(descripcion);
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 2; }, kPlazo));
    }

    // Pulsa "Incluir" y el repositorio manda el paquete de prueba hecho con zip.
    void EntregarPaquete()
    {
        const QString ruta = entorno->casa.path() + "/paquete.zip";
        QVERIFY(HacerZip("paquete", ruta));
        QFile zip(ruta);
        QVERIFY(zip.open(QIODevice::ReadOnly));
        B()->ui->pushButton_1->click();
        QTcpSocket *s = repo->EsperarConexion();
        QVERIFY(s);
        QVERIFY(QTest::qWaitFor([&] { return repo->pedido == "editor"; }, kPlazo));
        s->write(zip.readAll());
        s->disconnectFromHost();
    }

private slots:
    void initTestCase() { IniciarRecursos(); }

    void init()
    {
        repo = std::make_unique<RepositorioFalso>();
        QVERIFY(repo->Abierto());
    }

    void cleanup()
    {
        entorno.reset();
        repo.reset();
        BIENVENIDA::limiteDescargaMs = 30000;
        BIENVENIDA::limiteDescargaBytes = qint64(256) << 20;
    }

    void textosDelFormulario()
    {
        QWidget ventana;
        Ui_Bienvenida ui;
        ui.setupUi(&ventana);
        QTextDocument bienvenida;
        bienvenida.setHtml(ui.label_4->text());
        QCOMPARE(bienvenida.toPlainText(),
                QString::fromLatin1("No se han detectado packetes en su equipo.\n"
                                    "La Consola Quib(Zelt) necesita incluir un packete para "
                                    "ejecutarlo.\n"
                                    "\n"
                                    "Puede seleccionar un packete entre los siguientes packetes "
                                    "oficiales Para incluirlo autom\xE1ticamente y empezar a "
                                    "disfrutar de todas sus ventajas, pulse en \"incluir\"."));
        QCOMPARE(Trozos(ui.label_4->text()),
                (QStringList {QString::fromUtf8("¶"), "10 n|No se han detectado ",
                        "10 n i|packetes", "10 n| en su equipo.", QString::fromUtf8("¶"), "8|La ",
                        "8 n|Consola Quib(Zelt)", "8| necesita incluir un ", "8 i|packete",
                        "8| para ejecutarlo.", QString::fromUtf8("¶"), QString::fromUtf8("¶"),
                        "8|Puede seleccionar un ", "8 i|packete", "8| entre los siguientes ",
                        "8 i s|packete", "8 s|s oficiales",
                        QString::fromLatin1("8| Para incluirlo autom\xE1ticamente y empezar a "
                                            "disfrutar de todas sus ventajas, pulse en \""),
                        "8 #216400|incluir", "8|\"."}));
        QCOMPARE(Trozos(ui.textBrowser->toHtml()),
                (QStringList {QString::fromUtf8("¶"),
                        "8 n i #818181|Espere a que cargue el resumen de este packete..."}));
    }

    void logoUnaVez()
    {
        // El icono una sola vez, arriba a la izquierda; el resto de la etiqueta, transparente.
        QWidget ventana;
        Ui_Bienvenida ui;
        ui.setupUi(&ventana);
        ventana.ensurePolished();
        ui.label->ensurePolished();
        QImage pintado(ui.label->size(), QImage::Format_ARGB32_Premultiplied);
        pintado.fill(Qt::transparent);
        ui.label->render(&pintado, QPoint(), QRegion(), QWidget::RenderFlags());
        const QImage icono = QImage(QStringLiteral(":/ico/icos/quib.png"))
                                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(pintado.copy(QRect(QPoint(0, 0), icono.size())), icono);
        int fuera = 0;
        for (int y = 0; y < pintado.height(); ++y)
            for (int x = 0; x < pintado.width(); ++x)
                if ((x >= icono.width() || y >= icono.height()) && qAlpha(pintado.pixel(x, y)) != 0)
                    ++fuera;
        QCOMPARE(fuera, 0);
    }

    void ventanaNueva()
    {
        entorno = std::make_unique<EntornoConsola>();
        BIENVENIDA *b = B();
        QVERIFY(b);
        QVERIFY(b->parent() == nullptr);
        QVERIFY(b->socketUdp->parent() == b);
        QVERIFY(b->socketTcp == nullptr);
        QWidget *v = b->ventana;
        QVERIFY(v->isVisible());
        QCOMPARE(v->windowTitle(),
                QString::fromUtf8("Configuración inicial de la Consola Quib(Zelt)"));
        // Qt añade por su cuenta el menú de sistema a una ventana con botones.
        const Qt::WindowFlags pedidas = Qt::CustomizeWindowHint | Qt::WindowTitleHint
                | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
        QCOMPARE(v->windowFlags() & pedidas, pedidas);
        QVERIFY(!(v->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(v->minimumSize(), QSize(460, 350));
        QCOMPARE(v->maximumSize(), QSize(460, 350));
        const QRect pantalla = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(v->pos(), QPoint(pantalla.width() / 2 - 230, pantalla.height() / 2 - 175));
        QCOMPARE(Pestanas(), QStringList {"Cargando..."});
        QVERIFY(!b->ui->tabWidget->isEnabled());
        QVERIFY(b->ui->pushButton_1->isEnabled());
        QVERIFY(b->ui->pushButton_2->isEnabled());
        QCOMPARE(b->ui->pushButton_1->text(), QStringLiteral("Incluir"));
        QVERIFY(b->ui->textBrowser->toPlainText().contains("Espere a que cargue el resumen"));

        // La primera petición: los 5 bytes de la lista, desde un puerto cualquiera.
        QVERIFY(repo->EsperarDatagramas(1));
        QCOMPARE(repo->recibidos.first(), QByteArray("PACKS"));
        QVERIFY(repo->puertoCliente != 2000);
        QCOMPARE(Bienvenido(), QStringList {"Solicitado:\nPACKS"});

        // "Realizar configuración avanzada" no hace nada; "Actualizar Packetes" no crea otro.
        b->ui->quitButton->click();
        entorno->consola->ActualizaPack();
        QCOMPARE(B(), b);
        QCOMPARE(Bienvenido().size(), 1);
    }

    void lista_data()
    {
        QTest::addColumn<QByteArray>("respuesta");
        QTest::addColumn<QStringList>("pestanas");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("dos pestañas") << QByteArray("PACKS:3,Editor:9,Juegos:")
                                      << QStringList {"Editor", "Juegos"} << QList<int> {3, 9};
        QTest::newRow("sin ':' final") << QByteArray("PACKS:3,Editor:9,Juegos")
                                       << QStringList {"Editor"} << QList<int> {3};
        QTest::newRow("PACKS:") << QByteArray("PACKS:") << QStringList() << QList<int>();
        QTest::newRow("PACKS") << QByteArray("PACKS") << QStringList() << QList<int>();
        QTest::newRow("entrada sin coma y campos de más")
                << QByteArray("PACKS:x::4,Uno,extra:,Sin id:") << QStringList {"Uno", "Sin id"}
                << QList<int> {4, 0};
    }

    void lista()
    {
        QFETCH(QByteArray, respuesta);
        QFETCH(QStringList, pestanas);
        QFETCH(QList<int>, ids);
        ConLista(respuesta);
        BIENVENIDA *b = B();
        QVERIFY(Bienvenido().contains(
                QString::fromLatin1("Recibidos %1 Bytes:\n").arg(respuesta.size())
                + QString::fromLatin1(respuesta)));
        QCOMPARE(Pestanas(), pestanas);
        QVERIFY(b->ui->tabWidget->isEnabled());
        for (int t = 0; t < ids.size(); ++t) {
            QCOMPARE(b->idPorPestana[t], ids[t]);
            QCOMPARE(b->pestanaPorId[ids[t]], t);
            QVERIFY(!b->navegadores[t]->isEnabled());
            QCOMPARE(b->navegadores[t]->geometry(), QRect(5, 2, 414, 140));
        }
        QVERIFY(!b->ui->pushButton_1->isEnabled());
        QVERIFY(!b->ui->pushButton_2->isEnabled());
        if (ids.isEmpty()) {
            QCOMPARE(b->ui->tabWidget->currentIndex(), -1);
            return;
        }
        // La primera pestaña pasa a ser la actual y pide su descripción.
        QVERIFY(repo->EsperarDatagramas(2));
        QCOMPARE(repo->recibidos[1], "PACKS" + QByteArray::number(ids[0]));
        QCOMPARE(Bienvenido().first(), "Solicitado:\nPACKS" + QString::number(ids[0]));
        QCOMPARE(b->navegadores[0]->toPlainText(),
                QString::fromLatin1("Espere a que se cargue la descripci\xF3n..."));

        // Una segunda lista ya no cambia las pestañas.
        repo->Responder("PACKS:5,Otra:");
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 2; }, kPlazo));
        QCOMPARE(Pestanas(), pestanas);
    }

    void descripcionHtml_data()
    {
        QTest::addColumn<QByteArray>("descripcion");
        QTest::addColumn<QStringList>("instalados");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QByteArray>("peticion");
        QTest::addColumn<QString>("accion"); // "" = botón desactivado
        QTest::addColumn<QString>("url"); // nulo = botón de información desactivado

        const QString uno = QString::fromLatin1(QByteArray(kDiv) + kSpan8
                + "  No se detectaron dependencias. </span></div><ul style='margin:0;'> <li "
                  "style='font-size:8pt; margin:0px;'>  <span "
                  "style='font-weight:600;'>editor</span> </li> </ul>");
        QTest::newRow("6 campos") << QByteArray("X:3:Editor:Un%20editor:editor:") << QStringList()
                                  << Cabeza("Editor", "Un editor") + uno << QByteArray("editor")
                                  << "Incluir" << QString();
        QTest::newRow("6 campos, instalado")
                << QByteArray("X:3:Editor:Un%20editor:editor:") << QStringList {"editor"}
                << Cabeza("Editor", "Un editor") + uno << QByteArray("editor") << "Actualizar"
                << QString();
        QTest::newRow("7 campos y dependencias")
                << QByteArray("X:3:Editor:Texto:editor,base,red:web%2Fdemo:")
                << QStringList {"Editor"}
                << Cabeza("Editor", "Texto")
                        + QString::fromLatin1(QByteArray(kDiv) + kSpan8
                                + " - Existen dependencias: </span></div><ul style='margin:0;'> "
                                  "<li style='font-size:8pt; margin:0px;'>  <span "
                                  "style='font-weight:600;'>editor</span> </li><li "
                                  "style='font-size:8pt;'>base</li><li "
                                  "style='font-size:8pt;'>red</li></ul>")
                << QByteArray("editor") << "Incluir" << QStringLiteral("web/demo");
        QTest::newRow("sin paquete") << QByteArray("X:3:Editor:Texto::") << QStringList()
                                     << Cabeza("Editor", "Texto")
                        + QString::fromLatin1(QByteArray(kDiv) + kSpan8
                                + "  No se detectaron packetes. </span></div>")
                                     << QByteArray() << "" << QString();
        QTest::newRow("marcado sin escapar y %XX")
                << QByteArray("X:3:<b>T</b>:%3Ci%3Ea%2Bb%3C%2Fi%3E+c:e<u>:") << QStringList()
                << Cabeza("<b>T</b>", "<i>a+b</i> c")
                        + QString(uno).replace("editor</span>", "e<u></span>")
                << QByteArray("e<u>") << "Incluir" << QString();
    }

    void descripcionHtml()
    {
        QFETCH(QByteArray, descripcion);
        QFETCH(QStringList, instalados);
        QFETCH(QString, html);
        QFETCH(QByteArray, peticion);
        QFETCH(QString, accion);
        QFETCH(QString, url);
        ConLista("PACKS:3,Editor:", instalados);
        BIENVENIDA *b = B();
        QVERIFY(repo->EsperarDatagramas(2));
        QCOMPARE(repo->recibidos[1], QByteArray("PACKS3"));
        repo->Responder(descripcion);
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 2; }, kPlazo));

        QCOMPARE(b->descripciones[0], descripcion.toStdString());
        QVERIFY(b->navegadores[0]->isEnabled());
        QCOMPARE(QByteArray::fromStdString(b->peticion), peticion);
        QCOMPARE(b->ui->pushButton_1->isEnabled(), !accion.isEmpty());
        if (!accion.isEmpty())
            QCOMPARE(b->ui->pushButton_1->text(), accion);
        QCOMPARE(b->ui->pushButton_2->isEnabled(), !url.isNull());
        QCOMPARE(b->urlInfo, url);
        // El texto, byte a byte, y lo que muestra el navegador de la pestaña.
        QCOMPARE(b->DescripcionHTML(descripcion.toStdString()), html);
        QTextBrowser esperado;
        esperado.setHtml(html);
        QCOMPARE(b->navegadores[0]->toPlainText(), esperado.toPlainText());
    }

    void recursosDelMarcado_data()
    {
        QTest::addColumn<QString>("src"); // "@" es la carpeta personal de la prueba
        QTest::addColumn<bool>("carga");
        QTest::newRow("dispositivo") << "/dev/zero" << false;
        QTest::newRow("fichero del sistema") << "file:///etc/passwd" << false;
        QTest::newRow("ruta absoluta") << "@/imagen.png" << false;
        QTest::newRow("file://") << "file://@/imagen.png" << false;
        QTest::newRow("nombre relativo") << "imagen.png" << false;
        QTest::newRow("subir con ..") << ":/../@/imagen.png" << false;
        QTest::newRow("recurso propio") << ":/ico/icos/quib.png" << true;
        QTest::newRow("qrc:") << "qrc:/ico/icos/quib.png" << true;
    }

    void recursosDelMarcado()
    {
        QFETCH(QString, src);
        QFETCH(bool, carga);
        entorno = std::make_unique<EntornoConsola>();
        const QString casa = entorno->casa.path();
        src.replace("@", casa);
        QImage grande(300, 200, QImage::Format_RGB32);
        grande.fill(Qt::red);
        QVERIFY(grande.save(casa + "/imagen.png"));
        // Un nombre relativo se buscaría en la carpeta actual.
        const QString actual = QDir::currentPath();
        QDir::setCurrent(casa);
        const auto volver = qScopeGuard([&] { QDir::setCurrent(actual); });

        // La descripción: la imagen en el resumen y marcado en las dependencias.
        QVERIFY(repo->EsperarDatagramas(1));
        repo->Responder("PACKS:3,Editor:");
        QVERIFY(repo->EsperarDatagramas(2));
        repo->Responder("X:3:Editor:" + QUrl::toPercentEncoding("<img src=\"" + src + "\">")
                + ":editor,<b>negrita</b>,base,<a href='otra.html'>enlace</a>:");
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 2; }, kPlazo));
        BIENVENIDA *b = B();
        QTextBrowser *pestana = b->navegadores[0];
        QVERIFY(qobject_cast<NavegadorBienvenida *>(pestana));
        QVERIFY(qobject_cast<NavegadorBienvenida *>(b->ui->textBrowser));
        b->ui->textBrowser->setHtml("<img src=\"" + src.toHtmlEscaped() + "\">");

        for (QTextBrowser *navegador :
                std::initializer_list<QTextBrowser *> {pestana, b->ui->textBrowser}) {
            const ImagenDelDocumento imagen = Imagen(navegador, src);
            if (carga) {
                QCOMPARE(imagen.tam, QSizeF(32, 32));
                QVERIFY(imagen.conDatos);
            } else {
                QVERIFY2(imagen.tam.width() < 32 && imagen.tam.height() < 32,
                        qPrintable(
                                QString("%1x%2").arg(imagen.tam.width()).arg(imagen.tam.height())));
                QVERIFY(!imagen.conDatos);
            }
        }

        // El marcado sigue valiendo: negrita, lista y enlace.
        QMap<QString, QTextCharFormat> formatos;
        bool enLista = false;
        for (QTextBlock bloque = pestana->document()->begin(); bloque.isValid();
                bloque = bloque.next())
            for (auto it = bloque.begin(); !it.atEnd(); ++it) {
                formatos[it.fragment().text()] = it.fragment().charFormat();
                if (it.fragment().text() == "negrita")
                    enLista = bloque.textList() != nullptr;
            }
        QVERIFY(formatos.contains("negrita") && formatos.contains("base"));
        QVERIFY(formatos["negrita"].fontWeight() >= QFont::Bold);
        QVERIFY(formatos["base"].fontWeight() < QFont::DemiBold);
        QVERIFY(enLista);
        QVERIFY(formatos["enlace"].isAnchor());
        QCOMPARE(formatos["enlace"].anchorHref(), QStringLiteral("otra.html"));
    }

    void descripcionDeOtraPestana()
    {
        ConLista("PACKS:3,Editor:9,Juegos:");
        BIENVENIDA *b = B();
        QVERIFY(repo->EsperarDatagramas(2));
        b->ui->tabWidget->setCurrentIndex(1);
        QVERIFY(repo->EsperarDatagramas(3));
        QCOMPARE(repo->recibidos[2], QByteArray("PACKS9"));
        // La respuesta de la primera llega con la segunda pestaña delante.
        repo->Responder("X:3:Editor:Texto:editor:");
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 2; }, kPlazo));
        QCOMPARE(b->ui->tabWidget->currentIndex(), 1);
        QVERIFY(b->navegadores[0]->toPlainText().contains("editor"));
        QVERIFY(b->navegadores[0]->isEnabled());
        QVERIFY(!b->navegadores[1]->isEnabled());
        QCOMPARE(b->peticion, std::string("editor"));
        QVERIFY(b->ui->pushButton_1->isEnabled());

        // Volver a una pestaña descrita no pregunta otra vez; a una sin describir, sí.
        b->ui->tabWidget->setCurrentIndex(0);
        b->ui->tabWidget->setCurrentIndex(1);
        QVERIFY(repo->EsperarDatagramas(4));
        QCOMPARE(repo->recibidos[3], QByteArray("PACKS9"));
    }

    void descripcionesQueNoValen()
    {
        ConDescripcion("X:3:Editor:Texto:editor:");
        BIENVENIDA *b = B();
        // Menos de 5 campos, o un id sin pestaña: nada cambia.
        repo->Responder("X:9:Juegos:Texto");
        repo->Responder("X:7:Otro:Texto:otro:");
        repo->Responder("X:3:Editor:Texto:editor:");
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 5; }, kPlazo));
        QVERIFY(b->descripciones[1].empty());
        QCOMPARE(b->pestanaPorId.count(7), std::size_t(0));
    }

    void otrosRemitentes()
    {
        entorno = std::make_unique<EntornoConsola>();
        QVERIFY(repo->EsperarDatagramas(1));
        // Desde la misma dirección pero otro puerto, y desde otra dirección al 2000.
        QUdpSocket otroPuerto;
        QVERIFY(otroPuerto.bind(repo->direccion, 0));
        otroPuerto.writeDatagram("PACKS:1,Falsa:", repo->cliente, repo->puertoCliente);
        QUdpSocket otraDireccion;
        for (int i = 0; i < 50 && otraDireccion.state() != QAbstractSocket::BoundState; ++i)
            otraDireccion.bind(LoopbackAlAzar(), 2000);
        QVERIFY(otraDireccion.state() == QAbstractSocket::BoundState);
        otraDireccion.writeDatagram("PACKS:2,Falsa:", repo->cliente, repo->puertoCliente);
        // La buena llega detrás: cuando se ve, las otras ya se han descartado.
        repo->Responder("PACKS:3,Buena:");
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 1; }, kPlazo));
        QCOMPARE(Pestanas(), QStringList {"Buena"});
        QCOMPARE(Bienvenido().filter("Falsa"), QStringList());
    }

    void mostrar()
    {
        ConLista("PACKS:3,Editor:");
        BIENVENIDA *b = B();
        QVERIFY(repo->EsperarDatagramas(2));
        // Abierta: solo se trae delante, sin pedir nada.
        Ui_Bienvenida *ui = b->ui;
        b->Mostrar();
        QCOMPARE(b->ui, ui);
        QVERIFY(b->ventana->isVisible());

        // Cerrada (solo se oculta): ventana nueva, lista pedida otra vez, pestañas olvidadas.
        b->ventana->close();
        QVERIFY(!b->ventana->isVisible());
        entorno->consola->ActualizaPack();
        QCOMPARE(B(), b);
        QVERIFY(b->ventana->isVisible());
        QCOMPARE(Pestanas(), QStringList {"Cargando..."});
        QVERIFY(!b->ui->tabWidget->isEnabled());
        QVERIFY(b->navegadores.empty() && b->descripciones.empty() && b->idPorPestana.empty()
                && b->pestanaPorId.empty());
        QVERIFY(repo->EsperarDatagramas(3));
        QCOMPARE(repo->recibidos[2], QByteArray("PACKS"));
        // Una descripción que llega antes que la lista nueva no cambia nada.
        repo->Responder("X:3:Editor:Texto:editor:");
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 2; }, kPlazo));
        QCOMPARE(Pestanas(), QStringList {"Cargando..."});
        QVERIFY(b->descripciones.empty());
        repo->Responder("PACKS:3,Editor:");
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 3; }, kPlazo));
        QCOMPARE(Pestanas(), QStringList {"Editor"});
    }

    void archivoPropio_data()
    {
        QTest::addColumn<QString>("puesto"); // lo que hay de antes con el nombre del archivo
        QTest::addColumn<bool>("instala");
        QTest::newRow("enlace a un fichero de fuera") << "enlace" << true;
        QTest::newRow("enlace roto") << "roto" << true;
        QTest::newRow("fichero viejo") << "fichero" << true;
        QTest::newRow("carpeta que no se quita") << "carpeta" << false;
    }

    void archivoPropio()
    {
        QFETCH(QString, puesto);
        QFETCH(bool, instala);
        ConDescripcion("X:3:Editor:Texto:editor:");
        BIENVENIDA *b = B();
        const QString casa = entorno->casa.path();
        const QString archivo = QDir::tempPath() + "/quib_zelt.zip";
        QVERIFY(archivo.startsWith(casa));
        const QString objetivo = casa + "/objetivo.txt";
        {
            QFile f(objetivo);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("intacto");
        }
        if (puesto == "enlace")
            QVERIFY(QFile::link(objetivo, archivo));
        else if (puesto == "roto")
            QVERIFY(QFile::link(casa + "/no-existe", archivo));
        else if (puesto == "carpeta")
            QVERIFY(QDir().mkpath(archivo + "/dentro"));
        else {
            QFile f(archivo);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(100000, 'v'));
        }
        EntregarPaquete();
        if (instala) {
            QVERIFY(QTest::qWaitFor([&] { return B() == nullptr; }, kPlazo));
            QCOMPARE(QFileInfo(entorno->Raiz() + "editor/index.html").size(), 14);
            QVERIFY(!QFileInfo(archivo).exists() && !QFileInfo(archivo).isSymLink());
        } else {
            // Sin poder crearlo, como una descarga vacía: el diálogo sigue.
            QVERIFY(QTest::qWaitFor([&] { return b->socketTcp == nullptr; }, kPlazo));
            QCOMPARE(B(), b);
            QCOMPARE(Bienvenido().first(), "No se pudo guardar el archivo:\n" + archivo);
            QVERIFY(b->ui->tabWidget->isEnabled());
            QVERIFY(b->ui->pushButton_1->isEnabled());
            QVERIFY(!QDir(entorno->Raiz()).exists());
        }
        QFile f(objetivo);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("intacto"));
        QVERIFY(!QFile::exists(casa + "/no-existe"));
    }

    void desempaquetadoDetenido()
    {
        // Lo que para el desempaquetado por un límite queda en el registro.
        const qint64 antes = limiteDesempaquetarBytes;
        limiteDesempaquetarBytes = 10;
        const auto volver = qScopeGuard([&] { limiteDesempaquetarBytes = antes; });
        ConDescripcion("X:3:Editor:Texto:editor:");
        EntregarPaquete();
        QVERIFY(QTest::qWaitFor([&] { return B() == nullptr; }, kPlazo));
        QVERIFY(Bienvenido().contains("Desempaquetado detenido: pasa de 10 bytes"));
        QVERIFY(!QFile::exists(entorno->Raiz() + "editor/index.html"));
    }

    void descargaEnTrozos()
    {
        ConDescripcion("X:3:Editor:Texto:editor:");
        BIENVENIDA *b = B();
        b->ui->pushButton_1->click();
        QVERIFY(!b->ui->tabWidget->isEnabled());
        QVERIFY(!b->ui->pushButton_1->isEnabled());
        QTcpSocket *s = repo->EsperarConexion();
        QVERIFY(s);
        QVERIFY(QTest::qWaitFor([&] { return repo->pedido.size() >= 6; }, kPlazo));
        QCOMPARE(repo->pedido, QByteArray("editor"));
        // Ni un archivo válido: se guarda, no se desempaqueta y se borra igual.
        const int tamanos[] = {1460, 1460, 300};
        for (int k = 0; k < 3; ++k) {
            s->write(QByteArray(tamanos[k], char('a' + k)));
            const QString marca = QStringLiteral("Leyendo del repositorio: %1 bytes [#%2]")
                                          .arg(tamanos[k])
                                          .arg(k + 1);
            QVERIFY2(QTest::qWaitFor([&] { return Bienvenido().contains(marca); }, kPlazo),
                    qPrintable(marca));
        }
        s->disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return B() == nullptr; }, kPlazo));
        const QString archivo = QDir::tempPath() + "/quib_zelt.zip";
        const QStringList registro = Bienvenido();
        QCOMPARE(registro.mid(0, 6),
                (QStringList {"Desempacketeando desde:\n" + archivo,
                        "Guardando del repositorio: 3220 bytes",
                        "Leyendo del repositorio: 300 bytes [#3]",
                        "Leyendo del repositorio: 1460 bytes [#2]",
                        "Leyendo del repositorio: 1460 bytes [#1]", "Conectado al repositorio"}));
        QCOMPARE(registro[6], QStringLiteral("Pidiendo packete"));
        QVERIFY(!QFile::exists(archivo));
        QCOMPARE(repo->pedido, QByteArray("editor"));
    }

    void descargaInstala()
    {
        ConDescripcion("X:3:Editor:Texto:editor:");
        EntregarPaquete();
        QVERIFY(QTest::qWaitFor([&] { return B() == nullptr; }, kPlazo));
        // Desempaquetado, arrancado (init.qsc) y sin el archivo temporal.
        const QString raiz = entorno->Raiz();
        QVERIFY(QFileInfo(raiz + "editor").isDir());
        QCOMPARE(QFileInfo(raiz + "editor/index.html").size(), 14);
        QFile marca(raiz + "marca.txt");
        QVERIFY(marca.open(QIODevice::ReadOnly));
        QCOMPARE(marca.readAll(), QByteArray("arrancado"));
        QVERIFY(!QFile::exists(QDir::tempPath() + "/quib_zelt.zip"));
        QVERIFY(entorno->consola->EstaInstaladoPackete("editor"));

        // "Actualizar Packetes" abre otra, y el paquete sale como instalado.
        entorno->consola->ActualizaPack();
        QVERIFY(B());
        QVERIFY(repo->EsperarDatagramas(3));
        repo->Responder("PACKS:3,Editor:");
        QVERIFY(repo->EsperarDatagramas(4));
        repo->Responder("X:3:Editor:Texto:editor:");
        QVERIFY(QTest::qWaitFor([&] { return B()->ui->pushButton_1->isEnabled(); }, kPlazo));
        QCOMPARE(B()->ui->pushButton_1->text(), QStringLiteral("Actualizar"));
    }

    void respuestaVacia()
    {
        ConDescripcion("X:3:Editor:Texto:editor:");
        BIENVENIDA *b = B();
        b->ui->pushButton_1->click();
        QTcpSocket *primero = b->socketTcp;
        b->ui->pushButton_1->click(); // ya desactivado; y pedirPackete a mano tampoco
        b->pedirPackete();
        QCOMPARE(b->socketTcp, primero);
        QCOMPARE(Bienvenido().filter("Pidiendo packete").size(), 1);
        QTcpSocket *s = repo->EsperarConexion();
        QVERIFY(s);
        QVERIFY(QTest::qWaitFor([&] { return repo->pedido == "editor"; }, kPlazo));
        s->disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return b->socketTcp == nullptr; }, kPlazo));
        QCOMPARE(B(), b);
        QCOMPARE(Bienvenido().first(), QStringLiteral("Guardando del repositorio: 0 bytes"));
        QVERIFY(b->ui->tabWidget->isEnabled());
        QVERIFY(b->ui->pushButton_1->isEnabled());
        QVERIFY(!QFile::exists(QDir::tempPath() + "/quib_zelt.zip"));
        QCOMPARE(repo->conexiones.size(), 1);
        // Se puede volver a intentar.
        b->ui->pushButton_1->click();
        QVERIFY(QTest::qWaitFor([&] { return repo->conexiones.size() == 2; }, kPlazo));
    }

    void peticionVacia()
    {
        // Sin descripción mostrada el botón está activo y pide "" (nada).
        entorno = std::make_unique<EntornoConsola>();
        BIENVENIDA *b = B();
        b->ui->pushButton_1->click();
        QTcpSocket *s = repo->EsperarConexion();
        QVERIFY(s);
        QVERIFY(QTest::qWaitFor(
                [&] { return Bienvenido().contains("Conectado al repositorio"); }, kPlazo));
        s->disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return b->socketTcp == nullptr; }, kPlazo));
        QCOMPARE(repo->pedido, QByteArray());
    }

    void descargaParada_data()
    {
        QTest::addColumn<bool>("escuchando");
        QTest::newRow("conecta y no manda nada") << true;
        QTest::newRow("nadie escucha") << false;
    }

    void descargaParada()
    {
        QFETCH(bool, escuchando);
        BIENVENIDA::limiteDescargaMs = 500;
        ConDescripcion("X:3:Editor:Texto:editor:");
        if (!escuchando)
            repo->tcp.close();
        BIENVENIDA *b = B();
        b->ui->pushButton_1->click();
        if (escuchando) {
            QTcpSocket *s = repo->EsperarConexion();
            QVERIFY(s);
            s->write(QByteArray(100, 'x'));
            QVERIFY(QTest::qWaitFor(
                    [&] {
                        return Bienvenido().contains("Leyendo del repositorio: 100 bytes [#1]");
                    },
                    kPlazo));
        }
        // Pasado el límite acaba como un cierre sin datos: lo recibido no se usa.
        QVERIFY(QTest::qWaitFor([&] { return b->socketTcp == nullptr; }, kPlazo));
        QCOMPARE(B(), b);
        QCOMPARE(Bienvenido().first(), QStringLiteral("Guardando del repositorio: 0 bytes"));
        QVERIFY(b->trozos.isEmpty());
        QVERIFY(b->ui->tabWidget->isEnabled());
        QVERIFY(b->ui->pushButton_1->isEnabled());
        QVERIFY(!QDir(entorno->Raiz()).exists());
    }

    void descargaDemasiadoGrande()
    {
        BIENVENIDA::limiteDescargaBytes = 1000;
        ConDescripcion("X:3:Editor:Texto:editor:");
        BIENVENIDA *b = B();
        b->ui->pushButton_1->click();
        QTcpSocket *s = repo->EsperarConexion();
        QVERIFY(s);
        // Un repositorio que no deja de mandar: se corta al pasar del límite.
        s->write(QByteArray(600, 'x'));
        QVERIFY(QTest::qWaitFor(
                [&] { return Bienvenido().contains("Leyendo del repositorio: 600 bytes [#1]"); },
                kPlazo));
        s->write(QByteArray(600, 'x'));
        QVERIFY(QTest::qWaitFor([&] { return b->socketTcp == nullptr; }, kPlazo));
        QVERIFY(Bienvenido().contains("Descarga rechazada: pasa de 1000 bytes"));
        QCOMPARE(Bienvenido().first(), QStringLiteral("Guardando del repositorio: 0 bytes"));
        QCOMPARE(B(), b);
        QVERIFY(b->trozos.isEmpty());
        QVERIFY(b->ui->tabWidget->isEnabled());
        QVERIFY(b->ui->pushButton_1->isEnabled());
        QVERIFY(!QDir(entorno->Raiz()).exists());
        // Se puede volver a pedir, y la cuenta empieza de cero.
        b->ui->pushButton_1->click();
        QVERIFY(QTest::qWaitFor([&] { return repo->conexiones.size() == 2; }, kPlazo));
        QTcpSocket *otra = repo->conexiones.last();
        otra->write(QByteArray(800, 'x'));
        QVERIFY(QTest::qWaitFor(
                [&] { return Bienvenido().first() == "Leyendo del repositorio: 800 bytes [#1]"; },
                kPlazo));
        QVERIFY(b->socketTcp != nullptr);
    }

    void descargaGoteo()
    {
        // Un byte por segmento, unos 1.600 por segundo: casi cada lectura trae
        // uno solo. El registro, con su tope bajado, deja de crecer pronto: lo
        // que crezca la memoria es de la descarga.
        const LimiteBajado tope(CONSOLA::limiteRegistro, 1000);
        const qsizetype n = 8000;
        BIENVENIDA::limiteDescargaBytes = n + 100;
        ConDescripcion("X:3:Editor:Texto:editor:");
        BIENVENIDA *b = B();
        b->ui->pushButton_1->click();
        QTcpSocket *s = repo->EsperarConexion();
        QVERIFY(s);
        QVERIFY(QTest::qWaitFor([&] { return repo->pedido == "editor"; }, kPlazo));
        const qint64 antes = MemoriaEnUso();
        Goteo goteo(s, QByteArray(n, 'x'), 1, std::chrono::microseconds(500));
        QVERIFY(EsperarEnBucle([&] { return b->trozos.size() == n; }, kPlazo));
        const qint64 crecido = MemoriaEnUso() - antes;
        // Guardar cada lectura aparte costaba unos 16 KiB por lectura.
        QVERIFY2(crecido < n * 1024,
                qPrintable(QStringLiteral("%1 bytes de memoria por byte, en %2 lecturas")
                                   .arg(double(crecido) / double(n))
                                   .arg(b->lecturas)));
        // Creciendo al doble se habría pasado del límite.
        QVERIFY(b->trozos.capacity() <= BIENVENIDA::limiteDescargaBytes);
        goteo.Cerrar();
        QVERIFY(QTest::qWaitFor([&] { return B() == nullptr; }, kPlazo));
        QVERIFY(Bienvenido().contains("Guardando del repositorio: 8000 bytes"));
    }

    void ventanaDeLaDescarga_data()
    {
        QTest::addColumn<int>("tam"); // bytes de relleno; 0 = el paquete de prueba
        QTest::addColumn<int>("segmento"); // 0 = todo de una vez
        QTest::addColumn<int>("pausaMs"); // tras cada segmento
        QTest::addColumn<bool>("cierra"); // el repositorio cierra cuando lo ha mandado
        QTest::addColumn<bool>("parada"); // acaba por la ventana, sin datos
        QTest::newRow("un byte cada 100 ms") << 600 << 1 << 100 << false << true;
        QTest::newRow("5000 bytes de golpe y nada") << 5000 << 0 << 0 << false << true;
        QTest::newRow("5000 bytes cada 100 ms") << 150000 << 5000 << 100 << true << false;
        QTest::newRow("el paquete de golpe") << 0 << 0 << 0 << true << false;
    }

    void ventanaDeLaDescarga()
    {
        QFETCH(int, tam);
        QFETCH(int, segmento);
        QFETCH(int, pausaMs);
        QFETCH(bool, cierra);
        QFETCH(bool, parada);
        const int ventana = 2000;
        BIENVENIDA::limiteDescargaMs = ventana;
        ConDescripcion("X:3:Editor:Texto:editor:");
        QByteArray datos(tam, 'x');
        if (tam == 0) {
            const QString ruta = entorno->casa.path() + "/paquete.zip";
            QVERIFY(HacerZip("paquete", ruta));
            QFile zip(ruta);
            QVERIFY(zip.open(QIODevice::ReadOnly));
            datos = zip.readAll();
        }
        BIENVENIDA *b = B();
        QElapsedTimer reloj;
        reloj.start();
        b->ui->pushButton_1->click();
        QTcpSocket *s = repo->EsperarConexion();
        QVERIFY(s);
        QVERIFY(QTest::qWaitFor([&] { return repo->pedido == "editor"; }, kPlazo));
        Goteo goteo(s, datos, segmento > 0 ? segmento : datos.size(),
                std::chrono::milliseconds(pausaMs));
        if (cierra)
            goteo.Cerrar();
        if (!parada) {
            QVERIFY(QTest::qWaitFor([&] { return B() == nullptr; }, kPlazo));
            QVERIFY(Bienvenido().contains(
                    QStringLiteral("Guardando del repositorio: %1 bytes").arg(datos.size())));
            if (tam == 0)
                QCOMPARE(QFileInfo(entorno->Raiz() + "editor/index.html").size(), 14);
            return;
        }
        // Lo mandado hasta que se da por parada, visto en ese momento.
        qsizetype enviados = -1;
        QVERIFY(QTest::qWaitFor(
                [&] {
                    if (b->socketTcp)
                        return false;
                    enviados = goteo.enviados;
                    return true;
                },
                kPlazo));
        const qint64 tardado = reloj.elapsed();
        QVERIFY(enviados > 0);
        QCOMPARE(B(), b);
        QCOMPARE(Bienvenido().first(), QStringLiteral("Guardando del repositorio: 0 bytes"));
        QVERIFY(b->trozos.isEmpty());
        QVERIFY(b->ui->tabWidget->isEnabled());
        QVERIFY(b->ui->pushButton_1->isEnabled());
        // Ni antes de una ventana entera desde la conexión, ni después de dos:
        // lo que llegó de golpe deja de contar una ventana después, y un goteo
        // por debajo del mínimo se corta mientras sigue mandando, no cuando acaba.
        QVERIFY2(tardado >= ventana, qPrintable(QString::number(tardado)));
        QVERIFY2(tardado < 2 * ventana, qPrintable(QString::number(tardado)));
        if (segmento > 0)
            QVERIFY2(enviados < datos.size(),
                    qPrintable(QStringLiteral("%1 de %2 bytes").arg(enviados).arg(datos.size())));
    }
};

QTEST_MAIN(tst_bienvenida)
#include "tst_bienvenida.moc"
