#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "apoio/uPastaTemporaria.h"
#include "comum/uArquivoTexto.h"
#include "comum/uRelogio.h"
#include "comum/uTexto.h"
#include "plataforma/uPastas.h"
#include "relatorio/uRelatorio.h"

using namespace ljsn;
using namespace ljsn::teste;

namespace {

TVeiculacao Linha(const std::string& ATipo,
                  const std::string& AArquivo,
                  int ADia,
                  int AHora,
                  int AMinuto,
                  const std::string& AMotivo = kFimInteira) {
    TVeiculacao v;
    v.Tipo = ATipo;
    v.Arquivo = AArquivo;
    v.Inicio = CodificarData(2026, 12, ADia) + CodificarHora(AHora, AMinuto, 7);
    v.Fim = v.Inicio + 30.0 / 86400;
    v.DuracaoMs = 30000;
    v.OuvidoMs = AMotivo == kFimInteira ? 30000 : 12400;
    v.Motivo = AMotivo;
    v.Volume = 80;
    v.GanhoDb = -2.26;
    return v;
}

std::vector<TVeiculacao> Exemplo() {
    std::vector<TVeiculacao> r;
    TVeiculacao m = Linha(kVeicMusica, "rock/canção.mp3", 7, 9, 0);
    m.Titulo = "Canção; com \"aspas\"";
    m.Artista = "=SOMA(A1)";
    m.Album = "Álbum";
    m.Isrc = "BRABC2600001";
    r.push_back(m);
    for (int d = 7; d <= 9; ++d) {
        TVeiculacao p = Linha(kVeicPropaganda, "padaria.mp3", d, 10, 15);
        p.Campanha = "Padaria Pão Quente";
        r.push_back(p);
    }
    TVeiculacao cortada = Linha(kVeicPropaganda, "padaria.mp3", 9, 11, 0, "pulada (celular)");
    cortada.Campanha = "Padaria Pão Quente";
    cortada.LocucaoMs = 8000;  // talked over
    r.push_back(cortada);
    r.push_back(Linha(kVeicVinheta, "antes.wav", 9, 11, 1));
    r.push_back(Linha(kVeicHora, "A Padaria te diz a hora certa: 11 horas.", 9, 11, 0));
    return r;
}

// What a command prints (poppler's tools read the PDF back).
std::string Saida(const std::string& AComando) {
    std::string r;
    std::FILE* f = ::popen(AComando.c_str(), "r");
    if (f == nullptr) {
        return r;
    }
    char bloco[4096];
    std::size_t n = 0;
    while ((n = std::fread(bloco, 1, sizeof bloco, f)) > 0) {
        r.append(bloco, n);
    }
    EXPECT_EQ(::pclose(f), 0) << AComando;
    return r;
}

std::vector<std::string> Campos(const std::string& ALinha) {
    // Enough for the test's own quoting: ";" inside quotes stays.
    std::vector<std::string> r(1);
    bool aspas = false;
    for (std::size_t i = 0; i < ALinha.size(); ++i) {
        const char c = ALinha[i];
        if (c == '"') {
            if (aspas && i + 1 < ALinha.size() && ALinha[i + 1] == '"') {
                r.back() += '"';
                ++i;
            } else {
                aspas = !aspas;
            }
        } else if (c == ';' && !aspas) {
            r.emplace_back();
        } else {
            r.back() += c;
        }
    }
    return r;
}

}  // namespace

// A Brazilian spreadsheet opens it as it is: a byte-order mark, ";" between
// fields, CR LF, quoted fields where needed, no formulas from tags.
TEST(Relatorio, CsvParaPlanilha) {
    const std::string csv = CsvVeiculacoes(Exemplo(), "tudo");
    ASSERT_TRUE(ComecaCom(csv, "\xEF\xBB\xBF"));
    const auto linhas = DividirLinhas(csv.substr(3));
    ASSERT_EQ(linhas.size(), 1 + Exemplo().size());
    EXPECT_NE(csv.find("\r\n"), std::string::npos);
    const auto cabecalho = Campos(linhas[0]);
    EXPECT_EQ(cabecalho[0], "Data");
    EXPECT_EQ(cabecalho.size(), 15u);
    EXPECT_EQ(cabecalho[14], "Locução por cima");
    const auto musica = Campos(linhas[1]);
    ASSERT_EQ(musica.size(), 15u);
    EXPECT_EQ(musica[14], "");
    EXPECT_EQ(musica[0], "07/12/2026");
    EXPECT_EQ(musica[1], "09:00:07");
    EXPECT_EQ(musica[4], "rock/canção.mp3");
    EXPECT_EQ(musica[6], "0:30");
    EXPECT_EQ(musica[8], "Canção; com \"aspas\"");
    EXPECT_EQ(musica[9], "'=SOMA(A1)");
    // A cell that starts with TAB or CR is a formula to some spreadsheets.
    TVeiculacao brancos = Linha(kVeicMusica, "a.mp3", 9, 12, 0);
    brancos.Titulo = "\r=2";
    brancos.Album = "\t=1+1";
    const std::string csvBrancos = CsvVeiculacoes({brancos}, "tudo");
    EXPECT_NE(csvBrancos.find(";\"'\r=2\";"), std::string::npos) << csvBrancos;
    EXPECT_NE(csvBrancos.find(";'\t=1+1;"), std::string::npos) << csvBrancos;
    EXPECT_EQ(musica[13], "-2,3");
    const auto cortada = Campos(linhas[5]);
    EXPECT_EQ(cortada[3], "Padaria Pão Quente");
    EXPECT_EQ(cortada[6], "0:12");
    EXPECT_EQ(cortada[7], "pulada (celular)");
    EXPECT_EQ(cortada[14], "0:08");
}

