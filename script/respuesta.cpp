// RESPUESTA: de la ruta pedida al fichero de la carpeta del usuario, y las páginas generadas.

#include "respuesta.h"

#include "consola_base.h"
#include "latin1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Lo que se muestra en una página nunca puede cerrar un atributo ni abrir una etiqueta.
std::string EscaparHTML(const std::string &texto)
{
    std::string r;
    r.reserve(texto.size());
    for (char c : texto) {
        switch (c) {
        case '&':
            r += "&amp;";
            break;
        case '<':
            r += "&lt;";
            break;
        case '>':
            r += "&gt;";
            break;
        case '\'':
            r += "&#39;";
            break;
        case '"':
            r += "&quot;";
            break;
        default:
            r += c;
        }
    }
    return r;
}

// Dirección del sitio del producto (esquema y máquina, sin "/" final).
std::string Sitio()
{
    const char *v = std::getenv("QUIBZELT_SITIO");
    std::string s = v ? v : "";
    while (!s.empty() && s.back() == '/')
        s.pop_back();
    return s;
}

// Si existe y si es una carpeta, de una sola llamada al sistema; los enlaces
// se siguen, y uno roto no existe.
struct Tipo
{
    bool existe = false;
    bool carpeta = false;
};

Tipo MirarRuta(const std::string &ruta)
{
    struct stat datos;
    if (::stat(QFile::encodeName(aTextoEntero(ruta)).constData(), &datos) != 0)
        return {};
    return {true, S_ISDIR(datos.st_mode)};
}

struct Entrada
{
    QString nombre;
    QString minusculas;
    bool carpeta;
};

// En orden de nombre sin distinguir mayúsculas, y entre iguales así, por el nombre.
void OrdenarEntradas(std::vector<Entrada> &entradas)
{
    std::sort(entradas.begin(), entradas.end(), [](const Entrada &a, const Entrada &b) {
        if (a.minusculas != b.minusculas)
            return a.minusculas < b.minusculas;
        return a.nombre < b.nombre;
    });
}

// Una carpeta leída con readdir, sin los objetos ni los filtros de QDir (que
// compilan una expresión regular por búsqueda), en el orden de OrdenarEntradas.
// Como QDir con Hidden y System: están todas, "." y ".." también, y el tipo
// sale de la propia lectura salvo en los enlaces, que se siguen (uno roto no
// es carpeta). Las carpetas solo si conCarpetas. Con prefijo, solo los nombres
// que son él o empiezan por él y un punto, en bytes del sistema.
std::vector<Entrada> LeerCarpeta(
        const std::string &carpeta, bool conCarpetas, const std::string &prefijo = {})
{
    std::vector<Entrada> entradas;
    DIR *dir = ::opendir(QFile::encodeName(aTextoEntero(carpeta)).constData());
    if (!dir)
        return entradas;
    while (const dirent *e = ::readdir(dir)) {
        const char *nombre = e->d_name;
        if (!prefijo.empty()
                && (std::strncmp(nombre, prefijo.c_str(), prefijo.size()) != 0
                    || (nombre[prefijo.size()] != '\0' && nombre[prefijo.size()] != '.')))
            continue;
        bool esCarpeta = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat datos;
            esCarpeta = ::fstatat(::dirfd(dir), nombre, &datos, 0) == 0 && S_ISDIR(datos.st_mode);
        }
        if (esCarpeta && !conCarpetas)
            continue;
        const QString texto = QFile::decodeName(nombre);
        entradas.push_back({texto, texto.toLower(), esCarpeta});
    }
    ::closedir(dir);
    OrdenarEntradas(entradas);
    return entradas;
}

