#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ambiente/uPastas.h"
#include "apoio/uPastaTemporaria.h"
#include "apoio/uServidorFixtures.h"
#include "cadeia/uBaixador.h"
#include "comum/uJson.h"
#include "programa/uAmbienteProgramacao.h"

using namespace ljsn;
using namespace ljsn::teste;
namespace fs = std::filesystem;

namespace {

class RedePrograma : public ::testing::Test {
  protected:
    void SetUp() override {
        A.CriarArquivos("musicas", {"m1.wav", "m2.wav"}, 2000);
        A.CriarArquivos("propagandas", {"a1.wav"}, 1000);
        EscreverArquivo(A.Pasta("propagandas") + "/p.mp3", "velho");
        A.Configurar([&](TConfiguracoes& c) {
            c.PastaMusicas = A.Pasta("musicas");
            c.PastaPropagandas = A.Pasta("propagandas");
            c.RedeLoja = "centro";
        });
        A.Criar();
        FServidor.Servidor().Get("/p.mp3", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(std::string("ID3 novo\0binario", 16), "audio/mpeg");
        });
        FServidor.Iniciar();
    }

    TJson Tratar(const TJson& ADocumento) {
        const std::string r = A.Programa->TratarDaRede("agenda", ADocumento.dump());
        return r.empty() ? TJson() : TJson::parse(r);
    }

    // Waits for the log line the downloader writes for its last file.
    void EsperarLog(const std::string& ATrecho) {
        const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (LerLogs(PastaDados()).find(ATrecho) == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), prazo) << LerLogs(PastaDados());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    TAmbienteProgramacao A;
    TServidorFixtures FServidor;
};

}  // namespace

// An agenda from the office with its messages and files: the schedule and
// the messages take effect at once; each file is fetched, checked against
// its digest and put in place, and one that does not match or does not come
// leaves what was there. The same document again changes nothing and needs
// no answer.
TEST_F(RedePrograma, AgendaComMensagensEArquivos) {
    const std::string novo("ID3 novo\0binario", 16);
    TJson doc = {
        {"id", "a1"},
        {"agenda", "[propaganda:p.mp3]\nCampanha=Padaria\nAte=24/12/2026\n"},
        {"mensagens", {"Promoção de Natal", "Feliz Natal"}},
        {"arquivos",
         {{{"nome", "p.mp3"}, {"url", FServidor.Url("/p.mp3")}, {"sha256", Sha256Hex(novo)}},
          {{"nome", "sub/q.mp3"},
           {"url", FServidor.Url("/p.mp3")},
           {"sha256", std::string(64, '0')}},
          {{"nome", "r.mp3"}, {"url", FServidor.Url("/nada")}, {"sha256", Sha256Hex(novo)}}}}};
    const TJson r = Tratar(doc);
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["id"], "a1");
    EXPECT_EQ(r["loja"], "centro");
    EXPECT_EQ(A.Programa->Agenda().Propagandas.at("p.mp3").Campanha, "Padaria");
    EXPECT_EQ(A.Programa->Config().Mensagens,
              (std::vector<std::string>{"Promoção de Natal", "Feliz Natal"}));
    EsperarLog("download de r.mp3");
    const std::string pasta = A.Pasta("propagandas");
    EXPECT_EQ(LerArquivo(pasta + "/p.mp3"), novo);
    EXPECT_TRUE(LerLogs(PastaDados()).find("download de sub/q.mp3: SHA-256 nao confere") !=
                std::string::npos);
    EXPECT_FALSE(fs::exists(pasta + "/sub/q.mp3"));
    EXPECT_FALSE(fs::exists(pasta + "/r.mp3"));
    for (const auto& e : fs::recursive_directory_iterator(pasta)) {
        EXPECT_EQ(e.path().filename().string().find(".baixando"), std::string::npos) << e.path();
    }

    doc.erase("arquivos");
    EXPECT_TRUE(Tratar(doc).is_null());  // nothing new: no answer
}

