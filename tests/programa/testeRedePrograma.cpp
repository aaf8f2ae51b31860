#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "apoio/uPastaTemporaria.h"
#include "apoio/uServidorFixtures.h"
#include "cadeia/loja/uBaixador.h"
#include "comum/uJson.h"
#include "plataforma/uPastas.h"
#include "programa/uAmbienteProgramacao.h"
#include "veiculacao/uHistorico.h"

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
        A.SegundosDownloadLento = 2;
        A.Criar();
        FServidor.Servidor().Get("/p.mp3", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(FNovo, "audio/mpeg");
        });
        FServidor.Servidor().Get("/q.mp3", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("outro anuncio", "audio/mpeg");
        });
        // Two bytes a second, for ever: only the slow-transfer limit ends it.
        FServidor.Servidor().Get("/lento", [](const httplib::Request&, httplib::Response& r) {
            r.set_chunked_content_provider("audio/mpeg", [](std::size_t, httplib::DataSink& ASink) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                return ASink.write("ab", 2);
            });
        });
        FServidor.Iniciar();
    }

    // A document answered at once (no files): its answer, or null for none.
    TJson Tratar(const TJson& ADocumento) {
        std::optional<std::string> r;
        A.Programa->Rede().Tratar(
            "agenda", ADocumento.dump(), [&r](const std::string& AResposta) { r = AResposta; });
        return r ? TJson::parse(*r) : TJson();
    }

    // A document with files: its answer once the files are in or one failed.
    TJson TratarEsperando(const TJson& ADocumento) {
        auto r = std::make_shared<std::optional<std::string>>();
        A.Programa->Rede().Tratar(
            "agenda", ADocumento.dump(), [r](const std::string& AResposta) { *r = AResposta; });
        EXPECT_TRUE(A.EsperarAte([&] { return r->has_value(); })) << "no answer";
        return *r ? TJson::parse(**r) : TJson();
    }

    TJson Arquivo(const std::string& ANome, const std::string& AUrl, const std::string& ASha) {
        return {{"nome", ANome}, {"url", FServidor.Url(AUrl)}, {"sha256", ASha}};
    }

    // No download leaves a temporary file behind.
    void SemTemporarios() {
        for (const auto& e : fs::recursive_directory_iterator(A.Pasta("propagandas"))) {
            EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
        }
    }

    static std::string MuitasSecoes(std::size_t AQuantas) {
        std::string r;
        for (std::size_t i = 0; i < AQuantas; ++i) {
            r += "[propaganda:a" + std::to_string(i) + ".mp3]\nCampanha=X\n";
        }
        return r;
    }

    TAmbienteProgramacao A;
    TServidorFixtures FServidor;
    const std::string FNovo = std::string("ID3 novo\0binario", 16);
};

}  // namespace

// An agenda from the office with its messages and files is answered once
// every file is fetched, checked and in place, and only then do the
// schedule and the messages take effect.
TEST_F(RedePrograma, AgendaComMensagensEArquivos) {
    const TJson doc = {{"id", "a1"},
                       {"agenda", "[propaganda:p.mp3]\nCampanha=Padaria\nAte=24/12/2026\n"},
                       {"mensagens", {"Promoção de Natal", "Feliz Natal"}},
                       {"arquivos",
                        {Arquivo("p.mp3", "/p.mp3", Sha256Hex(FNovo)),
                         Arquivo("q.mp3", "/q.mp3", Sha256Hex("outro anuncio"))}}};
    const TJson r = TratarEsperando(doc);
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["id"], "a1");
    EXPECT_EQ(r["loja"], "centro");
    EXPECT_EQ(A.Programa->Agenda().Propagandas.at("p.mp3").Campanha, "Padaria");
    EXPECT_EQ(A.Programa->Config().Mensagens,
              (std::vector<std::string>{"Promoção de Natal", "Feliz Natal"}));
    const std::string pasta = A.Pasta("propagandas");
    EXPECT_EQ(LerArquivo(pasta + "/p.mp3"), FNovo);
    EXPECT_EQ(LerArquivo(pasta + "/q.mp3"), "outro anuncio");
    SemTemporarios();
}

