// Medidas de las utilidades de texto y del árbol con entradas grandes.
#include "cadenas.h"
#include "collection.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// Runs f once between two clock reads and prints the label, the elapsed milliseconds and the
// size_t that f returns, so each line also shows what the call produced.
template<typename F>
void Medir(const char *nombre, F &&f)
{
    // steady_clock never goes backwards, so a wall-clock change during a run cannot skew the
    // interval.
    const auto t0 = std::chrono::steady_clock::now();
    const size_t r = f();
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("%-45s %9.2f ms  (%zu)\n", nombre,
            std::chrono::duration<double, std::milli>(t1 - t0).count(), r);
}

} // namespace

int main()
{
    std::string texto;
    // Each line is 14 bytes, and the loop stops at the first size of at least 1 MiB: 74899
    // repeats, 1048586 bytes.
    while (texto.size() < (1u << 20))
        texto += "ab  cd    ef\r\n";
    const std::string espacios(1u << 20, ' ');
    // Half a MiB of 'a' then half of 'b', so "ab" occurs once, at the midpoint.
    const std::string cadena = std::string(1u << 19, 'a') + std::string(1u << 19, 'b');

    Medir("ReemplazarTodo 1 MB, '  ' -> ' '",
            [&] { return ReemplazarTodo(texto, "  ", " ").size(); });
    Medir("ReemplazarTodo 1 MB de espacios",
            [&] { return ReemplazarTodo(espacios, "  ", " ").size(); });
    Medir("ReemplazarTodo 1 MB a..ab..b, 'ab' -> ''",
            [&] { return ReemplazarTodo(cadena, "ab", "").size(); });
    Medir("ReemplazarTodo 1 MB, CRLF -> LF",
            [&] { return ReemplazarTodo(texto, SALTO_CRLF, SALTO_LF).size(); });
    Medir("ReemplazarTodo 'aab', 'ab' -> 'bbaa' (tope)",
            [&] { return ReemplazarTodo("aab", "ab", "bbaa").size(); });
    Medir("LimpiarExpresion 1 MB", [&] { return LimpiarExpresion(texto).size(); });
    Medir("SepararPor 1 MB por CRLF", [&] { return SepararPor(texto, SALTO_CRLF, 0).size(); });
    Medir("Separar 1 MB por espacio", [&] { return Separar(texto, ' ', 0).size(); });
    Medir("Unir de 1 MB", [&] { return Unir(Separar(texto, ' ', 0), " ").size(); });
    Medir("COLLECTION 200000 números y copia", [&] {
        COLLECTION c;
        for (int k = 0; k < 200000; ++k)
            c.AgregarNumero(k);
        COLLECTION d;
        d.AgregarCopia(c);
        // The count is read from the copy d, not from c, so the copy step is part of what is
        // timed.
        return static_cast<size_t>(d.Item(0)->Cantidad());
    });
    return 0;
}
