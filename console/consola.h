#pragma once

// La consola: la ventana oculta tras el icono de la bandeja, dueña de todo el
// estado del servidor local, y el único punto por el que los scripts, los
// botones, los temporizadores y los hilos llegan a sus servicios.

#include "consola_base.h"

#include "codificador.h"
#include "collection.h"
#include "md5.h"
#include "tabla_mime.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QIcon>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QUdpSocket>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <limits>
#include <list>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <sys/resource.h>

class QApplication;
class QTcpSocket;
class QTimer;
class BIENVENIDA;
class LectorSobrante;
class NOTIFI;
class Ui_Widget;

// Verdad cuando los dos iconos muestran la misma imagen (a su primer tamaño).
bool IconosIguales(QIcon a, QIcon b);

class CONSOLA : public QDialog, public CONSOLA_BASE
{
    Q_OBJECT

public:
    // antesDelInicio, si se da, recibe la consola ya hecha justo antes de que
    // corra el script de inicio: así el cierre por señal llega también a él.
    explicit CONSOLA(const std::function<void(CONSOLA *)> &antesDelInicio = nullptr);
    ~CONSOLA() override;

    // Los campos van a la vista: los usan el intérprete, la bienvenida y las pruebas.
    QApplication *aplicacion;
    // Atómico porque los hilos de trabajo lo leen al registrar.
    std::atomic<bool> registroActivo;
    QUdpSocket *socketDifusion;
    int contadorDifusion;
    QTcpServer servidorTcp;
    long puertoTcp;
    std::string urlBandeja;
    QTimer *temporizadorDifusion;
    std::vector<QTimer *> temporizadores;
    BIENVENIDA *bienvenida;
    Ui_Widget *ui;
    uint notificacionPrincipal;
    QIcon iconoVentana;
    std::vector<NOTIFI *> notificaciones;
    CODIFICADOR codificador;
    TABLA_MIME tablaMime;
    MD5 md5;
    // La caché de scripts vive en CONSOLA_BASE, con su propio cerrojo.
    COLLECTION packetes;
    std::map<long, QUdpSocket *> sockets;
    std::map<long, std::deque<std::string> *> colasSockets;

    void RegistrarEvento(std::string origen, std::string evento, std::string valor) override;
    // El envío de "#ponsock", fuera de la tabla de ranuras.
    void enviarDatagrama(long numero, QByteArray datos, QHostAddress direccion,
                         quint16 puerto) override;

    // Cuántas entradas guarda el registro como mucho, y cuántos bytes de texto
    // (hora, evento y valor ya recortado); solo las pruebas los bajan.
    static inline std::size_t limiteRegistro = 100000;
    static inline std::size_t limiteRegistroBytes = std::size_t(64) << 20;
    // Bytes que encola como mucho un socket numerado, y cuántos de ellos hay
    // abiertos a la vez; también solo las pruebas los bajan.
    static inline std::size_t limiteColaSocket = std::size_t(4) << 20;
    static inline std::size_t limiteSockets = 1024;
    // Lo que se espera a un cliente que calla o que no se lleva nada de su
    // respuesta (ms); con su respuesta ya llevada, a que cierre él (ms), y
    // cuánto puede durar en todo una despedida (ms); y cuántas conexiones
    // pueden estar despidiéndose a la vez. Solo las pruebas los cambian.
    static inline qint64 esperaCliente = 30000;
    static inline qint64 esperaDespedida = 3000;
    static inline qint64 topeDespedida = 30000;
    static inline std::size_t limiteDespedidas = 256;

    // La respuesta a una petición: la cabecera y el cuerpo, en memoria o por
    // leer de un fichero ya abierto (sus primeros largoCuerpo bytes).
    struct RespuestaHttp
    {
        QByteArray cabecera;
        QByteArray cuerpo;
        std::shared_ptr<QFile> fichero;
        qint64 largoCuerpo = 0;

        // Un fichero sale a trozos de este tamaño según se vacía el socket,
        // nunca entero en memoria; uno que cabe en uno se lee de una vez.
        static constexpr qint64 kTrozo = 64 * 1024;

        // Toda la respuesta en un solo bloque, fichero incluido.
        QByteArray Completa() const;
    };

