// Formulario de la consola: nombres, clases, padres, sitio y textos de cada
// control, más el comportamiento que la consola da por hecho (botón por
// omisión, orden del foco, orden del registro, iconos de los recursos).
#include "../plazo.h"
#include "ui_widget.h"

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

// Turns an icon into pixels so two icons can be compared by content, since QIcon itself has no
// content equality. It renders the first size listed for the Normal mode and Off state. An icon
// that lists no such size gives a null QImage, so callers check isNull before comparing, or two
// missing icons would compare equal.
QImage imagenDe(const QIcon &icono)
{
    const QList<QSize> tamanos = icono.availableSizes(QIcon::Normal, QIcon::Off);
    if (tamanos.isEmpty())
        return {};
    return icono.pixmap(tamanos.first(), QIcon::Normal, QIcon::Off).toImage();
}

// Builds the reference icon from a resource path with the same QSize(), Normal and Off arguments a
// uic form uses for its own icons. Both sides then pass through imagenDe and are rendered the same
// way.
QImage imagenDeRecurso(const QString &ruta)
{
    QIcon icono;
    icono.addFile(ruta, QSize(), QIcon::Normal, QIcon::Off);
    return imagenDe(icono);
}

// The data rows hold accented literals, so they are decoded as UTF-8. A nullptr argument gives a
// null QString, which controles reads as "skip the text check". An empty literal "" gives an empty
// but not null string, which still requires the control's text to be empty.
QString aUtf8(const char *texto)
{
    return QString::fromUtf8(texto);
}

} // namespace

// Each test function, and each data row of a data-driven one, gets a fresh dialog built by init
// and destroyed by cleanup. Clicks, focus changes and inserted tree items therefore never carry
// over into the next case.
class tst_Formulario final : public QObject
{
    Q_OBJECT

public:
    // Registers the icos resource before any dialog is built, so the :/ico/icos/ paths used by the
    // form and by these tests resolve.
    tst_Formulario() { Q_INIT_RESOURCE(icos); }

private slots:
    void init();
    void cleanup();

    void ventana();
    void nombreDeVentanaSeConserva();

    void controles_data();
    void controles();
    void paginas_data();
    void paginas();
    void ajustes_data();
    void ajustes();

    void iconosDeRecursos_data();
    void iconosDeRecursos();
    void iconosDeRadios_data();
    void iconosDeRadios();
    void radiosExcluyentes();
    void elementosDelCombo_data();
    void elementosDelCombo();

    void textoDeBienvenida();
    void textoDePrueba();
    void programaDeMuestra();
    void estiloDeBienvenida();

    void cadenaDeFoco();
    void tabuladorEnTextoDeGlobo();
    void intro_data();
    void intro();

    void registroOrdenado();
    void registroPorCabecera();

private:
    // findChild searches recursively and returns the first widget with that object name, or
    // nullptr. Callers verify the pointer before using it.
    QWidget *control(const QString &nombre) const { return dialogo->findChild<QWidget *>(nombre); }

    // Reused across tests: each setupUi call repoints its members at the new dialog's children.
    // They are valid only between init and cleanup.
    Ui_Widget ui;
    // Owned by the test object; deleting it in cleanup also deletes every child widget that
    // setupUi created.
    QDialog *dialogo = nullptr;
};

void tst_Formulario::init()
{
    dialogo = new QDialog;
    // Creates all controls as children of the dialog and fills the ui member pointers that the
    // tests use directly.
    ui.setupUi(dialogo);
}

void tst_Formulario::cleanup()
{
    // Deletes the whole widget tree in one step; setting the pointer to null keeps a stale pointer
    // out of the next init.
    delete dialogo;
    dialogo = nullptr;
}

