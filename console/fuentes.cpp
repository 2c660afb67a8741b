// Las fuentes que nombran las ventanas, cambiadas al arrancar por otras libres de las mismas
// medidas.

#include "fuentes.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QStandardPaths>
#include <QtDebug>

namespace {

const QString tahoma = QStringLiteral("Tahoma");
const QString gothic = QStringLiteral("URW Gothic");

// fonts-wine deja su Tahoma (de las medidas de la de Windows) en una carpeta
// suya, fuera de las de fontconfig: se carga a mano si no hay otra.
void CargarTahoma()
{
    if (QFontDatabase::hasFamily(tahoma))
        return;
    const QStringList carpetas = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
            QStringLiteral("wine/fonts"), QStandardPaths::LocateDirectory);
    for (const QString &carpeta : carpetas) {
        const QDir dir(carpeta);
        if (!dir.exists(QStringLiteral("tahoma.ttf")))
            continue;
        QFontDatabase::addApplicationFont(dir.filePath(QStringLiteral("tahoma.ttf")));
        QFontDatabase::addApplicationFont(dir.filePath(QStringLiteral("tahomabd.ttf")));
        return;
    }
}

} // namespace

QStringList SustituirFuentes()
{
    CargarTahoma();
    QFont::insertSubstitution(QStringLiteral("MS Shell Dlg 2"), tahoma);
    QFont::insertSubstitution(QStringLiteral("Century Gothic"), gothic);

    // La fuente de los controles sin fuente propia, la de Windows por omisión.
    QFont fuente(QStringLiteral("MS Shell Dlg 2"));
    fuente.setPointSizeF(8.25);
    fuente.setStyleHint(QFont::SansSerif);
    QApplication::setFont(fuente);

    QStringList faltan;
    for (const QString &familia : {tahoma, gothic}) {
        if (!QFontDatabase::hasFamily(familia))
            faltan << familia;
    }
    if (!faltan.isEmpty())
        qWarning().noquote()
                << "Faltan las fuentes" << faltan.join(QStringLiteral(", "))
                << "(paquetes fonts-wine y fonts-urw-base35): los textos no cabrán en las ventanas";
    return faltan;
}
