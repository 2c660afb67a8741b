// La bienvenida contra un repositorio falso escrito aquí: el formulario, los
// datagramas de la lista y las descripciones, las pestañas, el texto de cada
// descripción y lo que su marcado puede cargar.

#include "bienvenida.h"
#include "navegadorbienvenida.h"
#include "repositorio_falso.h"
#include "ui_bienvenida.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUdpSocket>
#include <QtTest>

namespace {

// Opening of each paragraph div in the expected description HTML. DescripcionHTML is compared
// against these strings character for character, so spacing and quotes here must match exactly.
const char *const kDiv = "<div style='margin:0px;'>";
// Style for summary and notice lines: 8pt, weight 600, black. The leading space belongs to the
// expected text.
const char *const kSpan8 = " <span style='font-size:8pt; font-weight:600; color:#000000;'>";

QString Cabeza(const QByteArray &titulo, const QByteArray &resumen)
{
    // The expected header is a 14pt title line, an 8pt summary line, then a rule. Bytes are read
    // as Latin-1, so plain ASCII such as Cabeza("Editor", "Un editor") maps one to one, while
    // UTF-8 input would turn each non-ASCII character into two.
    return QString::fromLatin1(QByteArray(kDiv)
            + " <span style='font-size:14pt; font-weight:600; color:#000000;'>" + titulo
            + " </span></div>" + kDiv + kSpan8 + resumen + " </span></div><hr/>");
}

// Los trozos de un texto rico con su formato: "¶" al empezar cada párrafo, y
// por trozo los puntos, n (negrita), i (cursiva), s (subrayado), el color si
// lo tiene, y su texto.
QStringList Trozos(const QString &html)
{
    // Parsing through QTextDocument compares what Qt makes of the markup, so HTML that is spelled
    // differently but renders the same still matches.
    QTextDocument doc;
    doc.setHtml(html);
    QStringList trozos;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // One "¶" is added per block, including empty ones, so an empty paragraph shows as two "¶"
        // in a row.
        trozos << QString::fromUtf8("¶");
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // A fragment without an explicit size gives "0" here.
            QString t = QString::number(f.fontPointSize());
            // The DemiBold threshold makes font-weight 600 and 700 both count as "n".
            if (f.fontWeight() >= QFont::DemiBold)
                t += " n";
            if (f.fontItalic())
                t += " i";
            if (f.fontUnderline())
                t += " s";
            // Only an explicit color is listed, as lowercase "#rrggbb"; the default text color
            // adds nothing. Example: an 8pt bold italic grey fragment becomes "8 n i
            // #818181|text".
            if (f.hasProperty(QTextFormat::ForegroundBrush))
                t += " " + f.foreground().color().name();
            trozos << t + "|" + it.fragment().text();
        }
    }
    return trozos;
}

// Lo que el navegador da para la imagen de su documento, como lo pide al
// maquetarlo: su tamaño, y si lo que guarda para la dirección trae datos.
struct ImagenDelDocumento
{
    // Stays a default, invalid QSizeF with negative width and height when no fragment names src.
    QSizeF tam;
    bool conDatos = false;
};

// Walks the fragments as Trozos does, but keeps only image formats whose name equals src.
ImagenDelDocumento Imagen(QTextBrowser *navegador, const QString &src)
{
    QTextDocument *doc = navegador->document();
    ImagenDelDocumento imagen;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat() || f.toImageFormat().name() != src)
                continue;
            // Asking the image handler for the intrinsic size makes the document fetch the
            // resource as layout would. If several fragments match, the last one wins.
            imagen.tam = doc->documentLayout()
                                 ->handlerForObject(QTextFormat::ImageObject)
                                 ->intrinsicSize(doc, it.fragment().position(), f);
        }
    // Reads back what the document holds for that URL after the request. A pixmap 0 or 1 pixel
    // wide, or a value that is neither a pixmap nor a non-empty byte array, counts as no data.
    const QVariant r = doc->resource(QTextDocument::ImageResource, QUrl(src));
    imagen.conDatos = qvariant_cast<QPixmap>(r).width() > 1
            || (r.userType() == QMetaType::QByteArray && !r.toByteArray().isEmpty());
    return imagen;
}

} // namespace

