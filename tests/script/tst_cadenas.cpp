/*
 * Qt Test cases that fix the behaviour of the string, number and file helpers from cadenas.h. Most
 * checks are data-driven: each _data slot declares columns and rows, and its partner slot fetches
 * one row per run. S turns a QByteArray cell into a std::string using its explicit size, so
 * embedded NUL bytes survive, and L turns a '|'-separated cell into the expected list of pieces.
 * Besides fixed rows, some slots compare the helpers with a literal reference rule or with
 * std::to_string over many generated values, and others check that very large inputs still finish.
 * QTEST_APPLESS_MAIN runs the slots without creating an application object.
 */
#include "cadenas.h"

#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <string>
#include <vector>

namespace {

// Built from the data pointer and the explicit size rather than as a C string, so a cell such as
// "a\0b" keeps all three bytes.
std::string S(const QByteArray &b)
{
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// Lista escrita con '|' entre los trozos.
std::vector<std::string> L(const QByteArray &b)
{
    // QByteArray::split always yields at least one piece, so an empty cell stands for a list
    // holding one empty string, which is what the splitting helpers are expected to return for
    // empty text.
    std::vector<std::string> lista;
    for (const QByteArray &t : b.split('|'))
        lista.push_back(S(t));
    return lista;
}

} // namespace

class tst_Cadenas final : public QObject
{
    Q_OBJECT

private slots:
    void medidas()
    {
        QCOMPARE(Largo(""), 0);
        // Largo counts embedded NUL bytes: the literal built with an explicit length of 3 must
        // measure 3.
        QCOMPARE(Largo(std::string("a\0b", 3)), 3);
        // UltimoIndice is the size minus one, so an empty list gives -1 and a list of two gives 1.
        QCOMPARE(UltimoIndice({}), -1);
        QCOMPARE(UltimoIndice({"a", "b"}), 1);
        // On empty text UltimoCaracter gives '\0', and UltimoCaracterTexto gives a one-byte string
        // holding that NUL rather than an empty string.
        QCOMPARE(UltimoCaracter(""), '\0');
        QCOMPARE(UltimoCaracter("abc"), 'c');
        QCOMPARE(UltimoCaracterTexto(""), std::string(1, '\0'));
        QCOMPARE(UltimoCaracterTexto("xy"), std::string("y"));
        // A byte above 0x7F must come back as that single byte, with no re-encoding.
        QCOMPARE(CaracterAString('\xF3'), std::string("\xF3"));
        QCOMPARE(SALTO_LF, std::string("\n"));
        QCOMPARE(SALTO_CR, std::string("\r"));
        QCOMPARE(SALTO_CRLF, std::string("\r\n"));
    }

    // Both helpers run on "abc". A count past the length clamps to the whole text, while any
    // negative count, down to INT_MIN, gives the whole text from Izquierda and nothing from
    // Derecha.
    void izquierdaDerecha_data()
    {
        QTest::addColumn<int>("cuenta");
        QTest::addColumn<QByteArray>("izquierda");
        QTest::addColumn<QByteArray>("derecha");
        QTest::newRow("cero") << 0 << QByteArray("") << QByteArray("");
        QTest::newRow("dos") << 2 << QByteArray("ab") << QByteArray("bc");
        QTest::newRow("el largo") << 3 << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("más que el largo") << 5 << QByteArray("abc") << QByteArray("abc");
        QTest::newRow("menos uno") << -1 << QByteArray("abc") << QByteArray("");
        QTest::newRow("menos dos") << -2 << QByteArray("abc") << QByteArray("");
        QTest::newRow("mínimo") << INT_MIN << QByteArray("abc") << QByteArray("");
    }
    void izquierdaDerecha()
    {
        QFETCH(int, cuenta);
        QFETCH(QByteArray, izquierda);
        QFETCH(QByteArray, derecha);
        QCOMPARE(Izquierda("abc", cuenta), S(izquierda));
        QCOMPARE(Derecha("abc", cuenta), S(derecha));
    }

