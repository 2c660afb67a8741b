/*
 * Checks the CONSOLA dialog from outside: its meta-object slot table, what construction leaves
 * behind with and without the user folder, how reiniciar decides whether to run the start script,
 * and the fixed window. Most cases build an EntornoConsola and inspect the console it owns,
 * together with the event log it exposes through Registro and Valores. The slot table test depends
 * on declaration order. Adding, removing or reordering a slot in CONSOLA shifts every later id and
 * changes the total of 71, which is checked in two places.
 */
#include "entorno_consola.h"

#include <QMetaMethod>
#include <QPushButton>

// Una consola que apunta las rutas que le piden ejecutar en lugar de ejecutarlas.
class ConsolaContada : public CONSOLA
{
public:
    // Overrides the console's interpreter entry point so reiniciar can be observed without running
    // any script. Each call appends one record and returns a fixed string that nothing here reads.
    std::string InterpretarRutaParcial(std::string ruta, std::string parametros = "",
                                       bool usarCache = true) override
    {
        // Joins the three arguments into one record; for example, path "/init.qsc" with no
        // parameters and cache on becomes "/init.qsc||1", the form compared in
        // reiniciarEjecutaInitMientrasNoHayPaquetes.
        rutas.push_back(ruta + "|" + parametros + "|" + (usarCache ? "1" : "0"));
        return "salida";
    }
    // One record per call, in call order; stays empty when reiniciar never reaches the
    // interpreter.
    std::vector<std::string> rutas;
};

// La consola: su tabla de ranuras, su arranque y su ventana.
class tst_consola final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { IniciarRecursos(); }

    // Each row pairs a position after the class's own method offset with the expected normalized
    // signature and return type name.
    void tablaDeRanuras_data();
    void tablaDeRanuras();
    void soloRanurasPublicasYSinSenales();

    void arranqueSinCarpeta();
    void arranqueConCarpetaSinInit();
    void ventanaFijaSinBotonDeCerrar();
    void reiniciarEjecutaInitMientrasNoHayPaquetes();
};

void tst_consola::tablaDeRanuras_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("firma");
    QTest::addColumn<QByteArray>("devuelve");

    // Order matters: the row id is the slot's index relative to methodOffset. Shorter overloads
    // such as the three InterpretarRutaParcial rows are the separate entries moc emits for each
    // omitted trailing default parameter.
    const char *const tabla[][2] = {
        {"newConnection()", "void"},
        {"readFortune()", "void"},
        {"startBroadcasting()", "void"},
        {"stopBroadcasting()", "void"},
        {"broadcastDatagram()", "void"},
        {"DataArrival()", "void"},
        {"RootZZexiste()", "bool"},
        {"RootZZSin()", "QString"},
        {"RootZZ()", "std::string"},
        {"MostrarRootZZ()", "void"},
        {"mostrarNombreUsuario()", "std::string"},
        {"aboutToQuit()", "void"},
        {"closes()", "void"},
        {"minimis()", "void"},
        {"CrearNotifi()", "uint"},
        {"MostrarNotifi(uint,QString,QIcon)", "bool"},
        {"CerrarNotifi(uint)", "bool"},
        {"MostrarGlobo(uint,QString,QString,int)", "bool"},
        {"MostrarGlobo(uint,QString,QString)", "bool"},
        {"CerrarGlobo(uint)", "bool"},
        {"iconActivated(QSystemTrayIcon::ActivationReason)", "void"},
        {"sliderEntornoMoved()", "void"},
        {"sliderEntornoMoved(int)", "void"},
        {"checkBoxEntornoClicked()", "void"},
        {"checkBoxEntornoClicked(bool)", "void"},
        {"CambiarUINotifi()", "void"},
        {"CerrarUINotifi()", "void"},
        {"quitarGlobos()", "void"},
        {"UISentenciar()", "void"},
        {"UICompilar()", "void"},
        {"UIArbolizar()", "void"},
        {"UIInterpretar()", "void"},
        {"localizaPacketes()", "void"},
        {"ActualizaPack()", "void"},
        {"EstaInstaladoPackete(std::string)", "bool"},
        {"reiniciar()", "void"},
        {"hayCache(std::string)", "COLLECTION*"},
        {"tenCache(COLLECTION*)", "bool"},
        {"VaciarCache(std::string)", "void"},
        {"VaciarCaches()", "void"},
        {"accionCore(std::string,std::string,std::string,std::string)", "void"},
        {"msgbox(std::string)", "void"},
        {"msglobo(std::string,std::string)", "void"},
        {"InterpretarRutaParcial(std::string,std::string,bool)", "std::string"},
        {"InterpretarRutaParcial(std::string,std::string)", "std::string"},
        {"InterpretarRutaParcial(std::string)", "std::string"},
        {"meterGET_POST(INTERPR*,std::string)", "void"},
        {"HacerDirectorioEnRoot(std::string)", "void"},
        {"HacerDirectorio(std::string)", "bool"},
        {"dimeTCPort()", "long"},
        {"CambiarURLICO(std::string)", "void"},
        {"damePacketesSTR()", "std::string"},
        {"CierraTCP()", "void"},
        {"AbreTCP()", "void"},
        {"getHostByName(QString)", "QHostAddress"},
        {"dameSocke(long)", "QUdpSocket*"},
        {"ultimoScoke()", "long"},
        {"crearSocke(long)", "void"},
        {"borraSocke(long)", "void"},
        {"sacarSockString(long)", "std::string"},
        {"ActivaTimer1(long,std::string)", "void"},
        {"Timer1_Timer()", "void"},
        {"itemExpanded(QTreeWidgetItem*)", "void"},
        {"LeerArchivoBytes(std::string)", "QByteArray"},
        {"LeerArchivo(std::string,std::string)", "std::string"},
        {"LeerArchivo(std::string)", "std::string"},
        {"GuardarArchivoBytes(QByteArray,std::string)", "void"},
        {"GuardarArchivo(std::string,std::string,std::string)", "void"},
        {"GuardarArchivo(std::string,std::string)", "void"},
        {"BorrarArchivo(std::string)", "void"},
        {"CerrarBienvenida()", "void"},
    };
    // Guards the table itself, so a dropped or duplicated row fails here rather than as a shifted
    // comparison in every later row.
    QCOMPARE(int(std::size(tabla)), 71);
    // The signature doubles as the row name, which keeps failures readable.
    for (int id = 0; id < int(std::size(tabla)); ++id)
        QTest::newRow(tabla[id][0]) << id << QByteArray(tabla[id][0]) << QByteArray(tabla[id][1]);
}