// Each slot below runs between init and cleanup, reaching the dialog through B() and the fake
// repository through repo.
class tst_bienvenida final : public QObject, private PruebaConRepositorio
{
    Q_OBJECT

    QStringList Pestanas() const
    {
        // Tab labels of the current dialog, in index order.
        QStringList t;
        for (int i = 0; i < B()->ui->tabWidget->count(); ++i)
            t << B()->ui->tabWidget->tabText(i);
        return t;
    }

private slots:
    // Runs once before all slots. init and cleanup run around every slot and every data row.
    void initTestCase() { IniciarRecursos(); }
    void init() { Empezar(); }
    void cleanup() { Acabar(); }

    void textosDelFormulario()
    {
        // Builds only the generated form, without BIENVENIDA, so this checks the texts the .ui
        // file sets.
        QWidget ventana;
        Ui_Bienvenida ui;
        ui.setupUi(&ventana);
        QTextDocument bienvenida;
        bienvenida.setHtml(ui.label_4->text());
        // Comparing plain text first catches wording; Trozos below catches formatting that
        // toPlainText cannot see.
        QCOMPARE(bienvenida.toPlainText(),
                QString::fromLatin1("No se han detectado packetes en su equipo.\n"
                                    "La Consola Quib(Zelt) necesita incluir un packete para "
                                    "ejecutarlo.\n"
                                    "\n"
                                    "Puede seleccionar un packete entre los siguientes packetes "
                                    "oficiales Para incluirlo autom\xE1ticamente y empezar a "
                                    "disfrutar de todas sus ventajas, pulse en \"incluir\"."));
        // "packete" and "s oficiales" are separate fragments because only the first is italic,
        // though both are underlined. "incluir" is the only colored fragment.
        QCOMPARE(Trozos(ui.label_4->text()),
                (QStringList {QString::fromUtf8("¶"), "10 n|No se han detectado ",
                        "10 n i|packetes", "10 n| en su equipo.", QString::fromUtf8("¶"), "8|La ",
                        "8 n|Consola Quib(Zelt)", "8| necesita incluir un ", "8 i|packete",
                        "8| para ejecutarlo.", QString::fromUtf8("¶"), QString::fromUtf8("¶"),
                        "8|Puede seleccionar un ", "8 i|packete", "8| entre los siguientes ",
                        "8 i s|packete", "8 s|s oficiales",
                        QString::fromLatin1("8| Para incluirlo autom\xE1ticamente y empezar a "
                                            "disfrutar de todas sus ventajas, pulse en \""),
                        "8 #216400|incluir", "8|\"."}));
        // The placeholder is a single bold italic grey paragraph.
        QCOMPARE(Trozos(ui.textBrowser->toHtml()),
                (QStringList {QString::fromUtf8("¶"),
                        "8 n i #818181|Espere a que cargue el resumen de este packete..."}));
    }

