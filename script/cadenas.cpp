// Las utilidades de texto: posiciones desde 1, partir, números y texto, ficheros.

#include "cadenas.h"

#include "latin1.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Sustitución de una sola pasada: cada aparición del texto original se cambia una vez.
std::string ReemplazarUnaPasada(
        const std::string &texto, const std::string &patron, const std::string &reemplazo)
{
    std::string salida;
    size_t desde = 0;
    for (;;) {
        const size_t pos = texto.find(patron, desde);
        if (pos == std::string::npos)
            break;
        salida.append(texto, desde, pos - desde);
        salida += reemplazo;
        desde = pos + patron.size();
    }
    salida.append(texto, desde, std::string::npos);
    return salida;
}

} // namespace

int Largo(const std::string &texto)
{
    return static_cast<int>(texto.size());
}

int UltimoIndice(const std::vector<std::string> &lista)
{
    return static_cast<int>(lista.size()) - 1;
}

char UltimoCaracter(const std::string &texto)
{
    return texto.empty() ? '\0' : texto.back();
}

std::string UltimoCaracterTexto(const std::string &texto)
{
    return std::string(1, UltimoCaracter(texto));
}

std::string CaracterAString(char caracter)
{
    return std::string(1, caracter);
}

std::string Izquierda(const std::string &texto, int cuenta)
{
    // Una cuenta negativa, vista sin signo, es enorme: da el texto entero.
    const unsigned int n = static_cast<unsigned int>(cuenta);
    if (n >= texto.size())
        return texto;
    return texto.substr(0, n);
}

std::string Derecha(const std::string &texto, int cuenta)
{
    if (cuenta <= 0)
        return std::string();
    const size_t n = static_cast<size_t>(cuenta);
    if (n >= texto.size())
        return texto;
    return texto.substr(texto.size() - n);
}

std::string Medio(const std::string &texto, int inicio, int largo)
{
    // La última posición sale del inicio tal como llega, antes de cambiar 0 por 1.
    const int64_t ultima = static_cast<int64_t>(inicio) + largo - 1;
    const uint64_t primera
            = inicio == 0 ? 1u : static_cast<uint64_t>(static_cast<uint32_t>(inicio));
    const uint64_t total = texto.size();
    if (primera > total)
        return std::string();
    uint64_t fin = total; // posición (desde 1) del último byte que se toma
    if (largo != 0 && ultima >= static_cast<int64_t>(primera))
        fin = std::min<uint64_t>(static_cast<uint64_t>(ultima), total);
    return texto.substr(static_cast<size_t>(primera - 1), static_cast<size_t>(fin - primera + 1));
}

int BuscarUltimo(const std::string &texto, const std::string &patron)
{
    if (patron.empty())
        return Largo(texto);
    if (patron.size() > texto.size())
        return 0;
    const size_t pos = texto.rfind(patron);
    return pos == std::string::npos ? 0 : static_cast<int>(pos) + 1;
}

int BuscarDesde(int inicio, const std::string &texto, const std::string &patron)
{
    const uint64_t primera
            = inicio == 0 ? 1u : static_cast<uint64_t>(static_cast<uint32_t>(inicio));
    if (primera > texto.size())
        return 0;
    if (patron.empty())
        return static_cast<int>(primera);
    const size_t pos = texto.find(patron, static_cast<size_t>(primera - 1));
    return pos == std::string::npos ? 0 : static_cast<int>(pos) + 1;
}

std::string Recortar(const std::string &texto)
{
    const size_t primero = texto.find_first_not_of(' ');
    if (primero == std::string::npos)
        return std::string();
    const size_t ultimo = texto.find_last_not_of(' ');
    return texto.substr(primero, ultimo - primero + 1);
}

std::string LimpiarExpresion(const std::string &texto)
{
    std::string salida;
    salida.reserve(texto.size());
    for (char c : texto) {
        if (c == ' ' && !salida.empty() && salida.back() == ' ')
            continue;
        salida.push_back(c);
    }
    return Recortar(salida);
}

