// La forma descifrada no cambia nada: programas al azar corren por el camino
// llano (cada línea partida de nuevo, cada nombre buscado en las listas) y
// por el descifrado, y dejan la misma salida, las mismas variables y las
// mismas llamadas a la consola. Además: la forma se reutiliza, no se ve en el
// listado ni en las copias, y varios hilos pueden correr el mismo programa.

#include "consola_falsa.h"
#include "consola_muda.h"
#include "interpr.h"
#include "muestra.h"
#include "sentencias_al_azar.h"

#include <QtTest>

#include <atomic>
#include <random>
#include <thread>

namespace {

// Todo lo que una ejecución deja a la vista.
std::string Estado(const INTERPR &i)
{
    // Every field that a run leaves visible is flattened into one string, so a single comparison
    // checks that two runs match. The name, value and type lists are read in parallel by the same
    // index k, which assumes they always have the same length.
    std::string texto = "salida=" + i.salida + "\nnivel=" + std::to_string(i.nivelSalida)
            + " parar=" + std::to_string(i.parar) + "\n";
    for (unsigned int k = 0; k < i.nombres.Cantidad(); ++k) {
        const COLLECTION *valor = i.valores.Item(k);
        texto += i.nombres.Item(k)->texto + "|" + std::to_string(valor->tipo) + "|"
                + std::to_string(valor->numero) + "|" + valor->texto + "|" + i.tipos.Item(k)->texto
                + "\n";
    }
    return texto;
}

// Builds random source text from an mt19937, so the same seed always gives the same programs and a
// failing case can be reproduced. The rutas and contadores members carry state between the
// recursive Sentencia, Bloque and Expresion calls.
class Generador
{
public:
    explicit Generador(uint32_t semilla)
        : azar(semilla)
    {
    }

    std::string Programa(bool conRutas)
    {
        rutas = conRutas;
        std::string fuente;
        // A program has between 1 and 12 top-level statements; each one may nest blocks.
        const int largo = 1 + Entre(12);
        for (int k = 0; k < largo; ++k)
            fuente += Sentencia(0);
        return fuente;
    }

    std::mt19937 azar;

private:
    // Returns a value in 0..n-1 by taking the remainder, so n must be positive.
    int Entre(int n) { return int(azar() % uint32_t(n)); }
    template<size_t N>
    const char *Uno(const char *const (&lista)[N])
    {
        // N is deduced from the array, so any fixed list can be passed without giving its size.
        return lista[azar() % N];
    }

    std::string Nombre()
    {
        // Los temporales del compilador también: así se cruzan con los suyos.
        static const char *const nombres[]
                = {"a", "b", "c", "x", "y", "a", "b", "x", "#_s1", "#_s2", "$S_p", "r"};
        // "a", "b" and "x" appear twice, which doubles their chance of being picked.
        return Uno(nombres);
    }

    std::string Valor()
    {
        static const char *const literales[] = {"0", "1", "7", "12", "007", "2147483647", "\"\"",
                "\" \"", "\"12ab\"", "\"-5\"", "\"x\"", "#_c9", "#_n0"};
        // Two times out of three it gives a variable name, and one time out of three a literal.
        return Entre(3) ? Nombre() : Uno(literales);
    }

    std::string Expresion(int hondura)
    {
        static const char *const operadores[]
                = {" + ", " - ", " * ", " / ", " % ", " ^ ", " & ", " >> ", " << ", " <> ", " = "};
        // Each level has a one-in-three chance of stopping, and past depth 2 it always stops. This
        // keeps every operand tree at most four levels deep.
        if (hondura > 2 || Entre(3) == 0)
            return Valor();
        std::string e = Expresion(hondura + 1) + Uno(operadores) + Expresion(hondura + 1);
        // One binary expression in four is put in parentheses.
        return Entre(4) == 0 ? "(" + e + ")" : e;
    }

    std::string Bloque(int hondura)
    {
        std::string texto;
        // A block can be empty, because Entre(4) can return 0.
        const int largo = Entre(4);
        for (int k = 0; k < largo; ++k)
            texto += Sentencia(hondura + 1);
        return texto;
    }

