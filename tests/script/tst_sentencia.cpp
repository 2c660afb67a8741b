/*
 * Tests SENTENCIA, which rewrites a statement into temporaries. For each operator it emits a #haz
 * line declaring #_sN with a type and a #pon line calling the operator's function on its operands;
 * the rewritten statement follows, then one #sup per temporary. Expected lines are built with T
 * and Sup, and each row is also checked against Modelo, a slow reference that drives SENTENCIA's
 * own primitives step by step. The test further covers the operator table, the error texts, the
 * primitives on their own, 40000 random statements and very long or deeply nested inputs.
 */
#include "cadenas.h"
#include "sentencia.h"
#include "sentencias_al_azar.h"

#include <QtTest>

#include <random>
#include <string>
#include <vector>

namespace {

// Error texts in Latin-1. ANTES is what Modelo returns when an operator lacks left operands,
// DESPUES when it lacks right ones, and PARENTESIS when a parenthesis is left open.
const QByteArray ANTES("SINTAXIS ERROR: PAR\xC1"
                       "METROS ANTES");
const QByteArray DESPUES("SINTAXIS ERROR: PAR\xC1"
                         "METROS DESPU\xC9"
                         "S");
const QByteArray PARENTESIS("SINTAXIS ERROR: PAR\xC9"
                            "NTESIS");

QByteArray B(const std::string &s)
{
    return QByteArray(s.data(), int(s.size()));
}

QByteArrayList Lineas(const COLLECTION &lista)
{
    QByteArrayList salida;
    // Collects the texto of items 0 to Cantidad()-1, so items are indexed from 0 here.
    for (unsigned int k = 0; k < lista.Cantidad(); ++k)
        salida << B(lista.Item(k)->texto);
    return salida;
}

// Las dos líneas de un temporal: "s1: a - b" en la notación de las agrupaciones.
QByteArrayList T(int n, const char *funcion, const char *operandos, const char *tipo = "#UINT")
{
    // For example, T(1, "#_OpSumas", "a, b") gives "#haz #_s1 #UINT" and "#pon #_s1 #_OpSumas a,
    // b". Concatenation rows pass "#STRING" as the type.
    const QByteArray s = "#_s" + QByteArray::number(n);
    return {"#haz " + s + " " + tipo, "#pon " + s + " " + funcion + " " + operandos};
}

QByteArrayList Sup(int k)
{
    QByteArrayList l;
    // One #sup per temporary, from #_s1 to #_sk in creation order; k of 0 gives an empty list.
    for (int i = 1; i <= k; ++i)
        l << "#sup #_s" + QByteArray::number(i);
    return l;
}

// La conversión paso a paso tal cual, sin atajos: lenta, sirve de modelo para comparar.
class Modelo
{
public:
    QByteArrayList Convertir(const std::string &sentencia)
    {
        const std::string texto = Resolver(sentencia);
        // Operations recorded during the reduction come first, two lines per temporary.
        QByteArrayList l = Lineas(s.operaciones);
        // Counts temporaries from the operation lines, rounding up: 4 lines give 2.
        const int k = (l.size() + 1) / 2;
        l << B(texto) << Sup(k);
        return l;
    }

private:
    // Reads a cell of table row fila. Columns 0 and 2 hold the left and right operand counts, 3
    // and 4 the precedences, 1 the symbol, 5 the function name and 6 the type.
    int Col(int fila, int c) { return s.operadores.Item(fila)->Item(c)->numero; }
    std::string Txt(int fila, int c) { return s.operadores.Item(fila)->Item(c)->texto; }

    // Finds the first top-level parenthesis pair, resolves its inside recursively, and splices the
    // cleaned result between the cleaned text before and after it. The whole text is then resolved
    // again; only when no pair remains does it reduce operators. For example, "#tiempo()" resolves
    // its empty inside and rejoins as "#tiempo".
    std::string Resolver(const std::string &t)
    {
        int prof = 0;
        int primero = -1;
        for (int i = 0; i < int(t.size()); ++i) {
            if (t[i] == '(') {
                if (primero < 0)
                    primero = i;
                ++prof;
            } else if (t[i] == ')') {
                // A ')' at depth 1 closes the first group. A ')' with no open '(' only lowers
                // prof, which is why a stray closing parenthesis stays inside operand text.
                const bool cierra = prof == 1;
                --prof;
                if (cierra) {
                    const std::string dentro
                            = LimpiarExpresion(Resolver(t.substr(primero + 1, i - primero - 1)));
                    const std::string antes = LimpiarExpresion(t.substr(0, primero));
                    const std::string despues = LimpiarExpresion(t.substr(i + 1));
                    return Resolver(antes + " " + dentro + " " + despues);
                }
            }
        }
        // A '(' that is never closed makes the whole result PARENTESIS.
        if (primero >= 0)
            return PARENTESIS.toStdString();
        return Reducir(t, "");
    }