// The collecting society's export: music only, its own columns.
TEST(Relatorio, CsvDeMusicasSoMusicas) {
    const auto linhas = DividirLinhas(CsvVeiculacoes(Exemplo(), "musica").substr(3));
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(Campos(linhas[0]),
              (std::vector<std::string>{
                  "Título", "Artista", "Álbum", "ISRC", "Data", "Hora", "Tempo ouvido"}));
    EXPECT_EQ(Campos(linhas[1]),
              (std::vector<std::string>{"Canção; com \"aspas\"",
                                        "'=SOMA(A1)",
                                        "Álbum",
                                        "BRABC2600001",
                                        "07/12/2026",
                                        "09:00:07",
                                        "0:30"}));
}

// The chain's report: the shop is the first column of both exports, and the
// header says so even when no row came.
TEST(Relatorio, CsvDaRedeTemColunaLoja) {
    auto linhasRede = Exemplo();
    for (auto& v : linhasRede) {
        v.Loja = "centro";
    }
    for (const std::string grupo : {"tudo", "musica"}) {
        const auto linhas = DividirLinhas(CsvVeiculacoes(linhasRede, grupo, true).substr(3));
        const auto semLoja = DividirLinhas(CsvVeiculacoes(Exemplo(), grupo).substr(3));
        ASSERT_EQ(linhas.size(), semLoja.size()) << grupo;
        for (std::size_t i = 0; i < linhas.size(); ++i) {
            auto campos = Campos(linhas[i]);
            ASSERT_FALSE(campos.empty());
            EXPECT_EQ(campos[0], i == 0 ? "Loja" : "centro") << grupo;
            campos.erase(campos.begin());
            EXPECT_EQ(campos, Campos(semLoja[i])) << grupo;
        }
        EXPECT_EQ(Campos(DividirLinhas(CsvVeiculacoes({}, grupo, true).substr(3))[0])[0], "Loja");
    }
}

// The proof as a PDF: read back as text (pdftotext), it names the shop and
// the period, the plays per day and in total, each play with its heard
// length, the cut one marked, and the totals; a long period runs to more
// pages, each with its footer.
TEST(Relatorio, PdfComprovante) {
    TPastaTemporaria pasta;
    TCabecalhoRelatorio c;
    c.Loja = "Mercado Bom Preço";
    c.De = CodificarData(2026, 12, 1);
    c.Ate = CodificarData(2026, 12, 31);
    c.GeradoEm = CodificarData(2026, 12, 31) + CodificarHora(20, 0);
    const std::string pdf = pasta / "comprovante.pdf";
    PdfVeiculacoes(pdf, Exemplo(), c);
    ASSERT_TRUE(ComecaCom(LerArquivo(pdf), "%PDF-"));
    const std::string t = Saida("pdftotext -layout '" + pdf + "' -");
    for (const char* esperado : {"Comprovante de veiculação",
                                 "Mercado Bom Preço",
                                 "Período: 01/12/2026 a 31/12/2026",
                                 "Padaria Pão Quente",
                                 "07/12: 1",
                                 "09/12: 2",
                                 "1 cortada(s)",
                                 "✂ pulada (celular), com",
                                 "locução por cima",
                                 "rock/canção.mp3",
                                 "0:12",
                                 "Totais",
                                 "página 1"}) {
        EXPECT_NE(t.find(esperado), std::string::npos) << esperado << "\n" << t;
    }

    std::vector<TVeiculacao> mes;
    for (int d = 1; d <= 30; ++d) {
        for (int h = 8; h < 18; ++h) {
            TVeiculacao p = Linha(kVeicPropaganda, "padaria.mp3", d, h, 30);
            p.Campanha = "Padaria";
            mes.push_back(p);
        }
    }
    PdfVeiculacoes(pdf, mes, c);
    const std::string info = Saida("pdfinfo '" + pdf + "'");
    const auto p = info.find("Pages:");
    ASSERT_NE(p, std::string::npos);
    const int paginas = std::atoi(info.c_str() + p + 6);
    EXPECT_GE(paginas, 5);
    const std::string todas = Saida("pdftotext '" + pdf + "' -");
    EXPECT_NE(todas.find("página " + std::to_string(paginas)), std::string::npos);
    EXPECT_NE(todas.find("300"), std::string::npos);  // the total
    // A folder that cannot be written: an error, nothing half-written.
    EXPECT_THROW(PdfVeiculacoes(pasta / "nao/existe/x.pdf", mes, c), std::runtime_error);
}

