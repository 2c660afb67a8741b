// Las fuentes de repuesto y los textos de las tres ventanas: cada texto cabe
// en su control, con las medidas de la fuente del propio control, y nada que
// esté encima lo tapa.
#include "../plazo.h"
#include "fuentes.h"
#include "ui_bienvenida.h"
#include "ui_form.h"
#include "ui_widget.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include <memory>

namespace {

// Los rectángulos (en coordenadas del control) donde se pinta el texto, y
// el sitio que el control le deja.
struct Texto
{
    QList<QRect> trozos;
    QRect sitio;
};

QRect unir(const QList<QRect> &trozos)
{
    QRect total;
    for (const QRect &r : trozos)
        total = total.united(r);
    return total;
}

// Como QLabel: el rectángulo de contenido menos el margen y la sangría.
QRect sitioDeEtiqueta(const QLabel *etiqueta)
{
    QRect cr = etiqueta->contentsRect();
    const int m = etiqueta->margin();
    cr.adjust(m, m, -m, -m);
    int sangria = etiqueta->indent();
    if (sangria < 0 && etiqueta->frameWidth())
        sangria = etiqueta->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - m;
    if (sangria > 0) {
        const Qt::Alignment a = etiqueta->alignment();
        if (a & Qt::AlignLeft)
            cr.setLeft(cr.left() + sangria);
        if (a & Qt::AlignRight)
            cr.setRight(cr.right() - sangria);
        if (a & Qt::AlignTop)
            cr.setTop(cr.top() + sangria);
        if (a & Qt::AlignBottom)
            cr.setBottom(cr.bottom() - sangria);
    }
    return cr;
}

Texto textoDeEtiqueta(const QLabel *etiqueta)
{
    Texto t;
    t.sitio = sitioDeEtiqueta(etiqueta);
    const QString texto = etiqueta->text();
    if (texto.isEmpty())
        return t;
    const bool rico = etiqueta->textFormat() == Qt::RichText
            || (etiqueta->textFormat() == Qt::AutoText && Qt::mightBeRichText(texto));
    if (!rico) {
        int banderas = QStyle::visualAlignment(
                texto.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight, etiqueta->alignment());
        if (etiqueta->wordWrap())
            banderas |= Qt::TextWordWrap;
        const QFontMetrics fm = etiqueta->fontMetrics();
        const QRect caja = fm.boundingRect(t.sitio, banderas, texto);
        const int avance = fm.horizontalAdvance(texto);
        const bool unaLinea = !texto.contains(QLatin1Char('\n'))
                && (!etiqueta->wordWrap() || avance <= t.sitio.width());
        if (!unaLinea) {
            t.trozos << caja;
            return t;
        }
        // En una sola línea cuenta lo que se ve: el aire que deja la última
        // letra a su derecha, o el alto de línea que sobra, no se echan de
        // menos si se cortan.
        const QRect tinta = fm.tightBoundingRect(texto).translated(0, caja.y() + fm.ascent());
        const int ancho = avance - qMax(0, fm.rightBearing(texto.back()));
        t.trozos << QRect(caja.x(), tinta.y(), ancho, tinta.height());
        return t;
    }
    // El documento se maqueta como lo hace la etiqueta: sin margen, al ancho
    // del sitio si parte líneas.
    QTextDocument documento;
    documento.setDefaultFont(etiqueta->font());
    documento.setHtml(texto);
    QTextOption opcion = documento.defaultTextOption();
    opcion.setAlignment(etiqueta->alignment());
    opcion.setWrapMode(etiqueta->wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
    documento.setDefaultTextOption(opcion);
    documento.setDocumentMargin(0);
    documento.setTextWidth(etiqueta->wordWrap() ? t.sitio.width() : -1);
    qreal dy = 0;
    const qreal alto = documento.documentLayout()->documentSize().height();
    if (etiqueta->alignment() & Qt::AlignVCenter)
        dy = qMax((t.sitio.height() - alto) / 2, qreal(0));
    else if (etiqueta->alignment() & Qt::AlignBottom)
        dy = qMax(t.sitio.height() - alto, qreal(0));
    for (QTextBlock b = documento.begin(); b.isValid(); b = b.next()) {
        const QTextLayout *maqueta = b.layout();
        for (int i = 0; i < maqueta->lineCount(); ++i) {
            const QTextLine linea = maqueta->lineAt(i);
            if (linea.textLength() == 0
                    || b.text().mid(linea.textStart(), linea.textLength()).trimmed().isEmpty())
                continue;
            const QRectF r = linea.naturalTextRect()
                                     .translated(maqueta->position())
                                     .translated(t.sitio.topLeft())
                                     .translated(0, dy);
            t.trozos << r.toAlignedRect();
        }
    }
    return t;
}

// Icono y texto juntos, centrados en el contenido del botón, como los pinta
// el estilo común.
Texto textoDeBoton(const QPushButton *boton)
{
    QStyleOptionButton o;
    o.initFrom(boton);
    if (boton->isFlat())
        o.features |= QStyleOptionButton::Flat;
    if (boton->autoDefault())
        o.features |= QStyleOptionButton::AutoDefaultButton;
    if (boton->isDefault())
        o.features |= QStyleOptionButton::DefaultButton;
    o.state |= QStyle::State_Raised;
    o.text = boton->text();
    o.icon = boton->icon();
    o.iconSize = boton->iconSize();
    Texto t;
    t.sitio = boton->style()->subElementRect(QStyle::SE_PushButtonContents, &o, boton);
    const QFontMetrics fm = boton->fontMetrics();
    int ancho = fm.boundingRect(t.sitio, Qt::AlignVCenter | Qt::TextShowMnemonic, o.text).width();
    int alto = fm.height();
    if (!o.icon.isNull()) {
        const QSize icono = o.icon.actualSize(o.iconSize);
        ancho += icono.width() + (o.text.isEmpty() ? 0 : 4);
        alto = qMax(alto, icono.height());
    }
    t.trozos << QStyle::alignedRect(
            boton->layoutDirection(), Qt::AlignCenter, QSize(ancho, alto), t.sitio);
    return t;
}

// La casilla o el botón de radio: el texto, tras el icono, en el sitio que
// queda a la derecha del indicador.
Texto textoDeCasilla(const QAbstractButton *boton, bool radio)
{
    QStyleOptionButton o;
    o.initFrom(boton);
    o.text = boton->text();
    o.icon = boton->icon();
    o.iconSize = boton->iconSize();
    o.state |= boton->isChecked() ? QStyle::State_On : QStyle::State_Off;
    Texto t;
    t.sitio = boton->style()->subElementRect(
            radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &o, boton);
    const QFontMetrics fm = boton->fontMetrics();
    int ancho = o.text.isEmpty() ? 0 : fm.horizontalAdvance(o.text);
    int alto = o.text.isEmpty() ? 0 : fm.height();
    if (!o.icon.isNull()) {
        ancho += o.iconSize.width() + (o.text.isEmpty() ? 0 : 4);
        alto = qMax(alto, o.iconSize.height());
    }
    t.trozos << QStyle::alignedRect(boton->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter,
            QSize(ancho, alto), t.sitio);
    return t;
}

Texto textoDeGrupo(const QGroupBox *grupo)
{
    QStyleOptionGroupBox o;
    o.initFrom(grupo);
    o.text = grupo->title();
    o.lineWidth = 1;
    o.midLineWidth = 0;
    o.textAlignment = grupo->alignment();
    o.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (grupo->isCheckable())
        o.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (grupo->isFlat())
        o.features |= QStyleOptionFrame::Flat;
    Texto t;
    // El estilo mide la etiqueta del título por su texto: tiene que caber en el grupo.
    t.sitio = grupo->rect();
    const QRect etiqueta = grupo->style()->subControlRect(
            QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, grupo);
    const QFontMetrics fm = grupo->fontMetrics();
    t.trozos << QStyle::alignedRect(grupo->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter,
            QSize(fm.horizontalAdvance(o.text), fm.height()), etiqueta)
                        .united(etiqueta);
    return t;
}

// Una pestaña cabe si la barra le da al menos el ancho que pide: si no, la
// barra la estrecha y recorta su título. Lo que pide se mide en una barra
// igual y libre.
Texto textoDePestana(const QTabBar *barra, int indice)
{
    QTabBar libre;
    libre.setFont(barra->font());
    libre.setShape(barra->shape());
    libre.setIconSize(barra->iconSize());
    libre.setDocumentMode(barra->documentMode());
    libre.setElideMode(Qt::ElideNone);
    libre.setExpanding(false);
    libre.setUsesScrollButtons(false);
    for (int i = 0; i < barra->count(); ++i)
        libre.addTab(barra->tabIcon(i), barra->tabText(i));
    libre.setCurrentIndex(barra->currentIndex());
    libre.resize(libre.sizeHint());
    Texto t;
    t.sitio = barra->tabRect(indice).intersected(barra->rect());
    QRect pedido = libre.tabRect(indice);
    pedido.moveTopLeft(barra->tabRect(indice).topLeft());
    t.trozos << pedido;
    return t;
}

// Lo que un control pinta encima de lo que tiene debajo: una etiqueta sin
// fondo, solo su texto; una casilla, su indicador y su texto; el resto, todo.
QList<QRect> pintado(const QWidget *w)
{
    if (const auto *etiqueta = qobject_cast<const QLabel *>(w)) {
        if (!etiqueta->autoFillBackground() && etiqueta->styleSheet().isEmpty())
            return textoDeEtiqueta(etiqueta).trozos;
    }
    if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w)) {
        const auto *boton = static_cast<const QAbstractButton *>(w);
        QStyleOptionButton o;
        o.initFrom(boton);
        o.text = boton->text();
        o.icon = boton->icon();
        o.iconSize = boton->iconSize();
        const bool radio = qobject_cast<const QRadioButton *>(w);
        return {w->style()->subElementRect(
                radio ? QStyle::SE_RadioButtonClickRect : QStyle::SE_CheckBoxClickRect, &o, w)};
    }
    return {w->rect()};
}

