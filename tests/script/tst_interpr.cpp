// Las variables de una ejecución, la resolución de operandos y los once
// operadores, con la aritmética de 32 bits que da la vuelta.

#include "interpr.h"

#include <QtTest>

#include <climits>

namespace {

// Nombre = valor [etiqueta], de la más vieja a la más nueva.
std::string Almacen(const INTERPR &i)
{
    // Renders nombres, valores and tipos entry by entry as name=value [tag]. Text values (tipo 1)
    // are quoted, so "x=0 [#UINT], x='' [#STRING]" shows a number 0 and an empty text.
    std::string texto;
    for (unsigned int k = 0; k < i.nombres.Cantidad(); ++k) {
        if (!texto.empty())
            texto += ", ";
        // valores is read with the index from nombres; listasParalelas checks that the three lists
        // keep equal lengths.
        const COLLECTION *valor = i.valores.Item(k);
        texto += i.nombres.Item(k)->texto + "="
                + (valor->tipo == 1 ? "'" + valor->texto + "'" : valor->texto) + " ["
                + i.tipos.Item(k)->texto + "]";
    }
    return texto;
}

} // namespace

// The slots are declared here and defined below; each runs as a QTest case, and the _data ones
// feed rows to the slots that share their names.
class tst_interpr final : public QObject
{
    Q_OBJECT

private slots:
    void ejemploDelAlmacen();
    void declararSegunEtiqueta_data();
    void declararSegunEtiqueta();
    void guardarReemplazaLaEntradaVisible();
    void nombresExactos();
    void textoYNumeroDeCadaValor();
    void listasParalelas();
    void escribirSinSeparador();

    void operandos_data();
    void operandos();

    void operadores_data();
    void operadores();
    void operadoresDeTexto_data();
    void operadoresDeTexto();
    void asignacion();
    void operacionQueNoSeHace_data();
    void operacionQueNoSeHace();
};

// Declaring an existing name appends a second entry that hides the first, and a #STRING
// declaration starts with empty text.
void tst_interpr::ejemploDelAlmacen()
{
    INTERPR i;
    i.DeclararVariable("x", "#UINT");
    QCOMPARE(Almacen(i), std::string("x=0 [#UINT]"));
    i.DeclararVariable("x", "#STRING");
    QCOMPARE(Almacen(i), std::string("x=0 [#UINT], x='' [#STRING]"));
    QCOMPARE(i.ValorVariable("x")->texto, std::string(""));
    i.PonerTexto("x", "#????", "5");
    QCOMPARE(Almacen(i), std::string("x=0 [#UINT], x='5' [#????]"));
    // Suppressing removes only the newest entry, so the older x becomes visible again.
    i.SuprimirVariable("x");
    QCOMPARE(Almacen(i), std::string("x=0 [#UINT]"));
    QCOMPARE(i.ValorVariable("x")->numero, 0);
    i.SuprimirVariable("x");
    QCOMPARE(Almacen(i), std::string(""));
    // With no entry left, BuscarVariable gives -1 and ValorVariable returns the shared valorNulo
    // instead of nullptr; one more suppress is a no-op.
    QCOMPARE(i.BuscarVariable("x"), -1);
    QCOMPARE(i.ValorVariable("x"), &i.valorNulo);
    i.SuprimirVariable("x");
    QCOMPARE(i.nombres.Cantidad(), 0u);
}

void tst_interpr::declararSegunEtiqueta_data()
{
    QTest::addColumn<QString>("etiqueta");
    QTest::addColumn<QString>("texto");
    // Only the exact tag "#STRING" starts the value as empty text. Any other tag starts it as "0",
    // including lowercase "#string" and the empty tag, and the tag is stored as given.
    QTest::newRow("#UINT") << "#UINT"
                           << "0";
    QTest::newRow("#????") << "#????"
                           << "0";
    QTest::newRow("vacía") << ""
                           << "0";
    QTest::newRow("#string") << "#string"
                             << "0";
    QTest::newRow("#STRING") << "#STRING"
                             << "";
}

