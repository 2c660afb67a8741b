#pragma once

#include <QByteArray>

#include <cstdint>
#include <ostream>
#include <string>

// Resumen MD5 (RFC 1321) en 32 cifras hexadecimales en minúsculas, y la
// transformación con clave repetida de los ficheros con clave.
class MD5
{
public:
    MD5();
    explicit MD5(const std::string &texto);

    void Actualizar(const unsigned char *entrada, uint32_t longitud);
    void Actualizar(const char *entrada, uint32_t longitud);
    MD5 &Finalizar();
    std::string DigestoHex() const;

    // No tocan ningún campo: una misma instancia sirve a varios hilos.
    std::string CalcularMD5(std::string texto) const;
    QByteArray CifrarXOR(QByteArray datos, std::string clave) const;

private:
    void Transformar(const unsigned char bloque[64]);
    static void Decodificar(uint32_t *salida, const unsigned char *entrada, uint32_t longitud);
    static void Codificar(unsigned char *salida, const uint32_t *entrada, uint32_t longitud);

    bool finalizado;
    unsigned char bufer[64];
    uint32_t cuenta[2];
    uint32_t estado[4];
    unsigned char digesto[16];
};

std::string md5(const std::string &texto);
std::ostream &operator<<(std::ostream &salida, MD5 resumen);
