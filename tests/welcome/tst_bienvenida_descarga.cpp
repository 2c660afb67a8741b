// La descarga del paquete por TCP desde un repositorio falso escrito aquí:
// en trozos, vacía, parada, demasiado grande o a gotas, hasta que el diálogo
// se cierra con el paquete instalado o vuelve a dejar pedirlo.

#include "bienvenida.h"
#include "desempaquetar.h"
#include "repositorio_falso.h"
#include "ui_bienvenida.h"
#include "zips.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTimer>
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

class tst_bienvenida_descarga final : public QObject, private PruebaConRepositorio
{
    Q_OBJECT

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
    void init() { Empezar(); }
    void cleanup() { Acabar(); }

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

QTEST_MAIN(tst_bienvenida_descarga)
#include "tst_bienvenida_descarga.moc"
