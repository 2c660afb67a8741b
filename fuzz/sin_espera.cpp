// "#espera" de los arneses: no espera. Con esta definición el enlazador no
// toma la de la biblioteca, y un script que espera mil veces no cuelga la
// búsqueda ni las pruebas de sus hallazgos.
#include "esperar.h"

void Esperar(int) { }
