// El banco de pruebas de la ventana: las etapas del lenguaje sobre el texto
// del editor ("VEK") y el probador de notificaciones ("Entorno").

#include "consola.h"

#include "compilador.h"
#include "latin1.h"
#include "notifi.h"
#include "sentencia.h"
#include "ui_widget.h"

#include <QImage>
#include <QPixmap>

// Connects the console window's test panel to the language stages and to the notification slots.
// In the "VEK" section, the editor text is converted with aBytes and passed to SENTENCIA,
// COMPILADOR or the interpreter, and each result is converted back with aTexto into the second
// editor. In the "Entorno" section, the slider value is an index into notificaciones.
// sliderEntornoMoved loads that entry into the form, or clears and disables the form for an empty
// slot. CambiarUINotifi reads the form back and applies it through MostrarNotifi and MostrarGlobo
// or CerrarGlobo. IconosIguales finds which radio button carries the stored icon.
bool IconosIguales(QIcon a, QIcon b)
{
    // Only the first listed size in the normal, off state is rendered. An icon with no sizes
    // compares unequal to everything, even another empty icon, so no radio button gets checked for
    // it.
    const QList<QSize> tamanosA = a.availableSizes(QIcon::Normal, QIcon::Off);
    if (tamanosA.isEmpty())
        return false;
    const QImage imagenA = a.pixmap(tamanosA.first(), QIcon::Normal, QIcon::Off).toImage();
    const QList<QSize> tamanosB = b.availableSizes(QIcon::Normal, QIcon::Off);
    if (tamanosB.isEmpty())
        return false;
    const QImage imagenB = b.pixmap(tamanosB.first(), QIcon::Normal, QIcon::Off).toImage();
    // The comparison is pixel by pixel, so two separately built QIcons of the same picture still
    // match.
    return imagenA == imagenB;
}

// ---------------------------------------------------------------------------
// "VEK"

// El texto del editor va entero al lenguaje; lo que vuelve, hasta su primer NUL.

void CONSOLA::UISentenciar()
{
    SENTENCIA conversor;
    const std::string resultado
            = conversor.Sentenciar(aBytes(ui->plainTextEdit1->toPlainText()));
    ui->plainTextEdit2->setPlainText(aTexto(resultado));
}

void CONSOLA::UIArbolizar()
{
    COMPILADOR compilador;
    const std::string resultado
            = compilador.Tokenizar(aBytes(ui->plainTextEdit1->toPlainText()));
    ui->plainTextEdit2->setPlainText(aTexto(resultado));
}

void CONSOLA::UICompilar()
{
    COMPILADOR compilador;
    const std::string resultado = compilador.Compilar(aBytes(ui->plainTextEdit1->toPlainText()));
    ui->plainTextEdit2->setPlainText(aTexto(resultado));
}

void CONSOLA::UIInterpretar()
{
    const std::string fuente = aBytes(ui->plainTextEdit1->toPlainText());
    // The interpreter is given "/tmp.qsc", which must name this same file under RootZZ(). The file
    // is deleted once its output has been read.
    const std::string fichero = RootZZ() + "tmp.qsc";
    GuardarArchivo(fuente, fichero, "");
    // Sin caché: el texto del editor cambia de una vez a otra.
    const std::string salida = InterpretarRutaParcial("/tmp.qsc", "", false);
    ui->plainTextEdit2->setPlainText(aTexto(salida));
    BorrarArchivo(fichero);
}

// ---------------------------------------------------------------------------
// "Entorno"

void CONSOLA::sliderEntornoMoved()
{
    // This overload takes no argument, so it reads the slider and delegates to the int version.
    sliderEntornoMoved(ui->horizontalSliderEntorno->value());
}

