/*
 * Tests for script timers. ActivaTimer1 runs the script once inside the call with logging on, then
 * leaves a repeating timer whose ticks run it without new log entries. The tests also check that
 * each tick puts the logging switch back as it found it, that nested ticks work, that a script can
 * start a timer with "#hazTick", and that the TCP server keeps answering while a timer fires
 * nonstop. Progress is counted through "cuenta.txt", and log entries are counted under "Packetes".
 */
#include "entorno_consola.h"

#include <QTimer>

// Los temporizadores de los scripts: la primera vez con registro, los tics
// sin él, el interruptor devuelto a lo que había, y el servidor atendiendo
// mientras tanto.
class tst_consola_temporizadores final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { IniciarRecursos(); }

    void primeraVezConRegistroLosTicsSin();
    void dosParaLaMismaRuta();
    void elInterruptorVuelveComoEstaba_data();
    void elInterruptorVuelveComoEstaba();
    void ticsAnidados();
    void hazTickDesdeUnScript();
    void intervalosRaros_data();
    void intervalosRaros();

private:
    // Cada vez que corre, suma uno en "cuenta.txt" y deja una entrada en el registro.
    static void Contador(EntornoConsola &e)
    {
        e.Escribir(QStringLiteral("t.qsc"),
                "#leeDeFichero n \"cuenta.txt\"; n = n + 1; "
                "#ponEnFichero n \"cuenta.txt\"; #packts p;");
    }
    static int Cuenta(EntornoConsola &e)
    {
        QFile f(e.Raiz() + QStringLiteral("cuenta.txt"));
        // A missing or unreadable file counts as 0, so a script that never ran reads as zero.
        return f.open(QIODevice::ReadOnly) ? f.readAll().toInt() : 0;
    }
};

void tst_consola_temporizadores::primeraVezConRegistroLosTicsSin()
{
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    Contador(e);
    c.ActivaTimer1(20, "/t.qsc");
    // La primera vez corre dentro de la llamada, con el registro encendido.
    QCOMPARE(Cuenta(e), 1);
    QCOMPARE(e.Valores(QStringLiteral("Packetes")).size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(Cuenta(e) >= 4, kPlazo);
    QCOMPARE(e.Valores(QStringLiteral("Packetes")).size(), 1);
    QVERIFY(c.registroActivo);
    QCOMPARE(int(c.temporizadores.size()), 1);
    QTimer *t = c.temporizadores.front();
    QCOMPARE(t->objectName(), QStringLiteral("/t.qsc"));
    QVERIFY(t->isActive());
    QVERIFY(!t->isSingleShot());
    // The timer has no Qt parent, so it is reached only through the temporizadores list.
    QVERIFY(!t->parent());
}

void tst_consola_temporizadores::dosParaLaMismaRuta()
{
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    Contador(e);
    // A one-minute interval means only the two immediate runs happen during the test; a second
    // call for the same path adds a separate timer.
    c.ActivaTimer1(60000, "/t.qsc");
    c.ActivaTimer1(60000, "/t.qsc");
    QCOMPARE(Cuenta(e), 2);
    QCOMPARE(int(c.temporizadores.size()), 2);
    QVERIFY(c.temporizadores[0] != c.temporizadores[1]);
    QVERIFY(c.temporizadores[0]->isActive() && c.temporizadores[1]->isActive());
}

void tst_consola_temporizadores::elInterruptorVuelveComoEstaba_data()
{
    QTest::addColumn<bool>("antes");
    QTest::newRow("encendido") << true;
    QTest::newRow("apagado") << false;
}

void tst_consola_temporizadores::elInterruptorVuelveComoEstaba()
{
    QFETCH(bool, antes);
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    Contador(e);
    c.ActivaTimer1(10, "/t.qsc");
    // The switch is changed after the logged first run, so every tick has to restore this value,
    // whether true or false.
    c.registroActivo = antes;
    const int desde = Cuenta(e);
    QTRY_VERIFY_WITH_TIMEOUT(Cuenta(e) >= desde + 2, kPlazo);
    QCOMPARE(bool(c.registroActivo), antes);
}

void tst_consola_temporizadores::ticsAnidados()
{
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    Contador(e);
    // El tic de fuera deja correr los eventos: el de dentro llega anidado.
    e.Escribir(QStringLiteral("fuera.qsc"), "#espera 30; #packts p;");
    c.ActivaTimer1(5, "/fuera.qsc");
    c.ActivaTimer1(5, "/t.qsc");
    const int entradas = e.Valores(QStringLiteral("Packetes")).size();
    // One entry each from the two immediate first runs.
    QCOMPARE(entradas, 2);
    const int desde = Cuenta(e);
    QTRY_VERIFY_WITH_TIMEOUT(Cuenta(e) >= desde + 5, kPlazo);
    QCOMPARE(e.Valores(QStringLiteral("Packetes")).size(), entradas);
    // The timers are stopped before the switch is checked, so no tick is still running when it is
    // read.
    for (QTimer *t : c.temporizadores)
        t->stop();
    QVERIFY(c.registroActivo);
}

void tst_consola_temporizadores::hazTickDesdeUnScript()
{
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    Contador(e);
    e.Escribir(QStringLiteral("arranca.qsc"), "#hazTick 20 \"/t.qsc\"; #echo \"hecho\";");
    // "#hazTick" runs t.qsc once immediately, giving a count of 1 before "hecho" is echoed.
    QCOMPARE(c.InterpretarRutaParcial("/arranca.qsc", "", true), std::string("hecho"));
    QCOMPARE(Cuenta(e), 1);
    QTRY_VERIFY_WITH_TIMEOUT(Cuenta(e) >= 3, kPlazo);
}

void tst_consola_temporizadores::intervalosRaros_data()
{
    QTest::addColumn<int>("intervalo");
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<bool>("late");
    QTest::newRow("cero") << 0 << "/t.qsc" << true;
    QTest::newRow("negativo") << -5 << "/t.qsc" << false;
    QTest::newRow("ruta que no existe") << 5 << "/nada.qsc" << true;
}

void tst_consola_temporizadores::intervalosRaros()
{
    QFETCH(int, intervalo);
    QFETCH(QString, ruta);
    QFETCH(bool, late);
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    Contador(e);
    e.Escribir(QStringLiteral("index.html"), "hola");
    // This must be registered before the call, because the toolkit warns about a negative interval
    // when the timer is started.
    if (!late)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("negative intervals"));
    c.ActivaTimer1(intervalo, ruta.toStdString());
    // Con un intervalo negativo el toolkit no le da temporizador: no late nunca.
    QCOMPARE(c.temporizadores.front()->timerId() > 0, late);
    // Aunque lata sin parar, el servidor sigue contestando.
    c.AbreTCP();
    QVERIFY(e.Pedir("GET /index.html HTTP/1.0\r\n\r\n").endsWith("hola"));
    // Only t.qsc changes the count, and a missing path only proves that the timer fires.
    if (ruta == "/t.qsc" && late)
        QTRY_VERIFY_WITH_TIMEOUT(Cuenta(e) >= 5, kPlazo);
    // With a negative interval, the single run comes from the call itself.
    if (!late)
        QCOMPARE(Cuenta(e), 1);
}

QTEST_MAIN(tst_consola_temporizadores)
#include "tst_consola_temporizadores.moc"