    // A shift-reduce loop in which L holds text not yet examined and R the pending text. Desplazar
    // moves the last character of L to the front of R (ab|c becomes a|bc), so the scan walks
    // leftward from the right end. When L is empty and R does not start with an operator, the
    // cleaned R is the result.
    std::string Reducir(std::string L, std::string R)
    {
        while (true) {
            const int a = s.OperadorAlPrincipio(R);
            if (!a) {
                if (!s.Desplazar(L, R))
                    return LimpiarExpresion(R);
                continue;
            }
            std::string resto = R.substr(Txt(a, 1).size());
            int cL = 0;
            const int e = s.UltimoOperador(L, cL);
            // If the nearest operator e on the left has a column 3 above a's column 4, the scan
            // moves on so e is reduced first. For subtraction, 1 < 2, so in a - b - c the right
            // '-' waits and a - b is reduced first; a + b + c instead reduces b + c first.
            if (e && Col(a, 4) < Col(e, 3)) {
                s.Desplazar(L, R);
                continue;
            }
            // cL counts the operands after the last operator in L. In x = - #_n1, '-' finds none
            // after '=', so the result is ANTES.
            if (cL < Col(a, 0))
                return ANTES.toStdString();
            int cR = 0;
            // f is the first operator in the rest, and cR counts the operands before it. In x = a
            // + nothing follows '+', so the result is DESPUES.
            const int f = s.PrimerOperador(resto, cR);
            if (cR < Col(a, 2))
                return DESPUES.toStdString();
            std::string izq, der;
            if (Col(a, 0) > 0) {
                // Takes the last Col(a,0) operands off L. When InicioUltimosOperandos returns 0,
                // as it does for "a,", the cut falls back to the count from ContarOperandos.
                const int p = s.InicioUltimosOperandos(L, Col(a, 0));
                if (p) {
                    izq = Medio(L, p, 0);
                    L = Izquierda(L, p - 1);
                } else {
                    const int c = s.ContarOperandos(L);
                    izq = Medio(L, c - 1, 0);
                    L = Izquierda(L, c - 2);
                }
            }
            if (Col(a, 2) > 0) {
                const int q = s.FinPrimerosOperandos(resto, Col(a, 2));
                if (q) {
                    der = Izquierda(resto, q);
                    resto = Medio(resto, q + 1, 0);
                } else {
                    const int c = s.ContarOperandos(resto);
                    der = Izquierda(resto, c - 1);
                    resto = Medio(resto, c, 0);
                }
            }
            // The call is the function name, then the left and right operands, joined by ", " only
            // when both are non-empty. That is why the prefix power in ^ a b keeps "a b" with no
            // comma.
            const std::string llamada = Txt(a, 5) + " " + LimpiarExpresion(izq)
                    + (!izq.empty() && !der.empty() ? ", " : "") + LimpiarExpresion(der);
            // The operation pair is recorded, and the new temporary replaces the reduced operator
            // and its operands at the front of R.
            const int n = s.EmitirOperacion(a, llamada);
            R = " #_s" + IntAString(n) + " " + LimpiarExpresion(resto);
            // If a binds at least as tightly as the next operator f, all the rewritten text moves
            // back into L, so the scan re-examines it from the right with the temporary as f's
            // left operand.
            if (f && Col(a, 3) >= Col(f, 4)) {
                L += R;
                R.clear();
            }
        }
    }

    // One SENTENCIA per model; Convertir reads its operaciones list back afterwards.
    SENTENCIA s;
};

} // namespace

