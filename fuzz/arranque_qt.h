#pragma once

// La aplicación de los arneses de la consola: sin pantalla y sin mensajes de
// depuración, creada una vez antes de la primera entrada.

#include <QApplication>
#include <QtGlobal>

namespace fuzz {

inline void ArrancarQt(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static int cuenta = 1;
    static char *args[] = {(*argv)[0], nullptr};
    (void)argc;
    new QApplication(cuenta, args);
}

} // namespace fuzz
