#include "entorno_consola.h"

#include "hilovek.h"

#include <QApplication>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

// Los hilos de trabajo con la consola de verdad: lo que piden sus scripts se
// hace en el hilo de la interfaz, y ni una ejecución que acaba antes ni una
// consola que se va dejan a nadie colgado.
class tst_consola_hilos final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { IniciarRecursos(); }
    void cleanup() { QVERIFY(HiloVEK::EsperarTodos(kPlazo)); }

    void serviciosEnElHiloDeLaInterfaz();
    void laEjecucionAcabaAntes();
    void laConsolaSeVaConHilosVivos();

private:
    // Arranca la ruta en un hilo y espera, con "#espera", a que entregue (o se
    // agote la paciencia: vueltas de 5 ms o más, hasta el plazo de la prueba).
    static QByteArray Esperar(const QByteArray &ruta)
    {
        return "#hilo \"" + ruta
                + "\" \"a=1\" n;\n"
                  "f = 0;\n"
                  "vueltas = 0;\n"
                  "#repite{\n"
                  "   #hilofin n f;\n"
                  "   #si( f ){\n"
                  "       #sal 3;\n"
                  "   }\n"
                  "   #sisal;\n"
                  "   #espera 5;\n"
                  "   vueltas = vueltas + 1;\n"
                  "   #si( vueltas >> "
                + QByteArray::number(kPlazo / 5)
                + " ){\n"
                  "       #sal 3;\n"
                  "   }\n"
                  "   #sisal;\n"
                  "}\n"
                  "#hiloret n r;\n"
                  "#echo f & \"|\" & r;\n";
    }
};

void tst_consola_hilos::serviciosEnElHiloDeLaInterfaz()
{
    EntornoConsola e(true, {QStringLiteral("uno"), QStringLiteral("dos")});
    CONSOLA &c = *e.consola;
    e.Escribir(QStringLiteral("t.qsc"), "#echo \"\";");
    e.Escribir(QStringLiteral("w.qsc"),
            "#packts p; #hazsock 3; #quesock q; #hazTick 60000 \"/t.qsc\";\n"
            "#accionCore \"/t.qsc\" \"desde un hilo\" \"\" \"\";\n"
            "#echo p & q & $S_a;");
    e.Escribir(QStringLiteral("inicio.qsc"), Esperar("/w.qsc"));
    QCOMPARE(c.InterpretarRutaParcial("/inicio.qsc", "", true), std::string("1|dos:uno:31"));
    // Lo que el script del hilo hizo existe en el hilo de la interfaz.
    QThread *gui = QThread::currentThread();
    QVERIFY(c.dameSocke(3));
    QCOMPARE(c.dameSocke(3)->thread(), gui);
    QCOMPARE(int(c.temporizadores.size()), 1);
    QCOMPARE(c.temporizadores.front()->thread(), gui);
    QWidget *dialogo = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QStringLiteral("Confirme la siguiente acción:"))
            dialogo = w;
    QVERIFY(dialogo);
    QCOMPARE(dialogo->thread(), gui);
    // Y sus entradas llegan al registro.
    QCOMPARE(e.Valores(QStringLiteral("Sockes")), QStringList({QStringLiteral("Creado socke #3")}));
    QCOMPARE(e.Valores(QStringLiteral("Packetes")).size(), 1);
    dialogo->findChild<QPushButton *>(QStringLiteral("pushButton_2"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialogo->isVisible(), kPlazo);
}

void tst_consola_hilos::laEjecucionAcabaAntes()
{
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    e.Escribir(QStringLiteral("lento.qsc"), "#espera 200; #packts p; #echo \"tarde\";");
    e.Escribir(QStringLiteral("inicio.qsc"), "#hilo \"/lento.qsc\" \"\" n; #hilofin n f; #echo f;");
    QCOMPARE(c.InterpretarRutaParcial("/inicio.qsc", "", true), std::string("0"));
    // El hilo acaba después, con la interfaz libre, y su entrada llega igual.
    QTRY_COMPARE_WITH_TIMEOUT(e.Valores(QStringLiteral("Packetes")).size(), 1, kPlazo);
}

void tst_consola_hilos::laConsolaSeVaConHilosVivos()
{
    auto e = std::make_unique<EntornoConsola>(true);
    e->Escribir(QStringLiteral("lento.qsc"),
            "#espera 300; #packts p; #hazsock 2; #ponsock \"127.0.0.1\" 9 p;");
    e->Escribir(QStringLiteral("inicio.qsc"), "#hilo \"/lento.qsc\";");
    e->consola->InterpretarRutaParcial("/inicio.qsc", "", true);
    QCOMPARE(HiloVEK::Corriendo(), 1);
    // La consola se va sin atender ya a nadie: lo que el hilo le pide después
    // no se hace, y el hilo acaba sin tocarla.
    e.reset();
    QCOMPARE(HiloVEK::Corriendo(), 0);
}

QTEST_MAIN(tst_consola_hilos)
#include "tst_consola_hilos.moc"
