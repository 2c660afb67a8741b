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

#include <atomic>
#include <limits>
#include <memory>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// Dónde cae la carpeta de una entrada.
enum class Lugar { Dentro, Fuera, NoSeCrea };

// Crea la carpeta de una entrada solo si, enlaces seguidos, cae dentro de la
// raíz: un enlace de la carpeta del usuario que apunte fuera no se atraviesa.
// Si no se puede crear (sin permiso, un fichero con su nombre), error lo dice.
Lugar CarpetaDentro(const QString &raiz, const QString &carpeta, int &error)
{
    QString existente = QDir::cleanPath(carpeta);
    while (!QFileInfo::exists(existente)) {
        const int barra = existente.lastIndexOf(QLatin1Char('/'));
        if (barra <= 0)
            return Lugar::Fuera;
        existente.truncate(barra);
    }
    if (!DentroDe(raiz, QFileInfo(existente).canonicalFilePath()))
        return Lugar::Fuera;
    errno = 0;
    if (!QDir().mkpath(carpeta)) {
        error = errno != 0 ? errno : EACCES;
        // Un fichero que ocupa el sitio de la carpeta misma.
        struct stat datos;
        if (::stat(QFile::encodeName(carpeta).constData(), &datos) == 0 && !S_ISDIR(datos.st_mode))
            error = ENOTDIR;
        return Lugar::NoSeCrea;
    }
    return DentroDe(raiz, QFileInfo(carpeta).canonicalFilePath()) ? Lugar::Dentro : Lugar::Fuera;
}

// El porqué de una escritura que falla, para el registro.
std::string Porque(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return "sin permiso";
    case EROFS:
        return "sistema de ficheros de solo lectura";
    case ENOSPC:
        return "disco lleno";
    case EDQUOT:
        return "cuota agotada";
    case EFBIG:
        return "pasa del tama\xF1o m\xE1ximo de fichero";
    case ENOTDIR:
    case EEXIST:
        return "hay un fichero donde va una carpeta";
    case EISDIR:
        return "hay una carpeta con su nombre";
    default:
        return std::strerror(error);
    }
}

// Los ficheros a medio escribir llevan un nombre propio de esta consola, que
// nadie elige para los suyos: oculto, con la marca, el proceso y una cuenta.
// Solo los de esta forma exacta se tienen por restos.
const char *const kPrefijoTemporal = ".quibzelt-a-medias-";

QByteArray NombreTemporal(unsigned long cuenta)
{
    return kPrefijoTemporal + QByteArray::number(qint64(getpid())) + "-"
            + QByteArray::number(quint64(cuenta));
}

bool EsTemporal(const QString &nombre)
{
    static const QRegularExpression forma(QLatin1Char('^')
            + QRegularExpression::escape(QLatin1String(kPrefijoTemporal))
            + QStringLiteral("[1-9][0-9]{0,9}-[0-9]{1,20}$"));
    return forma.match(nombre).hasMatch();
}

// Escribe en un descriptor y guarda el errno de la escritura que falla.
class EscrituraFd : public QIODevice
{
public:
    explicit EscrituraFd(int fd)
        : fd(fd)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    int error = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *datos, qint64 largo) override
    {
        qint64 escritos = 0;
        while (escritos < largo) {
            const ssize_t n = ::write(fd, datos + escritos, std::size_t(largo - escritos));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                return escritos > 0 ? escritos : -1;
            }
            escritos += n;
        }
        return escritos;
    }

private:
    int fd;
};