// El trozo de texto, en coordenadas de la ventana, queda dentro de cada
// padre y no lo tapa ningún hermano puesto después (encima) en la pila.
QString tapado(const QWidget *control, const QRect &trozo)
{
    const QWidget *ventana = control->window();
    const QRect enVentana(control->mapTo(ventana, trozo.topLeft()), trozo.size());
    for (const QWidget *w = control; w && w != ventana; w = w->parentWidget()) {
        const QWidget *padre = w->parentWidget();
        const QRect delPadre(padre->mapTo(ventana, QPoint(0, 0)), padre->size());
        if (!delPadre.contains(enVentana))
            return QStringLiteral("sale de %1").arg(padre->objectName());
        // Las páginas de las pestañas no se apilan: solo se ve la actual.
        if (qobject_cast<const QStackedWidget *>(padre))
            continue;
        bool despues = false;
        for (const QObject *o : padre->children()) {
            if (o == w) {
                despues = true;
                continue;
            }
            const auto *hermano = qobject_cast<const QWidget *>(o);
            if (!despues || !hermano || hermano->isHidden() || hermano->isWindow())
                continue;
            for (const QRect &r : pintado(hermano)) {
                const QRect suyo(hermano->mapTo(ventana, r.topLeft()), r.size());
                if (suyo.intersects(enVentana))
                    return QStringLiteral("lo tapa %1").arg(hermano->objectName());
            }
        }
    }
    return {};
}

