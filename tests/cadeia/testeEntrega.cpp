// Every play that went on air reaches the office once, whatever breaks on
// the way: the real shop sender, the real collector (its own process, so it
// can be killed) and a real mosquitto, with a fault in the middle of a burst
// of rows.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apoio/uBroker.h"
#include "apoio/uEspera.h"
#include "apoio/uPastaTemporaria.h"
#include "apoio/uProcesso.h"
#include "apoio/uServidorFixtures.h"
#include "cadeia/escritorio/uCentral.h"
#include "cadeia/loja/uLojaRede.h"
#include "comum/uRelogio.h"
#include "plataforma/uLog.h"
#include "plataforma/uPastas.h"
#include "veiculacao/uHistorico.h"

using namespace ljsn;
using namespace ljsn::teste;
using namespace std::chrono_literals;

namespace {

const double kDia = CodificarData(2026, 12, 9);

enum class TFalha {
    BrokerMortoPersistente,
    BrokerMortoSemPersistencia,
    ColetorMorto,
    BrokerOscilando,
};

class Entrega : public ::testing::Test {
  protected:
    void SetUp() override { DefinirPastaDados(FPasta.Caminho()); }

    void IniciarBroker(bool APersistencia = true) {
        FBroker = std::make_unique<TBroker>(FPasta / "broker", std::string(), APersistencia);
        FBroker->Iniciar();
        EscreverArquivo(FPasta / "central/central.ini",
                        "[Rede]\nServidor=127.0.0.1\nPorta=" + std::to_string(FBroker->Porta()) +
                            "\nRede=rede\n");
    }

    std::string Historico() const { return FPasta / "historico.db"; }
    std::string Banco() const { return CaminhoCentral(FPasta / "central"); }

    // The collector as the office runs it; returns once it is subscribed.
    void IniciarColetor() {
        FColetor = std::make_unique<TProcesso>(
            std::vector<std::string>{LJSN_BINARIO, "--central", "--dados", FPasta / "central"});
        ASSERT_NE(FColetor->LerAte("central conectada"), "");
    }

    void MatarColetor() {
        FColetor->Sinalizar(SIGKILL);
        FColetor->Esperar();
        FColetor.reset();
    }

    // ANum plays written and ended in the shop's ledger.
    void Tocar(int ANum) {
        THistorico::TOpcoes o;
        o.Arquivo = Historico();
        o.Agora = [] { return kDia; };
        THistorico h(o);
        for (int i = 0; i < ANum; ++i) {
            TVeiculacao v;
            v.Tipo = i % 4 == 0 ? kVeicPropaganda : kVeicMusica;
            v.Arquivo = "f" + std::to_string(FTocadas) + ".mp3";
            v.Inicio = kDia + 0.3 + FTocadas / 86400.0;
            v.DuracaoMs = 1000;
            const auto k = h.Abrir(v);
            h.Fechar(k, v.Inicio + 1 / 86400.0, 1000, kFimInteira);
            ++FTocadas;
        }
        h.Esvaziar();
    }

    std::unique_ptr<TLojaRede> Loja(std::chrono::milliseconds AReenvio = 2s) {
        TLojaRede::TOpcoes o;
        o.Conexao.Servidor = "127.0.0.1";
        o.Conexao.Porta = FBroker->Porta();
        o.Rede = "rede";
        o.Loja = "centro";
        o.Historico = Historico();
        o.EsperaLinhas = 50ms;
        o.EsperaReenvio = AReenvio;
        o.ReenvioMaximo = AReenvio * 4;
        // A small window: the fault lands with rows in flight.
        o.JanelaLinhas = 16;
        auto r = std::make_unique<TLojaRede>(std::move(o));
        EXPECT_EQ(r->Iniciar(), "");
        return r;
    }

    std::vector<std::int64_t> IdsNaCentral() {
        std::vector<std::int64_t> r;
        try {
            for (const auto& l : ConsultarCentral(Banco(), {}, "centro")) {
                r.push_back(l.Linha.Id);
            }
        } catch (const std::exception&) {
            // Being created by the collector: none yet.
        }
        std::sort(r.begin(), r.end());
        return r;
    }

    // Every row of the shop at the office once, and the office's mark and
    // the shop's at the last one.
    void ConferirTudo(TLojaRede& ALoja, int ASegundos = 120) {
        std::vector<std::int64_t> todas(static_cast<std::size_t>(FTocadas));
        for (int i = 0; i < FTocadas; ++i) {
            todas[static_cast<std::size_t>(i)] = i + 1;
        }
        EXPECT_TRUE(Ate([&] { return IdsNaCentral().size() == todas.size(); }, ASegundos))
            << IdsNaCentral().size() << " de " << todas.size() << "\n"
            << LerLogs(FPasta.Caminho()) << FBroker->Log();
        EXPECT_EQ(IdsNaCentral(), todas);
        EXPECT_TRUE(Ate([&] { return ALoja.Marca() == FTocadas; }, ASegundos)) << ALoja.Marca();
        EXPECT_EQ(LerMarcaEnvio(Historico()), FTocadas);
        EXPECT_EQ(LerMarcasCentral(Banco()).at("centro"), FTocadas);
    }

    TPastaTemporaria FPasta;
    std::unique_ptr<TBroker> FBroker;
    std::unique_ptr<TProcesso> FColetor;
    int FTocadas = 0;
};

class EntregaComFalha : public Entrega, public ::testing::WithParamInterface<TFalha> {};

}  // namespace

