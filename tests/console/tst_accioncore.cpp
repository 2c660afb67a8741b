/*
 * Tests the confirmation dialog that accionCore opens. Each test builds an EntornoConsola, calls
 * accionCore with a path, a description, extra text and parameters, then finds the dialog among
 * the visible top-level widgets by its title. It presses the buttons, found by object name, and
 * reads the script's output files through Leer to see whether "Permitir" ran the path. Debug
 * output is captured only around the accionCore call, through a message handler that appends to a
 * global list.
 */
#include "entorno_consola.h"

#include "accioncore.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>

// La ventana de confirmación: su aspecto, los seis mensajes de depuración,
// "Permitir" corre la ruta y "Denegar" no, y se va una sola vez.
class tst_accioncore final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { IniciarRecursos(); }
    // Una prueba que falla no deja ventanas a la siguiente.
    void cleanup()
    {
        // pushButton_2 is "Denegar", so leftover dialogs close without running anything; the
        // dialog is deleted after the click, which is why the wait that follows is needed.
        for (QWidget *d : Dialogos())
            Boton(d, "pushButton_2")->click();
        QTRY_VERIFY_WITH_TIMEOUT(Dialogos().isEmpty(), kPlazo);
    }

    void ventanaYMensajes();
    void descripcionConYSinMarcas_data();
    void descripcionConYSinMarcas();
    void respuestas_data();
    void respuestas();
    void segundaRespuestaMientrasCorre();
    void dosALaVez();

private:
    // Only visible windows with this exact title count, so a dialog already hidden and waiting for
    // deletion is not returned.
    static QList<QWidget *> Dialogos()
    {
        QList<QWidget *> lista;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible()
                    && w->windowTitle() == QStringLiteral("Confirme la siguiente acción:"))
                lista << w;
        return lista;
    }
    static QPushButton *Boton(QWidget *dialogo, const char *nombre)
    {
        return dialogo->findChild<QPushButton *>(QLatin1String(nombre));
    }
    // A missing file gives an empty string, which is how the "Denegar" row's expected "" means
    // that nothing ran.
    static QString Leer(EntornoConsola &e, const QString &fichero)
    {
        QFile f(e.Raiz() + fichero);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
};

namespace {
QStringList mensajes;
// Only QtDebugMsg is kept; the list is global because the handler is a plain function with no
// context argument.
void Apuntar(QtMsgType tipo, const QMessageLogContext &, const QString &texto)
{
    if (tipo == QtDebugMsg)
        mensajes << texto;
}
} // namespace

void tst_accioncore::ventanaYMensajes()
{
    EntornoConsola e(true);
    mensajes.clear();
    const QtMessageHandler anterior = qInstallMessageHandler(Apuntar);
    e.consola->accionCore("/a.qsc", "Borrar todo", "extra %s %n %%", "x=1&y=%d");
    // Restored right after the call so that later test output is not captured in mensajes.
    qInstallMessageHandler(anterior);
    // Description and extra text arrive verbatim, % signs included, between two separator lines.
    QCOMPARE(mensajes,
            QStringList({"--------", "/a.qsc", "Borrar todo", "extra %s %n %%", "x=1&y=%d",
                    "--------"}));
    const QList<QWidget *> dialogos = Dialogos();
    QCOMPARE(dialogos.size(), 1);
    QWidget *d = dialogos.front();
    QCOMPARE(d->size(), QSize(246, 123));
    QCOMPARE(d->minimumSize(), d->maximumSize());
    const Qt::WindowFlags banderas = Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint
            | Qt::CustomizeWindowHint;
    // Qt añade Window a toda ventana sin padre.
    QCOMPARE(d->windowFlags() & ~Qt::WindowFlags(Qt::Window),
            banderas & ~Qt::WindowFlags(Qt::Window));
    const QRect pantalla = QGuiApplication::primaryScreen()->geometry();
    // Centred on the primary screen: on a 1920x1080 screen, 960 - 123 = 837 and 540 - 61 = 479,
    // half of the 246x123 size with truncation.
    QCOMPARE(d->pos(), QPoint(pantalla.width() / 2 - 123, pantalla.height() / 2 - 61));
    QCOMPARE(Boton(d, "pushButton_1")->text(), QStringLiteral("Permitir"));
    QCOMPARE(Boton(d, "pushButton_2")->text(), QStringLiteral("Denegar"));
    QCOMPARE(Boton(d, "pushButton_1")->geometry(), QRect(30, 70, 75, 23));
    QCOMPARE(Boton(d, "pushButton_2")->geometry(), QRect(140, 70, 75, 23));
    QVERIFY(!Boton(d, "pushButton_1")->icon().isNull());
    // El texto adicional no se ve en la ventana.
    QTextBrowser *texto = d->findChild<QTextBrowser *>(QStringLiteral("textBrowser"));
    QCOMPARE(texto->geometry(), QRect(10, 10, 221, 51));
    QCOMPARE(texto->toPlainText(), QStringLiteral("Borrar todo"));
    Boton(d, "pushButton_2")->click();
}

