#pragma once

// Desempaquetado de un paquete (zip) en una carpeta.

#include <QString>
#include <QtGlobal>

#include <limits>
#include <string>

class QIODevice;

// Lo más que saca un desempaquetado entero: un zip de pocos megas puede
// inflarse a gigas (las pruebas lo bajan).
inline qint64 limiteDesempaquetarBytes = qint64(1) << 30;

// Todas las entradas del archivo, en su orden; true cuando se ha leído entero
// y cerrado sin error. Nada se escribe fuera de la carpeta de destino. Si se
// para por una escritura que falla o por pasar de un límite, motivo lo dice.
bool Desempaquetar(QString archivo, QString destino, std::string *motivo = nullptr);

// Cómo acaba la copia de una entrada.
enum class Copia { Completa, FalloLectura, FalloEscritura, Excedida };

// Copia una entrada en bloques de 4096 bytes (el último, más corto), sin
// pasar de maximo bytes: una entrada que da más acaba Excedida.
Copia CopiarEntrada(QIODevice &entrada, QIODevice &destino,
        qint64 maximo = std::numeric_limits<qint64>::max(), qint64 *copiados = nullptr);
