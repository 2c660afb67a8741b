/*
 * Qt Test cases that drive the console's tray notifications through an EntornoConsola fixture and
 * check return values, NOTIFI fields and the log entries read back with e.Valores for one event
 * name at a time, newest first. Every test builds a fresh fixture, creates notifications with
 * CrearNotifi, which hands out consecutive numbers from 0, and then shows, balloons, closes or
 * clicks them by number. Clicks are simulated by emitting activated on the NOTIFI's
 * QSystemTrayIcon, so no real tray is needed. The URL opener is observed only through the
 * top-level window titled "Abriendo la URL:". The last test calls from a worker thread and checks
 * that the tray objects still belong to the interface thread.
 */
#include "entorno_consola.h"

#include "mythread.h"
#include "notifi.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QSystemTrayIcon>

// Notificaciones de la bandeja, globos, clics en los iconos y el abridor de direcciones.
// Sin bandeja (offscreen) la consola no crea la principal: las pruebas la crean.
class tst_consola_notifi final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { IniciarRecursos(); }

    void cierreSinBandeja();
    void crearYMostrar();
    void globos();
    void numeroCerrado();
    void quitarGlobosDejaLaPrincipal();
    void globosDeScript();
    void clicEnLaPrincipal_data();
    void clicEnLaPrincipal();
    void clicEnOtraSoloAnota();
    void clicAbreLaDireccion();
    void abridorConDireccionTolerante();
    void notificacionesDesdeOtroHilo();

private:
    static QWidget *VentanaAbriendo();
};

// Returns the first top-level widget with the opener's title, or null; tests use it to tell
// whether a click or AbrirURLEnHilo put the notice up.
QWidget *tst_consola_notifi::VentanaAbriendo()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QStringLiteral("Abriendo la URL:"))
            return w;
    return nullptr;
}

void tst_consola_notifi::cierreSinBandeja()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    QVERIFY(c.isVisible());
    // With none created, closing the principal fails but is still logged, with suffix -1; with
    // three created (crearYMostrar) the suffix is 2.
    QVERIFY(!c.CerrarNotifi(c.notificacionPrincipal));
    QCOMPARE(e.Valores(QStringLiteral("Borrar")),
             QStringList(QString::fromLatin1("Notificaci\xF3n #0/-1")));
    QVERIFY(!c.MostrarGlobo(0, QStringLiteral("t"), QStringLiteral("x")));
    c.msgbox("nada");
    QVERIFY(e.Valores(QStringLiteral("Mostrar")).isEmpty());

    // Quitting hides the console and logs a second Borrar entry, so the count goes from 1 to 2.
    c.aboutToQuit();
    QVERIFY(!c.isVisible());
    QCOMPARE(e.Valores(QStringLiteral("Borrar")).size(), 2);
}

void tst_consola_notifi::crearYMostrar()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    // Numbers start at 0 and grow by one per call; the Nueva entries below come back newest first.
    QCOMPARE(c.CrearNotifi(), 0u);
    QCOMPARE(c.CrearNotifi(), 1u);
    QCOMPARE(c.CrearNotifi(), 2u);
    QCOMPARE(e.Valores(QStringLiteral("Nueva")),
             QStringList({QString::fromLatin1("Notificaci\xF3n #2"), QString::fromLatin1("Notificaci\xF3n #1"),
                          QString::fromLatin1("Notificaci\xF3n #0")}));
    // The slider's maximum follows the highest number, and it is moved to the newest one.
    QSlider *deslizador = e.Widget<QSlider>("horizontalSliderEntorno");
    QCOMPARE(deslizador->maximum(), 2);
    QCOMPARE(deslizador->value(), 2);
    QVERIFY(e.Widget<QGroupBox>("groupBoxEntorno")->isEnabled());

    NOTIFI *n1 = c.notificaciones[1];
    QVERIFY(!n1->bandeja->isVisible());
    QVERIFY(c.MostrarNotifi(1, QStringLiteral("etiqueta uno"), c.iconoVentana));
    QCOMPARE(n1->bandeja->objectName(), QStringLiteral("1"));
    QCOMPARE(n1->bandeja->toolTip(), QStringLiteral("etiqueta uno"));
    QCOMPARE(n1->etiqueta, QStringLiteral("etiqueta uno"));
    QVERIFY(!n1->icono.isNull());

    // An out-of-range number fails but is still logged as "#7/2", above the earlier "#1/2".
    QVERIFY(!c.MostrarNotifi(7, QStringLiteral("x"), QIcon()));
    QCOMPARE(e.Valores(QStringLiteral("Mostrar")),
             QStringList({QString::fromLatin1("Notificaci\xF3n #7/2"),
                          QString::fromLatin1("Notificaci\xF3n #1/2")}));
}

