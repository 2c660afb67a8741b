#include "entorno_consola.h"

#include <QHash>
#include <QHeaderView>
#include <QRegularExpression>
#include <QThread>
#include <QTime>

#include <algorithm>

// Los bytes de las entradas que esperan su volcado no se ven desde fuera:
// se leen por el puntero a su miembro, que una instanciación explícita deja
// tomar (en ella no cuenta el acceso).
struct BytesPendientes
{
    using Tipo = std::size_t CONSOLA::*;
    friend Tipo Miembro(BytesPendientes);
};
template<typename Llave, typename Llave::Tipo puntero>
struct AbrirMiembro
{
    friend typename Llave::Tipo Miembro(Llave) { return puntero; }
};
template struct AbrirMiembro<BytesPendientes, &CONSOLA::bytesPendientes>;

// El registro de eventos de la consola: sus entradas, su orden, sus topes
// en entradas y en bytes, lo que llega de otros hilos y sus columnas.
class tst_consola_registro final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { IniciarRecursos(); }

    void primeraEntrada();
    void masNuevaArriba();
    void muchasEntradasConLaVentanaOculta();
    void abiertaSoloConVentanaVisible();
    void loteEnUnaVueltaComoUnaAUna();
    void loteConEntradasAbiertas();
    void rafagaCaraLlegaEntera_data();
    void rafagaCaraLlegaEntera();
    void guardaSoloLasMasNuevas();
    void guardaSoloLosBytesMasNuevos();
    void registroApagado();
    void valorConSaltosEnUnaCelda();
    void valoresRecortados_data();
    void valoresRecortados();
    void entradasDeOtroHiloEnOrden();
    void pendientesDeOtroHiloSinPasarDeLosBytes();
    void columnasAjustadas();
};

void tst_consola_registro::primeraEntrada()
{
    EntornoConsola e;
    const auto registro = e.Registro();
    const EntradaLeida &primera = registro.back();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(primera.hora).hasMatch(),
             qPrintable(primera.hora));
    QCOMPARE(primera.origen, QStringLiteral("Quib(Zelt)"));
    QCOMPARE(primera.evento, QStringLiteral("Inicio"));
    QCOMPARE(primera.valor, QString::fromLatin1("Versi\xF3n 1.0"));

    // Dos elementos por entrada: la cabecera y un único hijo.
    QTreeWidget *arbol = e.Arbol();
    for (int i = 0; i < arbol->topLevelItemCount(); ++i) {
        QCOMPARE(arbol->topLevelItem(i)->childCount(), 1);
        QCOMPARE(arbol->topLevelItem(i)->child(0)->childCount(), 0);
    }
}