// A batch is all or nothing: whichever file fails, the answer says why,
// the agenda, the messages and every file stay as they were, and nothing
// is left behind; a slow server is given up on, not waited for.
TEST_F(RedePrograma, ArquivoQueFalhaNaoMudaNada) {
    const std::string pasta = A.Pasta("propagandas");
    const auto mensagensAntes = A.Programa->Config().Mensagens;
    const std::vector<std::pair<TJson, std::string>> casos = {
        {Arquivo("q.mp3", "/q.mp3", std::string(64, '0')), "SHA-256 não confere: q.mp3"},
        {Arquivo("q.mp3", "/nada", Sha256Hex(FNovo)), "download falhou: HTTP 404"},
        {Arquivo("q.mp3", "/lento", Sha256Hex(FNovo)), "tempo esgotado: q.mp3"},
    };
    for (const auto& [arquivo, motivo] : casos) {
        const TJson doc = {{"agenda", "[propaganda:p.mp3]\nCampanha=Nova\n"},
                           {"mensagens", {"Outra mensagem"}},
                           {"arquivos", {Arquivo("p.mp3", "/p.mp3", Sha256Hex(FNovo)), arquivo}}};
        const TJson r = TratarEsperando(doc);
        ASSERT_TRUE(r.is_object()) << motivo;
        EXPECT_EQ(r["ok"], false) << r.dump();
        EXPECT_NE(r.value("erro", std::string()).find(motivo), std::string::npos) << r.dump();
        EXPECT_FALSE(A.Programa->Agenda().Propagandas.contains("p.mp3")) << motivo;
        EXPECT_EQ(A.Programa->Config().Mensagens, mensagensAntes) << motivo;
        EXPECT_EQ(LerArquivo(pasta + "/p.mp3"), "velho") << motivo;
        EXPECT_FALSE(fs::exists(pasta + "/q.mp3")) << motivo;
        SemTemporarios();
    }
}

// What someone with write access to the folder may plant at a file's name
// is replaced by the file, never followed: a link to an endless device is
// not read, a FIFO does not hold the download, and a name with a folder part
// (which could go through a linked subfolder) is refused outright.
TEST_F(RedePrograma, DestinoPlantadoNaoEscapaNemTrava) {
    const std::string pasta = A.Pasta("propagandas");
    const std::string fora = A.Pasta("fora");
    fs::create_directories(fora);
    fs::create_symlink("/dev/zero", pasta + "/zero.mp3");
    ASSERT_EQ(::mkfifo((pasta + "/fifo.mp3").c_str(), 0644), 0);
    fs::create_directory_symlink(fora, pasta + "/dirlink");
    fs::create_symlink(fora + "/alvo.mp3", pasta + "/link.mp3");

    const TJson r =
        TratarEsperando({{"agenda", ""},
                         {"arquivos",
                          {Arquivo("zero.mp3", "/q.mp3", Sha256Hex("outro anuncio")),
                           Arquivo("fifo.mp3", "/q.mp3", Sha256Hex("outro anuncio")),
                           Arquivo("link.mp3", "/q.mp3", Sha256Hex("outro anuncio"))}}});
    EXPECT_EQ(r["ok"], true) << r.dump();
    for (const char* nome : {"zero.mp3", "fifo.mp3", "link.mp3"}) {
        const std::string caminho = pasta + "/" + nome;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(caminho))) << nome;
        EXPECT_EQ(LerArquivo(caminho), "outro anuncio") << nome;
    }
    EXPECT_TRUE(fs::is_empty(fora)) << "a link was followed out of the folder";
    EXPECT_TRUE(fs::is_character_file("/dev/zero"));

    const TJson fuga = Tratar(
        {{"agenda", ""}, {"arquivos", {Arquivo("dirlink/fora.mp3", "/q.mp3", Sha256Hex("x"))}}});
    EXPECT_EQ(fuga["ok"], false);
    EXPECT_NE(fuga.value("erro", std::string()).find("arquivo invalido"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(fora));
    SemTemporarios();
}

