/*
 * Drives COMPILADOR, which turns script source into a listing string and, at the same time, fills
 * the tree codigo and the literal tables cadenas and numeros. Each statement becomes one text
 * entry, and a braced block becomes a nested list placed just before the statement that refers to
 * it. That reference has the form #_f<counter>_<position>: the counter follows the order in which
 * blocks open, and the position is the block's 1-based place among its siblings. Expressions are
 * lowered to #haz/#pon/#sup steps over temporaries #_sN, and literals become #_cN or #_nN
 * references into the tables. Plano flattens a tree into one line so whole structures compare as
 * single strings.
 */
#include "compilador.h"
#include "muestra.h"

#include <QtTest>

#include <random>
#include <string>

namespace {

// The literal is split in two so the hex escape ends before "Error", whose first letter is itself
// a hex digit and would otherwise be read into the escape.
const QByteArray ERROR_BLOQUE("Sintaxis... \xA1"
                              "Error!");

QByteArray B(const std::string &s)
{
    // The explicit size keeps every byte of the std::string, embedded zero bytes included.
    return QByteArray(s.data(), int(s.size()));
}

// El árbol en una línea: textos tal cual, bloques entre corchetes, hijos separados por " | ".
QByteArray Plano(const COLLECTION &lista)
{
    // Example: a block holding "x" followed by the text "#si a #_f0_1" gives "[x] | #si a #_f0_1";
    // an empty list gives an empty string, so an empty block shows as "[]".
    QByteArrayList partes;
    for (unsigned int k = 0; k < lista.Cantidad(); ++k) {
        const COLLECTION &hijo = *lista.Item(k);
        partes << (hijo.EsLista() ? "[" + Plano(hijo) + "]" : B(hijo.texto));
    }
    return partes.join(" | ");
}

} // namespace

// Each private slot is a QTest case, and the _data slots supply rows to the slots that share their
// names.
class tst_Compilador final : public QObject
{
    Q_OBJECT

private slots:
    void programaDeMuestra()
    {
        COMPILADOR c;
        // MUESTRA is the sample program whose expected tree and listing are written out in full in
        // this case and the next.
        c.Compilar(MUESTRA);
        const COLLECTION &p = c.codigo;
        QCOMPARE(p.Cantidad(), 10u);
        // The first seven entries are plain statements with tipo 1: an expression is evaluated
        // into #_s1, assigned through #_OpIgual into #_s2, the bare #_s2 entry follows, and both
        // temporaries are released with #sup.
        const QByteArrayList primeras {"#haz #_s1 #UINT", "#pon #_s1 #_OpSumas #_n1, #_n2",
                "#haz #_s2 #UINT", "#pon #_s2 #_OpIgual a, #_s1", "#_s2", "#sup #_s1", "#sup #_s2"};
        for (int k = 0; k < 7; ++k) {
            QCOMPARE(p.Item(k)->tipo, int16_t(1));
            QCOMPARE(B(p.Item(k)->texto), primeras[k]);
        }
        QVERIFY(p.Item(7)->EsLista());
        // The 8 in #_f0_8 is the 1-based place of the block at Item(7), which sits just before the
        // #repite that refers to it.
        QCOMPARE(B(p.Item(8)->texto), QByteArray("#repite #_f0_8"));
        QCOMPARE(B(p.Item(9)->texto), QByteArray("#echo #_c2"));

        const COLLECTION &repite = *p.Item(7);
        // Inside the block, the first child is a further block, #_f1, referenced by the #si entry
        // at position 4.
        QCOMPARE(repite.Cantidad(), 17u);
        QCOMPARE(Plano(repite),
                QByteArray("[#sal #_n4] | #haz #_s1 #UINT | #pon #_s1 #_OpEsMay a, #_n3 | "
                           "#si #_s1 #_f1_1 | #sup #_s1 | #sisal | #haz #_s1 #STRING | "
                           "#pon #_s1 #_OpContc a, #_c1 | #echo #_s1 | #sup #_s1 | "
                           "#haz #_s1 #UINT | #pon #_s1 #_OpSumas a, #_n5 | #haz #_s2 #UINT | "
                           "#pon #_s2 #_OpIgual a, #_s1 | #_s2 | #sup #_s1 | #sup #_s2"));
        // The listing shows the two strings and five numbers that the #_cN and #_nN references
        // index.
        QCOMPARE(c.cadenas.Cantidad(), 2u);
        QCOMPARE(c.numeros.Cantidad(), 5u);
    }