class tst_Sentencia final : public QObject
{
    Q_OBJECT

private slots:
    void tablaComoTexto()
    {
        SENTENCIA s;
        // Twelve rows: row 0 is an empty placeholder of tipo 1, and rows 1 to 11 hold the eleven
        // symbols, the two-character ones first.
        QCOMPARE(s.operadores.Cantidad(), 12u);
        QCOMPARE(s.operadores.Item(0)->texto, std::string());
        QCOMPARE(s.operadores.Item(0)->tipo, int16_t(1));
        const QByteArrayList simbolos {">>", "<<", "<>", "^", "*", "%", "/", "+", "-", "&", "="};
        for (int k = 1; k <= 11; ++k) {
            const COLLECTION &fila = *s.operadores.Item(k);
            // Every operator row has eight cells, and the last one holds empty text.
            QCOMPARE(fila.Cantidad(), 8u);
            QCOMPARE(B(fila.Item(1)->texto), simbolos[k - 1]);
            QCOMPARE(fila.Item(7)->texto, std::string());
        }
        // Resta: precedencias 2 y 1; concatenación: tipo texto.
        QCOMPARE(s.operadores.Item(9)->Item(3)->numero, 2);
        QCOMPARE(s.operadores.Item(9)->Item(4)->numero, 1);
        QCOMPARE(s.operadores.Item(10)->Item(6)->texto, std::string("#STRING"));
        // Power takes no left operand and two right ones, so it is written in prefix form.
        QCOMPARE(s.operadores.Item(4)->Item(0)->numero, 0);
        QCOMPARE(s.operadores.Item(4)->Item(2)->numero, 2);
    }

    // Cada conversión parte de la tabla buena aunque alguien la haya tocado.
    void tablaRehecha()
    {
        SENTENCIA s;
        // The table is damaged by renaming the '+' row and dropping the '=' row. The sum must
        // still be found, and the table is back to twelve rows with '+' afterwards.
        s.operadores.Item(8)->Item(1)->PonerTexto("?");
        s.operadores.Quitar(11);
        s.Sentenciar("a + b");
        QCOMPARE(Lineas(s.lineas), T(1, "#_OpSumas", "a, b") + QByteArrayList {"#_s1"} + Sup(1));
        QCOMPARE(s.operadores.Cantidad(), 12u);
        QCOMPARE(s.operadores.Item(8)->Item(1)->texto, std::string("+"));
    }

