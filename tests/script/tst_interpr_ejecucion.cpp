// Cómo corre un programa: el reparto de las 40 palabras, los bloques, los
// niveles de salida de los bucles y la caché de programas compilados.

#include "consola_falsa.h"
#include "interpr.h"
#include "muestra.h"

#include <QtTest>

namespace {

// Un árbol escrito a mano: líneas de texto y bloques anidados.
struct Nodo
{
    // This is the text of a line; it is left empty in blocks.
    std::string linea;
    std::vector<Nodo> hijos;
    bool esBloque = false;
    // The constructor is not explicit, so string literals in an initializer list become line nodes
    // directly.
    Nodo(const char *texto)
        : linea(texto)
    {
    }
};

// Makes a block node; Llenar uses esBloque, not the empty text, to tell blocks from lines.
Nodo B(std::vector<Nodo> hijos)
{
    Nodo bloque("");
    bloque.hijos = std::move(hijos);
    bloque.esBloque = true;
    return bloque;
}

// Each block is built as its own COLLECTION and then copied in, so nesting in Nodo becomes nesting
// in the list.
void Llenar(COLLECTION &lista, const std::vector<Nodo> &hijos)
{
    for (const Nodo &hijo : hijos) {
        if (hijo.esBloque) {
            COLLECTION bloque;
            Llenar(bloque, hijo.hijos);
            lista.AgregarCopia(bloque);
        } else {
            lista.AgregarTexto(hijo.linea);
        }
    }
}

// Corre un árbol con las variables uno = 1, cero = 0 y las letras a, b, c, n
// que escriben su propio nombre.
struct Arbol
{
    // The interpreter keeps pointers to the three lists below, so an Arbol must stay where it was
    // built while it runs.
    INTERPR interprete;
    COLLECTION codigo;
    COLLECTION cadenas;
    COLLECTION numeros;

    explicit Arbol(const std::vector<Nodo> &lineas)
    {
        Llenar(codigo, lineas);
        interprete.codigo = &codigo;
        interprete.cadenas = &cadenas;
        interprete.numeros = &numeros;
        interprete.PonerNumero("uno", "#UINT", 1);
        interprete.PonerNumero("cero", "#UINT", 0);
        // Each of a, b, c and n holds its own name as text, so "#echo a" prints "a".
        for (const char *letra : {"a", "b", "c", "n"})
            interprete.PonerTexto(letra, "#STRING", letra);
    }
    std::string Correr()
    {
        interprete.EjecutarBloque(&codigo);
        return interprete.salida;
    }
};


std::string Correr(const std::string &fuente, int16_t *nivel = nullptr)
{
    CONSOLA_FALSA consola;
    INTERPR interprete;
    interprete.consola = &consola;
    // On failure only "<falló>" is returned, and *nivel is left untouched.
    const bool bien = interprete.Interpretar(fuente, "");
    if (!bien)
        return "<falló>";
    if (nivel)
        *nivel = interprete.nivelSalida;
    return interprete.salida;
}

} // namespace

class tst_interpr_ejecucion final : public QObject
{
    Q_OBJECT

private slots:
    void ejemploCompilado();
    void ejemploEscritoAMano();
    void lineasQueNoHacenNada_data();
    void lineasQueNoHacenNada();
    void faltanOperandos_data();
    void faltanOperandos();
    void condicional_data();
    void condicional();
    void bucleConEtiquetaQueNoNombraBloque_data();
    void bucleConEtiquetaQueNoNombraBloque();
    void elseConEspacios();
    void nivelesDeSalida_data();
    void nivelesDeSalida();
    void salFueraDeBucles();

    void variablesDeAntesDeLaEjecucion();
    void cacheCorreElProgramaViejo();
    void claveVaciaCompilaCadaVez();
    void vaciarLaCacheDesdeDentro_data();
    void vaciarLaCacheDesdeDentro();
};

void tst_interpr_ejecucion::ejemploCompilado()
{
    QCOMPARE(Correr(MUESTRA), std::string("6 7 8 9 10 FIN"));
}

