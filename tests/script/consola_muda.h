#pragma once

// Una consola que no hace nada: solo la caché de la base. Para las pruebas y
// medidas que no miran los servicios de la consola; cada una cambia lo que le importa.

#include "consola_base.h"

#include <string>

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
