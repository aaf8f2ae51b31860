#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include "apoio/uPastaTemporaria.h"
#include "comum/uRelogio.h"
#include "comum/uTexto.h"
#include "plataforma/uLog.h"
#include "plataforma/uPastas.h"
#include "veiculacao/uHistorico.h"

using namespace ljsn;
using namespace ljsn::teste;
namespace fs = std::filesystem;

namespace {

const double kDia = CodificarData(2026, 12, 9);

TVeiculacao Linha(const std::string& ATipo,
                  const std::string& AArquivo,
                  double AInicio,
                  const std::string& ACampanha = {}) {
    TVeiculacao v;
    v.Tipo = ATipo;
    v.Arquivo = AArquivo;
    v.Inicio = AInicio;
    v.Campanha = ACampanha;
    v.DuracaoMs = 30000;
    v.Volume = 80;
    v.GanhoDb = -1.5;
    return v;
}

THistorico::TOpcoes Opcoes(const std::string& AArquivo) {
    THistorico::TOpcoes o;
    o.Arquivo = AArquivo;
    o.EsperaNovaTentativaMs = 0;
    return o;
}

// One statement's single value, for looking inside the file.
std::string Valor(const std::string& AArquivo, const std::string& ASql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(AArquivo.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* c = nullptr;
    std::string r;
    if (sqlite3_prepare_v2(db, ASql.c_str(), -1, &c, nullptr) == SQLITE_OK &&
        sqlite3_step(c) == SQLITE_ROW) {
        const auto* t = sqlite3_column_text(c, 0);
        r = t != nullptr ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_finalize(c);
    sqlite3_close(db);
    return r;
}

class Historico : public ::testing::Test {
  protected:
    void SetUp() override { DefinirPastaDados(FPasta.Caminho()); }
    std::string Arquivo() const { return FPasta / "historico.db"; }
    std::string Log() const { return LerLogs(FPasta.Caminho()); }
    TPastaTemporaria FPasta;
};

}  // namespace

// Rows open when an item starts and close when it ends; the report's filters
// pick by kind, campaign and day.
TEST_F(Historico, GravaEFiltra) {
    {
        THistorico h(Opcoes(Arquivo()));
        const auto m = h.Abrir(Linha(kVeicMusica, "rock/a.mp3", kDia + 0.40));
        h.Etiquetar(m, "Título A", "Artista", "Álbum", "BRXXX2600001");
        h.Fechar(m, kDia + 0.40 + 30.0 / 86400, 30000, kFimInteira);
        const auto p = h.Abrir(Linha(kVeicPropaganda, "padaria.mp3", kDia + 0.41, "Padaria"));
        h.Fechar(p, kDia + 0.41 + 10.0 / 86400, 10000, FimPulada("celular"));
        const auto f = h.Abrir(Linha(kVeicHora, "São 10 horas.", kDia + 1.41));
        h.Fechar(f, kDia + 1.41 + 3.0 / 86400, 3000, kFimInteira);
        const auto aberta = h.Abrir(Linha(kVeicPropaganda, "outra.mp3", kDia + 1.5, "Outra"));
        (void)aberta;
        h.Esvaziar();
        EXPECT_EQ(h.Pendentes(), 0u);
    }
    const struct {
        TFiltroHistorico Filtro;
        std::vector<std::string> Arquivos;
    } casos[] = {
        {{}, {"rock/a.mp3", "padaria.mp3", "São 10 horas.", "outra.mp3"}},
        {{0, 0, "musica", ""}, {"rock/a.mp3"}},
        {{0, 0, "propaganda", ""}, {"padaria.mp3", "outra.mp3"}},
        {{0, 0, "fala", ""}, {"São 10 horas."}},
        {{0, 0, "tudo", "Padaria"}, {"padaria.mp3"}},
        {{kDia, kDia, "tudo", ""}, {"rock/a.mp3", "padaria.mp3"}},
        {{kDia + 1, 0, "tudo", ""}, {"São 10 horas.", "outra.mp3"}},
        {{kDia + 5, kDia + 6, "tudo", ""}, {}},
    };
    for (const auto& caso : casos) {
        std::vector<std::string> arquivos;
        for (const auto& v : ConsultarHistorico(Arquivo(), caso.Filtro)) {
            arquivos.push_back(v.Arquivo);
        }
        EXPECT_EQ(arquivos, caso.Arquivos) << caso.Filtro.Grupo << " " << caso.Filtro.Campanha;
    }
    const auto todas = ConsultarHistorico(Arquivo(), {});
    ASSERT_EQ(todas.size(), 4u);
    EXPECT_EQ(todas[0].Titulo, "Título A");
    EXPECT_EQ(todas[0].Isrc, "BRXXX2600001");
    EXPECT_EQ(todas[0].Motivo, kFimInteira);
    EXPECT_EQ(todas[0].OuvidoMs, 30000);
    EXPECT_DOUBLE_EQ(todas[0].GanhoDb, -1.5);
    EXPECT_EQ(todas[1].Motivo, "pulada (celular)");
    EXPECT_TRUE(todas[1].Cortada());
    // The row still on air when the writer closed is still open in the file.
    EXPECT_FALSE(todas[3].Fim.has_value());
    EXPECT_EQ(Valor(Arquivo(), "PRAGMA journal_mode"), "wal");
    EXPECT_THROW(ConsultarHistorico(Arquivo(), {0, 0, "outro", ""}), std::runtime_error);
    // No file yet: no rows, no error.
    EXPECT_TRUE(ConsultarHistorico(FPasta / "nenhum.db", {}).empty());
}

// A run killed while items played: the next start closes their rows as
// interrupted at the last heartbeat, never before they began, and the time
// heard is what the heartbeat proves.
TEST_F(Historico, LinhasAbertasFechamNoUltimoBatimento) {
    const double batimento = kDia + 0.5;
    {
        THistorico h(Opcoes(Arquivo()));
        h.Abrir(Linha(kVeicMusica, "a.mp3", batimento - 20.0 / 86400));
        h.Pulsar(batimento);
        // Started after the last heartbeat: it ends where it began.
        h.Abrir(Linha(kVeicPropaganda, "b.mp3", batimento + 5.0 / 86400));
        h.Esvaziar();
        // The destructor closes nothing, as a kill would not.
    }
    {
        THistorico h(Opcoes(Arquivo()));
        h.Pulsar(batimento + 1);
        h.Esvaziar();
    }
    const auto linhas = ConsultarHistorico(Arquivo(), {});
    ASSERT_EQ(linhas.size(), 2u);
    for (const auto& v : linhas) {
        EXPECT_EQ(v.Motivo, kFimInterrompido);
        ASSERT_TRUE(v.Fim.has_value());
        EXPECT_GE(*v.Fim, v.Inicio);
    }
    EXPECT_NEAR(*linhas[0].Fim, batimento, 1e-9);
    EXPECT_NEAR(linhas[0].OuvidoMs, 20000, 2);
    EXPECT_NEAR(*linhas[1].Fim, linhas[1].Inicio, 1e-9);
    EXPECT_EQ(linhas[1].OuvidoMs, 0);
    EXPECT_NE(Log().find("2 registro(s) que estavam no ar foram fechados como interrompido"),
              std::string::npos);
}

// A file that is not a database is moved aside, kept, and a new one started.
TEST_F(Historico, ArquivoCorrompidoVaiParaOLado) {
    const std::string lixo(8192, '\x5a');
    EscreverArquivo(Arquivo(), lixo);
    {
        THistorico h(Opcoes(Arquivo()));
        h.Fechar(h.Abrir(Linha(kVeicMusica, "a.mp3", kDia)), kDia, 1000, kFimInteira);
        h.Esvaziar();
    }
    EXPECT_EQ(ConsultarHistorico(Arquivo(), {}).size(), 1u);
    std::vector<std::string> guardados;
    for (const auto& e : fs::directory_iterator(FPasta.Caminho())) {
        if (ComecaCom(e.path().filename().string(), "historico.db.corrompido-")) {
            guardados.push_back(e.path());
        }
    }
    ASSERT_EQ(guardados.size(), 1u);
    EXPECT_EQ(LerArquivo(guardados[0]), lixo);
    EXPECT_NE(Log().find("[ERRO]     historico: arquivo corrompido, guardado como"),
              std::string::npos);
}

// The file that replaces a corrupt one numbers on after every id the chain's
// office may already hold (it keys rows by shop and id): after the old rows
// and mark when they still read, after the clock's milliseconds when
// nothing does; a shop that never sent a row starts again from 1.
TEST_F(Historico, NovoArquivoContinuaANumeracao) {
    THistorico::TOpcoes o = Opcoes(Arquivo());
    const double agora = kDia + 0.5;
    o.Agora = [agora] { return agora; };
    const auto gravar = [&](int ALinhas) {
        THistorico h(o);
        for (int i = 0; i < ALinhas; ++i) {
            h.Fechar(h.Abrir(Linha(kVeicMusica, "m" + std::to_string(i), kDia + 0.4)),
                     kDia + 0.41,
                     1000,
                     kFimInteira);
        }
        h.Esvaziar();
    };
    // Garbage over the index's page: the rows and the mark still read, the
    // file no longer passes the opening check.
    const auto estragarIndice = [&] {
        const auto pagina = std::stoll(Valor(Arquivo(), "PRAGMA page_size"));
        const auto raiz = std::stoll(Valor(
            Arquivo(), "SELECT rootpage FROM sqlite_master WHERE name = 'veiculacoes_inicio'"));
        std::string conteudo = LerArquivo(Arquivo());
        ASSERT_GE(static_cast<long long>(conteudo.size()), raiz * pagina);
        conteudo.replace(static_cast<std::size_t>((raiz - 1) * pagina),
                         static_cast<std::size_t>(pagina),
                         static_cast<std::size_t>(pagina),
                         '\xa5');
        EscreverArquivo(Arquivo(), conteudo);
    };
    const std::int64_t relogio = static_cast<std::int64_t>(TempoSistemaDeDataHora(agora)) * 1000;
    const struct {
        const char* Caso;
        std::int64_t MarcaAntes;  // -1: the chain never acknowledged a row
        bool Lixo;
        std::int64_t Piso;
    } casos[] = {
        {"rede, legivel", 3, false, 5},
        {"sem rede, legivel", -1, false, 0},
        {"ilegivel", -1, true, relogio},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Caso);
        fs::remove_all(FPasta.Caminho());
        fs::create_directories(FPasta.Caminho());
        if (caso.Lixo) {
            EscreverArquivo(Arquivo(), std::string(8192, '\x5a'));
        } else {
            gravar(5);
            if (caso.MarcaAntes >= 0) {
                GravarMarcaEnvioSemEscritor(Arquivo(), caso.MarcaAntes);
            }
            estragarIndice();
        }
        gravar(2);
        const auto linhas = ConsultarHistorico(Arquivo(), {});
        ASSERT_EQ(linhas.size(), 2u);
        EXPECT_EQ(linhas[0].Id, caso.Piso + 1);
        EXPECT_EQ(linhas[1].Id, caso.Piso + 2);
        // The chain sends from the mark: exactly the new rows.
        EXPECT_EQ(LerMarcaEnvio(Arquivo()), caso.Piso);
        EXPECT_EQ(LinhasParaEnviar(Arquivo(), LerMarcaEnvio(Arquivo()), 10).size(), 2u);
        EXPECT_NE(Log().find("historico: arquivo corrompido, guardado como"), std::string::npos);
    }
}

// A file written by the first version (no campaigns, no recording code) is
// migrated in place, its rows kept.
TEST_F(Historico, MigraEsquemaAntigo) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Arquivo().c_str(), &db), SQLITE_OK);
    const char* v1 =
        "CREATE TABLE veiculacoes (id INTEGER PRIMARY KEY, tipo TEXT NOT NULL, arquivo TEXT NOT "
        "NULL, inicio REAL NOT NULL, fim REAL, duracao_ms INTEGER NOT NULL DEFAULT -1, ouvido_ms "
        "INTEGER NOT NULL DEFAULT 0, motivo TEXT NOT NULL DEFAULT '', ganho_db REAL NOT NULL "
        "DEFAULT 0, volume INTEGER NOT NULL DEFAULT 0, titulo TEXT NOT NULL DEFAULT '', artista "
        "TEXT NOT NULL DEFAULT '', album TEXT NOT NULL DEFAULT '');"
        "CREATE INDEX veiculacoes_inicio ON veiculacoes(inicio);"
        "CREATE TABLE batimento (id INTEGER PRIMARY KEY CHECK (id = 1), hora REAL NOT NULL);"
        "INSERT INTO veiculacoes (tipo, arquivo, inicio, fim, duracao_ms, ouvido_ms, motivo) "
        "VALUES ('propaganda', 'velha.mp3', 46364.5, 46364.5001, 9000, 9000, 'inteira');"
        "PRAGMA user_version = 1;";
    ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // Before the new program opened it, a report says why it cannot read it.
    EXPECT_THROW(ConsultarHistorico(Arquivo(), {}), std::runtime_error);
    {
        THistorico h(Opcoes(Arquivo()));
        h.Fechar(
            h.Abrir(Linha(kVeicPropaganda, "nova.mp3", kDia, "Campanha")), kDia, 1000, kFimInteira);
        h.Esvaziar();
    }
    EXPECT_EQ(Valor(Arquivo(), "PRAGMA user_version"), std::to_string(kVersaoHistorico));
    const auto linhas = ConsultarHistorico(Arquivo(), {0, 0, "propaganda", ""});
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0].Arquivo, "velha.mp3");
    EXPECT_EQ(linhas[0].Campanha, "");
    EXPECT_EQ(linhas[0].OuvidoMs, 9000);
    EXPECT_EQ(linhas[1].Campanha, "Campanha");
}