// A fault in the middle of a burst: the broker killed with and without its
// store, the collector killed between receiving and committing, the broker
// going up and down every 2 s for a minute. After each, every row of the
// shop is at the office exactly once and both marks stand at the last row.
TEST_P(EntregaComFalha, CadaLinhaChegaUmaVez) {
    const TFalha falha = GetParam();
    IniciarBroker(falha != TFalha::BrokerMortoSemPersistencia);
    IniciarColetor();
    auto loja = Loja();
    {
        // The shop plays on through the fault: rows end all the time.
        std::jthread fluxo([this](std::stop_token AParar) {
            while (!AParar.stop_requested()) {
                Tocar(3);
                std::this_thread::sleep_for(10ms);
            }
        });
        ASSERT_TRUE(Ate([&] { return IdsNaCentral().size() >= 30; }));
        switch (falha) {
            case TFalha::BrokerMortoPersistente:
            case TFalha::BrokerMortoSemPersistencia:
                FBroker->Matar();
                std::this_thread::sleep_for(2s);  // down for a while
                FBroker->Iniciar();
                break;
            case TFalha::ColetorMorto:
                MatarColetor();
                std::this_thread::sleep_for(2s);
                IniciarColetor();
                break;
            case TFalha::BrokerOscilando: {
                const auto fim = std::chrono::steady_clock::now() + 60s;
                while (std::chrono::steady_clock::now() < fim) {
                    std::this_thread::sleep_for(2s);  // the flapping's own rhythm
                    FBroker->Matar();
                    std::this_thread::sleep_for(2s);
                    FBroker->Iniciar();
                }
                break;
            }
        }
        std::this_thread::sleep_for(1s);  // and after it
    }
    ConferirTudo(*loja);
}

INSTANTIATE_TEST_SUITE_P(Falhas,
                         EntregaComFalha,
                         ::testing::Values(TFalha::BrokerMortoPersistente,
                                           TFalha::BrokerMortoSemPersistencia,
                                           TFalha::ColetorMorto,
                                           TFalha::BrokerOscilando),
                         [](const ::testing::TestParamInfo<TFalha>& AInfo) {
                             switch (AInfo.param) {
                                 case TFalha::BrokerMortoPersistente:
                                     return "BrokerMortoPersistente";
                                 case TFalha::BrokerMortoSemPersistencia:
                                     return "BrokerMortoSemPersistencia";
                                 case TFalha::ColetorMorto:
                                     return "ColetorMorto";
                                 case TFalha::BrokerOscilando:
                                     return "BrokerOscilando";
                             }
                             return "?";
                         });

// The office's collector started for the first time five minutes after the
// shop, which sent everything meanwhile into a broker that kept none of it
// (no session yet). The shop's waits between resends have grown by then;
// the collector's arrival is what sends the rows again. Default waits.
TEST_F(Entrega, ColetorCincoMinutosDepois) {
    IniciarBroker();
    auto loja = Loja(std::chrono::milliseconds(TLojaRede::TOpcoes{}.EsperaReenvio));
    ASSERT_TRUE(Ate([&] { return loja->Conectada(); }));
    Tocar(120);
    const auto comeco = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(5min);  // the delay under test
    Tocar(30);
    IniciarColetor();
    ConferirTudo(*loja, 60);
    EXPECT_LT(std::chrono::steady_clock::now() - comeco, 5min + 60s);
}

// With the broker away, neither the shop nor the collector spins: in 20 s
// each makes a handful of connection attempts (waits of 1, 2, 4, 8 s) and no
// publish call, however much the shop has to send.
TEST_F(Entrega, ServidorForaNaoGiraEmFalso) {
    IniciarBroker();
    TConfigCentral config;
    config.Conexao.Servidor = "127.0.0.1";
    config.Conexao.Porta = FBroker->Porta();
    config.Rede = "rede";
    TCentral central(config, FPasta / "central", [] { return kDia + 0.5; });
    ASSERT_EQ(central.Iniciar(), "");
    ASSERT_TRUE(Ate([&] { return central.Conectada(); }));
    auto loja = Loja();
    Tocar(50);
    ASSERT_TRUE(Ate([&] { return loja->Marca() == 50; }));

    FBroker->Matar();
    ASSERT_TRUE(Ate([&] { return !loja->Conectada() && !central.Conectada(); }));
    const unsigned tentativasLoja = loja->Tentativas();
    const unsigned publicacoesLoja = loja->Publicacoes();
    const unsigned tentativasCentral = central.Tentativas();
    const unsigned publicacoesCentral = central.Publicacoes();
    // Rows and state changes keep coming while it is away.
    const auto fim = std::chrono::steady_clock::now() + 20s;
    int n = 0;
    while (std::chrono::steady_clock::now() < fim) {
        Tocar(5);
        loja->Estado("{\"n\":" + std::to_string(++n) + "}");
        std::this_thread::sleep_for(200ms);  // the measuring window's pace
    }
    EXPECT_LE(loja->Tentativas() - tentativasLoja, 6u);
    EXPECT_GE(loja->Tentativas() - tentativasLoja, 2u) << "it stopped trying";
    EXPECT_EQ(loja->Publicacoes() - publicacoesLoja, 0u);
    EXPECT_LE(central.Tentativas() - tentativasCentral, 6u);
    EXPECT_EQ(central.Publicacoes() - publicacoesCentral, 0u);

    FBroker->Iniciar();
    ConferirTudo(*loja);
}