void tst_Formulario::ventana()
{
    QCOMPARE(dialogo->objectName(), QStringLiteral("Widget"));
    QCOMPARE(dialogo->size(), QSize(520, 396));
    QCOMPARE(dialogo->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(dialogo->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(dialogo->focusPolicy(), Qt::NoFocus);
    QVERIFY(!dialogo->autoFillBackground());
    QCOMPARE(dialogo->windowTitle(), QStringLiteral("Consola Quib(Zelt)"));
    // Checked apart from the comparison below, because a missing resource would yield two null
    // images that compare equal.
    QVERIFY(!imagenDe(dialogo->windowIcon()).isNull());
    QCOMPARE(imagenDe(dialogo->windowIcon()), imagenDeRecurso(":/ico/icos/quib.png"));
}

// setupUi only names the top-level widget when it has no name yet, so a name set beforehand must
// survive. Here "CONSOLA" must stay "CONSOLA".
void tst_Formulario::nombreDeVentanaSeConserva()
{
    QDialog otro;
    otro.setObjectName("CONSOLA");
    Ui_Widget otroUi;
    otroUi.setupUi(&otro);
    QCOMPARE(otro.objectName(), QStringLiteral("CONSOLA"));
}

void tst_Formulario::controles_data()
{
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QString>("clase");
    QTest::addColumn<QString>("padre");
    QTest::addColumn<QRect>("sitio");
    QTest::addColumn<QString>("texto");

    // The row tag is the widget name, so each control appears once in the report. The text
    // argument follows aUtf8: nullptr means the text is not checked here, and "" means it must be
    // empty.
    const auto fila = [](const char *nombre, const char *clase, const char *padre, QRect sitio,
                              const char *texto) {
        QTest::newRow(nombre) << aUtf8(nombre) << aUtf8(clase) << aUtf8(padre) << sitio
                              << aUtf8(texto);
    };
    // Un QRect vacío indica que el sitio lo pone el diseño o la pestaña.
    fila("quitButton", "QPushButton", "Widget", QRect(310, 5, 61, 23), "Finalizar");
    fila("tabWidget", "QTabWidget", "Widget", QRect(10, 10, 280, 381), "");
    // The welcome text is long rich text, so it has no value here; textoDeBienvenida checks it
    // block by block.
    fila("label_4", "QLabel", "tab_3", QRect(0, 0, 275, 361), nullptr);
    fila("label_3", "QLabel", "tab_3", QRect(10, 340, 53, 13), "Versión 1.0");
    // The sample program is checked exactly in programaDeMuestra.
    fila("plainTextEdit1", "QPlainTextEdit", "tab_5", QRect(5, 10, 266, 155), nullptr);
    fila("plainTextEdit2", "QPlainTextEdit", "tab_5", QRect(5, 200, 266, 151), "");
    fila("pushButtonVEK1", "QPushButton", "tab_5", QRect(115, 170, 71, 23), "Compilar");
    fila("pushButtonVEK3", "QPushButton", "tab_5", QRect(190, 170, 75, 23), "Interpretar");
    fila("pushButtonVEK2", "QPushButton", "tab_5", QRect(35, 170, 75, 23), "Compactar");
    fila("pushButtonVEK0", "QPushButton", "tab_5", QRect(10, 170, 21, 23), "X");
    fila("groupBoxEntorno", "QGroupBox", "tab_4", QRect(10, 5, 260, 170),
            "Notificaciones en la bandeja del sistema");
    fila("lineEditEntorno1", "QLineEdit", "groupBoxEntorno", QRect(130, 66, 121, 20), "");
    fila("label_5", "QLabel", "groupBoxEntorno", QRect(85, 70, 44, 13), "Etiqueta:");
    fila("lineEditEntorno2", "QLineEdit", "groupBoxEntorno", QRect(130, 88, 121, 20), "");
    fila("label_6", "QLabel", "groupBoxEntorno", QRect(70, 90, 59, 13), "Título globo:");
    fila("horizontalSliderEntorno", "QSlider", "groupBoxEntorno", QRect(160, 20, 91, 20), "");
    fila("label_8", "QLabel", "groupBoxEntorno", QRect(70, 110, 60, 13), "Texto globo:");
    fila("labelEntorno", "QLabel", "groupBoxEntorno", QRect(120, 20, 31, 16), "#11:");
    // The class column says QPlainTextEdit, so controles reads this row's text with toPlainText,
    // whatever the object name suggests.
    fila("lineEditEntorno3", "QPlainTextEdit", "groupBoxEntorno", QRect(130, 110, 121, 51), "");
    fila("comboBoxEntorno", "QComboBox", "groupBoxEntorno", QRect(12, 140, 103, 22), "Sin icono");
    fila("cerrarNotifi", "QPushButton", "groupBoxEntorno", QRect(10, 66, 51, 23), "Borrar");
    fila("cambiarNotifi", "QPushButton", "groupBoxEntorno", QRect(10, 91, 51, 23), "Cambiar");
    fila("checkBoxEntorno", "QCheckBox", "groupBoxEntorno", QRect(12, 120, 71, 20), "Globo");
    // Holds the five radio buttons; their own geometry comes from horizontalLayout. That is why
    // the rows below pass an empty QRect.
    fila("layoutWidget", "QWidget", "groupBoxEntorno", QRect(10, 40, 241, 22), "");
    fila("iconoEntorno1", "QRadioButton", "layoutWidget", QRect(), "");
    fila("iconoEntorno2", "QRadioButton", "layoutWidget", QRect(), "");
    fila("iconoEntorno3", "QRadioButton", "layoutWidget", QRect(), "");
    fila("iconoEntorno4", "QRadioButton", "layoutWidget", QRect(), "");
    fila("iconoEntorno5", "QRadioButton", "layoutWidget", QRect(), "");
    fila("addNotifi", "QPushButton", "groupBoxEntorno", QRect(10, 15, 101, 23),
            "Crear notificación");
    fila("startButton", "QPushButton", "tab_2", QRect(10, 40, 75, 23), "Empezar");
    // Compared as the raw label text, tags included; textoDePrueba checks the rendered result.
    fila("statusLabel", "QLabel", "tab_2", QRect(10, 0, 201, 41),
            "Pulsa 'empezar' para comenzar la prueba \"mandar paquetes <b>UDP</b> locales\":");
    fila("stopButton", "QPushButton", "tab_2", QRect(90, 40, 75, 23), "Terminar");
    fila("dameRootZZ", "QPushButton", "tab", QRect(10, 10, 75, 23), "Root ZZ");
    fila("actualizaPack", "QPushButton", "tab", QRect(10, 40, 111, 23), "Actualizar Packetes");
    fila("progressBar", "QProgressBar", "Widget", QRect(294, 30, 215, 16), "");
    fila("minButton", "QPushButton", "Widget", QRect(380, 5, 121, 23), "Ocultar consola");
    fila("treeWidget", "QTreeWidget", "Widget", QRect(290, 50, 221, 339), "");
}

void tst_Formulario::controles()
{
    QFETCH(QString, nombre);
    QFETCH(QString, clase);
    QFETCH(QString, padre);
    QFETCH(QRect, sitio);
    QFETCH(QString, texto);

    // findChildren instead of findChild, so a duplicated object name fails the row instead of
    // silently matching the first widget found.
    const QList<QWidget *> encontrados = dialogo->findChildren<QWidget *>(nombre);
    QCOMPARE(encontrados.size(), 1);
    QWidget *w = encontrados.first();
    // An exact class-name match: a subclass of the expected class also fails.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), clase);
    QVERIFY(w->parentWidget());
    // For controls on a tab, the parent is the page widget (tab_3, tab_5 and so on), not the tab
    // widget.
    QCOMPARE(w->parentWidget()->objectName(), padre);
    if (!sitio.isNull())
        QCOMPARE(w->geometry(), sitio);
    // stopButton is the only control expected to start disabled; every other row must be enabled.
    QCOMPARE(w->isEnabled(), nombre != QLatin1String("stopButton"));

    if (texto.isNull())
        return; // textos largos: tienen su propia prueba
    QString actual;
    // The order of the casts matters. QAbstractButton covers push, radio and check buttons. A
    // widget that matches no branch, such as the slider, progress bar, tree or tab widget, leaves
    // actual empty. Such rows must therefore give "", and QString treats a null and an empty
    // string as equal.
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        actual = b->text();
    else if (auto *l = qobject_cast<QLabel *>(w))
        actual = l->text();
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        actual = g->title();
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        actual = e->text();
    else if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        actual = p->toPlainText();
    else if (auto *c = qobject_cast<QComboBox *>(w))
        actual = c->currentText();
    QCOMPARE(actual, texto);
}

void tst_Formulario::paginas_data()
{
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<int>("indice");
    QTest::addColumn<QString>("titulo");

    // Rows are tab indexes 0 to 4 in widget order; the titles are the tab texts.
    QTest::newRow("Inicio") << "tab_3" << 0 << "Inicio";
    QTest::newRow("VEK") << "tab_5" << 1 << "VEK";
    QTest::newRow("Entorno") << "tab_4" << 2 << "Entorno";
    QTest::newRow("Red") << "tab_2" << 3 << "Red";
    QTest::newRow("Almacen") << "tab" << 4 << aUtf8("Almacén");
}

void tst_Formulario::paginas()
{
    QFETCH(QString, nombre);
    QFETCH(int, indice);
    QFETCH(QString, titulo);

    // Checked in every row: exactly five tabs, and the first page is current when the form is
    // built.
    QCOMPARE(ui.tabWidget->count(), 5);
    QCOMPARE(ui.tabWidget->currentIndex(), 0);
    QWidget *pagina = ui.tabWidget->widget(indice);
    QVERIFY(pagina);
    QCOMPARE(pagina->objectName(), nombre);
    // Pages must be plain QWidget instances, not subclasses.
    QCOMPARE(QString::fromLatin1(pagina->metaObject()->className()), QStringLiteral("QWidget"));
    QCOMPARE(ui.tabWidget->tabText(indice), titulo);
}

void tst_Formulario::ajustes_data()
{
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QByteArray>("propiedad");
    QTest::addColumn<QVariant>("valor");

    const auto fila = [](const char *nombre, const char *propiedad, const QVariant &valor) {
        // Tags take the form name.property, for example quitButton.iconSize, so several properties
        // of one control still give distinct rows.
        QTest::addRow("%s.%s", nombre, propiedad)
                << aUtf8(nombre) << QByteArray(propiedad) << valor;
    };
    fila("quitButton", "iconSize", QSize(12, 12));
    // With autoDefault and default off, focusing quitButton never makes it the dialog's default
    // button; intro depends on this.
    fila("quitButton", "autoDefault", false);
    fila("quitButton", "default", false);
    // The only default button: Return and Enter in the dialog click minButton.
    fila("minButton", "default", true);

    // Enumerations and flags are stored as int; ajustes compares these rows numerically.
    fila("tabWidget", "tabPosition", int(QTabWidget::North));
    fila("tabWidget", "tabShape", int(QTabWidget::Rounded));
    fila("tabWidget", "elideMode", int(Qt::ElideRight));
    fila("tabWidget", "usesScrollButtons", false);
    fila("tabWidget", "tabsClosable", false);
    fila("tabWidget", "movable", false);
    fila("tabWidget", "mouseTracking", false);
    fila("tabWidget", "toolTip", QString());

    fila("label_4", "alignment", int(Qt::AlignLeft | Qt::AlignTop));
    fila("label_4", "wordWrap", true);
    fila("label_4", "scaledContents", false);

    fila("plainTextEdit1", "readOnly", false);
    fila("plainTextEdit1", "verticalScrollBarPolicy", int(Qt::ScrollBarAlwaysOn));
    fila("plainTextEdit2", "readOnly", true);
    fila("plainTextEdit2", "verticalScrollBarPolicy", int(Qt::ScrollBarAlwaysOn));

    fila("groupBoxEntorno", "flat", false);
    fila("groupBoxEntorno", "checkable", false);
    fila("lineEditEntorno2", "frame", true);

    fila("horizontalSliderEntorno", "orientation", int(Qt::Horizontal));
    fila("horizontalSliderEntorno", "minimum", 0);
    // Minimum and maximum are both 0, so the slider has a single position.
    fila("horizontalSliderEntorno", "maximum", 0);
    fila("horizontalSliderEntorno", "value", 0);
    fila("horizontalSliderEntorno", "pageStep", 1);
    fila("horizontalSliderEntorno", "tracking", true);
    fila("horizontalSliderEntorno", "tickPosition", int(QSlider::TicksBelow));
    fila("horizontalSliderEntorno", "tickInterval", 1);

    fila("labelEntorno", "layoutDirection", int(Qt::RightToLeft));
    fila("labelEntorno", "wordWrap", true);

    fila("lineEditEntorno3", "frameShape", int(QFrame::StyledPanel));
    fila("lineEditEntorno3", "frameShadow", int(QFrame::Plain));
    fila("lineEditEntorno3", "verticalScrollBarPolicy", int(Qt::ScrollBarAlwaysOn));
    // Tab in this editor moves focus instead of inserting a tab character; tabuladorEnTextoDeGlobo
    // exercises it.
    fila("lineEditEntorno3", "tabChangesFocus", true);
    fila("lineEditEntorno3", "lineWrapMode", int(QPlainTextEdit::WidgetWidth));

    fila("comboBoxEntorno", "editable", false);
    fila("comboBoxEntorno", "currentIndex", 0);
    // Four items, matching the four rows of elementosDelCombo_data.
    fila("comboBoxEntorno", "count", 4);
    fila("checkBoxEntorno", "checked", false);

    fila("statusLabel", "wordWrap", true);
    fila("statusLabel", "indent", -1);
    fila("statusLabel", "scaledContents", false);
    fila("statusLabel", "openExternalLinks", false);

    fila("progressBar", "minimum", 0);
    fila("progressBar", "maximum", 100);
    fila("progressBar", "value", 100);
    fila("progressBar", "textVisible", false);
    fila("progressBar", "orientation", int(Qt::Horizontal));
    fila("progressBar", "invertedAppearance", false);

    // NoFocus keeps the tree out of the focus chain; cadenaDeFoco jumps from minButton straight to
    // quitButton.
    fila("treeWidget", "focusPolicy", int(Qt::NoFocus));
    fila("treeWidget", "sortingEnabled", true);
    fila("treeWidget", "wordWrap", true);
    // Two columns, matching the Hora and Evento headers checked in registroOrdenado.
    fila("treeWidget", "columnCount", 2);
}

void tst_Formulario::ajustes()
{
    QFETCH(QString, nombre);
    QFETCH(QByteArray, propiedad);
    QFETCH(QVariant, valor);

    QWidget *w = control(nombre);
    QVERIFY(w);
    // Reads the property by name through the meta-object system. An invalid result means the
    // widget has no such property, and the failure message names it.
    const QVariant actual = w->property(propiedad.constData());
    QVERIFY2(actual.isValid(), propiedad.constData());
    // Los enumerados y las banderas se comparan por su valor numérico.
    if (valor.typeId() == QMetaType::Int)
        QCOMPARE(actual.toInt(), valor.toInt());
    else
        QCOMPARE(actual, valor);
}

void tst_Formulario::iconosDeRecursos_data()
{
    QTest::addColumn<QString>("ruta");
    // The six icon resources the form and the tray notification settings draw from.
    for (const char *nombre : {"quib", "info", "stop", "oko", "warn", "qsc"})
        QTest::newRow(nombre) << QStringLiteral(":/ico/icos/%1.png").arg(QLatin1String(nombre));
}

void tst_Formulario::iconosDeRecursos()
{
    QFETCH(QString, ruta);

    const QPixmap dibujo(ruta);
    QVERIFY2(!dibujo.isNull(), qPrintable(ruta));
    // Every icon must be at least 16 by 16 pixels and carry transparency.
    QVERIFY(dibujo.width() >= 16 && dibujo.height() >= 16);
    QVERIFY(dibujo.hasAlphaChannel());

    // Cada dibujo es distinto de los otros cinco.
    const QImage propia = dibujo.toImage();
    // Each row compares its image with the other five, so one image stored under two names fails
    // both rows.
    for (const char *nombre : {"quib", "info", "stop", "oko", "warn", "qsc"}) {
        const QString otra = QStringLiteral(":/ico/icos/%1.png").arg(QLatin1String(nombre));
        if (otra != ruta)
            QVERIFY2(QPixmap(otra).toImage() != propia, qPrintable(otra));
    }
}

void tst_Formulario::iconosDeRadios_data()
{
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<bool>("marcado");

    // Only the first radio starts checked. The minButton row reuses the same check: a plain push
    // button is not checkable, so isChecked stays false.
    QTest::newRow("iconoEntorno1") << "iconoEntorno1"
                                   << ":/ico/icos/quib.png" << true;
    QTest::newRow("iconoEntorno2") << "iconoEntorno2"
                                   << ":/ico/icos/stop.png" << false;
    QTest::newRow("iconoEntorno3") << "iconoEntorno3"
                                   << ":/ico/icos/warn.png" << false;
    QTest::newRow("iconoEntorno4") << "iconoEntorno4"
                                   << ":/ico/icos/oko.png" << false;
    QTest::newRow("iconoEntorno5") << "iconoEntorno5"
                                   << ":/ico/icos/info.png" << false;
    QTest::newRow("minButton") << "minButton"
                               << ":/ico/icos/quib.png" << false;
}

void tst_Formulario::iconosDeRadios()
{
    QFETCH(QString, nombre);
    QFETCH(QString, ruta);
    QFETCH(bool, marcado);

    auto *boton = qobject_cast<QAbstractButton *>(control(nombre));
    QVERIFY(boton);
    const QImage imagen = imagenDe(boton->icon());
    // Rejects a null image first so the comparison cannot pass with both sides missing.
    QVERIFY(!imagen.isNull());
    QCOMPARE(imagen, imagenDeRecurso(ruta));
    QCOMPARE(boton->isChecked(), marcado);
}

void tst_Formulario::radiosExcluyentes()
{
    QRadioButton *radios[] = {ui.iconoEntorno1, ui.iconoEntorno2, ui.iconoEntorno3,
            ui.iconoEntorno4, ui.iconoEntorno5};
    // The radios sit in one horizontal layout with spacing 6 and no margins, in the order of the
    // radios array.
    QCOMPARE(ui.horizontalLayout->count(), 5);
    QCOMPARE(ui.horizontalLayout->spacing(), 6);
    QCOMPARE(ui.horizontalLayout->contentsMargins(), QMargins(0, 0, 0, 0));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(ui.horizontalLayout->itemAt(i)->widget(), radios[i]);

    // Radio buttons under one parent are auto-exclusive by default. Checking the fourth unchecks
    // iconoEntorno1, and only index 3 stays checked.
    ui.iconoEntorno4->setChecked(true);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(radios[i]->isChecked(), i == 3);
    // El marcado no se puede desmarcar a mano.
    ui.iconoEntorno4->click();
    QVERIFY(ui.iconoEntorno4->isChecked());
}

void tst_Formulario::elementosDelCombo_data()
{
    QTest::addColumn<int>("indice");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("ruta");

    // Item 0 has no icon; it is the combo's current item, "Sin icono".
    QTest::newRow("0") << 0 << "Sin icono" << QString();
    QTest::newRow("1") << 1 << aUtf8("Información") << ":/ico/icos/info.png";
    QTest::newRow("2") << 2 << "Peligro"
                       << ":/ico/icos/warn.png";
    QTest::newRow("3") << 3 << "Error"
                       << ":/ico/icos/stop.png";
}

void tst_Formulario::elementosDelCombo()
{
    QFETCH(int, indice);
    QFETCH(QString, texto);
    QFETCH(QString, ruta);

    QCOMPARE(ui.comboBoxEntorno->itemText(indice), texto);
    const QIcon icono = ui.comboBoxEntorno->itemIcon(indice);
    // An empty path means the item must have no icon at all.
    if (ruta.isEmpty()) {
        QVERIFY(icono.isNull());
    } else {
        QVERIFY(!imagenDe(icono).isNull());
        QCOMPARE(imagenDe(icono), imagenDeRecurso(ruta));
    }
}

void tst_Formulario::textoDeBienvenida()
{
    const QString html = ui.label_4->text();
    QVERIFY(Qt::mightBeRichText(html));
    // The HTML must start with this exact doctype; it is compared as a string, not parsed.
    QVERIFY(html.startsWith(QLatin1String("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\"")));

    QTextDocument documento;
    documento.setHtml(html);
    // Ten paragraphs, matching the ten entries of esperados. Entries 2, 4, 6 and 8 are empty
    // paragraphs, and an empty block text equals QString().
    QCOMPARE(documento.blockCount(), 10);

    const QString esperados[] = {
            aUtf8("Reciba una cordial bienvenida a esta revolucionaria aplicación 100% libre."),
            aUtf8("Esperamos que sea de su agrado y pueda mejorar su estilo de vida en Internet de "
                  "forma segura y privada."),
            QString(),
            aUtf8("Generalmente, no se tendrá que preocupar por esta aplicación. De todas formas, "
                  "quizás le interese conocer qué está haciendo con su equipo y conexión a la "
                  "red."),
            QString(),
            QString(), // redacción propia: solo se comprueba que no está vacío
            QString(),
            QString(),
            QString(),
            aUtf8("Por último, en la parte superior, tiene a su disposición un botón para "
                  "finalizar/cerrar u ocultar la consola."),
    };
    QTextBlock bloque = documento.begin();
    // Walks the blocks in order. If there are fewer than ten, isValid fails before an invalid
    // block is read.
    for (int i = 0; i < 10; ++i, bloque = bloque.next()) {
        QVERIFY(bloque.isValid());
        const QTextBlockFormat formato = bloque.blockFormat();
        QCOMPARE(formato.topMargin(), 0.0);
        QCOMPARE(formato.bottomMargin(), 0.0);
        QCOMPARE(formato.leftMargin(), 0.0);
        QCOMPARE(formato.textIndent(), 0.0);
        // Blocks 5 and 7 are checked only for length: more than 40 characters.
        if (i == 5 || i == 7)
            QVERIFY2(bloque.text().size() > 40, qPrintable(bloque.text()));
        else
            QCOMPARE(bloque.text(), esperados[i]);
        // Todos los trozos van alineados arriba; tras el título, a 8 puntos.
        for (auto it = bloque.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            QCOMPARE(f.verticalAlignment(), QTextCharFormat::AlignTop);
            QCOMPARE(f.fontPointSize(), i == 0 ? 10.0 : 8.0);
        }
    }
    // These phrases are searched in the whole plain text, not in a given block.
    QVERIFY(documento.toPlainText().contains(aUtf8("pestañas")));
    QVERIFY(documento.toPlainText().contains(aUtf8("columna de la derecha")));

    // Primer párrafo: 10 puntos y seminegrita.
    const QTextCharFormat titulo = documento.begin().begin().fragment().charFormat();
    QCOMPARE(titulo.fontPointSize(), 10.0);
    // The title's weight of 600 is read back as an int from the character format.
    QCOMPARE(titulo.fontWeight(), 600);
    QCOMPARE(titulo.verticalAlignment(), QTextCharFormat::AlignTop);

    // Cuarto párrafo: solo la frase central va subrayada.
    const QTextBlock cuarto = documento.findBlockByNumber(3);
    QStringList subrayado;
    for (auto it = cuarto.begin(); !it.atEnd(); ++it) {
        const QTextFragment trozo = it.fragment();
        QCOMPARE(trozo.charFormat().fontPointSize(), 8.0);
        if (trozo.charFormat().fontUnderline())
            subrayado << trozo.text();
    }
    // The list must hold exactly one fragment, so a second underlined run anywhere in the
    // paragraph fails too.
    QCOMPARE(subrayado, QStringList(aUtf8("no se tendrá que preocupar por esta aplicación")));

    // La letra del cuerpo llega a cada trozo; su tamaño de 8,25 solo consta en el HTML.
    const QStringList familias = titulo.fontFamilies().toStringList();
    // value(0) returns an empty string on an empty family list, so a missing font fails the
    // comparison instead of indexing out of range.
    QCOMPARE(familias.value(0), QStringLiteral("MS Shell Dlg 2"));
    QVERIFY(html.contains(QLatin1String(
            "<body style=\" font-family:'MS Shell Dlg 2'; font-size:8.25pt; font-weight:400;")));
}

void tst_Formulario::textoDePrueba()
{
    QVERIFY(Qt::mightBeRichText(ui.statusLabel->text()));
    QTextDocument documento;
    documento.setHtml(ui.statusLabel->text());
    // Rendering drops the <b> tags, leaving the plain sentence.
    QCOMPARE(documento.toPlainText(),
            QStringLiteral(
                    "Pulsa 'empezar' para comenzar la prueba \"mandar paquetes UDP locales\":"));
    QStringList negritas;
    for (auto it = documento.begin().begin(); !it.atEnd(); ++it) {
        // QFont::Bold is weight 700; fragments at that weight or heavier count as bold. Only the
        // first block is scanned, and exactly the word UDP must be bold.
        if (it.fragment().charFormat().fontWeight() >= QFont::Bold)
            negritas << it.fragment().text();
    }
    QCOMPARE(negritas, QStringList("UDP"));
}

void tst_Formulario::programaDeMuestra()
{
    // Compared exactly: the leading spaces, the escaped quotes and the missing final newline all
    // matter.
    const QString esperado = QStringLiteral("a = (4 + 2);\n"
                                            "#repite{\n"
                                            "   #si( a >> 10 ){\n"
                                            "       #sal 3;\n"
                                            "   }\n"
                                            "  #sisal;\n"
                                            "  #echo a & \" \";\n"
                                            "  a = a + 1;\n"
                                            "}\n"
                                            "#echo \"FIN\";");
    QCOMPARE(ui.plainTextEdit1->toPlainText(), esperado);
    // The second editor, read-only per ajustes, starts empty.
    QVERIFY(ui.plainTextEdit2->toPlainText().isEmpty());
}

void tst_Formulario::estiloDeBienvenida()
{
    // An exact string match, including the newline between the two declarations, so any change in
    // spacing or stop values breaks it.
    QCOMPARE(ui.label_4->styleSheet(),
            QStringLiteral(
                    "background-color: qconicalgradient(cx:0, cy:0, angle:151, "
                    "stop:0 rgba(255, 255, 200, 69), stop:0.375 rgba(255, 255, 200, 69), "
                    "stop:0.423533 rgba(255, 255, 200, 145), stop:0.45 rgba(255, 255, 200, 108), "
                    "stop:0.4775 rgba(255, 255, 200, 130), stop:0.518717 rgba(255, 255, 200, 130), "
                    "stop:0.55 rgba(255, 255, 200, 55), stop:0.57754 rgba(255, 255, 200, 130), "
                    "stop:0.625 rgba(255, 255, 200, 69), stop:1 rgba(255, 255, 200, 69));\n"
                    "padding:1px;"));
    QVERIFY(ui.labelEntorno->font().bold());
}

void tst_Formulario::cadenaDeFoco()
{
    // Entre dos eslabones solo puede haber piezas internas sin nombre propio
    // del primero (la barra de pestañas del tabWidget), nunca otro control.
    const QStringList cadena = {"addNotifi", "horizontalSliderEntorno", "lineEditEntorno1",
            "lineEditEntorno2", "lineEditEntorno3", "checkBoxEntorno", "cambiarNotifi",
            "cerrarNotifi", "iconoEntorno2", "tabWidget", "dameRootZZ", "startButton", "stopButton",
            "minButton", "quitButton"};
    for (int i = 0; i + 1 < cadena.size(); ++i) {
        QWidget *desde = control(cadena[i]);
        QWidget *hasta = control(cadena[i + 1]);
        QVERIFY(desde && hasta);
        QWidget *w = desde->nextInFocusChain();
        // The focus chain is circular, so w never becomes null. The loop stops at hasta or at the
        // first widget that is outside desde or has a name of its own. Inside tabWidget, for
        // example, its unnamed or qt_ internals are skipped.
        while (w != hasta && desde->isAncestorOf(w)
                && (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))))
            w = w->nextInFocusChain();
        // On failure the message shows which widget broke the link, with its name and class.
        QVERIFY2(w == hasta,
                qPrintable(cadena[i] + QLatin1String(" -> ") + w->objectName() + QLatin1String(" (")
                        + w->metaObject()->className() + QLatin1String(")")));
    }
}

