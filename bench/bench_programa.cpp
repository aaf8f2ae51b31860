/*
 * Times the programme's timer tick without a window in three situations: with 20 000 tracks
 * playing, while a news fetch hangs on a local socket that never replies, and while a 16 MiB tag
 * is read; a fourth benchmark times reading and checking agenda rules. Each tick benchmark points
 * the data folder at its own temporary directory and writes a config.ini there. It then builds a
 * TPrograma over a null view, an instantly answering device and a voice factory that yields
 * nothing. Next it waits for the listing through EsperarListas and ticks. The programme lives in
 * an inner scope, and the queue is drained after that scope closes. The longest ticks and other
 * results are reported as counters.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "audio/uTags.h"
#include "comum/uFilaPrincipal.h"
#include "plataforma/uPastas.h"
#include "programa/uPrincipal.h"

using namespace ljsn;

namespace {

// The folders are listed on a worker; the measured ticks start with the lists in.
void EsperarListas(TPrograma& APrograma, TFilaSimples& AFila) {
    // Each round waits at most 1 s for queued work, then runs it here on the calling thread.
    while (APrograma.Listando()) {
        AFila.EsperarAte(std::chrono::steady_clock::now() + std::chrono::seconds(1));
        AFila.Drenar();
    }
}

// A device that answers at once, as if a long song were playing.
class TDispositivoInstantaneo final : public IDispositivoMidia {
  public:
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

// No speech engine: the announcer stays idle.
class TFabricaVozMuda final : public IFabricaVoz {
  public:
    std::unique_ptr<IVozSistema> Criar() override { return nullptr; }
};

}  // namespace

// One tick with 20 000 tracks loaded and a song playing.
static void BM_TickCom20000Faixas(benchmark::State& AEstado) {
    // Placeholder files holding "x" are made once and reused by later runs.
    const auto raiz = std::filesystem::temp_directory_path() / "ljsn-bench-tick";
    const auto musicas = raiz / "musicas";
    std::filesystem::create_directories(musicas);
    for (int i = 0; i < 20000; ++i) {
        const auto f = musicas / ("faixa " + std::to_string(i) + ".mp3");
        if (!std::filesystem::exists(f)) {
            std::ofstream(f) << "x";
        }
    }
    DefinirPastaDados((raiz / "dados").string());
    std::ofstream((raiz / "dados/config.ini").string())
        << "[Geral]\r\nPastaMusicas=" << musicas.string() << "\r\nVolumeAutomatico=0\r\n";
    TRelogioSistema relogio;
    TFilaSimples fila;
    TVisaoNula visao;
    TDispositivoInstantaneo dispositivo;
    TFabricaVozMuda voz;
    {
        // Scoped so the programme is destroyed before the final fila.Drenar and before the objects
        // it was given.
        TPrograma programa(relogio, fila, visao, dispositivo, voz, TOpcoesPrograma{});
        programa.Iniciar();
        EsperarListas(programa, fila);
        programa.Tocar();
        for (auto _ : AEstado) {
            programa.Tick();
        }
        AEstado.counters["faixas"] = static_cast<double>(programa.Musicas().size());
    }
    fila.Drenar();
}
BENCHMARK(BM_TickCom20000Faixas)->Unit(benchmark::kMicrosecond);

// The tick while a news fetch hangs on a server that accepts and never
// answers (the main thread must never wait on the network): the longest
// tick, over the run, as a counter.
static void BM_TickComBuscaPresa(benchmark::State& AEstado) {
    // The socket listens but never calls accept. The kernel completes connections into the backlog
    // of 64, so a client connects and then waits for a reply that never comes.
    const int mudo = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    // The zeroed sin_port asks the kernel for any free port; getsockname reads that port back into
    // endereco.
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t tamanho = sizeof endereco;
    if (::bind(mudo, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
        ::listen(mudo, 64) != 0 ||
        ::getsockname(mudo, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0) {
        AEstado.SkipWithError("sem socket");
        return;
    }
    // The news address pattern points at the silent socket; %s is left in place for the
    // programme's own substitution.
    const std::string padrao =
        "http://127.0.0.1:" + std::to_string(ntohs(endereco.sin_port)) + "/%s";
    ::setenv("LJSN_NOTICIAS_URL", padrao.c_str(), 1);
    const auto raiz = std::filesystem::temp_directory_path() / "ljsn-bench-tick-noticias";
    std::filesystem::create_directories(raiz / "dados");
    DefinirPastaDados((raiz / "dados").string());
    std::ofstream((raiz / "dados/config.ini").string())
        << "[Geral]\r\nVolumeAutomatico=0\r\n[Noticias]\r\nAtivas=1\r\nAssuntos=*\r\n";
    TRelogioSistema relogio;
    TFilaSimples fila;
    TVisaoNula visao;
    TDispositivoInstantaneo dispositivo;
    TFabricaVozMuda voz;
    double maximo = 0;
    {
        TPrograma programa(relogio, fila, visao, dispositivo, voz, TOpcoesPrograma{});
        programa.Iniciar();
        EsperarListas(programa, fila);
        for (auto _ : AEstado) {
            // Draining is timed together with the tick, so handling queued results counts toward
            // the maximum.
            const auto inicio = std::chrono::steady_clock::now();
            fila.Drenar();
            programa.Tick();
            maximo = std::max(
                maximo,
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - inicio)
                    .count());
        }
        // A value of 1 means the fetch was still outstanding when measuring ended, while the ticks
        // above kept completing.
        AEstado.counters["buscando"] = programa.BuscaNoticias().Buscando() ? 1 : 0;
    }
    AEstado.counters["tick_max_us"] = maximo;
    fila.Drenar();
    ::close(mudo);
    ::unsetenv("LJSN_NOTICIAS_URL");
}
BENCHMARK(BM_TickComBuscaPresa)->Unit(benchmark::kMicrosecond)->Iterations(3000);

namespace {

// An MP3 name holding a 16 MiB ID3v2.3 tag (title and a picture) and no audio.
std::string ArquivoComTagDe16MiB(const std::filesystem::path& APasta) {
    // Header: "ID3", version bytes 3 and 0, a zero flags byte, then the body size in four 7-bit
    // bytes. For example, a size of 200 is written as 0, 0, 1, 72, since 200 = 1 × 128 + 72.
    std::filesystem::create_directories(APasta);
    const auto caminho = (APasta / "capa-enorme.mp3").string();
    const std::size_t corpo = kMaxTagId3;
    std::string tag = "ID3";
    tag += std::string{'\x03', '\x00', '\x00'};
    for (const int deslocamento : {21, 14, 7, 0}) {
        tag += static_cast<char>((corpo >> deslocamento) & 0x7F);
    }
    const std::string titulo = std::string("\0", 1) + "Faixa enorme";
    tag += "TIT2";
    // TIT2 frame header: a 4-byte size (the title fits in the low byte) and two zero flag bytes.
    // The title itself begins with encoding byte 0.
    tag += std::string{'\0', '\0', '\0', static_cast<char>(titulo.size()), '\0', '\0'};
    tag += titulo;
    // The APIC frame fills the rest of the body: corpo, minus the frames written so far
    // (tag.size() - 10 leaves out the tag header), minus this frame's own 10-byte header. Its size
    // uses plain 8-bit bytes, unlike the tag header.
    const std::size_t figura = corpo - (tag.size() - 10) - 10;
    tag += "APIC";
    for (const int deslocamento : {24, 16, 8, 0}) {
        tag += static_cast<char>((figura >> deslocamento) & 0xFF);
    }
    tag += std::string{'\0', '\0'};
    // The length is given explicitly because the literal holds zero bytes, which would otherwise
    // end the string early.
    tag += std::string("\0image/jpeg\0\3\0", 15);
    // Filler bytes pad the picture data until the file holds exactly the 10-byte header plus
    // corpo.
    tag.resize(10 + corpo, '\x5A');
    std::ofstream(caminho, std::ios::binary) << tag;
    return caminho;
}

// Drops the file's pages from the cache, so the next read comes from disk.
void EsfriarCache(const std::string& ACaminho) {
    // fdatasync runs first because POSIX_FADV_DONTNEED drops only clean pages; any pages still
    // dirty would stay cached.
    const int fd = ::open(ACaminho.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

}  // namespace

// A 16 MiB tag read while the programme ticks: the read itself (cold cache)
// against the longest tick until the tag line arrived from the worker.
static void BM_TickComTag16MiB(benchmark::State& AEstado) {
    const auto raiz = std::filesystem::temp_directory_path() / "ljsn-bench-tag16";
    const std::string arquivo = ArquivoComTagDe16MiB(raiz / "musicas");
    EsfriarCache(arquivo);
    const auto inicioLeitura = std::chrono::steady_clock::now();
    const TTagsAudio tags = LerTags(arquivo);
    const double leituraMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicioLeitura)
            .count();
    // A cover smaller than about 16 MB means the tag was not read whole, so the measured read is
    // not the one intended.
    if (tags.Capa.size() < 16000000) {
        AEstado.SkipWithError("tag nao lida");
        return;
    }
    std::filesystem::create_directories(raiz / "dados");
    DefinirPastaDados((raiz / "dados").string());
    std::ofstream((raiz / "dados/config.ini").string())
        << "[Geral]\r\nPastaMusicas=" << (raiz / "musicas").string()
        << "\r\nVolumeAutomatico=0\r\nTransicaoSegundos=0\r\n";
    TRelogioSistema relogio;
    TFilaSimples fila;
    TVisaoNula visao;
    TDispositivoInstantaneo dispositivo;
    TFabricaVozMuda voz;
    double maximo = 0;
    int ticks = 0;
    {
        TPrograma programa(relogio, fila, visao, dispositivo, voz, TOpcoesPrograma{});
        programa.Iniciar();
        EsperarListas(programa, fila);
        fila.Drenar();
        // The cache is cooled again after listing, so the programme's own read of the tag also
        // comes from disk.
        EsfriarCache(arquivo);
        for (auto _ : AEstado) {
            const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            programa.Tocar();
            // Ticks until Info shows a line, or until the 30 s limit. The 1 ms sleep gives the
            // worker time, so ticks counts rounds of this loop rather than raw speed.
            while (programa.Info().empty() && std::chrono::steady_clock::now() < limite) {
                const auto inicio = std::chrono::steady_clock::now();
                fila.Drenar();
                programa.Tick();
                maximo = std::max(maximo,
                                  std::chrono::duration<double, std::micro>(
                                      std::chrono::steady_clock::now() - inicio)
                                      .count());
                ++ticks;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // 1 only if the line shown is the title written into the tag's TIT2 frame.
        AEstado.counters["linha_certa"] = programa.Info() == "Faixa enorme" ? 1 : 0;
    }
    AEstado.counters["leitura_ms"] = leituraMs;
    AEstado.counters["tick_max_us"] = maximo;
    AEstado.counters["ticks"] = ticks;
    fila.Drenar();
}
BENCHMARK(BM_TickComTag16MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

// agenda.ini read and checked as the worker does: 5 000 rules is the most a
// shop takes; 50 000 is refused, but only after it was read.
static void BM_LerAgenda(benchmark::State& AEstado) {
    // Every rule is a five-line section. Each iteration both parses the text and runs
    // ExcessoAgenda on its byte size and the parsed result.
    std::string texto = "[Horario]\r\nseg-sex=08:00-18:00\r\n\r\n";
    for (int i = 0; i < AEstado.range(0); ++i) {
        texto += "[propaganda:anuncio" + std::to_string(i) +
                 ".mp3]\r\nCampanha=Natal\r\nDias=seg-sex\r\nHoras=08:00-12:00\r\n"
                 "MaximoPorDia=4\r\n\r\n";
    }
    for (auto _ : AEstado) {
        const TAgenda a = InterpretarAgenda(texto);
        benchmark::DoNotOptimize(ExcessoAgenda(texto.size(), a));
    }
}
BENCHMARK(BM_LerAgenda)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