    std::string Sentencia(int hondura)
    {
        // Past depth 2 only cases 0..7 can come out, so no further #si or loop is opened and
        // nesting stops growing.
        const int cual = Entre(hondura > 2 ? 8 : 11);
        switch (cual) {
        case 0:
            return SentenciaAlAzar(azar) + ";\n";
        case 1:
        case 2:
            return Nombre() + " = " + Expresion(0) + ";\n";
        case 3:
            return "#echo " + Expresion(0) + ";\n";
        case 4:
            return Palabra();
        case 5: {
            static const char *const tipos[] = {"#UINT", "#STRING", "#????", "#string"};
            return Entre(2) ? "#haz " + Nombre() + " " + Uno(tipos) + ";\n"
                            : "#sup " + Nombre() + ";\n";
        }
        case 6: {
            static const char *const salidas[]
                    = {"#sal;\n", "#sal 2;\n", "#sal 0;\n", "#sal 65537;\n", "#sisal;\n"};
            // Plain "#sisal" wins two times out of three. Otherwise it may be a bare "#sal", level
            // 0, level 2 or 65537.
            return Entre(3) ? "#sisal;\n" : Uno(salidas);
        }
        case 7:
            // The scripts r1 and r2 are generated with rutas false. Routing therefore never goes
            // deeper than r2 calling r1, which is appended by hand.
            if (!rutas)
                return "#echo " + Valor() + ";\n";
            // Half the calls pass "p=4" and store the result in r; the rest call r2 without
            // arguments.
            return Entre(2) ? "#ruta \"/r1.qsc\" \"p=4\" r;\n" : "#ruta \"/r2.qsc\";\n";
        case 8:
        case 9: {
            // When an else is added, three times in four it is written glued to the brace. The
            // fourth time it is written with spaces, so both spellings reach the compiler.
            std::string si = "#si( " + Expresion(0) + " ){" + Bloque(hondura) + "}";
            if (Entre(2))
                si += Entre(4) ? "else{" + Bloque(hondura) + "}"
                               : " else {" + Bloque(hondura) + "}";
            return si + ";\n";
        }
        default: {
            // Un bucle que acaba siempre: su contador no sale en ninguna otra sentencia.
            const std::string k = "k" + std::to_string(contadores++);
            return k + " = 0;\n#repite{\n" + k + " = " + k + " + 1;\n#si( " + k + " >> "
                    + std::to_string(1 + Entre(3)) + " ){ #sal 3; }\n#sisal;\n" + Bloque(hondura)
                    + "}\n";
        }
        }
    }

    std::string Palabra()
    {
        // The name and value are fixed once, so paired statements share them; for example the file
        // written by #ponEnFichero is the one #leeDeFichero reads back.
        const std::string n = Nombre();
        const std::string v = Valor();
        // There are sixteen choices: cases 0..14 plus the default, which comes out for 15.
        switch (Entre(16)) {
        case 0:
            return "#md5 " + n + ";\n";
        case 1:
            return "#md5 " + v + " " + n + ";\n";
        case 2:
            return "#urlenc " + n + " " + v + ";\n";
        case 3:
            return "#urldec " + n + ";\n";
        case 4:
            return "#charat " + n + " " + v + " " + Valor() + ";\n";
        case 5:
            return Entre(2) ? "#quesock " + n + ";\n" : "#quesock;\n";
        case 6:
            return "#hilofin 0 " + n + ";\n#hiloret 1 " + Nombre() + ";\n";
        case 7:
            return "#ponEnFichero " + v + " \"f.txt\";\n#leeDeFichero " + n + " \"f.txt\";\n";
        case 8:
            return "#msglob " + v + " " + Valor() + ";\n#msgbox " + v + ";\n";
        case 9:
            return "#packts " + n + ";\n#queTCP " + Nombre() + ";\n";
        case 10:
            return "#rand " + n + " 4 4;\n";
        case 11:
            return "#accionCore " + v + " " + v + " " + Valor() + " " + Valor() + ";\n";
        case 12:
            return "#sincache \"/r1.qsc\";\n";
        case 13:
            return "#hazTick 10 " + v + ";\n#urlcli " + v + ";\n";
        case 14:
            return "#hazsock 3;\n#ponsock \"127.0.0.1\" 9 " + v + ";\n";
        default:
            return "#parext " + v + ";\n#hazDir \"d\";\n";
        }
    }

