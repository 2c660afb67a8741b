#pragma once

// Utilidades de texto compartidas por todo el programa.
// Las posiciones cuentan desde 1 y 0 significa "no encontrado".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Saltos de línea comunes.
inline const std::string SALTO_LF = "\n";
inline const std::string SALTO_CR = "\r";
inline const std::string SALTO_CRLF = "\r\n";

int Largo(const std::string &texto);
int UltimoIndice(const std::vector<std::string> &lista);
char UltimoCaracter(const std::string &texto);
std::string UltimoCaracterTexto(const std::string &texto);
std::string CaracterAString(char caracter);
std::string Izquierda(const std::string &texto, int cuenta);
std::string Derecha(const std::string &texto, int cuenta);
std::string Medio(const std::string &texto, int inicio, int largo);

int BuscarUltimo(const std::string &texto, const std::string &patron);
int BuscarDesde(int inicio, const std::string &texto, const std::string &patron);

std::string Recortar(const std::string &texto);
std::string LimpiarExpresion(const std::string &texto);
std::string ReemplazarTodo(
        const std::string &texto, const std::string &patron, const std::string &reemplazo);
std::string ReemplazarPorCaracter(
        const std::string &texto, const std::string &patron, char reemplazo);
std::string ReemplazarCaracter(const std::string &texto, char a, char b);
std::string ReemplazarCaracterPorTexto(
        const std::string &texto, char caracter, const std::string &reemplazo);

std::vector<std::string> DividirPorCaracter(
        const std::string &texto, char separador, int limite = 0);
std::vector<std::string> Separar(const std::string &texto, char separador, int limite = 0);
std::vector<std::string> SepararPor(
        const std::string &texto, const std::string &separador, int limite = 0);
std::string Unir(const std::vector<std::string> &lista, const std::string &separador);
std::string UnirConCaracter(const std::vector<std::string> &lista, char separador);
std::string Concatenar(const std::vector<std::string> &lista);
std::string Entre(const std::string &texto, const std::string &abre, const std::string &cierra);

std::string IntAString(int valor);
// Las cifras de valor, de atrás adelante en cifras; devuelve dónde empiezan
// (acaban al final de cifras). En línea: el intérprete escribe así cada
// número que asigna.
inline char *CifrasDe(int valor, char (&cifras)[12])
{
    char *p = cifras + sizeof(cifras);
    uint32_t resto = valor < 0 ? 0u - static_cast<uint32_t>(valor) : static_cast<uint32_t>(valor);
    do {
        *--p = char('0' + resto % 10);
        resto /= 10;
    } while (resto);
    if (valor < 0)
        *--p = '-';
    return p;
}

// IntAString escrito en un texto que ya existe, sin pedir memoria si cabe.
inline void AsignarEntero(std::string &texto, int valor)
{
    char cifras[12];
    const char *p = CifrasDe(valor, cifras);
    texto.assign(p, static_cast<size_t>(cifras + sizeof(cifras) - p));
}

int StringAInt(std::string_view texto);
std::string FormatearEntero(int valor, const std::string &formato);
int ValorHex(char caracter);

// La ruta se pasa a nombre de fichero como Latin-1.
std::string LeerBytesDeFichero(const std::string &ruta);
void EscribirBytesEnFichero(const std::string &ruta, const std::string &bytes);
std::string LeerTextoDeFichero(const std::string &ruta);
