// La caché de programas compilados: claves, copias propias, vaciado y vida
// de las entradas que una ejecución tiene tomadas.

#include "cachescripts.h"
#include "collection.h"
#include "consola_falsa.h"
#include "respuesta.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Una entrada con el formato de la caché: clave, código, cadenas, números.
std::unique_ptr<COLLECTION> Entrada(const std::string &clave, const std::string &linea)
{
    // Four items: the key, a code list holding the given line, then two empty lists. This matches
    // the Cantidad() of 4 checked later.
    auto entrada = std::make_unique<COLLECTION>();
    entrada->AgregarTexto(clave);
    COLLECTION codigo;
    codigo.AgregarTexto(linea);
    entrada->AgregarCopia(codigo);
    COLLECTION vacia;
    entrada->AgregarCopia(vacia);
    entrada->AgregarCopia(vacia);
    return entrada;
}

std::string LineaDe(const COLLECTION *entrada)
{
    return entrada->Item(1)->Item(0)->texto;
}

} // namespace

class tst_interpr_cache final : public QObject
{
    Q_OBJECT

private slots:
    void claveVaciaNoSeGuardaNiSeEncuentra();
    void guardaSuPropiaCopia();
    void buscaLaPrimeraConLaClave();
    void vaciarCacheQuitaLasEntradasDeSuClave();
    void vaciarCacheNoLiberaLaEntradaTomada();
    void paginaQueVaciaSuEntradaNoHaceCrecerLaCache();
    void vaciarCachesNoLiberaLaEntradaTomada();
    void variosHilosALaVez();
    void rutaCanonica_data();
    void rutaCanonica();
    void vaciarConOtraFormaDeLaRuta();
};

void tst_interpr_cache::claveVaciaNoSeGuardaNiSeEncuentra()
{
    CACHESCRIPTS cache;
    // An empty key and a null entry are both refused, and nothing is stored.
    QVERIFY(!cache.tenCache(Entrada("", "#echo 1").get()));
    QVERIFY(!cache.tenCache(nullptr));
    QCOMPARE(cache.Cantidad(), 0u);
    QVERIFY(cache.tenCache(Entrada("/a.qsc", "#echo 1").get()));
    // La clave vacía no encuentra nada ni vacía nada.
    QVERIFY(!cache.hayCache(""));
    QVERIFY(!cache.tomarCache(""));
    // Removing by the empty key removes nothing, so the count stays at 1.
    cache.VaciarCache("");
    QCOMPARE(cache.Cantidad(), 1u);
}

void tst_interpr_cache::guardaSuPropiaCopia()
{
    CACHESCRIPTS cache;
    auto mia = Entrada("/a.qsc", "#echo 1");
    QVERIFY(cache.tenCache(mia.get()));
    // Editing the caller's entry after storing it leaves the stored one unchanged, as the checks
    // below show.
    mia->Item(1)->Item(0)->PonerTexto("#echo 2");
    COLLECTION *guardada = cache.hayCache("/a.qsc");
    QVERIFY(guardada);
    QVERIFY(guardada != mia.get());
    QCOMPARE(LineaDe(guardada), std::string("#echo 1"));
    QCOMPARE(guardada->Cantidad(), 4u);
    QVERIFY(guardada->EsLista());
    // Siempre la entrada guardada misma, no una copia nueva por consulta.
    QCOMPARE(cache.hayCache("/a.qsc"), guardada);
    QCOMPARE(cache.tomarCache("/a.qsc").get(), guardada);
    // Lookup is exact: a different case or a trailing space finds nothing.
    QVERIFY(!cache.hayCache("/A.qsc"));
    QVERIFY(!cache.hayCache("/a.qsc "));
}

void tst_interpr_cache::buscaLaPrimeraConLaClave()
{
    CACHESCRIPTS cache;
    QVERIFY(cache.tenCache(Entrada("/a.qsc", "primera").get()));
    // A duplicate key is stored as a second entry rather than replacing the first. The lookup
    // returns the one inserted first.
    QVERIFY(cache.tenCache(Entrada("/a.qsc", "segunda").get()));
    QCOMPARE(cache.Cantidad(), 2u);
    QCOMPARE(LineaDe(cache.hayCache("/a.qsc")), std::string("primera"));
}