    // Medio counts the start from 1: start 2 with length 3 on "abcdef" takes bytes 2 to 4, "bcd".
    // A length of 0 or less means up to the end, and a length that runs past the end is cut, so
    // start 5 with length 10 gives "ef".
    void medio_data()
    {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<int>("inicio");
        QTest::addColumn<int>("largo");
        QTest::addColumn<QByteArray>("esperado");
        QTest::newRow("en medio") << QByteArray("abcdef") << 2 << 3 << QByteArray("bcd");
        QTest::newRow("largo 0 hasta el final")
                << QByteArray("abcdef") << 2 << 0 << QByteArray("bcdef");
        QTest::newRow("largo de más") << QByteArray("abcdef") << 5 << 10 << QByteArray("ef");
        QTest::newRow("pasado el final") << QByteArray("abcdef") << 7 << 1 << QByteArray("");
        QTest::newRow("largo negativo") << QByteArray("abcdef") << 3 << -1 << QByteArray("cdef");
        // Start 0 acts like start 1 with one byte less. Length 2 yields "a". Length 1 drops to 0
        // and so takes the rest. Length 0 goes negative, which again takes the rest.
        QTest::newRow("inicio 0 largo 0") << QByteArray("abc") << 0 << 0 << QByteArray("abc");
        QTest::newRow("inicio 0 largo 1") << QByteArray("abc") << 0 << 1 << QByteArray("abc");
        QTest::newRow("inicio 0 largo 2") << QByteArray("abc") << 0 << 2 << QByteArray("a");
        // Start 4 on three bytes lies past the end and gives empty text, while start 3 with length
        // 1 still reaches the last byte.
        QTest::newRow("justo tras el final") << QByteArray("abc") << 4 << 0 << QByteArray("");
        QTest::newRow("todo") << QByteArray("abc") << 1 << 3 << QByteArray("abc");
        QTest::newRow("último byte") << QByteArray("abc") << 3 << 1 << QByteArray("c");
        // A negative start gives empty text. INT_MAX as a length must not overflow the end
        // position, and INT_MIN counts as a negative length; both give "bc" from start 2.
        QTest::newRow("inicio negativo") << QByteArray("abc") << -1 << 2 << QByteArray("");
        QTest::newRow("sin desbordar") << QByteArray("abc") << 2 << INT_MAX << QByteArray("bc");
        QTest::newRow("largo mínimo") << QByteArray("abc") << 2 << INT_MIN << QByteArray("bc");
        QTest::newRow("texto vacío") << QByteArray("") << 0 << 0 << QByteArray("");
    }
    void medio()
    {
        QFETCH(QByteArray, texto);
        QFETCH(int, inicio);
        QFETCH(int, largo);
        QFETCH(QByteArray, esperado);
        QCOMPARE(Medio(S(texto), inicio, largo), S(esperado));
    }

    // BuscarUltimo returns the 1-based position of the last match, or 0 when there is none or the
    // pattern is longer than the text: the last "." in "a.b.c" is at 4.
    void buscarUltimo_data()
    {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<QByteArray>("patron");
        QTest::addColumn<int>("posicion");
        QTest::newRow("punto") << QByteArray("a.b.c") << QByteArray(".") << 4;
        QTest::newRow("no está") << QByteArray("abc") << QByteArray("x") << 0;
        QTest::newRow("patrón más largo") << QByteArray("ab") << QByteArray("abc") << 0;
        QTest::newRow("al final") << QByteArray("a/b/") << QByteArray("/") << 4;
        QTest::newRow("el texto entero") << QByteArray("abc") << QByteArray("abc") << 1;
        // An empty pattern is reported at the text's length, 4 for "abcd", but at 0 when the text
        // is empty too. Overlapping matches count, so the last "aa" in "aaaa" starts at 3.
        QTest::newRow("patrón vacío") << QByteArray("abcd") << QByteArray("") << 4;
        QTest::newRow("ambos vacíos") << QByteArray("") << QByteArray("") << 0;
        QTest::newRow("solapados") << QByteArray("aaaa") << QByteArray("aa") << 3;
    }
    void buscarUltimo()
    {
        QFETCH(QByteArray, texto);
        QFETCH(QByteArray, patron);
        QFETCH(int, posicion);
        QCOMPARE(BuscarUltimo(S(texto), S(patron)), posicion);
    }

    // BuscarDesde takes a 1-based start and returns a 1-based position, or 0 when nothing is
    // found. Starts 0, 1 and 2 all find "bc" at 2 in "abcabc". Start 3 skips that match and finds
    // the second at 5. Start 6 leaves one byte, too few for a two-byte pattern.
    void buscarDesde_data()
    {
        QTest::addColumn<int>("inicio");
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<QByteArray>("patron");
        QTest::addColumn<int>("posicion");
        QTest::newRow("desde 0") << 0 << QByteArray("abcabc") << QByteArray("bc") << 2;
        QTest::newRow("desde 1") << 1 << QByteArray("abcabc") << QByteArray("bc") << 2;
        QTest::newRow("desde 2") << 2 << QByteArray("abcabc") << QByteArray("bc") << 2;
        QTest::newRow("desde 3") << 3 << QByteArray("abcabc") << QByteArray("bc") << 5;
        QTest::newRow("no cabe") << 6 << QByteArray("abcabc") << QByteArray("bc") << 0;
        // An empty pattern is found at the start itself (start 0 reads as 1), but past the end it
        // gives 0. A negative start gives 0 even though "a" is present.
        QTest::newRow("vacío pasado el final") << 7 << QByteArray("abcabc") << QByteArray("") << 0;
        QTest::newRow("vacío desde 0") << 0 << QByteArray("abc") << QByteArray("") << 1;
        QTest::newRow("vacío desde 3") << 3 << QByteArray("abc") << QByteArray("") << 3;
        QTest::newRow("inicio negativo") << -1 << QByteArray("abcabc") << QByteArray("a") << 0;
        QTest::newRow("no está") << 1 << QByteArray("abc") << QByteArray("x") << 0;
        QTest::newRow("al final") << 1 << QByteArray("xyz") << QByteArray("yz") << 2;
    }
    void buscarDesde()
    {
        QFETCH(int, inicio);
        QFETCH(QByteArray, texto);
        QFETCH(QByteArray, patron);
        QFETCH(int, posicion);
        QCOMPARE(BuscarDesde(inicio, S(texto), S(patron)), posicion);
    }

