// The real headless program at the end of the machine's day: a hang-up
// signal, and a power-off announced by the login manager on the system bus
// (a private bus with a stand-in for it, as logind is not reachable here).
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <signal.h>

#include "apoio/uPastaTemporaria.h"
#include "apoio/uProcesso.h"

using namespace ljsn;
using namespace ljsn::teste;

namespace {

// Reads the program's lines until it runs with its folders listed.
void EsperarInicio(TProcesso& APrograma) {
    bool rodando = false;
    bool listas = false;
    while (!rodando || !listas) {
        const std::string linha = APrograma.LerLinha();
        ASSERT_FALSE(linha.empty()) << "the program ended while starting";
        rodando = rodando || linha.find("rodando sem janela") != std::string::npos;
        listas = listas || linha.find("[INICIO]   musicas: ") != std::string::npos;
    }
}

}  // namespace

// The terminal or the session that started it goes away: the same orderly
// end as SIGTERM.
TEST(BinarioDesligar, SighupTerminaEmOrdem) {
    TPastaTemporaria dados;
    TProcesso programa({LJSN_BINARIO, "--sem-janela", "--dados", dados.Caminho()},
                       {"LJSN_EDGE=" + (dados / "sem-navegador"),
                        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dados / "sem-barramento")});
    EsperarInicio(programa);
    programa.Sinalizar(SIGHUP);
    EXPECT_EQ(programa.Esperar(), 0);
    EXPECT_NE(LerLogs(dados.Caminho()).find("[FIM]      programa fechado"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dados / "config.ini"));
}

// The login manager holds the power-off for the program ("delay"), then
// announces it: the program saves, logs its end and only then lets go.
TEST(BinarioDesligar, DesligamentoEsperaOFimEmOrdem) {
    TPastaTemporaria dados;
    TProcesso barramento({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
    const std::string endereco = barramento.LerLinha();
    ASSERT_FALSE(endereco.empty());
    const std::string variavel = "DBUS_SYSTEM_BUS_ADDRESS=" + endereco;
    TProcesso logind({LJSN_LOGIND_FALSO}, {variavel});
    ASSERT_EQ(logind.LerLinha(), "pronto");

    TProcesso programa({LJSN_BINARIO, "--sem-janela", "--dados", dados.Caminho()},
                       {"LJSN_EDGE=" + (dados / "sem-navegador"), variavel});
    EsperarInicio(programa);
    EXPECT_EQ(logind.LerLinha(),
              "inibido: shutdown|Loja Sonorante|Salvando as configurações|delay");

    logind.Sinalizar(SIGUSR1);
    ASSERT_EQ(logind.LerLinha(), "liberado");
    // Let go only after the orderly end: the settings and the last line are there.
    const std::string log = LerLogs(dados.Caminho());
    EXPECT_NE(log.find("[FIM]      o computador vai desligar: salvando e encerrando"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[FIM]      programa fechado"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::exists(dados / "config.ini"));
    EXPECT_EQ(programa.Esperar(), 0);

    logind.Sinalizar(SIGTERM);
    logind.Esperar();
    barramento.Sinalizar(SIGTERM);
    barramento.Esperar();
}