// Closing the programme cancels a download under way: it ends within a few
// seconds, whatever the server does.
TEST_F(RedePrograma, EncerrarCancelaDownload) {
    A.Programa->Rede().Tratar(
        "agenda",
        TJson({{"agenda", ""}, {"arquivos", {Arquivo("q.mp3", "/lento", Sha256Hex(FNovo))}}})
            .dump(),
        [](const std::string&) {});
    const auto inicio = std::chrono::steady_clock::now();
    A.Programa.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
    EXPECT_FALSE(fs::exists(A.Pasta("propagandas") + "/q.mp3"));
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
    // An older one is refused, and the office is told why.
    const TJson antiga = Tratar(doc("DaRede", 1000));
    EXPECT_EQ(antiga["ok"], false);
    EXPECT_EQ(antiga["erro"], "agenda mais antiga que a aplicada: ignorada");
    EXPECT_EQ(campanha(), "DaLoja");

    A.Programa->SalvarAgenda(InterpretarAgenda("[propaganda:p.mp3]\nCampanha=Local\n"));
    EXPECT_TRUE(Tratar(doc("DaLoja", 2000)).is_null());
    EXPECT_EQ(campanha(), "Local");

    A.Programa.reset();
    A.Criar();
    EXPECT_EQ(Tratar(doc("DaRede", 1000))["ok"], false);
    EXPECT_TRUE(Tratar(doc("DaLoja", 2000)).is_null());
    EXPECT_EQ(campanha(), "Local");
    ASSERT_EQ(Tratar(doc("Nova", 3000))["ok"], true);
    EXPECT_EQ(campanha(), "Nova");

    // A stamp from an office whose clock is years ahead would block every
    // later agenda: it is refused, and the next good one still applies.
    const std::int64_t em2100 = 4102444800000;
    const TJson futura = Tratar(doc("Futuro", em2100));
    EXPECT_EQ(futura["ok"], false);
    EXPECT_NE(futura.value("erro", std::string()).find("24 h"), std::string::npos);
    EXPECT_EQ(campanha(), "Nova");
    ASSERT_EQ(Tratar(doc("Depois", 4000))["ok"], true);
    EXPECT_EQ(campanha(), "Depois");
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
        {{{"agenda", ""},
          {"arquivos", {{{"nome", "sub/a.mp3"}, {"url", "http://x/a"}, {"sha256", sha}}}}},
         "arquivo invalido"},
        {{{"agenda", std::string(kMaxBytesAgenda + 1, ';')}}, "agenda grande demais"},
        {{{"agenda", MuitasSecoes(kMaxItensAgenda + 1)}}, "agenda grande demais"},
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

// A text from the office waits for the paid advertisement on air and is
// answered once it is spoken, after it; an urgent one is spoken over the
// advertisement at once, and that play's row says for how long.
TEST(RedeProgramaFala, EsperaAPropagandaSalvoUrgente) {
    TAmbienteProgramacao a;
    a.CriarArquivos("musicas", {"m1.wav"}, 3000);
    a.CriarArquivos("propagandas", {"p1.wav"}, 20000);
    a.Voz.Roteiro.MsFixos = 2000;
    a.Configurar([&](TConfiguracoes& c) {
        c.PastaMusicas = a.Pasta("musicas");
        c.PastaPropagandas = a.Pasta("propagandas");
        c.MusicasEntrePropagandas = 1;
        c.PropagandasPorIntervalo = 1;
        c.TransicaoSegundos = 0;
        c.VolumeAutomatico = false;
        c.HoraCerta = false;
        c.RedeLoja = "centro";
    });
    TPrograma& p = a.Criar();
    a.EsperarDuracoes();
    p.Tocar();
    const auto naPropaganda = [&] { return a.Visao.Tipo.starts_with("●  PROPAGANDA"); };
    const auto avancarAte = [&](const std::function<bool()>& ACondicao) {
        for (int i = 0; i < 600 && !ACondicao(); ++i) {
            a.Avancar(100);
        }
        return ACondicao();
    };
    const auto falar = [&](const std::string& ATexto, bool AUrgente) {
        auto r = std::make_shared<std::optional<std::string>>();
        TJson pedido = {{"id", ATexto}, {"acao", "falar"}, {"texto", ATexto}};
        if (AUrgente) {
            pedido["urgente"] = true;
        }
        p.Rede().Tratar(
            "comando", pedido.dump(), [r](const std::string& AResposta) { *r = AResposta; });
        return r;
    };

    ASSERT_TRUE(avancarAte(naPropaganda));
    a.Avancar(1000);
    const auto esperando = falar("Aviso do escritorio", false);
    a.Avancar(5000);
    EXPECT_FALSE(esperando->has_value()) << "answered while the advertisement plays";
    EXPECT_TRUE(naPropaganda());
    ASSERT_TRUE(avancarAte([&] { return esperando->has_value(); }));
    EXPECT_FALSE(naPropaganda()) << "spoken over the advertisement";
    EXPECT_EQ(TJson::parse(**esperando)["ok"], true) << **esperando;

    ASSERT_TRUE(avancarAte(naPropaganda));
    a.Avancar(1000);
    const auto urgente = falar("Urgente do escritorio", true);
    ASSERT_TRUE(urgente->has_value()) << "an urgent text is not held";
    EXPECT_EQ(TJson::parse(**urgente)["ok"], true);
    ASSERT_TRUE(avancarAte([&] { return !naPropaganda(); }));
    a.Avancar(500);

    ASSERT_NE(p.Historico(), nullptr);
    p.Historico()->Esvaziar();
    std::vector<std::int32_t> locucao;
    for (const auto& v : ConsultarHistorico(CaminhoHistorico(), {})) {
        if (v.Tipo == kVeicPropaganda && v.Fim) {
            locucao.push_back(v.LocucaoMs);
        }
    }
    ASSERT_EQ(locucao.size(), 2u);
    EXPECT_EQ(locucao[0], 0) << "the waiting text was not spoken over the first";
    // The fake voice speaks for 2 s.
    EXPECT_GE(locucao[1], 1900);
    EXPECT_LE(locucao[1], 4000);
}