    // De los bytes de una petición a su respuesta, sin socket: registra sus
    // partes, resuelve la ruta y, si es un script, lo ejecuta.
    RespuestaHttp AtenderPeticion(const QByteArray &peticion);

public slots:
    void newConnection();
    void readFortune();
    void startBroadcasting();
    void stopBroadcasting();
    void broadcastDatagram();
    void DataArrival();
    bool RootZZexiste();
    QString RootZZSin();
    std::string RootZZ() override;
    void MostrarRootZZ();
    std::string mostrarNombreUsuario() override;
    void aboutToQuit();
    void closes();
    void minimis();
    uint CrearNotifi();
    bool MostrarNotifi(uint n, QString etiqueta, QIcon icono);
    bool CerrarNotifi(uint n);
    bool MostrarGlobo(uint n, QString titulo, QString texto, int tipo = 0);
    bool CerrarGlobo(uint n);
    void iconActivated(QSystemTrayIcon::ActivationReason razon);
    void sliderEntornoMoved();
    void sliderEntornoMoved(int n);
    void checkBoxEntornoClicked();
    void checkBoxEntornoClicked(bool activo);
    void CambiarUINotifi();
    void CerrarUINotifi();
    void quitarGlobos() override;
    void UISentenciar();
    void UICompilar();
    void UIArbolizar();
    void UIInterpretar();
    void localizaPacketes();
    void ActualizaPack();
    bool EstaInstaladoPackete(std::string packete);
    void reiniciar();
    COLLECTION *hayCache(std::string clave) override;
    bool tenCache(COLLECTION *entrada) override;
    void VaciarCache(std::string ruta) override;
    void VaciarCaches() override;
    void accionCore(std::string ruta, std::string descripcion, std::string extra,
                    std::string parametros) override;
    void msgbox(std::string texto) override;
    void msglobo(std::string titulo, std::string texto) override;
    std::string InterpretarRutaParcial(std::string ruta, std::string parametros = "",
                                       bool usarCache = true) override;
    void meterGET_POST(INTERPR *interprete, std::string parametros) override;
    void HacerDirectorioEnRoot(std::string ruta) override;
    bool HacerDirectorio(std::string ruta);
    long dimeTCPort() override;
    void CambiarURLICO(std::string url) override;
    std::string damePacketesSTR() override;
    void CierraTCP() override;
    void AbreTCP() override;
    QHostAddress getHostByName(QString nombre) override;
    QUdpSocket *dameSocke(long numero) override;
    long ultimoScoke() override;
    void crearSocke(long numero) override;
    void borraSocke(long numero) override;
    std::string sacarSockString(long numero) override;
    void ActivaTimer1(long interv, std::string ruta) override;
    void Timer1_Timer();
    void itemExpanded(QTreeWidgetItem *item);
    QByteArray LeerArchivoBytes(std::string ruta);
    std::string LeerArchivo(std::string ruta, std::string clave = "") override;
    void GuardarArchivoBytes(QByteArray bytes, std::string ruta);
    void GuardarArchivo(std::string valor, std::string ruta, std::string clave = "") override;
    void BorrarArchivo(std::string ruta);
    void CerrarBienvenida();

private:
    // Una entrada del registro, ya con la hora de la llamada.
    struct EntradaRegistro
    {
        QString hora;
        QString origen;
        QString evento;
        QString valor;
        // Lo que cuenta para el límite en bytes.
        std::size_t bytes = 0;
        // Si la ventana se veía al registrarla; -1 si llegó de otro hilo y se
        // mira al volcarla.
        signed char abierta = -1;
    };
    // Una entrada ya en el árbol, con sus bytes.
    struct EntradaEnArbol
    {
        QTreeWidgetItem *item;
        std::size_t bytes;
    };

