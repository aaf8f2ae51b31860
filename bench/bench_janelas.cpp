// The main window offscreen at 960 x 680 with 20 000 tracks: one full
// repaint, and one tick of the window's timer (main-thread time).
#include <QApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include <benchmark/benchmark.h>

#include "comum/uFilaPrincipal.h"
#include "janelas/uFrmPrincipal.h"
#include "janelas/uNovidades.h"
#include "plataforma/uPastas.h"
#include "programa/uPrincipal.h"

using namespace ljsn;

namespace {

// A device that answers at once, as if a long song were playing.
class TDispositivoInstantaneo final : public IDispositivoMidia {
  public:
    // Replies by the command's ending. " mode" reports playing and " length" a fixed length. "
    // position" returns a counter that rises by one per call and wraps at 500000, below the
    // length, so the track never reaches its end. Any other command gets an empty reply.
    std::optional<std::string> Enviar(std::string_view AComando) override {
        if (AComando.ends_with(" mode")) {
            return std::string("playing");
        }
        if (AComando.ends_with(" length")) {
            return std::string("600000");
        }
        if (AComando.ends_with(" position")) {
            return std::to_string(++FPosicao % 500000);
        }
        return std::string();
    }

  private:
    long FPosicao = 1000;
};

class TFabricaVozMuda final : public IFabricaVoz {
  public:
    // A null voice: there is no speech engine to create.
    std::unique_ptr<IVozSistema> Criar() override { return nullptr; }
};

// Declared before Janela, the members the window refers to are destroyed after it.
struct TCenario {
    TRelogioSistema Relogio;
    TFilaSimples Fila;
    TDispositivoInstantaneo Dispositivo;
    TFabricaVozMuda Voz;
    std::unique_ptr<TfrmPrincipal> Janela;
    TPrograma* Programa = nullptr;

    TCenario() {
        const auto raiz = std::filesystem::temp_directory_path() / "ljsn-bench-janela";
        const auto musicas = raiz / "musicas";
        std::filesystem::create_directories(musicas);
        // Files already present are kept, so a later run reuses the folder instead of rewriting 20
        // 000 files.
        for (int i = 0; i < 20000; ++i) {
            const auto f = musicas / ("faixa numero " + std::to_string(i) + ".mp3");
            if (!std::filesystem::exists(f)) {
                std::ofstream(f) << "x";
            }
        }
        ::setenv("XDG_CONFIG_HOME", (raiz / "config").c_str(), 1);
        ::setenv("LJSN_EDGE", (raiz / "sem-navegador").c_str(), 1);
        MarcarNotasVistas();
        DefinirPastaDados((raiz / "dados").string());
        std::ofstream((raiz / "dados/config.ini").string())
            << "[Geral]\r\nPastaMusicas=" << musicas.string() << "\r\nVolumeAutomatico=0\r\n";
        // The factory keeps a raw pointer to the programme before handing ownership to the window.
        // Programa is therefore valid only while Janela lives.
        Janela = std::make_unique<TfrmPrincipal>(
            TfrmPrincipal::TDependencias{Relogio,
                                         Fila,
                                         {},
                                         [this](IVisao& AVisao, TOpcoesPrograma AOpcoes) {
                                             auto p = std::make_unique<TPrograma>(
                                                 Relogio, Fila, AVisao, Dispositivo, Voz, AOpcoes);
                                             Programa = p.get();
                                             return std::unique_ptr<IControle>(std::move(p));
                                         }},
            TOpcoesPrograma{});
        Janela->Iniciar(false);
        // Each round blocks up to 1 s for queued work and then runs it on this thread, until the
        // folder listing has finished.
        while (Programa->Listando()) {
            Fila.EsperarAte(std::chrono::steady_clock::now() + std::chrono::seconds(1));
            Fila.Drenar();
        }
        Janela->resize(960, 680);
        Janela->Programa().Tocar();
        // Twenty rounds of queue, tick and Qt events bring the playing window to the state the
        // benchmarks then measure.
        for (int i = 0; i < 20; ++i) {
            Fila.Drenar();
            Janela->Tick();
            QApplication::processEvents();
        }
    }
    // The window goes first; the queue is drained afterwards, so work posted during teardown still
    // runs while Fila exists.
    ~TCenario() {
        Janela.reset();
        Fila.Drenar();
    }
};

// Made on first use and destroyed by main: a window outliving the
// application it belongs to crashed every run at exit.
std::unique_ptr<TCenario> GCenario;

// Created lazily on the first benchmark call, which is after main has built the QApplication the
// window needs.
TCenario& Cenario() {
    if (!GCenario) {
        GCenario = std::make_unique<TCenario>();
    }
    return *GCenario;
}

}  // namespace

static void BM_RepintarJanela(benchmark::State& AEstado) {
    TCenario& c = Cenario();
    for (auto _ : AEstado) {
        c.Janela->repaint();
    }
    AEstado.counters["faixas"] = static_cast<double>(c.Janela->Programa().Musicas().size());
}
BENCHMARK(BM_RepintarJanela)->Unit(benchmark::kMillisecond);

static void BM_TickDaJanela(benchmark::State& AEstado) {
    TCenario& c = Cenario();
    for (auto _ : AEstado) {
        c.Fila.Drenar();
        c.Janela->Tick();
    }
}
BENCHMARK(BM_TickDaJanela)->Unit(benchmark::kMicrosecond);

// The final argument 0 keeps any platform already set in the environment. The QApplication is made
// before the benchmarks run, and GCenario is reset before app goes out of scope.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GCenario.reset();
    return 0;
}
