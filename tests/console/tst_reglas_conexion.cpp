#include "banco_fases.h"

// Las reglas de la tabla de cómo acaba una conexión que una sola casilla no
// ve: los topes, las cuentas cerca del límite y los cortes donde nadie lee.
// Una fila por regla: cada una falla si su regla falta, o si su tope se corre
// o cuenta desde otro momento.
class tst_reglas_conexion final : public QObject
{
    Q_OBJECT

    BancoFases b;

private slots:
    void initTestCase() { b.Iniciar(); }

    void reglasDeLaTabla_data()
    {
        QTest::addColumn<Caso>("caso");
        const QByteArray pideGrande = "GET /fases/grande.bin HTTP/1.0\r\n\r\n";
        Caso c;

        // Sin nadie a quien cerrar para hacerle sitio, se espera sin dar
        // vueltas en vano.
        c = {};
        c.cliente.tramos = {"GET /fases/peq.txt HTTP/1.0\r\n\r\n"};
        c.entorno = Entorno::LlenoDeFicheros;
        c.respuesta = b.conPeq;
        c.esperaCliente = 2000;
        c.sinGirar = true;
        QTest::newRow("callado, sin nadie a quien cerrar") << c;
        // Sin descriptores y sin nadie que pueda dejar sitio, se vuelve a
        // mirar tras cada pausa: se le acepta cuando hay sitio (a los 2 s de
        // empezar, 1,8 s tras conectar él), y mientras tanto no se dan vueltas
        // en vano.
        c = {};
        c.cliente.tramos = {"GET /fases/peq.txt HTTP/1.0\r\n\r\n"};
        c.cliente.demora = 200;
        c.entorno = Entorno::SinSitioNiNadie;
        c.respuesta = b.conPeq;
        c.desde = 1600;
        c.hasta = 4000;
        c.sinGirar = true;
        QTest::newRow("callado, sin sitio ni nadie a quien cerrar") << c;

        // Cerca del límite, lo que puede abrir aún quien llega (su fichero y,
        // si su petición trae cuerpo, la copia de su lector) se cuenta al
        // aceptarle: ningún fichero que existe se responde como uno que no está.
        c = {};
        c.cliente.tramos = {"POST /fases/peq.txt HTTP/1.0\r\nContent-Length: 5\r\n\r\n", "datos"};
        c.cliente.pausa = 100;
        c.entorno = Entorno::PeticionesConCuerpo;
        c.respuesta = b.conPeq;
        c.esperaCliente = 2000;
        c.hasta = 30000;
        QTest::newRow("callado, cerca del límite con peticiones con cuerpo") << c;
        // Lo mismo al volver a aceptar tras una pausa.
        c.cliente.tramos = {"GET /fases/peq.txt HTTP/1.0\r\n\r\n"};
        c.entorno = Entorno::AnidadasAlBorde;
        QTest::newRow("en cola, cerca del límite") << c;
        // Con muchos descriptores abiertos antes de escuchar, la cuenta los
        // tiene en cuenta.
        c.entorno = Entorno::HeredadosConFicheros;
        QTest::newRow("callado, con descriptores heredados y llenos de ficheros") << c;

        // Quien espera turno más que la espera de un callado no se cierra: no
        // es un callado.
        c = {};
        c.cliente.tramos = {"GET /fases/peq.txt HTTP/1.0\r\n\r\n"};
        c.cliente.demora = 150;
        c.entorno = Entorno::AnidadasLargas;
        c.respuesta = b.conPeq;
        c.esperaCliente = 1000;
        QTest::newRow("en cola, espera más que un callado") << c;
        // Quien se va con un corte mientras espera turno se suelta en el
        // barrido, sin esperar a su turno (que llega a los 2,5 s). (Se va
        // cuando Qt ya ha tomado su petición y no lee más de él.)
        c.cliente.seVa = true;
        c.cliente.seVaTras = 300;
        c.cliente.corta = true;
        c.respuesta.clear();
        c.final = Final::Cualquiera;
        c.esperaCliente = 0;
        c.soltadoAntesDe = 2000;
        c.tomadas = 0;
        QTest::newRow("en cola, se va con un corte y se le suelta") << c;

        // Quien se despide sin lector y se va con un corte (nadie lee de él
        // ni le escribe) se suelta en el barrido.
        c = {};
        c.cliente.tramos = {"GET /fases/medio.bin HTTP/1.0\r\n\r\n"};
        c.cliente.leePorSegundo = 0;
        c.cliente.seVa = true;
        c.cliente.seVaTras = 300;
        c.cliente.corta = true;
        c.final = Final::Cualquiera;
        c.soltadoEn = 1500;
        QTest::newRow("despidiéndose sin lector, se va con un corte") << c;

        // Una conexión muerta no hace irse a una viva: con el tope de
        // despedidas lleno de cortadas, la que aún se lleva su respuesta sigue.
        c = {};
        c.cliente.tramos = EnTrozos(
                "POST /fases/medio.bin HTTP/1.0\r\nContent-Length: 20480\r\n\r\n", 20480, 2048);
        c.cliente.pausa = 100;
        c.cliente.leePorSegundo = 50000;
        c.cliente.bufer = 4096;
        c.entorno = Entorno::CortadasAlTope;
        c.respuesta = b.conMedio;
        c.esperaDespedida = 1000;
        QTest::newRow("despidiéndose, con el tope lleno de cortadas") << c;

        // Pasado el tope de despedidas deja sitio la que más lleva: la suya,
        // cuando llega la segunda tras ella (no antes, con la primera).
        c = {};
        c.cliente.tramos = {"POST /fases/peq.txt HTTP/1.0\r\nContent-Length: 1000000\r\n\r\n"};
        c.cliente.trozoSinFin = 1;
        c.cliente.pausaSinFin = 300;
        c.entorno = Entorno::DespedidasDetras;
        c.respuesta = b.conPeq;
        c.final = Final::Cualquiera;
        c.esperaDespedida = 600000;
        c.desde = 1900;
        c.hasta = 3200;
        QTest::newRow("despidiéndose, la más vieja pasado el tope") << c;

        // Quien no se lleva nada ni manda nada recibe un corte: lo que no se
        // llevó se tira (sin él, el cierre quedaría tras lo que no se lleva).
        c = {};
        c.cliente.tramos = {pideGrande};
        c.cliente.leePorSegundo = 0;
        c.cliente.bufer = 4096;
        c.final = Final::Corte;
        c.esperaCliente = 2000;
        c.desde = 1500;
        c.hasta = 6000;
        QTest::newRow("enviando, no se lleva nada ni manda nada") << c;

        // Algo tras una cabecera entera, con la respuesta ya escrita de una
        // vez: no se cierra ya (sería un corte), se despide.
        c = {};
        c.cliente.tramos = {"GET /fases/corta.qsc HTTP/1.0\r\n\r\n", "\r\n"};
        c.cliente.pausa = 200;
        c.respuesta = b.hecho;
        QTest::newRow("atendiendo, manda un CRLF tras una cabecera entera") << c;

        // Sin lector, la despedida acaba en cuanto tiene toda su respuesta:
        // no espera a que cierre él.
        // (El cliente sigue abierto tras el final: solo la consola lo suelta.)
        c = {};
        c.cliente.tramos = {"GET /fases/medio.bin HTTP/1.0\r\n\r\n"};
        c.cliente.leePorSegundo = 300000;
        c.cliente.bufer = 4096;
        c.cliente.esperaTrasFinal = 4000;
        c.respuesta = b.conMedio;
        c.esperaDespedida = 10000;
        c.soltadoAntesDe = 2500;
        QTest::newRow("despidiéndose sin lector, se lleva su respuesta") << c;

        // Con lector, la espera a que cierre él cuenta desde que tiene toda su
        // respuesta, no desde que empezó a despedirse. (Sigue mandando: el
        // cierre lo ve como un corte a lo siguiente que manda.)
        c = {};
        c.cliente.tramos = {"POST /fases/medio.bin HTTP/1.0\r\nContent-Length: 1000000\r\n\r\n"};
        c.cliente.trozoSinFin = 1;
        c.cliente.pausaSinFin = 100;
        c.cliente.leePorSegundo = 30000;
        c.cliente.bufer = 4096;
        c.respuesta = b.conMedio;
        c.final = Final::Cualquiera;
        c.esperaDespedida = 2500;
        c.trasRespuestaDesde = 2300;
        c.trasRespuestaHasta = 4000;
        QTest::newRow("despidiéndose con lector, espera desde que tiene su respuesta") << c;

        // El tope de la despedida cuenta desde que empezó a despedirse: ni
        // desde que conectó ni desde que tiene su respuesta.
        c = {};
        c.cliente.tramos
                = {"", "POST /fases/medio.bin HTTP/1.0\r\nContent-Length: 1000000\r\n\r\n"};
        c.cliente.pausa = 1500;
        c.cliente.trozoSinFin = 1;
        c.cliente.pausaSinFin = 200;
        c.cliente.leePorSegundo = 50000;
        c.cliente.bufer = 4096;
        c.final = Final::Cualquiera;
        c.esperaDespedida = 600000;
        c.topeDespedida = 2000;
        c.desde = 3400;
        c.hasta = 5000;
        QTest::newRow("despidiéndose, pasado el tope de la despedida") << c;

        // Una conexión muerta no hace irse a una viva tampoco sin descriptores:
        // las cortadas que se sueltan, aunque sean más de las que hacían falta,
        // no hacen que se cierre además a los callados.
        c = {};
        c.cliente.tramos = {"", "GET /fases/peq.txt HTTP/1.0\r\n\r\n"};
        c.cliente.pausa = 3000;
        c.entorno = Entorno::CortadasSinSitio;
        c.respuesta = b.conPeq;
        QTest::newRow("sin descriptores, más cortadas que las que hacen falta") << c;

        // Quien llega tras otras conexiones no espera una pausa: cada una
        // vuelve a contar los avisos en vano desde cero.
        c = {};
        c.cliente.tramos = {"GET /fases/peq.txt HTTP/1.0\r\n\r\n"};
        c.entorno = Entorno::Seguidas;
        c.respuesta = b.conPeq;
        QTest::newRow("callado, tras otras conexiones") << c;
    }

    void reglasDeLaTabla() { b.Vivir(); }
};

QTEST_MAIN(tst_reglas_conexion)
#include "tst_reglas_conexion.moc"
