// Ningún script puede tumbar ni colgar al intérprete salvo con un bucle hecho
// a propósito: fuentes mal formadas, anidamientos hondos, fuentes enormes,
// sopas de fichas al azar y rutas que se llaman a sí mismas.

#include "consola_falsa.h"
#include "hilovek.h"
#include "interpr.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// Runs the source on a new interpreter and returns its output; it uses the given console or else a
// local CONSOLA_FALSA, so a sequence of calls can share one console's scripts and call log.
std::string Correr(const std::string &fuente, CONSOLA_FALSA *consola = nullptr)
{
    CONSOLA_FALSA propia;
    INTERPR interprete;
    interprete.consola = consola ? consola : &propia;
    // A false return from Interpretar becomes the marker "<falló>", which can never match an
    // expected output in the rows below, so a failed run shows up as a mismatch.
    if (!interprete.Interpretar(fuente, ""))
        return "<falló>";
    return interprete.salida;
}

// Concatenates the piece the given number of times, so Repetir("} ", 3) gives "} } } ", and zero
// times gives an empty string.
std::string Repetir(const std::string &trozo, int veces)
{
    std::string texto;
    // Reserving the final size up front avoids repeated regrowth when a 20000-copy source is
    // built.
    texto.reserve(trozo.size() * static_cast<size_t>(veces));
    for (int i = 0; i < veces; ++i)
        texto += trozo;
    return texto;
}

} // namespace

class tst_interpr_robustez final : public QObject
{
    Q_OBJECT

private slots:
    void fuentesMalFormadas_data();
    void fuentesMalFormadas();
    void anidamiento40();
    void anidamientoSinFondo();
    void fuenteDeUnMegabyte();
    void todosLosBytes();
    void sopaDeFichas();
    void rutaQueSeLlamaASiMisma();
    void arbolMasHondoQueElTope();
};

// Each row pairs a malformed source with the output expected from it: whatever ran before or
// around the defect still prints.
void tst_interpr_robustez::fuentesMalFormadas_data()
{
    QTest::addColumn<QString>("fuente");
    QTest::addColumn<QString>("salida");
    QTest::newRow("cadena sin cerrar") << "#echo \"a\"; a = \"x"
                                       << "a";
    QTest::newRow("comentario sin cerrar") << "#echo \"a\"; '** nada"
                                           << "a";
    QTest::newRow("comentario de línea al final") << "#echo \"a\"; ' nada"
                                                  << "a";
    QTest::newRow("si sin cerrar") << "#si( 1 ){ #echo \"a\";"
                                   << "a";
    QTest::newRow("bucle sin cerrar que sale") << "#repite{ #echo \"a\"; #sal;"
                                               << "a";
    QTest::newRow("llave que no cierra nada") << "#echo \"a\"; } } #echo \"b\";"
                                              << "ab";
    QTest::newRow("paréntesis sin cerrar") << "x = (1 + 2; #echo \"a\";"
                                           << "a";
    // '#_n2)' sigue siendo la constante 2: su número se lee hasta la primera no cifra.
    QTest::newRow("paréntesis de más") << "x = 1 + 2); #echo x;"
                                       << "3";
    QTest::newRow("paréntesis vacíos") << "#echo ((())); #echo \"a\";"
                                       << "a";
    QTest::newRow("operador sin operandos") << "x = +; x = ^; x = - 1; #echo \"a\";"
                                            << "a";
    // Operators with no statement around them must produce no output at all.
    QTest::newRow("solo operadores") << "+ - * / % & = >> << <> ^;"
                                     << "";
    QTest::newRow("palabras sueltas") << "#si; #repite; #pon; #haz; #sal 1 2 3;"
                                      << "";
    QTest::newRow("vacía") << ""
                           << "";
    QTest::newRow("solo espacios y saltos") << " \n\t\r\n "
                                            << "";
}

void tst_interpr_robustez::fuentesMalFormadas()
{
    QFETCH(QString, fuente);
    QFETCH(QString, salida);
    QCOMPARE(QString::fromStdString(Correr(fuente.toStdString())), salida);
}

void tst_interpr_robustez::anidamiento40()
{
    const std::string fuente
            = Repetir("#si( 1 ){ ", 40) + "#echo \"dentro\"; " + Repetir("} ", 40) + "#echo \"!\";";
    QCOMPARE(Correr(fuente), std::string("dentro!"));
    // m is computed as 0 - 1; the expected "x!" means a single "#sal m" in the innermost loop ends
    // all 40 loops at once.
    const std::string bucles = "m = 0 - 1; " + Repetir("#repite{ ", 40) + "#echo \"x\"; #sal m; "
            + Repetir("} ", 40) + "#echo \"!\";";
    QCOMPARE(Correr(bucles), std::string("x!"));
}

void tst_interpr_robustez::anidamientoSinFondo()
{
    // At 5000 levels only the return matters, with no output check; the next two lines require
    // 20000 unmatched braces or balanced parentheses to come back with under 100 bytes.
    const std::string fuente = Repetir("#si( 1 ){ ", 5000) + "#echo \"dentro\"; "
            + Repetir("} ", 5000) + "#echo \"!\";";
    Correr(fuente);
    QVERIFY(Correr(Repetir("{", 20000)).size() < 100);
    QVERIFY(Correr(Repetir("(", 20000) + Repetir(")", 20000)).size() < 100);
}