// Lo que no cabe de un texto, en palabras; vacío si cabe.
QString faltaDe(const QWidget *control, const Texto &t)
{
    QStringList faltas;
    if (t.trozos.isEmpty())
        return {};
    const QRect total = unir(t.trozos);
    if (!t.sitio.contains(total)) {
        faltas << QStringLiteral("pide %1x%2 en %3x%4")
                          .arg(total.width())
                          .arg(total.height())
                          .arg(t.sitio.width())
                          .arg(t.sitio.height());
    }
    for (const QRect &trozo : t.trozos) {
        const QString motivo = tapado(control, trozo.intersected(t.sitio));
        if (!motivo.isEmpty()) {
            faltas << motivo;
            break;
        }
    }
    return faltas.join(QStringLiteral("; "));
}

// Sin el fabricante que fontconfig añade cuando hay dos copias ("URW Gothic [UKWN]").
QString familiaDe(const QFont &fuente)
{
    return QFontInfo(fuente).family().section(QStringLiteral(" ["), 0, 0);
}

// Textos que no caben ni con fuentes de las mismas medidas que las de
// Windows: el sitio es el de la ventana y no se toca.
const char *excepcion(const QString &fila)
{
    static const QHash<QString, const char *> excepciones = {
            {QStringLiteral("bienvenida/label_2"),
                    "\"Quib(Zelt)\" en Century Gothic de 36 puntos y negrita ocupa unos 230 px "
                    "y la etiqueta mide 193"},
            {QStringLiteral("consola/label_3"),
                    "\"Versión 1.0\" en Tahoma de 8,25 puntos ocupa 54 px y la etiqueta mide 53: "
                    "pierde la última columna del 0"},
            {QStringLiteral("consola/label_6"),
                    "\"Título globo:\" en Tahoma de 8,25 puntos ocupa 60 px y la etiqueta mide "
                    "59: pierde la última columna de los dos puntos"},
    };
    return excepciones.value(fila, nullptr);
}

} // namespace