    void logoUnaVez()
    {
        // El icono una sola vez, arriba a la izquierda; el resto de la etiqueta, transparente.
        QWidget ventana;
        Ui_Bienvenida ui;
        ui.setupUi(&ventana);
        // Polishing first applies the style before rendering; without it the paint would not match
        // what the window shows.
        ventana.ensurePolished();
        ui.label->ensurePolished();
        // Both images use premultiplied ARGB, so QImage equality compares pixels in the same
        // format.
        QImage pintado(ui.label->size(), QImage::Format_ARGB32_Premultiplied);
        pintado.fill(Qt::transparent);
        ui.label->render(&pintado, QPoint(), QRegion(), QWidget::RenderFlags());
        const QImage icono = QImage(QStringLiteral(":/ico/icos/quib.png"))
                                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The top-left rectangle of the icon's size must equal the icon exactly.
        QCOMPARE(pintado.copy(QRect(QPoint(0, 0), icono.size())), icono);
        int fuera = 0;
        // Counts any pixel right of or below the icon that has nonzero alpha. A repeated tile or a
        // painted background would make fuera positive.
        for (int y = 0; y < pintado.height(); ++y)
            for (int x = 0; x < pintado.width(); ++x)
                if ((x >= icono.width() || y >= icono.height()) && qAlpha(pintado.pixel(x, y)) != 0)
                    ++fuera;
        QCOMPARE(fuera, 0);
    }

    void ventanaNueva()
    {
        // Creates a fresh environment, so the dialog is seen just as it opens, before any reply.
        entorno = std::make_unique<EntornoConsola>();
        BIENVENIDA *b = B();
        QVERIFY(b);
        QVERIFY(b->parent() == nullptr);
        // The UDP socket belongs to the dialog, and there is no TCP socket until a package is
        // asked for.
        QVERIFY(b->socketUdp->parent() == b);
        QVERIFY(b->socketTcp == nullptr);
        QWidget *v = b->ventana;
        QVERIFY(v->isVisible());
        QCOMPARE(v->windowTitle(),
                QString::fromUtf8("Configuración inicial de la Consola Quib(Zelt)"));
        // Qt añade por su cuenta el menú de sistema a una ventana con botones.
        const Qt::WindowFlags pedidas = Qt::CustomizeWindowHint | Qt::WindowTitleHint
                | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
        // The masked compare lets flags beyond the four requested ones be present without failing.
        QCOMPARE(v->windowFlags() & pedidas, pedidas);
        QVERIFY(!(v->windowFlags() & Qt::WindowMaximizeButtonHint));
        // Equal minimum and maximum fix the size at 460x350.
        QCOMPARE(v->minimumSize(), QSize(460, 350));
        QCOMPARE(v->maximumSize(), QSize(460, 350));
        const QRect pantalla = QGuiApplication::primaryScreen()->geometry();
        // The window is centered on the primary screen by half its size. On a 1920x1080 screen
        // that is (960-230, 540-175) = (730, 365).
        QCOMPARE(v->pos(), QPoint(pantalla.width() / 2 - 230, pantalla.height() / 2 - 175));
        QCOMPARE(Pestanas(), QStringList {"Cargando..."});
        // The tab widget stays disabled until a list arrives, while both buttons start enabled.
        QVERIFY(!b->ui->tabWidget->isEnabled());
        QVERIFY(b->ui->pushButton_1->isEnabled());
        QVERIFY(b->ui->pushButton_2->isEnabled());
        QCOMPARE(b->ui->pushButton_1->text(), QStringLiteral("Incluir"));
        QVERIFY(b->ui->textBrowser->toPlainText().contains("Espere a que cargue el resumen"));

        // La primera petición: los 5 bytes de la lista, desde un puerto cualquiera.
        QVERIFY(repo->EsperarDatagramas(1));
        QCOMPARE(repo->recibidos.first(), QByteArray("PACKS"));
        // Replies must go back to whatever port the dialog used, and the test asserts that port is
        // not 2000.
        QVERIFY(repo->puertoCliente != 2000);
        // The log returned by Bienvenido holds exactly one entry at this point.
        QCOMPARE(Bienvenido(), QStringList {"Solicitado:\nPACKS"});

        // "Realizar configuración avanzada" no hace nada; "Actualizar Packetes" no crea otro.
        b->ui->quitButton->click();
        entorno->consola->ActualizaPack();
        QCOMPARE(B(), b);
        QCOMPARE(Bienvenido().size(), 1);
    }