void tst_interpr::declararSegunEtiqueta()
{
    QFETCH(QString, etiqueta);
    QFETCH(QString, texto);
    INTERPR i;
    i.DeclararVariable("v", etiqueta.toStdString());
    QCOMPARE(QString::fromStdString(i.ValorVariable("v")->texto), texto);
    QCOMPARE(i.ValorVariable("v")->numero, 0);
    QCOMPARE(i.tipos.Item(0)->texto, etiqueta.toStdString());
}

void tst_interpr::guardarReemplazaLaEntradaVisible()
{
    INTERPR i;
    // Setting a name that does not exist creates its entry.
    i.PonerNumero("nuevo", "#UINT", 3);
    QCOMPARE(Almacen(i), std::string("nuevo=3 [#UINT]"));
    i.DeclararVariable("a", "#UINT");
    i.DeclararVariable("b", "#UINT");
    i.DeclararVariable("a", "#STRING");
    i.PonerTexto("a", "#????", "x");
    // Sustituye a la entrada más nueva y pasa al final; la vieja sigue tapada.
    QCOMPARE(Almacen(i), std::string("nuevo=3 [#UINT], a=0 [#UINT], b=0 [#UINT], a='x' [#????]"));
    // Suppressing the moved entry uncovers the older a at index 1.
    i.SuprimirVariable("a");
    QCOMPARE(i.ValorVariable("a")->texto, std::string("0"));
    QCOMPARE(i.BuscarVariable("a"), 1);
}

void tst_interpr::nombresExactos()
{
    // Names match byte for byte: case and trailing spaces make different names, and " a" finds
    // nothing.
    INTERPR i;
    i.PonerNumero("a", "#UINT", 1);
    i.PonerNumero("A", "#UINT", 2);
    i.PonerNumero("a ", "#UINT", 3);
    QCOMPARE(i.ValorVariable("a")->numero, 1);
    QCOMPARE(i.ValorVariable("A")->numero, 2);
    QCOMPARE(i.ValorVariable("a ")->numero, 3);
    QCOMPARE(i.ValorVariable(" a"), &i.valorNulo);
}

void tst_interpr::textoYNumeroDeCadaValor()
{
    INTERPR i;
    // A text value gets its leading integer as the number, and a number gets its decimal text.
    i.PonerTexto("t", "#STRING", "12abc");
    QCOMPARE(i.ValorVariable("t")->numero, 12);
    i.PonerTexto("t", "#STRING", "abc");
    QCOMPARE(i.ValorVariable("t")->numero, 0);
    i.PonerNumero("n", "#UINT", -7);
    QCOMPARE(i.ValorVariable("n")->texto, std::string("-7"));
    i.PonerNumero("n", "#UINT", INT_MIN);
    QCOMPARE(i.ValorVariable("n")->texto, std::string("-2147483648"));
    // An unknown name reads as numero 0 and texto "0".
    QCOMPARE(i.ValorVariable("nunca")->numero, 0);
    QCOMPARE(i.ValorVariable("nunca")->texto, std::string("0"));
}

void tst_interpr::listasParalelas()
{
    INTERPR i;
    const char *nombres[] = {"a", "b", "a", "c", "b"};
    // Names cycle every 5 steps and actions every 4, and because 4 and 5 share no factor, every
    // name meets every action within 20 steps. A declaration uses #STRING when paso is a multiple
    // of 3.
    for (int paso = 0; paso < 200; ++paso) {
        const std::string nombre = nombres[paso % 5];
        switch (paso % 4) {
        case 0:
            i.DeclararVariable(nombre, paso % 3 ? "#UINT" : "#STRING");
            break;
        case 1:
            i.PonerTexto(nombre, "#????", std::to_string(paso));
            break;
        case 2:
            i.PonerNumero(nombre, "#UINT", paso);
            break;
        default:
            i.SuprimirVariable(nombre);
        }
        // After every step the three parallel lists must have the same length.
        QCOMPARE(i.valores.Cantidad(), i.nombres.Cantidad());
        QCOMPARE(i.tipos.Cantidad(), i.nombres.Cantidad());
    }
}

void tst_interpr::escribirSinSeparador()
{
    INTERPR i;
    // Escribir appends to salida with no separator of its own, while AnotarError and AnotarAviso
    // each add a trailing newline.
    i.Escribir("6 ");
    i.Escribir("7 ");
    QCOMPARE(i.salida, std::string("6 7 "));
    i.AnotarError("e");
    i.AnotarAviso("w");
    QCOMPARE(i.errores, std::string("e\n"));
    QCOMPARE(i.avisos, std::string("w\n"));
}