    bool EnHiloGui() const;
    // Lleva una llamada de otro hilo al de la interfaz y espera a que acabe.
    // Si la consola se cierra antes de que empiece, no se hace y da false: un
    // hilo de trabajo nunca se queda esperando a una interfaz que ya no atiende.
    bool LlevarAInterfaz(const std::function<void()> &encargo);
    // Lo mismo con el resultado de la llamada (el valor por omisión si no se hizo).
    template <typename F> auto EnInterfaz(F &&encargo);
    void RegistrarTexto(const std::string &origen, const std::string &evento, QString valor);
    void RegistrarBytes(
            const std::string &evento, const char *datos, std::size_t vistos, std::size_t largo);
    QString HoraDelRegistro();
    QString TextoDelRegistro(const std::string &texto);
    void VolcarRegistro();
    void BarrerClientes();
    void AnadirAlRegistro(std::deque<EntradaRegistro> &lote);
    void QuitarDelRegistro(std::size_t cuantas);
    void LeerPeticion(QTcpSocket *cliente);
    void VigilarAceptacion();
    void FaltanDescriptores(bool cerrarCallados, QTcpSocket *recien = nullptr);
    void ReanudarAceptacion();
    bool LiberarDescriptores(std::size_t cuantos, QTcpSocket *respetar = nullptr);
    // abrir(), y si falló por falta de descriptores, otra vez tras cerrar callados.
    bool ConDescriptores(const std::function<bool()> &abrir);
    // Corre el script del fichero resuelta; sin fichero que leer, nada (con
    // hacerSitio, antes cierra callados si faltan descriptores).
    std::optional<std::string> EjecutarFichero(const std::string &resuelta,
            const std::string &clave, const std::string &parametros,
            const std::function<void(INTERPR &)> &preparar, bool hacerSitio);
    void AtenderCliente(QTcpSocket *cliente);
    struct ActividadCliente;
    enum class Fase : std::uint8_t;
    // El único paso de una fase a otra, con sus relojes, la lista de
    // despedidas y lo que puede abrir aún; traeMas, si su petición puede
    // traer algo más (solo cuenta al pasar a EnCola).
    void Pasar(QTcpSocket *cliente, ActividadCliente &actividad, Fase fase, bool traeMas = true);
    // porLeer: lo que queda del fichero de la respuesta tras lo ya escrito en primero.
    void EnviarRespuesta(QTcpSocket *cliente, const QByteArray &primero,
            RespuestaHttp &respuesta, qint64 porLeer);
    void SeguirEnviando(QTcpSocket *cliente);
    // Cada trozo que sale trae el siguiente (SeguirEnviando).
    void SeguirCadaTrozo(QTcpSocket *cliente, ActividadCliente &actividad);
    // Con toda la respuesta en manos del sistema: se cierra ya o se despide.
    void AcabarRespuesta(QTcpSocket *cliente, ActividadCliente &actividad, bool deUnaVez);
    // Cierra el lado de enviar y espera a que el cliente tenga su respuesta o
    // cierre; porLlevar, lo que aún no ha recibido si ya se miró (-1 si no).
    void Despedir(QTcpSocket *cliente, ActividadCliente &actividad, int porLlevar = -1);
    // Si a quien se despide ya no se le espera más.
    static bool Despedido(const ActividadCliente &actividad, qint64 ahora);
    // Pone a leer y tirar lo que el cliente mande (LectorSobrante); sin
    // descriptor para ello, su entrada queda SinLeer.
    void EmpezarATirar(QTcpSocket *cliente, ActividadCliente &actividad);
    // Lo que el cliente ha mandado tras su petición, leído del sistema y tirado.
    void LeerSobrante(QTcpSocket *cliente);
    // Lo que aún no se ha llevado de su respuesta; si ha bajado, eso es su actividad.
    void MirarLoLlevado(QTcpSocket *cliente, ActividadCliente &actividad, qint64 ahora);
    // Cierra sin dejar nada suyo por leer: así el cierre no es un corte.
    void CerrarSinCorte(QTcpSocket *cliente);
    // Lo corta (RST): el sistema tira lo que no se ha llevado.
    void Cortar(QTcpSocket *cliente);
    // Si el cliente se fue con un corte (RST): ya no espera nada.
    static bool Cortado(QTcpSocket *cliente);
    // Lo que el cliente ha mandado y sigue en el sistema sin leer.
    static int PorLeer(qintptr descriptor);
    // Lo cierra ya y lo quita de los clientes.
    void SoltarCliente(QTcpSocket *cliente);
    // Lo quita de los clientes, con sus cuentas (sin cerrarlo).
    void OlvidarCliente(QTcpSocket *cliente);
    // Lo borra en cuanto no esté en uso (deleteLater), salvo si aún se le
    // atiende: entonces al acabar.
    void BorrarCliente(QTcpSocket *cliente);
    // Si el menor descriptor libre queda seguro fuera de la reserva sin mirarlo.
    bool LejosDelLimite(rlim_t limite) const;
    // Si cabe otro cliente sin entrar en la reserva del límite dado: su
    // socket y lo que él puede abrir aún, con lo que pueden abrir los demás
    // (porAbrir). exacto abre de verdad un descriptor (ve también la tabla del
    // sistema llena).
    bool CabeOtro(qintptr cualquiera, rlim_t limite, bool exacto = false) const;
    // Suelta a los que se despiden y se fueron con un corte; da cuántos.
    std::size_t SoltarDespedidasCortadas();
    void PrepararRegistro();
    int PosicionEnRegistro(const QString &clave, int columna, Qt::SortOrder orden) const;
    int FilaEnRegistro(QTreeWidgetItem *item, int columna, Qt::SortOrder orden) const;
    int AnchoCelda(QTreeWidgetItem *item, int fila, int columna) const;
    int AnchoDetalle(QTreeWidgetItem *detalle, int fila, int columna);
    void AjustarColumna(int columna, int ancho);
    // Cierra el socket del número y suelta su cola, con sus cuentas.
    void SoltarSocke(long numero);
    void ContarDescarte(long numero);
    void RegistrarDescartes();
    void AbrirBienvenida();
    void MostrarBienvenida();
    void RefrescarEntorno();

