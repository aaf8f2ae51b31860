/*
 * Runs the programme in a test environment on a fake clock with an agenda.ini beside its settings,
 * then checks what it did. The first test plays a whole week, tallies the ledger rows per day into
 * TDiaLedger, and checks opening and closing times, each campaign's rule, the log, and the CSV and
 * PDF written by the report tool. The second test writes agenda files past the item and size caps
 * and checks that the agenda already in force stays, then writes one exactly at the item cap and
 * checks that it is taken.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programa/uAmbienteProgramacao.h"
#include "programa/uComandosJson.h"
#include "relatorio/uRelatorio.h"
#include "veiculacao/uAgenda.h"
#include "veiculacao/uHistorico.h"

using namespace ljsn;
using namespace ljsn::teste;

namespace {

// Dates count in whole days, so kSegunda + d is day d of the test week and the date part of a row
// minus kSegunda gives its day index.
const double kSegunda = CodificarData(2026, 12, 21);  // a Monday

// Minutes since midnight with the seconds dropped; for example 18:05:40 gives 18 * 60 + 5 = 1085.
int MinutoDe(double AQuando) {
    const TDataHora d = DecodificarDataHora(AQuando);
    return d.Hora * 60 + d.Minuto;
}

// Per-day tally built from the ledger rows. PrimeiraMusica starts at 1440, above any real minute
// of the day, so the first song's std::min replaces it. UltimoFim starts at 0, so the first song
// with an end time is taken.
struct TDiaLedger {
    int Musicas = 0;
    int PrimeiraMusica = 24 * 60;
    double UltimoFim = 0;
    std::string UltimoMotivo;
    std::map<std::string, int> Propagandas;
    int UltimaManha = 0;  // the latest start of the morning-only advertisement
    int Promocao = 0;
    // Rows with no end time; every day must finish with none.
    int Abertas = 0;
};

// Runs the report tool into two tmpfile streams, which are closed and removed right away, so only
// the exit code is kept.
int FerramentaRelatorioTeste(const TLinhaComando& ALinha, double AAgora) {
    std::FILE* saida = std::tmpfile();
    std::FILE* erros = std::tmpfile();
    const int codigo = FerramentaRelatorio(ALinha, AAgora, saida, erros);
    std::fclose(saida);
    std::fclose(erros);
    return codigo;
}

}  // namespace

// A week on the fake clock with an agenda: the programme opens by itself at
// each day's opening time, stops at each day's closing time, plays nothing
// on Sunday, and the ledger holds exactly what the rules allow, day by day:
// one advertisement Monday to Wednesday only, one only in the morning, one
// at most three times a day, and a message whose campaign ends on Thursday.
TEST(AgendaPrograma, SemanaComHorariosECampanhas) {
    TAmbienteProgramacao a;
    // Ten minutes before the 08:00 opening, so the first automatic opening happens inside the loop
    // below.
    a.Relogio.DefinirAgora(kSegunda + CodificarHora(7, 50));
    a.CriarArquivos("musicas", {"m1.wav", "m2.wav", "m3.wav", "m4.wav"}, 150000);
    a.CriarArquivos("propagandas", {"seg-qua.wav", "manha.wav", "tres.wav"}, 10000);
    a.Voz.Roteiro.MsFixos = 2000;
    a.Configurar([&](TConfiguracoes& c) {
        c.PastaMusicas = a.Pasta("musicas");
        c.PastaPropagandas = a.Pasta("propagandas");
        // One advertisement after every two songs, with no transition between items.
        c.MusicasEntrePropagandas = 2;
        c.PropagandasPorIntervalo = 1;
        c.TransicaoSegundos = 0;
        c.VolumeAutomatico = false;
        c.HoraCerta = false;
        c.AvisoFechamento = true;
        // The agenda's hours win over the single closing time.
        c.HorarioFechamento = "20:00";
        c.AvisosFechamento = "15";
        c.PararNoFechamento = true;
        c.DatasAtivas = "";
        c.NomeEmpresa = "Mercado";
        c.Mensagens = {"Promoção de Natal, válida até quinta.", "Obrigado pela preferência."};
        c.MinutosEntreMensagens = 30;
    });
    // Weekday hours 08:00-18:00, Saturday 08:00-13:00 and Sunday closed, plus three advertisement
    // rules and a message campaign that ends on 24/12, which is day index 3 (Thursday).
    EscreverArquivo(PastaDados() + "agenda.ini",
                    "[Horario]\n"
                    "seg-sex=08:00-18:00\n"
                    "sab=08:00-13:00\n"
                    "dom=fechado\n"
                    "\n"
                    "[propaganda:seg-qua.wav]\n"
                    "Campanha=Segunda a quarta\n"
                    "Dias=seg-qua\n"
                    "\n"
                    "[propaganda:manha.wav]\n"
                    "Campanha=Manhã\n"
                    "Horas=08:00-12:00\n"
                    "\n"
                    "[propaganda:tres.wav]\n"
                    "Campanha=Três por dia\n"
                    "MaximoPorDia=3\n"
                    "\n"
                    "[mensagem:Promoção de Natal]\n"
                    "Campanha=Natal\n"
                    "Ate=24/12/2026\n");
    TPrograma& p = a.Criar();
    a.EsperarDuracoes();
    EXPECT_FALSE(p.EmReproducao()) << "nobody pressed play and the shop is not open yet";

    // Next Monday at 07:00, before any opening, so days 21 to 27 finish completely and no row can
    // fall on day index 7.
    const double fim = kSegunda + 7 + CodificarHora(7, 0);
    while (a.Relogio.Agora() < fim) {
        const int m = MinutoDe(a.Relogio.Agora());
        // Ticks of 100 ms while open, a minute at night.
        const bool aberto = m >= 7 * 60 + 58 && m <= 18 * 60 + 5;
        a.Avancar(aberto ? 100 : 60000);
        // At about 36 000 ticks per open hour, the fake device's command list would keep growing;
        // the test never reads it, so it is cut back.
        if (a.Dispositivo.Comandos.size() > 100000) {
            a.Dispositivo.Comandos.clear();
        }
    }
    ASSERT_NE(p.Historico(), nullptr);
    p.Historico()->Esvaziar();

    const auto linhas = ConsultarHistorico(CaminhoHistorico(), {});
    ASSERT_FALSE(linhas.empty());
    std::vector<TDiaLedger> dias(7);
    for (const auto& v : linhas) {
        // For example, a row starting Wednesday at 10:00 gives 2. A row outside the week stops the
        // test.
        const int d = static_cast<int>(SoData(v.Inicio) - kSegunda);
        ASSERT_GE(d, 0);
        ASSERT_LT(d, 7);
        TDiaLedger& dia = dias[static_cast<std::size_t>(d)];
        dia.Abertas += v.Fim ? 0 : 1;
        // The level each kind plays at, although most items fade in.
        if (v.Tipo == kVeicMusica) {
            EXPECT_EQ(v.Volume, p.Niveis().Volume()) << v.Arquivo;
        } else if (v.Tipo == kVeicPropaganda) {
            EXPECT_EQ(v.Volume, p.Config().VolumePropagandas) << v.Arquivo;
        }
        if (v.Tipo == kVeicMusica) {
            ++dia.Musicas;
            dia.PrimeiraMusica = std::min(dia.PrimeiraMusica, MinutoDe(v.Inicio));
            // Only ended songs count. The reason on the latest-ending song tells why that day's
            // music stopped.
            if (v.Fim && *v.Fim > dia.UltimoFim) {
                dia.UltimoFim = *v.Fim;
                dia.UltimoMotivo = v.Motivo;
            }
        } else if (v.Tipo == kVeicPropaganda) {
            ++dia.Propagandas[v.Arquivo];
            EXPECT_FALSE(v.Campanha.empty()) << v.Arquivo;
            if (v.Arquivo == "manha.wav") {
                dia.UltimaManha = std::max(dia.UltimaManha, MinutoDe(v.Inicio));
            }
        } else if (v.Tipo == kVeicMensagem && v.Arquivo.find("Promoção") != std::string::npos) {
            ++dia.Promocao;
            EXPECT_EQ(v.Campanha, "Natal");
        }
    }
    // Closing minute by day index; -1 marks the closed Sunday, which must have no songs and no
    // advertisements.
    const int fechamento[7] = {18 * 60, 18 * 60, 18 * 60, 18 * 60, 18 * 60, 13 * 60, -1};
    for (int d = 0; d < 7; ++d) {
        SCOPED_TRACE("dia " + std::to_string(21 + d));
        const TDiaLedger& dia = dias[static_cast<std::size_t>(d)];
        EXPECT_EQ(dia.Abertas, 0);
        if (fechamento[d] < 0) {
            EXPECT_EQ(dia.Musicas, 0);
            EXPECT_TRUE(dia.Propagandas.empty());
            continue;
        }
        // Opened by itself on the minute, closed by the day's closing time:
        // the closing sentence, then the stop.
        EXPECT_EQ(dia.PrimeiraMusica, 8 * 60);
        // The last song ends within one minute after closing, for example between 13:00 and 13:01
        // on Saturday.
        EXPECT_GE(MinutoDe(dia.UltimoFim), fechamento[d]);
        EXPECT_LE(MinutoDe(dia.UltimoFim), fechamento[d] + 1);
        EXPECT_EQ(dia.UltimoMotivo, kFimFechamento);
        // At least one song per three open minutes, minus a slack of 5: (1080 - 480) / 3 - 5 = 195
        // on weekdays and (780 - 480) / 3 - 5 = 95 on Saturday.
        EXPECT_GT(dia.Musicas, (fechamento[d] - 8 * 60) / 3 - 5);
        const auto vezes = [&](const char* AArquivo) {
            const auto it = dia.Propagandas.find(AArquivo);
            return it == dia.Propagandas.end() ? 0 : it->second;
        };
        // Played on day indexes 0 to 2 only. The Christmas message, checked below, runs through
        // index 3.
        EXPECT_EQ(vezes("seg-qua.wav") > 0, d <= 2);
        EXPECT_GT(vezes("manha.wav"), 0);
        // The latest start of manha.wav is strictly before noon, inside its 08:00-12:00 window.
        EXPECT_LT(dia.UltimaManha, 12 * 60);
        // The daily maximum of 3 is reached exactly, even on the short Saturday.
        EXPECT_EQ(vezes("tres.wav"), 3);
        EXPECT_EQ(dia.Promocao > 0, d <= 3);
    }

    for (int d = 0; d < 7; ++d) {
        const TDiaLedger& dia = dias[static_cast<std::size_t>(d)];
        // Prints a summary only. Sunday's PrimeiraMusica stays 1440, and the % 24 prints it as 00.
        std::printf("dia %d: %d musicas (de %02d:%02d a %s, %s), propagandas:",
                    21 + d,
                    dia.Musicas,
                    dia.PrimeiraMusica / 60 % 24,
                    dia.PrimeiraMusica % 60,
                    dia.Musicas > 0 ? FormatarHoraMinutoSegundo(dia.UltimoFim).c_str() : "-",
                    dia.UltimoMotivo.c_str());
        for (const auto& [arquivo, n] : dia.Propagandas) {
            std::printf(" %s=%d", arquivo.c_str(), n);
        }
        std::printf(", promocao=%d\n", dia.Promocao);
    }

    // The log: six openings, the ended campaign said once.
    const std::string log = a.Log();
    int aberturas = 0;
    // Searching again from i + 1 counts each occurrence once; the six expected are Monday to
    // Saturday.
    for (std::size_t i = log.find("[ABERTURA] horario de abertura"); i != std::string::npos;
         i = log.find("[ABERTURA] horario de abertura", i + 1)) {
        ++aberturas;
    }
    EXPECT_EQ(aberturas, 6);
    // The second search, from just past the first match, must find nothing, so the ended campaign
    // is logged once.
    const auto encerrada = log.find("campanha encerrada: mensagem");
    ASSERT_NE(encerrada, std::string::npos);
    EXPECT_EQ(log.find("campanha encerrada: mensagem", encerrada + 1), std::string::npos);

    // The week's CSV and PDF say what the ledger says.
    TPastaTemporaria saida;
    const double agora = a.Relogio.Agora();
    auto linha = LerLinhaComando({"--relatorio",
                                  "--de",
                                  "21/12/2026",
                                  "--ate",
                                  "27/12/2026",
                                  "--saida",
                                  saida / "semana.csv"});
    ASSERT_EQ(FerramentaRelatorioTeste(linha, agora), 0);
    const auto csv = DividirLinhas(LerArquivo(saida / "semana.csv"));
    // The CSV has one more line than the week's ledger rows.
    EXPECT_EQ(csv.size(), linhas.size() + 1);
    // Number of advertisement rows for the week, which the PDF's totals line must show.
    int propagandas = 0;
    for (const auto& d : dias) {
        for (const auto& [arquivo, n] : d.Propagandas) {
            propagandas += n;
        }
    }
    linha = LerLinhaComando({"--relatorio",
                             "--de",
                             "21/12/2026",
                             "--ate",
                             "27/12/2026",
                             "--tipo",
                             "propaganda",
                             "--formato",
                             "pdf",
                             "--saida",
                             saida / "semana.pdf"});
    ASSERT_EQ(FerramentaRelatorioTeste(linha, agora), 0);
    std::string texto;
    // Converts the PDF to text on stdout. If popen fails, texto stays empty and the assertion
    // below fails and prints it.
    if (std::FILE* f =
            ::popen(("pdftotext -layout '" + (saida / "semana.pdf") + "' -").c_str(), "r")) {
        char bloco[4096];
        std::size_t n = 0;
        while ((n = std::fread(bloco, 1, sizeof bloco, f)) > 0) {
            texto.append(bloco, n);
        }
        ::pclose(f);
    }
    // The totals table's last line: every advertisement of the week.
    const auto total = texto.rfind("Total ");
    ASSERT_NE(total, std::string::npos) << texto;
    const auto linhaTotal = texto.substr(total, texto.find('\n', total) - total);
    // The spaces around the number stop a partial match, for example 12 inside 120.
    EXPECT_NE(linhaTotal.find(" " + std::to_string(propagandas) + " "), std::string::npos)
        << linhaTotal << " / " << propagandas;
    for (const char* campanha : {"Segunda a quarta", "Manhã", "Três por dia"}) {
        EXPECT_NE(texto.find(campanha), std::string::npos) << campanha;
    }
}

// agenda.ini is read on a worker and swapped in whole: one that passes the
// caps (1 MB, 5 000 items) is refused with a log line and the agenda in
// force stays; a good one edited later is taken within a minute.
TEST(AgendaPrograma, AgendaGrandeDemaisMantemAAnterior) {
    TAmbienteProgramacao a;
    a.Relogio.DefinirAgora(kSegunda + CodificarHora(9, 0));
    a.CriarArquivos("musicas", {"m1.wav"}, 150000);
    a.Configurar([&](TConfiguracoes& c) { c.PastaMusicas = a.Pasta("musicas"); });
    const std::string caminho = PastaDados() + "agenda.ini";
    EscreverArquivo(caminho, "[propaganda:a.wav]\nCampanha=Em vigor\n");
    TPrograma& p = a.Criar();
    // One advertisement rule in force, which every refused file must leave unchanged.
    ASSERT_EQ(p.Agenda().Propagandas.at("a.wav").Campanha, "Em vigor");

    // Each section is about 35 bytes with a filler of 1, for example
    // "[propaganda:x99999.wav]\nCampanha=c\n". So 100 000 sections come to roughly 3.4 MB, past
    // the size cap, while kMaxItensAgenda + 1 sections break the item cap. The expected text "5001
    // itens" takes kMaxItensAgenda as 5000.
    const auto secoes = [](std::size_t AQuantas, std::size_t APreenchimento) {
        std::string r;
        for (std::size_t i = 0; i < AQuantas; ++i) {
            r += "[propaganda:x" + std::to_string(i) +
                 ".wav]\nCampanha=" + std::string(APreenchimento, 'c') + "\n";
        }
        return r;
    };
    struct TCaso {
        std::string Texto;
        std::string Motivo;
    };
    const std::vector<TCaso> casos = {
        {secoes(kMaxItensAgenda + 1, 1), "5001 itens"},
        {secoes(100000, 1), "passa de 1 MB"},
    };
    for (const auto& caso : casos) {
        EscreverArquivo(caminho, caso.Texto);
        // Moves the modification time forward so each rewrite counts as a change, even when it
        // lands within the same timestamp as the previous write.
        std::filesystem::last_write_time(
            caminho, std::filesystem::last_write_time(caminho) + std::chrono::seconds(1));
        // One fake minute triggers the reread; the wait that follows is needed because the file is
        // read on a worker.
        a.Avancar(60000);
        ASSERT_TRUE(a.EsperarAte([&] { return a.Log().find(caso.Motivo) != std::string::npos; }))
            << caso.Motivo;
        EXPECT_NE(a.Log().find("agenda grande demais: mantida a anterior"), std::string::npos);
        EXPECT_EQ(p.Agenda().Propagandas.size(), 1u) << caso.Motivo;
        EXPECT_EQ(p.Agenda().Propagandas.at("a.wav").Campanha, "Em vigor");
    }

    // Exactly at the item cap, so this file is accepted; the larger step keeps its time past the
    // earlier bumps.
    EscreverArquivo(caminho, secoes(kMaxItensAgenda, 1));
    std::filesystem::last_write_time(
        caminho, std::filesystem::last_write_time(caminho) + std::chrono::seconds(2));
    a.Avancar(60000);
    // Polled, because the new agenda replaces the old one only once the worker has finished
    // reading it.
    ASSERT_TRUE(a.EsperarAte([&] { return p.Agenda().Propagandas.size() == kMaxItensAgenda; }));
}
