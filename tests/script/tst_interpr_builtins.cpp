// Las palabras que llaman a la consola: qué servicio piden, con qué
// argumentos, y qué guardan en qué variable.

#include "consola_falsa.h"
#include "interpr.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

namespace {

// Joins the recorded console calls with ";" between them, so no calls give "" and a single call
// appears alone; the tables compare against this joined form.
std::string Unidas(const std::vector<std::string> &llamadas)
{
    std::string texto;
    for (const std::string &llamada : llamadas)
        texto += (texto.empty() ? "" : ";") + llamada;
    return texto;
}

// Una consola falsa sobre una carpeta temporal y un intérprete con variables
// de texto listas para usarlas de operandos.
struct Banco
{
    // La carpeta del usuario va dentro de otra propia: lo que escapara por
    // ".." caer�a en ella y no en la carpeta temporal que comparten todos.
    QTemporaryDir fuera;
    QString carpeta;
    CONSOLA_FALSA consola;
    INTERPR interprete;

    // Makes the "raiz" folder inside the temporary folder and points the fake console's root at it
    // with a trailing "/", so names from scripts are appended to it directly. The interpreter gets
    // the console before any line runs.
    Banco() : carpeta(fuera.path() + "/raiz")
    {
        QDir().mkpath(carpeta);
        consola.raiz = carpeta.toStdString() + "/";
        interprete.consola = &consola;
        // Operands for the table rows, all stored with the "#STRING" tag even when they hold
        // digits: "#hazTick mil r", for instance, turns into "ActivaTimer1(1000|/r.qsc)".
        const std::pair<const char *, const char *> variables[]
                = {{"x", "equis"}, {"y", "ye"}, {"r", "/r.qsc"}, {"p", "a=1"}, {"f", "datos/a.txt"},
                        {"k", "clave"}, {"h", "127.0.0.1"}, {"puerto", "5000"}, {"mil", "1000"},
                        {"siete", "7"}, {"dos", "2"}};
        for (const auto &variable : variables)
            interprete.PonerTexto(variable.first, "#STRING", variable.second);
    }
    // Corre una línea suelta, como la dejaría el compilador.
    void Linea(const std::string &linea)
    {
        // The raw line goes in as a one-item block through EjecutarBloque rather than through
        // Interpretar, so each call runs just that statement against the variables already set.
        COLLECTION lista;
        lista.AgregarTexto(linea);
        interprete.EjecutarBloque(&lista);
    }
    std::string Llamadas()
    {
        std::string texto = Unidas(consola.llamadas);
        const std::string raiz = consola.raiz;
        // Replaces every occurrence of the temporary root with "R/", so expected strings do not
        // depend on the temporary path: "LeerArchivo(<root>datos/a.txt|)" becomes
        // "LeerArchivo(R/datos/a.txt|)".
        for (size_t p; (p = texto.find(raiz)) != std::string::npos;)
            texto.replace(p, raiz.size(), "R/");
        return texto;
    }
    // ValorVariable's result is used directly, so the named variable must already exist.
    std::string Texto(const std::string &nombre) { return interprete.ValorVariable(nombre)->texto; }
};

// Each run gets a fresh interpreter and fake console, so no variables, sockets or output carry
// over between calls; only what the source printed is returned.
std::string Correr(const std::string &fuente)
{
    CONSOLA_FALSA consola;
    INTERPR interprete;
    interprete.consola = &consola;
    interprete.Interpretar(fuente, "");
    return interprete.salida;
}

// Filled by Capturar while it is installed as the Qt message handler; each message is appended
// unchanged.
QStringList mensajes;
void Capturar(QtMsgType, const QMessageLogContext &, const QString &mensaje)
{
    mensajes << mensaje;
}

} // namespace

class tst_interpr_builtins final : public QObject
{
    Q_OBJECT

private slots:
    void llamadasALaConsola_data();
    void llamadasALaConsola();
    void resultados_data();
    void resultados();
    void etiquetaDeLoGuardado_data();
    void etiquetaDeLoGuardado();
    void md5();
    void charat_data();
    void charat();
    void aleatorio();
    void hilosSinArrancar();
    void socketActual();
    void leesockIntentos();
    void ficherosConDosPuntos_data();
    void ficherosConDosPuntos();
    void escribirCreaLaCarpeta();
    void depuraTalCual();
    void esperaConTope();
    void sinConsola();
};