// El fichero se escribe aparte, junto al destino, y se pone en su sitio con
// rename: un enlace que ya estuviera con ese nombre se sustituye, no se sigue,
// y si la escritura falla el fichero de antes sigue entero. El temporal se
// borra en cualquier salida; solo un proceso muerto de golpe lo deja.
class FicheroNuevo
{
public:
    explicit FicheroNuevo(const QString &destino)
        : destino(QFile::encodeName(destino))
    {
        static std::atomic<unsigned long> cuenta {0};
        const QByteArray carpeta = this->destino.left(this->destino.lastIndexOf('/') + 1);
        for (int intento = 0; intento < 100 && fd < 0; ++intento) {
            temporal = carpeta + NombreTemporal(cuenta++);
            // Los permisos normales de un fichero nuevo, con la umask del usuario.
            fd = ::open(temporal.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    0666);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0)
            error = errno;
        else
            fichero = std::make_unique<EscrituraFd>(fd);
    }
    ~FicheroNuevo() { Soltar(); }
    FicheroNuevo(const FicheroNuevo &) = delete;
    FicheroNuevo &operator=(const FicheroNuevo &) = delete;

    // Nulo si no se pudo crear; Error dice por qué falló lo último.
    QIODevice *Dispositivo() { return fichero.get(); }
    int Error() const { return fichero && fichero->error ? fichero->error : error; }
    bool Poner()
    {
        if (fd < 0)
            return false;
        // El fichero que se sustituye conserva sus permisos.
        struct stat anterior;
        if (::lstat(destino.constData(), &anterior) == 0 && S_ISREG(anterior.st_mode))
            ::fchmod(fd, anterior.st_mode & 0777);
        const int cerrado = ::close(fd);
        fd = -1;
        if (cerrado != 0 || ::rename(temporal.constData(), destino.constData()) != 0) {
            error = errno;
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
        ::close(fd);
        ::unlink(temporal.constData());
        fd = -1;
    }

    QByteArray destino;
    QByteArray temporal;
    std::unique_ptr<EscrituraFd> fichero;
    int fd = -1;
    int error = 0;
};

// Los ficheros a medio escribir de un desempaquetado que no acabó (un kill,
// un corte de luz) se reconocen por su nombre temporal. Los enlaces a carpetas
// no se siguen: fuera de la carpeta no se borra nada.
void QuitarRestos(const QString &raiz)
{
    QDirIterator it(raiz, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString ruta = it.next();
        if (EsTemporal(it.fileName()))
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
        const auto noSeEscribe = [&](int error) {
            return parar("no se pudo escribir " + aBytes(nombre) + " (" + Porque(error) + ")");
        };
        Lugar lugar = carpetasVistas.contains(carpeta) ? Lugar::Dentro : Lugar::Fuera;
        if (lugar != Lugar::Dentro) {
            int error = 0;
            lugar = CarpetaDentro(raiz, carpeta, error);
            // Una carpeta que no se puede crear es una escritura que falla.
            if (lugar == Lugar::NoSeCrea)
                return noSeEscribe(error);
            if (lugar == Lugar::Dentro)
                carpetasVistas.insert(carpeta);
        }
        // Una carpeta, o un nombre que cae fuera: la entrada se lee igual,
        // para que un archivo dañado se note.
        const bool esCarpeta = objetivo.endsWith(QLatin1Char('/'));
        std::unique_ptr<FicheroNuevo> fichero;
        if (lugar == Lugar::Dentro && !esCarpeta) {
            fichero = std::make_unique<FicheroNuevo>(objetivo);
            if (!fichero->Dispositivo())
                return noSeEscribe(fichero->Error());
        }
        Sumidero sumidero;
        QIODevice *salida = fichero ? fichero->Dispositivo() : &sumidero;
        qint64 copiados = 0;
        const Copia copia = CopiarEntrada(entrada, *salida, declarado, &copiados);
        sacados += copiados;
        if (copia == Copia::FalloEscritura)
            return noSeEscribe(fichero ? fichero->Error() : EIO);
        if (copia == Copia::Excedida)
            return parar(aBytes(nombre) + " da m\xE1s de lo que dice su cabecera");
        if (entrada.getZipError() != 0 || !entrada.atEnd())
            return false;
        entrada.close();
        if (entrada.getZipError() != 0)
            return false;
        if (fichero && !fichero->Poner())
            return noSeEscribe(fichero->Error());
    }
    zip.close();
    return zip.getZipError() == 0;
}