void tst_interpr_cache::vaciarCacheQuitaLasEntradasDeSuClave()
{
    CACHESCRIPTS cache;
    QVERIFY(cache.tenCache(Entrada("/a.qsc", "vieja").get()));
    QVERIFY(cache.tenCache(Entrada("/home/x/.ZeltZelt/a.qsc", "otra clave").get()));
    QVERIFY(cache.tenCache(Entrada("/a.qsc", "repetida").get()));
    // Both entries with this key are removed, leaving the other key alone. A later insert with the
    // same key is found again.
    cache.VaciarCache("/a.qsc");
    QVERIFY(!cache.hayCache("/a.qsc"));
    QCOMPARE(cache.Cantidad(), 1u);
    QCOMPARE(LineaDe(cache.hayCache("/home/x/.ZeltZelt/a.qsc")), std::string("otra clave"));
    QVERIFY(cache.tenCache(Entrada("/a.qsc", "nueva").get()));
    QCOMPARE(cache.Cantidad(), 2u);
    QCOMPARE(LineaDe(cache.hayCache("/a.qsc")), std::string("nueva"));
    cache.VaciarCaches();
    QCOMPARE(cache.Cantidad(), 0u);
    QVERIFY(!cache.hayCache("/home/x/.ZeltZelt/a.qsc"));
}

void tst_interpr_cache::vaciarCacheNoLiberaLaEntradaTomada()
{
    CACHESCRIPTS cache;
    QVERIFY(cache.tenCache(Entrada("/a.qsc", "#echo 1").get()));
    // tomarCache shares ownership, so the taken entry outlives its removal from the cache.
    std::shared_ptr<COLLECTION> tomada = cache.tomarCache("/a.qsc");
    cache.VaciarCache("/a.qsc");
    QCOMPARE(cache.Cantidad(), 0u);
    QCOMPARE(LineaDe(tomada.get()), std::string("#echo 1"));
}

void tst_interpr_cache::paginaQueVaciaSuEntradaNoHaceCrecerLaCache()
{
    // Vacía su propia entrada a mitad de la ejecución y sigue ejecutándose
    // desde ella; la compilación de AddressSanitizer vigila que siga viva.
    CONSOLA_FALSA consola;
    consola.scripts["/otra.qsc"] = "#echo \"o\";";
    consola.scripts["/p.qsc"] = "#haz n #UINT;\n#pon n = 1;\n#sincache \"/p.qsc\";\n"
                                "#ruta \"/otra.qsc\";\n#pon n = n + 1;\n#echo n;";
    // Caching "/otra.qsc" first keeps the count at 1. Each run of "/p.qsc" drops its own entry,
    // calls the cached route and still prints "2", so it ran to the end. Its entry is not put
    // back, and nothing accumulates over 10000 runs.
    consola.InterpretarRutaParcial("/otra.qsc", "", true);
    for (int i = 0; i < 10000; ++i) {
        QCOMPARE(consola.InterpretarRutaParcial("/p.qsc", "", true), std::string("2"));
        QCOMPARE(consola.cache.Cantidad(), 1u);
    }
    QVERIFY(consola.cache.hayCache("/otra.qsc"));
    QVERIFY(!consola.cache.hayCache("/p.qsc"));
}

void tst_interpr_cache::vaciarCachesNoLiberaLaEntradaTomada()
{
    CACHESCRIPTS cache;
    QVERIFY(cache.tenCache(Entrada("/a.qsc", "#echo 1").get()));
    std::shared_ptr<COLLECTION> tomada = cache.tomarCache("/a.qsc");
    cache.VaciarCache("/a.qsc");
    cache.VaciarCaches();
    QCOMPARE(cache.Cantidad(), 0u);
    // La compilación de AddressSanitizer lo comprueba: la entrada sigue viva.
    QCOMPARE(LineaDe(tomada.get()), std::string("#echo 1"));
}

