// Las entradas de los arneses de fuzz/: las que alguna vez encontraron un
// fallo (fixtures/fuzz/<arnes>/) y las semillas (fuzz/semillas/; las de los
// guiones, en qsc/, van al compilador y a la ejecución), pasadas por lo
// mismo que prueba cada arnés. Con la compilación de
// AddressSanitizer y UBSan, un fallo que vuelva se ve aquí.

#include "../../fuzz/limite_memoria.h"

#include "esperar.h"

#include "../hallazgos_fuzz.h"

// "#espera" no espera aquí (ni en los arneses): un hallazgo que espera mil
// veces no puede colgar la prueba.
void Esperar(int) { }

namespace {

hallazgos::Objetivo ObjetivoDe(const QString &arnes)
{
    if (arnes == QLatin1String("compilar"))
        return fuzz::Compilar;
    if (arnes == QLatin1String("sentenciar"))
        return fuzz::Sentenciar;
    if (arnes == QLatin1String("decodificar"))
        return fuzz::Decodificar;
    if (arnes == QLatin1String("ejecutar"))
        return fuzz::Ejecutar;
    return nullptr;
}

} // namespace

class tst_fuzz_hallazgos final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    }

    void entradas_data() { hallazgos::Tabla(ObjetivoDe); }

    void entradas() { hallazgos::Correr(ObjetivoDe); }
};

QTEST_APPLESS_MAIN(tst_fuzz_hallazgos)
#include "tst_fuzz_hallazgos.moc"
