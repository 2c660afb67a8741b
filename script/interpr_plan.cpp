// La ejecución de la forma descifrada: cada Plan corre sus pasos (Dar), con
// las variables del programa enlazadas a sus registros (Ranura) y los pasos
// juntados ("#haz" + "#pon", "v = x op y", "#echo x op y") hechos de una vez.

#include "interpr_interno.h"

using namespace interno;

INTERPR::Registro &INTERPR::Ranura(uint32_t k)
{
    Registro *&registro = ranuras[k];
    if (!registro)
        registro = &Registrar(enlazado->nombres[k]);
    return *registro;
}

const COLLECTION *INTERPR::Valor(const Ficha &ficha)
{
    const COLLECTION *tabla;
    switch (ficha.clase) {
    case Ficha::VARIABLE: {
        const Registro &registro = Ranura(ficha.k);
        return registro.pila.empty() ? &valorNulo : registro.pila.back();
    }
    case Ficha::CADENA:
        tabla = cadenas;
        break;
    case Ficha::NUMERO:
        tabla = numeros;
        break;
    default:
        return &valorNulo;
    }
    if (!tabla || ficha.k > tabla->Cantidad())
        return &valorNulo;
    return tabla->hijos[ficha.k - 1].get();
}

// El presupuesto cuenta aquí una por bloque y una por paso: un paso juntado
// gasta una aunque haga varias líneas, y las líneas que no hacen nada ni
// siquiera son pasos. Un programa gasta por este camino lo mismo o menos
// que por el llano.
bool INTERPR::EjecutarPlan(const Plan &plan)
{
    Nivel nivel(profundidadBloques);
    if (presupuesto > 0)
        --presupuesto;
    // Un bucle de cuerpo vacío también se acaba al cerrar.
    Agotada(presupuesto, consola);
    if (profundidadBloques <= MAX_BLOQUES) {
        if (plan.lista->Cantidad() != plan.cantidad) {
            // La lista cambió desde que se descifró: se corre su texto.
            RecorrerLlano(const_cast<COLLECTION *>(plan.lista));
        } else if (parar) {
            // Entrar con parar puesto corre solo la primera línea: eso lo
            // dice mejor el texto que los pasos juntados.
            RecorrerLlano(const_cast<COLLECTION *>(plan.lista));
        } else {
            for (const Paso &paso : plan.pasos) {
                if (Agotada(presupuesto, consola))
                    break;
                if (presupuesto > 0)
                    --presupuesto;
                Dar(paso);
                if (parar)
                    break;
            }
        }
    }
    parar = true;
    return errores.empty();
}

void INTERPR::Dar(const Paso &paso)
{
    switch (paso.palabra) {
    case HAZ: {
        Registro &registro = Ranura(paso.nombre);
        const int32_t cero = 0;
        Agregar(&registro, *registro.nombre, paso.tipo, paso.textoVacio ? nullptr : &cero, {});
        return;
    }
    case SUP:
        Suprimir(&Ranura(paso.nombre), {});
        return;
    case PON:
        OperarPaso(paso);
        return;
    case ASIGNA:
        Asignar(paso);
        return;
    case ECO:
        Eco(paso);
        return;
    case ECHO:
        salida += Valor(paso.a)->texto;
        return;
    case SI: {
        const Plan *bloque = Valor(paso.a)->numero != 0 ? paso.bloque : paso.otro;
        if (bloque) {
            EjecutarPlan(*bloque);
            parar = false;
        }
        return;
    }
    case REPITE:
        Repetir([&] { EjecutarPlan(*paso.bloque); });
        return;
    case SISAL:
        SalirSiSeSale();
        return;
    case SAL: {
        const int16_t nivel = NivelDeSalida(paso.n >= 1 ? Valor(paso.a) : nullptr);
        parar = true;
        nivelSalida = nivel;
        return;
    }
    default:
        Builtin(paso.palabra, paso.tokens, paso.n);
        return;
    }
}

COLLECTION &INTERPR::Hoja(Registro &registro, bool nuevo, std::string_view tipo)
{
    if (!nuevo) {
        if (COLLECTION *hoja = Reponer(&registro, *registro.nombre, tipo))
            return *hoja;
    }
    const int32_t cero = 0;
    Agregar(&registro, *registro.nombre, tipo, &cero, {});
    return *valores.hijos.back();
}