// Each row pairs a line with the exact calls the console receives, joined with ";". An empty
// expectation means the builtin made no call, as with "#accionCore" given three operands or
// "#supsock" with no socket chosen. "#leeDeFichero" and "#ponEnFichero" get the name joined to the
// root, while "#hazDir" passes it as written. "#ponsock" on a fresh interpreter first creates
// socket 0 and then sends through it.
void tst_interpr_builtins::llamadasALaConsola_data()
{
    QTest::addColumn<QString>("linea");
    QTest::addColumn<QString>("llamadas");
    QTest::newRow("#msgbox") << "#msgbox x"
                             << "msgbox(equis)";
    QTest::newRow("#msglob") << "#msglob x y"
                             << "msglobo(equis|ye)";
    QTest::newRow("#msglob sin texto") << "#msglob x"
                                       << "msglobo(equis|)";
    QTest::newRow("#msgnog") << "#msgnog"
                             << "quitarGlobos()";
    QTest::newRow("#accionCore") << "#accionCore r x y p"
                                 << "accionCore(/r.qsc|equis|ye|a=1)";
    QTest::newRow("#accionCore con 3") << "#accionCore r x y"
                                       << "";
    QTest::newRow("#hazTick") << "#hazTick mil r"
                              << "ActivaTimer1(1000|/r.qsc)";
    QTest::newRow("#ruta") << "#ruta r"
                           << "InterpretarRutaParcial(/r.qsc||1)";
    QTest::newRow("#ruta con parámetros") << "#ruta r p v"
                                          << "InterpretarRutaParcial(/r.qsc|a=1|1)";
    QTest::newRow("#sincache") << "#sincache"
                               << "VaciarCaches()";
    QTest::newRow("#sincache de una ruta") << "#sincache r"
                                           << "VaciarCache(/r.qsc)";
    QTest::newRow("#leeDeFichero") << "#leeDeFichero v f"
                                   << "LeerArchivo(R/datos/a.txt|)";
    QTest::newRow("#leeDeFichero con clave") << "#leeDeFichero v f k"
                                             << "LeerArchivo(R/datos/a.txt|clave)";
    QTest::newRow("#ponEnFichero") << "#ponEnFichero x f k"
                                   << "GuardarArchivo(equis|R/datos/a.txt|clave)";
    QTest::newRow("#ponEnFichero sin clave") << "#ponEnFichero x f"
                                             << "GuardarArchivo(equis|R/datos/a.txt|)";
    QTest::newRow("#hazDir") << "#hazDir f"
                             << "HacerDirectorioEnRoot(datos/a.txt)";
    QTest::newRow("#hazsock") << "#hazsock siete"
                              << "crearSocke(7)";
    QTest::newRow("#hazsock sin número") << "#hazsock"
                                         << "crearSocke(0)";
    QTest::newRow("#supsock") << "#supsock siete"
                              << "borraSocke(7)";
    QTest::newRow("#supsock sin elegido") << "#supsock"
                                          << "";
    QTest::newRow("#ponsock")
            << "#ponsock h puerto x"
            << "crearSocke(0);getHostByName(127.0.0.1);enviarDatagrama(0|equis|127.0.0.1|5000)";
    QTest::newRow("#leesock") << "#leesock v"
                              << "sacarSockString(0)";
    QTest::newRow("#ponTCP") << "#ponTCP"
                             << "AbreTCP()";
    QTest::newRow("#supTCP") << "#supTCP"
                             << "CierraTCP()";
    QTest::newRow("#packts") << "#packts v"
                             << "damePacketesSTR()";
    QTest::newRow("#urlcli") << "#urlcli x"
                             << "CambiarURLICO(equis)";
}

void tst_interpr_builtins::llamadasALaConsola()
{
    QFETCH(QString, linea);
    QFETCH(QString, llamadas);
    Banco banco;
    banco.Linea(linea.toStdString());
    QCOMPARE(QString::fromStdString(banco.Llamadas()), llamadas);
}

