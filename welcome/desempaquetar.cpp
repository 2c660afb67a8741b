// El desempaquetado de un paquete en la carpeta del usuario, con sus límites.

#include "desempaquetar.h"

#include "latin1.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextCodec>

#include <limits>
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
// rename: un enlace que ya estuviera con ese nombre se sustituye, no se sigue,
// y si la escritura falla el fichero de antes sigue entero.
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
        if (fd < 0) {
            error = errno;
            return;
        }
        if (!fichero.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                    QFileDevice::DontCloseHandle)) {
            error = EIO;
            Soltar();
        }
    }
    ~FicheroNuevo() { Soltar(); }
    QIODevice *Dispositivo() { return fd >= 0 ? &fichero : nullptr; }
    // Sin sitio ni para crear el fichero: lo mismo que una escritura que falla.
    bool SinSitio() const { return error == ENOSPC || error == EDQUOT; }
    bool Poner()
    {
        if (fd < 0)
            return false;
        fichero.close();
        // El fichero que se sustituye conserva sus permisos.
        struct stat anterior;
        if (::lstat(destino.constData(), &anterior) == 0 && S_ISREG(anterior.st_mode))
            ::fchmod(fd, anterior.st_mode & 0777);
        const int cerrado = ::close(fd);
        fd = -1;
        if (cerrado != 0 || ::rename(temporal.constData(), destino.constData()) != 0) {
            ::unlink(temporal.constData());
            return false;
        }
        return true;
    }

private:
    void Soltar()
    {
        if (fd < 0)
            return;
        fichero.close();
        ::close(fd);
        ::unlink(temporal.constData());
        fd = -1;
    }

    QByteArray destino;
    QByteArray temporal;
    QFile fichero;
    int fd = -1;
    int error = 0;
};

// Los ficheros a medio escribir de un desempaquetado que no acabó (un corte,
// una señal) se reconocen por su nombre temporal. Los enlaces a carpetas no se
// siguen: fuera de la carpeta no se borra nada.
void QuitarRestos(const QString &raiz)
{
    static const QRegularExpression temporal(QStringLiteral("\\.quib-\\d+-\\d+$"));
    QDirIterator it(raiz, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString ruta = it.next();
        if (temporal.match(it.fileName()).hasMatch())
            QFile::remove(ruta);
    }
}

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

Copia CopiarEntrada(QIODevice &entrada, QIODevice &destino, qint64 maximo, qint64 *copiados)
{
    // Se llena el búfer con lo que dé cada lectura, no byte a byte: el fichero
    // sale en los mismos bloques de 4096 y la copia no se va en llamadas. Se
    // pide hasta un byte más del máximo, para ver si la entrada da de más.
    maximo = qMin(maximo, std::numeric_limits<qint64>::max() - 1);
    char bufer[kBloque];
    qint64 lleno = 0;
    qint64 total = 0;
    qint64 leidos = 0;
    Copia resultado = Copia::Completa;
    while ((leidos = entrada.read(bufer + lleno, qMin(kBloque - lleno, maximo - total + 1))) > 0) {
        total += leidos;
        if (total > maximo) {
            resultado = Copia::Excedida;
            break;
        }
        lleno += leidos;
        if (lleno == kBloque) {
            if (destino.write(bufer, kBloque) != kBloque) {
                resultado = Copia::FalloEscritura;
                break;
            }
            lleno = 0;
        }
    }
    if (copiados)
        *copiados = total;
    if (resultado != Copia::Completa)
        return resultado;
    if (lleno > 0 && destino.write(bufer, lleno) != lleno)
        return Copia::FalloEscritura;
    return leidos == 0 ? Copia::Completa : Copia::FalloLectura;
}

bool Desempaquetar(QString archivo, QString destino, std::string *motivo)
{
    const auto parar = [motivo](const std::string &texto) {
        if (motivo)
            *motivo = texto;
        return false;
    };
    QuaZip zip(archivo);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    zip.setFileNameCodec(QTextCodec::codecForName("IBM866"));

    QDir().mkpath(destino);
    const QString raiz = QFileInfo(destino).canonicalFilePath();
    if (raiz.isEmpty())
        return false;
    QuitarRestos(raiz);
    // Carpetas ya comprobadas: mirar los enlaces de cada una por entrada cuesta caro.
    QSet<QString> carpetasVistas;
    qint64 sacados = 0;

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
        // Lo que dice la cabecera no puede pasar de lo que queda del límite.
        const qint64 declarado = info.uncompressedSize > quint64(limiteDesempaquetarBytes)
                ? limiteDesempaquetarBytes + 1
                : qint64(info.uncompressedSize);
        if (declarado > limiteDesempaquetarBytes - sacados)
            return parar("pasa de " + std::to_string(limiteDesempaquetarBytes) + " bytes");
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
        if (dentro && !esCarpeta) {
            fichero = std::make_unique<FicheroNuevo>(objetivo);
            if (fichero->SinSitio())
                return parar("no se pudo escribir " + aBytes(nombre));
        }
        Sumidero sumidero;
        QIODevice *salida = fichero && fichero->Dispositivo() ? fichero->Dispositivo() : &sumidero;
        qint64 copiados = 0;
        const Copia copia = CopiarEntrada(entrada, *salida, declarado, &copiados);
        sacados += copiados;
        if (copia == Copia::FalloEscritura)
            return parar("no se pudo escribir " + aBytes(nombre));
        if (copia == Copia::Excedida)
            return parar(aBytes(nombre) + " da m\xE1s de lo que dice su cabecera");
        if (entrada.getZipError() != 0 || !entrada.atEnd())
            return false;
        entrada.close();
        if (entrada.getZipError() != 0)
            return false;
        if (fichero && fichero->Dispositivo() && !fichero->Poner())
            return parar("no se pudo escribir " + aBytes(nombre));
    }
    zip.close();
    return zip.getZipError() == 0;
}