void tst_interpr_ejecucion::ejemploEscritoAMano()
{
    // The compiled form of MUESTRA written by hand, with labels counted from 1. "#_f0_8" names the
    // block, which is the eighth item. "#_f1_1" names its first item, the inner block "#sal #_n4".
    // With the numbers added below, a = 4 + 2 = 6; each pass prints a and a space and adds #_n5 =
    // 1; once a > 10 (#_n3), "#sal #_n4" leaves with level 3. Then "#echo #_c2" prints "FIN", and
    // a ends at 11.
    Arbol arbol({"#haz #_s1 #UINT", "#pon #_s1 #_OpSumas #_n1, #_n2", "#haz #_s2 #UINT",
            "#pon #_s2 #_OpIgual a, #_s1", "#_s2", "#sup #_s1", "#sup #_s2",
            B({B({"#sal #_n4"}), "#haz #_s1 #UINT", "#pon #_s1 #_OpEsMay a, #_n3",
                    "#si #_s1 #_f1_1", "#sup #_s1", "#sisal", "#haz #_s1 #STRING",
                    "#pon #_s1 #_OpContc a, #_c1", "#echo #_s1", "#sup #_s1", "#haz #_s1 #UINT",
                    "#pon #_s1 #_OpSumas a, #_n5", "#haz #_s2 #UINT", "#pon #_s2 #_OpIgual a, #_s1",
                    "#_s2", "#sup #_s1", "#sup #_s2"}),
            "#repite #_f0_8", "#echo #_c2"});
    // The cadenas and numeros lists are filled after construction but before Correr, in the order
    // that gives #_c1/#_c2 and #_n1..#_n5.
    for (const char *texto : {" ", "FIN"})
        arbol.cadenas.AgregarTexto(texto);
    for (const char *texto : {"4", "2", "10", "3", "1"})
        arbol.numeros.AgregarTexto(texto);
    const unsigned int antes = arbol.interprete.nombres.Cantidad();
    QCOMPARE(arbol.Correr(), std::string("6 7 8 9 10 FIN"));
    QCOMPARE(arbol.interprete.nivelSalida, int16_t(0));
    QVERIFY(arbol.interprete.parar);
    // Los temporales se quitaron todos; 'a' ya estaba.
    QCOMPARE(arbol.interprete.nombres.Cantidad(), antes);
    QCOMPARE(arbol.interprete.ValorVariable("a")->texto, std::string("11"));
}

void tst_interpr_ejecucion::lineasQueNoHacenNada_data()
{
    QTest::addColumn<QString>("linea");
    QTest::newRow("temporal suelto") << "#_s2";
    QTest::newRow("sin #") << "hola mundo";
    QTest::newRow("error del compilador") << "SINTAXIS ERROR: PAR\xC3\x89NTESIS";
    QTest::newRow("bloque sin cerrar") << "Sintaxis... \xC2\xA1"
                                          "Error!";
    QTest::newRow("vacía") << "";
    QTest::newRow("palabra desconocida") << "#imprime a";
    QTest::newRow("mayúsculas") << "#ECHO a";
}

void tst_interpr_ejecucion::lineasQueNoHacenNada()
{
    QFETCH(QString, linea);
    // Only "ab" may come out: the line in the middle neither prints nor stops the lines that
    // follow it.
    Arbol arbol({"#echo a", linea.toLatin1().constData(), "#echo b"});
    QCOMPARE(arbol.Correr(), std::string("ab"));
}

void tst_interpr_ejecucion::faltanOperandos_data()
{
    QTest::addColumn<QString>("linea");
    QTest::newRow("#haz") << "#haz x";
    QTest::newRow("#pon") << "#pon x #_OpSumas";
    QTest::newRow("#echo") << "#echo";
    QTest::newRow("#si") << "#si uno";
    QTest::newRow("#repite") << "#repite";
    QTest::newRow("#sup") << "#sup";
}

void tst_interpr_ejecucion::faltanOperandos()
{
    QFETCH(QString, linea);
    // The leading block would print "c" if a line missing its operands ran it by mistake. The
    // unchanged name count shows that, for example, "#haz x" without a type declares nothing.
    Arbol arbol({B({"#echo c"}), "#echo a", linea.toLatin1().constData(), "#echo b"});
    const unsigned int antes = arbol.interprete.nombres.Cantidad();
    QCOMPARE(arbol.Correr(), std::string("ab"));
    QCOMPARE(arbol.interprete.nombres.Cantidad(), antes);
}