void tst_interpr::operandos_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("numero");
    // A plain name resolves to the variable, and so does #_s1, which is stored as a variable.
    QTest::newRow("variable") << "a"
                              << "var a" << 0;
    QTest::newRow("temporal") << "#_s1"
                              << "temporal" << 0;
    // #_cN and #_nN are 1-based indexes into the cadenas and numeros tables, and the number is
    // read from the table's text, so "007" gives 7.
    QTest::newRow("cadena 1") << "#_c1"
                              << "hola" << 0;
    QTest::newRow("cadena 2") << "#_c2"
                              << "7 dias" << 7;
    QTest::newRow("número con ceros") << "#_n1"
                                      << "007" << 7;
    // Index 0, an index past the table, a non-digit or negative index and an index too big for int
    // all resolve to the fallback "0" with number 0.
    QTest::newRow("#_c0") << "#_c0"
                          << "0" << 0;
    QTest::newRow("#_c3 fuera") << "#_c3"
                                << "0" << 0;
    QTest::newRow("#_cx") << "#_cx"
                          << "0" << 0;
    QTest::newRow("#_c-1") << "#_c-1"
                           << "0" << 0;
    QTest::newRow("#_n enorme") << "#_n99999999999"
                                << "0" << 0;
    // Aunque exista la variable, '#_count' es una referencia a cadena.
    QTest::newRow("#_count") << "#_count"
                             << "0" << 0;
    // An unknown plain name gets the same fallback.
    QTest::newRow("sin entrada") << "nadie"
                                 << "0" << 0;
}

void tst_interpr::operandos()
{
    QFETCH(QString, token);
    QFETCH(QString, texto);
    QFETCH(int, numero);
    INTERPR i;
    COLLECTION cadenas;
    cadenas.AgregarTexto("hola");
    cadenas.AgregarTexto("7 dias");
    COLLECTION numeros;
    numeros.AgregarTexto("007");
    // INTERPR keeps pointers to these local tables, so they must outlive the Operando call below.
    i.cadenas = &cadenas;
    i.numeros = &numeros;
    // The fallback values expected above are read from valorNulo, set here to the number 0.
    i.valorNulo.PonerNumero(0);
    i.PonerTexto("a", "#STRING", "var a");
    i.PonerTexto("#_s1", "#STRING", "temporal");
    i.PonerTexto("#_count", "#STRING", "contador");
    // Operando returns a value for every row here, unresolved tokens included.
    const COLLECTION *valor = i.Operando(token.toStdString());
    QVERIFY(valor);
    QCOMPARE(QString::fromStdString(valor->texto), texto);
    QCOMPARE(valor->numero, numero);
}

