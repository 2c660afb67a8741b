// El cierre del programa con páginas que esperan: "#espera", "#leesock" y
// "#depura" vuelven en cuanto empieza, y la ejecución que esperaba acaba en
// su siguiente sentencia, también en bucles que no esperan nada.

#include "../plazo.h"
#include "consola_falsa.h"
#include "interpr.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

bool Anotada(CONSOLA_FALSA &consola, const std::string &llamada)
{
    CONSOLA_FALSA::Bloqueo b(consola.cerrojo);
    return std::find(consola.llamadas.begin(), consola.llamadas.end(), llamada)
            != consola.llamadas.end();
}

size_t Cuantas(CONSOLA_FALSA &consola, const std::string &llamada)
{
    CONSOLA_FALSA::Bloqueo b(consola.cerrojo);
    return size_t(std::count(consola.llamadas.begin(), consola.llamadas.end(), llamada));
}

// Una página que corre en un hilo propio, como la del hilo de la interfaz
// mientras la señal llega por otro.
struct Pagina
{
    std::unique_ptr<CONSOLA_FALSA> consola = std::make_unique<CONSOLA_FALSA>();
    std::thread hilo;
    std::atomic<bool> acabada{false};
    std::string salida;

    void Correr(const std::string &fuente)
    {
        hilo = std::thread([this, fuente] {
            INTERPR interprete;
            interprete.consola = consola.get();
            interprete.Interpretar(fuente, "");
            salida = interprete.salida;
            acabada = true;
        });
    }
    ~Pagina()
    {
        if (acabada) {
            hilo.join();
            return;
        }
        // No acabó (la prueba ya ha fallado): se la suelta con su consola para
        // que las demás pruebas sigan.
        hilo.detach();
        (void)consola.release();
    }
};

// "#depura" en bucle llenaría la salida de la prueba.
void Callar(QtMsgType tipo, const QMessageLogContext &, const QString &texto)
{
    if (tipo != QtDebugMsg)
        fprintf(stderr, "%s\n", qPrintable(texto));
}

} // namespace

class tst_interpr_cierre final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { anterior = qInstallMessageHandler(Callar); }
    void cleanupTestCase() { qInstallMessageHandler(anterior); }

    void lasEsperasVuelven_data();
    void lasEsperasVuelven();
    void leesockConCuentaEnorme();
    void sinCierreNadaCambia();

private:
    QtMessageHandler anterior = nullptr;
};

void tst_interpr_cierre::lasEsperasVuelven_data()
{
    QTest::addColumn<QString>("fuente");
    // La llamada que dice que la página ya está esperando.
    QTest::addColumn<QString>("dentro");
    QTest::newRow("#espera en bucle")
            << "#repite{\n   #msgbox \"vuelta\";\n   #espera 1000;\n}\n#echo \"tras\";"
            << "msgbox(vuelta)";
    QTest::newRow("#leesock 0") << "#hazsock 1;\n#leesock d 0;\n#echo \"tras\";"
                                << "sacarSockString(1)";
    QTest::newRow("#leesock con la mayor cuenta")
            << "#hazsock 1;\n#leesock d 2147483647;\n#echo \"tras\";"
            << "sacarSockString(1)";
    QTest::newRow("#depura en bucle")
            << "#repite{\n   #msgbox \"vuelta\";\n   #depura \"x\";\n}\n#echo \"tras\";"
            << "msgbox(vuelta)";
    QTest::newRow("bucle sin esperas")
            << "#msgbox \"dentro\";\ni = 0;\n#repite{\n   i = i + 1;\n}\n#echo \"tras\";"
            << "msgbox(dentro)";
    // Cada "#ruta" vuelve enseguida; el bucle de fuera tiene que acabar igual.
    QTest::newRow("bucle de rutas que esperan")
            << "#repite{\n   #ruta \"/espera.qsc\";\n}\n#echo \"tras\";"
            << "InterpretarRutaParcial(/espera.qsc||1)";
}

void tst_interpr_cierre::lasEsperasVuelven()
{
    QFETCH(QString, fuente);
    QFETCH(QString, dentro);
    Pagina pagina;
    pagina.consola->scripts["/espera.qsc"] = "#espera 1000;";
    pagina.Correr(fuente.toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(Anotada(*pagina.consola, dentro.toStdString()), kPlazo);
    QVERIFY(!pagina.acabada);
    pagina.consola->EmpezarCierre();
    QTRY_VERIFY_WITH_TIMEOUT(pagina.acabada, kPlazo);
    // Lo que venía detrás de la espera ya no corre.
    QCOMPARE(pagina.salida, std::string());
}

void tst_interpr_cierre::leesockConCuentaEnorme()
{
    // 4294968 * 1000 en 32 bits da la vuelta a 704 intentos: una cuenta así
    // tiene que esperar más que una pequeña, no casi nada.
    Pagina pagina;
    pagina.Correr("#hazsock 1;\n#leesock d 4294968;\n#echo \"tras\";");
    QTRY_VERIFY_WITH_TIMEOUT(
            Cuantas(*pagina.consola, "sacarSockString(1)") > 5000 || pagina.acabada, kPlazo);
    QVERIFY(!pagina.acabada);
    pagina.consola->EmpezarCierre();
    QTRY_VERIFY_WITH_TIMEOUT(pagina.acabada, kPlazo);
}

void tst_interpr_cierre::sinCierreNadaCambia()
{
    // Con la consola viva las esperas y los bucles siguen como siempre.
    CONSOLA_FALSA consola;
    consola.datagramas = {"hola"};
    consola.scripts["/r.qsc"] = "#espera 1; #echo \"r\";";
    INTERPR interprete;
    interprete.consola = &consola;
    interprete.Interpretar("i = 0;\n#repite{\n   #ruta \"/r.qsc\" \"\" s;\n   #echo s;\n"
                           "   #espera 1;\n   #depura \"x\";\n   i = i + 1;\n"
                           "   #si( i >> 2 ){\n       #sal 3;\n   }\n   #sisal;\n}\n"
                           "#hazsock 1;\n#leesock d 0;\n#echo d;",
            "");
    QCOMPARE(interprete.salida, std::string("rrrhola"));
}

QTEST_GUILESS_MAIN(tst_interpr_cierre)
#include "tst_interpr_cierre.moc"