// Entradas de una carpeta (QDir::Files, o también carpetas con QDir::Dirs) en
// orden de nombre sin distinguir mayúsculas. Con patrones solo se miran los
// nombres que casan con alguno, con los filtros de QDir.
std::vector<Entrada> Entradas(
        const std::string &carpeta, QDir::Filters filtro, const QStringList &patrones = {})
{
    const bool conCarpetas = filtro.testFlag(QDir::Dirs);
    if (patrones.isEmpty())
        return LeerCarpeta(carpeta, conCarpetas);
    QDir dir(aTextoEntero(carpeta));
    if (!dir.exists())
        return {};
    dir.setNameFilters(patrones);
    const QFileInfoList infos
            = dir.entryInfoList(filtro | QDir::Hidden | QDir::System, QDir::Unsorted);
    std::vector<Entrada> entradas;
    entradas.reserve(std::size_t(infos.size()));
    for (const QFileInfo &info : infos) {
        const QString nombre = info.fileName();
        entradas.push_back({nombre, nombre.toLower(), conCarpetas && info.isDir()});
    }
    OrdenarEntradas(entradas);
    return entradas;
}

bool TieneSegmentoPadre(const std::string &ruta)
{
    size_t inicio = 0;
    for (size_t i = 0; i <= ruta.size(); ++i) {
        if (i == ruta.size() || ruta[i] == '/' || ruta[i] == '\\') {
            if (ruta.compare(inicio, i - inicio, "..") == 0 && i - inicio == 2)
                return true;
            inicio = i + 1;
        }
    }
    return false;
}

std::string Cabecera(bool listado, const std::string &masCabeza = {})
{
    const std::string sitio = Sitio();
    std::string s;
    s += "<!DOCTYPE html5>";
    s += "<html lang='es' xmlns='http://www.w3.org/1999/xhtml' xml:lang='es'>";
    s += "<head>";
    s += " <title>ZeltZelt</title>";
    s += " <meta content='text/html; charset=utf-8' http-equiv='Content-Type'/>";
    s += " <link href='" + sitio + "/favicon.ico' rel='shortcut icon'/>";
    if (listado)
        s += " <link href='" + sitio + "/base.css' \t\t\trel='stylesheet' type='text/css'/>";
    else
        s += " <link href='" + sitio + "/base.css' rel='stylesheet' \t\t\t\t\t\ttype='text/css'>";
    s += masCabeza;
    s += "</head>";
    s += "<body style='background-color:#FEFEFE;margin:0;'>";
    if (listado)
        s += " <div style='text-align: center;background-color:#DEDEDE;'>";
    else
        s += " <div style='text-align: center; background-color: #DEDEDE;'>";
    s += "  <div style='padding: 15px 15px 0;'>";
    s += "   <img src='" + sitio
            + "/imagenes/zeltzelt.png' alt='ZeltZelt' \t\t\t\t\tstyle='margin: 5px;' "
              "title='ZeltZelt'/>";
    s += "  </div>";
    s += " </div>";
    if (listado)
        s += " <div style='padding:10px 20px;'>";
    else
        s += " <div style='text-align: center; width: 100%;padding:10px 20px;'>";
    return s;
}

// Los bytes que van tal cual en un trozo de dirección: letras, cifras, "-._~"
// y los de otros; cualquier otro va como %XX.
struct TalCual
{
    bool byte[256] = {};

    constexpr explicit TalCual(const char *otros)
    {
        for (int c = 'a'; c <= 'z'; ++c)
            byte[c] = byte[c - 'a' + 'A'] = true;
        for (int c = '0'; c <= '9'; ++c)
            byte[c] = true;
        byte[int('-')] = byte[int('.')] = byte[int('_')] = byte[int('~')] = true;
        for (; *otros; ++otros)
            byte[static_cast<unsigned char>(*otros)] = true;
    }

    bool Todos(const std::string &texto) const
    {
        return std::all_of(texto.begin(), texto.end(),
                [this](char c) { return byte[static_cast<unsigned char>(c)]; });
    }
};

