// Medida del intérprete: un script que cuenta hasta un millón en un "#repite".
// Imprime el mejor tiempo de varias vueltas en milisegundos.

#include "consola_base.h"
#include "interpr.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Una consola que no hace nada: solo la caché de la base.
class CONSOLA_MUDA : public CONSOLA_BASE
{
public:
    void RegistrarEvento(std::string, std::string, std::string) override { }
    std::string RootZZ() override { return "/tmp/"; }
    void HacerDirectorioEnRoot(std::string) override { }
    std::string LeerArchivo(std::string, std::string) override { return {}; }
    void GuardarArchivo(std::string, std::string, std::string) override { }
    std::string damePacketesSTR() override { return {}; }
    std::string InterpretarRutaParcial(std::string, std::string, bool) override { return {}; }
    void meterGET_POST(INTERPR *, std::string) override { }
    std::string mostrarNombreUsuario() override { return "{}"; }
    void AbreTCP() override { }
    void CierraTCP() override { }
    long dimeTCPort() override { return 0; }
    void CambiarURLICO(std::string) override { }
    QHostAddress getHostByName(QString) override { return {}; }
    QUdpSocket *dameSocke(long) override { return nullptr; }
    long ultimoScoke() override { return 0; }
    void crearSocke(long) override { }
    void borraSocke(long) override { }
    std::string sacarSockString(long) override { return {}; }
    void ActivaTimer1(long, std::string) override { }
    void msgbox(std::string) override { }
    void msglobo(std::string, std::string) override { }
    void quitarGlobos() override { }
    void accionCore(std::string, std::string, std::string, std::string) override { }
};

} // namespace

int main(int argc, char **argv)
{
    const int hasta = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int vueltas = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string fuente = "i = 0;\n"
                               "#repite{\n"
                               "  i = i + 1;\n"
                               "  #si( i >> "
            + std::to_string(hasta - 1)
            + " ){ #sal 3; }\n"
              "  #sisal;\n"
              "}\n"
              "#echo i;\n";
    CONSOLA_MUDA consola;
    qint64 mejor = -1;
    std::string salida;
    for (int vuelta = 0; vuelta < vueltas; ++vuelta) {
        INTERPR interprete;
        interprete.consola = &consola;
        QElapsedTimer reloj;
        reloj.start();
        interprete.Interpretar(fuente, "/bench.qsc");
        const qint64 tiempo = reloj.nsecsElapsed();
        if (mejor < 0 || tiempo < mejor)
            mejor = tiempo;
        salida = interprete.salida;
    }
    if (salida != std::to_string(hasta)) {
        std::fprintf(stderr, "salida inesperada: '%s'\n", salida.c_str());
        return 1;
    }
    std::printf("%.1f\n", double(mejor) / 1e6);
    return 0;
}