void tst_consola_registro::masNuevaArriba()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    // La hora de cada valor de "prueba", tal como la muestra el árbol.
    auto horas = [&] {
        QHash<QString, QString> vistas;
        for (const EntradaLeida &entrada : e.Registro())
            if (entrada.evento == QStringLiteral("prueba"))
                vistas.insert(entrada.valor, entrada.hora);
        return vistas;
    };
    // El orden que tienen que dejar: por el texto de la hora y, entre iguales,
    // la más nueva delante. El árbol no sabe de días: pasada la medianoche,
    // las del día nuevo van detrás en bajada.
    auto porHora = [&](const QStringList &llegada, Qt::SortOrder orden) {
        const QHash<QString, QString> hora = horas();
        QStringList esperado(llegada.crbegin(), llegada.crend());
        std::stable_sort(esperado.begin(), esperado.end(),
                         [&](const QString &x, const QString &y) {
                             return orden == Qt::DescendingOrder ? hora[x] > hora[y]
                                                                 : hora[x] < hora[y];
                         });
        return esperado;
    };
    // Segundos de "desde" a "hasta", con la vuelta de las 24 h.
    auto segundosEntre = [&](const QString &desde, const QString &hasta) {
        const QHash<QString, QString> hora = horas();
        const QTime t0 = QTime::fromString(hora[desde], QStringLiteral("hh:mm:ss"));
        const QTime t1 = QTime::fromString(hora[hasta], QStringLiteral("hh:mm:ss"));
        return t0.isValid() && t1.isValid() ? (t0.secsTo(t1) + 86400) % 86400 : -1;
    };

    c.RegistrarEvento("Quib(Zelt)", "prueba", "a");
    // Otro segundo: el orden sale de la hora, no del momento de insertar.
    QTest::qWait(1100);
    c.RegistrarEvento("Quib(Zelt)", "prueba", "b");
    c.RegistrarEvento("Quib(Zelt)", "prueba", "c");
    const int paso = segundosEntre(QStringLiteral("a"), QStringLiteral("b"));
    QVERIFY2(paso >= 1 && paso <= kPlazo / 1000, qPrintable(QString::number(paso)));
    const int seguidas = segundosEntre(QStringLiteral("b"), QStringLiteral("c"));
    QVERIFY2(seguidas >= 0 && seguidas <= kPlazo / 1000, qPrintable(QString::number(seguidas)));
    // Sin cambiar de día, la más nueva arriba: c, b, a.
    QCOMPARE(e.Valores(QStringLiteral("prueba")),
             porHora({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                     Qt::DescendingOrder));

    QTreeWidget *arbol = e.Arbol();
    QHeaderView *cabecera = arbol->header();
    QCOMPARE(cabecera->sortIndicatorSection(), 0);
    QCOMPARE(cabecera->sortIndicatorOrder(), Qt::DescendingOrder);
    QVERIFY(cabecera->isSortIndicatorShown());
    auto clicEnCabecera = [&](int seccion) {
        const QPoint punto(cabecera->sectionViewportPosition(seccion)
                                   + cabecera->sectionSize(seccion) / 2,
                           cabecera->height() / 2);
        QTest::mouseClick(cabecera->viewport(), Qt::LeftButton, {}, punto);
    };

    // Un clic en la cabecera de la hora invierte el orden (a, c, b el mismo
    // día); las nuevas van a su sitio.
    clicEnCabecera(0);
    QCOMPARE(cabecera->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(e.Valores(QStringLiteral("prueba")),
             porHora({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                     Qt::AscendingOrder));
    c.RegistrarEvento("Quib(Zelt)", "prueba", "d");
    // Con la máquina cargada "d" puede caer ya en el segundo siguiente al de
    // "b" y "c": entonces va al final; en el mismo segundo, encima de ellas.
    const QStringList cuatro = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                QStringLiteral("d")};
    QCOMPARE(e.Valores(QStringLiteral("prueba")), porHora(cuatro, Qt::AscendingOrder));
    const auto ascendente = e.Registro();
    for (std::size_t i = 1; i < ascendente.size(); ++i)
        QVERIFY(ascendente[i - 1].hora <= ascendente[i].hora);

    clicEnCabecera(0);
    QCOMPARE(cabecera->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(e.Valores(QStringLiteral("prueba")), porHora(cuatro, Qt::DescendingOrder));

    // Por la columna del evento: el origen es siempre el mismo, las entradas siguen juntas.
    clicEnCabecera(1);
    QCOMPARE(cabecera->sortIndicatorSection(), 1);
    c.RegistrarEvento("Quib(Zelt)", "prueba", "e");
    QCOMPARE(e.Valores(QStringLiteral("prueba")).size(), 5);
}

void tst_consola_registro::muchasEntradasConLaVentanaOculta()
{
    // Con la consola oculta cada entrada cuesta lo mismo, haya las que haya:
    // aquí solo se comprueba que el orden se mantiene con muchas.
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    c.hide();
    for (int i = 0; i < 3000; ++i) {
        c.RegistrarEvento("Quib(Zelt)", "carga", std::to_string(i));
        if (i % 8 == 0)
            QCoreApplication::processEvents();
    }
    const auto registro = e.Registro();
    // Inicio, RootZZ y la petición de la bienvenida.
    QCOMPARE(int(registro.size()), 3000 + 3);
    for (std::size_t i = 1; i < registro.size(); ++i)
        QVERIFY(registro[i - 1].hora >= registro[i].hora);
    QCOMPARE(registro.front().valor, QStringLiteral("2999"));
}

void tst_consola_registro::abiertaSoloConVentanaVisible()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    c.hide();
    c.RegistrarEvento("Quib(Zelt)", "oculta", "1");
    c.show();
    c.RegistrarEvento("Quib(Zelt)", "visible", "2");
    for (const EntradaLeida &en : e.Registro()) {
        if (en.evento == QStringLiteral("oculta"))
            QVERIFY(!en.abierta);
        if (en.evento == QStringLiteral("visible"))
            QVERIFY(en.abierta);
    }
}

namespace {

// Quien hace clic en la cabecera de una columna del registro.
void ClicEnCabecera(QTreeWidget *arbol, int seccion)
{
    QHeaderView *cabecera = arbol->header();
    const QPoint punto(
            cabecera->sectionViewportPosition(seccion) + cabecera->sectionSize(seccion) / 2,
            cabecera->height() / 2);
    QTest::mouseClick(cabecera->viewport(), Qt::LeftButton, {}, punto);
}

// Origen y valor de cada entrada, de arriba abajo.
QStringList OrigenesYValores(EntornoConsola &e)
{
    QStringList vistos;
    for (const EntradaLeida &en : e.Registro())
        vistos << en.origen + "/" + en.valor;
    return vistos;
}

} // namespace

void tst_consola_registro::loteEnUnaVueltaComoUnaAUna()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    QTreeWidget *arbol = e.Arbol();
    // Por el origen, de la Z a la A: el orden del árbol ya no es el de llegada.
    ClicEnCabecera(arbol, 1);
    ClicEnCabecera(arbol, 1);
    QCOMPARE(arbol->header()->sortIndicatorSection(), 1);
    QCOMPARE(arbol->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    c.RegistrarEvento("b", "x", "1");
    c.RegistrarEvento("a", "x", "2");
    e.Registro();

    // Un lote entero entra de una vez con el volcado, no antes.
    const int antes = arbol->topLevelItemCount();
    for (const auto &[origen, valor] : std::vector<std::pair<std::string, std::string>> {
                 {"b", "3"}, {"c", "4"}, {"a", "5"}, {"b", "6"}, {"Quib(Zelt)", "7"}})
        c.RegistrarEvento(origen, "x", valor);
    QCOMPARE(arbol->topLevelItemCount(), antes);
    e.Registro();
    QCOMPARE(arbol->topLevelItemCount(), antes + 5);

    // Donde las habría dejado meterlas una a una: entre iguales, la más nueva arriba.
    const QStringList esperado = {"c/4", "b/6", "b/3", "b/1", "a/5", "a/2", "Quib(Zelt)/7"};
    QCOMPARE(OrigenesYValores(e).mid(0, esperado.size()), esperado);
    for (int i = 0; i < arbol->topLevelItemCount(); ++i)
        QCOMPARE(arbol->topLevelItem(i)->childCount(), 1);
}

void tst_consola_registro::loteConEntradasAbiertas()
{
    // Con la ventana a la vista las entradas entran abiertas, y un lote que va
    // arriba entra de una vez: mismo orden, cada una abierta y con su detalle.
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    QTreeWidget *arbol = e.Arbol();
    c.show();
    c.RegistrarEvento("Quib(Zelt)", "antes", "0");
    QCoreApplication::processEvents();
    for (int i = 1; i <= 5; ++i)
        c.RegistrarEvento("Quib(Zelt)", "lote", std::to_string(i));
    QCoreApplication::processEvents();
    QCOMPARE(e.Valores(QStringLiteral("lote")), QStringList({"5", "4", "3", "2", "1"}));
    QCOMPARE(arbol->topLevelItem(0)->child(0)->text(1), QStringLiteral("5"));
    QCOMPARE(arbol->topLevelItem(5)->child(0)->text(1), QStringLiteral("0"));
    for (int i = 0; i < 6; ++i) {
        QVERIFY(arbol->topLevelItem(i)->isExpanded());
        QCOMPARE(arbol->topLevelItem(i)->childCount(), 1);
    }
}

void tst_consola_registro::rafagaCaraLlegaEntera_data()
{
    QTest::addColumn<bool>("ocultaTrasVerse");
    QTest::newRow("a la vista") << false;
    // Las abiertas de antes siguen guardadas en la vista: cada volcado las recorre.
    QTest::newRow("oculta con entradas abiertas") << true;
}

void tst_consola_registro::rafagaCaraLlegaEntera()
{
    // Un volcado caro hace esperar al siguiente y entra por lotes: lo que
    // llega mientras tanto espera en su orden, nada se pierde ni se repite, y
    // al final el árbol es el mismo que una a una: las 20.000 más nuevas, la
    // más nueva arriba, abiertas las que llegaron con la ventana a la vista.
    QFETCH(bool, ocultaTrasVerse);
    const LimiteBajado limite(CONSOLA::limiteRegistro, 20000);
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    QTreeWidget *arbol = e.Arbol();
    c.show();
    const auto arriba = [arbol] {
        return arbol->topLevelItemCount() > 0 ? arbol->topLevelItem(0)->child(0)->text(1)
                                              : QString();
    };
    int n = 0;
    if (ocultaTrasVerse) {
        for (int i = 0; i < 8000; ++i)
            c.RegistrarEvento("Quib(Zelt)", "rafaga", std::to_string(++n));
        QTRY_COMPARE_WITH_TIMEOUT(arriba(), QStringLiteral("8000"), kPlazo);
        c.hide();
    }
    const int primera = n + 1;
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        for (int i = 0; i < 8000; ++i)
            c.RegistrarEvento("Quib(Zelt)", "rafaga", std::to_string(++n));
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(arriba(), QString::number(n), kPlazo);
    QCOMPARE(arbol->topLevelItemCount(), 20000);
    QStringList esperados;
    for (int v = n; v > n - 20000; --v)
        esperados << QString::number(v);
    QCOMPARE(e.Valores(QStringLiteral("rafaga")), esperados);
    for (int i = 0; i < arbol->topLevelItemCount(); ++i) {
        const int valor = arbol->topLevelItem(i)->child(0)->text(1).toInt();
        QCOMPARE(arbol->topLevelItem(i)->isExpanded(), !ocultaTrasVerse || valor < primera);
    }
}

void tst_consola_registro::guardaSoloLasMasNuevas()
{
    const LimiteBajado limite(CONSOLA::limiteRegistro, 4);
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    QTreeWidget *arbol = e.Arbol();
    // Las dos del arranque más dos: el registro está justo lleno.
    c.RegistrarEvento("m", "x", "1");
    c.RegistrarEvento("a", "x", "2");
    QCOMPARE(int(e.Registro().size()), 4);

    // Ordenado por origen, la más vieja ("Inicio") no está abajo: sale igual, con su detalle.
    ClicEnCabecera(arbol, 1);
    QCOMPARE(arbol->header()->sortIndicatorSection(), 1);
    c.RegistrarEvento("z", "x", "3");
    QStringList eventos;
    for (const EntradaLeida &en : e.Registro())
        eventos << en.evento;
    QCOMPARE(eventos.size(), 4);
    QVERIFY(!eventos.contains(QStringLiteral("Inicio")));

    // Un lote que por sí solo pasa del límite deja sus cuatro últimas.
    for (int i = 0; i < 10; ++i)
        c.RegistrarEvento("Quib(Zelt)", "lote", std::to_string(i));
    QCOMPARE(e.Valores(QStringLiteral("lote")), QStringList({"9", "8", "7", "6"}));

    // Con el orden de siempre y varias a la vez, salen las de abajo.
    ClicEnCabecera(arbol, 0);
    c.RegistrarEvento("Quib(Zelt)", "otro", "a");
    c.RegistrarEvento("Quib(Zelt)", "otro", "b");
    QCOMPARE(e.Valores(QStringLiteral("lote")), QStringList({"9", "8"}));
    QCOMPARE(e.Valores(QStringLiteral("otro")), QStringList({"b", "a"}));
    for (int i = 0; i < arbol->topLevelItemCount(); ++i)
        QCOMPARE(arbol->topLevelItem(i)->childCount(), 1);
}

void tst_consola_registro::guardaSoloLosBytesMasNuevos()
{
    // Cada entrada pesa su hora (8 bytes), su evento (1) y su valor: salen
    // las más viejas, por orden de llegada, hasta que las que quedan caben.
    const LimiteBajado limite(CONSOLA::limiteRegistroBytes, 3000);
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    QTreeWidget *arbol = e.Arbol();
    const auto registrar = [&](const std::string &marca, std::size_t bytes) {
        c.RegistrarEvento(
                "Quib(Zelt)", "x", marca + ":" + std::string(bytes - 9 - marca.size() - 1, '.'));
    };
    const auto marcas = [&] {
        QStringList vistas;
        for (const QString &valor : e.Valores(QStringLiteral("x")))
            vistas << valor.section(':', 0, 0);
        return vistas;
    };
    // Una que llena el registro entero echa a las del arranque.
    registrar("lleno", 3000);
    QCOMPARE(marcas(), QStringList({"lleno"}));
    QCOMPARE(arbol->topLevelItemCount(), 1);

    registrar("A", 2000);
    QCOMPARE(marcas(), QStringList({"A"}));
    registrar("b1", 500);
    QCOMPARE(marcas(), QStringList({"b1", "A"}));
    registrar("b2", 500);
    QCOMPARE(marcas(), QStringList({"b2", "b1", "A"}));
    // Sale la más vieja aunque quepan más pequeñas que ella: con un solo
    // límite en entradas no saldría ninguna.
    registrar("b3", 500);
    QCOMPARE(marcas(), QStringList({"b3", "b2", "b1"}));
    registrar("C", 1600);
    QCOMPARE(marcas(), QStringList({"C", "b3", "b2"}));

    // Un lote que por sí solo pasa del límite deja sus últimas, y ordenado
    // por origen la más vieja sale igual, con su detalle.
    ClicEnCabecera(arbol, 1);
    for (int i = 1; i <= 4; ++i)
        registrar("d" + std::to_string(i), 1000);
    QCOMPARE(marcas(), QStringList({"d4", "d3", "d2"}));
    QCOMPARE(arbol->topLevelItemCount(), 3);
    for (int i = 0; i < arbol->topLevelItemCount(); ++i)
        QCOMPARE(arbol->topLevelItem(i)->childCount(), 1);
}

void tst_consola_registro::registroApagado()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    const std::size_t antes = e.Registro().size();
    c.registroActivo = false;
    c.RegistrarEvento("Quib(Zelt)", "apagado", "x");
    c.MostrarRootZZ();
    c.registroActivo = true;
    QCOMPARE(e.Registro().size(), antes);
    c.RegistrarEvento("Quib(Zelt)", "encendido", "y");
    QCOMPARE(e.Registro().size(), antes + 1);
}

