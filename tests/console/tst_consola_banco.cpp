#include "entorno_consola.h"

#include "../script/muestra.h"
#include "compilador.h"
#include "notifi.h"
#include "sentencia.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

// El banco de pruebas de la ventana: los botones de "VEK" sobre el texto del
// editor y la pestaña "Entorno", que sigue a la notificación del deslizador.
class tst_consola_banco final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { IniciarRecursos(); }

    void etapasDelEjemplo_data();
    void etapasDelEjemplo();
    void textoFueraDeLatin1();
    void interpretarSinCacheNiFichero();
    void entornoSigueAlDeslizador();
    void entornoGloboEIconos();
    void iconosIguales();

private:
    static QString Salida(EntornoConsola &e, const char *boton, const QString &texto)
    {
        e.Widget<QPlainTextEdit>("plainTextEdit1")->setPlainText(texto);
        e.Widget<QPushButton>(boton)->click();
        return e.Widget<QPlainTextEdit>("plainTextEdit2")->toPlainText();
    }
};

void tst_consola_banco::etapasDelEjemplo_data()
{
    QTest::addColumn<QByteArray>("boton");
    QTest::addColumn<QString>("empieza");
    QTest::newRow("Compilar") << QByteArray("pushButtonVEK1") << "- CADENAS:";
    QTest::newRow("Interpretar") << QByteArray("pushButtonVEK3") << "6 7 8 9 10 FIN";
}

void tst_consola_banco::etapasDelEjemplo()
{
    QFETCH(QByteArray, boton);
    QFETCH(QString, empieza);
    EntornoConsola e(true);
    const QString salida = Salida(e, boton.constData(), QString::fromLatin1(MUESTRA));
    QVERIFY2(salida.startsWith(empieza), qPrintable(salida));
}

void tst_consola_banco::textoFueraDeLatin1()
{
    EntornoConsola e(true);
    // Cada etapa da lo mismo que la del lenguaje con "?" en lugar del carácter.
    const QString texto = QString::fromUtf8("#echo \"a€b\";");
    COMPILADOR compilador;
    QCOMPARE(Salida(e, "pushButtonVEK2", texto),
            QString::fromLatin1(compilador.Tokenizar("#echo \"a?b\";").c_str()));
    SENTENCIA conversor;
    QCOMPARE(Salida(e, "pushButtonVEK0", texto),
            QString::fromLatin1(conversor.Sentenciar("#echo \"a?b\";").c_str()));
    QCOMPARE(Salida(e, "pushButtonVEK3", texto), QStringLiteral("a?b"));
}

void tst_consola_banco::interpretarSinCacheNiFichero()
{
    EntornoConsola e(true);
    // Un "tmp.qsc" del usuario se pisa y se borra; no queda nada en la caché.
    e.Escribir(QStringLiteral("tmp.qsc"), "#echo \"del usuario\";");
    QCOMPARE(Salida(e, "pushButtonVEK3", QStringLiteral("#echo \"uno\";")), QStringLiteral("uno"));
    QCOMPARE(Salida(e, "pushButtonVEK3", QStringLiteral("#echo \"dos\" & $S_x;")),
            QStringLiteral("dos0"));
    QVERIFY(!QFile::exists(e.Raiz() + QStringLiteral("tmp.qsc")));
    QVERIFY(!e.consola->hayCache("/tmp.qsc"));
    QCOMPARE(e.consola->cache.Cantidad(), 0u);
}

