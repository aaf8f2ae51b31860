#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>

#include "apoio/uMidia.h"
#include "apoio/uPastaTemporaria.h"
#include "apoio/uProcesso.h"
#include "comum/uRegex.h"
#include "comum/uRelogio.h"
#include "comum/uTexto.h"
#include "veiculacao/uHistorico.h"

using namespace ljsn;
using namespace ljsn::teste;

namespace {

// "2026-12-11 18:33:22.967  [TOCANDO]  ..." -> its time.
double HoraDaLinha(const std::string& ALinha) {
    const auto n = [&](std::size_t APos, std::size_t ATamanho) {
        return LerInteiroOu(ALinha.substr(APos, ATamanho), 0);
    };
    return CodificarData(n(0, 4), n(5, 2), n(8, 2)) +
           CodificarHora(n(11, 2), n(14, 2), n(17, 2), n(20, 3));
}

}  // namespace

// The real program killed with SIGKILL 30 times at random moments while items
// play: the ledger opens at every start, every item heard for more than a
// second before its kill has its row, and the rows a kill left open are
// closed as interrupted by the next start.
TEST(BinarioHistorico, Kill9TrintaVezes) {
    TPastaTemporaria dados;
    for (int i = 0; i < 4; ++i) {
        CriarWavSilencioso(dados / ("musicas/m" + std::to_string(i) + ".wav"), 1500);
    }
    CriarWavSilencioso(dados / "propagandas/p.wav", 700);
    EscreverArquivo(dados / "config.ini",
                    "[Geral]\r\nPastaMusicas=" + (dados / "musicas") +
                        "\r\nPastaPropagandas=" + (dados / "propagandas") +
                        "\r\nMusicasEntrePropagandas=2\r\nTransicaoSegundos=0\r\n"
                        "VolumeAutomatico=0\r\n");
    const std::vector<std::string> ambiente = {"LJSN_EDGE=" + (dados / "sem-navegador"),
                                               "SDL_AUDIODRIVER=dummy"};
    const std::vector<std::string> args = {
        LJSN_BINARIO, "--sem-janela", "--dados", dados.Caminho(), "/tocarpausar"};
    std::mt19937 aleatorio(20261211);
    std::uniform_int_distribution<int> espera(300, 3000);
    std::vector<double> mortes;
    for (int i = 0; i < 30; ++i) {
        TProcesso programa(args, ambiente);
        ASSERT_NE(programa.LerAte("[TOCANDO]"), "") << "run " << i;
        // A random moment of the programme, not a synchronisation.
        std::this_thread::sleep_for(std::chrono::milliseconds(espera(aleatorio)));
        mortes.push_back(TRelogioSistema().Agora());
        programa.Sinalizar(SIGKILL);
        programa.Esperar();
    }
    {
        TProcesso programa(args, ambiente);
        ASSERT_NE(programa.LerAte("[TOCANDO]"), "");
        programa.Sinalizar(SIGTERM);
        EXPECT_EQ(programa.Esperar(), 0);
    }

    const auto linhas = ConsultarHistorico(dados / "historico.db", {});
    int interrompidas = 0;
    for (const auto& v : linhas) {
        EXPECT_TRUE(v.Fim.has_value()) << v.Arquivo;
        interrompidas += v.Motivo == kFimInterrompido;
    }
    // Each kill found something on air.
    EXPECT_GE(interrompidas, 30);

    const std::string log = LerLogs(dados.Caminho());
    EXPECT_EQ(log.find("historico: nao foi possivel"), std::string::npos);
    EXPECT_EQ(log.find("historico: arquivo corrompido"), std::string::npos);
    const TRegex tocando(R"(\[TOCANDO\]  musica \d+/\d+: (\S+) \()");
    int conferidas = 0;
    for (const auto& linha : DividirLinhas(log)) {
        const auto achado = tocando.Procurar(linha);
        if (!achado) {
            continue;
        }
        const double quando = HoraDaLinha(linha);
        const auto morte = std::lower_bound(mortes.begin(), mortes.end(), quando);
        if (morte != mortes.end() && (*morte - quando) * 86400 < 1.0) {
            continue;  // started within a second of its kill
        }
        ++conferidas;
        const std::string arquivo = achado->Grupo(1);
        const bool achou = std::any_of(linhas.begin(), linhas.end(), [&](const TVeiculacao& V) {
            return V.Arquivo == arquivo && std::fabs(V.Inicio - quando) * 86400 < 0.5;
        });
        EXPECT_TRUE(achou) << linha;
    }
    EXPECT_GE(conferidas, 20);
}
