#pragma once

// Lo que prueba cada arnés de fuzz/, en funciones que también llaman las
// pruebas de siempre con las entradas que ya encontraron un fallo
// (tests/script/tst_fuzz_hallazgos.cpp). Cada una aborta si no se cumple lo
// que debe valer para toda entrada.

#include "codificador.h"
#include "compilador.h"
#include "consola_fuzz.h"
#include "interpr.h"
#include "sentencia.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

namespace fuzz {

// Sentencias por ejecución: los bucles sin fin que un script pide a propósito
// acaban aquí en lugar de colgar al arnés.
constexpr int64_t kPasos = 5000;

// Mientras vale true, limite_memoria.h (donde se incluya) corta los bloques
// enormes; libFuzzer y las pruebas piden los suyos con él a false.
inline thread_local bool limitarMemoria = false;

inline std::string Texto(const uint8_t *datos, size_t largo)
{
    return std::string(reinterpret_cast<const char *>(datos), largo);
}

inline void Compilar(const uint8_t *datos, size_t largo)
{
    COMPILADOR compilador;
    const std::string fuente = Texto(datos, largo);
    compilador.Compilar(fuente);
    // El listado recorre el árbol entero.
    compilador.Arbolizar(compilador.codigo, 0);
    // El mismo compilador se reutiliza entre ejecuciones.
    compilador.Compilar(fuente);
}

inline void Sentenciar(const uint8_t *datos, size_t largo)
{
    SENTENCIA conversor;
    conversor.Sentenciar(Texto(datos, largo));
    conversor.Sentenciar(Texto(datos, largo));
}

inline void Decodificar(const uint8_t *datos, size_t largo)
{
    const CODIFICADOR codificador;
    const std::string texto = Texto(datos, largo);
    codificador.DecodificarURL(texto);
    // Lo codificado vuelve entero, sea cual sea el texto.
    if (codificador.DecodificarURL(codificador.CodificarURL(texto)) != texto)
        std::abort();
}

inline void EjecutarDosVeces(const uint8_t *datos, size_t largo)
{
    CONSOLA_FUZZ consola;
    consola.fuente = Texto(datos, largo);
    INTERPR interprete;
    interprete.consola = &consola;
    interprete.presupuesto = kPasos;
    consola.meterGET_POST(&interprete, "a=1&b=x+y");
    interprete.Interpretar(consola.fuente, "/fuzz.qsc");
    // Otra vez, ahora desde la caché.
    INTERPR otro;
    otro.consola = &consola;
    otro.presupuesto = kPasos;
    otro.Interpretar(consola.fuente, "/fuzz.qsc");
}

inline void Ejecutar(const uint8_t *datos, size_t largo)
{
    // Un texto que pasa del límite de limite_memoria.h acaba la ejecución.
    // "#hilo" arranca hilos de trabajo de verdad, que seguirían llamando a la
    // consola del arnés cuando ya no existe: quedan fuera de este arnés (los
    // prueban tst_interpr_hilos y la pasada de ThreadSanitizer).
    if (Texto(datos, largo).find("#hilo") != std::string::npos)
        return;
    limitarMemoria = true;
    try {
        EjecutarDosVeces(datos, largo);
    } catch (const std::bad_alloc &) {
    }
    limitarMemoria = false;
}

} // namespace fuzz