class tst_Fuentes final : public QObject
{
    Q_OBJECT

public:
    tst_Fuentes() { Q_INIT_RESOURCE(icos); }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void familias_data();
    void familias();
    void fuenteDeControles();
    void todasTienenRepuesto();
    void textosCaben_data();
    void textosCaben();

private:
    QWidget *ventana(const QString &nombre) const;
    QList<QWidget *> ventanas() const
    {
        return {consola.get(), confirmacion.get(), bienvenida.get()};
    }

    std::unique_ptr<QDialog> consola;
    std::unique_ptr<QWidget> confirmacion;
    std::unique_ptr<QWidget> bienvenida;
    Ui_Widget uiConsola;
    Ui_Form uiConfirmacion;
    Ui_Bienvenida uiBienvenida;
};

void tst_Fuentes::initTestCase()
{
    const QStringList faltan = SustituirFuentes();
    QVERIFY2(faltan.isEmpty(),
            qPrintable(QStringLiteral("faltan las fuentes %1: scripts/deps.sh instala fonts-wine "
                                      "y fonts-urw-base35")
                               .arg(faltan.join(QStringLiteral(", ")))));

    // Las ventanas como las hace el programa: la consola es un diálogo.
    consola = std::make_unique<QDialog>();
    uiConsola.setupUi(consola.get());
    confirmacion = std::make_unique<QWidget>();
    uiConfirmacion.setupUi(confirmacion.get());
    bienvenida = std::make_unique<QWidget>();
    uiBienvenida.setupUi(bienvenida.get());
    for (QWidget *w : ventanas()) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w, kPlazo));
    }
}

void tst_Fuentes::cleanupTestCase()
{
    consola.reset();
    confirmacion.reset();
    bienvenida.reset();
}

QWidget *tst_Fuentes::ventana(const QString &nombre) const
{
    if (nombre == QLatin1String("consola"))
        return consola.get();
    if (nombre == QLatin1String("confirmacion"))
        return confirmacion.get();
    return bienvenida.get();
}

void tst_Fuentes::familias_data()
{
    QTest::addColumn<QString>("familia");
    QTest::addColumn<QString>("repuesto");

    QTest::newRow("MS Shell Dlg 2") << "MS Shell Dlg 2"
                                    << "Tahoma";
    QTest::newRow("Century Gothic") << "Century Gothic"
                                    << "URW Gothic";
}

void tst_Fuentes::familias()
{
    QFETCH(QString, familia);
    QFETCH(QString, repuesto);

    QFont normal(familia);
    QCOMPARE(familiaDe(normal), repuesto);
    normal.setBold(true);
    QCOMPARE(familiaDe(normal), repuesto);
    QVERIFY(QFontInfo(normal).bold());
}

void tst_Fuentes::fuenteDeControles()
{
    // La de Windows por omisión, para los controles sin fuente propia.
    const QFont fuente = QApplication::font();
    QCOMPARE(familiaDe(fuente), QStringLiteral("Tahoma"));
    QCOMPARE(fuente.pointSizeF(), 8.25);
    QCOMPARE(familiaDe(uiConsola.quitButton->font()), QStringLiteral("Tahoma"));
    QCOMPARE(QFontInfo(uiConsola.quitButton->font()).pixelSize(), 11);
}

