#pragma once

// Una ejecución de un script: el programa compilado que corre, sus variables,
// lo que escribe, el estado de salida de los bucles y el enlace con la consola.

#include "codificador.h"
#include "collection.h"
#include "compilador.h"
#include "md5.h"
#include "respuesta.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CONSOLA_BASE;
class HiloVEK;
class QMutex;
class QUdpSocket;

class INTERPR
{
public:
    INTERPR();
    ~INTERPR();
    INTERPR(const INTERPR &) = delete;
    INTERPR &operator=(const INTERPR &) = delete;

    // Variables: tres listas paralelas; la entrada más nueva de un nombre es
    // la que vale y tapa a las anteriores del mismo nombre.
    int BuscarVariable(const std::string &nombre) const;
    COLLECTION *ValorVariable(const std::string &nombre);
    void DeclararVariable(const std::string &nombre, const std::string &tipo);
    void SuprimirVariable(const std::string &nombre);
    void PonerNumero(const std::string &nombre, const std::string &tipo, int32_t numero);
    void PonerTexto(const std::string &nombre, const std::string &tipo, const std::string &texto);

    void Escribir(const std::string &texto);
    void AnotarError(const std::string &texto);
    void AnotarAviso(const std::string &texto);

    COLLECTION *Operando(const std::string &token);
    void Operar(
            const std::string &destino, const std::string &operacion, const std::string &operandos);

    bool Interpretar(std::string fuente, std::string clave);
    // Lo mismo, pero el texto solo se lee si la caché no tiene ya el programa
    // de esa clave: una página de script servida desde la caché no toca su fichero.
    bool Interpretar(const std::function<std::string()> &fuente, std::string clave);
    bool EjecutarBloque(COLLECTION *lista);
    void EjecutarSentencia(const std::string &linea, COLLECTION *lista);

    void ElegirSocket(int32_t numero);
    std::string LeerFichero(std::string fichero, std::string clave);
    void EscribirFichero(std::string texto, std::string fichero, std::string clave);
    int32_t Aleatorio(int32_t bajo, int32_t alto);

    // Cerrojo de entrega de los hilos: guarda hilosTerminados, resultadosHilos
    // y el enlace de cada hilo con su intérprete. Uno para todo el programa,
    // así sigue vivo cuando el intérprete que arrancó el hilo ya no existe.
    static QMutex &cerrojoHilos();

    // Con true (lo normal) cada lista de código se descifra la primera vez que
    // corre y luego se corre esa forma: palabra, operandos, constantes y la
    // variable de cada nombre ya resueltos, guardados junto al árbol. Con
    // false cada línea se vuelve a partir y cada nombre se busca en las listas
    // en cada paso, el camino llano con el que se comparan las pruebas. Se
    // fija antes de usar el intérprete.
    bool descifrar = true;

    // La forma descifrada (interpr_interno.h).
    struct Ficha;
    struct Paso;
    struct Plan;
    struct Programa;

    COMPILADOR compilador;
    COLLECTION *codigo = nullptr;
    COLLECTION *cadenas = nullptr;
    COLLECTION *numeros = nullptr;
    COLLECTION valorNulo;
    COLLECTION valores;
    COLLECTION nombres;
    COLLECTION tipos;
    QUdpSocket *socketActual = nullptr;
    int32_t numeroSocket = 0;
    std::string salida;
    std::string avisos;
    std::string errores;
    bool parar = false;
    int16_t nivelSalida = 0;
    // Sentencias que le quedan a la ejecución; negativo, sin límite. Con 0 la
    // ejecución se acaba. Cada entrada en un bloque cuenta como una, y luego
    // el camino llano cuenta cada línea que corre y el descifrado cada paso
    // (uno juntado cuenta una vez por varias líneas; las que no hacen nada no
    // son pasos): el mismo programa gasta menos descifrado.
    int64_t presupuesto = -1;
    CONSOLA_BASE *consola = nullptr;
    RESPUESTA respuesta;
    std::map<uint32_t, int32_t> hilosTerminados;
    std::map<uint32_t, std::string> resultadosHilos;
    CODIFICADOR codificador;
    MD5 md5;
    std::vector<HiloVEK *> hilos;

private:
    // Índice de las variables: por nombre, los valores de sus entradas de la
    // más vieja a la más nueva. Lo llevan al día todas las operaciones que
    // añaden, quitan o mueven entradas; las tres listas siguen siendo las que
    // mandan (y las que se ven).
    struct Registro
    {
        std::vector<COLLECTION *> pila;
        const std::string *nombre = nullptr;
    };