// With one operand "#urlenc" and "#urldec" rewrite the variable in place; with two, the
// destination comes first and the source is left as it was. In "#queTCP abierto" the expected
// "10240" is "1024" printed while open, followed by "0" after "#supTCP".
void tst_interpr_builtins::resultados_data()
{
    QTest::addColumn<QString>("fuente");
    QTest::addColumn<QString>("salida");
    QTest::newRow("#urlenc") << "x = \"a b\"; #urlenc x; #echo x;"
                             << "a%20b";
    QTest::newRow("#urldec") << "x = \"a%20b\"; #urldec y x; #echo y & \"|\" & x;"
                             << "a b|a%20b";
    QTest::newRow("#urldec de sí misma") << "x = \"a+b%41\"; #urldec x; #echo x;"
                                         << "a bA";
    QTest::newRow("#urlenc en otra") << "x = \"f(x)=1\"; #urlenc y x; #echo y;"
                                     << "f(x)%3D1";
    QTest::newRow("#packts") << "#packts v; #echo v;"
                             << "uno:dos:";
    QTest::newRow("#queTCP cerrado") << "#queTCP p; #echo p;"
                                     << "0";
    QTest::newRow("#queTCP abierto") << "#ponTCP; #queTCP p; #echo p; #supTCP; #queTCP p; #echo p;"
                                     << "10240";
    QTest::newRow("#ruta guarda la salida")
            << "#ruta \"/hola.qsc\" \"n=5\" v; #echo \"[\" & v & \"]\";"
            << "[hola 5]";
    QTest::newRow("#ruta de algo que no es script")
            << "v = 1; #ruta \"/nada.txt\" \"a=1\" v; #echo \"[\" & v & \"]\";"
            << "[]";
    QTest::newRow("#leeDeFichero sin fichero") << "v = 1; #leeDeFichero v \"no.txt\"; #echo v;"
                                               << "";
    QTest::newRow("#quesock sin socket") << "#quesock; #quesock q; #echo q;"
                                         << "<socket:0>0";
}

void tst_interpr_builtins::resultados()
{
    QFETCH(QString, fuente);
    QFETCH(QString, salida);
    CONSOLA_FALSA consola;
    // Serves the script for the "#ruta" rows: "$S_n" reads n from the parameter string "n=5", so
    // the output is "[hola 5]". The ".txt" route produces no script output and leaves v as "".
    consola.scripts["/hola.qsc"] = "#echo \"hola \" & $S_n;";
    INTERPR interprete;
    interprete.consola = &consola;
    interprete.Interpretar(fuente.toStdString(), "");
    QCOMPARE(QString::fromStdString(interprete.salida), salida);
}

void tst_interpr_builtins::etiquetaDeLoGuardado_data()
{
    // Lo num�rico se guarda como n�mero con "#UINT"; lo de texto, como texto
    // con "#STRING", aunque el texto sean cifras.
    QTest::addColumn<QString>("linea");
    // "clase" is the numeric tipo of the stored value: 2 for the "#UINT" rows and 1 for the
    // "#STRING" rows. "#haz" keeps whatever tag it is given, with tipo 2.
    QTest::addColumn<QString>("etiqueta");
    QTest::addColumn<int>("clase");
    QTest::newRow("#hilofin") << "#hilofin siete v" << "#UINT" << 2;
    QTest::newRow("#hiloret") << "#hiloret siete v" << "#STRING" << 1;
    QTest::newRow("#ruta") << "#ruta r p v" << "#STRING" << 1;
    QTest::newRow("#leeDeFichero") << "#leeDeFichero v f" << "#STRING" << 1;
    QTest::newRow("#quesock") << "#quesock v" << "#UINT" << 2;
    QTest::newRow("#leesock") << "#leesock v" << "#STRING" << 1;
    QTest::newRow("#queTCP") << "#queTCP v" << "#UINT" << 2;
    QTest::newRow("#rand") << "#rand v siete siete" << "#UINT" << 2;
    QTest::newRow("#charat") << "#charat v siete dos" << "#STRING" << 1;
    QTest::newRow("#charat fuera") << "#charat v siete siete" << "#STRING" << 1;
    QTest::newRow("#urldec") << "#urldec v siete" << "#STRING" << 1;
    QTest::newRow("#urlenc") << "#urlenc v siete" << "#STRING" << 1;
    QTest::newRow("#md5") << "#md5 siete v" << "#STRING" << 1;
    QTest::newRow("#timer") << "#timer v" << "#UINT" << 2;
    QTest::newRow("#packts") << "#packts v" << "#STRING" << 1;
    QTest::newRow("#haz") << "#haz v #cualquiera" << "#cualquiera" << 2;
}