// Un nombre en la página que lleva a la carpeta con "/": nada que cambie de
// máquina ni cierre un atributo; en su consulta, además, sus "=" y "&".
constexpr TalCual kEnNombre("");
constexpr TalCual kEnConsulta("=&");
// En un enlace del listado, también el ASCII imprimible que el navegador deja
// como está o codifica él mismo sin cambiar adónde lleva. Fuera quedan "%" (un
// escape), "#" (un fragmento), "?" (la consulta), "+" (el servidor lo lee
// como un espacio) y "\" (el navegador lo toma por "/").
constexpr TalCual kEnEnlace(" !\"$&'()*,/:;<=>@[]^`{|}");

// Los bytes de un trozo de dirección como van en un enlace, con %XX en
// mayúsculas: el enlace lleva adonde dice, y nada más.
std::string CodificarEnDireccion(const std::string &texto, const TalCual &talCual)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(texto.size() + 8);
    for (const char c : texto) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (talCual.byte[u]) {
            r += c;
        } else {
            r += '%';
            r += hex[u >> 4];
            r += hex[u & 15];
        }
    }
    return r;
}

bool EsASCII(const std::string &texto)
{
    return std::all_of(texto.begin(), texto.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Un texto Latin-1 escrito en UTF-8, la codificación que declaran las páginas.
std::string EnUTF8(const std::string &latin1)
{
    return EsASCII(latin1) ? latin1 : aUTF8(aTextoEntero(latin1));
}

// Los bytes leídos como UTF-8; false si no lo son.
bool DeUTF8(const std::string &bytes, QString &texto)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    texto = utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return !utf8.hasError();
}

// Una ruta pedida tal como se ve en la página: si sus bytes son UTF-8 (lo que
// manda un navegador) se muestran así; si no, son Latin-1.
std::string RutaParaMostrar(const std::string &ruta)
{
    QString texto;
    return EsASCII(ruta) || DeUTF8(ruta, texto) ? ruta : EnUTF8(ruta);
}

} // namespace

std::string RESPUESTA::ResolverRuta(std::string ruta, CONSOLA_BASE *consola)
{
    estado = "200 OK";
    extension.clear();
    listarDirectorio = false;
    carpetaSinBarra = false;
    FijarRaiz(consola->RootZZ());

    // Nada fuera de la carpeta del usuario: ni rutas relativas ni "..",
    // ni un NUL que el sistema de ficheros tomaría como fin del nombre.
    if (ruta.empty() || ruta[0] != '/' || TieneSegmentoPadre(ruta)
            || ruta.find('\0') != std::string::npos)
        return "";

    std::string completa = raiz + ruta;
    // Una sola consulta al sistema de ficheros para saber si existe y qué es.
    const Tipo pedida = MirarRuta(completa);
    const bool existe = pedida.existe;
    if (pedida.carpeta) {
        // Una carpeta pedida sin "/" final se resuelve como si lo llevara; el
        // servidor responde con el camino a ella con "/".
        if (completa.back() != '/' && completa.back() != '\\') {
            completa += '/';
            carpetaSinBarra = true;
        }
        const std::string indice = BuscarIndice(completa + "index");
        if (indice.empty()) {
            listarDirectorio = true;
            return completa;
        }
        completa = indice;
    }
    if (existe) {
        extension = Extension(completa);
        return completa;
    }
    if (NombreArchivo(completa).empty())
        return "";
    return BuscarIndice(completa);
}

std::string RESPUESTA::ResolverPeticion(
        const std::string &ruta, CONSOLA_BASE *consola, std::string &leida)
{
    leida.clear();
    std::string resuelta = ResolverRuta(ruta, consola);
    if (!resuelta.empty())
        return resuelta;
    std::string utf8 = LecturaUTF8(ruta);
    if (utf8.empty())
        return resuelta;
    RESPUESTA otra;
    std::string porUTF8 = otra.ResolverRuta(utf8, consola);
    if (porUTF8.empty())
        return resuelta;
    *this = otra;
    leida = std::move(utf8);
    return porUTF8;
}