    // Cola de entradas en el orden de las llamadas, de cualquier hilo: una
    // vuelta del bucle de eventos las pasa todas juntas al árbol.
    // mutexRegistro guarda la cola y todo lo que se toca al registrar desde
    // cualquier hilo: pendientesRegistro, bytesPendientes y volcadoPedido, la
    // hora del segundo en curso (segundoRegistro, horaRegistro), los textos
    // compartidos (textosRegistro) y los valores recientes
    // (valoresRecientes, siguienteReciente). Lo demás del registro es solo
    // del hilo de la interfaz.
    QMutex mutexRegistro;
    std::deque<EntradaRegistro> pendientesRegistro;
    std::size_t bytesPendientes = 0;
    // Verdad mientras la cola tiene un volcado en camino (la llamada ya
    // encolada o el temporizador armado): solo lo apaga, bajo el cerrojo, el
    // volcado que se lleva la cola entera. Así una ráfaga pide una sola
    // llamada, y ninguna entrada se queda en la cola sin quien la recoja.
    bool volcadoPedido = false;
    // Con entradas abiertas cada volcado recorre todas ellas: no se vuelca
    // antes de este plazo, que crece con lo que costó el anterior, y el
    // temporizador lo hace cuando vence.
    QDeadlineTimer siguienteVolcado{0};
    // Las pruebas lo buscan por su nombre, "temporizadorVolcado", para saber
    // si queda un volcado por hacer (EntornoConsola::Registro): el nombre no
    // puede cambiar.
    QTimer temporizadorVolcado;
    // Cuántas entradas entran como mucho en un volcado.
    std::size_t loteRegistro = SIZE_MAX;
    // Las entradas del árbol por orden de llegada: la primera es la que sobra.
    std::deque<EntradaEnArbol> ordenRegistro;
    std::size_t bytesRegistro = 0;
    // Anchos más grandes vistos en cada columna del registro.
    int anchoRegistro[2] = {0, 0};
    // Último ancho ajustado de cada columna: volver a pedir el mismo obliga a
    // la vista a recolocar todo el árbol.
    int anchoPedido[2] = {-1, -1};
    // Último texto medido de cada columna de las entradas, con su ancho.
    QString textoMedido[2];
    int anchoTexto[2] = {0, 0};
    // Ancho ya medido de los textos de detalle vistos, por columna.
    QHash<QString, int> anchosDetalle[2];
    bool expandiendoRegistro = false;
    // Alguna entrada se ha abierto alguna vez (la vista las sigue con índices persistentes).
    bool registroConAbiertas = false;
    bool ajustandoRegistro = false;
    // La hora ya formateada del último segundo visto: cambia una vez por
    // segundo. Esta y las que siguen, hasta siguienteReciente, bajo mutexRegistro.
    std::time_t segundoRegistro = -1;
    QString horaRegistro;
    // Orígenes y eventos se repiten sin cesar: un solo texto compartido por cada uno.
    std::unordered_map<std::string, QString> textosRegistro;
    // Valores que se repiten de cerca (la ruta y la URI sin consulta, con la
    // consulta vacía entre ellas) comparten texto.
    struct ValorReciente
    {
        std::string bytes;
        QString texto;
    };
    ValorReciente valoresRecientes[4];
    std::size_t siguienteReciente = 0;
    // La vida de una conexión, una fase tras otra (la tabla de "Cómo acaba
    // una conexión" en docs/arquitectura.md). Solo Pasar la cambia.
    enum class Fase : std::uint8_t
    {
        // Conectado, sin haber mandado nada: cae a los 30 s, y cuando faltan
        // descriptores es de los que dejan sitio.
        Callado,
        // Ha pedido y espera turno (peticionesEnEspera): nos espera a nosotros.
        EnCola,
        // Su petición se tomó y su script corre o espera: nos espera a nosotros.
        Atendiendo,
        // Su respuesta sale: solo cuenta como suyo lo que se lleva de ella.
        Enviando,
        // Respuesta escrita y lado de enviar cerrado: hasta que cierre él o se
        // acabe la espera (con lector, que tira lo que mande), o hasta que
        // tenga toda su respuesta (sin él).
        Despidiendo,
    };
    // Lo que llega del cliente tras su petición.
    enum class Entrada : std::uint8_t
    {
        // Una cabecera entera sin cuerpo: nada más que leer (al cerrar se mira
        // si aun así llegó algo).
        Completa,
        // Puede mandar más, pero no hubo descriptor para leerlo aparte.
        SinLeer,
        // Lo lee y lo tira su LectorSobrante.
        Tirando,
        // Ha cerrado su lado de enviar: ya no llega nada.
        Cerrada,
    };
    // Un cliente abierto: un único temporizador los revisa a todos, sin uno por conexión.
    struct ActividadCliente
    {
        Fase fase = Fase::Callado;
        Entrada entrada = Entrada::Completa;
        // Lo último que contó como suyo en su fase: conectar (Callado), o
        // llevarse algo de su respuesta (Enviando, Despidiendo).
        qint64 ultima = 0;
        // Lo que de su respuesta no se ha llevado aún (por leer del fichero,
        // en Qt y sin entregar en el sistema), la última vez que se miró.
        qint64 porLlevar = std::numeric_limits<qint64>::max();
        // Despidiendo: desde cuándo, y desde cuándo tiene ya toda su respuesta (-1, aún no).
        qint64 despedidaDesde = -1;
        qint64 llevadaDesde = -1;
        // El fichero que todavía se está mandando y cuánto falta por leer de él.
        std::shared_ptr<QFile> fichero;
        qint64 restante = 0;
        // Lo leído y tirado tras su petición (tiene tope).
        qint64 tirados = 0;
        // Hijo del socket; con Entrada::Tirando (o ya Cerrada tras tirar).
        LectorSobrante *lector = nullptr;
        // Despidiendo: su sitio en despedidas.
        std::list<QTcpSocket *>::iterator enDespedidas;
        // Los descriptores que aún puede abrir en su fase (cuentan en porAbrir).
        std::uint8_t porAbrir = 0;
        // bytesWritten lleva a SeguirEnviando: la respuesta no salió de una vez.
        bool siguiendo = false;
    };
    std::unordered_map<QTcpSocket *, ActividadCliente> clientesTcp;
    // Los que se despiden, del que más lleva al último.
    std::list<QTcpSocket *> despedidas;
    // Lo que pueden abrir aún todos los clientes (la columna de la tabla):
    // la cuenta con la que se acepta a otro, al aceptar y al volver a aceptar.
    rlim_t porAbrir = 0;
    QTimer *barridoClientes = nullptr;
    QElapsedTimer relojClientes;
    // Sin descriptores libres: el vigía de la escucha y la vuelta a aceptar tras una pausa.
    QObject *vigiaAceptar = nullptr;
    // Avisos seguidos de la escucha de los que no salió ninguna conexión: con
    // uno, la cuenta de descriptores se hace exacta; con dos, se para un rato.
    int avisosEnVano = 0;
    // Los descriptores que ya había abiertos al abrir la escucha (heredados,
    // de las bibliotecas): cuentan para LejosDelLimite.
    rlim_t abiertosAlEscuchar = 0;
    // El límite de descriptores leído en el último aviso de la escucha (o al
    // abrirla, o al volver a aceptar): el de cada conexión de esa ráfaga.
    rlim_t limiteAlAceptar = RLIM_INFINITY;
    QTimer *reanudarAceptar = nullptr;
    // Un script que espera deja correr el bucle de eventos, y la siguiente
    // petición se atiende dentro de él. Pasado un tope de peticiones así
    // anidadas, las nuevas esperan turno aquí, en orden de llegada.
    int peticionesAnidadas = 0;
    // Los clientes que se están atendiendo, uno dentro de otro.
    std::vector<QTcpSocket *> clientesEnCurso;
    std::deque<QPointer<QTcpSocket>> peticionesEnEspera;
    // Sockets numerados vivos, lo que pesa la cola de cada uno y los
    // datagramas que no cupieron y aún no se han registrado.
    std::size_t socketsAbiertos = 0;
    std::map<long, std::size_t> bytesColasSockets;
    std::map<long, std::size_t> descartesSockets;
    bool avisoDescartesPedido = false;
};

template <typename F> auto CONSOLA::EnInterfaz(F &&encargo)
{
    using Resultado = std::invoke_result_t<F &>;
    if constexpr (std::is_void_v<Resultado>) {
        LlevarAInterfaz([&] { encargo(); });
    } else {
        Resultado resultado{};
        LlevarAInterfaz([&] { resultado = encargo(); });
        return resultado;
    }
}