void tst_consola_registro::valorConSaltosEnUnaCelda()
{
    EntornoConsola e;
    e.consola->RegistrarEvento("Quib(Zelt)", "varias", "una\ndos\ntres");
    QCOMPARE(e.Valores(QStringLiteral("varias")),
             QStringList(QStringLiteral("una\ndos\ntres")));
    // Bytes de Latin-1 que se ven como sus letras.
    e.consola->RegistrarEvento("Quib(Zelt)", "acento", "Almac\xE9n");
    QCOMPARE(e.Valores(QStringLiteral("acento")), QStringList(QStringLiteral("Almacén")));
}

void tst_consola_registro::valoresRecortados_data()
{
    QTest::addColumn<QByteArray>("evento");
    QTest::addColumn<int>("largo");
    QTest::addColumn<bool>("recortado");
    QTest::addColumn<int>("nul"); // dónde va un NUL del valor; -1, ninguno

    QTest::newRow("peticion larga") << QByteArray("TCP:80:strData") << 100000 << true << -1;
    QTest::newRow("respuesta larga") << QByteArray("TCP:80:retData") << 4097 << true << -1;
    QTest::newRow("respuesta justa") << QByteArray("TCP:80:retData") << 4096 << false << -1;
    QTest::newRow("ruta larga") << QByteArray("TCP:80:ruta") << 200000 << true << -1;
    QTest::newRow("uri larga") << QByteArray("TCP:80:uri") << 10000 << true << -1;
    QTest::newRow("datagrama largo") << QByteArray("Socket") << 65507 << true << -1;
    QTest::newRow("bienvenida larga") << QByteArray("Bienvenido") << 4097 << true << -1;
    QTest::newRow("evento cualquiera justo") << QByteArray("prueba") << 4096 << false << -1;
    // Un valor largo se ve hasta su primer NUL, sin marca; uno que cae pasado
    // el corte no cuenta.
    QTest::newRow("largo con NUL al principio")
            << QByteArray("TCP:80:strData") << 5003 << false << 2;
    QTest::newRow("largo con NUL tras el corte") << QByteArray("prueba") << 10000 << true << 5000;
}