    void agrupaciones_data()
    {
        QTest::addColumn<QByteArray>("sentencia");
        QTest::addColumn<QByteArrayList>("lineas");

        QTest::newRow("asignación de una suma") << QByteArray("a = b + #_n1")
                                                << T(1, "#_OpSumas", "b, #_n1")
                        + T(2, "#_OpIgual", "a, #_s1") + QByteArrayList {"#_s2"} + Sup(2);
        // Builds the rows that produce exactly two temporaries, with the statement #_s2 and two
        // #sup lines.
        auto fila = [](const char *nombre, const char *sentencia, QByteArrayList uno,
                            QByteArrayList dos) {
            QTest::newRow(nombre) << QByteArray(sentencia)
                                  << uno + dos + QByteArrayList {"#_s2"} + Sup(2);
        };
        fila("resta y resta", "a - b - c", T(1, "#_OpResta", "a, b"), T(2, "#_OpResta", "#_s1, c"));
        fila("suma y resta", "a + b - c", T(1, "#_OpSumas", "a, b"), T(2, "#_OpResta", "#_s1, c"));
        // Here b + c is reduced first and then subtracted from a.
        fila("resta y suma", "a - b + c", T(1, "#_OpSumas", "b, c"), T(2, "#_OpResta", "a, #_s1"));
        fila("suma y suma", "a + b + c", T(1, "#_OpSumas", "b, c"), T(2, "#_OpSumas", "a, #_s1"));
        // Here the division is reduced before the multiplication.
        fila("por y entre", "a * b / c", T(1, "#_OpDivid", "b, c"), T(2, "#_OpMulti", "a, #_s1"));
        fila("entre y por", "a / b * c", T(1, "#_OpMulti", "b, c"), T(2, "#_OpDivid", "a, #_s1"));
        fila("suma y por", "a + b * c", T(1, "#_OpMulti", "b, c"), T(2, "#_OpSumas", "a, #_s1"));
        fila("por y suma", "a * b + c", T(1, "#_OpMulti", "a, b"), T(2, "#_OpSumas", "#_s1, c"));
        // The comparison >> is reduced before + on whichever side of it the + stands.
        fila("suma y mayor", "a + b >> c", T(1, "#_OpEsMay", "b, c"), T(2, "#_OpSumas", "a, #_s1"));
        fila("mayor y suma", "a >> b + c", T(1, "#_OpEsMay", "a, b"), T(2, "#_OpSumas", "#_s1, c"));
        fila("une y une", "a & b & c", T(1, "#_OpContc", "b, c", "#STRING"),
                T(2, "#_OpContc", "a, #_s1", "#STRING"));
        fila("suma y une", "a + b & c", T(1, "#_OpContc", "b, c", "#STRING"),
                T(2, "#_OpSumas", "a, #_s1"));
        fila("une y suma", "a & b + c", T(1, "#_OpSumas", "b, c"),
                T(2, "#_OpContc", "a, #_s1", "#STRING"));
        fila("igual e igual", "a = b = c", T(1, "#_OpIgual", "b, c"), T(2, "#_OpIgual", "a, #_s1"));
        fila("potencia sin coma", "x = ^ a b", T(1, "#_OpExpon", "a b"),
                T(2, "#_OpIgual", "x, #_s1"));
        fila("menor y distinto", "a << b <> c", T(1, "#_OpEsDif", "b, c"),
                T(2, "#_OpEsMen", "a, #_s1"));
        fila("módulo y resta", "a % b - c", T(1, "#_OpModul", "a, b"),
                T(2, "#_OpResta", "#_s1, c"));

        QTest::newRow("paréntesis primero")
                << QByteArray("x = (a + b) * c")
                << T(1, "#_OpSumas", "a, b") + T(2, "#_OpMulti", "#_s1, c")
                        + T(3, "#_OpIgual", "x, #_s2") + QByteArrayList {"#_s3"} + Sup(3);
        // A command word before the expression stays in the statement line, and the union becomes
        // its argument.
        QTest::newRow("eco de una unión")
                << QByteArray("#echo a & #_c1")
                << T(1, "#_OpContc", "a, #_c1", "#STRING") + QByteArrayList {"#echo #_s1"} + Sup(1);
        // The group after #si is resolved, and the block label after it stays in place.
        QTest::newRow("condición con bloque")
                << QByteArray("#si( a >> #_n3 ) #_f1_1")
                << T(1, "#_OpEsMay", "a, #_n3") + QByteArrayList {"#si #_s1 #_f1_1"} + Sup(1);
        // With no operator the statement passes through unchanged, with no #sup lines; an empty
        // statement gives one empty line.
        QTest::newRow("sin operadores") << QByteArray("#sal #_n4") << QByteArrayList {"#sal #_n4"};
        QTest::newRow("una palabra") << QByteArray("#sisal") << QByteArrayList {"#sisal"};
        QTest::newRow("vacía") << QByteArray("") << QByteArrayList {""};

        // A leading minus has nothing on its left, so negative numbers give ANTES.
        QTest::newRow("número negativo") << QByteArray("x = - #_n1") << QByteArrayList {ANTES};
        QTest::newRow("falta el segundo") << QByteArray("x = a +") << QByteArrayList {DESPUES};
        QTest::newRow("potencia con uno") << QByteArray("x = ^ a + b") << QByteArrayList {DESPUES};
        QTest::newRow("dos restas seguidas") << QByteArray("a - - c") << QByteArrayList {DESPUES};
        QTest::newRow("paréntesis sin cerrar")
                << QByteArray("x = (a + b") << QByteArrayList {PARENTESIS};
        // The stray ')' is kept as part of the operand b).
        QTest::newRow("paréntesis de más") << QByteArray("x = a + b)")
                                           << T(1, "#_OpSumas", "a, b)")
                        + T(2, "#_OpIgual", "x, #_s1") + QByteArrayList {"#_s2"} + Sup(2);
        QTest::newRow("doble paréntesis") << QByteArray(
                "x = ((a))") << T(1, "#_OpIgual", "x, a") + QByteArrayList {"#_s1"} + Sup(1);
        QTest::newRow("grupo al principio") << QByteArray("(a + b) * c")
                                            << T(1, "#_OpSumas", "a, b")
                        + T(2, "#_OpMulti", "#_s1, c") + QByteArrayList {"#_s2"} + Sup(2);
        QTest::newRow("grupo vacío") << QByteArray("#tiempo()") << QByteArrayList {"#tiempo"};
        // Without spaces the text still splits at the first '-', but b-c is taken as one operand.
        QTest::newRow("sin espacios") << QByteArray(
                "a-b-c") << T(1, "#_OpResta", "a, b-c") + QByteArrayList {"#_s1"} + Sup(1);
        // The extra operand b stays after the temporary in the statement.
        QTest::newRow("operandos de sobra") << QByteArray(
                "x = a b") << T(1, "#_OpIgual", "x, a") + QByteArrayList {"#_s1 b"} + Sup(1);
        QTest::newRow("coma antes del operador")
                << QByteArray("#pon a, b + c")
                << T(1, "#_OpSumas", "b, c") + QByteArrayList {"#pon a, #_s1"} + Sup(1);
        // Solo los símbolos de la tabla son operadores: "<", ">" y ">=" no lo son, y lo que
        // sobra de un símbolo se queda pegado a su operando.
        QTest::newRow("menor solo") << QByteArray("a < b") << QByteArrayList {"a < b"};
        QTest::newRow("al revés no es distinto")
                << QByteArray("a >< b") << QByteArrayList {"a >< b"};
        QTest::newRow("mayor solo") << QByteArray(
                "x = a > b") << T(1, "#_OpIgual", "x, a") + QByteArrayList {"#_s1 > b"} + Sup(1);
        // '>' alone is not an operator but '=' is, so the leftover '>' becomes the left operand of
        // the second '='.
        QTest::newRow("mayor o igual") << QByteArray("x = a >= b")
                                       << T(1, "#_OpIgual", ">, b") + T(2, "#_OpIgual", "x, a")
                        + QByteArrayList {"#_s2 #_s1"} + Sup(2);
        // Scanning from the right, R first becomes "> b" (no match) and then ">> b". The last two
        // characters therefore form the operator, and the first '>' is left as an operand.
        QTest::newRow("tres mayores") << QByteArray(
                "a >>> b") << T(1, "#_OpEsMay", ">, b") + QByteArrayList {"a #_s1"} + Sup(1);
        QTest::newRow("menor y distinto pegados") << QByteArray(
                "a <<> b") << T(1, "#_OpEsDif", "<, b") + QByteArrayList {"a #_s1"} + Sup(1);
        QTest::newRow("suma pegada") << QByteArray("x = a+b")
                                     << T(1, "#_OpSumas", "a, b") + T(2, "#_OpIgual", "x, #_s1")
                        + QByteArrayList {"#_s2"} + Sup(2);
        QTest::newRow("unión pegada")
                << QByteArray("#echo a&b")
                << T(1, "#_OpContc", "a, b", "#STRING") + QByteArrayList {"#echo #_s1"} + Sup(1);
        QTest::newRow("menos pegado") << QByteArray("x = -a") << QByteArrayList {ANTES};
        QTest::newRow("resta de un negativo")
                << QByteArray("x = a - -b") << QByteArrayList {DESPUES};
        QTest::newRow("suma y menos") << QByteArray("x = a +- b") << QByteArrayList {DESPUES};
        QTest::newRow("dos iguales pegados") << QByteArray("a = b ==c") << QByteArrayList {ANTES};
        // The group's content is rejoined after f with a space.
        QTest::newRow("comas dentro del grupo") << QByteArray(
                "f(a, b + c)") << T(1, "#_OpSumas", "b, c") + QByteArrayList {"f a, #_s1"} + Sup(1);
        QTest::newRow("coma que corta el operando") << QByteArray("x = (a, b) + c")
                                                    << T(1, "#_OpSumas", "b, c")
                        + T(2, "#_OpIgual", "x, a") + QByteArrayList {"#_s2 , #_s1"} + Sup(2);
        QTest::newRow("comparaciones agrupadas")
                << QByteArray("#si((a >> b) <> (c << d))")
                << T(1, "#_OpEsMay", "a, b") + T(2, "#_OpEsMen", "c, d")
                        + T(3, "#_OpEsDif", "#_s1, #_s2") + QByteArrayList {"#si #_s3"} + Sup(3);
        QTest::newRow("potencia de un grupo")
                << QByteArray("x = ^ (a + b) c")
                << T(1, "#_OpSumas", "a, b") + T(2, "#_OpExpon", "#_s1 c")
                        + T(3, "#_OpIgual", "x, #_s2") + QByteArrayList {"#_s3"} + Sup(3);
        // An error inside a group is not passed outward: its text becomes ordinary words, and only
        // SINTAXIS is taken as the right operand of '='.
        QTest::newRow("error dentro de un grupo") << QByteArray("x = (- #_n1)")
                                                  << T(1, "#_OpIgual", "x, SINTAXIS")
                        + QByteArrayList {"#_s1 ERROR: PAR\xC1"
                                          "METROS ANTES"}
                        + Sup(1);
        QTest::newRow("grupos anidados y seguidos") << QByteArray("f = (a * (b - c)) + (d)")
                                                    << T(1, "#_OpResta", "b, c")
                        + T(2, "#_OpMulti", "a, #_s1") + T(3, "#_OpSumas", "#_s2, d")
                        + T(4, "#_OpIgual", "f, #_s3") + QByteArrayList {"#_s4"} + Sup(4);
    }
    void agrupaciones()
    {
        QFETCH(QByteArray, sentencia);
        QFETCH(QByteArrayList, lineas);
        SENTENCIA s;
        // The real converter and the model must both produce the expected lines.
        s.Sentenciar(sentencia.toStdString());
        QCOMPARE(Lineas(s.lineas), lineas);
        Modelo m;
        QCOMPARE(m.Convertir(sentencia.toStdString()), lineas);
    }