void tst_interpr_ejecucion::condicional_data()
{
    QTest::addColumn<QString>("linea");
    QTest::addColumn<QString>("salida");
    // The items are block 1 (prints "1" then stops), block 2 (prints "2" then stops), the #si line
    // at position 3, and "#echo n". "#_f0_3" therefore names the #si line itself, and "#_f0_9"
    // names nothing.
    QTest::newRow("cierto") << "#si uno #_f0_1"
                            << "1n";
    QTest::newRow("falso sin else") << "#si cero #_f0_1"
                                    << "n";
    QTest::newRow("falso con else") << "#si cero #_f0_1 else #_f1_2"
                                    << "2n";
    QTest::newRow("falso, else sin la palabra") << "#si cero #_f0_1 #_f1_2"
                                                << "2n";
    QTest::newRow("cierto con else") << "#si uno #_f0_1 else #_f1_2"
                                     << "1n";
    QTest::newRow("else sin etiqueta") << "#si cero #_f0_1 else"
                                       << "n";
    // a holds the text "a", which counts as false here, so the else block runs.
    QTest::newRow("valor de texto") << "#si a #_f0_1 #_f1_2"
                                    << "2n";
    QTest::newRow("temporal sin entrada") << "#si #_s9 #_f0_1 #_f1_2"
                                          << "2n";
    QTest::newRow("etiqueta más allá") << "#si uno #_f0_9"
                                       << "n";
    QTest::newRow("etiqueta de una línea") << "#si uno #_f0_3"
                                           << "n";
    QTest::newRow("etiqueta 0") << "#si uno #_f0_0"
                                << "n";
    QTest::newRow("etiqueta corta") << "#si uno #_f0"
                                    << "n";
    QTest::newRow("etiqueta sin _") << "#si uno bloque"
                                    << "n";
}

void tst_interpr_ejecucion::condicional()
{
    QFETCH(QString, linea);
    QFETCH(QString, salida);
    // Un bloque que para: su "#sal" no debe cortar la lista de fuera.
    Arbol arbol({B({"#echo uno", "#sal", "#echo a"}), B({"#echo b", "#sal", "#echo c"}),
            linea.toLatin1().constData(), "#echo n"});
    arbol.cadenas.AgregarTexto("1");
    arbol.cadenas.AgregarTexto("2");
    // b is given the text "2" so that block 2 prints "2" where it would otherwise print "b".
    arbol.interprete.PonerTexto("b", "#STRING", "2");
    QCOMPARE(QString::fromStdString(arbol.Correr()), salida);
}

void tst_interpr_ejecucion::bucleConEtiquetaQueNoNombraBloque_data()
{
    QTest::addColumn<QString>("linea");
    // The items are the block at 1, this line at 2 and "#echo n" at 3, so "#_f0_2" names the
    // #repite line itself.
    QTest::newRow("una línea") << "#repite #_f0_2";
    QTest::newRow("más allá") << "#repite #_f0_9";
    QTest::newRow("forma #_f0") << "#repite #_f0";
    QTest::newRow("negativa") << "#repite #_f0_-1";
}

void tst_interpr_ejecucion::bucleConEtiquetaQueNoNombraBloque()
{
    QFETCH(QString, linea);
    Arbol arbol({B({"#echo c"}), linea.toLatin1().constData(), "#echo n"});
    QCOMPARE(arbol.Correr(), std::string("n"));
}

void tst_interpr_ejecucion::elseConEspacios()
{
    // Con espacios, el "else" queda como línea propia que no empieza por "#".
    QCOMPARE(Correr("#si( 0 ){ #echo \"a\"; } else { #echo \"b\"; } #echo \"c\";"),
            std::string("c"));
    QCOMPARE(
            Correr("#si( 0 ){ #echo \"a\"; }else{ #echo \"b\"; } #echo \"c\";"), std::string("bc"));
    QCOMPARE(
            Correr("#si( 1 ){ #echo \"a\"; }else{ #echo \"b\"; } #echo \"c\";"), std::string("ac"));
}

