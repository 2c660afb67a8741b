// El registro de eventos: las entradas de cualquier hilo, su cola y los
// volcados por lotes al árbol.

#include "consola.h"

#include "latin1.h"
#include "ui_widget.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

// Traza para las pruebas: QT_LOGGING_RULES="quibzelt.registro.debug=true".
Q_LOGGING_CATEGORY(trazaRegistro, "quibzelt.registro", QtWarningMsg)

namespace {

// Ningún valor entra entero en el registro: los cuerpos de las peticiones y
// respuestas, las rutas largas o los datagramas lo harían crecer sin medida.
const std::size_t kMaxValor = 4096;

// Un volcado que cuesta menos que esto no hace esperar al siguiente, y ninguno
// hace esperar más que kEsperaVolcadoMaxima.
constexpr std::chrono::milliseconds kCosteVolcadoSinEspera{1};
constexpr std::chrono::milliseconds kEsperaVolcadoMaxima{1000};
// Lo que se busca que cueste un volcado caro, y su lote más pequeño.
constexpr std::chrono::milliseconds kVolcadoObjetivo{60};
constexpr std::size_t kLoteMinimo = 256;

// Hasta el primer NUL, como aTexto.
std::size_t LargoHastaNul(const char *datos, std::size_t largo)
{
    const void *nul = std::memchr(datos, 0, largo);
    return nul ? std::size_t(static_cast<const char *>(nul) - datos) : largo;
}

// Los primeros bytes y una marca con el largo total, directo de los bytes:
// sin copiar antes el cuerpo entero. De los largo bytes del valor basta con
// tener a mano los vistos primeros.
QString TextoRecortado(const char *datos, std::size_t vistos, std::size_t largo)
{
    const std::size_t corte = std::min({largo, vistos, kMaxValor});
    const std::size_t visibles = LargoHastaNul(datos, corte);
    if (visibles < corte || largo <= kMaxValor)
        return QString::fromLatin1(datos, qsizetype(visibles));
    const QByteArray marca = "\n[... " + QByteArray::number(qulonglong(largo)) + " bytes en total]";
    QString texto;
    texto.reserve(qsizetype(corte) + marca.size());
    texto.append(QLatin1StringView(datos, qsizetype(corte)));
    texto.append(QLatin1StringView(marca));
    return texto;
}

} // namespace

void CONSOLA::RegistrarEvento(std::string origen, std::string evento, std::string valor)
{
    if (!registroActivo)
        return;
    QString texto;
    {
        QMutexLocker cerrojo(&mutexRegistro);
        const auto visto = std::find_if(std::begin(valoresRecientes), std::end(valoresRecientes),
                [&](const ValorReciente &v) { return !v.texto.isNull() && v.bytes == valor; });
        if (visto != std::end(valoresRecientes)) {
            texto = visto->texto;
        } else {
            texto = TextoRecortado(valor.data(), valor.size(), valor.size());
            ValorReciente &hueco = valoresRecientes[siguienteReciente];
            siguienteReciente = (siguienteReciente + 1) % std::size(valoresRecientes);
            hueco.bytes = std::move(valor);
            hueco.texto = texto;
        }
    }
    RegistrarTexto(origen, evento, std::move(texto));
}

void CONSOLA::RegistrarBytes(
        const std::string &evento, const char *datos, std::size_t vistos, std::size_t largo)
{
    if (!registroActivo)
        return;
    RegistrarTexto(kOrigen, evento, TextoRecortado(datos, vistos, largo));
}

QString CONSOLA::HoraDelRegistro()
{
    // Pasar a la hora local consulta la zona horaria cada vez: solo se hace
    // cuando cambia el segundo.
    timespec ahora;
    clock_gettime(CLOCK_REALTIME, &ahora);
    if (ahora.tv_sec != segundoRegistro) {
        segundoRegistro = ahora.tv_sec;
        horaRegistro = QDateTime::fromSecsSinceEpoch(ahora.tv_sec)
                               .time()
                               .toString(QStringLiteral("HH:mm:ss"));
    }
    return horaRegistro;
}

QString CONSOLA::TextoDelRegistro(const std::string &texto)
{
    const auto visto = textosRegistro.find(texto);
    if (visto != textosRegistro.end())
        return visto->second;
    QString convertido = aTexto(texto);
    // Los textos fijos son pocos; los de pruebas o scripts no la hacen crecer sin fin.
    if (textosRegistro.size() < 256)
        textosRegistro.emplace(texto, convertido);
    return convertido;
}