void tst_consola_notifi::globos()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    c.CrearNotifi();
    c.CrearNotifi();
    NOTIFI *n = c.notificaciones[1];
    c.MostrarNotifi(1, QStringLiteral("e"), c.iconoVentana);

    // Closing a balloon that was never shown returns false and logs nothing under Cerrar.
    QVERIFY(!c.CerrarGlobo(1));
    QVERIFY(e.Valores(QStringLiteral("Cerrar")).isEmpty());

    QVERIFY(c.MostrarGlobo(1, QStringLiteral("titulo"), QStringLiteral("texto"), 2));
    QVERIFY(n->globoVisible);
    QCOMPARE(n->tipoGlobo, 2);
    QCOMPARE(n->tituloGlobo, QStringLiteral("titulo"));
    QCOMPARE(n->textoGlobo, QStringLiteral("texto"));
    // Un tipo que no existe deja el que había.
    QVERIFY(c.MostrarGlobo(1, QStringLiteral("t"), QStringLiteral("x"), 7));
    QCOMPARE(n->tipoGlobo, 2);

    QVERIFY(c.CerrarGlobo(1));
    QVERIFY(!n->globoVisible);
    // A second close on the same balloon fails because globoVisible is already false.
    QVERIFY(!c.CerrarGlobo(1));
    QCOMPARE(e.Valores(QStringLiteral("Cerrar")),
             QStringList(QString::fromLatin1("Globo notificaci\xF3n #1/1")));

    // Sin título ni texto, mostrar es quitar: cuenta como hecho.
    QVERIFY(c.MostrarGlobo(1, QStringLiteral("t"), QStringLiteral("x")));
    QVERIFY(c.MostrarGlobo(1, QString(), QString()));
    QVERIFY(!n->globoVisible);
    // Four Mostrar entries for the balloon: the calls with type 2, with type 7, with "t"/"x" and
    // with empty strings; the MostrarNotifi entry reads "#1/1" without the "Globo" prefix and is
    // not counted.
    QCOMPARE(e.Valores(QStringLiteral("Mostrar")).count(
                     QString::fromLatin1("Globo notificaci\xF3n #1/1")),
             4);
}

void tst_consola_notifi::numeroCerrado()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    c.CrearNotifi();
    c.CrearNotifi();
    QVERIFY(c.CerrarNotifi(1));
    // The closed slot becomes null but the vector keeps its size, so the remaining numbers stay
    // valid.
    QVERIFY(c.notificaciones[1] == nullptr);
    QCOMPARE(c.notificaciones.size(), std::size_t(2));
    QVERIFY(!c.CerrarNotifi(1));
    // Both the successful close and the failed repeat leave a Borrar entry.
    QCOMPARE(e.Valores(QStringLiteral("Borrar")).size(), 2);
    QVERIFY(!c.MostrarGlobo(1, QStringLiteral("t"), QStringLiteral("x")));
    QVERIFY(!c.CerrarGlobo(1));
    QVERIFY(!c.MostrarNotifi(1, QStringLiteral("t"), QIcon()));
    // Of the three calls on the closed number, only one leaves a Mostrar entry.
    QVERIFY(e.Valores(QStringLiteral("Mostrar")).size() == 1);
    // Los números no se reutilizan.
    QCOMPARE(c.CrearNotifi(), 2u);
}

