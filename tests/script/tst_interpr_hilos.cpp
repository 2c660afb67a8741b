// Los hilos de trabajo de "#hilo": numeración por ejecución, entrega de la
// salida, parámetros, la ejecución que acaba antes que sus hilos, muchos
// hilos arrancados en un bucle y los que esperan en cola al salir.

#include "../plazo.h"
#include "consola_falsa.h"
#include "hilovek.h"
#include "interpr.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Espera, con "#espera", a que acaben los hilos n0 y n1 (o se agote la
// paciencia: vueltas de 5 ms o más, hasta el plazo de la prueba).
const std::string kEsperarDos = "vueltas = 0;\n"
                                "#repite{\n"
                                "   #hilofin n0 f0;\n"
                                "   #hilofin n1 f1;\n"
                                "   t = f0 + f1;\n"
                                "   #si( t >> 1 ){\n"
                                "       #sal 3;\n"
                                "   }\n"
                                "   #sisal;\n"
                                "   #espera 5;\n"
                                "   vueltas = vueltas + 1;\n"
                                "   #si( vueltas >> "
        + std::to_string(kPlazo / 5)
        + " ){\n"
          "       #sal 3;\n"
          "   }\n"
          "   #sisal;\n"
          "}\n"
          "#hiloret n0 r0;\n"
          "#hiloret n1 r1;\n"
          "#echo \"[\" & f0 & f1 & \"|\" & r0 & \"|\" & r1 & \"]\";\n";

std::string Correr(CONSOLA_FALSA &consola, const std::string &fuente)
{
    INTERPR interprete;
    interprete.consola = &consola;
    interprete.Interpretar(fuente, "");
    return interprete.salida;
}

bool Anotada(CONSOLA_FALSA &consola, const std::string &llamada)
{
    CONSOLA_FALSA::Bloqueo b(consola.cerrojo);
    return std::find(consola.llamadas.begin(), consola.llamadas.end(), llamada)
            != consola.llamadas.end();
}

std::atomic<int> esperasASiMismo{0};
QtMessageHandler manejadorAnterior = nullptr;

void VigilarAvisos(QtMsgType tipo, const QMessageLogContext &contexto, const QString &texto)
{
    if (texto.contains(QLatin1String("tried to wait on itself")))
        ++esperasASiMismo;
    manejadorAnterior(tipo, contexto, texto);
}

} // namespace

class tst_interpr_hilos final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QVERIFY(HiloVEK::EsperarTodos(kPlazo)); }

    void entregaConParametros_data();
    void entregaConParametros();
    void numeracionPorEjecucion();
    void laEjecucionAcabaAntes();
    void hiloQueArrancaHilos();
    void milesEnUnBucle();
    void ningunoSeEsperaASiMismo();
    // La última: deja el registro de hilos cerrado para el resto del proceso.
    void trasCerrarNoArrancaLaCola();
};

void tst_interpr_hilos::entregaConParametros_data()
{
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("parámetros como $S_") << "/w.qsc"
                                         << "01[11|1-2|3-4]";
    QTest::newRow("ruta que no es un script") << "/nada.txt"
                                              << "01[11||]";
}

void tst_interpr_hilos::entregaConParametros()
{
    QFETCH(QString, ruta);
    QFETCH(QString, esperado);
    CONSOLA_FALSA consola;
    consola.scripts["/w.qsc"] = "#msgbox \"desde el hilo\";\n#echo $S_a & \"-\" & $S_b;";
    const std::string fuente = "#hilo \"" + ruta.toStdString() + "\" \"a=1&b=2\" n0;\n" + "#hilo \""
            + ruta.toStdString() + "\" \"a=3&b=4\" n1;\n#echo n0 & n1;\n" + kEsperarDos;
    QCOMPARE(QString::fromStdString(Correr(consola, fuente)), esperado);
    if (ruta == "/w.qsc") {
        // El script del hilo llega a la consola como cualquier otro.
        QVERIFY(Anotada(consola, "msgbox(desde el hilo)"));
        QVERIFY(Anotada(consola, "InterpretarRutaParcial(/w.qsc|a=1&b=2|1)"));
    }
}