// The shop's own agenda and the chain's both come again at every
// reconnection: by the office's stamp, only a newer one replaces what is
// applied, so a replay undoes neither the other agenda nor a later edit
// made in the shop, and that holds across a restart.
TEST_F(RedePrograma, SoAgendaMaisNovaSubstitui) {
    const auto doc = [](const std::string& ACampanha, std::int64_t AEnviada) {
        return TJson{{"agenda", "[propaganda:p.mp3]\nCampanha=" + ACampanha + "\n"},
                     {"enviada", AEnviada}};
    };
    const auto campanha = [&] { return A.Programa->Agenda().Propagandas.at("p.mp3").Campanha; };
    ASSERT_EQ(Tratar(doc("DaLoja", 2000))["ok"], true);
    EXPECT_EQ(campanha(), "DaLoja");
    EXPECT_TRUE(Tratar(doc("DaRede", 1000)).is_null());
    EXPECT_EQ(campanha(), "DaLoja");
    EXPECT_NE(LerLogs(PastaDados()).find("agenda da central mais antiga que a aplicada"),
              std::string::npos);

    A.Programa->SalvarAgenda(InterpretarAgenda("[propaganda:p.mp3]\nCampanha=Local\n"));
    EXPECT_TRUE(Tratar(doc("DaLoja", 2000)).is_null());
    EXPECT_EQ(campanha(), "Local");

    A.Programa.reset();
    A.Criar();
    EXPECT_TRUE(Tratar(doc("DaRede", 1000)).is_null());
    EXPECT_TRUE(Tratar(doc("DaLoja", 2000)).is_null());
    EXPECT_EQ(campanha(), "Local");
    ASSERT_EQ(Tratar(doc("Nova", 3000))["ok"], true);
    EXPECT_EQ(campanha(), "Nova");
}

// A document with anything wrong is refused whole, with the reason, and
// changes nothing.
TEST_F(RedePrograma, AgendaRuimNaoMudaNada) {
    const auto agendaAntes = A.Programa->Agenda().Propagandas.size();
    const auto mensagensAntes = A.Programa->Config().Mensagens;
    const std::string sha(64, 'a');
    const std::vector<std::pair<TJson, std::string>> casos = {
        {TJson::array(), "JSON invalido"},
        {{{"id", 1}}, "falta \"agenda\""},
        {{{"agenda", "[Horario]\nseg=25:00-26:00\n"}}, "agenda invalida"},
        {{{"agenda", "[propaganda:x.mp3]\nCampanha=X\n"}, {"mensagens", "texto"}}, "\"mensagens\""},
        {{{"agenda", "[propaganda:x.mp3]\nCampanha=X\n"}, {"mensagens", {""}}},
         "mensagem invalida"},
        {{{"agenda", ""},
          {"arquivos", {{{"nome", "../fora.mp3"}, {"url", "http://x/a"}, {"sha256", sha}}}}},
         "arquivo invalido"},
        {{{"agenda", ""},
          {"arquivos", {{{"nome", "a.mp3"}, {"url", "file:///etc/passwd"}, {"sha256", sha}}}}},
         "arquivo invalido"},
        {{{"agenda", ""},
          {"arquivos", {{{"nome", "a.mp3"}, {"url", "http://x/a"}, {"sha256", "12"}}}}},
         "arquivo invalido"},
        {{{"agenda", "[propaganda:x.mp3]\nCampanha=X\n"}, {"enviada", "ontem"}}, "\"enviada\""},
    };
    for (const auto& [doc, motivo] : casos) {
        const TJson r = Tratar(doc);
        ASSERT_TRUE(r.is_object()) << doc.dump();
        EXPECT_EQ(r["ok"], false) << doc.dump();
        EXPECT_NE(r.value("erro", std::string()).find(motivo), std::string::npos)
            << doc.dump() << " -> " << r.dump();
    }
    EXPECT_EQ(A.Programa->Agenda().Propagandas.size(), agendaAntes);
    EXPECT_EQ(A.Programa->Config().Mensagens, mensagensAntes);
}