void tst_consola_notifi::quitarGlobosDejaLaPrincipal()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    c.CrearNotifi();
    c.CrearNotifi();
    c.CrearNotifi();
    c.CerrarNotifi(2);
    const int borradosAntes = e.Valores(QStringLiteral("Borrar")).size();
    // Starting from 0, 1, 2 with 2 already closed, two entries are added, "#2/2" then "#1/2": the
    // already-null slot is logged again, and slot 0 is kept.
    c.quitarGlobos();
    const QStringList borrados = e.Valores(QStringLiteral("Borrar"));
    QCOMPARE(borrados.size(), borradosAntes + 2);
    QCOMPARE(borrados.mid(0, 2), QStringList({QString::fromLatin1("Notificaci\xF3n #2/2"),
                                              QString::fromLatin1("Notificaci\xF3n #1/2")}));
    QVERIFY(c.notificaciones[0] != nullptr);
    QVERIFY(c.notificaciones[1] == nullptr);

    // Al salir se cierra también la principal: no queda ningún icono.
    c.aboutToQuit();
    QVERIFY(c.notificaciones[0] == nullptr);
}

void tst_consola_notifi::globosDeScript()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    c.CrearNotifi();
    // The title is given as Latin-1 bytes and read back as "Título"; the balloon goes to
    // notification 0 with type 0.
    c.msglobo("T\xEDtulo", "texto del globo");
    QCOMPARE(c.notificaciones[0]->tituloGlobo, QStringLiteral("Título"));
    QCOMPARE(c.notificaciones[0]->textoGlobo, QStringLiteral("texto del globo"));
    QCOMPARE(c.notificaciones[0]->tipoGlobo, 0);
    // msgbox shows the text as a balloon with an empty title.
    c.msgbox("solo texto");
    QCOMPARE(c.notificaciones[0]->tituloGlobo, QString());
    QCOMPARE(c.notificaciones[0]->textoGlobo, QStringLiteral("solo texto"));
    QVERIFY(c.notificaciones[0]->globoVisible);
}

// Trigger and DoubleClick hide the console; Unknown, Context and MiddleClick show it.
void tst_consola_notifi::clicEnLaPrincipal_data()
{
    QTest::addColumn<int>("razon");
    QTest::addColumn<bool>("visible");

    QTest::newRow("desconocida") << int(QSystemTrayIcon::Unknown) << true;
    QTest::newRow("derecho") << int(QSystemTrayIcon::Context) << true;
    QTest::newRow("central") << int(QSystemTrayIcon::MiddleClick) << true;
    QTest::newRow("izquierdo") << int(QSystemTrayIcon::Trigger) << false;
    QTest::newRow("doble") << int(QSystemTrayIcon::DoubleClick) << false;
}

void tst_consola_notifi::clicEnLaPrincipal()
{
    QFETCH(int, razon);
    QFETCH(bool, visible);

    EntornoConsola e;
    CONSOLA &c = *e.consola;
    c.CrearNotifi();
    // Mostrarla varias veces no multiplica la conexión.
    for (int i = 0; i < 3; ++i)
        c.MostrarNotifi(0, QStringLiteral("principal"), c.iconoVentana);
    // Starting from the opposite state proves that the click itself changed visibility.
    c.setVisible(!visible);

    emit c.notificaciones[0]->bandeja->activated(QSystemTrayIcon::ActivationReason(razon));
    QCOMPARE(c.isVisible(), visible);
    if (visible)
        QTRY_VERIFY_WITH_TIMEOUT(c.isActiveWindow(), kPlazo);
    // Exactly one Click entry despite three MostrarNotifi calls; its value is the integer reason.
    QCOMPARE(e.Valores(QStringLiteral("Click")),
             QStringList(QString::fromLatin1("Notificaci\xF3n #0 | Valor: ") + QString::number(razon)));
    QCOMPARE(e.Registro().front().evento, QStringLiteral("Click"));
    // No URL was set, so no opener notice appears.
    QVERIFY(VentanaAbriendo() == nullptr);
}

