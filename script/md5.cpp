// El resumen MD5 en hexadecimal y la transformación con clave que repite la clave (XOR).

#include "md5.h"

#include <cstdio>
#include <cstring>

namespace {

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z)
{
    // F picks each bit of y where the same bit of x is set and of z where it is clear; the four
    // round helpers below feed one of these into the same add-rotate-add step.
    return (x & y) | (~x & z);
}
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z)
{
    // G is the same bitwise choice as F with z as the selector: bits of x where z is set, bits of
    // y where it is clear.
    return (x & z) | (y & ~z);
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z)
{
    return x ^ y ^ z;
}
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z)
{
    return y ^ (x | ~z);
}

// Every call passes n between 4 and 23, so neither shift is by 0 or 32 and the result is defined.
inline uint32_t rotar(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

inline void FF(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac)
{
    a = rotar(a + F(b, c, d) + x + ac, s) + b;
}
inline void GG(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac)
{
    a = rotar(a + G(b, c, d) + x + ac, s) + b;
}
inline void HH(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac)
{
    a = rotar(a + H(b, c, d) + x + ac, s) + b;
}
inline void II(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac)
{
    a = rotar(a + I(b, c, d) + x + ac, s) + b;
}

// Only the first byte is set and the rest is zero. Finalizar never asks for more than 64 bytes of
// it (at most 120 - 56).
const unsigned char relleno[64] = {0x80};

} // namespace

MD5::MD5()
    : finalizado(false)
{
    std::memset(bufer, 0, sizeof bufer);
    std::memset(digesto, 0, sizeof digesto);
    cuenta[0] = cuenta[1] = 0;
    estado[0] = 0x67452301;
    estado[1] = 0xefcdab89;
    estado[2] = 0x98badcfe;
    estado[3] = 0x10325476;
}

MD5::MD5(const std::string &texto)
    : MD5()
{
    // Por trozos, para textos de más de 4 GiB que no caben en la longitud de 32 bits.
    const char *p = texto.data();
    std::string::size_type resto = texto.size();
    while (resto > 0) {
        const uint32_t trozo = resto > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(resto);
        Actualizar(p, trozo);
        p += trozo;
        resto -= trozo;
    }
    Finalizar();
}

void MD5::Actualizar(const unsigned char *entrada, uint32_t longitud)
{
    // cuenta keeps the total length in bits as a 64-bit value split low/high. The byte offset
    // inside bufer is that count divided by 8, mod 64: after 10 bytes, cuenta[0] = 80 and indice =
    // 10.
    uint32_t indice = (cuenta[0] >> 3) & 0x3F;

    // A wrapped low word means a carry into the high word. The next line adds the top three bits
    // of longitud, which the shift by 3 pushed out.
    if ((cuenta[0] += (longitud << 3)) < (longitud << 3))
        cuenta[1]++;
    cuenta[1] += (longitud >> 29);

    const uint32_t parte = 64 - indice;
    uint32_t i = 0;
    // With indice 10 and longitud 100, parte is 54: bufer is filled and transformed, no full block
    // remains (54 + 63 >= 100), and the last 46 bytes go to bufer[0].
    if (longitud >= parte) {
        std::memcpy(&bufer[indice], entrada, parte);
        Transformar(bufer);
        // Los bloques enteros se transforman sin pasar por el búfer.
        for (i = parte; i + 63 < longitud; i += 64)
            Transformar(&entrada[i]);
        indice = 0;
    }
    if (longitud > i)
        std::memcpy(&bufer[indice], &entrada[i], longitud - i);
}

void MD5::Actualizar(const char *entrada, uint32_t longitud)
{
    Actualizar(reinterpret_cast<const unsigned char *>(entrada), longitud);
}

