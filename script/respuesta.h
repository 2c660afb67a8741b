#pragma once

// La resolución de una ruta pedida: qué fichero de la carpeta del usuario
// responde, y las dos páginas que genera el propio sistema.

#include <string>

class CONSOLA_BASE;

class RESPUESTA
{
public:
    bool listarDirectorio = false;
    std::string estado;
    std::string extension;
    bool sinCache = false;
    std::string raiz;
    // Una carpeta pedida sin su "/" final: el navegador resolvería los
    // enlaces de su página contra la carpeta de arriba.
    bool carpetaSinBarra = false;

    RESPUESTA() = default;
    RESPUESTA(const RESPUESTA &) = default;
    RESPUESTA &operator=(const RESPUESTA &) = default;

    std::string ResolverRuta(std::string ruta, CONSOLA_BASE *consola);
    // Una ruta pedida por HTTP: si leída como Latin-1 no nombra nada y tiene
    // una lectura UTF-8 que cabe en Latin-1 (lo que manda un navegador), se
    // resuelve por esa, que queda en leida (si no, vacía). La de Latin-1 va primero.
    std::string ResolverPeticion(
            const std::string &ruta, CONSOLA_BASE *consola, std::string &leida);
    std::string ListarDirectorio(std::string carpeta);
    std::string PaginaNoEncontrada(std::string ruta);
    // La página que lleva a la misma carpeta con su "/" final, con la consulta.
    std::string PaginaCarpetaConBarra(std::string ruta, std::string consulta);

    bool Existe(std::string ruta);
    bool EsDirectorio(std::string ruta);
    std::string Carpeta(std::string ruta);
    std::string NombreArchivo(std::string ruta);
    std::string Extension(std::string ruta);
    std::string FijarRaiz(std::string ruta);
    std::string QuitarRaiz(std::string ruta);
    std::string BuscarArchivo(std::string carpeta, std::string base);
    std::string BuscarIndice(std::string ruta);
};

// La misma ruta escrita de una sola manera: sin segmentos vacíos ni ".".
// "//sitio/./tabla.qsc" y "/sitio/tabla.qsc" nombran el mismo fichero; la
// clave de la caché de una petición es esta, para que no haya una entrada
// por cada forma de escribirlo.
std::string RutaCanonica(const std::string &ruta);

// La ruta de bytes UTF-8 como texto Latin-1, cuando es UTF-8 válido, va más
// allá de ASCII y todos sus caracteres caben en Latin-1; si no, vacía.
std::string LecturaUTF8(const std::string &ruta);