// Rows older than the days kept go at the heartbeat of a new day; open rows
// and younger ones stay.
TEST_F(Historico, ApagaOQuePassouDosDiasGuardados) {
    THistorico::TOpcoes o = Opcoes(Arquivo());
    o.DiasGuardados = 30;
    {
        THistorico h(o);
        for (const int dias : {45, 31, 30, 2}) {
            const double quando = kDia - dias + 0.5;
            h.Fechar(h.Abrir(Linha(kVeicMusica, std::to_string(dias), quando)),
                     quando,
                     1000,
                     kFimInteira);
        }
        h.Pulsar(kDia + 0.6);
        h.Esvaziar();
    }
    std::vector<std::string> restam;
    for (const auto& v : ConsultarHistorico(Arquivo(), {})) {
        restam.push_back(v.Arquivo);
    }
    EXPECT_EQ(restam, (std::vector<std::string>{"30", "2"}));
}

// In a chain, rows the broker has not acknowledged outlive the days kept by
// up to a month, and the newest row is never purged, so a shop closed for
// longer than the days kept does not hand the office an id it already has.
TEST_F(Historico, ApagarPoupaOQueARedeNaoRecebeu) {
    THistorico::TOpcoes o = Opcoes(Arquivo());
    o.DiasGuardados = 30;
    const auto gravar = [&](std::initializer_list<int> ADias) {
        THistorico h(o);
        for (const int dias : ADias) {
            const double quando = kDia - dias + 0.5;
            h.Fechar(h.Abrir(Linha(kVeicMusica, std::to_string(dias), quando)),
                     quando,
                     1000,
                     kFimInteira);
        }
        h.Esvaziar();
    };
    const auto restam = [&] {
        std::vector<std::string> r;
        for (const auto& v : ConsultarHistorico(Arquivo(), {})) {
            r.push_back(v.Arquivo + "#" + std::to_string(v.Id));
        }
        return r;
    };

    gravar({100, 61, 45, 31, 2});
    GravarMarcaEnvioSemEscritor(Arquivo(), 1);  // only the oldest has reached the office
    {
        THistorico h(o);
        h.Pulsar(kDia + 0.6);
        h.Esvaziar();
    }
    EXPECT_EQ(restam(), (std::vector<std::string>{"45#3", "31#4", "2#5"}));

    // Everything sent and all of it old: the newest row stays, the next
    // row gets a new id.
    GravarMarcaEnvioSemEscritor(Arquivo(), 5);
    {
        THistorico h(o);
        h.Pulsar(kDia + 40.6);
        h.Esvaziar();
    }
    EXPECT_EQ(restam(), (std::vector<std::string>{"2#5"}));
    gravar({-40});
    EXPECT_EQ(restam(), (std::vector<std::string>{"2#5", "-40#6"}));
}