    // Programa sets this at each call; it only affects case 7 of Sentencia.
    bool rutas = false;
    int contadores = 0;
};

// Corre la fuente dos veces con la misma clave (la segunda, desde la caché)
// y devuelve lo que deja cada vez y las llamadas a la consola.
std::string Correr(
        const std::string &fuente, const std::string &r1, const std::string &r2, bool descifrar)
{
    // Both runs share this console, so the second run finds the program in its cache under
    // "/prog.qsc" and compiles nothing.
    CONSOLA_FALSA consola;
    // The console and the interpreter both get the same flag, so the cached code and the run agree
    // on whether to use the decoded form.
    consola.descifrar = descifrar;
    consola.scripts["/r1.qsc"] = r1;
    consola.scripts["/r2.qsc"] = r2;
    std::string todo;
    for (int vez = 0; vez < 2; ++vez) {
        INTERPR interprete;
        interprete.descifrar = descifrar;
        interprete.consola = &consola;
        // This is done before Interpretar, so p and a already exist as variables when the program
        // starts.
        consola.meterGET_POST(&interprete, "p=3&a=9");
        interprete.Interpretar(fuente, "/prog.qsc");
        todo += Estado(interprete);
    }
    // The console calls from both runs are appended after the two states, so any extra or missing
    // call also makes the strings differ.
    for (const std::string &llamada : consola.llamadas)
        todo += llamada + "\n";
    return todo;
}

// Árboles escritos a mano con líneas sueltas, en cualquier orden: así se
// prueban también las secuencias que el compilador nunca escribe.
class Arbolista
{
public:
    explicit Arbolista(uint32_t semilla)
        : azar(semilla)
    {
    }

    // Each list gets 0..8 entries. Below depth 3, each entry has a one-in-five chance of being a
    // nested block instead of a line.
    void Llenar(COLLECTION &lista, int hondura)
    {
        const int largo = int(azar() % 9);
        for (int k = 0; k < largo; ++k) {
            if (hondura < 3 && azar() % 5 == 0) {
                COLLECTION bloque;
                Llenar(bloque, hondura + 1);
                lista.AgregarCopia(bloque);
                continue;
            }
            // The line is told how many entries already exist, so it can aim labels at positions
            // near its own.
            lista.AgregarTexto(Linea(lista.Cantidad()));
        }
        // Un bucle que corre una vez: su bloque empieza por "#sal".
        if (azar() % 4 == 0) {
            COLLECTION bloque;
            Llenar(bloque, hondura + 1);
            // The new first child is an empty list turned into the text "#sal", so the loop body
            // leaves on its first pass.
            bloque.hijos.insert(bloque.hijos.begin(), std::make_unique<COLLECTION>());
            bloque.hijos.front()->PonerTexto("#sal");
            lista.AgregarCopia(bloque);
            // Cantidad() already counts the block just copied, so the label is that block's
            // position counted from 1. For example, with 3 entries before it, the block is item 4
            // and the line reads "#repite #_f0_4".
            lista.AgregarTexto("#repite #_f0_" + std::to_string(lista.Cantidad()));
        }
    }

private:
    // All the lists passed in are non-empty; an empty one would make the remainder divide by zero.
    std::string Uno(const std::vector<std::string> &lista) { return lista[azar() % lista.size()]; }

