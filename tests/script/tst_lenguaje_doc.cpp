// Los ejemplos de docs/lenguaje.md, ejecutados: cada bloque ```qsc va seguido
// de su bloque ```salida con lo que escribe la ejecución, byte a byte. Así el
// texto no puede apartarse del intérprete.
//
// Un bloque "```qsc /ruta.qsc" no se ejecuta: deja ese script a mano para los
// "#ruta" de los ejemplos siguientes. Un bloque "```qsc ?n=Ana&x=1" se ejecuta
// con esa consulta como variables $S_ de la petición.

#include "codificador.h"
#include "consola_falsa.h"
#include "interpr.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Como la consola de verdad: los valores de la consulta llegan decodificados.
class ConsolaDoc final : public CONSOLA_FALSA
{
public:
    void meterGET_POST(INTERPR *interprete, std::string parametros) override
    {
        const CODIFICADOR codificador;
        size_t inicio = 0;
        for (;;) {
            const size_t fin = parametros.find('&', inicio);
            const std::string trozo = parametros.substr(inicio, fin - inicio);
            const size_t igual = trozo.find('=');
            const std::string nombre = "$S_" + trozo.substr(0, igual);
            interprete->DeclararVariable(nombre, "#STRING");
            interprete->PonerTexto(nombre, "#STRING",
                    igual == std::string::npos
                            ? std::string()
                            : codificador.DecodificarURL(trozo.substr(igual + 1)));
            if (fin == std::string::npos)
                break;
            inicio = fin + 1;
        }
    }
};

struct Ejemplo
{
    int linea;
    QString info;
    QByteArray fuente;
    QByteArray salida;
    bool conSalida = false;
};

// Los bloques con su línea en el documento, en el texto del script (Latin-1).
QList<Ejemplo> Ejemplos(const QString &texto)
{
    QList<Ejemplo> ejemplos;
    const QStringList lineas = texto.split(QLatin1Char('\n'));
    for (int i = 0; i < lineas.size(); ++i) {
        if (!lineas[i].startsWith(QLatin1String("```")))
            continue;
        const QString info = lineas[i].mid(3).trimmed();
        QStringList cuerpo;
        int j = i + 1;
        while (j < lineas.size() && !lineas[j].startsWith(QLatin1String("```")))
            cuerpo << lineas[j++];
        const QByteArray bytes = cuerpo.join(QLatin1Char('\n')).toLatin1();
        if (info.startsWith(QLatin1String("qsc")))
            ejemplos.append({i + 1, info.mid(3).trimmed(), bytes, {}});
        else if (info == QLatin1String("salida") && !ejemplos.isEmpty()
                && !ejemplos.last().conSalida) {
            ejemplos.last().salida = bytes;
            ejemplos.last().conSalida = true;
        }
        i = j;
    }
    return ejemplos;
}

} // namespace

class tst_lenguaje_doc final : public QObject
{
    Q_OBJECT

private slots:
    void ejemplos()
    {
        QFile f(QStringLiteral(QUIB_FIXTURES "/../../../docs/lenguaje.md"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<Ejemplo> ejemplos = Ejemplos(QString::fromUtf8(f.readAll()));
        QVERIFY(ejemplos.size() >= 10);

        QTemporaryDir carpeta;
        ConsolaDoc consola;
        consola.raiz = carpeta.path().toStdString() + "/";
        int corridos = 0;
        for (const Ejemplo &e : ejemplos) {
            const std::string fuente = e.fuente.toStdString();
            if (e.info.startsWith(QLatin1Char('/'))) {
                QVERIFY2(!e.conSalida, qPrintable(QStringLiteral("línea %1").arg(e.linea)));
                consola.scripts[e.info.toStdString()] = fuente;
                continue;
            }
            QVERIFY2(e.conSalida,
                    qPrintable(QStringLiteral("línea %1: ejemplo sin salida").arg(e.linea)));
            INTERPR interprete;
            interprete.consola = &consola;
            if (e.info.startsWith(QLatin1Char('?')))
                consola.meterGET_POST(&interprete, e.info.mid(1).toStdString());
            interprete.Interpretar(fuente, "");
            const QByteArray salida = QByteArray::fromStdString(interprete.salida);
            if (salida != e.salida)
                qWarning().noquote() << "docs/lenguaje.md, línea" << e.linea;
            QCOMPARE(salida, e.salida);
            ++corridos;
        }
        QVERIFY(corridos >= 10);
    }
};

QTEST_APPLESS_MAIN(tst_lenguaje_doc)
#include "tst_lenguaje_doc.moc"
