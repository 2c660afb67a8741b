/*
 * Exercises COLLECTION, a tree node that carries a number, a text, a small type tag and an ordered
 * list of child nodes. Setting a text derives the number from the text's leading integer, and
 * setting a number derives its decimal text. Adding a child makes the node report itself as a list
 * while it keeps its own text and number. Removal, deep copies (including a node copied into
 * itself and a child copied into its parent), clearing and out-of-range lookups are checked
 * against the states these cases expect. Iguales compares two trees recursively, and Ejemplo
 * builds the mixed tree that several cases start from.
 */
#include "collection.h"

#include <QtTest>

#include <climits>
#include <string>

// QTest runs every private slot as a test case; a slot ending in _data fills a table, and its rows
// run one by one through the slot of the same name, which reads them with QFETCH.
class tst_Collection final : public QObject
{
    Q_OBJECT

private:
    // Compara dos árboles campo a campo y tipo a tipo.
    static bool Iguales(const COLLECTION &a, const COLLECTION &b)
    {
        // Counts are compared before recursing, so b.Item(k) in the loop stays inside b's
        // children; tipo is compared too, so a text node and a list with the same text differ.
        if (a.numero != b.numero || a.texto != b.texto || a.tipo != b.tipo
                || a.Cantidad() != b.Cantidad())
            return false;
        // Recursion depth equals the depth of the tree.
        for (unsigned int k = 0; k < a.Cantidad(); ++k)
            if (!Iguales(*a.Item(k), *b.Item(k)))
                return false;
        return true;
    }

    // Árbol con listas anidadas, textos y números.
    static void Ejemplo(COLLECTION &raiz)
    {
        raiz.AgregarNumero(7);
        raiz.AgregarTexto("uno");
        // The list child starts with the two text items "a" and "b".
        raiz.AgregarLista({"a", "b"});
        // Appending -3 gives that list three children, the count the copy test later expects of
        // fuente.Item(2).
        raiz.Item(2)->AgregarNumero(-3);
        // Adding a child turns the text node "a" into a list while it keeps its text.
        raiz.Item(2)->Item(0)->AgregarNumero(99); // hijo bajo un nodo de texto
        // Setting the text afterwards puts tipo back to 1 but leaves the child 99 in place, so the
        // tree holds a text node with children.
        raiz.Item(2)->Item(0)->PonerTexto("a2");
    }

private slots:
    // A default node counts as a list with tipo 0, empty text, number 0 and no children, and both
    // lookups return nullptr even for index 0.
    void nodoNuevo()
    {
        COLLECTION c;
        QVERIFY(c.EsLista());
        QCOMPARE(c.Cantidad(), 0u);
        QVERIFY(c.Item(0) == nullptr);
        QVERIFY(c.ItemEn(0) == nullptr);
        QCOMPARE(c.numero, 0);
        QCOMPARE(c.texto, std::string());
        QCOMPARE(c.tipo, int16_t(0));
    }

    void ponerTexto_data()
    {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<int>("numero");
        // The number is read from the leading integer of the text: "12abc" gives 12, a leading
        // space and sign are accepted, text without digits or empty text gives 0, and a value past
        // the int range stops at INT_MAX.
        QTest::newRow("cifras y letras") << QByteArray("12abc") << 12;
        QTest::newRow("sin cifras") << QByteArray("abc") << 0;
        QTest::newRow("espacio y signo") << QByteArray(" -7") << -7;
        QTest::newRow("vacío") << QByteArray("") << 0;
        QTest::newRow("desborda") << QByteArray("99999999999") << INT_MAX;
    }
    void ponerTexto()
    {
        QFETCH(QByteArray, texto);
        QFETCH(int, numero);
        COLLECTION c;
        c.PonerTexto(texto.toStdString());
        QCOMPARE(c.texto, texto.toStdString());
        QCOMPARE(c.numero, numero);
        // A text value sets tipo 1, which no longer counts as a list.
        QCOMPARE(c.tipo, int16_t(1));
        QVERIFY(!c.EsLista());
    }

    void ponerNumero_data()
    {
        QTest::addColumn<int>("numero");
        QTest::addColumn<QByteArray>("texto");
        QTest::newRow("negativo") << -5 << QByteArray("-5");
        QTest::newRow("cero") << 0 << QByteArray("0");
        // INT_MIN must turn into its full decimal text, "-2147483648".
        QTest::newRow("mínimo") << INT_MIN << QByteArray("-2147483648");
    }
    void ponerNumero()
    {
        QFETCH(int, numero);
        QFETCH(QByteArray, texto);
        COLLECTION c;
        c.PonerNumero(numero);
        QCOMPARE(c.numero, numero);
        QCOMPARE(c.texto, texto.toStdString());
        // A number value sets tipo 2.
        QCOMPARE(c.tipo, int16_t(2));
    }