    // Reply format, as the rows show: after "PACKS:" come entries "id,name", each closed by ':'.
    // In the last row the entries are "x", "", "4,Uno,extra" and ",Sin id". "x" has no comma and
    // "" is empty, so both are skipped. The third gives id 4 and name Uno, ignoring the extra
    // field. The fourth gives id 0.
    void lista_data()
    {
        QTest::addColumn<QByteArray>("respuesta");
        QTest::addColumn<QStringList>("pestanas");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("dos pestañas") << QByteArray("PACKS:3,Editor:9,Juegos:")
                                      << QStringList {"Editor", "Juegos"} << QList<int> {3, 9};
        // An entry not closed by ':' is dropped, so only Editor remains.
        QTest::newRow("sin ':' final") << QByteArray("PACKS:3,Editor:9,Juegos")
                                       << QStringList {"Editor"} << QList<int> {3};
        QTest::newRow("PACKS:") << QByteArray("PACKS:") << QStringList() << QList<int>();
        QTest::newRow("PACKS") << QByteArray("PACKS") << QStringList() << QList<int>();
        QTest::newRow("entrada sin coma y campos de más")
                << QByteArray("PACKS:x::4,Uno,extra:,Sin id:") << QStringList {"Uno", "Sin id"}
                << QList<int> {4, 0};
    }

