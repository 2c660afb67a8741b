// Medida del intérprete con tres cargas; imprime el mejor tiempo de varias
// vueltas en milisegundos.
//   bench_interpr cuenta|texto|variables [vueltas] [llano]
// cuenta: un "#repite" que cuenta hasta un millón.
// texto: un texto de 100.000 trozos hecho con "&".
// variables: 100.000 pasadas sobre 30 variables vivas, con "#si"/else y una
//   llamada "#ruta" por pasada (la ruta corre por la caché, como en la consola).
// Con "llano" corre el camino que parte cada línea en cada paso.

#include "consola_muda.h"
#include "interpr.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

bool llano = false;

// Corre las rutas con su propio intérprete y la caché de la base, como
// CONSOLA::InterpretarRutaParcial.
class CONSOLA_BANCO : public CONSOLA_MUDA
{
public:
    std::map<std::string, std::string> scripts;

    std::string InterpretarRutaParcial(
            std::string ruta, std::string parametros, bool usarCache) override
    {
        const auto it = scripts.find(ruta);
        if (it == scripts.end())
            return {};
        return EjecutarScript([&] { return it->second; }, usarCache ? ruta : std::string(),
                parametros, [](INTERPR &interprete) { interprete.descifrar = !llano; });
    }
};

// El cuerpo corre en las pasadas en que i no pasa de tope.
std::string Bucle(int tope, const std::string &cuerpo)
{
    return "i = 0;\n#repite{\n  i = i + 1;\n  #si( i >> " + std::to_string(tope)
            + " ){ #sal 3; }\n  #sisal;\n" + cuerpo + "}\n";
}

} // namespace

int main(int argc, char **argv)
{
    const std::string carga = argc > 1 ? argv[1] : "cuenta";
    const int vueltas = argc > 2 ? std::atoi(argv[2]) : 3;
    llano = argc > 3 && std::strcmp(argv[3], "llano") == 0;

    CONSOLA_BANCO consola;
    std::string fuente;
    std::string esperada;
    if (carga == "cuenta") {
        fuente = Bucle(999999, "") + "#echo i;\n";
        esperada = "1000000";
    } else if (carga == "texto") {
        fuente = "s = \"\";\n" + Bucle(100000, "  s = s & \"x\";\n") + "#echo s;\n";
        esperada = std::string(100000, 'x');
    } else if (carga == "variables") {
        consola.scripts["/r.qsc"] = "#echo \"ok\";";
        std::string si, no, suma;
        for (int k = 1; k <= 30; ++k) {
            const std::string v = "v" + std::to_string(k);
            fuente += v + " = " + std::to_string(k) + ";\n";
            (k <= 15 ? si : no) += "    " + v + " = " + v + " + 1;\n";
            suma += (k > 1 ? " + " : "") + v;
        }
        fuente += Bucle(100000,
                          "  #si( i % 2 ){\n" + si + "  }else{\n" + no
                                  + "  }\n  #ruta \"/r.qsc\" \"\" r;\n")
                + "#echo (" + suma + ") & r;\n";
        // 465 al empezar; cada pasada suma 15.
        esperada = std::to_string(465 + 15 * 100000) + "ok";
    } else {
        std::fprintf(stderr, "carga desconocida: %s\n", carga.c_str());
        return 2;
    }

    qint64 mejor = -1;
    std::string salida;
    for (int vuelta = 0; vuelta < vueltas; ++vuelta) {
        INTERPR interprete;
        interprete.consola = &consola;
        interprete.descifrar = !llano;
        QElapsedTimer reloj;
        reloj.start();
        interprete.Interpretar(fuente, "/bench.qsc");
        const qint64 tiempo = reloj.nsecsElapsed();
        if (mejor < 0 || tiempo < mejor)
            mejor = tiempo;
        salida = interprete.salida;
    }
    if (salida != esperada) {
        std::fprintf(
                stderr, "salida inesperada (%zu bytes): '%.60s'\n", salida.size(), salida.c_str());
        return 1;
    }
    std::printf("%.1f\n", double(mejor) / 1e6);
    return 0;
}