    // A text node that receives a child reports itself as a list but keeps the text "42x" and the
    // number 42 read from it.
    void agregarANodoDeTextoLoHaceLista()
    {
        COLLECTION c;
        c.PonerTexto("42x");
        c.AgregarNumero(1);
        QVERIFY(c.EsLista());
        QCOMPARE(c.texto, std::string("42x"));
        QCOMPARE(c.numero, 42);
        QCOMPARE(c.Cantidad(), 1u);
        // Poner un valor no quita los hijos.
        c.PonerNumero(3);
        // tipo follows the last value set while the children stay, so the tag and the child list
        // change independently.
        QCOMPARE(c.Cantidad(), 1u);
        QCOMPARE(c.tipo, int16_t(2));
    }

    // Each typed add appends one child: a text child gets tipo 1 and a number parsed from it ("8
    // ok" gives 8), a number child gets tipo 2 and its decimal text, and a list child holds one
    // text item per string, or none for an empty list.
    void agregadosTipados()
    {
        COLLECTION c;
        c.AgregarTexto("8 ok");
        c.AgregarNumero(-12);
        c.AgregarLista({"x", "y", "z"});
        c.AgregarLista({});
        QCOMPARE(c.Cantidad(), 4u);
        QCOMPARE(c.Item(0)->tipo, int16_t(1));
        QCOMPARE(c.Item(0)->numero, 8);
        QCOMPARE(c.Item(1)->tipo, int16_t(2));
        QCOMPARE(c.Item(1)->texto, std::string("-12"));
        const COLLECTION *lista = c.Item(2);
        QVERIFY(lista->EsLista());
        QCOMPARE(lista->Cantidad(), 3u);
        QCOMPARE(lista->Item(0)->texto, std::string("x"));
        QCOMPARE(lista->Item(2)->texto, std::string("z"));
        QCOMPARE(lista->Item(2)->tipo, int16_t(1));
        QVERIFY(c.Item(3)->EsLista());
        QCOMPARE(c.Item(3)->Cantidad(), 0u);
    }

    void itemFueraDeRango_data()
    {
        QTest::addColumn<int>("indice");
        // Item takes unsigned, so -1 reaches it as UINT_MAX and INT_MIN as 2147483648, both past
        // the two children; ItemEn takes the int itself and must also reject the negatives.
        QTest::newRow("la cantidad") << 2;
        QTest::newRow("menos uno") << -1;
        QTest::newRow("mínimo") << INT_MIN;
    }
    void itemFueraDeRango()
    {
        QFETCH(int, indice);
        COLLECTION c;
        c.AgregarNumero(1);
        c.AgregarNumero(2);
        QVERIFY(c.Item(static_cast<unsigned int>(indice)) == nullptr);
        QVERIFY(c.ItemEn(indice) == nullptr);
        // An index inside the range still resolves, so the nullptr results above come from the
        // range checks.
        QCOMPARE(c.ItemEn(1)->numero, 2);
    }

    void quitar_data()
    {
        QTest::addColumn<int>("indice");
        QTest::addColumn<QByteArray>("queda");
        // Removing keeps the order of the rest; an index equal to the count, or -1 cast to
        // UINT_MAX, removes nothing.
        QTest::newRow("primero") << 0 << QByteArray("bc");
        QTest::newRow("medio") << 1 << QByteArray("ac");
        QTest::newRow("último") << 2 << QByteArray("ab");
        QTest::newRow("la cantidad") << 3 << QByteArray("abc");
        QTest::newRow("menos uno") << -1 << QByteArray("abc");
    }
    void quitar()
    {
        QFETCH(int, indice);
        QFETCH(QByteArray, queda);
        COLLECTION c;
        c.AgregarTexto("a");
        c.AgregarTexto("b");
        c.AgregarTexto("c");
        // The node's own text and number are set directly, so the checks below show that Quitar
        // touches only the children.
        c.texto = "t";
        c.numero = 5;
        c.Quitar(static_cast<unsigned int>(indice));
        std::string hay;
        for (unsigned int k = 0; k < c.Cantidad(); ++k)
            hay += c.Item(k)->texto;
        QCOMPARE(hay, queda.toStdString());
        QCOMPARE(c.texto, std::string("t"));
        QCOMPARE(c.numero, 5);
        QVERIFY(c.EsLista());
    }

    // Removing the last child leaves tipo and texto as PonerTexto set them; the node is not reset
    // to a fresh list.
    void quitarElUnicoHijoMantieneElTipo()
    {
        COLLECTION c;
        c.AgregarNumero(1);
        c.PonerTexto("9");
        c.Quitar(0);
        QCOMPARE(c.Cantidad(), 0u);
        QCOMPARE(c.tipo, int16_t(1));
        QCOMPARE(c.texto, std::string("9"));
    }