    // Recortar strips only spaces from both ends and keeps tabs and newlines. LimpiarExpresion
    // does the same and also folds each inner run of spaces into one, so "  a   b  " gives "a   b"
    // and "a b".
    void recortarYLimpiar_data()
    {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<QByteArray>("recortado");
        QTest::addColumn<QByteArray>("limpio");
        QTest::newRow("espacios") << QByteArray("  a   b  ") << QByteArray("a   b")
                                  << QByteArray("a b");
        QTest::newRow("tabulador delante")
                << QByteArray("\t a ") << QByteArray("\t a") << QByteArray("\t a");
        QTest::newRow("salto detrás")
                << QByteArray(" a\n") << QByteArray("a\n") << QByteArray("a\n");
        QTest::newRow("solo espacios") << QByteArray("    ") << QByteArray("") << QByteArray("");
        QTest::newRow("vacío") << QByteArray("") << QByteArray("") << QByteArray("");
    }
    void recortarYLimpiar()
    {
        QFETCH(QByteArray, texto);
        QFETCH(QByteArray, recortado);
        QFETCH(QByteArray, limpio);
        QCOMPARE(Recortar(S(texto)), S(recortado));
        QCOMPARE(LimpiarExpresion(S(texto)), S(limpio));
    }

    // ReemplazarTodo keeps replacing while the pattern still occurs, so matches created by a
    // replacement are replaced too: "aaab" with "ab"→"b" goes aaab, aab, ab, b.
    void reemplazarTodo_data()
    {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<QByteArray>("patron");
        QTest::addColumn<QByteArray>("reemplazo");
        QTest::addColumn<QByteArray>("esperado");
        QTest::newRow("simple") << QByteArray("a-b-c") << QByteArray("-") << QByteArray("+")
                                << QByteArray("a+b+c");
        QTest::newRow("crea otra aparición")
                << QByteArray("aaab") << QByteArray("ab") << QByteArray("b") << QByteArray("b");
        QTest::newRow("colapsa espacios") << QByteArray("a      b  c") << QByteArray("  ")
                                          << QByteArray(" ") << QByteArray("a b c");
        // An empty pattern leaves the text unchanged. Removing "ab" from "aabb" joins a new "ab",
        // which is removed in turn, leaving empty text.
        QTest::newRow("patrón vacío")
                << QByteArray("abc") << QByteArray("") << QByteArray("x") << QByteArray("abc");
        QTest::newRow("borrar") << QByteArray("xaxbx") << QByteArray("x") << QByteArray("")
                                << QByteArray("ab");
        QTest::newRow("borrar y juntar")
                << QByteArray("aabb") << QByteArray("ab") << QByteArray("") << QByteArray("");
        QTest::newRow("el reemplazo y lo que sigue")
                << QByteArray("xay") << QByteArray("ab") << QByteArray("xa") << QByteArray("xay");
        QTest::newRow("reemplazo con lo que sigue")
                << QByteArray("cab") << QByteArray("ca") << QByteArray("c") << QByteArray("cb");
        // A match can move right: "aab" with "ab"→"ba" becomes "aba", then "baa", where no "ab" is
        // left.
        QTest::newRow("se mueve a la derecha")
                << QByteArray("aab") << QByteArray("ab") << QByteArray("ba") << QByteArray("baa");
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QByteArray("\r\n") << QByteArray("\n")
                              << QByteArray("a\nb\n");
        QTest::newRow("más largo")
                << QByteArray("1,2") << QByteArray(",") << QByteArray(" y ") << QByteArray("1 y 2");
        // A pattern longer than the text never matches, so the text comes back as it was.
        QTest::newRow("sin aparición")
                << QByteArray("abc") << QByteArray("abcd") << QByteArray("") << QByteArray("abc");
        // Con el patrón dentro del reemplazo la regla no acabaría: una sola pasada.
        QTest::newRow("reemplazo con el patrón")
                << QByteArray("a.b") << QByteArray(".") << QByteArray("..") << QByteArray("a..b");
    }
    void reemplazarTodo()
    {
        QFETCH(QByteArray, texto);
        QFETCH(QByteArray, patron);
        QFETCH(QByteArray, reemplazo);
        QFETCH(QByteArray, esperado);
        QCOMPARE(ReemplazarTodo(S(texto), S(patron), S(reemplazo)), S(esperado));
    }