TEST(Relatorio, FerramentaRecusaOpcoesErradas) {
    TPastaTemporaria pasta;
    DefinirPastaDados(pasta.Caminho());
    const double agora = CodificarData(2026, 12, 11) + CodificarHora(12, 0);
    const struct {
        std::vector<std::string> Args;
        int Codigo;
    } casos[] = {
        {{"--relatorio", "--de", "32/12/2026"}, 2},
        {{"--relatorio", "--de", "10/12/2026", "--ate", "01/12/2026"}, 2},
        {{"--relatorio", "--tipo", "video"}, 2},
        {{"--relatorio", "--formato", "xls"}, 2},
        {{"--relatorio", "--formato", "pdf"}, 2},
        {{"--relatorio"}, 0},
    };
    for (const auto& caso : casos) {
        std::FILE* saida = std::tmpfile();
        std::FILE* erros = std::tmpfile();
        EXPECT_EQ(FerramentaRelatorio(LerLinhaComando(caso.Args), agora, saida, erros), caso.Codigo)
            << Juntar(caso.Args, " ");
        std::fclose(saida);
        std::fclose(erros);
    }
}

// A report goes where it was asked, and a failure to write it is never
// reported as success: a device named by --saida is written in place (a
// full one is an error) and never replaced by a file, a folder is refused,
// and a standard output that cannot take the report exits non-zero.
TEST(Relatorio, SaidaQueNaoEhArquivo) {
    TPastaTemporaria pasta;
    DefinirPastaDados(pasta.Caminho());
    const double agora = CodificarData(2026, 12, 11) + CodificarHora(12, 0);
    const std::string cheio = pasta / "cheio";
    // The same device as /dev/full, made here: the real one is never touched.
    if (::mknod(cheio.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "mknod needs root: " << std::strerror(errno);
    }
    const auto rodar = [&](const std::vector<std::string>& AArgs, std::FILE* ASaida) {
        std::FILE* erros = std::tmpfile();
        const int codigo = FerramentaRelatorio(LerLinhaComando(AArgs), agora, ASaida, erros);
        std::rewind(erros);
        char texto[512] = {};
        std::fread(texto, 1, sizeof texto - 1, erros);
        std::fclose(erros);
        return std::make_pair(codigo, std::string(texto));
    };
    std::FILE* saida = std::tmpfile();
    for (const char* formato : {"csv", "pdf"}) {
        const auto [codigo, erro] =
            rodar({"--relatorio", "--formato", formato, "--saida", cheio}, saida);
        EXPECT_EQ(codigo, 1) << formato;
        EXPECT_NE(erro.find("nao foi possivel gravar o relatorio"), std::string::npos) << erro;
        struct stat info {};
        ASSERT_EQ(::lstat(cheio.c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device was replaced by a file";
    }
    const auto [codigoPasta, erroPasta] = rodar({"--relatorio", "--saida", pasta.Caminho()}, saida);
    EXPECT_EQ(codigoPasta, 1);
    EXPECT_NE(erroPasta.find("pasta"), std::string::npos) << erroPasta;
    std::fclose(saida);

    std::FILE* dispositivoCheio = std::fopen(cheio.c_str(), "w");
    ASSERT_NE(dispositivoCheio, nullptr);
    const auto [codigoSaida, erroSaida] = rodar({"--relatorio"}, dispositivoCheio);
    std::fclose(dispositivoCheio);
    EXPECT_EQ(codigoSaida, 1);
    EXPECT_NE(erroSaida.find("saida padrao"), std::string::npos) << erroSaida;
}