    // El texto devuelto: cada operación con "\r\n" y luego la sentencia, sin las liberaciones.
    void textoDevuelto()
    {
        SENTENCIA s;
        QCOMPARE(B(s.Sentenciar("a = b + #_n1")),
                QByteArray("#haz #_s1 #UINT\r\n#pon #_s1 #_OpSumas b, #_n1\r\n"
                           "#haz #_s2 #UINT\r\n#pon #_s2 #_OpIgual a, #_s1\r\n#_s2"));
        QCOMPARE(B(s.Sentenciar("#sisal")), QByteArray("#sisal"));
        // For a statement without operators, lineas holds just that one line.
        QCOMPARE(s.lineas.Cantidad(), 1u);
        // Las líneas de antes del error se quedan delante de él.
        QCOMPARE(B(s.Sentenciar("y = (a + b) - - c")),
                QByteArray("#haz #_s1 #UINT\r\n#pon #_s1 #_OpSumas a, b\r\n") + DESPUES);
    }

    void contarOperandos_data()
    {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<int>("cuenta");
        QTest::addColumn<QByteArray>("lista");
        // Spaces and commas both separate operands, and a run of spaces counts once. Two adjacent
        // commas leave an empty operand between them, so a,,b counts three.
        QTest::newRow("espacio") << QByteArray("a b") << 2 << QByteArray("a,b");
        QTest::newRow("coma y espacio") << QByteArray("a, b") << 2 << QByteArray("a,b");
        QTest::newRow("espacio y coma") << QByteArray("a ,b") << 2 << QByteArray("a,b");
        QTest::newRow("dos comas") << QByteArray("a,,b") << 3 << QByteArray("a,,b");
        // A comma inside parentheses does not split, so f(a, b) is a single operand.
        QTest::newRow("dentro de paréntesis") << QByteArray("f(a, b)") << 1 << QByteArray("f(a,b)");
        QTest::newRow("bordes") << QByteArray("  a   b  ") << 2 << QByteArray("a,b");
        QTest::newRow("vacío") << QByteArray("") << 0 << QByteArray("");
        QTest::newRow("solo espacios") << QByteArray("   ") << 0 << QByteArray("");
        // A lone comma separates two empty operands.
        QTest::newRow("una coma") << QByteArray(" , ") << 2 << QByteArray(",");
        // A comma right after ')' is not counted, so the count is 2 while ListaConComas still
        // shows ')' as its own item.
        QTest::newRow("tras un cierre no cuenta")
                << QByteArray("a ) , b") << 2 << QByteArray("a,),b");
        QTest::newRow("cierre al principio") << QByteArray(") a b") << 1 << QByteArray("),a,b");
    }
    void contarOperandos()
    {
        QFETCH(QByteArray, texto);
        QFETCH(int, cuenta);
        QFETCH(QByteArray, lista);
        SENTENCIA s;
        QCOMPARE(s.ContarOperandos(texto.toStdString()), cuenta);
        QCOMPARE(B(s.ListaConComas(texto.toStdString())), lista);
    }