void tst_accioncore::descripcionConYSinMarcas_data()
{
    QTest::addColumn<QByteArray>("descripcion");
    QTest::addColumn<QString>("visto");
    QTest::newRow("HTML") << QByteArray("<b>Hola</b> mundo") << "Hola mundo";
    // & and < with no matching tags are shown as typed, not swallowed as markup.
    QTest::newRow("texto") << QByteArray("a & b; <c") << "a & b; <c";
    // The single byte 0xF3 must show as ó, so the description bytes are read as Latin-1.
    QTest::newRow("Latin-1") << QByteArray("acci\xF3n") << QString::fromUtf8("acción");
}

void tst_accioncore::descripcionConYSinMarcas()
{
    QFETCH(QByteArray, descripcion);
    QFETCH(QString, visto);
    EntornoConsola e(true);
    e.consola->accionCore("/a.qsc", descripcion.toStdString(), "", "");
    QWidget *d = Dialogos().front();
    QCOMPARE(d->findChild<QTextBrowser *>(QStringLiteral("textBrowser"))->toPlainText(), visto);
    Boton(d, "pushButton_2")->click();
}

void tst_accioncore::respuestas_data()
{
    QTest::addColumn<QString>("boton");
    QTest::addColumn<QString>("parametros");
    QTest::addColumn<QString>("hecho");
    QTest::newRow("Permitir") << "pushButton_1"
                              << "x=uno"
                              << "[uno]";
    QTest::newRow("Permitir sin parámetros") << "pushButton_1"
                                             << ""
                                             << "[0]"; // sin variable: vale 0
    QTest::newRow("Denegar") << "pushButton_2"
                             << "x=uno"
                             << "";
}

void tst_accioncore::respuestas()
{
    QFETCH(QString, boton);
    QFETCH(QString, parametros);
    QFETCH(QString, hecho);
    EntornoConsola e(true);
    // With x=uno the script writes "[" & "uno" & "]" into hecho.txt, giving "[uno]".
    e.Escribir(QStringLiteral("a.qsc"), "v = \"[\" & $S_x & \"]\"; #ponEnFichero v \"hecho.txt\";");
    e.consola->accionCore("/a.qsc", "d", "", parametros.toStdString());
    // QPointer becomes null when the dialog is deleted, which lets the test wait for the deletion.
    QPointer<QWidget> d = Dialogos().front();
    QTest::mouseClick(Boton(d, boton.toLatin1().constData()), Qt::LeftButton);
    QCOMPARE(Leer(e, QStringLiteral("hecho.txt")), hecho);
    // La ventana se borra después del clic, no dentro de él.
    QTRY_VERIFY_WITH_TIMEOUT(!d, kPlazo);
    QVERIFY(Dialogos().isEmpty());
}

void tst_accioncore::segundaRespuestaMientrasCorre()
{
    EntornoConsola e(true);
    e.Escribir(QStringLiteral("a.qsc"),
            "#leeDeFichero n \"cuenta.txt\"; n = n + 1; #ponEnFichero n \"cuenta.txt\"; "
            "#espera 200;");
    e.consola->accionCore("/a.qsc", "d", "", "");
    QPointer<QWidget> d = Dialogos().front();
    QPushButton *permitir = Boton(d, "pushButton_1");
    QPushButton *denegar = Boton(d, "pushButton_2");
    // Mientras la ruta espera, llegan otro "Permitir" y un "Denegar".
    QTimer::singleShot(50, permitir, [permitir] { permitir->click(); });
    QTimer::singleShot(80, denegar, [denegar] { denegar->click(); });
    permitir->click();
    QTRY_VERIFY_WITH_TIMEOUT(!d, kPlazo);
    // A count of "1" shows that only the first "Permitir" ran the path; the later clicks changed
    // nothing.
    QCOMPARE(Leer(e, QStringLiteral("cuenta.txt")), QStringLiteral("1"));
}

void tst_accioncore::dosALaVez()
{
    EntornoConsola e(true);
    e.Escribir(QStringLiteral("a.qsc"), "#ponEnFichero $S_x $S_f;");
    e.consola->accionCore("/a.qsc", "uno", "", "x=1&f=uno.txt");
    e.consola->accionCore("/a.qsc", "dos", "", "x=2&f=dos.txt");
    const QList<QWidget *> dialogos = Dialogos();
    QCOMPARE(dialogos.size(), 2);
    // Both dialogs open at the same centred spot, one on top of the other.
    QCOMPARE(dialogos[0]->pos(), dialogos[1]->pos());
    for (QWidget *d : dialogos) {
        const QString texto
                = d->findChild<QTextBrowser *>(QStringLiteral("textBrowser"))->toPlainText();
        if (texto == QStringLiteral("dos"))
            Boton(d, "pushButton_1")->click();
    }
    QCOMPARE(Leer(e, QStringLiteral("dos.txt")), QStringLiteral("2"));
    // No uno.txt shows that each dialog keeps its own parameters and path run.
    QVERIFY(!QFile::exists(e.Raiz() + QStringLiteral("uno.txt")));
    // The allowed dialog goes away; the other stays until "Denegar" closes it below.
    QTRY_COMPARE_WITH_TIMEOUT(Dialogos().size(), 1, kPlazo);
    Boton(Dialogos().front(), "pushButton_2")->click();
}

QTEST_MAIN(tst_accioncore)
#include "tst_accioncore.moc"