std::string ReemplazarTodo(
        const std::string &texto, const std::string &patron, const std::string &reemplazo)
{
    const size_t m = patron.size();
    if (m == 0 || texto.find(patron) == std::string::npos)
        return texto;
    // Si el reemplazo contiene el patrón, volver a buscar desde el principio no acabaría
    // nunca: en ese caso se sustituye cada aparición una sola vez.
    if (reemplazo.find(patron) != std::string::npos)
        return ReemplazarUnaPasada(texto, patron, reemplazo);

    // Buscar otra vez desde el principio tras cada cambio da lo mismo que seguir justo antes
    // del punto cambiado: antes de él no hay ninguna aparición. La salida ya revisada no
    // contiene el patrón; lo pendiente (reemplazos por revisar) va en una pila invertida.
    const std::string invertido(reemplazo.rbegin(), reemplazo.rend());
    std::string salida;
    salida.reserve(texto.size());
    std::string pendiente;
    size_t i = 0; // siguiente byte del texto original
    size_t literal = 0; // bytes finales de la salida copiados tal cual del original

    // Hay reglas que crean apariciones sin fin aunque el reemplazo no contenga el patrón
    // (p. ej. 'ab' por 'bbaa' sobre 'aab'): se pone un tope generoso al trabajo y, al
    // llegar a él, se deja el resto tal cual.
    uint64_t tope = texto.size() / m + 1;
    if (reemplazo.size() >= m)
        tope += (uint64_t(1) << 24) / (reemplazo.size() + 1);
    else
        tope = UINT64_MAX; // cada cambio acorta el texto: siempre termina
    uint64_t cambios = 0;

    for (;;) {
        char c;
        if (!pendiente.empty()) {
            c = pendiente.back();
            pendiente.pop_back();
            literal = 0;
        } else if (literal >= m - 1) {
            // Tramo del original: se busca en bloque empezando en la cola ya copiada.
            const size_t j = texto.find(patron, i - (m - 1));
            if (j == std::string::npos) {
                salida.append(texto, i, std::string::npos);
                break;
            }
            if (j >= i)
                salida.append(texto, i, j - i);
            else
                salida.resize(salida.size() - (i - j));
            i = j + m;
            literal = 0;
            if (++cambios > tope) {
                salida += reemplazo;
                salida.append(texto, i, std::string::npos);
                break;
            }
            pendiente = invertido;
            continue;
        } else if (i < texto.size()) {
            c = texto[i++];
            ++literal;
        } else {
            break;
        }
        salida.push_back(c);
        if (salida.size() >= m && c == patron.back()
                && std::memcmp(salida.data() + salida.size() - m, patron.data(), m) == 0) {
            salida.resize(salida.size() - m);
            literal = 0;
            if (++cambios > tope) {
                salida += reemplazo;
                salida.append(pendiente.rbegin(), pendiente.rend());
                salida.append(texto, i, std::string::npos);
                break;
            }
            pendiente += invertido;
        }
    }
    return salida;
}

std::string ReemplazarPorCaracter(
        const std::string &texto, const std::string &patron, char reemplazo)
{
    return ReemplazarTodo(texto, patron, CaracterAString(reemplazo));
}

std::string ReemplazarCaracter(const std::string &texto, char a, char b)
{
    std::string salida = texto;
    std::replace(salida.begin(), salida.end(), a, b);
    return salida;
}

std::string ReemplazarCaracterPorTexto(
        const std::string &texto, char caracter, const std::string &reemplazo)
{
    std::string salida;
    salida.reserve(texto.size());
    for (char c : texto) {
        if (c == caracter)
            salida += reemplazo;
        else
            salida.push_back(c);
    }
    return salida;
}

std::vector<std::string> DividirPorCaracter(const std::string &texto, char separador, int limite)
{
    return SepararPor(texto, CaracterAString(separador), limite);
}

std::vector<std::string> Separar(const std::string &texto, char separador, int limite)
{
    return DividirPorCaracter(texto, separador, limite);
}

std::vector<std::string> SepararPor(
        const std::string &texto, const std::string &separador, int limite)
{
    std::vector<std::string> piezas;
    if (limite == 1 || texto.empty()) {
        piezas.push_back(texto);
        return piezas;
    }
    const bool conTope = limite >= 2;
    const size_t tope = conTope ? static_cast<size_t>(limite) - 1 : 0;
    size_t desde = 0;
    if (separador.empty()) {
        // Un trozo por byte; el último se queda con el resto.
        while (desde + 1 < texto.size() && !(conTope && piezas.size() == tope)) {
            piezas.push_back(texto.substr(desde, 1));
            ++desde;
        }
    } else {
        while (!(conTope && piezas.size() == tope)) {
            const size_t pos = texto.find(separador, desde);
            if (pos == std::string::npos)
                break;
            piezas.push_back(texto.substr(desde, pos - desde));
            desde = pos + separador.size();
        }
    }
    piezas.push_back(texto.substr(desde));
    return piezas;
}

std::string Unir(const std::vector<std::string> &lista, const std::string &separador)
{
    std::string salida;
    for (size_t k = 0; k < lista.size(); ++k) {
        if (k > 0)
            salida += separador;
        salida += lista[k];
    }
    return salida;
}

std::string UnirConCaracter(const std::vector<std::string> &lista, char separador)
{
    return Unir(lista, CaracterAString(separador));
}

