// The ledger at a year's size: 200 000 rows (a shop's year of music,
// advertisements and announcements), a one-month report read from it and that
// month's proof of play as a PDF. Targets: the query under 200 ms, the PDF
// under 2 s.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "comum/uRelogio.h"
#include "relatorio/uRelatorio.h"
#include "veiculacao/uHistorico.h"

using namespace ljsn;
namespace fs = std::filesystem;

namespace {

// Row count for the synthetic ledger. With passo below, the rows spread evenly over 365 days,
// about 548 rows per day (200000 / 365).
constexpr int kLinhas = 200000;
// Base of the inicio values below, in days: the end time adds 150.0 / 86400 for 150 s, so 1.0 is
// one day.
const double kInicioAno = CodificarData(2026, 1, 1);

// The lambda runs only on the first call, because a function-local static is initialised once.
// Every benchmark in the run then queries the same file, and building it stays out of the timed
// loops.
const std::string& Arquivo() {
    static const std::string arquivo = [] {
        const fs::path pasta = fs::temp_directory_path() / "ljsn-bench-historico";
        // Clearing the folder first keeps the file at exactly kLinhas inserted rows, so the
        // month's counts are the same on every run.
        fs::remove_all(pasta);
        fs::create_directories(pasta);
        const std::string db = (pasta / "historico.db").string();
        {
            // The program's own writer makes the file and its schema.
            THistorico h({db, 400, 30000, {}});
            h.Pulsar(kInicioAno);
            h.Esvaziar();
        }
        sqlite3* banco = nullptr;
        sqlite3_open(db.c_str(), &banco);
        // One transaction around every insert. Without it SQLite commits each row on its own, and
        // 200 000 single-row commits would dominate the setup.
        sqlite3_exec(banco, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* c = nullptr;
        // Volume is fixed at 80 in the SQL text, so only ten placeholders remain; the bind indexes
        // 1 to 10 below follow the column order.
        sqlite3_prepare_v2(banco,
                           "INSERT INTO veiculacoes (tipo, arquivo, campanha, inicio, fim, "
                           "duracao_ms, ouvido_ms, motivo, volume, titulo, artista) VALUES "
                           "(?, ?, ?, ?, ?, ?, ?, ?, 80, ?, ?)",
                           -1,
                           &c,
                           nullptr);
        // A fixed seed gives the same file names, and so the same report contents, on every run.
        std::mt19937 aleatorio(42);
        const double passo = 365.0 / kLinhas;
        for (int i = 0; i < kLinhas; ++i) {
            // The remainder picks the kind. 3 and 7 are advertisements (20 % of rows), 9 is a
            // spoken hour (10 %), and the rest is music. For example, i = 13 gives 3, an
            // advertisement.
            const int tipo = i % 10;
            const bool propaganda = tipo == 3 || tipo == 7;
            const bool fala = tipo == 9;
            const std::string nome =
                propaganda ? "anunciante" + std::to_string(aleatorio() % 12) + ".mp3"
                : fala     ? "São " + std::to_string(i % 24) + " horas."
                           : "pasta/musica " + std::to_string(aleatorio() % 3000) + ".mp3";
            const double inicio = kInicioAno + i * passo;
            // The reset lets the one prepared statement run again with fresh bindings on each
            // pass.
            sqlite3_reset(c);
            sqlite3_bind_text(c,
                              1,
                              propaganda ? "propaganda"
                              : fala     ? "hora"
                                         : "música",
                              -1,
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(c, 2, nome.c_str(), -1, SQLITE_TRANSIENT);
            // The temporary string lives until the end of the full expression, and
            // SQLITE_TRANSIENT makes SQLite copy the text before the call returns.
            sqlite3_bind_text(c,
                              3,
                              propaganda ? ("Campanha " + std::to_string(i % 6)).c_str() : "",
                              -1,
                              SQLITE_TRANSIENT);
            sqlite3_bind_double(c, 4, inicio);
            sqlite3_bind_double(c, 5, inicio + 150.0 / 86400);
            sqlite3_bind_int(c, 6, 150000);
            // Every 17th row (i = 0, 17, 34, ...) is stored as heard for 40 s and skipped; the
            // others are heard for the full 150 s.
            sqlite3_bind_int(c, 7, i % 17 == 0 ? 40000 : 150000);
            sqlite3_bind_text(
                c, 8, i % 17 == 0 ? "pulada (celular)" : "inteira", -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(c, 9, nome.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(c, 10, "Artista", -1, SQLITE_TRANSIENT);
            sqlite3_step(c);
        }
        sqlite3_finalize(c);
        sqlite3_exec(banco, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(banco);
        return db;
    }();
    return arquivo;
}

// Filter for one month in day numbers; Grupo is the kind the benches select, either "tudo" or
// "propaganda".
TFiltroHistorico Mes(const std::string& AGrupo) {
    TFiltroHistorico f;
    f.De = CodificarData(2026, 11, 1);
    f.Ate = CodificarData(2026, 11, 30);
    f.Grupo = AGrupo;
    return f;
}

void BM_ConsultaDeUmMes(benchmark::State& AEstado) {
    const std::string& db = Arquivo();
    std::size_t linhas = 0;
    for (auto _ : AEstado) {
        // Only the query is inside the loop. DoNotOptimize keeps the row count from being
        // discarded.
        linhas = ConsultarHistorico(db, Mes("tudo")).size();
        benchmark::DoNotOptimize(linhas);
    }
    // The last iteration's row count becomes a counter, so the output shows how big the measured
    // month was.
    AEstado.counters["linhas"] = static_cast<double>(linhas);
}
BENCHMARK(BM_ConsultaDeUmMes)->Unit(benchmark::kMillisecond);

void BM_PdfDeUmMes(benchmark::State& AEstado) {
    const std::string& db = Arquivo();
    // Arg 1 restricts the report to advertisements. The query runs once before the loop, so only
    // the PDF writing is timed.
    const bool propagandas = AEstado.range(0) == 1;
    const auto linhas = ConsultarHistorico(db, Mes(propagandas ? "propaganda" : "tudo"));
    TCabecalhoRelatorio c;
    c.Loja = "Mercado de Teste";
    c.De = CodificarData(2026, 11, 1);
    c.Ate = CodificarData(2026, 11, 30);
    c.Grupo = propagandas ? "propaganda" : "tudo";
    c.GeradoEm = CodificarData(2026, 12, 1);
    const std::string saida = (fs::path(db).parent_path() / "mes.pdf").string();
    for (auto _ : AEstado) {
        PdfVeiculacoes(saida, linhas, c);
    }
    AEstado.counters["linhas"] = static_cast<double>(linhas.size());
    // The size is read after the loop, from the file the last iteration wrote.
    AEstado.counters["KiB"] = static_cast<double>(fs::file_size(saida)) / 1024;
}
// 0: everything that went on air; 1: the advertisements (a supplier's proof).
BENCHMARK(BM_PdfDeUmMes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