void tst_consola_registro::valoresRecortados()
{
    QFETCH(QByteArray, evento);
    QFETCH(int, largo);
    QFETCH(bool, recortado);
    QFETCH(int, nul);

    // Con carpeta: sin la bienvenida y sus entradas.
    EntornoConsola e(true);
    std::string valor;
    for (int i = 0; i < largo; ++i)
        valor += char('a' + i % 26);
    if (nul >= 0)
        valor[std::size_t(nul)] = '\0';
    e.consola->RegistrarEvento("Quib(Zelt)", evento.toStdString(), valor);
    const QStringList valores = e.Valores(QString::fromLatin1(evento));
    QCOMPARE(valores.size(), 1);
    // Los primeros 4096 bytes y la marca con el largo entero.
    QString esperado = QString::fromLatin1(valor.data(), qsizetype(valor.size()));
    if (nul >= 0 && !recortado)
        esperado = esperado.left(nul);
    if (recortado)
        esperado = esperado.left(4096) + "\n[... " + QString::number(largo) + " bytes en total]";
    QCOMPARE(valores.first(), esperado);
}

void tst_consola_registro::entradasDeOtroHiloEnOrden()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    const int n = 200;
    QThread *hilo = QThread::create([&c] {
        for (int i = 0; i < n; ++i)
            c.RegistrarEvento("Quib(Zelt)", "hilo", std::to_string(i));
    });
    hilo->start();
    // El hilo de la interfaz sigue registrando mientras tanto.
    for (int i = 0; i < 20; ++i) {
        c.RegistrarEvento("Quib(Zelt)", "interfaz", std::to_string(i));
        QCoreApplication::processEvents();
    }
    QVERIFY(hilo->wait(kPlazo));
    delete hilo;

    QStringList esperado;
    for (int i = n - 1; i >= 0; --i)
        esperado << QString::number(i);
    QCOMPARE(e.Valores(QStringLiteral("hilo")), esperado);
    QCOMPARE(e.Valores(QStringLiteral("interfaz")).size(), 20);
}

