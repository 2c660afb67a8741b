/*
 * Qt Test cases for CODIFICADOR's URL encoding and decoding. Rows are given as QByteArray values
 * and converted to and from std::string by texto and bytes using explicit sizes, so NUL bytes are
 * kept. The encoding rows and the all-bytes round trip expect every byte except ASCII letters,
 * digits and parentheses to become '%' followed by two uppercase hex digits. The decoding rows fix
 * how '+', lowercase hex digits, non-hex digits and a short '%' are read.
 */
#include "codificador.h"

#include <QtTest>

#include <string>

namespace {

std::string texto(const QByteArray &b)
{
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

QByteArray bytes(const std::string &s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// The set that CodificarURL is expected to leave alone; '.', '-', '_' and '~' are not in it.
bool esLetraCifraOParentesis(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '('
            || c == ')';
}

} // namespace

class tst_CODIFICADOR final : public QObject
{
    Q_OBJECT

private slots:
    void codificar_data();
    void codificar();
    void decodificar_data();
    void decodificar();
    void porcentajeCorto_data();
    void porcentajeCorto();
    void idaYVueltaDeTodosLosBytes();
    void letrasCifrasYParentesisPasan();
};

void tst_CODIFICADOR::codificar_data()
{
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<QByteArray>("esperado");

    QTest::newRow("espacio") << QByteArray("a b") << QByteArray("a%20b");
    QTest::newRow("parentesis e igual") << QByteArray("f(x)=1") << QByteArray("f(x)%3D1");
    QTest::newRow("porcentaje") << QByteArray("50%") << QByteArray("50%25");
    QTest::newRow("mas") << QByteArray("a+b") << QByteArray("a%2Bb");
    // Even the characters that URLs usually leave unescaped are encoded here.
    QTest::newRow("signos sin reserva")
            << QByteArray("a.b-c_d~e") << QByteArray("a%2Eb%2Dc%5Fd%7Ee");
    QTest::newRow("byte alto") << QByteArray("\xF1") << QByteArray("%F1");
    QTest::newRow("vacio") << QByteArray() << QByteArray();
    QTest::newRow("NUL y control") << QByteArray("\0\x0A\x7F", 3) << QByteArray("%00%0A%7F");
    QTest::newRow("barra y acento") << QByteArray("/a\xE9") << QByteArray("%2Fa%E9");
}

void tst_CODIFICADOR::codificar()
{
    QFETCH(QByteArray, entrada);
    QFETCH(QByteArray, esperado);

    const CODIFICADOR codificador;
    QCOMPARE(bytes(codificador.CodificarURL(texto(entrada))), esperado);
}

void tst_CODIFICADOR::decodificar_data()
{
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<QByteArray>("esperado");

    QTest::newRow("%20") << QByteArray("a%20b") << QByteArray("a b");
    // A literal '+' becomes a space, but the '+' produced by "%2B" stays a '+'.
    QTest::newRow("mas") << QByteArray("a+b") << QByteArray("a b");
    QTest::newRow("seguidos y resto") << QByteArray("%41%42C") << QByteArray("ABC");
    QTest::newRow("%2B da mas, no espacio") << QByteArray("%2B+%2B") << QByteArray("+ +");
    QTest::newRow("dos bytes") << QByteArray("%C3%A9") << QByteArray("\xC3\xA9");
    // Lowercase hex letters count as 0: "%2f" is 0x20, a space, "%e9" is 0x09 and "%aA" is 0x0A,
    // while non-hex "%zz" gives a NUL byte.
    QTest::newRow("minuscula cuenta 0") << QByteArray("%2f") << QByteArray(" ");
    QTest::newRow("minuscula primera") << QByteArray("%e9") << QByteArray("\x09");
    QTest::newRow("minuscula y mayuscula") << QByteArray("%aA") << QByteArray("\x0A");
    QTest::newRow("no hex da NUL") << QByteArray("%zz") << QByteArray("\0", 1);
    QTest::newRow("NUL en medio") << QByteArray("a%00b") << QByteArray("a\0b", 3);
    QTest::newRow("sin codigos") << QByteArray("Hola(mundo)") << QByteArray("Hola(mundo)");
    QTest::newRow("vacio") << QByteArray() << QByteArray();
}

void tst_CODIFICADOR::decodificar()
{
    QFETCH(QByteArray, entrada);
    QFETCH(QByteArray, esperado);

    const CODIFICADOR codificador;
    QCOMPARE(bytes(codificador.DecodificarURL(texto(entrada))), esperado);
}

// Un "%" sin dos caracteres detrás se deja como llegó; lo demás se decodifica.
void tst_CODIFICADOR::porcentajeCorto_data()
{
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<QByteArray>("esperado");

    QTest::newRow("al final") << QByteArray("100%") << QByteArray("100%");
    QTest::newRow("una cifra al final") << QByteArray("a%4") << QByteArray("a%4");
    // The rows show a '%' staying literal when the end or another '%' comes within its next two
    // bytes: in "%4%41" the first '%' and its '4' pass through, and "%41" still gives "A".
    QTest::newRow("doble") << QByteArray("a%%41") << QByteArray("a%A");
    QTest::newRow("solo") << QByteArray("%") << QByteArray("%");
    QTest::newRow("dos solos") << QByteArray("%%") << QByteArray("%%");
    QTest::newRow("una cifra antes de otro") << QByteArray("%4%41") << QByteArray("%4A");
    QTest::newRow("tras un codigo") << QByteArray("%41%") << QByteArray("A%");
    QTest::newRow("mas tras el porcentaje") << QByteArray("x%+") << QByteArray("x% ");
}

void tst_CODIFICADOR::porcentajeCorto()
{
    QFETCH(QByteArray, entrada);
    QFETCH(QByteArray, esperado);

    const CODIFICADOR codificador;
    QCOMPARE(bytes(codificador.DecodificarURL(texto(entrada))), esperado);
}

void tst_CODIFICADOR::idaYVueltaDeTodosLosBytes()
{
    const CODIFICADOR codificador;

    std::string todos;
    for (int i = 0; i < 256; i++)
        todos.push_back(static_cast<char>(i));

    const std::string codificado = codificador.CodificarURL(todos);
    qsizetype codificados = 0;
    for (const char c : todos)
        codificados += esLetraCifraOParentesis(c) ? 0 : 1;
    // With 64 clear bytes out of 256, the other 192 bytes grow by two each, so the encoded text is
    // 256 + 384 = 640 bytes long.
    QCOMPARE(codificado.size(), todos.size() + 2 * static_cast<size_t>(codificados));
    for (const char c : codificado)
        QVERIFY2(c == '%' || esLetraCifraOParentesis(c), codificado.c_str());
    // Decoding the whole encoded text must rebuild all 256 byte values, NUL included.
    QCOMPARE(bytes(codificador.DecodificarURL(codificado)), bytes(todos));

    // Cada byte por separado, y entre letras, para que se vea cuál falla.
    for (int i = 0; i < 256; i++) {
        const std::string uno = "x" + std::string(1, static_cast<char>(i)) + "y";
        QCOMPARE(bytes(codificador.DecodificarURL(codificador.CodificarURL(uno))), bytes(uno));
    }
}

void tst_CODIFICADOR::letrasCifrasYParentesisPasan()
{
    const CODIFICADOR codificador;
    const std::string claros = "()0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Clear characters must pass both ways unchanged, since decoding finds no '+' or '%' to act
    // on.
    QCOMPARE(codificador.CodificarURL(claros), claros);
    QCOMPARE(codificador.DecodificarURL(claros), claros);
}

QTEST_APPLESS_MAIN(tst_CODIFICADOR)
#include "tst_codificador.moc"