void tst_Fuentes::todasTienenRepuesto()
{
    // Las que nombran los formularios: las fuentes puestas a un control y
    // las de sus textos ricos.
    QSet<QString> nombradas;
    const auto delDocumento = [&nombradas](const QTextDocument &documento) {
        for (QTextBlock b = documento.begin(); b.isValid(); b = b.next()) {
            for (auto f = b.begin(); !f.atEnd(); ++f) {
                for (const QString &familia :
                        f.fragment().charFormat().fontFamilies().toStringList())
                    nombradas << familia;
            }
        }
    };
    for (const QWidget *v : ventanas()) {
        for (const QWidget *w : v->findChildren<QWidget *>()) {
            if (w->testAttribute(Qt::WA_SetFont) && !w->font().families().isEmpty())
                nombradas << w->font().families().first();
            if (const auto *etiqueta = qobject_cast<const QLabel *>(w)) {
                QTextDocument documento;
                documento.setHtml(etiqueta->text());
                delDocumento(documento);
            }
            if (const auto *navegador = qobject_cast<const QTextBrowser *>(w))
                delDocumento(*navegador->document());
        }
    }
    QVERIFY(nombradas.contains(QStringLiteral("MS Shell Dlg 2")));
    QVERIFY(nombradas.contains(QStringLiteral("Century Gothic")));

    QStringList sinRepuesto;
    for (const QString &familia : std::as_const(nombradas)) {
        const QString resuelta = familiaDe(QFont(familia));
        if (resuelta != familia
                && !QFont::substitutes(familia).contains(resuelta, Qt::CaseInsensitive))
            sinRepuesto << QStringLiteral("%1 (sale %2)").arg(familia, resuelta);
    }
    QVERIFY2(sinRepuesto.isEmpty(), qPrintable(sinRepuesto.join(QStringLiteral(", "))));
}

void tst_Fuentes::textosCaben_data()
{
    QTest::addColumn<QString>("nombreVentana");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("pestana");

    for (const QString &nombre : {QStringLiteral("consola"), QStringLiteral("confirmacion"),
                 QStringLiteral("bienvenida")}) {
        const QWidget *v = ventana(nombre);
        for (const QWidget *w : v->findChildren<QWidget *>()) {
            const bool conTexto = qobject_cast<const QLabel *>(w)
                    || qobject_cast<const QPushButton *>(w) || qobject_cast<const QGroupBox *>(w)
                    || qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w);
            if (conTexto) {
                QTest::addRow("%s/%s", qPrintable(nombre), qPrintable(w->objectName()))
                        << nombre << w->objectName() << -1;
            }
            if (const auto *pestanas = qobject_cast<const QTabWidget *>(w)) {
                for (int i = 0; i < pestanas->count(); ++i) {
                    QTest::addRow("%s/%s/%s", qPrintable(nombre), qPrintable(w->objectName()),
                            qPrintable(pestanas->tabText(i)))
                            << nombre << w->objectName() << i;
                }
            }
        }
    }
}

void tst_Fuentes::textosCaben()
{
    QFETCH(QString, nombreVentana);
    QFETCH(QString, control);
    QFETCH(int, pestana);

    QWidget *w = ventana(nombreVentana)->findChild<QWidget *>(control);
    QVERIFY(w);
    // Se mira con su página a la vista y los diseños ya repartidos.
    for (QWidget *p = w; p->parentWidget(); p = p->parentWidget()) {
        if (auto *pestanas = qobject_cast<QTabWidget *>(p->parentWidget()->parentWidget()))
            pestanas->setCurrentWidget(p);
    }
    QCoreApplication::processEvents();
    for (QLayout *l : w->window()->findChildren<QLayout *>())
        l->activate();
    Texto t;
    if (pestana >= 0)
        t = textoDePestana(qobject_cast<const QTabWidget *>(w)->tabBar(), pestana);
    else if (const auto *etiqueta = qobject_cast<const QLabel *>(w))
        t = textoDeEtiqueta(etiqueta);
    else if (const auto *boton = qobject_cast<const QPushButton *>(w))
        t = textoDeBoton(boton);
    else if (const auto *grupo = qobject_cast<const QGroupBox *>(w))
        t = textoDeGrupo(grupo);
    else
        t = textoDeCasilla(qobject_cast<const QAbstractButton *>(w),
                qobject_cast<const QRadioButton *>(w) != nullptr);

    const QWidget *dueno = pestana >= 0 ? qobject_cast<const QTabWidget *>(w)->tabBar() : w;
    const QString falta = faltaDe(dueno, t);
    if (const char *motivo = excepcion(QString::fromUtf8(QTest::currentDataTag())))
        QEXPECT_FAIL("", motivo, Continue);
    QVERIFY2(falta.isEmpty(), qPrintable(falta));
}

QTEST_MAIN(tst_Fuentes)
#include "tst_fuentes.moc"
