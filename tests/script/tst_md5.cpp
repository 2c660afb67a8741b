/*
 * Checks the MD5 class and the md5 free function against known digests. The same message goes in
 * whole to md5, through the constructor, and through Actualizar in chunks of many sizes followed
 * by Finalizar, and every path must give the same lowercase hex. It also fixes the object's
 * lifecycle: DigestoHex is empty until Finalizar, and later Actualizar or Finalizar calls leave
 * the digest as it was. The stream operator, CalcularMD5 (which ignores the instance's state) and
 * the repeating-key CifrarXOR, which must undo itself, are tested on the same class.
 */
#include "md5.h"

#include <QtTest>

#include <sstream>
#include <string>

namespace {

// Returns the 256 byte values 0 to 255 in order. The char cast wraps values above 127 on
// signed-char platforms but keeps each bit pattern.
std::string todosLosBytes()
{
    std::string s;
    for (int i = 0; i < 256; i++)
        s.push_back(static_cast<char>(i));
    return s;
}

QByteArray bytes(const std::string &s)
{
    // Passes an explicit size so embedded NUL bytes are kept rather than ending the array at the
    // first NUL.
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

class tst_MD5 final : public QObject
{
    Q_OBJECT

private slots:
    void digestoConocido_data();
    void digestoConocido();
    void porTrozos_data();
    void porTrozos();
    void millonDeLetras();
    void cicloDeVida();
    void salidaYCalculo();

    void cifrarXOR_data();
    void cifrarXOR();
    void cifrarXORSeDeshace_data();
    void cifrarXORSeDeshace();
};

void tst_MD5::digestoConocido_data()
{
    QTest::addColumn<QByteArray>("mensaje");
    QTest::addColumn<QString>("digesto");

    // Serie de pruebas del RFC 1321.
    QTest::newRow("vacio") << QByteArray("") << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("a") << QByteArray("a") << "0cc175b9c0f1b6a831c399e269772661";
    QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
    QTest::newRow("message digest")
            << QByteArray("message digest") << "f96b697d7cb7938d525a2f31aaf161d0";
    QTest::newRow("alfabeto") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                              << "c3fcd3d76192e4007dfb496cca67e13b";
    QTest::newRow("alfanumerico") << QByteArray(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                                  << "d174ab98d277d9f5a5611c2c9f419d9f";
    QTest::newRow("80 cifras") << QByteArray("1234567890123456789012345678901234567890"
                                             "1234567890123456789012345678901234567890")
                               << "57edf4a22be3c955ac49da2e2107b67a";

    // Alrededor de las longitudes en que el relleno pide un bloque más.
    QTest::newRow("55") << QByteArray(55, 'a') << "ef1772b6dff9a122358552954ad0df65";
    // At 55 bytes the 0x80 marker and the 8-byte length still fit one 64-byte block (55+1+8=64).
    // At 56 they do not, so the padding spills into a second block. The pairs 63/64/65 and 119/120
    // test the same boundaries one block later.
    QTest::newRow("56") << QByteArray(56, 'a') << "3b0c8ac703f828b04c6c197006d17218";
    QTest::newRow("63") << QByteArray(63, 'a') << "b06521f39153d618550606be297466d5";
    QTest::newRow("64") << QByteArray(64, 'a') << "014842d480b571495a4a0363793f7367";
    QTest::newRow("65") << QByteArray(65, 'a') << "c743a45e0d2e6a95cb859adae0248435";
    QTest::newRow("119") << QByteArray(119, 'a') << "8a7bd0732ed6a28ce75f6dabc90e1613";
    QTest::newRow("120") << QByteArray(120, 'a') << "5f61c0ccad4cac44c75ff505e1f1e537";
    QTest::newRow("128") << QByteArray(128, 'a') << "e510683b3f5ffe4093d021808bc6ff70";

    // Los NUL cuentan: se resume el texto entero, no hasta el primer NUL.
    QTest::newRow("NUL solo") << QByteArray(1, '\0') << "93b885adfe0da089cdf634904fd59f71";
    // The length 5 is given explicitly; without it the array would stop at the NUL and hash only
    // "ab".
    QTest::newRow("NUL dentro") << QByteArray("ab\0cd", 5) << "5d622b3d4d8cc07754fd386e7f29326e";
    QTest::newRow("256 bytes") << bytes(todosLosBytes()) << "e2c865db4162bed963bfaa9ef6ac18f0";
}

void tst_MD5::digestoConocido()
{
    QFETCH(QByteArray, mensaje);
    QFETCH(QString, digesto);

    // Built with the explicit size so NULs reach both md5 and the constructor.
    const std::string texto(mensaje.constData(), static_cast<size_t>(mensaje.size()));
    QCOMPARE(QString::fromStdString(md5(texto)), digesto);
    QCOMPARE(QString::fromStdString(MD5(texto).DigestoHex()), digesto);

    MD5 porPartes;
    // A single Actualizar with the whole message, given as a pointer and a 32-bit length, must
    // match the one-shot paths.
    porPartes.Actualizar(mensaje.constData(), static_cast<uint32_t>(mensaje.size()));
    QCOMPARE(QString::fromStdString(porPartes.Finalizar().DigestoHex()), digesto);
}

void tst_MD5::porTrozos_data()
{
    QTest::addColumn<QList<int>>("trozos");

    // Each list is a cycle of chunk sizes repeated until the 768 bytes run out. With 60 then 140,
    // the first chunk leaves 60 bytes buffered, and the next one supplies 4 to close that block,
    // 128 for two whole blocks, and 8 left over. The zeros exercise empty updates between real
    // ones.
    QTest::newRow("de 1 en 1") << QList<int> {1};
    QTest::newRow("de 3 en 3") << QList<int> {3};
    QTest::newRow("63") << QList<int> {63};
    QTest::newRow("64") << QList<int> {64};
    QTest::newRow("65") << QList<int> {65};
    QTest::newRow("vacios entre medias") << QList<int> {0, 10, 0, 54, 0, 1};
    QTest::newRow("cierra un bloque y pasa dos enteros") << QList<int> {60, 140};
    QTest::newRow("irregular") << QList<int> {7, 57, 1, 128, 2};
}

// Trocear el mensaje de cualquier forma da el mismo resumen que darlo entero.
void tst_MD5::porTrozos()
{
    QFETCH(QList<int>, trozos);

    std::string mensaje;
    for (int i = 0; i < 3; i++)
        mensaje += todosLosBytes(); // 768 bytes
    const std::string esperado = md5(mensaje);

    MD5 resumen;
    size_t pos = 0;
    int k = 0;
    while (pos < mensaje.size()) {
        // The chunk size cycles through the list using k modulo its length and is clipped to what
        // remains, so the last chunk may be shorter. A zero size adds nothing but still advances
        // k.
        const size_t n = std::min<size_t>(
                static_cast<size_t>(trozos[k % trozos.size()]), mensaje.size() - pos);
        resumen.Actualizar(reinterpret_cast<const unsigned char *>(mensaje.data() + pos),
                static_cast<uint32_t>(n));
        pos += n;
        k++;
    }
    QCOMPARE(resumen.Finalizar().DigestoHex(), esperado);
}

void tst_MD5::millonDeLetras()
{
    const std::string mil(1000, 'a');
    MD5 resumen;
    // A thousand updates of 1000 bytes give a million bytes in all. This digest must equal the
    // one-shot digest of the same million 'a' characters.
    for (int i = 0; i < 1000; i++)
        resumen.Actualizar(mil.data(), static_cast<uint32_t>(mil.size()));
    QCOMPARE(resumen.Finalizar().DigestoHex(), std::string("7707d6ae4e027c70eea2a935c2296f21"));
    QCOMPARE(md5(std::string(1000000, 'a')), std::string("7707d6ae4e027c70eea2a935c2296f21"));
}

void tst_MD5::cicloDeVida()
{
    MD5 resumen;
    // A fresh object reports an empty hex string. So does one that has only been updated, because
    // the digest exists only after Finalizar.
    QCOMPARE(resumen.DigestoHex(), std::string());

    resumen.Actualizar("abc", 3);
    QCOMPARE(resumen.DigestoHex(), std::string());

    const std::string hex = resumen.Finalizar().DigestoHex();
    QCOMPARE(hex, std::string("900150983cd24fb0d6963f7d28e17f72"));

    // Una vez finalizado el resumen ya no cambia.
    resumen.Finalizar();
    QCOMPARE(resumen.DigestoHex(), hex);
    // Bytes added after finalising are not mixed in, and a further Finalizar still yields the
    // digest of "abc".
    resumen.Actualizar("mas bytes", 9);
    resumen.Finalizar();
    QCOMPARE(resumen.DigestoHex(), hex);
}

void tst_MD5::salidaYCalculo()
{
    std::ostringstream salida;
    // Streaming an object writes its hex digest. A default-constructed, unfinalised MD5 writes
    // nothing, which is why the expected text ends right after the bar.
    salida << MD5(std::string("abc")) << "|" << MD5();
    QCOMPARE(salida.str(), std::string("900150983cd24fb0d6963f7d28e17f72|"));

    // CalcularMD5 no depende del estado de la instancia sobre la que se llama.
    MD5 usado;
    usado.Actualizar("xyz", 3);
    QCOMPARE(usado.CalcularMD5("abc"), std::string("900150983cd24fb0d6963f7d28e17f72"));
    usado.Finalizar();
    // The std::string has an explicit length of 5, so the NUL is kept and the result must match
    // the vector for the NUL-containing text.
    QCOMPARE(usado.CalcularMD5(std::string("ab\0cd", 5)),
            std::string("5d622b3d4d8cc07754fd386e7f29326e"));
    // The instance still holds the digest of "xyz", so CalcularMD5 neither reset nor fed the
    // object's own state.
    QCOMPARE(usado.DigestoHex(), md5("xyz"));
}

void tst_MD5::cifrarXOR_data()
{
    QTest::addColumn<QByteArray>("datos");
    QTest::addColumn<QByteArray>("clave");
    QTest::addColumn<QByteArray>("esperado");

    // Key bytes repeat over the data: 0x40 at index 3 meets key byte 0x01 again and gives 0x41.
    QTest::newRow("clave de tres sobre siete")
            << QByteArray("\x10\x20\x30\x40\x50\x60\x70") << QByteArray("\x01\x02\x03")
            << QByteArray("\x11\x22\x33\x41\x52\x63\x71");
    // Space is 0x20, and 'a' (0x61) XOR 0x20 gives 'A' (0x41).
    QTest::newRow("clave de un byte") << QByteArray("abc") << QByteArray(" ") << QByteArray("ABC");
    // With an empty key the data is expected back unchanged, including its NUL and 0xFF bytes.
    QTest::newRow("clave vacia") << QByteArray("texto\0\xFF", 7) << QByteArray()
                                 << QByteArray("texto\0\xFF", 7);
    QTest::newRow("datos vacios") << QByteArray() << QByteArray("clave") << QByteArray();
    // Only the first two key bytes are used: 0x61^0x01 and 0x62^0x02 both give 0x60.
    QTest::newRow("clave mas larga")
            << QByteArray("ab") << QByteArray("\x01\x02\x03\x04") << QByteArray("\x60\x60");
    QTest::newRow("misma longitud")
            << QByteArray("abcd") << QByteArray("\x01\x01\x01\x01") << QByteArray("`cbe");
    // 'c' and 'l' meet themselves in the key and cancel to NUL, so the result has to be handled by
    // length, not as a C string.
    QTest::newRow("da NUL") << QByteArray("clave") << QByteArray("cl")
                            << QByteArray("\0\0\x02\x1A\x06", 5);
    QTest::newRow("bytes altos") << QByteArray("\x80\xFF\x00\x7F", 4) << QByteArray("\xFF")
                                 << QByteArray("\x7F\x00\xFF\x80", 4);
    // A NUL key byte passes its data byte through unchanged, while 0x01 turns 'b' into 'c' and 'd'
    // into 'e'.
    QTest::newRow("NUL en la clave")
            << QByteArray("abcd") << QByteArray("\0\x01", 2) << QByteArray("acce");
}

void tst_MD5::cifrarXOR()
{
    QFETCH(QByteArray, datos);
    QFETCH(QByteArray, clave);
    QFETCH(QByteArray, esperado);

    const MD5 md5;
    // QByteArray::toStdString copies by size, so a key with embedded NULs reaches CifrarXOR
    // intact.
    const QByteArray resultado = md5.CifrarXOR(datos, clave.toStdString());
    QCOMPARE(resultado, esperado);
    // The output length must equal the input length whatever the key length is.
    QCOMPARE(resultado.size(), datos.size());
}

void tst_MD5::cifrarXORSeDeshace_data()
{
    QTest::addColumn<QByteArray>("clave");

    QTest::newRow("un byte") << QByteArray("k");
    QTest::newRow("corta") << QByteArray("secreto");
    QTest::newRow("potencia de dos") << QByteArray("0123456789abcdef");
    // The 1000-byte key is longer than the 763 bytes of data, so only its prefix is used.
    QTest::newRow("mas larga que los datos") << QByteArray(1000, 'z');
    QTest::newRow("todos los bytes") << bytes(todosLosBytes());
}

// La misma llamada cifra y descifra.
void tst_MD5::cifrarXORSeDeshace()
{
    QFETCH(QByteArray, clave);

    QByteArray datos;
    for (int i = 0; i < 3; i++)
        datos += bytes(todosLosBytes());
    datos.chop(5); // 763 bytes, no múltiplo de ninguna clave

    const MD5 md5;
    const std::string k = clave.toStdString();
    const QByteArray cifrado = md5.CifrarXOR(datos, k);
    QCOMPARE(cifrado.size(), datos.size());
    for (qsizetype i = 0; i < datos.size(); i++)
        QCOMPARE(cifrado[i], char(datos[i] ^ clave[i % clave.size()]));
    // Applying the same key again restores the original, since x ^ k ^ k == x.
    QCOMPARE(md5.CifrarXOR(cifrado, k), datos);
}

QTEST_APPLESS_MAIN(tst_MD5)
#include "tst_md5.moc"
