#pragma once

// Lo que prueban los arneses de la consola (peticiones HTTP, respuestas del
// repositorio y desempaquetado), en funciones que también llaman las pruebas
// de siempre con los hallazgos (tests/console/tst_fuzz_hallazgos_consola.cpp).
// Necesitan una QApplication ya creada; cada una aborta si no se cumple lo que
// debe valer para toda entrada.

#include "bienvenida.h"
#include "consola.h"
#include "desempaquetar.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace fuzz {

// Una sola consola por proceso, con una carpeta personal temporal: la carpeta
// del usuario con ficheros, una carpeta con índice y un script, y al lado un
// secreto que ninguna respuesta puede llevar.
class EntornoFuzz
{
public:
    static constexpr const char *kSecreto = "SECRETO-DE-FUERA-7c1e";

    static EntornoFuzz &Uno()
    {
        static EntornoFuzz *entorno = new EntornoFuzz;
        return *entorno;
    }

    QString Casa() const { return casa.path() + QLatin1Char('/'); }
    QString Raiz() const { return Casa() + QStringLiteral(".ZeltZelt/"); }

    std::unique_ptr<CONSOLA> consola;

private:
    EntornoFuzz()
    {
        qputenv("HOME", casa.path().toLocal8Bit());
        qputenv("TMPDIR", casa.path().toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", casa.path().toLocal8Bit());
        // Nadie contesta en esta dirección: la bienvenida no sale de la máquina.
        qputenv("QUIBZELT_REPOSITORIO", "127.254.254.254");
        Escribir(Casa() + QStringLiteral("secreto.txt"), kSecreto);
        Escribir(Casa() + QStringLiteral("otra/secreto.html"), kSecreto);
        Escribir(Raiz() + QStringLiteral("hola.txt"), "hola");
        Escribir(Raiz() + QStringLiteral("pagina.html"), "<p>pagina</p>");
        Escribir(Raiz() + QStringLiteral("sub/index.html"), "<p>indice</p>");
        Escribir(Raiz() + QStringLiteral("sub/dato.min.js"), "var a=1;");
        Escribir(Raiz() + QStringLiteral("guion.qsc"), "#echo \"guion\";\n");
        Escribir(Raiz() + QStringLiteral("sub/vacio.txt"), "");
        QDir().mkpath(Raiz() + QStringLiteral("carpeta"));
        // El registro crece con cada petición: aquí basta con poco.
        CONSOLA::limiteRegistro = 64;
        consola = std::make_unique<CONSOLA>();
    }

    static void Escribir(const QString &ruta, const QByteArray &contenido)
    {
        QDir().mkpath(ruta.left(ruta.lastIndexOf(QLatin1Char('/'))));
        QFile f(ruta);
        if (!f.open(QIODevice::WriteOnly) || f.write(contenido) != contenido.size())
            std::abort();
    }

    QTemporaryDir casa;
};

inline void Peticion(const uint8_t *datos, size_t largo)
{
    CONSOLA &consola = *EntornoFuzz::Uno().consola;
    const QByteArray peticion(reinterpret_cast<const char *>(datos), qsizetype(largo));
    const QByteArray respuesta = consola.AtenderPeticion(peticion).Completa();
    if (!respuesta.startsWith("HTTP/1.0 "))
        std::abort();
    if (respuesta.contains(EntornoFuzz::kSecreto))
        std::abort();
}

// Los trozos de la entrada separados por un byte 0 son datagramas que llegan
// uno tras otro de la dirección y el puerto aceptados; el primero suele ser
// la lista. La entrada entera pasa también por DescripcionHTML.
inline void Repositorio(const uint8_t *datos, size_t largo)
{
    CONSOLA &consola = *EntornoFuzz::Uno().consola;
    const std::string entrada(reinterpret_cast<const char *>(datos), largo);
    BIENVENIDA bienvenida(&consola);
    std::size_t desde = 0;
    while (desde <= entrada.size()) {
        std::size_t hasta = entrada.find('\0', desde);
        if (hasta == std::string::npos)
            hasta = entrada.size();
        bienvenida.ProcesarDatagrama(entrada.substr(desde, hasta - desde));
        desde = hasta + 1;
    }
    bienvenida.DescripcionHTML(entrada);
}

// La entrada es un zip; se desempaqueta en centinela/destino/ y después no
// puede haber nada más en centinela/ ni junto a él.
inline void Paquete(const uint8_t *datos, size_t largo)
{
    static QTemporaryDir base;
    const QString archivo = base.filePath(QStringLiteral("paquete.zip"));
    const QString centinela = base.filePath(QStringLiteral("centinela"));
    const QString destino = centinela + QStringLiteral("/destino/");
    {
        QFile f(archivo);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || f.write(reinterpret_cast<const char *>(datos), qint64(largo)) != qint64(largo))
            std::abort();
    }
    QDir().mkpath(destino);
    Desempaquetar(archivo, destino);
    const auto todo = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    const QStringList enCentinela = QDir(centinela).entryList(todo);
    const QStringList enBase = QDir(base.path()).entryList(todo);
    if (enCentinela != QStringList {QStringLiteral("destino")}
            || enBase != QStringList {QStringLiteral("centinela"), QStringLiteral("paquete.zip")})
        std::abort();
    if (!QDir(destino).removeRecursively())
        std::abort();
}

} // namespace fuzz
