// El servidor HTTP: de los bytes de una petición a su respuesta; las
// ejecuciones por ruta y las variables de la petición. La vida de cada
// conexión está en consola_conexiones.cpp.

#include "consola.h"

#include "cadenas.h"
#include "interpr.h"
#include "leer_descriptor.h"
#include "respuesta.h"

#include <QByteArray>
#include <QFile>

#include <functional>

#include <unistd.h>

namespace {

constexpr qint64 kTrozo = CONSOLA::RespuestaHttp::kTrozo;

bool EsScript(const std::string &ruta)
{
    return ruta.size() >= 3 && ruta.compare(ruta.size() - 3, 3, "qsc") == 0;
}

// El cuerpo de un fichero: leído entero si cabe en un trozo, si no abierto
// para ir leyéndolo mientras sale. Da false si no se pudo abrir ni leer; lo
// que no es un fichero normal (una tubería, un dispositivo) sale vacío.
bool AbrirFicheroDeRespuesta(const std::string &ruta, CONSOLA::RespuestaHttp &http)
{
    // Solo cuenta lo que mide ahora.
    int fd;
    qint64 medida;
    const Apertura apertura = AbrirParaLeer(ruta, fd, medida);
    if (apertura != Apertura::Fichero)
        return apertura == Apertura::NoEsFichero;
    if (medida <= 0) {
        ::close(fd);
        return true;
    }
    if (medida <= kTrozo) {
        // Uno pequeño cabe en un trozo: se lee ya y se cierra. Si ha
        // menguado mientras se leía, sale lo que hubo.
        const bool bien = LeerHastaLaMedida(fd, http.cuerpo, medida);
        ::close(fd);
        return bien;
    }
    // Uno grande queda abierto y se lee a trozos al enviarlo.
    auto fichero = std::make_shared<QFile>();
    if (!fichero->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                       QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    http.largoCuerpo = medida;
    http.fichero = std::move(fichero);
    return true;
}

} // namespace

std::string CONSOLA::InterpretarRutaParcial(
        std::string ruta, std::string parametros, bool usarCache)
{
    RESPUESTA respuesta;
    const std::string resuelta = respuesta.ResolverRuta(ruta, this);
    if (resuelta.empty() || respuesta.listarDirectorio || !EsScript(resuelta))
        return "";

    return EjecutarFichero(resuelta, usarCache ? ruta : std::string(), parametros,
            [&](INTERPR &interprete) { interprete.respuesta = respuesta; }, false)
            .value_or(std::string());
}

std::optional<std::string> CONSOLA::EjecutarFichero(const std::string &resuelta,
        const std::string &clave, const std::string &parametros,
        const std::function<void(INTERPR &)> &preparar, bool hacerSitio)
{
    bool sinFuente = false;
    std::string salida = EjecutarScript(
            [&] {
                QByteArray bytes;
                const auto leer = [&] { return LeerFicheroEntero(resuelta, bytes); };
                sinFuente = !(hacerSitio ? ConDescriptores(leer) : leer());
                return TextoHastaNul(bytes);
            },
            clave, parametros, preparar);
    if (!sinFuente)
        return salida;
    // Un fichero que no se pudo abrir no deja en la caché un programa vacío.
    if (!clave.empty())
        VaciarCache(clave);
    return std::nullopt;
}

void CONSOLA::meterGET_POST(INTERPR *interprete, std::string parametros)
{
    CONSOLA_BASE::meterGET_POST(interprete, std::move(parametros));
}

std::string CONSOLA::mostrarNombreUsuario()
{
    QByteArray usuario = qgetenv("USERNAME");
    if (usuario.isEmpty())
        usuario = qgetenv("USER");
    const std::string bytes(usuario.constData()); // hasta el primer NUL
    // Cada ejecución lo pide: la suma se repite solo si cambia el usuario.
    thread_local std::string ultimo;
    thread_local std::string suma;
    if (suma.empty() || bytes != ultimo) {
        ultimo = bytes;
        suma = "{" + MD5().CalcularMD5(bytes) + "}";
    }
    return suma;
}

long CONSOLA::dimeTCPort()
{
    if (!EnHiloGui())
        return EnInterfaz([&] { return dimeTCPort(); });
    return puertoTcp;
}

void CONSOLA::CambiarURLICO(std::string url)
{
    if (!EnHiloGui())
        return EnInterfaz([&] { CambiarURLICO(url); });
    urlBandeja = url;
}

CONSOLA::RespuestaHttp CONSOLA::AtenderPeticion(const QByteArray &datos)
{
    const std::string peticion(datos.constData(), static_cast<size_t>(datos.size()));
    RegistrarBytes("TCP:80:strData", peticion.data(), peticion.size(), peticion.size());

    const std::string objetivo = Entre(peticion, " ", " ");
    const std::string uri = codificador.DecodificarURL(objetivo);
    const std::string consulta = Entre(uri, "?", "?");
    const std::string ruta = Entre(uri, "", "?");
    const std::string referente = Entre(Entre(peticion, "Referer: ", " "), "//", "/");

    RESPUESTA respuesta;
    std::string leida;
    const std::string resuelta = respuesta.ResolverPeticion(ruta, this, leida);
    RegistrarEvento(kOrigen, "TCP:80:uri", uri);
    RegistrarEvento(kOrigen, "TCP:80:gete", consulta);
    RegistrarEvento(kOrigen, "TCP:80:ruta", ruta);
    RegistrarEvento(kOrigen, "TCP:80:refe", referente);
    RegistrarEvento(kOrigen, "TCP:80:rutaReal", resuelta);

    RespuestaHttp http;
    // Un fichero que no se puede abrir, sea por lo que sea, se responde como
    // uno que no existe.
    const auto noEncontrada = [&] {
        respuesta.estado = "404 Not Found";
        respuesta.extension.clear();
        respuesta.sinCache = false;
        http = RespuestaHttp();
        http.cuerpo = QByteArray::fromStdString(respuesta.PaginaNoEncontrada(ruta));
    };
    if (resuelta.empty()) {
        noEncontrada();
    } else if (respuesta.carpetaSinBarra) {
        respuesta.extension.clear();
        http.cuerpo = QByteArray::fromStdString(
                respuesta.PaginaCarpetaConBarra(leida.empty() ? ruta : leida, consulta));
    } else if (respuesta.listarDirectorio) {
        http.cuerpo = QByteArray::fromStdString(respuesta.ListarDirectorio(resuelta));
    } else if (!EsScript(resuelta)) {
        if (!ConDescriptores([&] { return AbrirFicheroDeRespuesta(resuelta, http); }))
            noEncontrada();
    } else {
        // La consulta entra aunque venga vacía: declara "$S_". La clave es el
        // fichero escrito de una sola manera: "//a.qsc" no gasta otra entrada.
        const std::optional<std::string> salida = EjecutarFichero(
                resuelta, RutaCanonica(resuelta), std::string(),
                [&](INTERPR &interprete) {
                    interprete.respuesta = respuesta;
                    meterGET_POST(&interprete, consulta);
                },
                true);
        if (!salida) {
            noEncontrada();
        } else {
            http.cuerpo = salida->empty() ? QByteArray(" ") : QByteArray::fromStdString(*salida);
            respuesta.sinCache = true;
        }
    }
    if (!http.fichero)
        http.largoCuerpo = http.cuerpo.size();

    QByteArray &cabecera = http.cabecera;
    cabecera.reserve(256);
    cabecera += "HTTP/1.0 ";
    cabecera += QByteArray::fromStdString(respuesta.estado);
    cabecera += "\r\nConnection: Close\r\nAccept-Ranges: bytes\r\nContent-Length: ";
    cabecera += QByteArray::number(http.largoCuerpo);
    cabecera += "\r\n";
    if (respuesta.sinCache) {
        cabecera += "Cache-Control: no-cache, must-revalidate\r\n"
                    "Expires: Tue, 20 Dec 1988 09:42:07 GMT\r\n";
    }
    cabecera += "Content-Type: ";
    cabecera += QByteArray::fromStdString(tablaMime.TipoMIME(respuesta.extension));
    cabecera += "\r\n\r\n";
    return http;
}

QByteArray CONSOLA::RespuestaHttp::Completa() const
{
    QByteArray todo = cabecera;
    if (!fichero)
        return todo + cuerpo;
    if (fichero->seek(0))
        todo += fichero->read(largoCuerpo);
    return todo;
}