std::string RESPUESTA::ListarDirectorio(std::string carpeta)
{
    std::string s = Cabecera(true);
    s += "  <h1>Directorio: " + EscaparHTML(EnUTF8(QuitarRaiz(carpeta))) + "</h1>";
    s += "  <ul>";
    std::string carpetas, archivos;
    for (const Entrada &entrada : Entradas(carpeta, QDir::AllEntries)) {
        if (entrada.nombre == QLatin1String("."))
            continue;
        // Lo corriente es un nombre ASCII que va en el enlace tal cual: una
        // sola pasada lo ve. Si no, el nombre tal cual es, en UTF-8, también
        // lo que no cabe en Latin-1 (que aBytes deja como "?").
        std::string nombre = aBytes(entrada.nombre);
        std::string codificado;
        if (!kEnEnlace.Todos(nombre)) {
            nombre = aUTF8(entrada.nombre);
            codificado = EscaparHTML(CodificarEnDireccion(nombre, kEnEnlace));
        }
        const std::string texto = EscaparHTML(nombre);
        const std::string &enlace = codificado.empty() ? texto : codificado;
        if (entrada.carpeta) {
            if (nombre[0] != '{')
                carpetas += " <li>[DIR] <a href='./" + enlace + "/'>" + texto + "/</a></li>";
        } else {
            archivos += " <li>[ARC] <a href='./" + enlace + "'>" + texto + "</a></li>";
        }
    }
    s += carpetas;
    s += archivos;
    s += "  </ul>";
    s += " </div>";
    s += "</body></html>";
    return s;
}

std::string RESPUESTA::PaginaNoEncontrada(std::string ruta)
{
    std::string s = Cabecera(false);
    s += "  <h1>";
    s += "   No se encontr&oacute; el archivo o ruta:";
    s += "  </h1>";
    s += "  <h3>";
    s += EscaparHTML(RutaParaMostrar(ruta));
    s += "  </h3>";
    s += " </div>";
    s += "</body>";
    s += "</html>";
    return s;
}

std::string RESPUESTA::PaginaCarpetaConBarra(std::string ruta, std::string consulta)
{
    // Relativa y desde el último tramo: la ruta viene de fuera, y así no hay
    // forma de que lleve a otra máquina ni a otra carpeta.
    const std::string nombre = EnUTF8(NombreArchivo(ruta));
    std::string destino = "./" + CodificarEnDireccion(nombre, kEnNombre) + "/";
    if (!consulta.empty())
        destino += "?" + CodificarEnDireccion(consulta, kEnConsulta);
    const std::string enlace = EscaparHTML(destino);
    std::string s = Cabecera(true, " <meta http-equiv='refresh' content='0; url=" + enlace + "'/>");
    s += "  <p>La carpeta est&aacute; en <a href='" + enlace + "'>" + EscaparHTML(nombre)
            + "/</a></p>";
    s += " </div>";
    s += "</body></html>";
    return s;
}

bool RESPUESTA::Existe(std::string ruta)
{
    return QFileInfo::exists(aTextoEntero(ruta));
}

bool RESPUESTA::EsDirectorio(std::string ruta)
{
    return QFileInfo(aTextoEntero(ruta)).isDir();
}

std::string RESPUESTA::Carpeta(std::string ruta)
{
    const size_t p = ruta.rfind('/');
    return p == std::string::npos ? ruta : ruta.substr(0, p + 1);
}

std::string RESPUESTA::NombreArchivo(std::string ruta)
{
    const size_t p = ruta.rfind('/');
    return p == std::string::npos ? ruta : ruta.substr(p + 1);
}

std::string RESPUESTA::Extension(std::string ruta)
{
    const size_t p = ruta.rfind('.');
    return p == std::string::npos ? ruta : ruta.substr(p + 1);
}

