// Coste de una entrada del registro según cuántas hay ya, con la consola
// oculta (lo normal: vive en la bandeja) y a la vista.
//   build/bench/bench_consola_registro [entradas]

#include "consola.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

static void Medir(bool visible, int total)
{
    CONSOLA consola;
    consola.setVisible(visible);
    std::printf("consola %s\n", visible ? "a la vista" : "oculta");
    int hechas = 0;
    for (int tramo = total / 8; hechas < total; tramo *= 2) {
        QElapsedTimer reloj;
        reloj.start();
        int n = 0;
        // Como una petición: unas cuantas entradas y una vuelta del bucle de eventos.
        for (; n < tramo && hechas + n < total; n += 8) {
            for (int k = 0; k < 8; ++k)
                consola.RegistrarEvento("Quib(Zelt)", "TCP:80:uri",
                                        "/index.html?a=" + std::to_string(hechas + n + k));
            QCoreApplication::processEvents();
        }
        hechas += n;
        std::printf("  hasta %6d entradas: %8.1f us por entrada\n", hechas,
                    reloj.nsecsElapsed() / 1e3 / n);
    }
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir casa;
    qputenv("HOME", casa.path().toLocal8Bit());
    qputenv("TMPDIR", casa.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", casa.path().toLocal8Bit());
    QFile::setPermissions(casa.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
    QApplication aplicacion(argc, argv);
    Q_INIT_RESOURCE(icos);
    const int total = argc > 1 ? std::atoi(argv[1]) : 40000;
    Medir(false, total);
    Medir(true, total / 8);
    return 0;
}