    // Comparación con la regla literal: buscar desde el principio tras cada cambio.
    void reemplazarTodoComoLaRegla()
    {
        // Reference rule that searches again from the start after every replacement; it only ends
        // when the replacement cannot keep producing the pattern.
        const auto regla = [](std::string t, const std::string &a, const std::string &b) {
            for (size_t p; (p = t.find(a)) != std::string::npos;)
                t.replace(p, a.size(), b);
            return t;
        };
        const std::vector<std::string> patrones = {"ab", "aab", "ba", "aa", "abc"};
        const std::vector<std::string> reemplazos = {"", "a", "b", "bb", "ba", "c", "cab"};
        const std::string letras = "abc";
        // A fixed-seed linear congruential generator makes the 3000 texts the same on every run.
        // The bits from 16 up give lengths from 0 to 13 over the letters a, b and c.
        uint32_t semilla = 12345;
        for (int ronda = 0; ronda < 3000; ++ronda) {
            std::string t;
            semilla = semilla * 1103515245u + 12345u;
            const int n = static_cast<int>((semilla >> 16) % 14);
            for (int k = 0; k < n; ++k) {
                semilla = semilla * 1103515245u + 12345u;
                t += letras[(semilla >> 16) % 3];
            }
            // Every text is tried with each pattern and replacement pair that passes the two
            // filters below.
            for (const auto &a : patrones)
                for (const auto &b : reemplazos) {
                    // A replacement that contains its own pattern would keep the reference rule
                    // looping forever, so those pairs are skipped.
                    if (b.find(a) != std::string::npos)
                        continue;
                    // 'ba' y 'cab' con ciertos patrones pueden crecer sin fin; se evitan.
                    if (b.size() >= a.size() && b != "ba" && b != "bb")
                        continue;
                    // A mismatch fails with the text, pattern and replacement joined by " / ", so
                    // the case can be rerun by hand.
                    if (ReemplazarTodo(t, a, b) != regla(t, a, b))
                        QFAIL(qPrintable(QString::fromStdString(t + " / " + a + " / " + b)));
                }
        }
    }

    // The literal rule never ends for these inputs: "aab" with "ab"→"bbaa" becomes "abbaa", then
    // "bbaabaa", and so on, so only an upper bound of 2^26 bytes is checked. For the closing case,
    // "abbb" goes to "bbaabb", then "bbabbaab", then "bbbbaabaab", where no "abb" is left.
    void reemplazarTodoSinFinTermina()
    {
        // Estas reglas crean apariciones sin fin: deben volver igualmente, sin agotar memoria.
        QVERIFY(ReemplazarTodo("aab", "ab", "bbaa").size() < (size_t(1) << 26));
        QVERIFY(ReemplazarTodo("aaba", "aba", "baab").size() < (size_t(1) << 26));
        // Y esta otra termina por sí sola.
        QCOMPARE(ReemplazarTodo("abbb", "abb", "bbaab"), std::string("bbbbaabaab"));
    }

    void reemplazarTodoGrande()
    {
        // Un mega con muchas apariciones no debe ser cuadrático.
        std::string grande;
        // Each 10-byte unit "ab  cd    " shrinks to "ab cd " (6 bytes), because pairs of spaces
        // keep folding until one space is left, so 100000 units give 600000 bytes.
        for (int k = 0; k < 100000; ++k)
            grande += "ab  cd    ";
        const std::string r = ReemplazarTodo(grande, "  ", " ");
        QCOMPARE(r.size(), size_t(100000 * 6));
        QCOMPARE(r.substr(0, 12), std::string("ab cd ab cd "));
        // A 1 MiB run of spaces must fold down to a single space.
        const std::string espacios(1 << 20, ' ');
        QCOMPARE(ReemplazarPorCaracter(espacios, "  ", ' '), std::string(" "));
        // 2^19 'a' bytes then 2^19 'b' bytes: each removed "ab" joins the next 'a' to the next
        // 'b', so all 2^20 bytes vanish one pair at a time.
        const std::string cadena = std::string(1 << 19, 'a') + std::string(1 << 19, 'b');
        QCOMPARE(ReemplazarTodo(cadena, "ab", ""), std::string());
        // The runs of spaces on both sides of "x" are trimmed away, leaving just "x".
        QCOMPARE(LimpiarExpresion(espacios + "x" + espacios), std::string("x"));
    }