    // The listing has three sections (strings, numbers and code), with each entry written as " 'k
    // => 'text'" and a 1-based k. A block is a header " 'k' >> #_fN:#FUNCTION{" followed by its
    // entries and a closing brace. Indentation grows by three spaces per level (entries at 1, 4
    // and 7 spaces here), and each closing brace sits one space to the right of its header.
    void listadoDeMuestra()
    {
        const QByteArray esperado = "- CADENAS:\n"
                                    " '1 => ' '\n"
                                    " '2 => 'FIN'\n"
                                    "- N\xDA"
                                    "MEROS:\n"
                                    " '1 => '4'\n"
                                    " '2 => '2'\n"
                                    " '3 => '10'\n"
                                    " '4 => '3'\n"
                                    " '5 => '1'\n"
                                    "- C\xD3"
                                    "DIGO: \n"
                                    " '1 => '#haz #_s1 #UINT'\n"
                                    " '2 => '#pon #_s1 #_OpSumas #_n1, #_n2'\n"
                                    " '3 => '#haz #_s2 #UINT'\n"
                                    " '4 => '#pon #_s2 #_OpIgual a, #_s1'\n"
                                    " '5 => '#_s2'\n"
                                    " '6 => '#sup #_s1'\n"
                                    " '7 => '#sup #_s2'\n"
                                    " '8' >> #_f0:#FUNCTION{\n"
                                    "    '1' >> #_f1:#FUNCTION{\n"
                                    "       '1 => '#sal #_n4'\n"
                                    "     }\n"
                                    "    '2 => '#haz #_s1 #UINT'\n"
                                    "    '3 => '#pon #_s1 #_OpEsMay a, #_n3'\n"
                                    "    '4 => '#si #_s1 #_f1_1'\n"
                                    "    '5 => '#sup #_s1'\n"
                                    "    '6 => '#sisal'\n"
                                    "    '7 => '#haz #_s1 #STRING'\n"
                                    "    '8 => '#pon #_s1 #_OpContc a, #_c1'\n"
                                    "    '9 => '#echo #_s1'\n"
                                    "    '10 => '#sup #_s1'\n"
                                    "    '11 => '#haz #_s1 #UINT'\n"
                                    "    '12 => '#pon #_s1 #_OpSumas a, #_n5'\n"
                                    "    '13 => '#haz #_s2 #UINT'\n"
                                    "    '14 => '#pon #_s2 #_OpIgual a, #_s1'\n"
                                    "    '15 => '#_s2'\n"
                                    "    '16 => '#sup #_s1'\n"
                                    "    '17 => '#sup #_s2'\n"
                                    "  }\n"
                                    " '9 => '#repite #_f0_8'\n"
                                    " '10 => '#echo #_c2'\n";
        COMPILADOR c;
        const QByteArray listado = B(c.Compilar(MUESTRA));
        // Forty newline-ended lines: 3 headings, 2 strings, 5 numbers and 30 code lines, the block
        // headers and closing braces included.
        QCOMPARE(listado.count('\n'), 40);
        QCOMPARE(listado, esperado);
        // Los títulos van en Latin-1: Ú y Ó son un byte cada una.
        QVERIFY(listado.contains("- N\xDAMEROS:\n"));
        QVERIFY(listado.contains(QByteArray("- C\xD3"
                                            "DIGO: \n")));
        // Compilar otra vez con el mismo compilador da lo mismo.
        QCOMPARE(B(c.Compilar(MUESTRA)), esperado);
        // codigo is rebuilt on each call rather than appended to, so it still has 10 entries.
        QCOMPARE(c.codigo.Cantidad(), 10u);
    }