    // Llamada directa con texto pendiente: sus operadores aún no se han mirado, así que tras
    // reducir uno todo vuelve a la izquierda y el recorrido los examina desde la derecha.
    void reducirConPendiente_data()
    {
        QTest::addColumn<QByteArray>("izquierda");
        QTest::addColumn<QByteArray>("pendiente");
        QTest::addColumn<QByteArray>("resultado");
        QTest::addColumn<QByteArrayList>("operaciones");
        // Both products become temporaries 1 and 2 before the sum joins them into #_s3.
        QTest::newRow("producto pendiente")
                << QByteArray("a * b") << QByteArray(" + c * d") << QByteArray("#_s3")
                << T(1, "#_OpMulti", "a, b") + T(2, "#_OpMulti", "c, d")
                        + T(3, "#_OpSumas", "#_s1, #_s2");
        QTest::newRow("dos sumas pendientes")
                << QByteArray("a / b") << QByteArray(" + c + d") << QByteArray("#_s3")
                << T(1, "#_OpDivid", "a, b") + T(2, "#_OpSumas", "c, d")
                        + T(3, "#_OpSumas", "#_s1, #_s2");
        // Solo se mira el operador del principio de lo pendiente: los de detrás se quedan.
        QTest::newRow("la resta no vuelve")
                << QByteArray("a - b") << QByteArray(" * c - d") << QByteArray("#_s1 * c - d")
                << T(1, "#_OpResta", "a, b");
        // With no operator at the front, the two parts come back joined and unchanged.
        QTest::newRow("sin operador delante")
                << QByteArray("a") << QByteArray(" b") << QByteArray("a b") << QByteArrayList {};
        // With an empty left side Desplazar fails at once, so the pending text comes back
        // untouched even though it holds operators.
        QTest::newRow("todo pendiente") << QByteArray("") << QByteArray("a - b - c")
                                        << QByteArray("a - b - c") << QByteArrayList {};
    }
    void reducirConPendiente()
    {
        QFETCH(QByteArray, izquierda);
        QFETCH(QByteArray, pendiente);
        QFETCH(QByteArray, resultado);
        QFETCH(QByteArrayList, operaciones);
        SENTENCIA s;
        QCOMPARE(B(s.ReducirOperadores(izquierda.toStdString(), pendiente.toStdString())),
                resultado);
        QCOMPARE(Lineas(s.operaciones), operaciones);
    }