void tst_consola_banco::entornoSigueAlDeslizador()
{
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    auto *deslizador = e.Widget<QSlider>("horizontalSliderEntorno");
    auto *etiqueta = e.Widget<QLabel>("labelEntorno");
    auto *tooltip = e.Widget<QLineEdit>("lineEditEntorno1");
    auto *titulo = e.Widget<QLineEdit>("lineEditEntorno2");
    auto *texto = e.Widget<QPlainTextEdit>("lineEditEntorno3");
    auto *borrar = e.Widget<QPushButton>("cerrarNotifi");
    auto *cambiar = e.Widget<QPushButton>("cambiarNotifi");
    auto *globo = e.Widget<QCheckBox>("checkBoxEntorno");
    auto *icono1 = e.Widget<QRadioButton>("iconoEntorno1");
    for (int i = 0; i < 3; ++i)
        c.CrearNotifi();
    QVERIFY(c.MostrarNotifi(1, QStringLiteral("uno"), c.iconoVentana));
    QVERIFY(c.MostrarGlobo(1, QStringLiteral("titulo"), QStringLiteral("texto"), 2));
    QCOMPARE(deslizador->value(), 2);

    // Cada cambio de una notificación refresca la pestaña: el deslizador sigue en 2.
    deslizador->setValue(1);
    QCOMPARE(etiqueta->text(), QStringLiteral("#1:"));
    QCOMPARE(tooltip->text(), QStringLiteral("uno"));
    QCOMPARE(titulo->text(), QStringLiteral("titulo"));
    QCOMPARE(texto->toPlainText(), QStringLiteral("texto"));
    QVERIFY(borrar->isEnabled() && cambiar->isEnabled() && globo->isEnabled());
    QVERIFY(globo->isChecked());
    QCOMPARE(e.Widget<QComboBox>("comboBoxEntorno")->currentIndex(), 2);
    QVERIFY(titulo->isEnabled());

    // La principal no se borra desde aquí.
    deslizador->setValue(0);
    QVERIFY(!borrar->isEnabled());
    QVERIFY(cambiar->isEnabled());

    // Una cerrada vacía y apaga todo; la etiqueta sigue con su número.
    QVERIFY(c.CerrarNotifi(2));
    deslizador->setValue(2);
    QCOMPARE(etiqueta->text(), QStringLiteral("#2:"));
    QVERIFY(tooltip->text().isEmpty() && titulo->text().isEmpty()
            && texto->toPlainText().isEmpty());
    QVERIFY(!tooltip->isEnabled() && !borrar->isEnabled() && !cambiar->isEnabled());
    QVERIFY(!globo->isEnabled() && !titulo->isEnabled() && !icono1->isEnabled());

    // Un número sin entrada solo cambia la etiqueta.
    deslizador->setValue(1);
    c.sliderEntornoMoved(9);
    QCOMPARE(etiqueta->text(), QStringLiteral("#9:"));
    QCOMPARE(tooltip->text(), QStringLiteral("uno"));
    QVERIFY(tooltip->isEnabled());

    // "Borrar" cierra la seleccionada.
    borrar->click();
    QVERIFY(!c.notificaciones[1]);
    QVERIFY(!tooltip->isEnabled());
}

void tst_consola_banco::entornoGloboEIconos()
{
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    auto *globo = e.Widget<QCheckBox>("checkBoxEntorno");
    auto *titulo = e.Widget<QLineEdit>("lineEditEntorno2");
    auto *tipo = e.Widget<QComboBox>("comboBoxEntorno");
    c.CrearNotifi();
    c.CrearNotifi();
    QVERIFY(c.MostrarGlobo(1, QStringLiteral("t"), QStringLiteral("x"), 1));

    // Quitar "Globo" apaga sus campos; "Cambiar" entonces cierra el globo.
    QTest::mouseClick(globo, Qt::LeftButton);
    QVERIFY(!globo->isChecked());
    QVERIFY(!titulo->isEnabled() && !tipo->isEnabled());
    auto *icono3 = e.Widget<QRadioButton>("iconoEntorno3");
    icono3->setChecked(true);
    e.Widget<QLineEdit>("lineEditEntorno1")->setText(QStringLiteral("nueva"));
    e.Widget<QPushButton>("cambiarNotifi")->click();
    QVERIFY(!c.notificaciones[1]->globoVisible);
    QCOMPARE(c.notificaciones[1]->etiqueta, QStringLiteral("nueva"));
    QVERIFY(IconosIguales(c.notificaciones[1]->icono, icono3->icon()));
    // La pestaña marca el botón cuyo dibujo es el de la notificación.
    QVERIFY(icono3->isChecked());

    // Con "Globo" marcado, "Cambiar" lo muestra con el tipo elegido.
    QTest::mouseClick(globo, Qt::LeftButton);
    QVERIFY(titulo->isEnabled());
    titulo->setText(QStringLiteral("otro"));
    tipo->setCurrentIndex(3);
    e.Widget<QPushButton>("cambiarNotifi")->click();
    QVERIFY(c.notificaciones[1]->globoVisible);
    QCOMPARE(c.notificaciones[1]->tituloGlobo, QStringLiteral("otro"));
    QCOMPARE(c.notificaciones[1]->tipoGlobo, 3);

    // Un icono que no es ninguno de los cinco deja marcado el que estaba.
    QVERIFY(c.MostrarNotifi(1, QStringLiteral("nueva"), QIcon()));
    QVERIFY(icono3->isChecked());
    // El otro constructor del interruptor vuelve a leer la notificación.
    globo->setChecked(false);
    c.checkBoxEntornoClicked();
    QVERIFY(globo->isChecked());
}

void tst_consola_banco::iconosIguales()
{
    const QString info = QStringLiteral(":/ico/icos/info.png");
    QVERIFY(IconosIguales(QIcon(info), QIcon(info)));
    QVERIFY(!IconosIguales(QIcon(info), QIcon(QStringLiteral(":/ico/icos/stop.png"))));
    QVERIFY(!IconosIguales(QIcon(), QIcon(info)));
    QVERIFY(!IconosIguales(QIcon(info), QIcon()));
}

QTEST_MAIN(tst_consola_banco)
#include "tst_consola_banco.moc"
