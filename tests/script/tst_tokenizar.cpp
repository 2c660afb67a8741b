/*
 * Checks the lexer in COMPILADOR through QtTest data rows. Tokenizar turns source text into one
 * token per line of the returned string. Each string literal is replaced by "#_cN" and its text
 * stored in c.cadenas, and each number by "#_nN" with its text in c.numeros, numbered from 1 in
 * order of appearance. Each row compares the split output and both tables' texts. Further tests
 * run the sample program MUESTRA, check that tables restart on each call, and check
 * NormalizarFuente's whitespace and brace handling.
 */
#include "compilador.h"
#include "muestra.h"

#include <QtTest>

#include <string>

// El analizador léxico: una ficha por línea, constantes en sus tablas.
class tst_Tokenizar final : public QObject
{
    Q_OBJECT

private:
    // Builds the QByteArray from pointer and explicit length, so bytes such as 0xE9 in the Latin
    // row pass through unchanged.
    static QByteArray B(const std::string &s) { return QByteArray(s.data(), int(s.size())); }

    // Reads items 0 to Cantidad()-1 in order, so a comparison checks both the texts and their
    // order: item 0 is the one the output names "#_n1" or "#_c1".
    static QByteArrayList Textos(const COLLECTION &tabla)
    {
        QByteArrayList lista;
        for (unsigned int k = 0; k < tabla.Cantidad(); ++k)
            lista << B(tabla.Item(k)->texto);
        return lista;
    }