void INTERPR::Copiar(Registro &registro, bool nuevo, std::string_view tipo,
        const COLLECTION &fuente, bool fiable)
{
    // El número de un valor numérico es el de su texto: no hace falta leerlo.
    const int32_t numero = fiable || fuente.tipo == 2 ? fuente.numero : StringAInt(fuente.texto);
    COLLECTION &hoja = Hoja(registro, nuevo, tipo);
    if (&hoja != &fuente)
        hoja.texto = fuente.texto;
    hoja.numero = numero;
    hoja.tipo = 1;
}

void INTERPR::OperarPaso(const Paso &paso)
{
    switch (paso.operacion) {
    case IGUAL: {
        // Igual que Calcular: el primer operando es el nombre que recibe el
        // texto, y luego se lee como valor para el destino.
        Copiar(Ranura(paso.nombre), false, TIPO_ASIGNADO, *Valor(paso.b), false);
        if (!paso.sinDestino)
            Copiar(Ranura(paso.destino), paso.nuevo, TIPO_ASIGNADO, *Valor(paso.a),
                    Es(paso.a, paso.nombre));
        return;
    }
    case CONTC: {
        const std::string &a = Valor(paso.a)->texto;
        const std::string &b = Valor(paso.b)->texto;
        if (paso.nuevo) {
            // La hoja nueva no es ninguno de los operandos.
            COLLECTION &hoja = Hoja(Ranura(paso.destino), true, TIPO_TEXTO);
            hoja.texto.assign(a).append(b);
            hoja.numero = StringAInt(hoja.texto);
            hoja.tipo = 1;
            return;
        }
        std::string unidos;
        unidos.reserve(a.size() + b.size());
        unidos.append(a).append(b);
        Registro &destino = Ranura(paso.destino);
        Guardar(&destino, *destino.nombre, TIPO_TEXTO, std::move(unidos));
        return;
    }
    default: {
        int32_t r = 0;
        if (!Resultado(paso, r))
            return;
        AsignarNumero(Hoja(Ranura(paso.destino), paso.nuevo, TIPO_NUMERO), r);
        return;
    }
    }
}

bool INTERPR::Resultado(const Paso &paso, int32_t &r)
{
    if (paso.operacion == ESDIF) {
        r = Valor(paso.a)->texto != Valor(paso.b)->texto ? 1 : 0;
        return true;
    }
    return Aritmetica(paso.operacion, Valor(paso.a)->numero, Valor(paso.b)->numero, r);
}

void INTERPR::Asignar(const Paso &paso)
{
    // "v = x op y" de una vez: v recibe el texto del resultado con "#????".
    if (paso.operacion != CONTC) {
        int32_t r = 0;
        if (!Resultado(paso, r))
            return;
        COLLECTION &hoja = Hoja(Ranura(paso.destino), false, TIPO_ASIGNADO);
        AsignarNumero(hoja, r);
        hoja.tipo = 1;
        return;
    }
    const COLLECTION *a = Valor(paso.a);
    const COLLECTION *b = Valor(paso.b);
    COLLECTION &hoja = Hoja(Ranura(paso.destino), false, TIPO_ASIGNADO);
    if (&hoja == a) {
        // "s = s & x": se añade en el sitio, sin copiar lo que ya había.
        if (b == a)
            hoja.texto.append(std::string(b->texto));
        else
            hoja.texto.append(b->texto);
    } else if (&hoja == b) {
        hoja.texto.insert(0, a->texto);
    } else {
        hoja.texto.assign(a->texto).append(b->texto);
    }
    hoja.numero = StringAInt(hoja.texto);
    hoja.tipo = 1;
}

void INTERPR::Eco(const Paso &paso)
{
    if (paso.operacion == CONTC) {
        const std::string &a = Valor(paso.a)->texto;
        const std::string &b = Valor(paso.b)->texto;
        salida.append(a).append(b);
        return;
    }
    int32_t r = 0;
    if (Resultado(paso, r)) {
        COLLECTION cifras;
        AsignarNumero(cifras, r);
        salida += cifras.texto;
    }
}