    void reemplazarCaracteres()
    {
        QCOMPARE(ReemplazarPorCaracter("a  b", "  ", ' '), std::string("a b"));
        QCOMPARE(ReemplazarCaracter("a/b/c", '/', '\\'), std::string("a\\b\\c"));
        QCOMPARE(ReemplazarCaracter("", '/', '\\'), std::string());
        // ReemplazarCaracterPorTexto makes one pass over the bytes. An empty replacement deletes
        // every match, and a replacement that holds the replaced byte turns "aa" into "aaaa"
        // instead of growing forever.
        QCOMPARE(ReemplazarCaracterPorTexto("a<b<", '<', "&lt;"), std::string("a&lt;b&lt;"));
        QCOMPARE(ReemplazarCaracterPorTexto("aaa", 'a', ""), std::string());
        QCOMPARE(ReemplazarCaracterPorTexto("aa", 'a', "aa"), std::string("aaaa"));
    }

    // A limit of 0 or less means no limit. A limit n gives at most n pieces, with the rest,
    // separators included, kept in the last piece, so limit 1 returns the text whole. Empty text
    // and the gaps around separators give empty pieces: "," yields two.
    void separar_data()
    {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<int>("limite");
        QTest::addColumn<QByteArray>("piezas");
        QTest::newRow("con vacío") << QByteArray("a,b,,c") << 0 << QByteArray("a|b||c");
        QTest::newRow("límite 2") << QByteArray("a,b,c") << 2 << QByteArray("a|b,c");
        QTest::newRow("límite 3") << QByteArray("a,b,c,d") << 3 << QByteArray("a|b|c,d");
        QTest::newRow("límite mayor") << QByteArray("a,b") << 5 << QByteArray("a|b");
        QTest::newRow("límite 1") << QByteArray("a,b") << 1 << QByteArray("a,b");
        QTest::newRow("límite negativo") << QByteArray("a,b,c") << -3 << QByteArray("a|b|c");
        QTest::newRow("vacío") << QByteArray("") << 0 << QByteArray("");
        QTest::newRow("solo separador") << QByteArray(",") << 0 << QByteArray("|");
        QTest::newRow("separador al final") << QByteArray("a,") << 0 << QByteArray("a|");
        QTest::newRow("sin separador") << QByteArray("abc") << 0 << QByteArray("abc");
    }
    void separar()
    {
        QFETCH(QByteArray, texto);
        QFETCH(int, limite);
        QFETCH(QByteArray, piezas);
        // Separar, DividirPorCaracter and SepararPor with a one-byte separator must agree on every
        // row.
        QCOMPARE(Separar(S(texto), ',', limite), L(piezas));
        QCOMPARE(DividirPorCaracter(S(texto), ',', limite), L(piezas));
        QCOMPARE(SepararPor(S(texto), ",", limite), L(piezas));
    }

    // Separators are matched left to right without overlap: "\n\n" in three newlines takes the
    // first two and leaves the third in "\nb". An empty separator splits the text into single
    // bytes and still honours the limit.
    void separarPor_data()
    {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<QByteArray>("separador");
        QTest::addColumn<int>("limite");
        QTest::addColumn<QByteArray>("piezas");
        QTest::newRow("dos espacios")
                << QByteArray("x  y") << QByteArray("  ") << 0 << QByteArray("x|y");
        QTest::newRow("tres saltos por dos")
                << QByteArray("a\n\n\nb") << QByteArray("\n\n") << 0 << QByteArray("a|\nb");
        QTest::newRow("por bytes")
                << QByteArray("abc") << QByteArray("") << 0 << QByteArray("a|b|c");
        QTest::newRow("por bytes límite 2")
                << QByteArray("abc") << QByteArray("") << 2 << QByteArray("a|bc");
        QTest::newRow("por bytes un byte")
                << QByteArray("a") << QByteArray("") << 0 << QByteArray("a");
        QTest::newRow("por bytes vacío") << QByteArray("") << QByteArray("") << 0 << QByteArray("");
        // With limit 3 the request line and the header line come apart, while the blank-line
        // separator and the body stay together in the last piece.
        QTest::newRow("crlf con límite")
                << QByteArray("GET /\r\nHost: x\r\n\r\ncuerpo") << QByteArray("\r\n") << 3
                << QByteArray("GET /|Host: x|\r\ncuerpo");
    }
    void separarPor()
    {
        QFETCH(QByteArray, texto);
        QFETCH(QByteArray, separador);
        QFETCH(int, limite);
        QFETCH(QByteArray, piezas);
        QCOMPARE(SepararPor(S(texto), S(separador), limite), L(piezas));
    }

