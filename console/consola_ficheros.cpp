// La carpeta del usuario, la lectura y escritura de sus ficheros y la lista
// de paquetes instalados.

#include "consola.h"

#include "latin1.h"
#include "leer_descriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

QString CONSOLA::RootZZSin()
{
    return QDir::homePath() + QStringLiteral("/.ZeltZelt/");
}

std::string CONSOLA::RootZZ()
{
    // Cada petición la pide: la conversión se guarda mientras la carpeta
    // personal no cambie, y mirar si sigue ahí es una sola llamada al sistema.
    thread_local QString ultima;
    thread_local QByteArray nativa;
    thread_local std::string bytes;
    const QString ruta = RootZZSin();
    if (ruta != ultima) {
        ultima = ruta;
        nativa = QFile::encodeName(ruta);
        bytes = aBytes(ruta);
    }
    struct stat datos;
    if (::stat(nativa.constData(), &datos) != 0 || !S_ISDIR(datos.st_mode))
        QDir().mkpath(ruta);
    return bytes;
}

bool CONSOLA::RootZZexiste()
{
    return QDir(RootZZSin()).exists();
}

void CONSOLA::MostrarRootZZ()
{
    RegistrarEvento(kOrigen, "rootZZ", aBytes(RootZZSin()));
}

bool CONSOLA::HacerDirectorio(std::string ruta)
{
    const QString carpeta = aTexto(ruta);
    if (QDir(carpeta).exists())
        return false;
    return QDir().mkpath(carpeta);
}

void CONSOLA::HacerDirectorioEnRoot(std::string ruta)
{
    HacerDirectorio(RootZZ() + ruta);
}

void CONSOLA::BorrarArchivo(std::string ruta)
{
    QFile::remove(aTexto(ruta));
}

QByteArray CONSOLA::LeerArchivoBytes(std::string ruta)
{
    // Cada página de script lo lee: directamente del sistema, en un búfer
    // del tamaño del fichero, sin los objetos de QFile. Lo que no es un
    // fichero normal o no se puede leer da un texto vacío.
    QByteArray bytes;
    LeerFicheroEntero(ruta, bytes);
    return bytes;
}

void CONSOLA::GuardarArchivoBytes(QByteArray bytes, std::string ruta)
{
    if (bytes.isEmpty()) {
        BorrarArchivo(ruta);
        return;
    }
    // El contenido viejo sigue ahí hasta que el nuevo está entero: un disco
    // lleno o una carpeta sin permiso de escritura no se llevan el fichero.
    // Sin búfer: un fallo al vaciar el búfer dentro de commit() no se vería.
    QSaveFile fichero(aTexto(ruta));
    if (fichero.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
            && fichero.write(bytes) == bytes.size())
        fichero.commit();
}

void CONSOLA::GuardarArchivo(std::string valor, std::string ruta, std::string clave)
{
    const std::string texto(valor.c_str());
    GuardarArchivoBytes(md5.CifrarXOR(QByteArray(texto.data(), qsizetype(texto.size())), clave),
                        ruta);
}

std::string CONSOLA::LeerArchivo(std::string ruta, std::string clave)
{
    return TextoHastaNul(md5.CifrarXOR(LeerArchivoBytes(ruta), clave));
}

void CONSOLA::localizaPacketes()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { localizaPacketes(); });
    while (packetes.Cantidad() > 0)
        packetes.Quitar(0);
    const QDir carpeta(aTexto(RootZZ()));
    const QFileInfoList entradas = carpeta.entryInfoList(
            QDir::Dirs | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entrada : entradas) {
        const QString nombre = entrada.fileName();
        if (nombre == QLatin1String(".") || nombre == QLatin1String(".."))
            continue;
        // Con System el filtro deja pasar tuberías, sockets y enlaces rotos: solo valen carpetas.
        if (!entrada.isDir())
            continue;
        packetes.AgregarTexto(aBytes(nombre));
    }
}

bool CONSOLA::EstaInstaladoPackete(std::string packete)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return EstaInstaladoPackete(packete); });
    for (unsigned i = 0; i < packetes.Cantidad(); ++i) {
        if (packetes.Item(i)->texto == packete)
            return true;
    }
    return false;
}

std::string CONSOLA::damePacketesSTR()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return damePacketesSTR(); });
    std::string lista;
    for (unsigned i = 0; i < packetes.Cantidad(); ++i)
        lista += packetes.Item(i)->texto + ":";
    RegistrarEvento(kOrigen, "Packetes", "Solicitado el n\xFAmero de packetes\n" + lista);
    return lista;
}