std::string Concatenar(const std::vector<std::string> &lista)
{
    return Unir(lista, std::string());
}

std::string Entre(const std::string &texto, const std::string &abre, const std::string &cierra)
{
    std::string candidato;
    if (abre.empty()) {
        candidato = texto;
    } else {
        const size_t pos = texto.find(abre);
        if (pos == std::string::npos)
            return std::string();
        const size_t desde = pos + abre.size();
        const size_t siguiente = texto.find(abre, desde);
        candidato = texto.substr(
                desde, siguiente == std::string::npos ? std::string::npos : siguiente - desde);
    }
    if (cierra.empty())
        return candidato;
    const size_t pos = candidato.find(cierra);
    return pos == std::string::npos ? candidato : candidato.substr(0, pos);
}

std::string IntAString(int valor)
{
    char cifras[12];
    const char *p = CifrasDe(valor, cifras);
    return std::string(p, static_cast<size_t>(cifras + sizeof(cifras) - p));
}

int StringAInt(std::string_view texto)
{
    // Como atoi, pero sin comportamiento indefinido: un valor fuera de rango se satura
    // en INT_MAX o INT_MIN (lo que hace atoi en la biblioteca de Windows).
    size_t k = 0;
    const size_t n = texto.size();
    while (k < n
            && (texto[k] == ' ' || texto[k] == '\t' || texto[k] == '\n' || texto[k] == '\v'
                    || texto[k] == '\f' || texto[k] == '\r'))
        ++k;
    bool negativo = false;
    if (k < n && (texto[k] == '+' || texto[k] == '-')) {
        negativo = texto[k] == '-';
        ++k;
    }
    int64_t valor = 0;
    const int64_t limite = negativo ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
    for (; k < n && texto[k] >= '0' && texto[k] <= '9'; ++k) {
        valor = valor * 10 + (texto[k] - '0');
        if (valor > limite) {
            valor = limite;
            break;
        }
    }
    return static_cast<int>(negativo ? -valor : valor);
}

std::string FormatearEntero(int valor, const std::string &formato)
{
    // El formato viene de fuera: se admite a lo sumo una conversión entera, con banderas,
    // anchura y precisión cortas; cualquier otra cosa da "".
    const char *f = formato.c_str(); // printf ve el formato hasta el primer byte 0
    int conversiones = 0;
    bool sinSigno = false;
    for (const char *p = f; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        bool almohadilla = false;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') {
            almohadilla = almohadilla || *p == '#';
            ++p;
        }
        int cifras = 0;
        while (*p >= '0' && *p <= '9') {
            ++p;
            ++cifras;
        }
        if (cifras > 2)
            return std::string();
        if (*p == '.') {
            ++p;
            cifras = 0;
            while (*p >= '0' && *p <= '9') {
                ++p;
                ++cifras;
            }
            if (cifras > 2)
                return std::string();
        }
        switch (*p) {
        case 'd':
        case 'i':
        case 'u':
            // '#' con estas conversiones no está definido en C.
            if (almohadilla)
                return std::string();
            sinSigno = *p == 'u';
            break;
        case 'o':
        case 'x':
        case 'X':
            sinSigno = true;
            break;
        default:
            return std::string();
        }
        ++conversiones;
    }
    // Sin conversión el formato sale tal cual (printf no lee el entero).
    if (conversiones > 1)
        return std::string();
    char buffer[55];
    int escritos;
    if (sinSigno)
        escritos = std::snprintf(buffer, sizeof buffer, f, static_cast<unsigned int>(valor));
    else
        escritos = std::snprintf(buffer, sizeof buffer, f, valor);
    if (escritos < 0)
        return std::string();
    return std::string(buffer, std::min<size_t>(static_cast<size_t>(escritos), sizeof buffer - 1));
}

int ValorHex(char caracter)
{
    if (caracter >= '0' && caracter <= '9')
        return caracter - '0';
    if (caracter >= 'A' && caracter <= 'F')
        return caracter - 'A' + 10;
    return 0;
}

std::string LeerBytesDeFichero(const std::string &ruta)
{
    QFile fichero(aTextoEntero(ruta));
    if (!fichero.open(QIODevice::ReadOnly))
        return std::string();
    const QByteArray datos = fichero.readAll();
    return std::string(datos.constData(), static_cast<size_t>(datos.size()));
}

void EscribirBytesEnFichero(const std::string &ruta, const std::string &bytes)
{
    QFile fichero(aTextoEntero(ruta));
    if (!fichero.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    fichero.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string LeerTextoDeFichero(const std::string &ruta)
{
    const std::string bytes = LeerBytesDeFichero(ruta);
    const size_t cero = bytes.find('\0');
    return cero == std::string::npos ? bytes : bytes.substr(0, cero);
}