void tst_consola_notifi::clicEnOtraSoloAnota()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    c.CrearNotifi();
    c.CrearNotifi();
    c.MostrarNotifi(1, QStringLiteral("otra"), c.iconoVentana);
    // The URL is set directly; clicks on a non-principal icon ignore it and leave visibility
    // alone.
    c.urlBandeja = "http://127.0.0.1/";
    for (int razon : {int(QSystemTrayIcon::Trigger), int(QSystemTrayIcon::Context)}) {
        const bool antes = c.isVisible();
        emit c.notificaciones[1]->bandeja->activated(QSystemTrayIcon::ActivationReason(razon));
        QCOMPARE(c.isVisible(), antes);
    }
    QVERIFY(VentanaAbriendo() == nullptr);
    // With Qt's enum values, Context logs 1 and Trigger logs 3; Context was emitted last, so it
    // comes first.
    QCOMPARE(e.Valores(QStringLiteral("Click")),
             QStringList({QString::fromLatin1("Notificaci\xF3n #1 | Valor: 1"),
                          QString::fromLatin1("Notificaci\xF3n #1 | Valor: 3")}));
}

void tst_consola_notifi::clicAbreLaDireccion()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    c.CrearNotifi();
    c.MostrarNotifi(0, QStringLiteral("principal"), c.iconoVentana);
    // With a URL set, Trigger on the principal hides the console and opens the notice instead.
    c.CambiarURLICO("http://127.0.0.1:1024/");
    emit c.notificaciones[0]->bandeja->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!c.isVisible());
    QVERIFY(VentanaAbriendo() != nullptr);
    // El aviso sale y se va solo cuando el hilo ha intentado abrirla.
    QTRY_VERIFY_WITH_TIMEOUT(VentanaAbriendo() == nullptr, kPlazo);
    QCOMPARE(e.Valores(QStringLiteral("Click")).size(), 1);
}

void tst_consola_notifi::abridorConDireccionTolerante()
{
    const QString direccion = QStringLiteral("http://127.0.0.1:1024/una ruta/con espacios?a=1 2");
    // The notice exists as soon as AbrirURLEnHilo returns, before the thread finishes.
    QThread *hilo = AbrirURLEnHilo(direccion);
    QVERIFY(hilo);
    QPointer<QWidget> aviso = VentanaAbriendo();
    QVERIFY(aviso);
    QVERIFY(aviso->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!aviso->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // The label must show the URL as parsed in tolerant mode, spaces included.
    const QUrl url(direccion, QUrl::TolerantMode);
    QVERIFY(url.isValid());
    QCOMPARE(aviso->findChild<QLabel *>()->text(), url.toString());
    // Equal minimum and maximum sizes mean the notice cannot be resized.
    QCOMPARE(aviso->minimumSize(), aviso->maximumSize());
    // Sin quien abra direcciones no hay mensaje: el aviso se borra igual.
    QTRY_VERIFY_WITH_TIMEOUT(aviso.isNull(), kPlazo);
}

void tst_consola_notifi::notificacionesDesdeOtroHilo()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    c.CrearNotifi();
    c.MostrarNotifi(0, QStringLiteral("principal"), c.iconoVentana);
    // c is captured by reference, so the thread must finish before the fixture goes out of scope.
    QThread *hilo = QThread::create([&c] {
        c.msglobo("desde", "el hilo");
        c.quitarGlobos();
    });
    hilo->start();
    // QTRY keeps processing events while polling, so any work the thread hands to the interface
    // thread can still run; a plain blocking wait would process none of it.
    QTRY_VERIFY_WITH_TIMEOUT(hilo->isFinished(), kPlazo);
    delete hilo;
    // The title survives because quitarGlobos leaves notification 0 in place.
    QCOMPARE(c.notificaciones[0]->tituloGlobo, QStringLiteral("desde"));
    // Los objetos de la bandeja siguen siendo del hilo de la interfaz.
    QCOMPARE(c.notificaciones[0]->bandeja->thread(), c.thread());
}

// Because QApplication is included, the test main creates a QApplication, which the widgets need.
QTEST_MAIN(tst_consola_notifi)
#include "tst_consola_notifi.moc"