void tst_interpr_cache::variosHilosALaVez()
{
    CACHESCRIPTS cache;
    // Each entry's line equals its key, so a mismatch means a lookup returned a wrong or damaged
    // entry. The flag is atomic because three threads write it.
    std::atomic<bool> fallo {false};
    auto trabajo = [&](int semilla) {
        for (int i = 0; i < 2000; ++i) {
            // Seven keys are shared by all threads: with semilla 3 and i = 5, (5 + 3) % 7 = 1
            // gives "/s1.qsc".
            const std::string clave = "/s" + std::to_string((i + semilla) % 7) + ".qsc";
            if (i % 3 == 0)
                cache.tenCache(Entrada(clave, clave).get());
            if (auto entrada = cache.tomarCache(clave)) {
                if (LineaDe(entrada.get()) != clave)
                    fallo = true;
            }
            if (i % 97 == 0)
                cache.VaciarCaches();
            if (i % 53 == 0)
                cache.VaciarCache(clave);
        }
    };
    std::thread uno(trabajo, 0);
    std::thread dos(trabajo, 3);
    // The main thread runs the same work, alongside the two spawned threads, before joining them.
    trabajo(5);
    uno.join();
    dos.join();
    QVERIFY(!fallo);
}

void tst_interpr_cache::rutaCanonica_data()
{
    // Repeated slashes collapse and "." components are dropped. A trailing slash is kept, and
    // names that merely contain dots are left alone.
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<QString>("canonica");
    QTest::newRow("ya canónica") << "/casa/.ZeltZelt/sitio/t.qsc"
                                 << "/casa/.ZeltZelt/sitio/t.qsc";
    QTest::newRow("barras de más") << "//casa///sitio//t.qsc"
                                   << "/casa/sitio/t.qsc";
    QTest::newRow("puntos") << "/./casa/./sitio/././t.qsc"
                            << "/casa/sitio/t.qsc";
    QTest::newRow("mezcla") << "/.//casa/.//./sitio//./t.qsc"
                            << "/casa/sitio/t.qsc";
    QTest::newRow("punto al final") << "/casa/sitio/."
                                    << "/casa/sitio";
    QTest::newRow("carpeta") << "/casa//sitio//"
                             << "/casa/sitio/";
    QTest::newRow("nombres con puntos") << "/a/.b/..c/.d./t.qsc"
                                        << "/a/.b/..c/.d./t.qsc";
    QTest::newRow("solo barras") << "///"
                                 << "/";
    QTest::newRow("vacía") << ""
                           << "";
    QTest::newRow("ruta de una ruta") << "/init.qsc"
                                      << "/init.qsc";
}

void tst_interpr_cache::rutaCanonica()
{
    QFETCH(QString, ruta);
    QFETCH(QString, canonica);
    QCOMPARE(QString::fromStdString(RutaCanonica(ruta.toStdString())), canonica);
}

void tst_interpr_cache::vaciarConOtraFormaDeLaRuta()
{
    // La entrada de una petición se vacía con cualquier forma de su camino;
    // las de las rutas se guardan y se vacían por su texto tal cual.
    CONSOLA_FALSA consola;
    QVERIFY(consola.tenCache(Entrada("/casa/sitio/t.qsc", "peticion").get()));
    QVERIFY(consola.tenCache(Entrada("//t.qsc", "ruta").get()));
    // "/casa//./sitio/t.qsc" becomes "/casa/sitio/t.qsc" in canonical form, which removes the
    // request entry.
    consola.VaciarCache("/casa//./sitio/t.qsc");
    QVERIFY(!consola.hayCache("/casa/sitio/t.qsc"));
    // "/t.qsc" does not match the stored text "//t.qsc", so that entry survives until it is
    // removed by its exact text.
    consola.VaciarCache("/t.qsc");
    QVERIFY(consola.hayCache("//t.qsc"));
    consola.VaciarCache("//t.qsc");
    QCOMPARE(consola.cache.Cantidad(), 0u);
}

QTEST_APPLESS_MAIN(tst_interpr_cache)
#include "tst_interpr_cache.moc"