void tst_consola_registro::pendientesDeOtroHiloSinPasarDeLosBytes()
{
    // Mientras la interfaz no vuelca, lo que llega de otro hilo espera en la
    // cola sin pasar del límite en bytes: salen las más viejas, no la memoria.
    const std::size_t limite = 256 * 1024;
    const LimiteBajado bajado(CONSOLA::limiteRegistroBytes, limite);
    EntornoConsola e(true);
    CONSOLA &c = *e.consola;
    const int n = 20000;
    std::size_t mayor = 0;
    QThread *hilo = QThread::create([&] {
        for (int i = 0; i < n; ++i) {
            std::string valor = std::to_string(i) + ":";
            valor.resize(4096, '.');
            c.RegistrarEvento("Quib(Zelt)", "hilo", std::move(valor));
            // Solo este hilo la toca: la interfaz espera sin volcar.
            mayor = std::max(mayor, c.*Miembro(BytesPendientes()));
        }
    });
    hilo->start();
    QVERIFY(hilo->wait(kPlazo));
    delete hilo;
    QVERIFY2(mayor <= limite, qPrintable(QString::number(mayor)));

    // Al volcar entran las más nuevas, en su orden.
    const QStringList valores = e.Valores(QStringLiteral("hilo"));
    QVERIFY(valores.size() > 1);
    QVERIFY(std::size_t(valores.size()) * 4096 <= limite);
    for (int i = 0; i < valores.size(); ++i)
        QCOMPARE(valores[i].section(':', 0, 0), QString::number(n - 1 - i));
}