void CONSOLA::sliderEntornoMoved(int n)
{
    ui->labelEntorno->setText(QStringLiteral("#%1:").arg(n));
    // The label is updated before the bounds check, so an out-of-range index still shows its
    // number. The uint cast turns a negative n into a huge value, which also returns here and
    // leaves the rest of the form untouched.
    if (uint(n) >= notificaciones.size())
        return;
    QRadioButton *const iconos[] = {ui->iconoEntorno1, ui->iconoEntorno2, ui->iconoEntorno3,
            ui->iconoEntorno4, ui->iconoEntorno5};
    const NOTIFI *notificacion = notificaciones[std::size_t(n)];
    // A null entry is an empty slot: every field is cleared and disabled, and the icon buttons
    // keep their previous checked state.
    if (notificacion) {
        ui->lineEditEntorno1->setEnabled(true);
        ui->lineEditEntorno1->setText(notificacion->etiqueta);
        ui->lineEditEntorno2->setText(notificacion->tituloGlobo);
        ui->lineEditEntorno3->setPlainText(notificacion->textoGlobo);
        // La principal no se cierra desde aquí.
        ui->cerrarNotifi->setEnabled(uint(n) != notificacionPrincipal);
        ui->cambiarNotifi->setEnabled(true);
        ui->checkBoxEntorno->setEnabled(true);
        ui->checkBoxEntorno->setChecked(notificacion->globoVisible);
        ui->comboBoxEntorno->setCurrentIndex(notificacion->tipoGlobo);
        // This enables the title, text and type fields only while the globe is marked visible.
        checkBoxEntornoClicked(notificacion->globoVisible);
        for (QRadioButton *icono : iconos) {
            icono->setEnabled(true);
            // Each button is checked only if its icon matches the stored one, so at most the
            // matching buttons end up checked.
            icono->setChecked(IconosIguales(notificacion->icono, icono->icon()));
        }
    } else {
        ui->lineEditEntorno1->setEnabled(false);
        ui->lineEditEntorno1->setText(QString());
        ui->lineEditEntorno2->setText(QString());
        ui->lineEditEntorno3->setPlainText(QString());
        ui->cerrarNotifi->setEnabled(false);
        ui->cambiarNotifi->setEnabled(false);
        ui->checkBoxEntorno->setEnabled(false);
        checkBoxEntornoClicked(false);
        for (QRadioButton *icono : iconos)
            icono->setEnabled(false);
    }
}

void CONSOLA::checkBoxEntornoClicked()
{
    const uint n = uint(ui->horizontalSliderEntorno->value());
    // An index past the list or an empty slot leaves the checkbox as the user left it.
    if (n >= notificaciones.size() || !notificaciones[n])
        return;
    const bool visible = notificaciones[n]->globoVisible;
    // The checkbox is set back to the stored globoVisible value. The edit fields therefore follow
    // what was last applied, not the click itself.
    ui->checkBoxEntorno->setChecked(visible);
    checkBoxEntornoClicked(visible);
}

void CONSOLA::checkBoxEntornoClicked(bool activo)
{
    ui->lineEditEntorno2->setEnabled(activo);
    ui->lineEditEntorno3->setEnabled(activo);
    ui->comboBoxEntorno->setEnabled(activo);
}

void CONSOLA::CambiarUINotifi()
{
    const uint n = uint(ui->horizontalSliderEntorno->value());
    const QString etiqueta = ui->lineEditEntorno1->text();
    const QString titulo = ui->lineEditEntorno2->text();
    const QString texto = ui->lineEditEntorno3->toPlainText();
    const bool globo = ui->checkBoxEntorno->isChecked();
    const int tipo = ui->comboBoxEntorno->currentIndex();
    // If no radio button is checked, a null QIcon is passed to MostrarNotifi.
    QIcon icono;
    for (QRadioButton *boton : {ui->iconoEntorno1, ui->iconoEntorno2, ui->iconoEntorno3,
                 ui->iconoEntorno4, ui->iconoEntorno5}) {
        if (boton->isChecked()) {
            icono = boton->icon();
            break;
        }
    }
    MostrarNotifi(n, etiqueta, icono);
    // The title, text and type are used only when the globe box is checked; otherwise the globe
    // for slot n is closed.
    if (globo)
        MostrarGlobo(n, titulo, texto, tipo);
    else
        CerrarGlobo(n);
}

void CONSOLA::CerrarUINotifi()
{
    // This closes whatever slot the slider points at. The button stays disabled for the main slot
    // and for empty slots.
    CerrarNotifi(uint(ui->horizontalSliderEntorno->value()));
}