    std::string Linea(unsigned int hechos)
    {
        static const std::vector<std::string> nombres {"a", "b", "#_s1", "#_s2", "#_s3"};
        static const std::vector<std::string> fichas {
                "a", "b", "#_s1", "#_s2", "#_c1", "#_c2", "#_c7", "#_n1", "#_n2", "#_cx", "z"};
        static const std::vector<std::string> operaciones {"#_OpMulti", "#_OpDivid", "#_OpModul",
                "#_OpSumas", "#_OpContc", "#_OpResta", "#_OpExpon", "#_OpIgual", "#_OpEsMay",
                "#_OpEsMen", "#_OpEsDif", "#_OpNada", "_OpSumas"};
        static const std::vector<std::string> tipos {"#UINT", "#STRING", "#????"};
        const std::string n = Uno(nombres);
        switch (azar() % 14) {
        case 0:
        case 1:
            return "#haz " + n + " " + Uno(tipos);
        case 2:
        case 3:
            return "#sup " + n;
        case 4:
        case 5:
        case 6:
            return "#pon " + n + " " + Uno(operaciones) + " " + Uno(fichas) + ", " + Uno(fichas);
        case 7:
            return "#echo " + Uno(fichas);
        case 8:
            // These are lines that are malformed or too short: a loose temporary, text without
            // "#", an empty line, and keywords with no operands.
            return Uno({"#_s2", "hola mundo", "#pon a #_OpSumas a", "", "#sup", "#echo"});
        case 9:
            return Uno({"#sal", "#sisal", "#sal #_n2", "#sal a"});
        case 10:
            // The label targets run from 1 to hechos+1, and hechos+1 is the position of this #si
            // line itself. For example, with hechos = 2 the target is 1, 2 or 3, where 3 names the
            // line rather than a block.
            return "#si " + Uno(fichas) + " #_f0_" + std::to_string(1 + azar() % (hechos + 1))
                    + (azar() % 2 ? " else #_f1_" + std::to_string(1 + azar() % (hechos + 1))
                                  : std::string());
        case 11:
            return "#md5 " + Uno(fichas) + " " + n;
        case 12:
            return "#charat " + n + " " + Uno(fichas) + " #_n1";
        default:
            return "#pon " + n + " #_OpIgual " + Uno(fichas) + ", " + Uno(fichas) + ", a";
        }
    }

    std::mt19937 azar;
};

std::string CorrerArbol(COLLECTION &codigo, COLLECTION &cadenas, COLLECTION &numeros,
        bool descifrar, bool parar, int16_t nivel)
{
    INTERPR interprete;
    interprete.descifrar = descifrar;
    interprete.codigo = &codigo;
    interprete.cadenas = &cadenas;
    interprete.numeros = &numeros;
    // "a" is set and then declared again as "#STRING", and b gets a negative number. Each tree
    // therefore starts from the same mixed state, including a duplicate declaration.
    interprete.PonerTexto("a", "#STRING", "5");
    interprete.DeclararVariable("#_s1", "#UINT");
    interprete.PonerNumero("b", "#UINT", -3);
    interprete.DeclararVariable("a", "#STRING");
    // Starting with parar set, or with a pending level of 3, checks that both paths treat an
    // interpreter that is already stopped the same way.
    interprete.parar = parar;
    interprete.nivelSalida = nivel;
    interprete.EjecutarBloque(&codigo);
    return Estado(interprete);
}

// The loop runs 1000 times and builds t as "1,2,...,1000,", so the output is long. The check at
// the start of variosHilosElMismoPrograma relies on this.
const char *const CUENTA = "i = 0;\n#repite{\n  i = i + 1;\n  #si( i >> 999 ){ #sal 3; }\n"
                           "  #sisal;\n  t = t & i & \",\";\n}\n#echo i & \":\" & t;\n";

} // namespace

class tst_interpr_descifrado final : public QObject
{
    Q_OBJECT

private slots:
    void programasAlAzar();
    void arbolesAlAzar();
    void ejemplosConocidos_data();
    void ejemplosConocidos();
    void listadoYCopiasSinCambios();
    void listaCambiadaDespuesDeCorrer();
    void variosHilosElMismoPrograma();
};

void tst_interpr_descifrado::programasAlAzar()
{
    // The seed is fixed, so the 3000 cases are the same in every run.
    Generador generador(20261215);
    for (int caso = 0; caso < 3000; ++caso) {
        const std::string r1 = generador.Programa(false);
        const std::string r2 = "#echo \"<\";" + generador.Programa(false) + "#ruta \"/r1.qsc\";";
        const std::string fuente = generador.Programa(true);
        const std::string llano = Correr(fuente, r1, r2, false);
        const std::string descifrado = Correr(fuente, r1, r2, true);
        // Only a mismatch reaches QCOMPARE. Before it fails, the three sources are printed so the
        // case can be reproduced.
        if (llano != descifrado) {
            qWarning("fuente:\n%s\nr1:\n%s\nr2:\n%s", fuente.c_str(), r1.c_str(), r2.c_str());
            QCOMPARE(QString::fromLatin1(descifrado.c_str()), QString::fromLatin1(llano.c_str()));
        }
    }
}

