#include "banco_fases.h"

// La vida de una conexión, fase por fase, ante lo que le puede pasar: el
// cliente manda tras su petición, no se lleva nada, se va, se llega a un tope,
// faltan descriptores.
class tst_fases_conexion final : public QObject
{
    Q_OBJECT

    BancoFases b;

private slots:
    void initTestCase() { b.Iniciar(); }

    void vidaDeUnaConexion_data()
    {
        QTest::addColumn<Caso>("caso");
        const QByteArray pideGrande = "GET /fases/grande.bin HTTP/1.0\r\n\r\n";
        // Pide en dos tramos, se lleva la respuesta a su paso con un búfer
        // pequeño, y tras la petición manda un byte cada medio segundo.
        const auto Gotea = [](const QByteArray &ruta, int leePorSegundo) {
            ClienteEnHilo::Conducta g;
            g.tramos = {"GET " + ruta + " HTTP/1.0\r\n", "\r\n"};
            g.pausa = 300;
            g.trozoSinFin = 1;
            g.pausaSinFin = 500;
            g.leePorSegundo = leePorSegundo;
            g.bufer = 4096;
            return g;
        };

        Caso c;
        // Lo que llega tras una cabecera entera mientras sale la respuesta no la
        // corta: en vez de cerrar con eso sin leer, se despide.
        c = {};
        c.cliente.tramos = {pideGrande, "\r\n"};
        c.cliente.pausa = 200;
        c.cliente.leePorSegundo = 4 << 20;
        c.respuesta = b.conGrande;
        QTest::newRow("enviando, manda un CRLF tras su petición") << c;
        c.cliente.tramos = {pideGrande, "GET / HTTP/1.0\r\n\r\n"};
        QTest::newRow("enviando, manda otra petición tras la suya") << c;

        // Quien aún se lleva su respuesta, despacio, mientras gotea: la espera
        // de la despedida cuenta desde que la tiene entera. Luego, como sigue
        // mandando, puede recibir un corte.
        c = {};
        c.cliente = Gotea("/fases/medio.bin", 25000);
        c.respuesta = b.conMedio;
        c.final = Final::Cualquiera;
        c.hasta = 40000;
        QTest::newRow("despidiéndose, se lleva despacio y gotea") << c;

        // Quien no se lleva nada y gotea: lo que manda no le mantiene.
        c = {};
        c.cliente = Gotea("/fases/grande.bin", 0);
        c.final = Final::Corte;
        c.esperaCliente = 2000;
        c.desde = 1500;
        c.hasta = 15000;
        QTest::newRow("enviando, no se lleva nada y gotea") << c;

        // Pasado el tope de despedidas, la más vieja deja sitio: la nueva, que
        // aún sube su cuerpo, se despide y recibe su respuesta entera.
        c = {};
        c.cliente.tramos = EnTrozos(
                "POST /fases/grande.bin HTTP/1.0\r\nContent-Length: 102400\r\n\r\n", 102400, 2048);
        c.cliente.pausa = 100;
        c.cliente.leePorSegundo = 8 << 20;
        c.entorno = Entorno::DespedidasAlTope;
        c.respuesta = b.conGrande;
        c.hasta = 60000;
        QTest::newRow("despidiéndose, pasado el tope de despedidas") << c;

        // Mientras corre su script, lo que manda sin fin tiene tope: se le
        // cierra antes de que el script acabe.
        c = {};
        c.cliente.tramos
                = {"POST /fases/larga.qsc HTTP/1.0\r\nContent-Length: 1000000000000\r\n\r\n"};
        c.cliente.trozoSinFin = 64 * 1024;
        c.final = Final::Corte;
        c.hasta = 6000;
        QTest::newRow("atendiendo, manda sin fin") << c;

        // Quien se va mientras su script espera: su socket se borra al acabar.
        c = {};
        c.cliente.tramos = {"GET /fases/espera.qsc HTTP/1.0\r\n\r\n"};
        c.cliente.seVa = true;
        c.final = Final::Cualquiera;
        QTest::newRow("atendiendo, se va") << c;

        // Sin descriptores, a quien espera su respuesta, o se la lleva, no se le toca.
        c = {};
        c.cliente.tramos = {"GET /fases/espera.qsc HTTP/1.0\r\n\r\n"};
        c.entorno = Entorno::SinDescriptores;
        c.respuesta = b.hecho;
        QTest::newRow("atendiendo, sin descriptores") << c;
        c.cliente.tramos = {pideGrande};
        c.cliente.leePorSegundo = 2 << 20;
        c.respuesta = b.conGrande;
        QTest::newRow("enviando, sin descriptores") << c;

        // Sin descriptores, las que se despiden dejan sitio a quien llega.
        c = {};
        c.cliente.tramos = {"GET /fases/peq.txt HTTP/1.0\r\n\r\n"};
        c.cliente.demora = 300;
        c.entorno = Entorno::DespedidasSinSitio;
        c.respuesta = b.conPeq;
        QTest::newRow("despidiéndose, sin descriptores") << c;

        // Sin sitio fuera de la reserva para leer lo que sobra, no se lee
        // aparte; lo que mandó se lee antes de cerrar, y el cierre es limpio
        // (el cliente sigue ahí un rato tras el final: un corte se vería).
        c = {};
        // (Conecta y, tras un tramo vacío, pide: entre tanto se le acepta.)
        c.cliente.tramos = {"", "GET /fases/corta.qsc HTTP/1.0\r\n", "\r\n"};
        c.cliente.pausa = 200;
        c.cliente.esperaTrasFinal = 2500;
        c.entorno = Entorno::BordeDeLaReserva;
        c.respuesta = b.hecho;
        QTest::newRow("atendiendo, su lector caería en la reserva") << c;

        // Con muchos descriptores abiertos antes de escuchar, la cuenta
        // estimada no deja que se acaben: los callados más viejos dejan sitio.
        c = {};
        c.cliente.tramos = {"GET /fases/peq.txt HTTP/1.0\r\n\r\n"};
        c.entorno = Entorno::Heredados;
        c.respuesta = b.conPeq;
        c.hasta = 3000;
        QTest::newRow("callado, con descriptores heredados") << c;

        // Quien se va con un corte mientras espera turno no cuesta su script.
        c = {};
        c.cliente.tramos = {"GET /fases/peq.txt HTTP/1.0\r\n\r\n"};
        c.cliente.demora = 150;
        c.cliente.seVa = true;
        c.cliente.corta = true;
        c.entorno = Entorno::Anidadas;
        c.final = Final::Cualquiera;
        c.tomadas = 0;
        QTest::newRow("en cola, se va con un corte") << c;

        // Con los descriptores llenos de clientes que se llevan su fichero,
        // los nuevos esperan a que haya sitio para el suyo: ningún fichero
        // que existe se responde como uno que no está.
        c = {};
        c.cliente.tramos = {"GET /fases/peq.txt HTTP/1.0\r\n\r\n"};
        c.entorno = Entorno::LlenoDeFicheros;
        c.respuesta = b.conPeq;
        c.esperaCliente = 2000;
        QTest::newRow("callado, con los descriptores llenos de ficheros") << c;
    }

    void vidaDeUnaConexion() { b.Vivir(); }
};

QTEST_MAIN(tst_fases_conexion)
#include "tst_fases_conexion.moc"
