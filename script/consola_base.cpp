#include "consola_base.h"

// Provisional: sin caché todavía, cada ejecución compila su programa.
COLLECTION *CONSOLA_BASE::hayCache(std::string) { return nullptr; }
bool CONSOLA_BASE::tenCache(COLLECTION *) { return false; }
void CONSOLA_BASE::VaciarCache(std::string) {}
void CONSOLA_BASE::VaciarCaches() {}