void tst_interpr::operadores_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<QString>("operacion");
    QTest::addColumn<int>("resultado");
    // Results are 32-bit and wrap around: INT_MAX+1 gives INT_MIN, 65536*65536 = 2^32 gives 0, and
    // INT_MAX*2 = 2^32-2 gives -2.
    QTest::newRow("7*2") << 7 << 2 << "#_OpMulti" << 14;
    QTest::newRow("7/2") << 7 << 2 << "#_OpDivid" << 3;
    QTest::newRow("7%2") << 7 << 2 << "#_OpModul" << 1;
    QTest::newRow("7+2") << 7 << 2 << "#_OpSumas" << 9;
    QTest::newRow("7-2") << 7 << 2 << "#_OpResta" << 5;
    // #_OpExpon matches bitwise exclusive or: 7 (0111) and 2 (0010) give 5 (0101), and 5 and 3
    // give 6.
    QTest::newRow("7^2") << 7 << 2 << "#_OpExpon" << 5;
    QTest::newRow("5^3 no es potencia") << 5 << 3 << "#_OpExpon" << 6;
    // #_OpEsMay, #_OpEsMen and #_OpEsDif give 1 or 0 for greater, less and not equal, comparing as
    // signed, so -1 is not greater than 1.
    QTest::newRow("7>>2") << 7 << 2 << "#_OpEsMay" << 1;
    QTest::newRow("7<<2") << 7 << 2 << "#_OpEsMen" << 0;
    QTest::newRow("7<>2") << 7 << 2 << "#_OpEsDif" << 1;
    // Division truncates toward zero and the remainder takes the dividend's sign: -7/2 is -3 with
    // remainder -1, and 7%-2 is 1.
    QTest::newRow("-7/2") << -7 << 2 << "#_OpDivid" << -3;
    QTest::newRow("-7%2") << -7 << 2 << "#_OpModul" << -1;
    QTest::newRow("7/-2") << 7 << -2 << "#_OpDivid" << -3;
    QTest::newRow("7%-2") << 7 << -2 << "#_OpModul" << 1;
    QTest::newRow("-7/3") << -7 << 3 << "#_OpDivid" << -2;
    QTest::newRow("-7%3") << -7 << 3 << "#_OpModul" << -1;
    QTest::newRow("máximo+1") << INT_MAX << 1 << "#_OpSumas" << INT_MIN;
    QTest::newRow("mínimo-1") << INT_MIN << 1 << "#_OpResta" << INT_MAX;
    QTest::newRow("65536*65536") << 65536 << 65536 << "#_OpMulti" << 0;
    QTest::newRow("máximo*2") << INT_MAX << 2 << "#_OpMulti" << -2;
    QTest::newRow("-1>>1 con signo") << -1 << 1 << "#_OpEsMay" << 0;
    QTest::newRow("-1<<1 con signo") << -1 << 1 << "#_OpEsMen" << 1;
    // Los cocientes que no existen o no caben terminan con un valor fijo.
    QTest::newRow("mínimo/-1") << INT_MIN << -1 << "#_OpDivid" << INT_MIN;
    QTest::newRow("mínimo%-1") << INT_MIN << -1 << "#_OpModul" << 0;
    QTest::newRow("7/0") << 7 << 0 << "#_OpDivid" << 0;
    QTest::newRow("7%0") << 7 << 0 << "#_OpModul" << 0;
    QTest::newRow("mínimo*-1") << INT_MIN << -1 << "#_OpMulti" << INT_MIN;
    // INT_MIN - INT_MAX is -2^32 + 1, which wraps to 1.
    QTest::newRow("mínimo-máximo") << INT_MIN << INT_MAX << "#_OpResta" << 1;
}

void tst_interpr::operadores()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(QString, operacion);
    QFETCH(int, resultado);
    INTERPR i;
    // Operar takes the destination, the operator and the operands as one "a, b" string.
    i.PonerNumero("a", "#UINT", a);
    i.PonerNumero("b", "#UINT", b);
    i.Operar("#_s1", operacion.toStdString(), "a, b");
    const COLLECTION *valor = i.ValorVariable("#_s1");
    // The result is stored as a number: texto is its decimal form and the tag is #UINT.
    QCOMPARE(valor->numero, resultado);
    QCOMPARE(valor->texto, std::to_string(resultado));
    QCOMPARE(i.tipos.Item(static_cast<unsigned>(i.BuscarVariable("#_s1")))->texto,
            std::string("#UINT"));
}

void tst_interpr::operadoresDeTexto_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("operacion");
    QTest::addColumn<QString>("resultado");
    QTest::addColumn<QString>("etiqueta");
    // #_OpContc joins the two texts and tags the result #STRING; "6" and " " give "6 ", keeping
    // the space.
    QTest::newRow("7&2") << "7"
                         << "2"
                         << "#_OpContc"
                         << "72"
                         << "#STRING";
    QTest::newRow("6&' '") << "6"
                           << " "
                           << "#_OpContc"
                           << "6 "
                           << "#STRING";
    // Text comparisons go by the text and are tagged #UINT: "abc" is not greater than "abd", and
    // "5" differs from "05" and from "5 " even though each pair reads as the same number.
    QTest::newRow("abc>>abd") << "abc"
                              << "abd"
                              << "#_OpEsMay"
                              << "0"
                              << "#UINT";
    QTest::newRow("abc<>abd") << "abc"
                              << "abd"
                              << "#_OpEsDif"
                              << "1"
                              << "#UINT";
    QTest::newRow("abc<>abc") << "abc"
                              << "abc"
                              << "#_OpEsDif"
                              << "0"
                              << "#UINT";
    QTest::newRow("5<>05") << "5"
                           << "05"
                           << "#_OpEsDif"
                           << "1"
                           << "#UINT";
    QTest::newRow("5<>'5 '") << "5"
                             << "5 "
                             << "#_OpEsDif"
                             << "1"
                             << "#UINT";
    // Both sides have number 0 yet differ as texts, so the result is 1.
    QTest::newRow("x<>y sin cifras") << "x"
                                     << "y"
                                     << "#_OpEsDif"
                                     << "1"
                                     << "#UINT";
}