    void buscarOperadores()
    {
        SENTENCIA s;
        // Results are table row numbers: >> is row 1 and <> row 3, and a lone '>' matches nothing
        // and gives 0.
        QCOMPARE(s.OperadorAlPrincipio(">> b"), 1);
        QCOMPARE(s.OperadorAlPrincipio("> b"), 0);
        QCOMPARE(s.OperadorAlPrincipio("<>"), 3);
        QCOMPARE(s.OperadorAlFinal("a <<"), 2);
        QCOMPARE(s.OperadorAlFinal("a-"), 9);
        QCOMPARE(s.OperadorAlFinal(""), 0);
        int n = -1;
        // Row 5 is '*', the last operator, and n counts the two operands c and d after it.
        QCOMPARE(s.UltimoOperador("a + b * c d", n), 5);
        QCOMPARE(n, 2);
        // With no operator the result is 0, and n is 2 afterwards, matching a and b.
        QCOMPARE(s.UltimoOperador("a b", n), 0);
        QCOMPARE(n, 2);
        // Row 10 is '&', and n counts b and c before it.
        QCOMPARE(s.PrimerOperador(" b c & d", n), 10);
        QCOMPARE(n, 2);
        QCOMPARE(s.InicioUltimosOperandos("x = a + b ", 1), 8);
        QCOMPARE(s.InicioUltimosOperandos("a,", 1), 0);
        QCOMPARE(s.FinPrimerosOperandos(" b - c", 1), 3);
        QCOMPARE(s.FinPrimerosOperandos(" b c d", 2), 5);
        // Desplazar moves one character from the end of the left text to the front of the pending
        // text, and returns false once the left text is empty.
        std::string izq = "ab", pend = "c";
        QVERIFY(s.Desplazar(izq, pend));
        QCOMPARE(izq, std::string("a"));
        QCOMPARE(pend, std::string("bc"));
        izq.clear();
        QVERIFY(!s.Desplazar(izq, pend));
    }