    void lista()
    {
        QFETCH(QByteArray, respuesta);
        QFETCH(QStringList, pestanas);
        QFETCH(QList<int>, ids);
        // The log keeps the raw reply after its byte count. For the first row this is "Recibidos
        // 24 Bytes:\nPACKS:3,Editor:9,Juegos:", since 6 + 9 + 9 = 24.
        ConLista(respuesta);
        BIENVENIDA *b = B();
        QVERIFY(Bienvenido().contains(
                QString::fromLatin1("Recibidos %1 Bytes:\n").arg(respuesta.size())
                + QString::fromLatin1(respuesta)));
        QCOMPARE(Pestanas(), pestanas);
        QVERIFY(b->ui->tabWidget->isEnabled());
        for (int t = 0; t < ids.size(); ++t) {
            // idPorPestana and pestanaPorId must be inverse maps. Each tab's browser stays
            // disabled until its description arrives.
            QCOMPARE(b->idPorPestana[t], ids[t]);
            QCOMPARE(b->pestanaPorId[ids[t]], t);
            QVERIFY(!b->navegadores[t]->isEnabled());
            QCOMPARE(b->navegadores[t]->geometry(), QRect(5, 2, 414, 140));
        }
        // Both buttons turn off once a list is shown and stay off until a description enables
        // them.
        QVERIFY(!b->ui->pushButton_1->isEnabled());
        QVERIFY(!b->ui->pushButton_2->isEnabled());
        // With no tabs, none is current and no description is requested, so the slot stops here.
        if (ids.isEmpty()) {
            QCOMPARE(b->ui->tabWidget->currentIndex(), -1);
            return;
        }
        // La primera pestaña pasa a ser la actual y pide su descripción.
        QVERIFY(repo->EsperarDatagramas(2));
        QCOMPARE(repo->recibidos[1], "PACKS" + QByteArray::number(ids[0]));
        // Entries come newest first, so first() is the request just sent.
        QCOMPARE(Bienvenido().first(), "Solicitado:\nPACKS" + QString::number(ids[0]));
        QCOMPARE(b->navegadores[0]->toPlainText(),
                QString::fromLatin1("Espere a que se cargue la descripci\xF3n..."));

        // Una segunda lista ya no cambia las pestañas.
        repo->Responder("PACKS:5,Otra:");
        // Waiting for CuantosRecibidos to reach 2 places the tab check after the second list has
        // been handled.
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 2; }, kPlazo));
        QCOMPARE(Pestanas(), pestanas);
    }

    void descripcionHtml_data()
    {
        QTest::addColumn<QByteArray>("descripcion");
        QTest::addColumn<QStringList>("instalados");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QByteArray>("peticion");
        QTest::addColumn<QString>("accion"); // "" = botón desactivado
        QTest::addColumn<QString>("url"); // nulo = botón de información desactivado

        const QString uno = QString::fromLatin1(QByteArray(kDiv) + kSpan8
                + "  No se detectaron dependencias. </span></div><ul style='margin:0;'> <li "
                  "style='font-size:8pt; margin:0px;'>  <span "
                  "style='font-weight:600;'>editor</span> </li> </ul>");
        // Fields are split on ':': tag, id, title, percent-encoded summary, comma-separated
        // packages, and an optional percent-encoded info URL. The first package becomes the
        // request; the others are dependencies.
        QTest::newRow("6 campos") << QByteArray("X:3:Editor:Un%20editor:editor:") << QStringList()
                                  << Cabeza("Editor", "Un editor") + uno << QByteArray("editor")
                                  << "Incluir" << QString();
        // The installed list is matched against the package name, so "editor" switches the button
        // to "Actualizar".
        QTest::newRow("6 campos, instalado")
                << QByteArray("X:3:Editor:Un%20editor:editor:") << QStringList {"editor"}
                << Cabeza("Editor", "Un editor") + uno << QByteArray("editor") << "Actualizar"
                << QString();
        // "Editor" in the installed list does not match package "editor", so the button stays
        // "Incluir". "web%2Fdemo" decodes to "web/demo" and enables the info button. base and red
        // are listed as dependencies.
        QTest::newRow("7 campos y dependencias")
                << QByteArray("X:3:Editor:Texto:editor,base,red:web%2Fdemo:")
                << QStringList {"Editor"}
                << Cabeza("Editor", "Texto")
                        + QString::fromLatin1(QByteArray(kDiv) + kSpan8
                                + " - Existen dependencias: </span></div><ul style='margin:0;'> "
                                  "<li style='font-size:8pt; margin:0px;'>  <span "
                                  "style='font-weight:600;'>editor</span> </li><li "
                                  "style='font-size:8pt;'>base</li><li "
                                  "style='font-size:8pt;'>red</li></ul>")
                << QByteArray("editor") << "Incluir" << QStringLiteral("web/demo");
        // An empty package field leaves no request and a disabled button.
        QTest::newRow("sin paquete") << QByteArray("X:3:Editor:Texto::") << QStringList()
                                     << Cabeza("Editor", "Texto")
                        + QString::fromLatin1(QByteArray(kDiv) + kSpan8
                                + "  No se detectaron packetes. </span></div>")
                                     << QByteArray() << "" << QString();
        // %2B decodes to '+', while a raw '+' becomes a space, giving "<i>a+b</i> c". Title and
        // package are inserted as given, without escaping.
        QTest::newRow("marcado sin escapar y %XX")
                << QByteArray("X:3:<b>T</b>:%3Ci%3Ea%2Bb%3C%2Fi%3E+c:e<u>:") << QStringList()
                << Cabeza("<b>T</b>", "<i>a+b</i> c")
                        + QString(uno).replace("editor</span>", "e<u></span>")
                << QByteArray("e<u>") << "Incluir" << QString();
    }

    void descripcionHtml()
    {
        QFETCH(QByteArray, descripcion);
        QFETCH(QStringList, instalados);
        QFETCH(QString, html);
        QFETCH(QByteArray, peticion);
        QFETCH(QString, accion);
        QFETCH(QString, url);
        ConLista("PACKS:3,Editor:", instalados);
        BIENVENIDA *b = B();
        QVERIFY(repo->EsperarDatagramas(2));
        // "PACKS3" confirms the only tab was requested before the description is sent.
        QCOMPARE(repo->recibidos[1], QByteArray("PACKS3"));
        repo->Responder(descripcion);
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 2; }, kPlazo));

        // The raw reply is kept per tab, before any decoding.
        QCOMPARE(b->descripciones[0], descripcion.toStdString());
        QVERIFY(b->navegadores[0]->isEnabled());
        QCOMPARE(QByteArray::fromStdString(b->peticion), peticion);
        // An empty accion means the button must be off; its text is checked only when it is on.
        QCOMPARE(b->ui->pushButton_1->isEnabled(), !accion.isEmpty());
        if (!accion.isEmpty())
            QCOMPARE(b->ui->pushButton_1->text(), accion);
        QCOMPARE(b->ui->pushButton_2->isEnabled(), !url.isNull());
        QCOMPARE(b->urlInfo, url);
        // El texto, byte a byte, y lo que muestra el navegador de la pestaña.
        QCOMPARE(b->DescripcionHTML(descripcion.toStdString()), html);
        QTextBrowser esperado;
        esperado.setHtml(html);
        QCOMPARE(b->navegadores[0]->toPlainText(), esperado.toPlainText());
    }

    // Only Qt resource paths, ":/" or "qrc:", are expected to load. ":/../", which climbs out of
    // the resource tree, must not.
    void recursosDelMarcado_data()
    {
        QTest::addColumn<QString>("src"); // "@" es la carpeta personal de la prueba
        QTest::addColumn<bool>("carga");
        QTest::newRow("dispositivo") << "/dev/zero" << false;
        QTest::newRow("fichero del sistema") << "file:///etc/passwd" << false;
        QTest::newRow("ruta absoluta") << "@/imagen.png" << false;
        QTest::newRow("file://") << "file://@/imagen.png" << false;
        QTest::newRow("nombre relativo") << "imagen.png" << false;
        QTest::newRow("subir con ..") << ":/../@/imagen.png" << false;
        QTest::newRow("recurso propio") << ":/ico/icos/quib.png" << true;
        QTest::newRow("qrc:") << "qrc:/ico/icos/quib.png" << true;
    }

    void recursosDelMarcado()
    {
        QFETCH(QString, src);
        QFETCH(bool, carga);
        entorno = std::make_unique<EntornoConsola>();
        const QString casa = entorno->casa.path();
        src.replace("@", casa);
        // A 300x200 image is larger than the 32x32 icon, so any load of it would show in the size
        // checks.
        QImage grande(300, 200, QImage::Format_RGB32);
        grande.fill(Qt::red);
        QVERIFY(grande.save(casa + "/imagen.png"));
        // Un nombre relativo se buscaría en la carpeta actual.
        const QString actual = QDir::currentPath();
        // A relative name would resolve against this folder. The scope guard restores the old
        // folder even when a QVERIFY returns early.
        QDir::setCurrent(casa);
        const auto volver = qScopeGuard([&] { QDir::setCurrent(actual); });

        // La descripción: la imagen en el resumen y marcado en las dependencias.
        QVERIFY(repo->EsperarDatagramas(1));
        repo->Responder("PACKS:3,Editor:");
        QVERIFY(repo->EsperarDatagramas(2));
        // Percent-encoding keeps the ':' and quotes of the img tag from splitting the description
        // fields.
        repo->Responder("X:3:Editor:" + QUrl::toPercentEncoding("<img src=\"" + src + "\">")
                + ":editor,<b>negrita</b>,base,<a href='otra.html'>enlace</a>:");
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 2; }, kPlazo));
        BIENVENIDA *b = B();
        QTextBrowser *pestana = b->navegadores[0];
        QVERIFY(qobject_cast<NavegadorBienvenida *>(pestana));
        QVERIFY(qobject_cast<NavegadorBienvenida *>(b->ui->textBrowser));
        // The main browser gets the same tag directly, with src HTML-escaped.
        b->ui->textBrowser->setHtml("<img src=\"" + src.toHtmlEscaped() + "\">");

        for (QTextBrowser *navegador :
                std::initializer_list<QTextBrowser *> {pestana, b->ui->textBrowser}) {
            const ImagenDelDocumento imagen = Imagen(navegador, src);
            if (carga) {
                // A loaded resource shows the icon's own 32x32 size and has cached data.
                QCOMPARE(imagen.tam, QSizeF(32, 32));
                QVERIFY(imagen.conDatos);
            } else {
                // A blocked image must stay under the icon size in both dimensions; the message
                // prints the size seen.
                QVERIFY2(imagen.tam.width() < 32 && imagen.tam.height() < 32,
                        qPrintable(
                                QString("%1x%2").arg(imagen.tam.width()).arg(imagen.tam.height())));
                QVERIFY(!imagen.conDatos);
            }
        }

        // El marcado sigue valiendo: negrita, lista y enlace.
        QMap<QString, QTextCharFormat> formatos;
        // Formats are keyed by fragment text, so a repeated text keeps its last format.
        bool enLista = false;
        for (QTextBlock bloque = pestana->document()->begin(); bloque.isValid();
                bloque = bloque.next())
            for (auto it = bloque.begin(); !it.atEnd(); ++it) {
                formatos[it.fragment().text()] = it.fragment().charFormat();
                // enLista records whether the block holding "negrita" is a list item.
                if (it.fragment().text() == "negrita")
                    enLista = bloque.textList() != nullptr;
            }
        QVERIFY(formatos.contains("negrita") && formatos.contains("base"));
        // "<b>" must give Bold, while plain "base" stays under DemiBold.
        QVERIFY(formatos["negrita"].fontWeight() >= QFont::Bold);
        QVERIFY(formatos["base"].fontWeight() < QFont::DemiBold);
        QVERIFY(enLista);
        QVERIFY(formatos["enlace"].isAnchor());
        QCOMPARE(formatos["enlace"].anchorHref(), QStringLiteral("otra.html"));
    }

    void descripcionDeOtraPestana()
    {
        // Two tabs: switching to the second asks for id 9 while the first is still pending.
        ConLista("PACKS:3,Editor:9,Juegos:");
        BIENVENIDA *b = B();
        QVERIFY(repo->EsperarDatagramas(2));
        b->ui->tabWidget->setCurrentIndex(1);
        QVERIFY(repo->EsperarDatagramas(3));
        QCOMPARE(repo->recibidos[2], QByteArray("PACKS9"));
        // La respuesta de la primera llega con la segunda pestaña delante.
        repo->Responder("X:3:Editor:Texto:editor:");
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 2; }, kPlazo));
        QCOMPARE(b->ui->tabWidget->currentIndex(), 1);
        QVERIFY(b->navegadores[0]->toPlainText().contains("editor"));
        QVERIFY(b->navegadores[0]->isEnabled());
        QVERIFY(!b->navegadores[1]->isEnabled());
        QCOMPARE(b->peticion, std::string("editor"));
        QVERIFY(b->ui->pushButton_1->isEnabled());

        // Volver a una pestaña descrita no pregunta otra vez; a una sin describir, sí.
        b->ui->tabWidget->setCurrentIndex(0);
        // The fourth datagram is again "PACKS9", which shows that returning to tab 0 sent nothing.
        b->ui->tabWidget->setCurrentIndex(1);
        QVERIFY(repo->EsperarDatagramas(4));
        QCOMPARE(repo->recibidos[3], QByteArray("PACKS9"));
    }

    void descripcionesQueNoValen()
    {
        // Three more replies after this setup bring CuantosRecibidos to 5.
        ConDescripcion("X:3:Editor:Texto:editor:");
        BIENVENIDA *b = B();
        // Menos de 5 campos, o un id sin pestaña: nada cambia.
        repo->Responder("X:9:Juegos:Texto");
        // Id 7 has no tab. count(7) below also shows the lookup did not add a key.
        repo->Responder("X:7:Otro:Texto:otro:");
        repo->Responder("X:3:Editor:Texto:editor:");
        // Waiting for the repeated valid reply, the fifth, ensures the two invalid ones were
        // already handled.
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 5; }, kPlazo));
        QVERIFY(b->descripciones[1].empty());
        QCOMPARE(b->pestanaPorId.count(7), std::size_t(0));
    }

    void otrosRemitentes()
    {
        entorno = std::make_unique<EntornoConsola>();
        QVERIFY(repo->EsperarDatagramas(1));
        // Desde la misma dirección pero otro puerto, y desde otra dirección al 2000.
        QUdpSocket otroPuerto;
        // Bound to the repository's own address on an ephemeral port.
        QVERIFY(otroPuerto.bind(repo->direccion, 0));
        otroPuerto.writeDatagram("PACKS:1,Falsa:", repo->cliente, repo->puertoCliente);
        QUdpSocket otraDireccion;
        // A given loopback address may fail to bind, so up to 50 addresses from LoopbackAlAzar are
        // tried.
        for (int i = 0; i < 50 && otraDireccion.state() != QAbstractSocket::BoundState; ++i)
            otraDireccion.bind(LoopbackAlAzar(), 2000);
        QVERIFY(otraDireccion.state() == QAbstractSocket::BoundState);
        otraDireccion.writeDatagram("PACKS:2,Falsa:", repo->cliente, repo->puertoCliente);
        // La buena llega detrás: cuando se ve, las otras ya se han descartado.
        repo->Responder("PACKS:3,Buena:");
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 1; }, kPlazo));
        QCOMPARE(Pestanas(), QStringList {"Buena"});
        // No log entry may mention the fake lists, so they were dropped before being logged.
        QCOMPARE(Bienvenido().filter("Falsa"), QStringList());
    }

    void mostrar()
    {
        ConLista("PACKS:3,Editor:");
        BIENVENIDA *b = B();
        QVERIFY(repo->EsperarDatagramas(2));
        // Abierta: solo se trae delante, sin pedir nada.
        Ui_Bienvenida *ui = b->ui;
        // With the window open, Mostrar keeps the same ui object, so nothing is rebuilt.
        b->Mostrar();
        QCOMPARE(b->ui, ui);
        QVERIFY(b->ventana->isVisible());

        // Cerrada (solo se oculta): ventana nueva, lista pedida otra vez, pestañas olvidadas.
        b->ventana->close();
        QVERIFY(!b->ventana->isVisible());
        entorno->consola->ActualizaPack();
        QCOMPARE(B(), b);
        QVERIFY(b->ventana->isVisible());
        QCOMPARE(Pestanas(), QStringList {"Cargando..."});
        QVERIFY(!b->ui->tabWidget->isEnabled());
        // All per-tab state is cleared along with the new window.
        QVERIFY(b->navegadores.empty() && b->descripciones.empty() && b->idPorPestana.empty()
                && b->pestanaPorId.empty());
        // The third datagram is a new list request.
        QVERIFY(repo->EsperarDatagramas(3));
        QCOMPARE(repo->recibidos[2], QByteArray("PACKS"));
        // Una descripción que llega antes que la lista nueva no cambia nada.
        repo->Responder("X:3:Editor:Texto:editor:");
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 2; }, kPlazo));
        QCOMPARE(Pestanas(), QStringList {"Cargando..."});
        QVERIFY(b->descripciones.empty());
        // Only the list reply, the third one handled, brings the tabs back.
        repo->Responder("PACKS:3,Editor:");
        QVERIFY(QTest::qWaitFor([&] { return CuantosRecibidos() == 3; }, kPlazo));
        QCOMPARE(Pestanas(), QStringList {"Editor"});
    }

};

// QTEST_MAIN supplies main and runs every private slot. The .moc include below is needed because
// this Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(tst_bienvenida)
#include "tst_bienvenida.moc"