void CONSOLA::RegistrarTexto(const std::string &origen, const std::string &evento, QString valor)
{
    // Desde el hilo de la interfaz cuenta la ventana de este momento; desde
    // otro hilo no se la puede mirar, y se mira al volcar.
    const signed char abierta = EnHiloGui() ? (isVisible() ? 1 : 0) : -1;
    QMutexLocker cerrojo(&mutexRegistro);
    QString hora = HoraDelRegistro();
    const std::size_t bytes = std::size_t(hora.size()) + evento.size() + std::size_t(valor.size());
    pendientesRegistro.push_back({std::move(hora), TextoDelRegistro(origen),
            TextoDelRegistro(evento), std::move(valor), bytes, abierta});
    bytesPendientes += bytes;
    // La traza sale al registrar, en el orden de las llamadas, aunque el
    // programa termine antes de que la entrada llegue al árbol.
    const EntradaRegistro &nueva = pendientesRegistro.back();
    qCDebug(trazaRegistro).noquote()
            << nueva.hora << nueva.origen << nueva.evento << "|" << nueva.valor;
    // Lo que no va a caber en el árbol no espera: saldría en cuanto entrase.
    while (pendientesRegistro.size() > std::max<std::size_t>(limiteRegistro, 1)
            || (pendientesRegistro.size() > 1 && bytesPendientes > limiteRegistroBytes)) {
        bytesPendientes -= pendientesRegistro.front().bytes;
        pendientesRegistro.pop_front();
    }
    if (volcadoPedido)
        return;
    volcadoPedido = true;
    cerrojo.unlock();
    // Una ráfaga de entradas paga una sola vuelta por el árbol y sus columnas.
    QMetaObject::invokeMethod(
            this, [this] { VolcarRegistro(); }, Qt::QueuedConnection);
}

void CONSOLA::VolcarRegistro()
{
    // El temporizador queda armado mientras haya un volcado por hacer: vence
    // con el plazo, o en la vuelta siguiente si no lo hay.
    const auto armarVolcado = [this] {
        if (!temporizadorVolcado.isActive())
            temporizadorVolcado.start(std::chrono::ceil<std::chrono::milliseconds>(
                    siguienteVolcado.remainingTimeAsDuration()));
    };
    // Al salir entra todo ya: el bucle de eventos no volverá a pasar.
    if (!cerrando && !siguienteVolcado.hasExpired()) {
        armarVolcado();
        return;
    }
    temporizadorVolcado.stop();
    const bool visible = isVisible() && !cerrando;
    std::deque<EntradaRegistro> lote;
    bool quedan = false;
    {
        QMutexLocker cerrojo(&mutexRegistro);
        if (!cerrando && pendientesRegistro.size() > loteRegistro) {
            // Las más viejas primero; las demás, en su orden, al siguiente volcado.
            const auto corte = pendientesRegistro.begin() + std::ptrdiff_t(loteRegistro);
            lote.assign(std::make_move_iterator(pendientesRegistro.begin()),
                        std::make_move_iterator(corte));
            pendientesRegistro.erase(pendientesRegistro.begin(), corte);
            for (const EntradaRegistro &entrada : lote)
                bytesPendientes -= entrada.bytes;
            quedan = true;
        } else {
            lote.swap(pendientesRegistro);
            bytesPendientes = 0;
            volcadoPedido = false;
        }
    }
    if (lote.empty())
        return;
    QElapsedTimer reloj;
    reloj.start();
    AnadirAlRegistro(lote);
    // Con la ventana a la vista, el árbol recoloca todas las filas abiertas
    // tras cada volcado: se hace aquí, para medirla.
    if (visible)
        ui->treeWidget->doItemsLayout();
    if (!cerrando) {
        // En cuanto hay entradas abiertas, la vista guarda cada una como
        // índice persistente y cada entrada que entra arriba los mueve todos,
        // también con la ventana ya oculta; a la vista, además, la
        // recolocación. Con miles de ellas eso pasa de milisegundos: el
        // siguiente volcado espera el triple de lo que costó este, así que el
        // registro no se lleva más de una cuarta parte del hilo de la
        // interfaz, y el servidor, los sockets y los hilos de trabajo siguen
        // atendidos. Las entradas esperan en la cola, en su orden.
        const std::chrono::nanoseconds coste(reloj.nsecsElapsed());
        if (coste >= kCosteVolcadoSinEspera) {
            siguienteVolcado.setRemainingTime(
                    std::min<std::chrono::nanoseconds>(3 * coste, kEsperaVolcadoMaxima));
            // Y el lote que sigue busca costar kVolcadoObjetivo (como mucho el
            // doble que este): las vueltas del bucle de eventos no se alargan
            // sin medida.
            const double escala = std::min(
                    2.0, std::chrono::duration<double>(kVolcadoObjetivo) / coste);
            loteRegistro = std::clamp<std::size_t>(std::size_t(double(lote.size()) * escala),
                                                   kLoteMinimo, limiteRegistro);
        } else {
            loteRegistro = SIZE_MAX;
        }
    }
    // El resto sigue pedido.
    if (quedan)
        armarVolcado();
}
