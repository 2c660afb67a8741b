// Las entradas de los arneses de la consola (peticiones, respuestas del
// repositorio, paquetes): las que alguna vez encontraron un fallo
// (fixtures/fuzz/<arnes>/) y las semillas (fuzz/semillas/<arnes>/), pasadas
// por lo mismo que prueba cada arnés.

#include "../../fuzz/objetivos_consola.h"

#include "../hallazgos_fuzz.h"

namespace {

hallazgos::Objetivo ObjetivoDe(const QString &arnes)
{
    if (arnes == QLatin1String("red"))
        return fuzz::Peticion;
    if (arnes == QLatin1String("repositorio"))
        return fuzz::Repositorio;
    if (arnes == QLatin1String("paquete"))
        return fuzz::Paquete;
    return nullptr;
}

} // namespace

class tst_fuzz_hallazgos_consola final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(icos);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    }

    void entradas_data() { hallazgos::Tabla(ObjetivoDe); }

    void entradas() { hallazgos::Correr(ObjetivoDe); }
};

QTEST_MAIN(tst_fuzz_hallazgos_consola)
#include "tst_fuzz_hallazgos_consola.moc"