    static QByteArrayList Lineas(const std::string &texto)
    {
        // Without this, an empty output would split into a list holding one empty array instead of
        // an empty list, and the "vacía" and "solo espacios" rows expect {}.
        if (texto.empty())
            return {};
        return B(texto).split('\n');
    }

private slots:
    // Columns are the source, the expected output lines, the expected cadenas texts and the
    // expected numeros texts. For example, "a = 5" gives lines a, =, #_n1 with numeros {"5"},
    // while "a=5;" stays one token and adds nothing.
    void casos_data()
    {
        QTest::addColumn<QByteArray>("fuente");
        QTest::addColumn<QByteArrayList>("lineas");
        QTest::addColumn<QByteArrayList>("cadenas");
        QTest::addColumn<QByteArrayList>("numeros");

        const QByteArrayList nada;
        // "12.5;" is kept whole as one token and no number is recorded, since the digits are
        // followed by '.' and ';'.
        QTest::newRow("el punto corta el número")
                << QByteArray("x = 12.5;") << QByteArrayList {"x", "=", "12.5;"} << nada << nada;
        QTest::newRow("el igual no es frontera")
                << QByteArray("a=5;") << QByteArrayList {"a=5;"} << nada << nada;
        QTest::newRow("número entre espacios")
                << QByteArray("a = 5") << QByteArrayList {"a", "=", "#_n1"} << nada
                << QByteArrayList {"5"};
        QTest::newRow("la coma es corriente")
                << QByteArray("f(1,2)") << QByteArrayList {"f(1,2)"} << nada << nada;
        QTest::newRow("cifra tras letra")
                << QByteArray("x1") << QByteArrayList {"x1"} << nada << nada;
        QTest::newRow("letra tras cifra")
                << QByteArray("1x") << QByteArrayList {"1x"} << nada << nada;
        // The source is "5"6 7. The quoted 5 goes to cadenas, while 6, right after the closing
        // quote, and 7 are both taken as numbers.
        QTest::newRow("cifras tras una cadena")
                << QByteArray("\"5\"6 7") << QByteArrayList {"#_c1", "#_n1", "#_n2"}
                << QByteArrayList {"5"} << QByteArrayList {"6", "7"};
        QTest::newRow("ceros delante se guardan")
                << QByteArray("n = 007;") << QByteArrayList {"n", "=", "#_n1", ";"} << nada
                << QByteArrayList {"007"};
        QTest::newRow("cifras dentro de una cadena")
                << QByteArray("\"12 34\"") << QByteArrayList {"#_c1"} << QByteArrayList {"12 34"}
                << nada;
        // The source is a = "x\"y"; and the stored text is x"y. A backslash before a quote is
        // dropped, but row 69 keeps \n as two bytes.
        QTest::newRow("comilla escapada en medio")
                << QByteArray("a = \"x\\\"y\";") << QByteArrayList {"a", "=", "#_c1", ";"}
                << QByteArrayList {"x\"y"} << nada;
        QTest::newRow("comilla escapada al principio")
                << QByteArray("\"\\\"y\"") << QByteArrayList {"#_c1"} << QByteArrayList {"\"y"}
                << nada;
        QTest::newRow("otra barra se guarda") << QByteArray("\"a\\nb\"") << QByteArrayList {"#_c1"}
                                              << QByteArrayList {"a\\nb"} << nada;
        QTest::newRow("cadena con salto, comilla simple y estrellas")
                << QByteArray("\"a'*\n\"") << QByteArrayList {"#_c1"} << QByteArrayList {"a'*\n"}
                << nada;
        QTest::newRow("comentario de línea")
                << QByteArray("a 'nada \"x\" 5\nb") << QByteArrayList {"a", "b"} << nada << nada;
        QTest::newRow("palabra entre comillas simples es comentario")
                << QByteArray("'abc'\nb") << QByteArrayList {"b"} << nada << nada;
        // An unclosed comment or string makes the output end in error words, each on its own line.
        QTest::newRow("comentario de línea sin salto final")
                << QByteArray("a 'hola") << QByteArrayList {"a", "Comentario", "no", "finalizado"}
                << nada << nada;
        QTest::newRow("cadena sin cerrar")
                << QByteArray("a = \"x") << QByteArrayList {"a", "=", "String", "no", "finalizado"}
                << nada << nada;
        // In a '** level-2 comment, "*'" does not close it; only "**'" does, so everything up to
        // "z;" vanishes.
        QTest::newRow("nivel 2: una estrella no cierra")
                << QByteArray("'** x *' y **' z;") << QByteArrayList {"z;"} << nada << nada;
        QTest::newRow("nivel 2 en varias líneas")
                << QByteArray("a '**\n\"x\" 5\n**' b") << QByteArrayList {"a", "b"} << nada << nada;
        QTest::newRow("comentario vacío de nivel 2")
                << QByteArray("a '**' b") << QByteArrayList {"a", "b"} << nada << nada;
        QTest::newRow("nivel 1 sin cerrar")
                << QByteArray("a '* b") << QByteArrayList {"a", "Comentario", "no", "finalizado"}
                << nada << nada;
        QTest::newRow("número al final de la fuente")
                << QByteArray("x = 42") << QByteArrayList {"x", "=", "#_n1"} << nada
                << QByteArrayList {"42"};
        QTest::newRow("número antes de un comentario")
                << QByteArray("5'x\ny") << QByteArrayList {"#_n1", "y"} << nada
                << QByteArrayList {"5"};
        // Un comentario no deja nada, tampoco el salto que lleva dentro.
        QTest::newRow("comentario de varias líneas junta")
                << QByteArray("a'*\n*'b") << QByteArrayList {"ab"} << nada << nada;
        QTest::newRow("número tras un comentario de línea")
                << QByteArray("x'c\n5") << QByteArrayList {"x", "#_n1"} << nada
                << QByteArrayList {"5"};
        QTest::newRow("número tras un comentario cerrado")
                << QByteArray("a '*c*'5") << QByteArrayList {"a", "#_n1"} << nada
                << QByteArrayList {"5"};
        // '-' ends a token while '=' does not, so "x=-5" gives "x=-" followed by the number.
        QTest::newRow("el menos corta, el igual no")
                << QByteArray("x=-5") << QByteArrayList {"x=-", "#_n1"} << nada
                << QByteArrayList {"5"};
        QTest::newRow("operadores y paréntesis cortan")
                << QByteArray("(1+2)*3") << QByteArrayList {"(", "#_n1", "+", "#_n2", ")*", "#_n3"}
                << nada << QByteArrayList {"1", "2", "3"};
        QTest::newRow("corchetes cortan") << QByteArray("a[1]") << QByteArrayList {"a[", "#_n1", "]"}
                                          << nada << QByteArrayList {"1"};
        QTest::newRow("cifra seguida de coma")
                << QByteArray("f(1, 2)") << QByteArrayList {"f(1,", "#_n1", ")"} << nada
                << QByteArrayList {"2"};
        QTest::newRow("solo espacios")
                << QByteArray("   \t  ") << QByteArrayList {} << nada << nada;
        QTest::newRow("vacía") << QByteArray("") << QByteArrayList {} << nada << nada;
        // A "}" followed by whitespace gets ";" appended, giving "};". When the brace is followed
        // directly by text, as in row 124, nothing changes.
        QTest::newRow("llave y espacio cierran sentencia")
                << QByteArray("} else {") << QByteArrayList {"};", "else", "{"} << nada << nada;
        QTest::newRow("llaves pegadas")
                << QByteArray("}else{") << QByteArrayList {"}else{"} << nada << nada;
        // CR, LF and tab all separate tokens, and empty lines never reach the output.
        QTest::newRow("tabuladores y retornos") << QByteArray("\r\n\ta\t\tb\r\n\r\nc\n\n")
                                                << QByteArrayList {"a", "b", "c"} << nada << nada;
        QTest::newRow("bytes latinos corrientes")
                << QByteArray("caf\xE9 = 1") << QByteArrayList {"caf\xE9", "=", "#_n1"} << nada
                << QByteArrayList {"1"};
    }
    void casos()
    {
        QFETCH(QByteArray, fuente);
        QFETCH(QByteArrayList, lineas);
        QFETCH(QByteArrayList, cadenas);
        QFETCH(QByteArrayList, numeros);

        // A fresh COMPILADOR per row keeps one row's tables out of the next.
        COMPILADOR c;
        const std::string salida = c.Tokenizar(fuente.toStdString());
        QCOMPARE(Lineas(salida), lineas);
        QCOMPARE(Textos(c.cadenas), cadenas);
        QCOMPARE(Textos(c.numeros), numeros);
    }