void tst_consola::tablaDeRanuras()
{
    QFETCH(int, id);
    QFETCH(QByteArray, firma);
    QFETCH(QByteArray, devuelve);

    const QMetaObject &meta = CONSOLA::staticMetaObject;
    // Checked in every row, so a slot added anywhere fails all rows, not only the last.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 71);
    const QMetaMethod ranura = meta.method(meta.methodOffset() + id);
    QCOMPARE(ranura.methodSignature(), firma);
    // typeName gives the return type as spelled in the declaration, so "std::string" and
    // "COLLECTION*" must match that spelling exactly.
    QCOMPARE(QByteArray(ranura.typeName()), devuelve);
    // Together with the count, this shows CONSOLA declares no signals of its own: each of its 71
    // own methods is a slot.
    QCOMPARE(ranura.methodType(), QMetaMethod::Slot);
}

void tst_consola::soloRanurasPublicasYSinSenales()
{
    const QMetaObject &meta = CONSOLA::staticMetaObject;
    QCOMPARE(QByteArray(meta.className()), QByteArray("CONSOLA"));
    QCOMPARE(QByteArray(meta.superClass()->className()), QByteArray("QDialog"));
    // Starts at methodOffset so inherited QDialog and QObject methods, some of which are not
    // public, are skipped.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        QCOMPARE(meta.method(i).access(), QMetaMethod::Public);
}

void tst_consola::arranqueSinCarpeta()
{
    // Default construction leaves the user folder absent, which sends startup down the welcome
    // path.
    EntornoConsola e;
    CONSOLA &c = *e.consola;

    // Sin bandeja (offscreen) la ventana se ve, y no hay notificaciones.
    QVERIFY(c.isVisible());
    QCOMPARE(c.notificacionPrincipal, 0u);
    QVERIFY(c.notificaciones.empty());
    QVERIFY(c.registroActivo);
    // Zero port, a server not listening and a stopped timer show that construction starts no
    // network activity.
    QCOMPARE(c.puertoTcp, 0L);
    QVERIFY(c.urlBandeja.empty());
    QCOMPARE(c.contadorDifusion, 1);
    QVERIFY(c.socketDifusion && c.socketDifusion->parent() == &c);
    QVERIFY(c.temporizadorDifusion && !c.temporizadorDifusion->isActive());
    QVERIFY(!c.servidorTcp.isListening());
    // Sin carpeta se abre la bienvenida, que pide la lista de paquetes.
    QVERIFY(c.bienvenida != nullptr);

    const auto registro = e.Registro();
    // Exactly three entries, in this order: the welcome request, the missing-folder notice, then
    // the start record. Any extra log call during construction breaks this count.
    QCOMPARE(int(registro.size()), 3);
    QCOMPARE(registro[0].evento, QStringLiteral("Bienvenido"));
    QCOMPARE(registro[0].valor, QStringLiteral("Solicitado:\nPACKS"));
    QCOMPARE(registro[1].evento, QStringLiteral("RootZZ"));
    // Built from Latin-1 so the accented byte becomes the single character the console logs,
    // whatever the source file's encoding.
    QCOMPARE(registro[1].valor, QString::fromLatin1("No se encontr\xF3 el directorio RootZZ."));
    QCOMPARE(registro[2].evento, QStringLiteral("Inicio"));

    // Ni la comprobación ni el arranque crean la carpeta.
    QVERIFY(!QDir(e.Raiz()).exists());
    QVERIFY(!c.RootZZexiste());
    // RootZZSin only computes the path from the home directory; unlike RootZZ it neither creates
    // the folder nor changes RootZZexiste.
    QCOMPARE(c.RootZZSin(), QDir::homePath() + QStringLiteral("/.ZeltZelt/"));
    QCOMPARE(c.packetes.Cantidad(), 0u);
}