    void bloques_data()
    {
        QTest::addColumn<QByteArray>("fuente");
        QTest::addColumn<QByteArray>("arbol");

        // Empty statements between semicolons produce no entries.
        QTest::newRow("sentencias vacías") << QByteArray("a;;b;") << QByteArray("a | b");
        // With "else" right after the closing brace, the text continues the #si statement, so both
        // blocks come first and one entry carries both references; the else block is at position
        // 2.
        QTest::newRow("si y sino pegados") << QByteArray("#si(a){x;}else{y;}")
                                           << QByteArray("[x] | [y] | #si a #_f0_1 else #_f1_2");
        // A space after the brace ends the statement, so "else" becomes its own entry after its
        // block, which is now at position 3.
        QTest::newRow("si y sino con espacios") << QByteArray(
                "#si(a){x;} else {y;}") << QByteArray("[x] | #si a #_f0_1 | [y] | else #_f1_3");
        // Parentheses around the condition are dropped, and an assignment inside a block is
        // lowered to the same #haz/#pon/#_s1/#sup steps as at top level.
        QTest::newRow("si con asignación")
                << QByteArray("#si(a){x = 1;}")
                << QByteArray("[#haz #_s1 #UINT | #pon #_s1 #_OpIgual x, #_n1 | #_s1 | "
                              "#sup #_s1] | #si a #_f0_1");
        QTest::newRow("bloque vacío") << QByteArray("#si(a){}") << QByteArray("[] | #si a #_f0_1");
        // The outer block opens first and takes counter 0, and the inner one takes counter 1, each
        // at position 1 of its own list.
        QTest::newRow("bloque dentro de bloque")
                << QByteArray("{ {a;} }") << QByteArray("[[a] | #_f1_1] | #_f0_1");
        // An unclosed block is still built, and the error text is appended as a further entry
        // after the statement that references it; the next row shows this happens once for each
        // level left open.
        QTest::newRow("bloque sin cerrar")
                << QByteArray("#repite{ a; ") << "[a] | #repite #_f0_1 | " + ERROR_BLOQUE;
        QTest::newRow("dos bloques sin cerrar") << QByteArray(
                "{ { a") << "[[a] | #_f1_1 | " + ERROR_BLOQUE + "] | #_f0_1 | " + ERROR_BLOQUE;
        // A closing brace with no open block stays in the statement text.
        QTest::newRow("llave que no cierra nada") << QByteArray("a } b;") << QByteArray("a } | b");
        // An unclosed string turns the statement into an error text after its keyword.
        QTest::newRow("cadena sin cerrar")
                << QByteArray("#echo \"hola;") << QByteArray("#echo String no finalizado");
        // An unclosed comment leaves one error entry in place of the rest of the source.
        QTest::newRow("comentario sin cerrar")
                << QByteArray("a; '* b; c;") << QByteArray("a | Comentario no finalizado");
        // An unclosed parenthesis replaces only its own statement with an error, and compiling
        // goes on with "y" after the semicolon.
        QTest::newRow("paréntesis sin cerrar") << QByteArray("x = (a + b; y;")
                                               << QByteArray("SINTAXIS ERROR: PAR\xC9"
                                                             "NTESIS | y");
        // Text right after a closing brace joins the statement, giving "#si a #_f0_1 y".
        QTest::newRow("sentencia tras el último bloque")
                << QByteArray("#si(a){x;}y") << QByteArray("[x] | #si a #_f0_1 y");
        // Lo que va entre comillas o en un comentario no abre bloques ni grupos.
        QTest::newRow("cadena con paréntesis")
                << QByteArray("#echo \"(a + b\";") << QByteArray("#echo #_c1");
        QTest::newRow("cadenas con llaves") << QByteArray("x = \"{\" & \"}\";")
                                            << QByteArray("#haz #_s1 #STRING | "
                                                          "#pon #_s1 #_OpContc #_c1, #_c2 | "
                                                          "#haz #_s2 #UINT | "
                                                          "#pon #_s2 #_OpIgual x, #_s1 | #_s2 | "
                                                          "#sup #_s1 | #sup #_s2");
        // String literals are numbered in source order, "a;b" as #_c1 and "-1" as #_c2, and the
        // parenthesised subtraction is evaluated into #_s1 before the concatenation uses it.
        QTest::newRow("cadena con punto y coma y menos")
                << QByteArray("#echo \"a;b\" & (c - \"-1\");")
                << QByteArray("#haz #_s1 #UINT | #pon #_s1 #_OpResta c, #_c2 | "
                              "#haz #_s2 #STRING | #pon #_s2 #_OpContc #_c1, #_s1 | "
                              "#echo #_s2 | #sup #_s1 | #sup #_s2");
        // The escaped quotes keep the string open, so the brace between them is text.
        QTest::newRow("llave escapada en cadena")
                << QByteArray("#echo \"\\\"}\\\"\";") << QByteArray("#echo #_c1");
        // A single quote starts a comment that runs to the end of the line.
        QTest::newRow("llave en comentario") << QByteArray("a; ' {nada\nb;") << QByteArray("a | b");
        // A '** ... **' comment may sit inside an expression; the braces in it are ignored and the
        // expression compiles as 1 + 2.
        QTest::newRow("llaves en comentario de nivel 2")
                << QByteArray("x = 1 '** } { **' + 2;")
                << QByteArray("#haz #_s1 #UINT | #pon #_s1 #_OpSumas #_n1, #_n2 | "
                              "#haz #_s2 #UINT | #pon #_s2 #_OpIgual x, #_s1 | #_s2 | "
                              "#sup #_s1 | #sup #_s2");
        // The second block takes counter 1 and position 3, after the first block and its
        // statement.
        QTest::newRow("dos sentencias con bloque") << QByteArray("#si(a){x;}\n#si(b){y;}")
                                                   << QByteArray("[x] | #si a #_f0_1 | [y] | "
                                                                 "#si b #_f1_3");
        QTest::newRow("sino pegado y sentencia detrás")
                << QByteArray("#si(a){x;}else{y;} z;")
                << QByteArray("[x] | [y] | #si a #_f0_1 else #_f1_2 | z");
        // Empty source gives an empty code list.
        QTest::newRow("vacía") << QByteArray("") << QByteArray("");
    }
    void bloques()
    {
        QFETCH(QByteArray, fuente);
        QFETCH(QByteArray, arbol);
        COMPILADOR c;
        c.Compilar(fuente.toStdString());
        QCOMPARE(Plano(c.codigo), arbol);
        // Whatever the source, codigo itself stays a list.
        QVERIFY(c.codigo.EsLista());
    }

