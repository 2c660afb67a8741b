// El visor de las descripciones de la bienvenida: solo carga los recursos del programa.

#include "navegadorbienvenida.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

NavegadorBienvenida::NavegadorBienvenida(QWidget *parent)
    : QTextBrowser(parent)
{
}

QVariant NavegadorBienvenida::loadResource(int type, const QUrl &nombre)
{
    QString ruta;
    if (nombre.scheme() == QLatin1String("qrc"))
        ruta = QLatin1Char(':') + nombre.path();
    else if (nombre.scheme().isEmpty() && nombre.host().isEmpty())
        ruta = nombre.path();
    ruta = QDir::cleanPath(ruta);
    QByteArray datos;
    if (ruta.startsWith(QLatin1String(":/"))) {
        QFile recurso(ruta);
        if (recurso.open(QIODevice::ReadOnly))
            datos = recurso.readAll();
    }
    // Nunca una respuesta nula: con ella el documento leería la dirección él
    // mismo como fichero, y una imagen que no sale se cargaría por su nombre.
    if (type == QTextDocument::ImageResource) {
        QPixmap imagen;
        if (!imagen.loadFromData(datos)) {
            imagen = QPixmap(1, 1);
            imagen.fill(Qt::transparent);
        }
        return imagen;
    }
    return datos;
}