void tst_interpr_robustez::fuenteDeUnMegabyte()
{
    const std::string linea = "a = a + 1;\n";
    // 1048576 / 11 is 95325, plus one makes 95326 lines, slightly over one megabyte of source, and
    // "#echo a" must print exactly that count.
    const int veces = (1 << 20) / static_cast<int>(linea.size()) + 1;
    QCOMPARE(Correr(Repetir(linea, veces) + "#echo a;"), std::to_string(veces));
    // Una sola cadena de un megabyte.
    const std::string grande(1 << 20, 'x');
    // Only the length is compared, which keeps a megabyte-long string out of any failure message.
    QCOMPARE(Correr("#echo \"" + grande + "\";").size(), grande.size());
}

void tst_interpr_robustez::todosLosBytes()
{
    std::string fuente;
    for (int vuelta = 0; vuelta < 4; ++vuelta) {
        // Byte 0 is left out of this loop; the next call puts a NUL inside a string literal
        // instead, using the explicit length 12 so the literal is not cut off at the NUL.
        for (int b = 1; b < 256; ++b)
            fuente += static_cast<char>(b);
    }
    Correr(fuente);
    Correr(std::string("#echo \"a\0b\";", 12) + fuente);
}

void tst_interpr_robustez::sopaDeFichas()
{
    // Sin "#repite", "#leesock", "#espera" ni "#depura": esos esperan o
    // repiten a propósito.
    const char *const fichas[] = {"#si(", "){", "}", "}else{", "} else {", "(", ")", ";", "#sal",
            "#sisal", "#echo", "#haz", "#sup", "#pon", "a", "b", "#_s1", "#_c1", "#_n9", "#_f0_1",
            "#_f3_2", "1", "0", "65537", "\"t\"", "\"", "'", "'*", "*'", "+", "-", "*", "/", "%",
            "&", "=", ">>", "<<", "<>", "^", ",", "#md5", "#urlenc", "#urldec", "#charat", "#rand",
            "#hilofin", "#hiloret", "#quesock", "#hazsock", "#ponsock", "#supsock", "#ruta",
            "\"/yo.qsc\"", "#sincache", "#leeDeFichero", "#ponEnFichero", "#hazDir", "#msgbox",
            "#msglob", "#timer", "#parext", "#urlcli", "#packts", "#queTCP", "#_OpIgual", "else",
            "\n", "#hilo", "#accionCore", "#hazTick", "#ponTCP", "#supTCP", "#msgnog"};
    // The token count comes from the array size, so tokens can be added to the list without
    // updating a number.
    const int cuantas = sizeof(fichas) / sizeof(fichas[0]);
    // The fixed seed makes all 400 programs the same on every run, so a crash can be reproduced.
    QRandomGenerator azar(20261215);
    CONSOLA_FALSA consola;
    consola.scripts["/yo.qsc"] = "#echo \"y\";";
    for (int programa = 0; programa < 400; ++programa) {
        std::string fuente;
        // bounded(80) yields 0 to 79, so each program has between 1 and 80 tokens.
        const int largo = 1 + azar.bounded(80);
        for (int i = 0; i < largo; ++i)
            fuente += std::string(fichas[azar.bounded(cuantas)]) + " ";
        Correr(fuente, &consola);
        // Los "#hilo" de la sopa corren aparte: se espera a que acaben.
        QVERIFY(HiloVEK::EsperarTodos(30000));
        // The call log is emptied after each program so it does not keep growing across all 400.
        consola.llamadas.clear();
    }
}

void tst_interpr_robustez::rutaQueSeLlamaASiMisma()
{
    CONSOLA_FALSA consola;
    consola.scripts["/yo.qsc"] = "#echo \"x\"; #ruta \"/yo.qsc\" \"\" r; #echo r;";
    const std::string salida = consola.InterpretarRutaParcial("/yo.qsc", "", true);
    QVERIFY(!salida.empty());
    // The output must be a non-empty run of 'x' only, one per nesting level that was allowed
    // before the chain stopped.
    QCOMPARE(salida, std::string(salida.size(), 'x'));
    // Acabada la cadena, el contador de anidamiento vuelve a cero.
    QCOMPARE(consola.InterpretarRutaParcial("/yo.qsc", "", true), salida);
}

void tst_interpr_robustez::arbolMasHondoQueElTope()
{
    // Árboles escritos a mano, sin pasar por el compilador: pasado el tope de
    // anidamiento el bloque no corre; antes del tope sí llega al fondo.
    for (const auto &[hondura, salida] :
            {std::pair<int, std::string>(3000, ""), std::pair<int, std::string>(500, "fondo")}) {
        auto raiz = std::make_unique<COLLECTION>();
        COLLECTION *actual = raiz.get();
        // Each level adds a single child and the text "#si uno #_f0_1" to the current node, then
        // moves down, which gives a straight chain of nested conditional blocks.
        for (int nivel = 0; nivel < hondura; ++nivel) {
            actual->hijos.push_back(std::make_unique<COLLECTION>());
            actual->AgregarTexto("#si uno #_f0_1");
            // front() is the child that was just pushed, because every node here receives exactly
            // one child.
            actual = actual->hijos.front().get();
        }
        actual->AgregarTexto("#echo hondo");
        INTERPR interprete;
        // uno is set to 1 so each condition holds, and hondo holds "fondo", which the innermost
        // echo prints.
        interprete.PonerNumero("uno", "#UINT", 1);
        interprete.PonerTexto("hondo", "#STRING", "fondo");
        // EjecutarBloque must return true at both depths; at 3000 the only difference is the empty
        // output.
        QVERIFY(interprete.EjecutarBloque(raiz.get()));
        QCOMPARE(interprete.salida, salida);
    }
}

// The tests need no Qt application object.
QTEST_APPLESS_MAIN(tst_interpr_robustez)
#include "tst_interpr_robustez.moc"