void tst_interpr_ejecucion::nivelesDeSalida_data()
{
    QTest::addColumn<QString>("fuente");
    QTest::addColumn<QString>("salida");
    QTest::addColumn<int>("nivel");
    QTest::newRow("sal directo en el bucle")
            << "#repite{ #echo \"a\"; #sal; #echo \"b\"; } #echo \"f\";"
            << "af" << 0;
    QTest::newRow("sal 1 directo") << "#repite{ #echo \"a\"; #sal 1; #echo \"b\"; } #echo \"f\";"
                                   << "af" << 0;
    QTest::newRow("sal 0 sigue con la vuelta siguiente")
            << "c = 0; #repite{ c = c + 1; #si( c >> 2 ){ #sal 3; } #sisal; #echo c; #sal 0; "
               "#echo \"x\"; } #echo \"f\";"
            << "12f" << 0;
    QTest::newRow("sal en un si sin sisal: una vuelta más del resto")
            << "#repite{ #si( 1 ){ #sal; } #echo \"b\"; } #echo \"f\";"
            << "bf" << 0;
    QTest::newRow("sal en un si con sisal: salta a la vuelta siguiente")
            << "c = 0; #repite{ c = c + 1; #si( c >> 3 ){ #sal 3; } #sisal; "
               "#si( c << 3 ){ #sal; } #sisal; #echo \"x\"; } #echo c;"
            << "x4" << 0;
    QTest::newRow("sal 2 acaba también el bucle de fuera")
            << "#repite{ #repite{ #echo \"i\"; #sal 2; } #echo \"o\"; } #echo \"f\"; "
               "#repite{ #echo \"r\"; }"
            << "iofr" << 2;
    QTest::newRow("sal 3 y sisal en el bucle de fuera")
            << "#repite{ #repite{ #echo \"i\"; #sal 3; } #echo \"o\"; #sisal; #echo \"x\"; } "
               "#echo \"f\";"
            << "iof" << 0;
    QTest::newRow("sal -1: sisal no lo baja")
            << "m = 0 - 1; #repite{ #repite{ #echo \"i\"; #sal m; #echo \"z\"; } #echo \"o\"; "
               "#sisal; #echo \"x\"; } #echo \"f\";"
            << "ioxf" << -1;
    // In 16 bits, 65537 = 65536 + 1 becomes level 1, and in the next row 65536 becomes level 0.
    QTest::newRow("sal 65537 es el nivel 1")
            << "#repite{ #echo \"a\"; #sal 65537; #echo \"b\"; } #repite{ #echo \"c\"; #sal; }"
            << "ac" << 0;
    QTest::newRow("sal 65536 es el nivel 0")
            << "c = 0; #repite{ c = c + 1; #si( c >> 2 ){ #sal 3; } #sisal; #echo c; "
               "#sal 65536; #echo \"x\"; }"
            << "12" << 0;
    QTest::newRow("sisal sin nivel no hace nada")
            << "#sisal; #echo \"a\"; #si( 1 ){ #sisal; #echo \"b\"; } #echo \"c\";"
            << "abc" << 0;
}

void tst_interpr_ejecucion::nivelesDeSalida()
{
    QFETCH(QString, fuente);
    QFETCH(QString, salida);
    QFETCH(int, nivel);
    // The start value of 99 shows whether Correr actually wrote the level.
    int16_t final = 99;
    QCOMPARE(QString::fromStdString(Correr(fuente.toStdString(), &final)), salida);
    QCOMPARE(int(final), nivel);
}

void tst_interpr_ejecucion::salFueraDeBucles()
{
    int16_t nivel = 0;
    // Outside any loop, "#sal" stops the program, and its level 1 is still there at the end.
    QCOMPARE(Correr("#echo \"a\"; #sal; #echo \"b\";", &nivel), std::string("a"));
    QCOMPARE(nivel, int16_t(1));
    // Dentro de un "#si" de arriba solo corta su bloque; el nivel queda pendiente.
    QCOMPARE(Correr("#si( 1 ){ #echo \"a\"; #sal; #echo \"b\"; } #echo \"c\";", &nivel),
            std::string("ac"));
    QCOMPARE(nivel, int16_t(1));
}