void tst_interpr_builtins::etiquetaDeLoGuardado()
{
    QFETCH(QString, linea);
    QFETCH(QString, etiqueta);
    QFETCH(int, clase);
    Banco banco;
    // "siete" is redefined as "17", so "#charat v siete dos" takes position 2 of "17" and "#charat
    // v siete siete" asks for position 17, which is out of range. Both still store "#STRING".
    banco.interprete.PonerTexto("siete", "#STRING", "17");
    // One queued datagram, one file and one script give the reading builtins something to store.
    banco.consola.datagramas = {"5"};
    banco.consola.archivos[banco.consola.raiz + "datos/a.txt"] = "8";
    banco.consola.scripts["/r.qsc"] = "#echo 9;";
    // The made-up tag and the text "antes" let the checks below prove that both the tag and the
    // value were replaced.
    banco.interprete.PonerTexto("v", "#????", "antes");
    banco.Linea(linea.toStdString());
    // Tags and values are parallel lists, so the same index k selects the tag in tipos and the
    // value in valores.
    const int k = banco.interprete.BuscarVariable("v");
    QVERIFY(k >= 0);
    QCOMPARE(QString::fromStdString(banco.interprete.tipos.Item(k)->texto), etiqueta);
    QCOMPARE(int(banco.interprete.valores.Item(k)->tipo), clase);
    QVERIFY(banco.interprete.ValorVariable("v")->texto != "antes");
}

void tst_interpr_builtins::md5()
{
    // Primero el origen y luego el destino, al revés que "#urlenc".
    QCOMPARE(Correr("a = \"\"; #md5 a; #echo a;"), std::string("d41d8cd98f00b204e9800998ecf8427e"));
    QCOMPARE(Correr("a = \"abc\"; #md5 a b; #echo a & \" \" & b;"),
            std::string("abc 900150983cd24fb0d6963f7d28e17f72"));
    QCOMPARE(Correr("#md5 \"abc\" b; #echo b;"), std::string("900150983cd24fb0d6963f7d28e17f72"));
}

// Positions count from 1: in "abc", 1 gives "a" and 3 gives "c". Positions 0, 4, -1 and the int32
// minimum all give "" rather than failing.
void tst_interpr_builtins::charat_data()
{
    QTest::addColumn<QString>("posicion");
    QTest::addColumn<QString>("caracter");
    QTest::newRow("1") << "1"
                       << "a";
    QTest::newRow("3") << "3"
                       << "c";
    QTest::newRow("0") << "0"
                       << "";
    QTest::newRow("4") << "4"
                       << "";
    QTest::newRow("-1") << "0 - 1"
                        << "";
    QTest::newRow("mínimo") << "0 - 2147483647 - 1"
                            << "";
}

void tst_interpr_builtins::charat()
{
    QFETCH(QString, posicion);
    QFETCH(QString, caracter);
    // c starts as "antes", so an empty result proves it was overwritten with "" and not left
    // untouched.
    const std::string fuente = "c = \"antes\"; t = \"abc\"; p = " + posicion.toStdString()
            + "; #charat c t p; #echo \"[\" & c & \"]\";";
    QCOMPARE(QString::fromStdString(Correr(fuente)), "[" + caracter + "]");
}