    void programaDeMuestra()
    {
        const std::string fuente = MUESTRA;
        COMPILADOR c;
        const QByteArrayList esperadas {"a", "=", "(", "#_n1", "+", "#_n2", ");", "#repite{",
                "#si(", "a", ">>", "#_n3", "){", "#sal", "#_n4", ";", "};", "#sisal;", "#echo", "a",
                "&", "#_c1", ";", "a", "=", "a", "+", "#_n5", ";", "};", "#echo", "#_c2", ";"};
        // Checking the literal's size first makes a miscounted expectation show up separately from
        // a tokenizer difference.
        QCOMPARE(esperadas.size(), 33);
        QCOMPARE(Lineas(c.Tokenizar(fuente)), esperadas);
        QCOMPARE(Textos(c.cadenas), (QByteArrayList {" ", "FIN"}));
        QCOMPARE(Textos(c.numeros), (QByteArrayList {"4", "2", "10", "3", "1"}));
        // Besides its text, each numeros item carries a parsed value: item 2, text "10", holds 10.
        QCOMPARE(c.numeros.Item(2)->numero, 10);
        QVERIFY(c.numeros.EsLista());
        QCOMPARE(c.cadenas.Item(0)->tipo, int16_t(1));
    }

    // Cada llamada empieza con tablas vacías.
    void tablasNuevasEnCadaLlamada()
    {
        COMPILADOR c;
        c.Tokenizar("\"a\" 1 2");
        // The output of the first call is discarded. The numbering restarts, so 3 becomes #_n1
        // even though the first call already used #_n1 and #_n2.
        QCOMPARE(c.Tokenizar("x = 3"), std::string("x\n=\n#_n1"));
        QCOMPARE(Textos(c.numeros), QByteArrayList {"3"});
        // The string from the first call must not survive either.
        QCOMPARE(c.cadenas.Cantidad(), 0u);
    }

    // Runs of whitespace become one newline, and the leading and trailing runs are collapsed but
    // kept ("\n\na..." gives "\na\nb\n"). A brace followed by whitespace and more text becomes
    // "};" plus a newline, while a brace at the end stays bare ("a }" gives "a\n}").
    void normalizar_data()
    {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<QByteArray>("esperado");
        QTest::newRow("espacios a saltos") << QByteArray("  a   b  ") << QByteArray("a\nb");
        QTest::newRow("retornos y tabuladores") << QByteArray("a\r\tb") << QByteArray("a\nb");
        QTest::newRow("saltos repetidos")
                << QByteArray("\n\na\n\n\nb\n\n") << QByteArray("\na\nb\n");
        QTest::newRow("llave con espacio") << QByteArray("} x") << QByteArray("};\nx");
        QTest::newRow("llave con saltos") << QByteArray("}\n\n\nx") << QByteArray("};\nx");
        QTest::newRow("llave al final") << QByteArray("a }") << QByteArray("a\n}");
        // Only the second brace is followed by whitespace, so only it gets the ";".
        QTest::newRow("dos llaves") << QByteArray("}} }") << QByteArray("}};\n}");
    }
    void normalizar()
    {
        QFETCH(QByteArray, texto);
        QFETCH(QByteArray, esperado);
        COMPILADOR c;
        QCOMPARE(B(c.NormalizarFuente(texto.toStdString())), esperado);
    }
};

// The tests need no application object. The moc include is required because the Q_OBJECT class
// lives in this .cpp file.
QTEST_APPLESS_MAIN(tst_Tokenizar)
#include "tst_tokenizar.moc"