void tst_interpr_descifrado::arbolesAlAzar()
{
    Arbolista arbolista(7);
    // This generator is separate from the Arbolista's, so drawing parar and nivel does not shift
    // the trees that get built.
    std::mt19937 azar(11);
    COLLECTION cadenas;
    // cadenas and numeros are shared by every case and hold two entries each. "#_c1"/"#_c2" and
    // "#_n1"/"#_n2" find an entry, while higher indexes find none.
    cadenas.AgregarTexto("12ab");
    cadenas.AgregarTexto("");
    COLLECTION numeros;
    numeros.AgregarTexto("007");
    numeros.AgregarTexto("3");
    for (int caso = 0; caso < 8000; ++caso) {
        COLLECTION codigo;
        arbolista.Llenar(codigo, 0);
        const bool parar = azar() % 6 == 0;
        // Nivel is 3 one time in seven, and 0 otherwise.
        const int16_t nivel = int16_t(azar() % 7 == 0 ? 3 : 0);
        const std::string llano = CorrerArbol(codigo, cadenas, numeros, false, parar, nivel);
        // Dos veces: la primera descifra, la segunda reutiliza la forma.
        for (int vez = 0; vez < 2; ++vez) {
            const std::string descifrado
                    = CorrerArbol(codigo, cadenas, numeros, true, parar, nivel);
            if (llano != descifrado) {
                COMPILADOR compilador;
                qWarning("árbol:\n%s", compilador.Arbolizar(codigo, 0).c_str());
                QCOMPARE(QString::fromLatin1(descifrado.c_str()),
                        QString::fromLatin1(llano.c_str()));
            }
        }
    }
}

void tst_interpr_descifrado::ejemplosConocidos_data()
{
    QTest::addColumn<QString>("fuente");
    QTest::addColumn<QString>("salida");
    // Each row runs twice, once by each path, and both runs must give this exact output.
    QTest::newRow("muestra") << MUESTRA << "6 7 8 9 10 FIN";
    QTest::newRow("s = s & x") << "s = \"\"; n = 0; #repite{ n = n + 1; #si( n >> 4 ){ #sal 3; } "
                                  "#sisal; s = s & n; } #echo s;"
                               << "1234";
    QTest::newRow("s = s & s") << "s = \"ab\"; s = s & s; s = s & s; #echo s;"
                               << "abababab";
    QTest::newRow("s = x & s") << "s = \"b\"; s = \"a\" & s; #echo s & \"|\" & (s <> \"ab\");"
                               << "ab|0";
    QTest::newRow("número del texto") << "s = \"1\"; s = s & \"2x\"; #echo s + 1;"
                                      << "13";
    QTest::newRow("asignación en cadena") << "a = b = 3 * 4; #echo a & b;"
                                          << "1212";
    QTest::newRow("temporal escrito en la fuente") << "#_s1 = 5 + 1; #echo #_s1 & \",\" & a;"
                                                   << ",0,0";
}

void tst_interpr_descifrado::ejemplosConocidos()
{
    QFETCH(QString, fuente);
    QFETCH(QString, salida);
    const std::string texto = fuente.toLatin1().toStdString();
    for (bool descifrar : {false, true}) {
        CONSOLA_FALSA consola;
        INTERPR interprete;
        interprete.descifrar = descifrar;
        interprete.consola = &consola;
        interprete.Interpretar(texto, "");
        QCOMPARE(QString::fromLatin1(interprete.salida.c_str()), salida);
    }
}