void tst_Formulario::tabuladorEnTextoDeGlobo()
{
    // Page 2 (Entorno) is made current so lineEditEntorno3 is visible and can take focus. The
    // window must also be active for key events to be handled as focus keys.
    ui.tabWidget->setCurrentIndex(2);
    dialogo->show();
    dialogo->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialogo, kPlazo));

    ui.lineEditEntorno3->setFocus(Qt::OtherFocusReason);
    // Focus may arrive after an event round-trip, so it is polled up to kPlazo.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), ui.lineEditEntorno3, kPlazo);
    QTest::keyClick(ui.lineEditEntorno3, Qt::Key_Tab);
    QVERIFY(!ui.lineEditEntorno3->toPlainText().contains(QLatin1Char('\t')));
    // tabChangesFocus is on, so Tab moved focus to the next link in the chain, checkBoxEntorno,
    // and inserted no tab character.
    QCOMPARE(QApplication::focusWidget(), ui.checkBoxEntorno);
}

void tst_Formulario::intro_data()
{
    QTest::addColumn<QString>("conFoco");
    QTest::addColumn<int>("tecla");

    // Return and Enter are sent from a button, a line edit and a slider; each must end up at the
    // dialog's default button.
    QTest::newRow("quitButton Return") << "quitButton" << int(Qt::Key_Return);
    QTest::newRow("quitButton Enter") << "quitButton" << int(Qt::Key_Enter);
    QTest::newRow("lineEditEntorno1 Return") << "lineEditEntorno1" << int(Qt::Key_Return);
    QTest::newRow("horizontalSliderEntorno Enter")
            << "horizontalSliderEntorno" << int(Qt::Key_Enter);
}

