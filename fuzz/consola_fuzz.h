#pragma once

// Consola de los arneses: ficheros en memoria, nada de red ni de ventanas, y
// "#ruta" que vuelve a correr el mismo script con un presupuesto común de
// sentencias, para que el anidamiento no multiplique el trabajo.

#include "consola_base.h"
#include "interpr.h"

#include <QUdpSocket>

#include <algorithm>
#include <map>
#include <string>

class CONSOLA_FUZZ final : public CONSOLA_BASE
{
public:
    std::string fuente;
    std::map<std::string, std::string> archivos;
    // Sentencias que quedan para todas las ejecuciones por ruta juntas.
    int64_t pasosRutas = 5000;
    int rutasCorridas = 0;

    void RegistrarEvento(std::string, std::string, std::string) override { }
    std::string RootZZ() override { return "/raiz/"; }
    void HacerDirectorioEnRoot(std::string) override { }
    std::string LeerArchivo(std::string ruta, std::string) override
    {
        const auto it = archivos.find(ruta);
        return it == archivos.end() ? std::string() : it->second;
    }
    void GuardarArchivo(std::string valor, std::string ruta, std::string) override
    {
        // Pocos ficheros: un bucle que escribe nombres nuevos no llena la memoria.
        if (archivos.size() < 64 || archivos.count(ruta))
            archivos[ruta] = valor.substr(0, 1 << 16);
    }
    std::string damePacketesSTR() override { return "uno:dos:"; }
    std::string InterpretarRutaParcial(
            std::string ruta, std::string parametros, bool usarCache) override
    {
        // Cada ejecución se lleva su parte del presupuesto común y devuelve lo
        // que no usó: las anidadas no reciben más de lo que queda.
        if (pasosRutas <= 0 || rutasCorridas >= 64)
            return std::string();
        ++rutasCorridas;
        const int64_t dados = std::min<int64_t>(pasosRutas, 500);
        pasosRutas -= dados;
        return EjecutarScript([this] { return fuente; }, usarCache ? ruta : std::string(),
                parametros, [dados](INTERPR &interprete) { interprete.presupuesto = dados; },
                [this](const INTERPR &interprete) {
                    pasosRutas += std::max<int64_t>(interprete.presupuesto, 0);
                });
    }
    std::string mostrarNombreUsuario() override { return "{usuario}"; }
    void AbreTCP() override { puerto = 80; }
    void CierraTCP() override { puerto = 0; }
    long dimeTCPort() override { return puerto; }
    void CambiarURLICO(std::string) override { }
    QHostAddress getHostByName(QString) override { return QHostAddress(QHostAddress::LocalHost); }
    // Sin sockets de verdad: "#ponsock" no envía nada.
    QUdpSocket *dameSocke(long) override { return nullptr; }
    long ultimoScoke() override { return sockets; }
    void crearSocke(long numero) override
    {
        if (numero >= sockets)
            sockets = numero + 1;
    }
    void borraSocke(long) override { }
    // Siempre hay un datagrama: "#leesock" sin cuenta no espera para siempre.
    std::string sacarSockString(long) override { return "dato"; }
    void ActivaTimer1(long, std::string) override { }
    void msgbox(std::string) override { }
    void msglobo(std::string, std::string) override { }
    void quitarGlobos() override { }
    void accionCore(std::string, std::string, std::string, std::string) override { }

private:
    long puerto = 0;
    long sockets = 0;
};