    // Empty source still writes the three headings, the last one with a trailing space, and leaves
    // the block counter at 0.
    void listadoVacio()
    {
        COMPILADOR c;
        QCOMPARE(B(c.Compilar("")),
                QByteArray("- CADENAS:\n- N\xDAMEROS:\n- C\xD3"
                           "DIGO: \n"));
        QCOMPARE(c.codigo.Cantidad(), 0u);
        QCOMPARE(c.contadorBloques, 0);
    }

    void listadoDeErrores()
    {
        COMPILADOR c;
        // The error entry is third at top level, after the block (1) and the #repite statement
        // (2), and the block keeps its one entry "a".
        const QByteArray listado = B(c.Compilar("#repite{ a; "));
        QVERIFY(listado.endsWith(" '3 => 'Sintaxis... \xA1"
                                 "Error!'\n"));
        QVERIFY(listado.contains(" '1' >> #_f0:#FUNCTION{\n    '1 => 'a'\n  }\n"));
    }

    // 40 niveles: se compilan todos; el listado muestra "(...)" dentro del nivel 31.
    void anidamientoHondo()
    {
        // Forty #si blocks are nested inside each other around a single statement.
        std::string fuente;
        for (int k = 0; k < 40; ++k)
            fuente += "#si(a){";
        fuente += "x;";
        for (int k = 0; k < 40; ++k)
            fuente += "}";
        COMPILADOR c;
        const QByteArray listado = B(c.Compilar(fuente));

        const COLLECTION *nivel = &c.codigo;
        // Each level holds the next block first and its #si second, with counters 0 to 39 in
        // opening order.
        for (int k = 0; k < 40; ++k) {
            QCOMPARE(nivel->Cantidad(), 2u);
            QCOMPARE(B(nivel->Item(1)->texto), "#si a #_f" + QByteArray::number(k) + "_1");
            nivel = nivel->Item(0);
            QVERIFY(nivel->EsLista());
        }
        QCOMPARE(Plano(*nivel), QByteArray("x"));

        // The listing writes headers only for #_f0 to #_f30, and inside #_f30 the rest becomes
        // "(...)". #_f30's header is indented 1 + 3 * 30 = 91 spaces, so its closing brace is 92
        // spaces in: the 91 spaces plus " }".
        QCOMPARE(listado.count(":#FUNCTION{"), 31);
        QVERIFY(listado.contains("'1' >> #_f30:#FUNCTION{\n(...)" + QByteArray(91, ' ') + " }\n"));
        QVERIFY(!listado.contains("#_f31:"));
        // The outermost #si still appears at top level as entry 2.
        QVERIFY(listado.contains(" '2 => '#si a #_f0_1'\n"));
    }

