#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>

#include "apoio/uBroker.h"
#include "apoio/uMidia.h"
#include "apoio/uPastaTemporaria.h"
#include "apoio/uProcesso.h"
#include "apoio/uServidorFixtures.h"
#include "cadeia/escritorio/uCentral.h"

using namespace ljsn;
using namespace ljsn::teste;

namespace {

// What a short command prints up to its first empty line, and its exit status.
std::pair<std::string, int> Rodar(const std::vector<std::string>& AArgs) {
    TProcesso p(AArgs);
    std::string saida;
    for (std::string l = p.LerLinha(); !l.empty(); l = p.LerLinha()) {
        saida += l + "\n";
    }
    return {saida, p.Esperar()};
}

}  // namespace

// A real headless shop and the office's collector on a real broker: the
// shop's plays reach the collector's ledger, --rede lists it online and then
// offline, --falar is spoken in the shop, and a pushed agenda that ends a
// campaign is written and applied there.
TEST(BinarioRede, LojaEColetor) {
    TPastaTemporaria pasta;
    TBroker broker(pasta / "broker");
    broker.Iniciar();
    const std::string central = pasta / "central";
    EscreverArquivo(central + "/central.ini",
                    "[Rede]\nServidor=127.0.0.1\nPorta=" + std::to_string(broker.Porta()) +
                        "\nRede=farmacias\n");
    TProcesso coletor({LJSN_BINARIO, "--central", "--dados", central});
    ASSERT_NE(coletor.LerAte("central conectada"), "");

    const std::string loja = pasta / "loja";
    for (int i = 0; i < 3; ++i) {
        CriarWavSilencioso(loja + "/musicas/m" + std::to_string(i) + ".wav", 1500);
    }
    CriarWavSilencioso(loja + "/propagandas/p.wav", 700);
    EscreverArquivo(loja + "/config.ini",
                    "[Geral]\r\nPastaMusicas=" + loja + "/musicas\r\nPastaPropagandas=" + loja +
                        "/propagandas\r\nMusicasEntrePropagandas=1\r\nTransicaoSegundos=0\r\n"
                        "VolumeAutomatico=0\r\n[Rede]\r\nServidor=127.0.0.1\r\nPorta=" +
                        std::to_string(broker.Porta()) + "\r\nRede=farmacias\r\nLoja=centro\r\n");
    TProcesso programa({LJSN_BINARIO, "--sem-janela", "--dados", loja, "/tocarpausar"},
                       {"LJSN_EDGE=" + (pasta / "sem-navegador"), "SDL_AUDIODRIVER=dummy"});
    ASSERT_NE(programa.LerAte("conectada"), "");

    // Plays ended in the shop show up at the office.
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ConsultarCentral(CaminhoCentral(central), {}, "centro").size() < 3) {
        ASSERT_LT(std::chrono::steady_clock::now(), prazo);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    bool propaganda = false;
    for (const auto& v : ConsultarCentral(CaminhoCentral(central), {}, "todas")) {
        EXPECT_EQ(v.Loja, "centro");
        propaganda = propaganda || (v.Linha.Tipo == "propaganda" && v.Linha.Arquivo == "p.wav");
    }
    EXPECT_TRUE(propaganda);

    // One proof of play over the chain: the collector's ledger as CSV and PDF.
    auto [csv, rcCsv] = Rodar({LJSN_BINARIO,
                               "--relatorio",
                               "--dados",
                               central,
                               "--loja",
                               "todas",
                               "--tipo",
                               "propaganda"});
    EXPECT_EQ(rcCsv, 0);
    // The shop is a column of its own, first.
    EXPECT_NE(csv.find("Loja;Data;Hora;Tipo;Campanha;Arquivo ou texto"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\ncentro;"), std::string::npos) << csv;
    EXPECT_NE(csv.find(";propaganda;;p.wav;"), std::string::npos) << csv;
    EXPECT_EQ(csv.find("música"), std::string::npos) << csv;
    auto [pdf, rcPdf] = Rodar({LJSN_BINARIO,
                               "--relatorio",
                               "--dados",
                               central,
                               "--loja",
                               "centro",
                               "--formato",
                               "pdf",
                               "--saida",
                               pasta / "rede.pdf"});
    EXPECT_EQ(rcPdf, 0) << pdf;
    EXPECT_EQ(Rodar({"/usr/bin/pdftotext", pasta / "rede.pdf", pasta / "rede.txt"}).second, 0);
    const std::string texto = LerArquivo(pasta / "rede.txt");
    EXPECT_NE(texto.find("Rede farmacias - loja centro"), std::string::npos) << texto;
    EXPECT_NE(texto.find("centro: p.wav"), std::string::npos) << texto;

    auto [lista, rc] = Rodar({LJSN_BINARIO, "--rede", "--dados", central});
    EXPECT_EQ(rc, 0);
    EXPECT_NE(lista.find("centro  online desde"), std::string::npos) << lista;
    EXPECT_NE(lista.find("ultima propaganda: p.wav"), std::string::npos) << lista;

    auto [falar, rcFalar] = Rodar({LJSN_BINARIO,
                                   "--rede",
                                   "--dados",
                                   central,
                                   "--falar",
                                   "Promocao relampago na loja",
                                   "--loja",
                                   "centro"});
    EXPECT_EQ(rcFalar, 0) << falar;
    EXPECT_NE(falar.find("centro: ok"), std::string::npos) << falar;
    EXPECT_NE(programa.LerAte("Promocao relampago na loja"), "");

    // An agenda that ended the advertisement's campaign long ago.
    EscreverArquivo(pasta / "agenda.ini", "[propaganda:p.wav]\nCampanha=Velha\nAte=01/01/2020\n");
    auto [agenda, rcAgenda] = Rodar({LJSN_BINARIO,
                                     "--rede",
                                     "--dados",
                                     central,
                                     "--agenda",
                                     pasta / "agenda.ini",
                                     "--loja",
                                     "centro"});
    EXPECT_EQ(rcAgenda, 0) << agenda;
    EXPECT_NE(programa.LerAte("agenda da central aplicada"), "");
    EXPECT_NE(LerArquivo(loja + "/agenda.ini").find("Ate=01/01/2020"), std::string::npos);
    EXPECT_NE(programa.LerAte("campanha encerrada"), "");

    // A bad agenda is refused by the tool before it leaves.
    EscreverArquivo(pasta / "ruim.ini", "[Horario]\nseg=25:00-26:00\n");
    EXPECT_EQ(
        Rodar({LJSN_BINARIO, "--rede", "--dados", central, "--agenda", pasta / "ruim.ini"}).second,
        2);

    // An agenda sent with the advertisements it names, from a folder: the
    // tool computes each digest and the shop fetches the file from the
    // office's server. A file that changed on the server after its digest
    // was taken is refused by the shop, which keeps what it had, and the
    // tool says so and exits 1.
    const std::string envio = pasta / "envio";
    CriarWavSilencioso(envio + "/nova.wav", 500);
    CriarWavSilencioso(envio + "/outra.wav", 600);
    TServidorFixtures servidor;
    servidor.Servidor().Get(
        R"(/arq/(.+))", [&](const httplib::Request& APedido, httplib::Response& AResposta) {
            const std::string nome = APedido.matches[1];
            AResposta.set_content(nome == "outra.wav" ? std::string("outro conteudo")
                                                      : LerArquivo(envio + "/" + nome),
                                  "audio/wav");
        });
    servidor.Iniciar();
    EscreverArquivo(pasta / "nova.ini", "[propaganda:nova.wav]\nCampanha=Nova\n");
    auto [comArquivos, rcArquivos] = Rodar({LJSN_BINARIO,
                                            "--rede",
                                            "--dados",
                                            central,
                                            "--agenda",
                                            pasta / "nova.ini",
                                            "--arquivos",
                                            envio,
                                            "--url",
                                            servidor.Url("/arq/"),
                                            "--loja",
                                            "centro"});
    EXPECT_EQ(rcArquivos, 0) << comArquivos;
    EXPECT_NE(comArquivos.find("arquivo: nova.wav"), std::string::npos) << comArquivos;
    EXPECT_NE(comArquivos.find("centro: ok"), std::string::npos) << comArquivos;
    EXPECT_EQ(LerArquivo(loja + "/propagandas/nova.wav"), LerArquivo(envio + "/nova.wav"));
    EscreverArquivo(pasta / "outra.ini", "[propaganda:outra.wav]\nCampanha=Outra\n");
    auto [trocado, rcTrocado] = Rodar({LJSN_BINARIO,
                                       "--rede",
                                       "--dados",
                                       central,
                                       "--agenda",
                                       pasta / "outra.ini",
                                       "--arquivos",
                                       envio,
                                       "--url",
                                       servidor.Url("/arq"),
                                       "--loja",
                                       "centro"});
    EXPECT_EQ(rcTrocado, 1) << trocado;
    EXPECT_NE(trocado.find("centro: recusada: SHA-256 não confere: outra.wav"), std::string::npos)
        << trocado;
    EXPECT_FALSE(std::filesystem::exists(loja + "/propagandas/outra.wav"));
    EXPECT_EQ(LerArquivo(loja + "/agenda.ini").find("outra.wav"), std::string::npos);

    // A shop the office does not know is named, and nothing is sent.
    EXPECT_EQ(
        Rodar({LJSN_BINARIO, "--rede", "--dados", central, "--falar", "Oi", "--loja", "nao-existe"})
            .second,
        1);

    programa.Sinalizar(SIGTERM);
    EXPECT_EQ(programa.Esperar(), 0);
    const auto prazoOff = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const auto lojas = LerLojas(CaminhoCentral(central));
        if (lojas.size() == 1 && !lojas[0].Online) {
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), prazoOff);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(Rodar({LJSN_BINARIO, "--rede", "--dados", central}).first.find("centro  offline"),
              std::string::npos);
    // An offline shop cannot hear: said at once, exit 1.
    auto [fora, rcFora] = Rodar({LJSN_BINARIO,
                                 "--rede",
                                 "--dados",
                                 central,
                                 "--falar",
                                 "Oi",
                                 "--loja",
                                 "centro",
                                 "--urgente"});
    EXPECT_EQ(rcFora, 1);
    EXPECT_NE(fora.find("centro: sem resposta: desconectada"), std::string::npos) << fora;
    coletor.Sinalizar(SIGTERM);
    EXPECT_EQ(coletor.Esperar(), 0);

    // The server down: told at once, not after a silent wait.
    broker.Parar();
    const auto antes = std::chrono::steady_clock::now();
    EXPECT_EQ(Rodar({LJSN_BINARIO, "--rede", "--dados", central, "--falar", "Oi"}).second, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(5));
}