void tst_interpr_hilos::numeracionPorEjecucion()
{
    CONSOLA_FALSA consola;
    consola.scripts["/w.qsc"] = "#echo \"w\";";
    const std::string fuente = "#hilo \"/w.qsc\" \"\" n0;\n#hilo \"/w.qsc\" \"\" n1;\n"
                               "#hilofin 7 nunca;\n#hiloret 7 nada;\n"
                               "#echo n0 & n1 & nunca & \"<\" & nada & \">\";\n";
    // Cada ejecución cuenta sus hilos desde 0.
    QCOMPARE(Correr(consola, fuente), std::string("010<>"));
    QCOMPARE(Correr(consola, fuente), std::string("010<>"));
}

void tst_interpr_hilos::laEjecucionAcabaAntes()
{
    CONSOLA_FALSA consola;
    consola.scripts["/lento.qsc"] = "#espera 300;\n#echo \"tarde\";";
    {
        auto interprete = std::make_unique<INTERPR>();
        interprete->consola = &consola;
        interprete->Interpretar("#hilo \"/lento.qsc\" \"\" n;\n#hilofin n f;\n#echo f;", "");
        QCOMPARE(interprete->salida, std::string("0"));
        // El intérprete se destruye con su hilo aún corriendo: el hilo no lo toca
        // (la pasada con AddressSanitizer lo vigila).
    }
    QVERIFY(HiloVEK::EsperarTodos(kPlazo));
    QVERIFY(Anotada(consola, "InterpretarRutaParcial(/lento.qsc||1)"));
}

void tst_interpr_hilos::hiloQueArrancaHilos()
{
    CONSOLA_FALSA consola;
    consola.scripts["/hoja.qsc"] = "#echo \"hoja\" & $S_n;";
    consola.scripts["/rama.qsc"] = std::string("#hilo \"/hoja.qsc\" \"n=1\" n0;\n")
            + "#hilo \"/hoja.qsc\" \"n=2\" n1;\n" + kEsperarDos;
    consola.scripts["/tronco.qsc"]
            = std::string("#hilo \"/rama.qsc\" \"\" n0;\n#hilo \"/nada.qsc\" \"\" n1;\n")
            + kEsperarDos;
    QCOMPARE(consola.InterpretarRutaParcial("/tronco.qsc", "", true),
            std::string("[11|[11|hoja1|hoja2]|]"));
}

void tst_interpr_hilos::milesEnUnBucle()
{
    // Más hilos que el tope: los que sobran esperan su turno y todos entregan.
    const int cuantos = 3 * HiloVEK::kMaxCorriendo + 17;
    CONSOLA_FALSA consola;
    // "#rand" desde muchos hilos a la vez: la pasada con ThreadSanitizer lo vigila.
    consola.scripts["/uno.qsc"] = "#rand r 1 6;\n#espera 1;\n#echo $S_i;";
    const std::string fuente = "i = 0;\n"
                               "#repite{\n"
                               "   p = \"i=\" & i;\n"
                               "   #hilo \"/uno.qsc\" p;\n"
                               "   i = i + 1;\n"
                               "   #si( i >> "
            + std::to_string(cuantos - 1)
            + " ){\n"
              "       #sal 3;\n"
              "   }\n"
              "   #sisal;\n"
              "}\n";
    INTERPR interprete;
    interprete.consola = &consola;
    // Sin Interpretar, que al acabar los desligaría: las sentencias van sueltas.
    COMPILADOR compilador;
    compilador.Compilar(fuente);
    interprete.cadenas = &compilador.cadenas;
    interprete.numeros = &compilador.numeros;
    interprete.EjecutarBloque(&compilador.codigo);
    QVERIFY(HiloVEK::EsperarTodos(kPlazo));
    QVERIFY(HiloVEK::PicoCorriendo() <= HiloVEK::kMaxCorriendo);
    QMutexLocker bloqueo(&INTERPR::cerrojoHilos());
    QCOMPARE(int(interprete.hilos.size()), cuantos);
    QCOMPARE(int(interprete.hilosTerminados.size()), cuantos);
    for (int i = 0; i < cuantos; ++i) {
        QCOMPARE(interprete.hilosTerminados[uint32_t(i)], 1);
        QCOMPARE(interprete.resultadosHilos[uint32_t(i)], std::to_string(i));
    }
}