void tst_interpr::operadoresDeTexto()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, operacion);
    QFETCH(QString, resultado);
    QFETCH(QString, etiqueta);
    INTERPR i;
    i.PonerTexto("a", "#STRING", a.toStdString());
    i.PonerTexto("b", "#STRING", b.toStdString());
    i.Operar("d", operacion.toStdString(), "a, b");
    QCOMPARE(QString::fromStdString(i.ValorVariable("d")->texto), resultado);
    // d is new, so its entry is the last one in nombres.
    QCOMPARE(QString::fromStdString(i.tipos.Item(i.nombres.Cantidad() - 1)->texto), etiqueta);
}

void tst_interpr::asignacion()
{
    INTERPR i;
    i.PonerNumero("#_s1", "#UINT", 6);
    i.Operar("#_s2", "#_OpIgual", "a, #_s1");
    QCOMPARE(Almacen(i), std::string("#_s1=6 [#UINT], a='6' [#????], #_s2='6' [#????]"));
    QCOMPARE(i.ValorVariable("a")->numero, 6);

    // "<>" de un número 5 y el texto '5': mismos textos.
    i.PonerNumero("n", "#UINT", 5);
    i.PonerTexto("t", "#STRING", "5");
    // n and t share the text "5", so #_OpEsDif gives 0 even though their tags differ.
    i.Operar("d", "#_OpEsDif", "n, t");
    QCOMPARE(i.ValorVariable("d")->numero, 0);

    // El destino del "=" puede ser el mismo que el origen.
    i.PonerTexto("x", "#STRING", "12abc");
    i.Operar("x", "#_OpIgual", "x, x");
    QCOMPARE(i.ValorVariable("x")->texto, std::string("12abc"));
    QCOMPARE(i.ValorVariable("x")->numero, 12);
    // An undefined y reads as 0 on both sides, so y becomes 0.
    i.Operar("y", "#_OpSumas", "y, y");
    QCOMPARE(i.ValorVariable("y")->numero, 0);
}

void tst_interpr::operacionQueNoSeHace_data()
{
    QTest::addColumn<QString>("operacion");
    QTest::addColumn<QString>("operandos");
    // Operar ignores every row here: an unknown operator, operands not split by exactly ", ", a
    // single or empty operand list, an operator without '#', or an empty operator.
    QTest::newRow("#_OpPower") << "#_OpPower"
                               << "a, b";
    QTest::newRow("sin ', '") << "#_OpSumas"
                              << "a,b";
    QTest::newRow("un operando") << "#_OpSumas"
                                 << "a";
    QTest::newRow("vacío") << "#_OpSumas"
                           << "";
    QTest::newRow("sin #") << "_OpSumas"
                           << "a, b";
    QTest::newRow("operación vacía") << ""
                                     << "a, b";
}

void tst_interpr::operacionQueNoSeHace()
{
    QFETCH(QString, operacion);
    QFETCH(QString, operandos);
    INTERPR i;
    i.PonerNumero("a", "#UINT", 2);
    i.PonerNumero("b", "#UINT", 3);
    i.PonerTexto("d", "#STRING", "antes");
    i.Operar("d", operacion.toStdString(), operandos.toStdString());
    // The store is unchanged: no entry is added, and d keeps its text and tag.
    QCOMPARE(Almacen(i), std::string("a=2 [#UINT], b=3 [#UINT], d='antes' [#STRING]"));
}

// Builds main without an application object; the .moc include provides the Q_OBJECT meta-object
// code.
QTEST_APPLESS_MAIN(tst_interpr)
#include "tst_interpr.moc"
