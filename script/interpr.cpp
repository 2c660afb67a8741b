// La ejecución de un script: preparar la ejecución y tomar o compilar su
// programa, correr una lista por uno u otro camino, y el protocolo de salida
// de los bloques y los bucles ("parar", "nivelSalida").
//
// El resto del intérprete: interpr_tablas.cpp (palabras y reglas de lectura),
// interpr_variables.cpp (el almacén de variables), interpr_llano.cpp (el
// camino llano), interpr_descifrador.cpp (la forma descifrada),
// interpr_plan.cpp (su ejecución) e interpr_builtins.cpp (las palabras que
// llegan a la consola).

#include "interpr_interno.h"

#include "hilovek.h"

#include <QMutex>

using namespace interno;

INTERPR::INTERPR()
{
    // Igual que al empezar cada ejecución: lo que no existe vale el número 0.
    valorNulo.PonerNumero(0);
}
INTERPR::~INTERPR()
{
    // También los de sentencias sueltas, sin Interpretar.
    HiloVEK::Desligar(hilos);
}

QMutex &INTERPR::cerrojoHilos()
{
    static QMutex cerrojo;
    return cerrojo;
}

void INTERPR::Escribir(const std::string &texto)
{
    salida += texto;
}

void INTERPR::AnotarError(const std::string &texto)
{
    errores += texto + SALTO_LF;
}

void INTERPR::AnotarAviso(const std::string &texto)
{
    avisos += texto + SALTO_LF;
}

bool INTERPR::Interpretar(std::string fuente, std::string clave)
{
    return Interpretar([&fuente] { return std::move(fuente); }, std::move(clave));
}

bool INTERPR::Interpretar(const std::function<std::string()> &fuente, std::string clave)
{
    Nivel nivel(profundidadEjecuciones);

    DeclararVariable("$Z_Usu", TIPO_TEXTO);
    PonerTexto("$Z_Usu", TIPO_TEXTO, consola ? consola->mostrarNombreUsuario() : std::string());

    compilador.contadorBloques = 0;
    compilador.codigo.Vaciar();
    compilador.cadenas.Vaciar();
    compilador.numeros.Vaciar();
    salida.clear();
    avisos.clear();
    errores.clear();
    parar = false;
    nivelSalida = 0;
    valorNulo.PonerNumero(0);

    if (profundidadEjecuciones > MAX_EJECUCIONES)
        return errores.empty();

    // Un acierto corre la entrada de la caché misma, sin copiarla; se tiene
    // en propiedad compartida hasta el final aunque alguien vacíe la caché.
    programa = consola ? consola->tomarCache(clave) : nullptr;
    if (!programa || programa->Cantidad() < 4) {
        compilador.Compilar(fuente());
        programa = std::make_shared<COLLECTION>();
        programa->AgregarTexto(clave);
        // Las tablas del compilador pasan al árbol: la próxima compilación
        // las vacía de todos modos.
        for (COLLECTION *tabla : {&compilador.codigo, &compilador.cadenas, &compilador.numeros}) {
            auto parte = std::make_unique<COLLECTION>();
            parte->hijos.swap(tabla->hijos);
            parte->numero = tabla->numero;
            parte->texto = tabla->texto;
            parte->tipo = tabla->tipo;
            tabla->Vaciar();
            programa->hijos.push_back(std::move(parte));
        }
        if (consola)
            consola->tenCache(programa.get());
    }
    codigo = programa->Item(1);
    cadenas = programa->Item(2);
    numeros = programa->Item(3);

    const bool resultado = EjecutarBloque(codigo);

    codigo = cadenas = numeros = nullptr;
    programa.reset();

    // Los hilos que sigan corriendo ya no entregan nada a esta ejecución.
    HiloVEK::Desligar(hilos);
    return resultado;
}

// El protocolo de salida, igual en los dos caminos:
// - "parar" corta la lista que corre antes de su siguiente línea. Lo ponen
//   "#sal", "#sisal" con un nivel pendiente y el final de cada bloque.
// - Todo bloque acaba con "parar" puesto, haya llegado al final o no: así lo
//   ve quien lo llamó, y "#si" (tras su bloque) y "#repite" (tras cada
//   pasada) lo vuelven a quitar. Quien llama a EjecutarBloque desde fuera
//   otra vez, sin Interpretar de por medio, lo encuentra puesto y corre solo
//   la primera línea de la lista, en los dos caminos: la prueba diferencial
//   lo compara.
// - "nivelSalida" cuenta los bloques que quedan por dejar. "#sal n" para su
//   propio bloque (el de un "#si", normalmente) y deja n pendiente;
//   "#sisal", escrito tras ese "#si", para el bloque en que está: se han
//   dejado dos bloques, el del "#si" y el suyo, y resta 2. Un 1 (un "#sal"
//   a secas en el "#si") acaba solo la pasada: queda 0. "#repite" acaba
//   cuando su pasada deja un nivel distinto de 0 y se queda con un 1
//   (Repetir, interpr.h): "#sal 3" en un "#si" seguido de "#sisal" sale
//   justo del bucle que los rodea.
bool INTERPR::EjecutarBloque(COLLECTION *lista)
{
    if (!descifrar || !lista) {
        Nivel nivel(profundidadBloques);
        if (presupuesto > 0)
            --presupuesto;
        Agotada(presupuesto, consola);
        if (lista && profundidadBloques <= MAX_BLOQUES)
            RecorrerLlano(lista);
        parar = true;
        return errores.empty();
    }
    // Cada llamada desde fuera enlaza su propio programa; la de dentro, si
    // la hay, recupera el suyo al volver.
    const Programa &programa = ProgramaDe(*lista);
    const Programa *anterior = enlazado;
    std::vector<Registro *> anteriores;
    anteriores.swap(ranuras);
    if (indiceViejo && !anterior)
        Reindexar();
    enlazado = &programa;
    ranuras.assign(programa.nombres.size(), nullptr);
    const bool resultado = EjecutarPlan(*programa.planes.front());
    enlazado = anterior;
    ranuras.swap(anteriores);
    return resultado;
}

// "#sisal": ver el protocolo de salida, arriba.
void INTERPR::SalirSiSeSale()
{
    if (nivelSalida > 0) {
        nivelSalida = nivelSalida == 1 ? 0 : static_cast<int16_t>(nivelSalida - 2);
        parar = true;
    }
}