void tst_consola::arranqueConCarpetaSinInit()
{
    // Constructed with true and the name "uno", the console starts with exactly that package and
    // logs no RootZZ notice, the reverse of arranqueSinCarpeta.
    EntornoConsola e(true, {QStringLiteral("uno")});
    CONSOLA &c = *e.consola;

    QVERIFY(e.Valores(QStringLiteral("RootZZ")).isEmpty());
    QCOMPARE(c.packetes.Cantidad(), 1u);
    QCOMPARE(c.packetes.Item(0)->texto, std::string("uno"));

    // Con paquetes ya vistos, reiniciar solo vuelve a mirar la carpeta.
    QDir().mkpath(e.Raiz() + QStringLiteral("dos"));
    c.reiniciar();
    QCOMPARE(c.packetes.Cantidad(), 2u);
    // "uno" moves to index 1 because the list is sorted and "dos" comes first.
    QCOMPARE(c.packetes.Item(1)->texto, std::string("uno"));
}

void tst_consola::reiniciarEjecutaInitMientrasNoHayPaquetes()
{
    QTemporaryDir casa;
    // HOME must be set before the console exists, since the folder path comes from QDir::homePath;
    // TMPDIR keeps temporary files inside the same disposable directory.
    qputenv("HOME", casa.path().toLocal8Bit());
    qputenv("TMPDIR", casa.path().toLocal8Bit());
    // Built directly rather than through EntornoConsola, so the override is in place for every
    // reiniciar call.
    ConsolaContada c;
    const std::string init = "/init.qsc||1";

    // Sin carpeta: ni paquetes ni script, y el aviso cada vez.
    c.reiniciar();
    QVERIFY(c.rutas.empty());

    // Carpeta vacía: cada reinicio vuelve a ejecutar el script de inicio.
    QDir().mkpath(casa.path() + QStringLiteral("/.ZeltZelt"));
    c.reiniciar();
    c.reiniciar();
    // Two calls give two records: with the folder present but no packages, the script is not
    // remembered as already run.
    QCOMPARE(c.rutas, std::vector<std::string>({init, init}));

    // Con un paquete: el primer reinicio lo ejecuta, los siguientes solo miran la carpeta.
    QDir().mkpath(casa.path() + QStringLiteral("/.ZeltZelt/paquete"));
    c.reiniciar();
    QCOMPARE(c.packetes.Cantidad(), 1u);
    QDir().mkpath(casa.path() + QStringLiteral("/.ZeltZelt/otro"));
    c.reiniciar();
    // Trace: two records come from the empty folder and one from the first reinicio with
    // "paquete". The call after "otro" adds none but still re-lists, which gives 2 packages.
    QCOMPARE(c.rutas.size(), std::size_t(3));
    QCOMPARE(c.packetes.Cantidad(), 2u);
}

void tst_consola::ventanaFijaSinBotonDeCerrar()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    // Minimum and maximum equal to the current size make the dialog non-resizable, so a layout
    // change that alters the size breaks all three checks.
    QCOMPARE(c.size(), QSize(520, 396));
    QCOMPARE(c.minimumSize(), QSize(520, 396));
    QCOMPARE(c.maximumSize(), QSize(520, 396));
    QVERIFY(c.isWindow());
    const Qt::WindowFlags f = c.windowFlags();
    QVERIFY(f.testFlag(Qt::WindowTitleHint));
    // CustomizeWindowHint is what lets the missing close, system-menu and minimize hints take
    // effect; without it the platform adds its default decorations.
    QVERIFY(f.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!f.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!f.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!f.testFlag(Qt::WindowMinimizeButtonHint));
    QCOMPARE(c.windowTitle(), QStringLiteral("Consola Quib(Zelt)"));

    // "Ocultar consola" la esconde; Escape también (el diálogo no se toca).
    e.Widget<QPushButton>("minButton")->click();
    QVERIFY(!c.isVisible());
    c.show();
    QTest::keyClick(&c, Qt::Key_Escape);
    QVERIFY(!c.isVisible());
}

QTEST_MAIN(tst_consola)
#include "tst_consola.moc"