    void unir()
    {
        // Unir on an empty list gives empty text. Empty items are kept, so three items give two
        // separators: "a, , b".
        QCOMPARE(Unir({}, ", "), std::string());
        QCOMPARE(Unir({"uno"}, ", "), std::string("uno"));
        QCOMPARE(Unir({"a", "", "b"}, ", "), std::string("a, , b"));
        QCOMPARE(UnirConCaracter({"a", "b", "c"}, '/'), std::string("a/b/c"));
        QCOMPARE(UnirConCaracter({}, '/'), std::string());
        QCOMPARE(Concatenar({"a", "b", "c"}), std::string("abc"));
        QCOMPARE(Concatenar({}), std::string());
        // Separar y unir se deshacen.
        const std::string t = "a,,b,";
        // The empty middle piece and the trailing ',' must both survive the round trip.
        QCOMPARE(UnirConCaracter(Separar(t, ','), ','), t);
    }

    // Entre takes what follows the first opening mark up to the next closing mark. An empty
    // opening mark starts at the beginning, a missing closing mark runs to the end, and a missing
    // opening mark gives empty text.
    void entre_data()
    {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<QByteArray>("abre");
        QTest::addColumn<QByteArray>("cierra");
        QTest::addColumn<QByteArray>("esperado");
        QTest::newRow("entre espacios") << QByteArray("uno dos tres") << QByteArray(" ")
                                        << QByteArray(" ") << QByteArray("dos");
        QTest::newRow("tras el abre")
                << QByteArray("/p?x=1") << QByteArray("?") << QByteArray("") << QByteArray("x=1");
        QTest::newRow("antes del cierre")
                << QByteArray("/p?x=1") << QByteArray("") << QByteArray("?") << QByteArray("/p");
        QTest::newRow("sin abre") << QByteArray("/p") << QByteArray("?") << QByteArray("")
                                  << QByteArray("");
        // With an empty closing mark the piece still stops at the next opening mark: "a?b?c" gives
        // "b", while "/p?x=1" runs to the end.
        QTest::newRow("hasta el siguiente abre")
                << QByteArray("a?b?c") << QByteArray("?") << QByteArray("") << QByteArray("b");
        QTest::newRow("sin cierre")
                << QByteArray("[abc") << QByteArray("[") << QByteArray("]") << QByteArray("abc");
        // Marks longer than one byte work the same way, and with both marks empty the whole text
        // comes back.
        QTest::newRow("marcas largas") << QByteArray("x<<uno>>y") << QByteArray("<<")
                                       << QByteArray(">>") << QByteArray("uno");
        QTest::newRow("abre al final")
                << QByteArray("abc?") << QByteArray("?") << QByteArray("") << QByteArray("");
        QTest::newRow("ambos vacíos")
                << QByteArray("abc") << QByteArray("") << QByteArray("") << QByteArray("abc");
    }
    void entre()
    {
        QFETCH(QByteArray, texto);
        QFETCH(QByteArray, abre);
        QFETCH(QByteArray, cierra);
        QFETCH(QByteArray, esperado);
        QCOMPARE(Entre(S(texto), S(abre), S(cierra)), S(esperado));
    }

    // StringAInt reads like atoi. It skips leading spaces, tabs and newlines, takes one optional
    // sign, then reads digits up to the first non-digit, so anything else first gives 0. For this
    // reason "- 5" gives 0, and "0x1F" also gives 0 because reading stops at 'x'.
    void numeros_data()
    {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<int>("valor");
        QTest::newRow("cifras y letras") << QByteArray("12abc") << 12;
        QTest::newRow("espacios y signo") << QByteArray("  -7") << -7;
        QTest::newRow("letra") << QByteArray("x") << 0;
        QTest::newRow("vacío") << QByteArray("") << 0;
        QTest::newRow("más") << QByteArray("+15") << 15;
        QTest::newRow("signo solo") << QByteArray("-") << 0;
        QTest::newRow("espacio tras el signo") << QByteArray("- 5") << 0;
        QTest::newRow("tabulador y salto") << QByteArray("\t\n 8") << 8;
        QTest::newRow("máximo") << QByteArray("2147483647") << INT_MAX;
        QTest::newRow("mínimo") << QByteArray("-2147483648") << INT_MIN;
        // Out-of-range values saturate at INT_MAX or INT_MIN instead of wrapping, and long runs of
        // leading zeros do not count toward overflow.
        QTest::newRow("satura arriba") << QByteArray("2147483648") << INT_MAX;
        QTest::newRow("satura abajo") << QByteArray("-99999999999999999999999") << INT_MIN;
        QTest::newRow("ceros delante") << QByteArray("000000000000000000042") << 42;
        QTest::newRow("hexadecimal no") << QByteArray("0x1F") << 0;
    }
    void numeros()
    {
        QFETCH(QByteArray, texto);
        QFETCH(int, valor);
        QCOMPARE(StringAInt(S(texto)), valor);
    }