void tst_interpr_descifrado::listadoYCopiasSinCambios()
{
    CONSOLA_FALSA consola;
    for (int vez = 0; vez < 3; ++vez) {
        INTERPR interprete;
        interprete.consola = &consola;
        // Three runs under one key: the first compiles, and the next two take the code from the
        // cache.
        interprete.Interpretar(MUESTRA, "/m.qsc");
        QCOMPARE(interprete.salida, std::string("6 7 8 9 10 FIN"));
    }
    // Una sola compilación; la forma queda junto al código guardado en la caché.
    QCOMPARE(consola.compilaciones, 1);
    std::shared_ptr<COLLECTION> entrada = consola.tomarCache("/m.qsc");
    QVERIFY(entrada);
    // Item 1 of the cache entry is the compiled code; after the runs it must carry its decoded
    // form.
    const COLLECTION &codigo = *entrada->Item(1);
    QVERIFY(codigo.Interna() != nullptr);

    COMPILADOR compilador;
    const std::string listado = compilador.Compilar(MUESTRA);
    // contadorBloques is reset before each Arbolizar, so block numbering starts the same and the
    // printed trees can be compared as text.
    compilador.contadorBloques = 0;
    const std::string arbol = compilador.Arbolizar(compilador.codigo, 0);
    compilador.contadorBloques = 0;
    QCOMPARE(compilador.Arbolizar(codigo, 0), arbol);
    // La copia (la de la lista de la pestaña, la de la caché) es solo el texto.
    COLLECTION copia;
    // AgregarCopia copies only the text of the code, so the copy has no decoded form yet prints
    // the same tree.
    copia.AgregarCopia(codigo);
    QVERIFY(copia.Item(0)->Interna() == nullptr);
    compilador.contadorBloques = 0;
    QCOMPARE(compilador.Arbolizar(*copia.Item(0), 0), arbol);
    QVERIFY(!listado.empty());
}

void tst_interpr_descifrado::listaCambiadaDespuesDeCorrer()
{
    // Quien cambia una lista ya corrida (con sus operaciones) no ve la forma vieja.
    COLLECTION bloque;
    bloque.AgregarTexto("#echo a");
    COLLECTION codigo;
    codigo.AgregarCopia(bloque);
    codigo.AgregarTexto("#si uno #_f0_1");
    // After each run the block gains "#echo b" and "#echo a". A top-level line is added at index 2
    // and then removed, so the list keeps its length but counts as changed. The second run must
    // print "x" from the original line, then "y" and "x" from the new ones.
    for (int vez = 0; vez < 2; ++vez) {
        INTERPR interprete;
        interprete.PonerNumero("uno", "#UINT", 1);
        interprete.PonerTexto("a", "#STRING", "x");
        interprete.PonerTexto("b", "#STRING", "y");
        interprete.EjecutarBloque(&codigo);
        QCOMPARE(interprete.salida, std::string(vez == 0 ? "x" : "xyx"));
        codigo.Item(0)->AgregarTexto("#echo b");
        codigo.Item(0)->AgregarTexto("#echo a");
        codigo.AgregarTexto("#echo a");
        codigo.Quitar(2);
    }
}

void tst_interpr_descifrado::variosHilosElMismoPrograma()
{
    CONSOLA_MUDA consola;
    // El programa entra en la caché sin descifrar; los hilos se lo encuentran
    // a la vez por primera vez.
    {
        // This run compiles and caches the program, and the next run reads it from the cache.
        // Neither run decodes, so the cached entry has no form when the threads start.
        INTERPR interprete;
        interprete.descifrar = false;
        interprete.consola = &consola;
        interprete.Interpretar(CUENTA, "/cuenta.qsc");
    }
    std::string esperada;
    {
        INTERPR interprete;
        interprete.descifrar = false;
        interprete.consola = &consola;
        interprete.Interpretar(CUENTA, "/cuenta.qsc");
        esperada = interprete.salida;
    }
    // The result is only useful if the output is long, which CUENTA guarantees (it is well over
    // 1000 characters).
    QVERIFY(esperada.size() > 1000);
    std::atomic<int> listos {0};
    std::atomic<int> bien {0};
    std::vector<std::thread> hilos;
    const int cuantos = 6;
    for (int h = 0; h < cuantos; ++h) {
        hilos.emplace_back([&] {
            ++listos;
            // Each thread spins until all six have started, so they all meet the cached entry,
            // with no form yet, at about the same moment.
            while (listos.load() < cuantos) { }
            for (int vez = 0; vez < 20; ++vez) {
                INTERPR interprete;
                interprete.consola = &consola;
                interprete.Interpretar(CUENTA, "/cuenta.qsc");
                if (interprete.salida == esperada)
                    ++bien;
            }
        });
    }
    for (std::thread &hilo : hilos)
        hilo.join();
    // 6 threads times 20 runs gives 120 runs, and every one must match the single-threaded output.
    QCOMPARE(bien.load(), cuantos * 20);
}

QTEST_APPLESS_MAIN(tst_interpr_descifrado)
#include "tst_interpr_descifrado.moc"