void tst_Formulario::intro()
{
    QFETCH(QString, conFoco);
    QFETCH(int, tecla);

    ui.tabWidget->setCurrentIndex(2);
    dialogo->show();
    dialogo->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialogo, kPlazo));
    QWidget *w = control(conFoco);
    w->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), w, kPlazo);

    QSignalSpy finalizar(ui.quitButton, &QPushButton::clicked);
    QSignalSpy ocultar(ui.minButton, &QPushButton::clicked);
    // Each of these widgets lets the key go on to the dialog, which clicks its default button.
    // Since quitButton has autoDefault off, focusing it does not take the default away from
    // minButton. The expected counts are 0 for quitButton and 1 for minButton.
    QTest::keyClick(w, Qt::Key(tecla));
    QCOMPARE(finalizar.count(), 0);
    QCOMPARE(ocultar.count(), 1);
}

void tst_Formulario::registroOrdenado()
{
    QTreeWidget *arbol = ui.treeWidget;
    QCOMPARE(arbol->headerItem()->text(0), QStringLiteral("Hora"));
    QCOMPARE(arbol->headerItem()->text(1), QStringLiteral("Evento"));
    // Each section starts 65 pixels wide.
    QCOMPARE(arbol->header()->defaultSectionSize(), 65);
    QCOMPARE(arbol->header()->sortIndicatorSection(), 0);
    QCOMPARE(arbol->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    QVERIFY(arbol->header()->isSortIndicatorShown());

    // Se inserta siempre arriba, como el registro; el orden lo pone el árbol.
    for (const char *hora : {"09:05:03", "23:59:59", "00:00:01", "12:30:00", "09:05:04"}) {
        auto *entrada = new QTreeWidgetItem;
        entrada->setText(0, QLatin1String(hora));
        entrada->setText(1, QStringLiteral("Quib(Zelt)"));
        arbol->insertTopLevelItem(0, entrada);
    }
    QStringList horas;
    for (int i = 0; i < arbol->topLevelItemCount(); ++i)
        horas << arbol->topLevelItem(i)->text(0);
    QCOMPARE(horas, QStringList({"23:59:59", "12:30:00", "09:05:04", "09:05:03", "00:00:01"}));
}

void tst_Formulario::registroPorCabecera()
{
    QTreeWidget *arbol = ui.treeWidget;
    const QList<QPair<QString, QString>> entradas
            = {{"10:00:00", "b"}, {"11:00:00", "c"}, {"12:00:00", "a"}};
    for (const auto &e : entradas) {
        auto *entrada = new QTreeWidgetItem;
        entrada->setText(0, e.first);
        entrada->setText(1, e.second);
        arbol->insertTopLevelItem(0, entrada);
    }
    dialogo->show();
    // The dialog must be exposed so that header sections have real viewport positions for the
    // clicks below.
    QVERIFY(QTest::qWaitForWindowExposed(dialogo, kPlazo));

    const auto columna = [arbol](int c) {
        QStringList textos;
        for (int i = 0; i < arbol->topLevelItemCount(); ++i)
            textos << arbol->topLevelItem(i)->text(c);
        return textos;
    };
    QHeaderView *cabecera = arbol->header();
    const auto pulsar = [cabecera](int seccion) {
        // The click lands in the middle of the section, horizontally and vertically.
        const int x
                = cabecera->sectionViewportPosition(seccion) + cabecera->sectionSize(seccion) / 2;
        QTest::mouseClick(
                cabecera->viewport(), Qt::LeftButton, {}, QPoint(x, cabecera->height() / 2));
    };

    // Before any click, the initial sort puts column 0 in descending order. Column 1 then reads a,
    // c, b.
    QCOMPARE(columna(0), QStringList({"12:00:00", "11:00:00", "10:00:00"}));
    pulsar(1);
    QCOMPARE(cabecera->sortIndicatorSection(), 1);
    const QStringList primera = columna(1);
    pulsar(1);
    const QStringList segunda = columna(1);
    QCOMPARE(primera.size(), 3);
    // The first click on a new section may sort either way, so both directions are accepted. The
    // second click must then reverse it: for a, b, c it expects c, b, a.
    QVERIFY(primera == QStringList({"a", "b", "c"}) || primera == QStringList({"c", "b", "a"}));
    QStringList alReves = primera;
    std::reverse(alReves.begin(), alReves.end());
    QCOMPARE(segunda, alReves);
}

QTEST_MAIN(tst_Formulario)
#include "tst_formulario.moc"