// The office's mark is written by the ledger's own thread, after the rows
// queued before it: forward only, never past the newest row, and told only
// once committed.
TEST_F(Historico, MarcaDoEscritorioPeloProprioEscritor) {
    THistorico h(Opcoes(Arquivo()));
    std::vector<std::int64_t> contadas;
    const auto marcar = [&](std::int64_t AAte) {
        h.MoverMarca(AAte, [&](std::int64_t AMarca) {
            // Committed before it is told (one transaction may hold
            // several marks, so the file may already hold a later one).
            EXPECT_GE(LerMarcaEnvio(Arquivo()), AMarca);
            contadas.push_back(AMarca);
        });
    };
    for (int i = 0; i < 5; ++i) {
        h.Fechar(
            h.Abrir(Linha(kVeicMusica, std::to_string(i), kDia + 0.5)), kDia + 0.5, 1, kFimInteira);
    }
    // Queued right behind the rows: they are in the file when it runs.
    marcar(3);
    marcar(2);
    marcar(99);
    h.Esvaziar();
    EXPECT_EQ(contadas, (std::vector<std::int64_t>{3, 3, 5}));
    EXPECT_EQ(LerMarcaEnvio(Arquivo()), 5);
    // A row opened after the mark numbers on past it.
    h.Fechar(h.Abrir(Linha(kVeicMusica, "6", kDia + 0.6)), kDia + 0.6, 1, kFimInteira);
    h.Esvaziar();
    EXPECT_EQ(LinhasParaEnviar(Arquivo(), 5, 10).size(), 1u);
}

