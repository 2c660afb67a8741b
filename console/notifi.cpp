// NOTIFI: un icono de la bandeja con su etiqueta, su imagen y sus globos.

#include "notifi.h"

#include "consola.h"

#include <QLoggingCategory>
#include <QSystemTrayIcon>

// Traza para las pruebas: QT_LOGGING_RULES="quibzelt.bandeja.debug=true".
Q_LOGGING_CATEGORY(trazaBandeja, "quibzelt.bandeja", QtWarningMsg)

NOTIFI::NOTIFI(CONSOLA *consola, uint numero)
    : QObject(nullptr),
      tipoGlobo(0),
      globoVisible(false),
      bandeja(new QSystemTrayIcon(nullptr)),
      consola(consola),
      numero(numero)
{
}

NOTIFI::~NOTIFI()
{
    // The icon leaves the tray along with its notification.
    QuitarIcono();
}

void NOTIFI::TipoGlobo(int tipo)
{
    // Other values are ignored and the previous type stays; the value is cast straight to
    // QSystemTrayIcon::MessageIcon when the balloon is shown.
    if (tipo >= 0 && tipo <= 3)
        tipoGlobo = tipo;
}

void NOTIFI::Mostrar()
{
    // After QuitarIcono there is no tray icon, so nothing is shown again.
    if (!bandeja)
        return;
    bandeja->setIcon(icono);
    bandeja->setToolTip(etiqueta);
    if (!bandeja->isVisible())
        bandeja->setVisible(true);
    bandeja->setObjectName(QString::number(numero));
    // Una sola conexión aunque se muestre muchas veces: un clic, una llamada.
    if (!conectado) {
        QObject::connect(bandeja, &QSystemTrayIcon::activated, consola, &CONSOLA::iconActivated);
        conectado = true;
    }
    qCDebug(trazaBandeja).noquote() << "icono" << numero << "etiqueta:" << etiqueta;
}

void NOTIFI::MostrarGlobo()
{
    // An empty title and text clear the balloon rather than show a blank one.
    if (tituloGlobo.isEmpty() && textoGlobo.isEmpty()) {
        BorrarGlobo();
        return;
    }
    globoVisible = true;
    if (bandeja)
        bandeja->showMessage(tituloGlobo, textoGlobo,
                             static_cast<QSystemTrayIcon::MessageIcon>(tipoGlobo), 10000);
    qCDebug(trazaBandeja).noquote() << "globo" << numero << tituloGlobo << "|" << textoGlobo;
}

void NOTIFI::BorrarGlobo()
{
    globoVisible = false;
    // Clearing is done by showing an empty message; globoVisible drops to false even when no icon
    // is left.
    if (bandeja)
        bandeja->showMessage(QString(), QString(), QSystemTrayIcon::Information, 10000);
}

void NOTIFI::QuitarIcono()
{
    if (!bandeja)
        return;
    // Hidden before being freed; the null pointer left behind makes Mostrar return early and the
    // balloon methods skip showMessage.
    bandeja->hide();
    delete bandeja;
    bandeja = nullptr;
}