    void copiaProfundaIgualEIndependiente()
    {
        COLLECTION fuente;
        Ejemplo(fuente);
        COLLECTION destino;
        destino.PonerTexto("d");
        // The copy is appended as a single child of destino, which had been a text node and now
        // reports itself as a list.
        destino.AgregarCopia(fuente);
        QVERIFY(destino.EsLista());
        QCOMPARE(destino.Cantidad(), 1u);
        QVERIFY(Iguales(*destino.Item(0), fuente));
        // El nodo de texto con hijos conserva su tipo en la copia.
        QCOMPARE(destino.Item(0)->Item(2)->Item(0)->tipo, int16_t(1));
        QCOMPARE(destino.Item(0)->Item(2)->Item(0)->Cantidad(), 1u);

        // Cambiar la copia no toca la fuente, ni al revés.
        destino.Item(0)->Item(2)->Item(0)->PonerTexto("cambiado");
        // Removing "b" from the copy's inner list and adding a child to the copy must leave the
        // source's counts at 3 and 3.
        destino.Item(0)->Item(2)->Quitar(1);
        destino.Item(0)->AgregarNumero(5);
        QCOMPARE(fuente.Item(2)->Item(0)->texto, std::string("a2"));
        QCOMPARE(fuente.Item(2)->Cantidad(), 3u);
        QCOMPARE(fuente.Cantidad(), 3u);
        // In the reverse direction, turning "uno" into 0 in the source leaves the copy's text as
        // it was.
        fuente.Item(1)->PonerNumero(0);
        QCOMPARE(destino.Item(0)->Item(1)->texto, std::string("uno"));
    }

    void copiaDeSiMismo()
    {
        COLLECTION c;
        Ejemplo(c);
        COLLECTION antes;
        antes.AgregarCopia(c);
        // Copying c into itself appends a snapshot of the three children c had before the call, so
        // the new child has 3 children, not 4, and equals the copy taken beforehand.
        c.AgregarCopia(c);
        QCOMPARE(c.Cantidad(), 4u);
        QVERIFY(Iguales(*c.Item(3), *antes.Item(0)));
        QCOMPARE(c.Item(3)->Cantidad(), 3u);
        // Y otra vez, ya con la copia anterior dentro.
        c.AgregarCopia(c);
        // The second self-copy sees four children, the last being the first self-copy, and nests
        // that child with its own 3 children.
        QCOMPARE(c.Cantidad(), 5u);
        QCOMPARE(c.Item(4)->Cantidad(), 4u);
        QCOMPARE(c.Item(4)->Item(3)->Cantidad(), 3u);
    }

    void copiaDeUnHijoEnSuPadre()
    {
        // El hijo copiado vive en el vector que crece: la copia debe terminarse antes.
        COLLECTION c;
        c.AgregarLista({"p", "q"});
        // Each round copies the first child, the list of "p" and "q", so 40 rounds leave 41
        // children, with the last one still holding "q".
        for (int k = 0; k < 40; ++k)
            c.AgregarCopia(*c.Item(0));
        QCOMPARE(c.Cantidad(), 41u);
        QCOMPARE(c.Item(40)->Item(1)->texto, std::string("q"));
    }

    void vaciarDejaUnNodoNuevo()
    {
        COLLECTION c;
        Ejemplo(c);
        c.PonerNumero(77);
        // Vaciar resets the whole node, including the tipo 2 set just before, so the node equals a
        // default one and can be filled again.
        c.Vaciar();
        COLLECTION nuevo;
        QVERIFY(Iguales(c, nuevo));
        QVERIFY(c.EsLista());
        c.AgregarTexto("otra vez");
        QCOMPARE(c.Cantidad(), 1u);
    }

    void arbolGrande()
    {
        COLLECTION c;
        // Copying 200000 children and then clearing the source must leave every copied value in
        // place, text included, because the copy holds its own nodes.
        for (int k = 0; k < 200000; ++k)
            c.AgregarNumero(k);
        COLLECTION copia;
        copia.AgregarCopia(c);
        QCOMPARE(copia.Item(0)->Cantidad(), 200000u);
        QCOMPARE(copia.Item(0)->Item(199999)->numero, 199999);
        c.Vaciar();
        QCOMPARE(copia.Item(0)->Item(5)->texto, std::string("5"));
    }
};

// QTEST_APPLESS_MAIN builds main without creating an application object and runs the slots in
// declaration order; the .moc include supplies the meta-object code that Q_OBJECT needs for a
// class defined in a .cpp file.
QTEST_APPLESS_MAIN(tst_Collection)
#include "tst_collection.moc"
