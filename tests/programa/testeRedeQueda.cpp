/*
 * Checks that rows played while the broker is down stay in the shop's history and reach the office
 * collector once and in order after it returns. IdsPorChegada reads the collector's SQLite table
 * in insert order, and IdsEncerrados reads the shop's history up to its first row still on air.
 * The first test runs the program in-process on the fake clock. The second runs the real binary,
 * kills it with SIGKILL while rows wait, and restarts it. Both compare their id lists with
 * DeUmAte, so a gap, duplicate or reordering fails.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include "apoio/uBroker.h"
#include "apoio/uEspera.h"
#include "apoio/uProcesso.h"
#include "cadeia/escritorio/uCentral.h"
#include "comum/uJson.h"
#include "programa/uAmbienteProgramacao.h"
#include "programa/uComandosJson.h"
#include "veiculacao/uHistorico.h"

using namespace ljsn;
using namespace ljsn::teste;
using namespace std::chrono_literals;

namespace {

// The shop's row ids in the order the collector stored them (its insert
// order): a row stored twice or out of order shows here.
std::vector<std::int64_t> IdsPorChegada(const std::string& ABanco, const std::string& ALoja) {
    std::vector<std::int64_t> r;
    sqlite3* db = nullptr;
    // A failed open can still leave a handle in db, so it is closed. An unreadable database reads
    // as zero rows, which the Ate loops simply poll again.
    if (sqlite3_open_v2(ABanco.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return r;
    }
    // The collector may hold a write lock at that moment; the busy timeout waits up to five
    // seconds instead of failing the query at once.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* c = nullptr;
    // Ordering by rowid gives insert order, not id order, so a row stored late or twice shows up
    // out of place.
    if (sqlite3_prepare_v2(
            db, "SELECT id FROM veiculacoes WHERE loja = ? ORDER BY rowid", -1, &c, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(c, 1, ALoja.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(c) == SQLITE_ROW) {
            r.push_back(sqlite3_column_int64(c, 0));
        }
    }
    // Runs even when prepare failed; finalizing a null statement does nothing.
    sqlite3_finalize(c);
    sqlite3_close(db);
    return r;
}

// The ids of the shop's rows that can go: the ended ones, in id order, up
// to the first still on air.
std::vector<std::int64_t> IdsEncerrados(const std::string& AHistorico) {
    auto linhas = ConsultarHistorico(AHistorico, {});
    // Sorting by Id first makes the cut-off exact: with ids 1, 2 and 3 ended, 4 on air and 5
    // ended, the result is {1, 2, 3}.
    std::sort(linhas.begin(), linhas.end(), [](const TVeiculacao& A, const TVeiculacao& B) {
        return A.Id < B.Id;
    });
    std::vector<std::int64_t> r;
    for (const auto& v : linhas) {
        if (!v.Fim) {
            break;
        }
        r.push_back(v.Id);
    }
    return r;
}

// DeUmAte(3) is {1, 2, 3} and DeUmAte(0) is empty; it serves as the expected gap-free sequence.
std::vector<std::int64_t> DeUmAte(std::int64_t AN) {
    std::vector<std::int64_t> r;
    for (std::int64_t i = 1; i <= AN; ++i) {
        r.push_back(i);
    }
    return r;
}

// The network name "rede" matches the one given to the shop, so both meet on the same broker.
TConfigCentral ConfigCentral(int APorta) {
    TConfigCentral c;
    c.Conexao.Servidor = "127.0.0.1";
    c.Conexao.Porta = APorta;
    c.Rede = "rede";
    return c;
}

}  // namespace

// Ten minutes of programme on the fake clock with the broker gone: the shop
// plays on, says it is offline, and keeps its rows; when the broker returns
// every row reaches the collector once, in the shop's order.
TEST(RedeQueda, DezMinutosSemServidor) {
    TAmbienteProgramacao a;
    TBroker broker(a.Pasta("broker"));
    broker.Iniciar();
    // The collector's clock is fixed at half a day after the encoded date.
    TCentral central(ConfigCentral(broker.Porta()), a.Pasta("central"), [] {
        return CodificarData(2026, 12, 9) + 0.5;
    });
    ASSERT_EQ(central.Iniciar(), "");
    ASSERT_TRUE(Ate([&] { return central.Conectada(); }));

    a.CriarArquivos("musicas", {"m1.wav", "m2.wav", "m3.wav"}, 20000);
    a.CriarArquivos("propagandas", {"p.wav"}, 5000);
    a.Configurar([&](TConfiguracoes& c) {
        c.PastaMusicas = a.Pasta("musicas");
        c.PastaPropagandas = a.Pasta("propagandas");
        c.MusicasEntrePropagandas = 2;
        c.TransicaoSegundos = 0;
        c.VolumeAutomatico = false;
        c.HoraCerta = false;
        c.DatasAtivas = "";
        c.RedeServidor = "127.0.0.1";
        c.RedePorta = broker.Porta();
        c.RedeNome = "rede";
        c.RedeLoja = "centro";
    });
    TPrograma& p = a.Criar();
    a.EsperarDuracoes();
    p.Tocar();
    const auto rede = [&p] {
        // Parsing without exceptions turns a malformed state into an empty string, which the wait
        // loops treat as "not yet".
        const auto e = TJson::parse(MontarEstado(p, false, std::string()), nullptr, false);
        return e.is_object() ? e.value("rede", std::string()) : std::string();
    };
    ASSERT_TRUE(Ate([&] {
        // The queue is drained inside each wait so the work the program posts to it runs and the
        // network state can change.
        a.Fila.Drenar();
        return rede() == "rede: conectada";
    })) << rede();

    const std::string historico = CaminhoHistorico();
    const std::string banco = CaminhoCentral(a.Pasta("central"));
    a.Avancar(60000);
    ASSERT_NE(p.Historico(), nullptr);
    // Esvaziar comes before every read of the history file so that the file holds the rows just
    // ended.
    p.Historico()->Esvaziar();
    const auto antes = IdsEncerrados(historico);
    ASSERT_GE(antes.size(), 3u);
    ASSERT_TRUE(Ate([&] { return IdsPorChegada(banco, "centro").size() == antes.size(); }));

    broker.Parar();
    ASSERT_TRUE(Ate([&] {
        a.Fila.Drenar();
        return rede().starts_with("rede: desconectada desde ");
    })) << rede();
    // Two 20 s songs and a 5 s advertisement make three rows every 45 s, about 40 in ten minutes;
    // at least 30 are required.
    a.Avancar(10 * 60000);
    p.Historico()->Esvaziar();
    const auto durante = IdsEncerrados(historico);
    EXPECT_GE(durante.size(), antes.size() + 30) << "the shop did not play on";
    EXPECT_TRUE(rede().starts_with("rede: desconectada desde ")) << rede();
    EXPECT_EQ(IdsPorChegada(banco, "centro").size(), antes.size());
    // The send mark must not pass what arrived before the outage, or rows played offline would
    // count as sent.
    EXPECT_LE(LerMarcaEnvio(historico), static_cast<std::int64_t>(antes.size()));

    broker.Iniciar();
    ASSERT_TRUE(Ate([&] { return IdsPorChegada(banco, "centro").size() >= durante.size(); }, 120))
        << IdsPorChegada(banco, "centro").size() << " of " << durante.size() << "\n"
        << a.Log() << broker.Log();
    // The local ids must run 1..n with no gap before the arrivals are compared with them.
    EXPECT_EQ(durante, DeUmAte(static_cast<std::int64_t>(durante.size())));
    const auto chegada = IdsPorChegada(banco, "centro");
    EXPECT_EQ(std::vector<std::int64_t>(
                  chegada.begin(), chegada.begin() + static_cast<std::ptrdiff_t>(durante.size())),
              durante);
    ASSERT_TRUE(Ate([&] {
        a.Fila.Drenar();
        return rede() == "rede: conectada";
    })) << rede();
    EXPECT_TRUE(
        Ate([&] { return LerMarcaEnvio(historico) >= static_cast<std::int64_t>(durante.size()); }));

    // What the office stored is what the shop played.
    const auto daLoja = ConsultarHistorico(historico, {});
    std::size_t conferidas = 0;
    // Each stored row is matched by id to a local row, with the same file, kind and start time.
    for (const auto& v : ConsultarCentral(banco, {}, "centro")) {
        const auto it = std::find_if(
            daLoja.begin(), daLoja.end(), [&](const TVeiculacao& x) { return x.Id == v.Linha.Id; });
        ASSERT_NE(it, daLoja.end());
        EXPECT_EQ(v.Linha.Arquivo, it->Arquivo);
        EXPECT_EQ(v.Linha.Tipo, it->Tipo);
        EXPECT_NEAR(v.Linha.Inicio, it->Inicio, 1e-6);
        ++conferidas;
    }
    EXPECT_EQ(conferidas, chegada.size());
}

// The real program killed while its rows wait for a broker that is down:
// after its restart it sends them, and every row of its ledger reaches the
// collector once, in order.
TEST(RedeQueda, Kill9ComLinhasPorEnviar) {
    TPastaTemporaria pasta;
    TBroker broker(pasta / "broker");
    broker.Iniciar();
    const std::string central = pasta / "central";
    EscreverArquivo(
        central + "/central.ini",
        "[Rede]\nServidor=127.0.0.1\nPorta=" + std::to_string(broker.Porta()) + "\nRede=rede\n");
    // The collector runs as its own process, and the wait for its "central conectada" line ensures
    // it is connected before the shop starts.
    TProcesso coletor({LJSN_BINARIO, "--central", "--dados", central});
    ASSERT_NE(coletor.LerAte("central conectada"), "");

    const std::string loja = pasta / "loja";
    for (int i = 0; i < 3; ++i) {
        CriarWavSilencioso(loja + "/musicas/m" + std::to_string(i) + ".wav", 400);
    }
    EscreverArquivo(loja + "/config.ini",
                    "[Geral]\r\nPastaMusicas=" + loja +
                        "/musicas\r\nTransicaoSegundos=0\r\nVolumeAutomatico=0\r\n"
                        "[Rede]\r\nServidor=127.0.0.1\r\nPorta=" +
                        std::to_string(broker.Porta()) + "\r\nRede=rede\r\nLoja=centro\r\n");
    const std::vector<std::string> ambiente = {"LJSN_EDGE=" + (pasta / "sem-navegador"),
                                               "SDL_AUDIODRIVER=dummy"};
    const std::vector<std::string> args = {
        LJSN_BINARIO, "--sem-janela", "--dados", loja, "/tocarpausar"};
    const std::string historico = loja + "/historico.db";
    const std::string banco = CaminhoCentral(central);
    auto programa = std::make_unique<TProcesso>(args, ambiente);
    ASSERT_NE(programa->LerAte("conectada"), "");
    ASSERT_TRUE(Ate([&] { return !IdsPorChegada(banco, "centro").empty(); }));

    broker.Parar();
    // The mark is read once the broker is down, and the wait then asks for ten more ended rows
    // than were sent, so rows are certain to be waiting at the kill.
    const auto marca = LerMarcaEnvio(historico);
    ASSERT_TRUE(Ate([&] {
        return IdsEncerrados(historico).size() >= static_cast<std::size_t>(marca) + 10;
    })) << "the shop did not play on";
    programa->Sinalizar(SIGKILL);
    // The exit status of a killed child is expected as 128 plus the signal number.
    EXPECT_EQ(programa->Esperar(), 128 + SIGKILL);
    const auto naMorte = IdsEncerrados(historico);
    EXPECT_LT(LerMarcaEnvio(historico), static_cast<std::int64_t>(naMorte.size()));

    broker.Iniciar();
    programa = std::make_unique<TProcesso>(args, ambiente);
    ASSERT_NE(programa->LerAte("conectada"), "");
    // Requiring more arrivals than the rows ended at the kill shows that the restarted program
    // sent the backlog and kept going.
    ASSERT_TRUE(Ate([&] { return IdsPorChegada(banco, "centro").size() > naMorte.size(); }, 90))
        << IdsPorChegada(banco, "centro").size() << " of " << naMorte.size();
    programa->Sinalizar(SIGTERM);
    // SIGTERM is a clean stop and must exit with 0.
    EXPECT_EQ(programa->Esperar(), 0);

    // The rows of before the kill, the one it cut included, and those after
    // the restart: once each and in order. The last few ended at the stop
    // go with the next start.
    const auto tudo = IdsEncerrados(historico);
    EXPECT_EQ(tudo, DeUmAte(static_cast<std::int64_t>(tudo.size())));
    const auto chegada = IdsPorChegada(banco, "centro");
    EXPECT_EQ(chegada, DeUmAte(static_cast<std::int64_t>(chegada.size())));
    EXPECT_GT(chegada.size(), naMorte.size());
    // Arrivals can trail the history, because rows ended at the stop are sent at the next start.
    EXPECT_LE(chegada.size(), tudo.size());
    // After the clean stop the collector must list the single shop as offline.
    ASSERT_TRUE(Ate([&] {
        const auto lojas = LerLojas(banco);
        return lojas.size() == 1 && !lojas[0].Online;
    }));
    coletor.Sinalizar(SIGTERM);
    EXPECT_EQ(coletor.Esperar(), 0);
}