MD5 &MD5::Finalizar()
{
    if (finalizado)
        return *this;

    // The length is encoded before padding because the two Actualizar calls below change cuenta.
    unsigned char bits[8];
    Codificar(bits, cuenta, 8);

    const uint32_t indice = (cuenta[0] >> 3) & 0x3F;
    // The padding brings the byte count to 56 mod 64, leaving room for the 8 length bytes. With
    // indice 10 it adds 46; with indice 60 it adds 60 (120 bytes, 56 mod 64).
    const uint32_t longitudRelleno = (indice < 56) ? (56 - indice) : (120 - indice);
    Actualizar(relleno, longitudRelleno);
    Actualizar(bits, 8);

    Codificar(digesto, estado, 16);

    // bufer and cuenta are cleared, and finalizado makes any later call return at once, so the
    // digest cannot be padded twice.
    std::memset(bufer, 0, sizeof bufer);
    cuenta[0] = cuenta[1] = 0;
    finalizado = true;
    return *this;
}

std::string MD5::DigestoHex() const
{
    // Before Finalizar there is no digest, and the answer is an empty string rather than 32 zeros.
    if (!finalizado)
        return std::string();
    char texto[33];
    for (int i = 0; i < 16; i++)
        std::snprintf(texto + i * 2, 3, "%02x", digesto[i]);
    return std::string(texto, 32);
}

std::string MD5::CalcularMD5(std::string texto) const
{
    // The free md5 works on a fresh object, so this instance's state stays untouched.
    return md5(texto);
}

QByteArray MD5::CifrarXOR(QByteArray datos, std::string clave) const
{
    // With an empty key the data comes back unchanged. Running the transform twice with the same
    // key restores the original bytes. With key "ab", byte 5 is XORed with 'b'.
    if (clave.empty())
        return datos;
    // Repetir la clave equivale a tomar su byte i módulo su longitud.
    const std::string::size_type k = clave.size();
    char *p = datos.data();
    const qsizetype n = datos.size();
    for (qsizetype i = 0; i < n; i++)
        p[i] = static_cast<char>(p[i] ^ clave[static_cast<std::string::size_type>(i) % k]);
    return datos;
}