    // Más de mil niveles no se construyen: el bloque que pasa del tope solo lleva el error,
    // y los números de los bloques de después no cambian.
    void anidamientoExcesivo()
    {
        // n braces open past PROFUNDIDAD_MAXIMA and are followed by a separate #si block.
        const int n = COMPILADOR::PROFUNDIDAD_MAXIMA + 5;
        const std::string fuente
                = std::string(size_t(n), '{') + "a;" + std::string(size_t(n), '}') + "\n#si(b){c;}";
        COMPILADOR c;
        c.Compilar(fuente);
        // Top level still has four entries: the deep block, its reference, the #si block and its
        // statement.
        QCOMPARE(c.codigo.Cantidad(), 4u);
        QCOMPARE(B(c.codigo.Item(1)->texto), QByteArray("#_f0_1"));
        // The #si block's counter is n, so every brace opened in the deep part used up a counter,
        // whether its block was built or not.
        QCOMPARE(B(c.codigo.Item(3)->texto), "#si b #_f" + QByteArray::number(n) + "_3");
        const COLLECTION *nivel = &c.codigo;
        // Following the first child PROFUNDIDAD_MAXIMA times reaches the deepest built list, whose
        // block holds just the error entry.
        for (int k = 0; k < COMPILADOR::PROFUNDIDAD_MAXIMA; ++k)
            nivel = nivel->Item(0);
        QVERIFY(nivel->EsLista());
        QCOMPARE(Plano(*nivel), QByteArray("[" + ERROR_BLOQUE + "] | #_f1000_1"));
    }

    // Fuentes de un mega hostiles: terminan, sin romperse, con un resultado coherente.
    void fuentesHostiles_data()
    {
        QTest::addColumn<QByteArray>("fuente");
        QTest::addColumn<QByteArray>("final"); // fin de la última línea del programa
        // Each input is 1 MiB.
        const int mega = 1 << 20;
        // The fixed seed 7 makes the random bytes the same on every run.
        std::mt19937 azar(7);
        QByteArray ruido(mega, '\0');
        for (char &c : ruido)
            c = char(azar());
        QTest::newRow("bytes al azar") << ruido << QByteArray();
        // A megabyte of open braces must end with the block error as the last top-level entry,
        // while unmatched closing braces stay as one text.
        QTest::newRow("llaves abiertas") << QByteArray(mega, '{') << ERROR_BLOQUE;
        QTest::newRow("llaves cerradas") << QByteArray(mega, '}') << QByteArray(mega, '}');
        QTest::newRow("paréntesis abiertos") << QByteArray(mega, '(')
                                             << QByteArray("SINTAXIS ERROR: PAR\xC9"
                                                           "NTESIS");
        QTest::newRow("paréntesis equilibrados")
                << QByteArray(mega / 2, '(') + QByteArray(mega / 2, ')') << QByteArray();
        // An odd count of quotes leaves the last string unclosed.
        QTest::newRow("comillas") << QByteArray(mega + 1, '"')
                                  << QByteArray("String no finalizado");
        QTest::newRow("comentario")
                << "'" + QByteArray(mega, '*') << QByteArray("Comentario no finalizado");
        // 262144 subtractions (mega / 4) plus the assignment use 262145 temporaries, so the last
        // entry releases #_s262145.
        QTest::newRow("una sentencia de restas")
                << QByteArray("x = a") + QByteArray("- a ").repeated(mega / 4)
                << QByteArray("#sup #_s262145");
        // Each line is 11 bytes, giving mega / 11 = 95325 statements; temporaries restart in every
        // statement, so the program still ends by releasing #_s2.
        QTest::newRow("muchas sentencias")
                << QByteArray("a = a + 1;\n").repeated(mega / 11) << QByteArray("#sup #_s2");
    }
    void fuentesHostiles()
    {
        QFETCH(QByteArray, fuente);
        QFETCH(QByteArray, final);
        COMPILADOR c;
        const std::string listado = c.Compilar(fuente.toStdString());
        QVERIFY(B(listado).startsWith("- CADENAS:\n"));
        // An empty final checks only that the compile finishes with a listing.
        if (!final.isEmpty()) {
            QVERIFY(c.codigo.Cantidad() > 0);
            QVERIFY(B(c.codigo.Item(c.codigo.Cantidad() - 1)->texto).endsWith(final));
        }
    }
};

// Builds main without an application object; the .moc include provides the Q_OBJECT meta-object
// code.
QTEST_APPLESS_MAIN(tst_Compilador)
#include "tst_compilador.moc"