    // Casos donde el espaciado cuenta: tras un grupo, el resto se ve con los espacios juntados.
    void espaciadoComoElModelo_data()
    {
        QTest::addColumn<QByteArray>("sentencia");
        QTest::addColumn<QByteArray>("operacion");
        // The left operand is "b,,," and the joiner adds ", ", which gives "b,,,, c".
        QTest::newRow("primer grupo")
                << QByteArray("(a   b,,, + c)") << QByteArray("#pon #_s1 #_OpSumas b,,,, c");
        // After an earlier group the recorded left operand is only the commas, and the model must
        // agree.
        QTest::newRow("segundo grupo")
                << QByteArray("(z) (a   b,,, + c)") << QByteArray("#pon #_s1 #_OpSumas ,,,, c");
        QTest::newRow("fuera de grupos")
                << QByteArray("a   b,,, + c") << QByteArray("#pon #_s1 #_OpSumas b,,,, c");
    }
    void espaciadoComoElModelo()
    {
        QFETCH(QByteArray, sentencia);
        QFETCH(QByteArray, operacion);
        SENTENCIA s;
        s.Sentenciar(sentencia.toStdString());
        Modelo m;
        QCOMPARE(Lineas(s.lineas), m.Convertir(sentencia.toStdString()));
        // Item 1 is the #pon line of the first temporary.
        QCOMPARE(B(s.lineas.Item(1)->texto), operacion);
    }

    // La conversión rápida da lo mismo que el modelo paso a paso, también con comas sueltas,
    // paréntesis de más o de menos y operadores pegados.
    void comoElModelo()
    {
        // The fixed seed makes the 40000 random statements the same on every run, and a mismatch
        // prints the statement that caused it.
        std::mt19937 azar(20240611);
        for (int caso = 0; caso < 40000; ++caso) {
            const std::string sentencia = SentenciaAlAzar(azar);
            SENTENCIA s;
            s.Sentenciar(sentencia);
            Modelo m;
            const QByteArrayList esperadas = m.Convertir(sentencia);
            if (Lineas(s.lineas) != esperadas)
                QFAIL(qPrintable("distinta: [" + B(sentencia) + "]"));
        }
    }

    // Sentencias enormes: se convierten sin recorrer el texto entero en cada operador.
    void sentenciasLargas()
    {
        std::string izquierda, derecha, anidada;
        for (int k = 0; k < 20000; ++k) {
            izquierda += "a - ";
            derecha += "a + ";
        }
        izquierda += "b";
        derecha += "b";
        anidada = std::string(30000, '(') + "a + b" + std::string(30000, ')');

        SENTENCIA s;
        s.Sentenciar(izquierda);
        // Each of the 20000 operators adds #haz, #pon and #sup lines, plus one statement line:
        // 60001 in all.
        QCOMPARE(s.lineas.Cantidad(), 20000u * 3 + 1);
        QCOMPARE(s.lineas.Item(1)->texto, std::string("#pon #_s1 #_OpResta a, a"));
        // The subtractions reduce left to right. Each temporary takes two lines, so the 20000th
        // #pon sits at index 39999 and uses #_s19999 and b.
        QCOMPARE(s.lineas.Item(39999)->texto, std::string("#pon #_s20000 #_OpResta #_s19999, b"));
        s.Sentenciar(derecha);
        // The sums reduce from the right, so #_s1 is a + b, and index 40000 is the statement line
        // after the 40000 operation lines.
        QCOMPARE(s.lineas.Item(1)->texto, std::string("#pon #_s1 #_OpSumas a, b"));
        QCOMPARE(s.lineas.Item(40000)->texto, std::string("#_s20000"));
        // 30000 nested parentheses collapse to a single sum.
        s.Sentenciar(anidada);
        QCOMPARE(Lineas(s.lineas), T(1, "#_OpSumas", "a, b") + QByteArrayList {"#_s1"} + Sup(1));
        s.Sentenciar(std::string(30000, '(') + "a");
        QCOMPARE(Lineas(s.lineas), QByteArrayList {PARENTESIS});
        // A leading stray ')' before otherwise balanced nesting must still yield a single line.
        s.Sentenciar(") " + std::string(30000, '(') + "a" + std::string(30001, ')'));
        QCOMPARE(s.lineas.Cantidad(), 1u);
    }
};

QTEST_APPLESS_MAIN(tst_Sentencia)
#include "tst_sentencia.moc"