void tst_interpr_builtins::aleatorio()
{
    QCOMPARE(Correr("#rand r 5 5; #echo r;"), std::string("5"));
    // Indexed by the result 1..6, so slot 0 stays unused. 300 draws must hit every face.
    bool visto[7] = {};
    for (int vez = 0; vez < 300; ++vez) {
        const int r = std::stoi(Correr("#rand r 1 6; #echo r;"));
        QVERIFY(r >= 1 && r <= 6);
        visto[r] = true;
    }
    for (int r = 1; r <= 6; ++r)
        QVERIFY(visto[r]);
    // Un rango vacío se toma al revés.
    for (int vez = 0; vez < 50; ++vez) {
        const int r = std::stoi(Correr("#rand r 6 1; #echo r;"));
        QVERIFY(r >= 1 && r <= 6);
    }
    // Calls Aleatorio directly at the int32 extremes. The full range only has to return, and
    // ranges of a single value at either end must give exactly that value.
    INTERPR interprete;
    for (int vez = 0; vez < 50; ++vez) {
        const int32_t r = interprete.Aleatorio(INT32_MIN, INT32_MAX);
        Q_UNUSED(r);
        QCOMPARE(interprete.Aleatorio(INT32_MAX, INT32_MAX), INT32_MAX);
        QCOMPARE(interprete.Aleatorio(INT32_MIN, INT32_MIN), INT32_MIN);
    }
    // "#timer" is compared with std::time seconds, with five seconds of slack for slow runs.
    const int32_t ahora = static_cast<int32_t>(std::time(nullptr));
    const int t = std::stoi(Correr("#timer t; #echo t;"));
    QVERIFY(t >= ahora && t <= ahora + 5);
}

void tst_interpr_builtins::hilosSinArrancar()
{
    CONSOLA_FALSA consola;
    INTERPR interprete;
    interprete.consola = &consola;
    // Thread 3 is preloaded as finished with the result "hecho", and 4294967295 as finished.
    // Thread 0 was never started, so it reports 0 and "". "m = 0 - 1" reaches the 4294967295 entry
    // and prints 1, giving "0[]1hecho1".
    interprete.hilosTerminados[3] = 1;
    interprete.resultadosHilos[3] = "hecho";
    interprete.hilosTerminados[4294967295u] = 1;
    interprete.Interpretar("#hilofin 0 f; #hiloret 0 r; #echo f & \"[\" & r & \"]\"; "
                           "#hilofin 3 f; #hiloret 3 r; #echo f & r; "
                           "m = 0 - 1; #hilofin m f; #echo f;",
            "");
    QCOMPARE(interprete.salida, std::string("0[]1hecho1"));
}

void tst_interpr_builtins::socketActual()
{
    Banco banco;
    for (const char *linea : {"#hazsock siete", "#quesock", "#supsock", "#quesock",
                 "#ponsock h puerto x", "#quesock q"})
        banco.Linea(linea);
    // "#supsock" keeps the current number at 7: both bare "#quesock" print "<socket:7>", and the
    // last one stores "7" in q.
    QCOMPARE(banco.interprete.salida, std::string("<socket:7><socket:7>"));
    QCOMPARE(banco.Texto("q"), std::string("7"));
    // Borrado el socket, "#ponsock" no manda nada hasta elegir otro.
    QCOMPARE(banco.Llamadas(), std::string("crearSocke(7);borraSocke(7);getHostByName(127.0.0.1)"));
    banco.Linea("#hazsock siete");
    banco.Linea("#ponsock h puerto x");
    // Choosing socket 7 again lets "#ponsock" send through it.
    QVERIFY(banco.Llamadas().find("enviarDatagrama(7|equis|127.0.0.1|5000)") != std::string::npos);
}

void tst_interpr_builtins::leesockIntentos()
{
    Banco banco;
    // With nothing queued, this line is expected to make exactly 2000 console calls and leave v
    // empty.
    banco.Linea("#leesock v dos");
    QCOMPARE(banco.consola.llamadas.size(), size_t(2000));
    QCOMPARE(banco.Texto("v"), std::string(""));
    banco.consola.llamadas.clear();
    banco.consola.datagramas = {"", "hola", "otro"};
    // An empty datagram counts as nothing read. Polling stops at the first non-empty one, after
    // two calls, so "otro" is never read.
    banco.Linea("#leesock v dos");
    QCOMPARE(banco.consola.llamadas.size(), size_t(2));
    QCOMPARE(banco.Texto("v"), std::string("hola"));
}

// A ".." path component is rejected whether it is split by "/" or "\\". Dots inside a name
// ("a..b", "...") and a lone "." are accepted.
void tst_interpr_builtins::ficherosConDosPuntos_data()
{
    QTest::addColumn<QString>("fichero");
    QTest::addColumn<bool>("rechazado");
    QTest::newRow("..") << ".." << true;
    QTest::newRow("../x") << "../x" << true;
    QTest::newRow("a/../../x") << "a/../../x" << true;
    QTest::newRow("..\\x") << "..\\x" << true;
    QTest::newRow("a\\..") << "a\\.." << true;
    QTest::newRow("/../x") << "/../x" << true;
    QTest::newRow("a..b/c") << "a..b/c" << false;
    QTest::newRow("...") << "..." << false;
    QTest::newRow("./x") << "./x" << false;
}