    int Buscar(std::string_view nombre) const;
    COLLECTION *Valor(std::string_view nombre);
    COLLECTION *Resolver(std::string_view token);
    void Declarar(std::string_view nombre, std::string_view tipo);
    void Suprimir(Registro *registro, std::string_view nombre);
    void Agregar(Registro *registro, std::string_view nombre, std::string_view tipo,
            const int32_t *numero, std::string_view texto);
    COLLECTION *Reponer(Registro *registro, std::string_view nombre, std::string_view tipo);
    void Guardar(
            Registro *registro, std::string_view nombre, std::string_view tipo, int32_t numero);
    void Guardar(
            Registro *registro, std::string_view nombre, std::string_view tipo, std::string texto);
    void Guardar(std::string_view nombre, std::string_view tipo, int32_t numero);
    void Guardar(std::string_view nombre, std::string_view tipo, std::string texto);
    Registro *Elegido(std::string_view nombre);
    Registro *Registrado(std::string_view nombre);
    Registro &Registrar(std::string_view nombre);
    void Reindexar();
    int PosicionDe(const COLLECTION *valor) const;
    void Calcular(std::string_view destino, std::string_view operacion, std::string_view operandos);
    COLLECTION *BuscarBloque(std::string_view etiqueta, COLLECTION *lista) const;
    void Ejecutar(int palabra, const std::string &linea, const std::string_view *tokens, int n,
            COLLECTION *lista);
    void Builtin(int palabra, const std::string_view *tokens, int n);
    std::string Texto(std::string_view token);
    int32_t Numero(std::string_view token);
    void RecorrerLlano(COLLECTION *lista);

    // La forma descifrada.
    const Programa &ProgramaDe(const COLLECTION &lista);
    Registro &Ranura(uint32_t k);
    const COLLECTION *Valor(const Ficha &ficha);
    bool EjecutarPlan(const Plan &plan);
    // "#repite" y "#sisal", iguales en el camino llano y en el descifrado: se
    // repite la pasada hasta que algo pide salir (o se agota el presupuesto),
    // y un "#sal" de un nivel se queda en este bucle.
    template <typename F> void Repetir(F &&pasada)
    {
        for (;;) {
            pasada();
            parar = false;
            if (nivelSalida != 0 || presupuesto == 0)
                break;
        }
        if (nivelSalida == 1)
            nivelSalida = 0;
    }
    void SalirSiSeSale();
    void Dar(const Paso &paso);
    void OperarPaso(const Paso &paso);
    bool Resultado(const Paso &paso, int32_t &r);
    void Asignar(const Paso &paso);
    void Eco(const Paso &paso);
    COLLECTION &Hoja(Registro &registro, bool nuevo, std::string_view tipo);
    void Copiar(Registro &registro, bool nuevo, std::string_view tipo, const COLLECTION &fuente,
            bool fiable);

    // Nodos sueltos de las variables quitadas, para no pedir memoria en
    // cada asignación.
    std::vector<std::unique_ptr<COLLECTION>> reserva[3];
    // El programa que corre esta ejecución, propio o tomado de la caché.
    std::shared_ptr<COLLECTION> programa;

    std::unordered_map<std::string, Registro> indice;
    // Alguna entrada cambió sin el índice (con descifrar en false).
    bool indiceViejo = false;
    // El programa descifrado que corre y, por cada nombre suyo, su registro
    // (nulo hasta el primer uso).
    const Programa *enlazado = nullptr;
    std::vector<Registro *> ranuras;
};