void tst_consola_registro::columnasAjustadas()
{
    EntornoConsola e;
    CONSOLA &c = *e.consola;
    QTreeWidget *arbol = e.Arbol();
    const QAbstractItemView *vista = arbol;
    auto ajustadas = [&] {
        // Las entradas llegan al árbol con el volcado, que puede esperar su plazo.
        e.Registro();
        for (int columna = 0; columna < 2; ++columna) {
            const int esperado = qMax(vista->sizeHintForColumn(columna),
                                      arbol->header()->sectionSizeHint(columna));
            if (arbol->header()->sectionSize(columna) != esperado) {
                qWarning("columna %d: %d, se esperaba %d", columna,
                         arbol->header()->sectionSize(columna), esperado);
                return false;
            }
        }
        return true;
    };

    c.RegistrarEvento("Quib(Zelt)", "corto", "x");
    QVERIFY(ajustadas());
    c.RegistrarEvento("Quib(Zelt)", "un evento bastante largo",
                      "un valor todavía mucho más largo que cualquier otro del registro");
    QVERIFY(ajustadas());
    c.RegistrarEvento("Quib(Zelt)", "corto", "y");
    QVERIFY(ajustadas());

    // Cerrar a mano la entrada más ancha vuelve a ajustar a lo que queda a la vista.
    for (int i = 0; i < arbol->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = arbol->topLevelItem(i);
        if (item->child(0)->text(0) == QStringLiteral("un evento bastante largo"))
            arbol->collapseItem(item);
    }
    QVERIFY(ajustadas());
    c.RegistrarEvento("Quib(Zelt)", "corto", "z");
    QVERIFY(ajustadas());

    // Una columna movida a mano vuelve a su ancho con la siguiente entrada.
    arbol->header()->resizeSection(0, arbol->header()->sectionSize(0) + 40);
    c.RegistrarEvento("Quib(Zelt)", "corto", "w");
    QVERIFY(ajustadas());
}

QTEST_MAIN(tst_consola_registro)
#include "tst_consola_registro.moc"
