// Coste de una entrada del registro según cuántas hay ya, con la consola
// oculta (lo normal: vive en la bandeja), a la vista, y oculta otra vez tras
// verse con entradas abiertas.
//   build/bench/bench_consola_registro [entradas [entradas a la vista]]

#include "consola.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>

#include <cstdio>
#include <string>

static void Medir(bool visible, int total, int abiertasAntes = 0)
{
    CONSOLA consola;
    QTreeWidget *arbol = consola.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
    if (abiertasAntes > 0) {
        consola.setVisible(true);
        for (int i = 0; i < abiertasAntes; ++i) {
            consola.RegistrarEvento("Quib(Zelt)", "TCP:80:uri", "/antes");
            if (i % 64 == 0)
                QCoreApplication::processEvents();
        }
        while (arbol->topLevelItemCount() < abiertasAntes)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    consola.setVisible(visible);
    QCoreApplication::processEvents();
    const int iniciales = arbol->topLevelItemCount();
    std::printf("consola %s\n", visible      ? "a la vista"
                                 : abiertasAntes ? "oculta tras verse, con entradas abiertas"
                                                 : "oculta");
    int hechas = 0;
    for (int tramo = total / 8; hechas < total; tramo *= 2) {
        QElapsedTimer reloj;
        reloj.start();
        qint64 vueltaMasLarga = 0;
        int n = 0;
        // Como una petición: unas cuantas entradas y una vuelta del bucle de eventos.
        for (; n < tramo && hechas + n < total; n += 8) {
            for (int k = 0; k < 8; ++k)
                consola.RegistrarEvento("Quib(Zelt)", "TCP:80:uri",
                                        "/index.html?a=" + std::to_string(hechas + n + k));
            const qint64 antes = reloj.nsecsElapsed();
            QCoreApplication::processEvents();
            vueltaMasLarga = std::max(vueltaMasLarga, reloj.nsecsElapsed() - antes);
        }
        hechas += n;
        // Lo que aún espera su turno también cuenta: hasta que todo está en el árbol.
        const int esperadas = std::min<int>(hechas + iniciales, int(CONSOLA::limiteRegistro));
        while (arbol->topLevelItemCount() < esperadas) {
            const qint64 antes = reloj.nsecsElapsed();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            vueltaMasLarga = std::max(vueltaMasLarga, reloj.nsecsElapsed() - antes);
        }
        std::printf("  hasta %6d entradas: %8.1f us por entrada, vuelta más larga %6.1f ms\n",
                    hechas, reloj.nsecsElapsed() / 1e3 / n, vueltaMasLarga / 1e6);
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
    const int aLaVista = argc > 2 ? std::atoi(argv[2]) : total / 8;
    Medir(true, aLaVista);
    Medir(false, total / 2, aLaVista);
    return 0;
}