void tst_interpr_ejecucion::variablesDeAntesDeLaEjecucion()
{
    CONSOLA_FALSA consola;
    // $Z_Usu reads this text.
    consola.usuario = "{0123456789abcdef0123456789abcdef}";
    INTERPR interprete;
    interprete.consola = &consola;
    // This runs before Interpretar, so $S_a and $S_b exist from the first line.
    consola.meterGET_POST(&interprete, "a=uno&b=dos");
    QVERIFY(interprete.Interpretar("#echo $S_a & $S_b & $Z_Usu;", ""));
    QCOMPARE(interprete.salida, std::string("unodos{0123456789abcdef0123456789abcdef}"));
    // "$Z_Usu" deja una sola entrada.
    int cuantas = 0;
    for (unsigned int k = 0; k < interprete.nombres.Cantidad(); ++k)
        cuantas += interprete.nombres.Item(k)->texto == "$Z_Usu";
    QCOMPARE(cuantas, 1);
    QVERIFY(interprete.errores.empty());
    QVERIFY(interprete.avisos.empty());
}

void tst_interpr_ejecucion::cacheCorreElProgramaViejo()
{
    CONSOLA_FALSA consola;
    // Both sources use the key "/a.qsc", so the second source is never compiled and the cached
    // "viejo" runs instead.
    for (const char *fuente : {"#echo \"viejo\";", "#echo \"nuevo\";"}) {
        INTERPR interprete;
        interprete.consola = &consola;
        QVERIFY(interprete.Interpretar(fuente, "/a.qsc"));
        QCOMPARE(interprete.salida, std::string("viejo"));
    }
    QCOMPARE(consola.compilaciones, 1);
    QCOMPARE(consola.cache.Cantidad(), 1u);
    // Emptying the cache by key forces the next run to compile "nuevo" and store it under the same
    // key.
    consola.VaciarCache("/a.qsc");
    INTERPR otra;
    otra.consola = &consola;
    otra.Interpretar("#echo \"nuevo\";", "/a.qsc");
    QCOMPARE(otra.salida, std::string("nuevo"));
    // La entrada vaciada se quitó: solo queda la nueva.
    QCOMPARE(consola.cache.Cantidad(), 1u);
}

void tst_interpr_ejecucion::claveVaciaCompilaCadaVez()
{
    CONSOLA_FALSA consola;
    for (const char *fuente : {"#echo \"uno\";", "#echo \"dos\";"}) {
        INTERPR interprete;
        interprete.consola = &consola;
        interprete.Interpretar(fuente, "");
        // Characters 0..6 are the keyword, the space and the opening quote, so substr(7, 3) is the
        // word printed, for example "uno".
        QCOMPARE(interprete.salida, std::string(fuente).substr(7, 3));
    }
    // With an empty key every run compiles and nothing is stored.
    QCOMPARE(consola.compilaciones, 2);
    QCOMPARE(consola.cache.Cantidad(), 0u);
}

void tst_interpr_ejecucion::vaciarLaCacheDesdeDentro_data()
{
    QTest::addColumn<QString>("vaciado");
    QTest::newRow("toda") << "#sincache;";
    QTest::newRow("su clave") << "#sincache \"/a.qsc\";";
}

void tst_interpr_ejecucion::vaciarLaCacheDesdeDentro()
{
    QFETCH(QString, vaciado);
    CONSOLA_FALSA consola;
    const std::string fuente = "c = 0; #echo \"a\"; #si( $S_vaciar ){ " + vaciado.toStdString()
            + " } #repite{ c = c + 1; #si( c >> 2 ){ #sal 3; } #sisal; #echo c; } #echo \"z\";";
    // La primera ejecución compila y guarda; la segunda corre la entrada de la
    // caché misma y la vacía a mitad. AddressSanitizer vigila que siga viva.
    for (const char *vaciar : {"0", "1", "0"}) {
        INTERPR interprete;
        interprete.consola = &consola;
        interprete.PonerTexto("$S_vaciar", "#STRING", vaciar);
        interprete.Interpretar(fuente, "/a.qsc");
        QCOMPARE(interprete.salida, std::string("a12z"));
    }
    QCOMPARE(consola.compilaciones, 2);
    QVERIFY(consola.hayCache("/a.qsc"));
}

QTEST_APPLESS_MAIN(tst_interpr_ejecucion)
#include "tst_interpr_ejecucion.moc"