    void intAString()
    {
        QCOMPARE(IntAString(-5), std::string("-5"));
        QCOMPARE(IntAString(0), std::string("0"));
        QCOMPARE(IntAString(INT_MAX), std::string("2147483647"));
        QCOMPARE(IntAString(INT_MIN), std::string("-2147483648"));
        // Every value must survive the trip to text and back, including INT_MIN, whose magnitude
        // has no positive int.
        for (int v : {0, 1, -1, 123456, INT_MAX, INT_MIN})
            QCOMPARE(StringAInt(IntAString(v)), v);
    }

    void intAStringComoPrintf()
    {
        // Las cifras hechas a mano dan lo mismo que printf en todo el rango,
        // también sobre un texto que ya tenía algo más largo.
        std::string texto(40, 'x');
        // The loop variable is 64-bit, so adding the step after passing INT_MAX cannot overflow. A
        // step of 104729*3+1 = 314188 visits about 13,670 values across the whole int range.
        for (int64_t v = INT_MIN; v <= INT_MAX; v += 104729 * 3 + 1) {
            const int valor = static_cast<int>(v);
            QCOMPARE(IntAString(valor), std::to_string(valor));
            AsignarEntero(texto, valor);
            QCOMPARE(texto, std::to_string(valor));
        }
        // Boundary values where the digit count or the sign changes, plus both ends of the range.
        for (int v : {INT_MIN, INT_MIN + 1, -10, -9, -1, 0, 9, 10, 99, 100, INT_MAX - 1, INT_MAX})
            QCOMPARE(IntAString(v), std::to_string(v));
    }

    void numeroDeUnTrozo()
    {
        // Sobre un trozo de línea se lee solo el trozo, no lo que le sigue.
        const std::string linea = "#_n12 34";
        // Bytes 3 and 4 of the line are "12". A string_view is not NUL-terminated, so the " 34"
        // after it must not be read. An empty view gives 0, and the first 10 bytes of
        // "2147483647999" are exactly INT_MAX.
        QCOMPARE(StringAInt(std::string_view(linea).substr(3, 2)), 12);
        QCOMPARE(StringAInt(std::string_view(linea).substr(3, 0)), 0);
        QCOMPARE(StringAInt(std::string_view("2147483647999").substr(0, 10)), INT_MAX);
    }

    // FormatearEntero applies a printf-style format to one int and caps the result at 54 bytes.
    // "%60d" yields 60 bytes whose first 54 are spaces, so the digit is lost, while "%54d" fits
    // with 53 spaces and "1".
    void formatearEntero_data()
    {
        QTest::addColumn<int>("valor");
        QTest::addColumn<QByteArray>("formato");
        QTest::addColumn<QByteArray>("esperado");
        QTest::newRow("hex mayúsculas") << 255 << QByteArray("%X") << QByteArray("FF");
        QTest::newRow("dos cifras hex") << 10 << QByteArray("%02x") << QByteArray("0a");
        QTest::newRow("decimal") << -5 << QByteArray("%i") << QByteArray("-5");
        QTest::newRow("con texto") << 7 << QByteArray("n=%d%%") << QByteArray("n=7%");
        // %u shows -1 as its 32-bit unsigned value, 4294967295.
        QTest::newRow("sin signo") << -1 << QByteArray("%u") << QByteArray("4294967295");
        QTest::newRow("octal") << 8 << QByteArray("%#o") << QByteArray("010");
        QTest::newRow("anchura") << 3 << QByteArray("%-4i|") << QByteArray("3   |");
        QTest::newRow("se corta a 54")
                << 1 << QByteArray("%60d") << QByteArray(std::string(54, ' ').c_str());
        QTest::newRow("corte") << 1 << QByteArray(std::string(60, 'z').c_str()) + "%d"
                               << QByteArray(std::string(54, 'z').c_str());
        QTest::newRow("anchura 54")
                << 1 << QByteArray("%54d") << QByteArray(std::string(53, ' ').c_str()) + "1";
        // These formats give empty text: %s, %n, two conversions, a '*' width, a length modifier,
        // a trailing lone '%', an enormous width and '#' with d. A format with no conversion
        // passes through, with "%%" turned into "%".
        QTest::newRow("cadena") << 1 << QByteArray("%s") << QByteArray("");
        QTest::newRow("escribe") << 1 << QByteArray("%n") << QByteArray("");
        QTest::newRow("dos conversiones") << 1 << QByteArray("%d%d") << QByteArray("");
        QTest::newRow("ninguna") << 1 << QByteArray("hola") << QByteArray("hola");
        QTest::newRow("solo porcentajes") << 1 << QByteArray("100%%") << QByteArray("100%");
        QTest::newRow("formato vacío") << 1 << QByteArray("") << QByteArray("");
        QTest::newRow("anchura variable") << 1 << QByteArray("%*d") << QByteArray("");
        QTest::newRow("largo") << 1 << QByteArray("%lld") << QByteArray("");
        QTest::newRow("por cierre") << 1 << QByteArray("%d%") << QByteArray("");
        QTest::newRow("anchura enorme") << 1 << QByteArray("%999999999d") << QByteArray("");
        QTest::newRow("almohadilla decimal") << 1 << QByteArray("%#d") << QByteArray("");
    }
    void formatearEntero()
    {
        QFETCH(int, valor);
        QFETCH(QByteArray, formato);
        QFETCH(QByteArray, esperado);
        QCOMPARE(FormatearEntero(valor, S(formato)), S(esperado));
    }

