#pragma once

// Desempaquetado de un paquete (zip) en una carpeta.

#include <QString>

class QIODevice;

// Todas las entradas del archivo, en su orden; true cuando se ha leído entero
// y cerrado sin error. Nada se escribe fuera de la carpeta de destino.
bool Desempaquetar(QString archivo, QString destino);

// Copia una entrada en bloques de 4096 bytes (el último, más corto); false
// si la lectura falla.
bool CopiarEntrada(QIODevice &entrada, QIODevice &destino);