void MD5::Transformar(const unsigned char bloque[64])
{
    // The block works on a copy of the four state words. Its result is added back into estado at
    // the end, so each block depends on all the blocks before it.
    uint32_t a = estado[0], b = estado[1], c = estado[2], d = estado[3];
    uint32_t x[16];
    // The 64 bytes are read as sixteen little-endian 32-bit words.
    Decodificar(x, bloque, 64);

    // Ronda 1
    FF(a, b, c, d, x[0], 7, 0xd76aa478);
    FF(d, a, b, c, x[1], 12, 0xe8c7b756);
    FF(c, d, a, b, x[2], 17, 0x242070db);
    FF(b, c, d, a, x[3], 22, 0xc1bdceee);
    FF(a, b, c, d, x[4], 7, 0xf57c0faf);
    FF(d, a, b, c, x[5], 12, 0x4787c62a);
    FF(c, d, a, b, x[6], 17, 0xa8304613);
    FF(b, c, d, a, x[7], 22, 0xfd469501);
    FF(a, b, c, d, x[8], 7, 0x698098d8);
    FF(d, a, b, c, x[9], 12, 0x8b44f7af);
    FF(c, d, a, b, x[10], 17, 0xffff5bb1);
    FF(b, c, d, a, x[11], 22, 0x895cd7be);
    FF(a, b, c, d, x[12], 7, 0x6b901122);
    FF(d, a, b, c, x[13], 12, 0xfd987193);
    FF(c, d, a, b, x[14], 17, 0xa679438e);
    FF(b, c, d, a, x[15], 22, 0x49b40821);

    // Ronda 2
    GG(a, b, c, d, x[1], 5, 0xf61e2562);
    GG(d, a, b, c, x[6], 9, 0xc040b340);
    GG(c, d, a, b, x[11], 14, 0x265e5a51);
    GG(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    GG(a, b, c, d, x[5], 5, 0xd62f105d);
    GG(d, a, b, c, x[10], 9, 0x02441453);
    GG(c, d, a, b, x[15], 14, 0xd8a1e681);
    GG(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    GG(a, b, c, d, x[9], 5, 0x21e1cde6);
    GG(d, a, b, c, x[14], 9, 0xc33707d6);
    GG(c, d, a, b, x[3], 14, 0xf4d50d87);
    GG(b, c, d, a, x[8], 20, 0x455a14ed);
    GG(a, b, c, d, x[13], 5, 0xa9e3e905);
    GG(d, a, b, c, x[2], 9, 0xfcefa3f8);
    GG(c, d, a, b, x[7], 14, 0x676f02d9);
    GG(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Ronda 3
    HH(a, b, c, d, x[5], 4, 0xfffa3942);
    HH(d, a, b, c, x[8], 11, 0x8771f681);
    HH(c, d, a, b, x[11], 16, 0x6d9d6122);
    HH(b, c, d, a, x[14], 23, 0xfde5380c);
    HH(a, b, c, d, x[1], 4, 0xa4beea44);
    HH(d, a, b, c, x[4], 11, 0x4bdecfa9);
    HH(c, d, a, b, x[7], 16, 0xf6bb4b60);
    HH(b, c, d, a, x[10], 23, 0xbebfbc70);
    HH(a, b, c, d, x[13], 4, 0x289b7ec6);
    HH(d, a, b, c, x[0], 11, 0xeaa127fa);
    HH(c, d, a, b, x[3], 16, 0xd4ef3085);
    HH(b, c, d, a, x[6], 23, 0x04881d05);
    HH(a, b, c, d, x[9], 4, 0xd9d4d039);
    HH(d, a, b, c, x[12], 11, 0xe6db99e5);
    HH(c, d, a, b, x[15], 16, 0x1fa27cf8);
    HH(b, c, d, a, x[2], 23, 0xc4ac5665);

    // Ronda 4
    II(a, b, c, d, x[0], 6, 0xf4292244);
    II(d, a, b, c, x[7], 10, 0x432aff97);
    II(c, d, a, b, x[14], 15, 0xab9423a7);
    II(b, c, d, a, x[5], 21, 0xfc93a039);
    II(a, b, c, d, x[12], 6, 0x655b59c3);
    II(d, a, b, c, x[3], 10, 0x8f0ccc92);
    II(c, d, a, b, x[10], 15, 0xffeff47d);
    II(b, c, d, a, x[1], 21, 0x85845dd1);
    II(a, b, c, d, x[8], 6, 0x6fa87e4f);
    II(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    II(c, d, a, b, x[6], 15, 0xa3014314);
    II(b, c, d, a, x[13], 21, 0x4e0811a1);
    II(a, b, c, d, x[4], 6, 0xf7537e82);
    II(d, a, b, c, x[11], 10, 0xbd3af235);
    II(c, d, a, b, x[2], 15, 0x2ad7d2bb);
    II(b, c, d, a, x[9], 21, 0xeb86d391);

    estado[0] += a;
    estado[1] += b;
    estado[2] += c;
    estado[3] += d;
}

void MD5::Decodificar(uint32_t *salida, const unsigned char *entrada, uint32_t longitud)
{
    // longitud is a byte count and a multiple of 4; each group of four bytes becomes one word,
    // lowest byte first.
    for (uint32_t i = 0, j = 0; j < longitud; i++, j += 4)
        salida[i] = uint32_t(entrada[j]) | (uint32_t(entrada[j + 1]) << 8)
                | (uint32_t(entrada[j + 2]) << 16) | (uint32_t(entrada[j + 3]) << 24);
}

// Codificar is the inverse of Decodificar. It is called with 8 bytes for the length and 16 for the
// digest.
void MD5::Codificar(unsigned char *salida, const uint32_t *entrada, uint32_t longitud)
{
    for (uint32_t i = 0, j = 0; j < longitud; i++, j += 4) {
        salida[j] = static_cast<unsigned char>(entrada[i] & 0xFF);
        salida[j + 1] = static_cast<unsigned char>((entrada[i] >> 8) & 0xFF);
        salida[j + 2] = static_cast<unsigned char>((entrada[i] >> 16) & 0xFF);
        salida[j + 3] = static_cast<unsigned char>((entrada[i] >> 24) & 0xFF);
    }
}

std::string md5(const std::string &texto)
{
    return MD5(texto).DigestoHex();
}

std::ostream &operator<<(std::ostream &salida, MD5 resumen)
{
    // The MD5 value must already be finalized, or an empty string is printed.
    return salida << resumen.DigestoHex();
}
