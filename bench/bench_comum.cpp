#include <benchmark/benchmark.h>

#include "comum/uFormato.h"
#include "comum/uIni.h"
#include "comum/uTexto.h"

using namespace ljsn;

// The log formats a line per event from every thread; it must stay cheap.
static void BM_FormatarLinha(benchmark::State& AEstado) {
    for (auto _ : AEstado) {
        benchmark::DoNotOptimize(
            Formatar("musica %d/%d: %s (musicas desde a propaganda: %d, desde as noticias: %d)",
                     12,
                     340,
                     std::string("Café na Esquina.mp3"),
                     2,
                     3));
    }
}
BENCHMARK(BM_FormatarLinha);

static void BM_InterpretarIni(benchmark::State& AEstado) {
    std::string texto = "[Geral]\r\n";
    for (int i = 0; i < 80; ++i) {
        texto += "Chave" + std::to_string(i) + "=valor " + std::to_string(i) + "\r\n";
    }
    for (auto _ : AEstado) {
        benchmark::DoNotOptimize(TArquivoIni::Interpretar(texto));
    }
}
BENCHMARK(BM_InterpretarIni);

// An agenda of n sections: reading must stay linear in n (an agenda from the
// office may hold thousands, and a file written by mistake far more).
static void BM_IniSecoes(benchmark::State& AEstado) {
    std::string texto;
    for (int i = 0; i < AEstado.range(0); ++i) {
        texto += "[propaganda:anuncio" + std::to_string(i) +
                 ".mp3]\r\nCampanha=Natal\r\nDias=seg-sex\r\nHoras=08:00-12:00\r\n\r\n";
    }
    for (auto _ : AEstado) {
        benchmark::DoNotOptimize(TArquivoIni::Interpretar(texto, true));
    }
    AEstado.SetComplexityN(AEstado.range(0));
}
BENCHMARK(BM_IniSecoes)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();

// volumes.ini: one key per music file in one section, read at start and
// written back whole.
static void BM_IniVolumes(benchmark::State& AEstado) {
    std::string texto = "[Loudness]\r\n";
    for (int i = 0; i < AEstado.range(0); ++i) {
        texto += "/home/loja/Músicas/Artista " + std::to_string(i % 300) + "/Faixa " +
                 std::to_string(i) + ".mp3=1733000000:5123456|-14.25\r\n";
    }
    for (auto _ : AEstado) {
        TArquivoIni ini = TArquivoIni::Interpretar(texto, true);
        ini.RemoverSecao("Loudness");
        for (const auto& e : TArquivoIni::Interpretar(texto, true).Secao("Loudness")->Entradas) {
            ini.Escrever("Loudness", e.Chave, e.Valor);
        }
        benchmark::DoNotOptimize(ini.Texto());
    }
}
BENCHMARK(BM_IniVolumes)->Arg(50000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