void tst_interpr_builtins::ficherosConDosPuntos()
{
    QFETCH(QString, fichero);
    QFETCH(bool, rechazado);
    Banco banco;
    banco.interprete.PonerTexto("n", "#STRING", fichero.toStdString());
    banco.interprete.PonerTexto("v", "#STRING", "antes");
    // The file is stored under the raw name, so an accepted read returns "leido".
    banco.consola.archivos[banco.consola.raiz + fichero.toStdString()] = "leido";
    banco.Linea("#leeDeFichero v n");
    banco.Linea("#ponEnFichero x n");
    banco.Linea("#hazDir n");
    // A rejected name makes none of the three builtins call the console and clears v to "". An
    // accepted name makes exactly three calls.
    if (rechazado) {
        QCOMPARE(banco.Llamadas(), std::string());
        QCOMPARE(banco.Texto("v"), std::string(""));
    } else {
        QCOMPARE(banco.consola.llamadas.size(), size_t(3));
        QCOMPARE(banco.Texto("v"), std::string("leido"));
    }
    // Only "raiz" may exist in the outer folder, so neither writing nor "#hazDir" created anything
    // above the root.
    QCOMPARE(QDir(banco.fuera.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({"raiz"}));
}

void tst_interpr_builtins::escribirCreaLaCarpeta()
{
    Banco banco;
    // The missing parent folders are created on the real disk under the root, while the file
    // contents go to the fake console.
    banco.Linea("#ponEnFichero x f");
    QVERIFY(QDir(banco.carpeta + "/datos").exists());
    QCOMPARE(banco.consola.archivos[banco.consola.raiz + "datos/a.txt"], std::string("equis"));
    // A leading "/" still resolves inside the root: this name creates "otra/sub" under the root
    // folder.
    banco.interprete.PonerTexto("g", "#STRING", "/otra/sub/b.txt");
    banco.Linea("#ponEnFichero x g");
    QVERIFY(QDir(banco.carpeta + "/otra/sub").exists());
}

void tst_interpr_builtins::depuraTalCual()
{
    mensajes.clear();
    // The previous handler is restored after the run. The expected messages show that "%"
    // sequences are passed through untouched, escaped quotes arrive as plain quotes, and a number
    // prints as "7".
    const QtMessageHandler antes = qInstallMessageHandler(Capturar);
    Correr("#depura \"100% %s %d \\\"x\\\"\"; #depura 7;");
    qInstallMessageHandler(antes);
    QCOMPARE(mensajes, QStringList({"100% %s %d \"x\"", "7"}));
}

void tst_interpr_builtins::esperaConTope()
{
    QElapsedTimer reloj;
    reloj.start();
    // Zero and negative waits return at once, so the whole run stays under 500 ms.
    Correr("#espera 0; x = 0 - 5; #espera x;");
    QVERIFY(reloj.elapsed() < 500);
    reloj.restart();
    // A 5000 wait is bounded: it lasts at least 990 ms but ends before 4000 ms.
    Correr("#espera 5000;");
    QVERIFY(reloj.elapsed() >= 990);
    QVERIFY(reloj.elapsed() < 4000);
}

void tst_interpr_builtins::sinConsola()
{
    INTERPR interprete;
    // No console is set, yet Interpretar still returns true and runs every statement: the output
    // ends with the bare "#quesock".
    QVERIFY(interprete.Interpretar("#msgbox \"a\"; #ruta \"/x.qsc\" \"\" v; #hazsock; "
                                   "#ponsock \"h\" 1 \"d\"; #leesock v; #leeDeFichero v \"a\"; "
                                   "#echo \"[\" & v & \"]\"; #quesock;",
            "/x.qsc"));
    QCOMPARE(interprete.salida, std::string("[0]<socket:0>"));
}

QTEST_APPLESS_MAIN(tst_interpr_builtins)
#include "tst_interpr_builtins.moc"
