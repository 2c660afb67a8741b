// Los ejemplos de docs/lenguaje.md, ejecutados en la consola de verdad como
// páginas pedidas a su servidor: cada bloque ```qsc va seguido de su bloque
// ```salida con el cuerpo de la respuesta, byte a byte. Así el texto no puede
// apartarse de lo que ve el navegador.
//
// Un bloque "```qsc" se guarda en un fichero suyo de la carpeta del usuario y
// se pide; "```qsc ?n=Ana&x=1" se pide con esa consulta, tal como la manda el
// navegador. Un bloque "```qsc /ruta.qsc" solo deja ese fichero (o lo cambia,
// si ya estaba), para los "#ruta" y las peticiones de los ejemplos siguientes.
// Un bloque "```salida /ruta?consulta" que no sigue a un ejemplo es otra
// petición, y "```respuesta" compara la respuesta entera, cabecera incluida
// (sus líneas acaban en CR LF; en el documento, en LF).
//
// Los textos de los ejemplos son Latin-1, y suponen la carpeta personal
// /home/ana: ese principio de ruta se cambia por la carpeta de la prueba.

#include "consola.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kCasaDelDocumento = "/home/ana/";

struct Bloque
{
    int linea;
    QString tipo;
    QString info;
    QByteArray texto;
};

// Los bloques con su línea en el documento, en bytes Latin-1.
QList<Bloque> Bloques(const QString &documento)
{
    QList<Bloque> bloques;
    const QStringList lineas = documento.split(QLatin1Char('\n'));
    for (int i = 0; i < lineas.size(); ++i) {
        if (!lineas[i].startsWith(QLatin1String("```")))
            continue;
        const QString cabeza = lineas[i].mid(3).trimmed();
        const qsizetype espacio = cabeza.indexOf(QLatin1Char(' '));
        QStringList cuerpo;
        int j = i + 1;
        while (j < lineas.size() && !lineas[j].startsWith(QLatin1String("```")))
            cuerpo << lineas[j++];
        bloques.append({i + 1, cabeza.left(espacio),
                espacio < 0 ? QString() : cabeza.mid(espacio + 1).trimmed(),
                cuerpo.join(QLatin1Char('\n')).toLatin1()});
        i = j;
    }
    return bloques;
}

} // namespace

class tst_lenguaje_doc final : public QObject
{
    Q_OBJECT

    QTemporaryDir casa;
    std::unique_ptr<CONSOLA> consola;

    QByteArray EnLaCasa(QByteArray texto) const
    {
        return texto.replace(kCasaDelDocumento, QFile::encodeName(casa.path()) + '/');
    }

    void Guardar(const QString &ruta, const QByteArray &texto)
    {
        const QString completa = casa.path() + QStringLiteral("/.ZeltZelt") + ruta;
        QDir().mkpath(QFileInfo(completa).path());
        QFile f(completa);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(texto), texto.size());
    }

    // La respuesta a una petición de ese objetivo, con los saltos de línea del documento.
    QByteArray Pedir(const QString &objetivo)
    {
        const CONSOLA::RespuestaHttp http = consola->AtenderPeticion(
                "GET " + objetivo.toLatin1() + " HTTP/1.0\r\n\r\n");
        return http.Completa().replace("\r\n", "\n");
    }

    static QByteArray Cuerpo(const QByteArray &respuesta)
    {
        const qsizetype fin = respuesta.indexOf("\n\n");
        return fin < 0 ? QByteArray() : respuesta.mid(fin + 2);
    }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(icos);
        QVERIFY(casa.isValid());
        qputenv("HOME", QFile::encodeName(casa.path()));
        qputenv("TMPDIR", QFile::encodeName(casa.path()));
        QVERIFY(QDir().mkpath(casa.path() + QStringLiteral("/.ZeltZelt")));
        consola = std::make_unique<CONSOLA>();
    }

    void cleanupTestCase() { consola.reset(); }

    void ejemplos()
    {
        QFile f(QStringLiteral(QUIB_FIXTURES "/../../../docs/lenguaje.md"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<Bloque> bloques = Bloques(QString::fromUtf8(f.readAll()));

        int corridos = 0;
        // El ejemplo que espera su salida: la ruta que se pide.
        QString pendiente;
        for (const Bloque &b : bloques) {
            const QString donde = QStringLiteral("docs/lenguaje.md, línea %1").arg(b.linea);
            if (b.tipo == QLatin1String("qsc")) {
                QVERIFY2(pendiente.isEmpty(), qPrintable(donde + QStringLiteral(": falta la salida del anterior")));
                if (b.info.startsWith(QLatin1Char('/'))) {
                    Guardar(b.info, EnLaCasa(b.texto));
                    if (QTest::currentTestFailed())
                        return;
                    continue;
                }
                QVERIFY2(b.info.isEmpty() || b.info.startsWith(QLatin1Char('?')), qPrintable(donde));
                const QString ruta = QStringLiteral("/ejemplo-%1.qsc").arg(b.linea);
                Guardar(ruta, EnLaCasa(b.texto));
                if (QTest::currentTestFailed())
                    return;
                pendiente = ruta + b.info;
                continue;
            }
            const bool entera = b.tipo == QLatin1String("respuesta");
            if (!entera && b.tipo != QLatin1String("salida"))
                continue;
            QString objetivo = b.info;
            if (objetivo.isEmpty())
                objetivo = pendiente;
            else
                QVERIFY2(pendiente.isEmpty(), qPrintable(donde + QStringLiteral(": dos peticiones")));
            QVERIFY2(!objetivo.isEmpty(), qPrintable(donde + QStringLiteral(": salida sin ejemplo")));
            pendiente.clear();

            const QByteArray respuesta = Pedir(objetivo);
            const QByteArray obtenido = entera ? respuesta : Cuerpo(respuesta);
            const QByteArray esperado = EnLaCasa(b.texto);
            if (obtenido != esperado)
                qWarning().noquote() << donde;
            QCOMPARE(obtenido, esperado);
            ++corridos;
        }
        QVERIFY2(pendiente.isEmpty(), "el último ejemplo no tiene salida");
        QVERIFY(corridos >= 10);
    }
};

QTEST_MAIN(tst_lenguaje_doc)
#include "tst_lenguaje_doc.moc"