// A folder that cannot hold the file: one ERRO, what waits is kept in
// memory, and written when the folder is usable again.
TEST_F(Historico, SemLugarGuardaEGravaDepois) {
    // The data folder's place is taken by a file.
    EscreverArquivo(FPasta / "dados", "nao e pasta");
    THistorico h(Opcoes(FPasta / "dados/historico.db"));
    const auto k = h.Abrir(Linha(kVeicMusica, "a.mp3", kDia));
    h.Esvaziar();
    h.Fechar(k, kDia + 0.001, 5000, kFimInteira);
    h.Esvaziar();
    EXPECT_EQ(h.Pendentes(), 2u);
    fs::remove(FPasta / "dados");
    h.Abrir(Linha(kVeicMusica, "b.mp3", kDia + 0.002));
    h.Esvaziar();
    EXPECT_EQ(h.Pendentes(), 0u);
    const auto linhas = ConsultarHistorico(FPasta / "dados/historico.db", {});
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0].Motivo, kFimInteira);
    EXPECT_EQ(linhas[0].OuvidoMs, 5000);
    const std::string log = Log();
    const auto primeiro = log.find("historico: nao foi possivel gravar");
    ASSERT_NE(primeiro, std::string::npos);
    EXPECT_EQ(log.find("historico: nao foi possivel gravar", primeiro + 1), std::string::npos)
        << "one ERRO, not one per try";
    EXPECT_NE(log.find("[HISTORICO] gravando de novo"), std::string::npos);
}

