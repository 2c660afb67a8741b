#include "desempaquetar.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextCodec>

#include <memory>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const qint64 kBloque = 4096;

// Un componente ".." (con '\' como '/') sacaría la entrada de la carpeta.
bool SubeDeCarpeta(const QString &nombre)
{
    QString ruta = nombre;
    ruta.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList partes = ruta.split(QLatin1Char('/'));
    return partes.contains(QStringLiteral(".."));
}

bool DentroDe(const QString &raiz, const QString &canonica)
{
    return !canonica.isEmpty()
            && (canonica == raiz || canonica.startsWith(raiz + QLatin1Char('/')));
}

// Crea la carpeta de una entrada solo si, enlaces seguidos, cae dentro de la
// raíz: un enlace de la carpeta del usuario que apunte fuera no se atraviesa.
bool CarpetaDentro(const QString &raiz, const QString &carpeta)
{
    QString existente = QDir::cleanPath(carpeta);
    while (!QFileInfo::exists(existente)) {
        const int barra = existente.lastIndexOf(QLatin1Char('/'));
        if (barra <= 0)
            return false;
        existente.truncate(barra);
    }
    if (!DentroDe(raiz, QFileInfo(existente).canonicalFilePath()))
        return false;
    if (!QDir().mkpath(carpeta))
        return false;
    return DentroDe(raiz, QFileInfo(carpeta).canonicalFilePath());
}

// El fichero se escribe aparte, junto al destino, y se pone en su sitio con
// rename: un enlace que ya estuviera con ese nombre se sustituye, no se sigue.
class FicheroNuevo
{
public:
    explicit FicheroNuevo(const QString &destino)
        : destino(QFile::encodeName(destino))
    {
        for (int intento = 0; intento < 100 && fd < 0; ++intento) {
            temporal = this->destino + ".quib-" + QByteArray::number(qint64(getpid())) + "-"
                    + QByteArray::number(intento);
            // Los permisos normales de un fichero nuevo, con la umask del usuario.
            fd = ::open(temporal.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    0666);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd >= 0
                && !fichero.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                        QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            fd = -1;
        }
    }
    ~FicheroNuevo()
    {
        if (fd >= 0) {
            fichero.close();
            ::unlink(temporal.constData());
        }
    }
    QIODevice *Dispositivo() { return fd >= 0 ? &fichero : nullptr; }
    void Poner()
    {
        if (fd < 0)
            return;
        fichero.close();
        if (::rename(temporal.constData(), destino.constData()) != 0)
            ::unlink(temporal.constData());
        fd = -1;
    }

private:
    QByteArray destino;
    QByteArray temporal;
    QFile fichero;
    int fd = -1;
};

// Un dispositivo que no guarda nada: la copia lee la entrada igual.
class Sumidero : public QIODevice
{
public:
    Sumidero() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 largo) override { return largo; }
};

} // namespace

bool CopiarEntrada(QIODevice &entrada, QIODevice &destino)
{
    // Se llena el búfer con lo que dé cada lectura, no byte a byte: el fichero
    // sale en los mismos bloques de 4096 y la copia no se va en llamadas.
    char bufer[kBloque];
    qint64 lleno = 0;
    qint64 leidos = 0;
    while ((leidos = entrada.read(bufer + lleno, kBloque - lleno)) > 0) {
        lleno += leidos;
        if (lleno == kBloque) {
            destino.write(bufer, kBloque);
            lleno = 0;
        }
    }
    if (lleno > 0)
        destino.write(bufer, lleno);
    return leidos == 0;
}

bool Desempaquetar(QString archivo, QString destino)
{
    QuaZip zip(archivo);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    zip.setFileNameCodec(QTextCodec::codecForName("IBM866"));

    QDir().mkpath(destino);
    const QString raiz = QFileInfo(destino).canonicalFilePath();
    if (raiz.isEmpty())
        return false;
    // Carpetas ya comprobadas: mirar los enlaces de cada una por entrada cuesta caro.
    QSet<QString> carpetasVistas;

    for (bool hay = zip.goToFirstFile(); hay; hay = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return false;
        QuaZipFile entrada(&zip);
        if (!entrada.open(QIODevice::ReadOnly))
            return false;
        const QString nombre = entrada.getActualFileName();
        if (entrada.getZipError() != 0)
            return false;
        if (SubeDeCarpeta(nombre)) {
            entrada.close();
            continue;
        }
        const QString objetivo = destino + nombre;
        const QString carpeta = objetivo.left(objetivo.lastIndexOf(QLatin1Char('/')));
        bool dentro = carpetasVistas.contains(carpeta);
        if (!dentro) {
            dentro = CarpetaDentro(raiz, carpeta);
            if (dentro)
                carpetasVistas.insert(carpeta);
        }
        // Una carpeta, o un nombre que no se puede escribir dentro: la entrada
        // se lee igual, para que un archivo dañado se note.
        const bool esCarpeta = objetivo.endsWith(QLatin1Char('/'));
        std::unique_ptr<FicheroNuevo> fichero;
        if (dentro && !esCarpeta)
            fichero = std::make_unique<FicheroNuevo>(objetivo);
        Sumidero sumidero;
        QIODevice *salida = fichero && fichero->Dispositivo() ? fichero->Dispositivo() : &sumidero;
        CopiarEntrada(entrada, *salida);
        if (entrada.getZipError() != 0 || !entrada.atEnd())
            return false;
        entrada.close();
        if (entrada.getZipError() != 0)
            return false;
        if (fichero)
            fichero->Poner();
    }
    zip.close();
    return zip.getZipError() == 0;
}