    // ValorHex only knows '0' to '9' and uppercase 'A' to 'F'; lowercase letters, other letters
    // and high bytes all give 0.
    void valorHex_data()
    {
        QTest::addColumn<char>("caracter");
        QTest::addColumn<int>("valor");
        QTest::newRow("0") << '0' << 0;
        QTest::newRow("9") << '9' << 9;
        QTest::newRow("A") << 'A' << 10;
        QTest::newRow("F") << 'F' << 15;
        QTest::newRow("f minúscula") << 'f' << 0;
        QTest::newRow("a minúscula") << 'a' << 0;
        QTest::newRow("G") << 'G' << 0;
        QTest::newRow("latin1") << '\xC1' << 0;
    }
    void valorHex()
    {
        QFETCH(char, caracter);
        QFETCH(int, valor);
        QCOMPARE(ValorHex(caracter), valor);
    }

    void ficheros()
    {
        // QTemporaryDir removes the folder and everything in it when it goes out of scope at the
        // end of the slot.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Nombre con un byte Latin-1 (ñ).
        const std::string ruta = dir.path().toLatin1().toStdString() + "/a\xF1o.bin";
        // Eight bytes including a NUL, 0xFF and CRLF. Byte reading must return all of them, while
        // LeerTextoDeFichero stops at the NUL and gives "ab".
        const std::string datos = std::string("ab\0cd\xFF\r\n", 8);
        EscribirBytesEnFichero(ruta, datos);
        // The name written as raw bytes with 0xF1 must show up through QFile under the name
        // "año.bin".
        QVERIFY(QFile::exists(dir.path() + QString::fromUtf8("/año.bin")));
        QCOMPARE(LeerBytesDeFichero(ruta), datos);
        QCOMPARE(LeerTextoDeFichero(ruta), std::string("ab"));

        // Escribir de nuevo trunca.
        EscribirBytesEnFichero(ruta, "x");
        QCOMPARE(LeerBytesDeFichero(ruta), std::string("x"));
        QCOMPARE(LeerTextoDeFichero(ruta), std::string("x"));
        // Writing empty text must leave a file of size 0, not keep the earlier "x".
        EscribirBytesEnFichero(ruta, "");
        QCOMPARE(QFileInfo(QString::fromLatin1(ruta.c_str())).size(), 0);

        // Grande, byte a byte.
        std::string grande(3 << 20, '\0');
        // Each byte is k*31+7 truncated to char, so the 3 MiB content changes from byte to byte
        // and any misplaced chunk would show.
        for (size_t k = 0; k < grande.size(); ++k)
            grande[k] = static_cast<char>(k * 31 + 7);
        EscribirBytesEnFichero(ruta, grande);
        QCOMPARE(LeerBytesDeFichero(ruta), grande);
    }

    void ficherosQueNoSeAbren()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string base = dir.path().toLatin1().toStdString();
        // A missing file, and likewise an empty path, reads as empty text in both reading modes.
        QCOMPARE(LeerBytesDeFichero(base + "/no-existe"), std::string());
        QCOMPARE(LeerTextoDeFichero(base + "/no-existe"), std::string());
        QCOMPARE(LeerBytesDeFichero(""), std::string());
        // Una carpeta no se puede abrir para escribir: no se crea nada.
        EscribirBytesEnFichero(base + "/falta/dentro.txt", "x");
        QVERIFY(!QFile::exists(dir.path() + "/falta"));
        // Writing to the folder's own path must leave it a folder.
        EscribirBytesEnFichero(base, "x");
        QVERIFY(QFileInfo(dir.path()).isDir());
    }
};

QTEST_APPLESS_MAIN(tst_Cadenas)
#include "tst_cadenas.moc"