// A full disk under the ledger (a small tmpfs the test mounts): one ERRO,
// and the rows resume when space returns.
TEST_F(Historico, DiscoCheioRetomaQuandoLiberaEspaco) {
    const std::string ponto = FPasta / "pequeno";
    fs::create_directories(ponto);
    if (::mount("tmpfs", ponto.c_str(), "tmpfs", 0, "size=2m") != 0) {
        GTEST_SKIP() << "mounting a tmpfs needs root here";
    }
    struct TDesmontar {
        std::string P;
        ~TDesmontar() { ::umount2(P.c_str(), MNT_DETACH); }
    } desmontar{ponto};
    const std::string db = ponto + "/historico.db";
    THistorico h(Opcoes(db));
    h.Fechar(h.Abrir(Linha(kVeicMusica, "antes.mp3", kDia)), kDia, 1000, kFimInteira);
    h.Esvaziar();
    // Fill what is left.
    {
        std::string bloco(4096, 'x');
        FILE* f = std::fopen((ponto + "/enche").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        while (std::fwrite(bloco.data(), 1, bloco.size(), f) == bloco.size() &&
               std::fflush(f) == 0) {
        }
        std::fclose(f);
    }
    const std::string longo(20000, 'y');
    for (int i = 0; i < 20; ++i) {
        TVeiculacao v = Linha(kVeicFalaLivre, longo + std::to_string(i), kDia + 0.01 * (i + 1));
        h.Fechar(h.Abrir(v), v.Inicio, 1000, kFimInteira);
    }
    h.Esvaziar();
    EXPECT_GT(h.Pendentes(), 0u);
    fs::remove(ponto + "/enche");
    h.Pulsar(kDia + 0.5);
    h.Esvaziar();
    EXPECT_EQ(h.Pendentes(), 0u) << Log();
    EXPECT_EQ(ConsultarHistorico(db, {}).size(), 21u);
    const std::string log = Log();
    const auto primeiro = log.find("historico: nao foi possivel gravar");
    ASSERT_NE(primeiro, std::string::npos);
    EXPECT_EQ(log.find("historico: nao foi possivel gravar", primeiro + 1), std::string::npos);
}

// The file deleted, then a folder put in its place, then the folder removed,
// all while the ledger is open: the writer notices at a heartbeat, says so,
// keeps the rows in the file it has open while the path cannot take one,
// and writes a copy with every row at the path as soon as it can. Nothing
// of the day is lost, and a file put in its place is moved aside, not lost.
TEST_F(Historico, ArquivoApagadoOuSubstituidoEhRecriado) {
    double agora = kDia + 0.5;
    THistorico::TOpcoes o = Opcoes(Arquivo());
    o.Agora = [&agora] { return agora; };
    THistorico h(o);
    int tocadas = 0;
    const auto tocar = [&] {
        const auto k = h.Abrir(Linha(kVeicMusica, "m" + std::to_string(tocadas++), agora));
        h.Fechar(k, agora + 1e-4, 8000, kFimInteira);
        agora += 20.0 / 86400;
        h.Pulsar(agora);
        h.Esvaziar();
    };
    const auto linhas = [&] { return Valor(Arquivo(), "SELECT count(*) FROM veiculacoes"); };
    tocar();
    ASSERT_EQ(linhas(), "1");

    fs::remove(Arquivo());
    tocar();
    EXPECT_NE(Log().find("historico.db foi apagado com o programa aberto"), std::string::npos)
        << Log();
    ASSERT_TRUE(fs::is_regular_file(Arquivo()));
    EXPECT_EQ(linhas(), "2");

    fs::remove(Arquivo());
    fs::create_directory(Arquivo());
    tocar();
    tocar();
    EXPECT_TRUE(fs::is_directory(Arquivo()));
    fs::remove(Arquivo());
    tocar();
    ASSERT_TRUE(fs::is_regular_file(Arquivo()));
    EXPECT_EQ(linhas(), "5") << "rows written while a folder stood at the path were lost";

    // Another file put at the path: moved aside, and the open ledger goes on.
    const std::string outro = FPasta / "outro.db";
    {
        THistorico::TOpcoes o2 = Opcoes(outro);
        THistorico h2(o2);
        h2.Abrir(Linha(kVeicMusica, "de outro", agora));
        h2.Esvaziar();
    }
    fs::rename(outro, Arquivo());
    tocar();
    EXPECT_EQ(linhas(), "6");
    int aparte = 0;
    for (const auto& e : fs::directory_iterator(FPasta.Caminho())) {
        aparte += e.path().filename().string().starts_with("historico.db.substituido-") ? 1 : 0;
    }
    EXPECT_EQ(aparte, 1);
}

// The row crosses the chain as JSON and lands in another schema: every
// column comes back as it left, and what a row cannot be is refused.
TEST(LinhaVeiculacao, IdaEVoltaPeloFio) {
    TVeiculacao v = Linha(kVeicPropaganda, "Padaria/pão.mp3", kDia + 0.5, "Padaria");
    v.Id = 42;
    v.Fim = kDia + 0.6;
    v.OuvidoMs = 29000;
    v.Motivo = kFimInteira;
    v.Titulo = "Pão";
    v.Artista = "Padaria";
    v.Album = "Ofertas";
    v.Isrc = "BRXXX2600001";
    v.LocucaoMs = 8000;
    const auto volta = VeiculacaoDoJson(TJson::parse(JsonDaVeiculacao(v).dump()));
    ASSERT_TRUE(volta);
    EXPECT_EQ(JsonDaVeiculacao(*volta), JsonDaVeiculacao(v));

    const struct {
        const char* Caso;
        const char* Corpo;
        bool Aceita;
    } casos[] = {
        {"sem id", R"({"tipo":"música","arquivo":"a","inicio":46000,"fim":46000})", false},
        {"id em texto", R"({"id":"1","tipo":"música","arquivo":"a","inicio":1,"fim":1})", false},
        {"sem fim", R"({"id":1,"tipo":"música","arquivo":"a","inicio":1})", false},
        {"NUL",
         "{\"id\":1,\"tipo\":\"m\",\"arquivo\":\"a\\u0000b\",\"inicio\":1,\"fim\":1}",
         false},
        {"o minimo", R"({"id":1,"tipo":"música","arquivo":"a","inicio":1,"fim":1})", true},
        {"volume fora",
         R"({"id":1,"tipo":"m","arquivo":"a","inicio":1,"fim":1,"volume":1e300})",
         true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.Caso);
        const auto linha = VeiculacaoDoJson(TJson::parse(caso.Corpo));
        EXPECT_EQ(linha.has_value(), caso.Aceita);
        if (linha) {
            // Optional columns left out or out of range take their defaults.
            EXPECT_EQ(linha->DuracaoMs, -1);
            EXPECT_EQ(linha->Volume, 0);
        }
    }
}