void tst_interpr_hilos::ningunoSeEsperaASiMismo()
{
    // Muchas ejecuciones cortas, cada una con un hilo que acaba más o menos
    // cuando ella: a veces la ejecución lo da por reclamable justo tras su
    // entrega, antes de que el hilo salga de su run().
    CONSOLA_FALSA consola;
    consola.scripts["/v.qsc"] = "#echo 1;";
    esperasASiMismo = 0;
    manejadorAnterior = qInstallMessageHandler(VigilarAvisos);
    std::vector<std::thread> padres;
    for (int p = 0; p < 4; ++p) {
        padres.emplace_back([&consola, p] {
            for (int i = 0; i < 1000; ++i) {
                // Una vuelta de largo distinto cada vez, para barrer el momento.
                const std::string fuente = "#hilo \"/v.qsc\";\ni = 0;\n#repite{\n   i = i + 1;\n"
                                           "   #si( i >> "
                        + std::to_string((i * 7 + p) % 30)
                        + " ){\n       #sal 3;\n   }\n   #sisal;\n}\n";
                Correr(consola, fuente);
            }
        });
    }
    for (std::thread &padre : padres)
        padre.join();
    QVERIFY(HiloVEK::EsperarTodos(kPlazo));
    qInstallMessageHandler(manejadorAnterior);
    QCOMPARE(esperasASiMismo.load(), 0);
}

void tst_interpr_hilos::trasCerrarNoArrancaLaCola()
{
    CONSOLA_FALSA consola;
    // Los primeros ocupan todos los sitios hasta el cierre; los de la cola no
    // deben llegar a correr.
    consola.scripts["/retiene.qsc"] = "#repite{\n   #espera 1000;\n}\n";
    consola.scripts["/cola.qsc"] = "#echo 1;";
    const std::string fuente = "i = 0;\n"
                               "#repite{\n"
                               "   #si( i >> "
            + std::to_string(HiloVEK::kMaxCorriendo - 1)
            + " ){\n"
              "       #hilo \"/cola.qsc\";\n"
              "   }\n"
              "   #si( i << "
            + std::to_string(HiloVEK::kMaxCorriendo)
            + " ){\n"
              "       #hilo \"/retiene.qsc\";\n"
              "   }\n"
              "   i = i + 1;\n"
              "   #si( i >> "
            + std::to_string(HiloVEK::kMaxCorriendo + 9)
            + " ){\n"
              "       #sal 3;\n"
              "   }\n"
              "   #sisal;\n"
              "}\n";
    Correr(consola, fuente);
    QCOMPARE(HiloVEK::Corriendo(), HiloVEK::kMaxCorriendo);
    // Como al salir del programa: se cierra el registro y luego la consola.
    QVERIFY(!HiloVEK::Cerrar(0));
    consola.EmpezarCierre();
    QVERIFY(HiloVEK::EsperarTodos(kPlazo));
    QCOMPARE(HiloVEK::Corriendo(), 0);
    QVERIFY(Anotada(consola, "InterpretarRutaParcial(/retiene.qsc||1)"));
    QVERIFY(!Anotada(consola, "InterpretarRutaParcial(/cola.qsc||1)"));
}

QTEST_GUILESS_MAIN(tst_interpr_hilos)
#include "tst_interpr_hilos.moc"