std::string RESPUESTA::FijarRaiz(std::string ruta)
{
    if (!ruta.empty())
        ruta.pop_back();
    raiz = ruta;
    return raiz;
}

std::string RESPUESTA::QuitarRaiz(std::string ruta)
{
    if (ruta.compare(0, raiz.size(), raiz) == 0)
        return ruta.substr(raiz.size());
    return ruta;
}

std::string RESPUESTA::BuscarArchivo(std::string carpeta, std::string base)
{
    // Solo casan el nombre base solo o seguido de un punto: no hace falta
    // mirar toda la carpeta. Un nombre con comodines se busca entre todas.
    const bool sinComodines = !base.empty() && base.find_first_of("*?[]\\") == std::string::npos;
    const bool ascii = std::all_of(base.begin(), base.end(), [](char c) {
        return c != '\0' && static_cast<unsigned char>(c) < 0x80;
    });
    std::vector<Entrada> entradas;
    if (sinComodines && ascii) {
        // Entonces el nombre en bytes del sistema empieza igual que su forma Latin-1.
        entradas = LeerCarpeta(carpeta, false, base);
    } else {
        QStringList patrones;
        if (sinComodines)
            patrones = {aTextoEntero(base), aTextoEntero(base) + QStringLiteral(".*")};
        entradas = Entradas(carpeta, QDir::Files, patrones);
    }
    for (const Entrada &entrada : entradas) {
        const std::string nombre = aBytes(entrada.nombre);
        const size_t p = nombre.rfind('.');
        const std::string b = (p == std::string::npos || p == 0) ? nombre : nombre.substr(0, p);
        if (b == base)
            return nombre;
    }
    return "";
}

std::string RESPUESTA::BuscarIndice(std::string ruta)
{
    const std::string carpeta = Carpeta(ruta);
    std::string base = NombreArchivo(ruta);
    if (base.empty())
        base = "index";
    const std::string nombre = BuscarArchivo(carpeta, base);
    return nombre.empty() ? "" : carpeta + nombre;
}

std::string RutaCanonica(const std::string &ruta)
{
    // Lo corriente ya está así: se devuelve sin más. Se mira en una sola
    // pasada por sus "/" (cada script pedido pasa por aquí): ni "//", ni un
    // "." entre barras o al final, ni al principio.
    bool limpia = ruta != "." && ruta.compare(0, 2, "./") != 0;
    for (std::size_t barra = ruta.find('/'); limpia && barra != std::string::npos;
            barra = ruta.find('/', barra + 1)) {
        const std::size_t tras = barra + 1;
        limpia = tras == ruta.size()
                || (ruta[tras] != '/'
                        && !(ruta[tras] == '.'
                                && (tras + 1 == ruta.size() || ruta[tras + 1] == '/')));
    }
    if (limpia)
        return ruta;
    std::string canonica;
    canonica.reserve(ruta.size());
    if (!ruta.empty() && ruta.front() == '/')
        canonica += '/';
    std::size_t inicio = 0;
    while (inicio <= ruta.size()) {
        std::size_t fin = ruta.find('/', inicio);
        if (fin == std::string::npos)
            fin = ruta.size();
        const std::size_t largo = fin - inicio;
        if (largo > 0 && !(largo == 1 && ruta[inicio] == '.')) {
            if (!canonica.empty() && canonica.back() != '/')
                canonica += '/';
            canonica.append(ruta, inicio, largo);
        }
        inicio = fin + 1;
    }
    // Una carpeta sigue siéndolo.
    if (!ruta.empty() && ruta.back() == '/' && !canonica.empty() && canonica.back() != '/')
        canonica += '/';
    return canonica;
}

std::string LecturaUTF8(const std::string &ruta)
{
    QString texto;
    if (EsASCII(ruta) || !DeUTF8(ruta, texto))
        return {};
    const bool cabe = std::all_of(
            texto.cbegin(), texto.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
    return cabe ? aBytes(texto) : std::string();
}
