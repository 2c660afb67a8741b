#pragma once

// Un script puede pedir a propósito textos que doblan su tamaño en cada paso
// (o en cada "#ruta" anidada): en los arneses y en las pruebas de sus
// hallazgos, un bloque de más de kLimiteBloque falla con std::bad_alloc, que
// el arnés recoge como fin de esa ejecución, en lugar de agotar la memoria.
// Solo se incluye en un fichero de cada ejecutable: sustituye al operator new
// global.

#include "objetivos.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace fuzz {
constexpr std::size_t kLimiteBloque = std::size_t(16) << 20;
} // namespace fuzz

void *operator new(std::size_t largo)
{
    if (fuzz::limitarMemoria && largo > fuzz::kLimiteBloque)
        throw std::bad_alloc();
    if (void *p = std::malloc(largo ? largo : 1))
        return p;
    throw std::bad_alloc();
}

void *operator new[](std::size_t largo)
{
    return ::operator new(largo);
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

// También las formas sin excepción: toda la memoria de new acaba en free.
void *operator new(std::size_t largo, const std::nothrow_t &) noexcept
{
    if (fuzz::limitarMemoria && largo > fuzz::kLimiteBloque)
        return nullptr;
    return std::malloc(largo ? largo : 1);
}

void *operator new[](std::size_t largo, const std::nothrow_t &etiqueta) noexcept
{
    return ::operator new(largo, etiqueta);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
