#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "veiculacao/uLinhaVeiculacao.h"

namespace ljsn {

// What a report asks of the ledger. Dates are whole days, inclusive; 0: open.
struct TFiltroHistorico {
    double De = 0;
    double Ate = 0;
    // "musica", "propaganda", "fala" or "tudo" (the command line's words).
    std::string Grupo = "tudo";
    std::string Campanha;  // empty: any
};

// historico.db in the data folder.
std::string CaminhoHistorico();

// The rows a filter selects, oldest first. Opens the file read-only; a
// missing file gives no rows. Throws std::runtime_error with the reason when
// the file cannot be read. Any thread.
std::vector<TVeiculacao> ConsultarHistorico(const std::string& AArquivo,
                                            const TFiltroHistorico& AFiltro);
// The start times of the advertisements and messages since ADesde, by
// "tipo:arquivo": what the schedule's maxima count.
std::map<std::string, std::vector<double>> ContarDesde(const std::string& AArquivo, double ADesde);
// The ended rows after ADepoisDe in id order, at most ALimite, stopping at
// the first row still on air so that rows leave in order. Any thread.
std::vector<TVeiculacao> LinhasParaEnviar(const std::string& AArquivo,
                                          std::int64_t ADepoisDe,
                                          std::size_t ALimite);
// The last row the chain's office acknowledged (0: none), kept in the file.
std::int64_t LerMarcaEnvio(const std::string& AArquivo);
// Moves the mark forward in a file no THistorico has open (a tool, a
// test's shop with no player); returns the mark kept; throws
// std::runtime_error. A running shop moves it with THistorico::MoverMarca.
std::int64_t GravarMarcaEnvioSemEscritor(const std::string& AArquivo, std::int64_t AAte);
// The schema version this build writes.
inline constexpr int kVersaoHistorico = 4;

// The play ledger: one SQLite file in WAL mode, written by a thread of its
// own from a bounded queue so that neither the main thread nor the audio
// ever waits on the disk. A file that cannot be written (disk full,
// read-only, corrupt) is reported once as ERRO and tried again later; what
// waits is kept in memory meanwhile. At opening, rows a crash left open are
// closed as "interrompido" at the last heartbeat, a corrupt file is moved
// aside, an older schema is migrated and rows older than the days to keep
// are purged (and again once a day). Public operations: any one thread.
class THistorico {
  public:
    struct TOpcoes {
        std::string Arquivo;  // historico.db
        int DiasGuardados = 400;
        // Between tries while the file cannot be written.
        std::uint32_t EsperaNovaTentativaMs = 30000;
        // The program clock, for purges, the heartbeat and names of moved files.
        std::function<double()> Agora;
    };

    explicit THistorico(TOpcoes AOpcoes);
    // Writes what waits (a bounded time) and closes the file.
    ~THistorico();
    THistorico(const THistorico&) = delete;
    THistorico& operator=(const THistorico&) = delete;

    // A row goes on air; the key names it in the calls that follow.
    std::uint64_t Abrir(const TVeiculacao& ALinha);
    void Etiquetar(std::uint64_t AChave,
                   const std::string& ATitulo,
                   const std::string& AArtista,
                   const std::string& AAlbum,
                   const std::string& AIsrc);
    // ALocucaoMs: how long speech was heard over it.
    void Fechar(std::uint64_t AChave,
                double AFim,
                std::int32_t AOuvidoMs,
                const std::string& AMotivo,
                std::int32_t ALocucaoMs = 0);
    // The process is alive at AAgora; written at most every 10 s.
    void Pulsar(double AAgora);
    // The chain's office stored the rows up to AAte: the mark moves forward
    // (never back, never past the newest row) on the writer's thread, so the
    // file has one writer. APronta gets the mark kept, on that thread, once
    // it is committed; it is dropped with the operation when the file stays
    // unwritable.
    void MoverMarca(std::int64_t AAte, std::function<void(std::int64_t)> APronta);
    void DefinirDiasGuardados(int ADias);
    // Blocks until everything queued before was tried once (tests, shutdown).
    void Esvaziar();
    // Operations waiting to be written (memory and queue).
    std::size_t Pendentes() const;

    const std::string& Arquivo() const { return FOpcoes.Arquivo; }

  private:
    struct TOperacao {
        enum class TTipo : std::uint8_t { Abrir, Etiquetar, Fechar, Pulsar, Marca } Tipo;
        std::uint64_t Chave = 0;
        TVeiculacao Linha;
        std::function<void(std::int64_t)> Pronta;  // Marca only
    };
    void Enfileirar(TOperacao AOp);
    void Trabalhar(std::stop_token AParar);
    struct TBanco;

    TOpcoes FOpcoes;
    mutable std::mutex FTrava;
    std::condition_variable_any FSinal;
    std::condition_variable FVazio;
    std::deque<TOperacao> FFila;                     // guarded by FTrava
    std::size_t FEmTrabalho = 0;                     // taken by the writer, not yet tried
    std::atomic<std::size_t> FPendentesGravacao{0};  // tried and refused
    std::uint64_t FProximaChave = 1;
    std::uint64_t FDescartadas = 0;
    int FDias = 400;
    double FUltimoPulso = -1;
    bool FAvisoCheia = false;
    std::jthread FEscritor;
};

}  // namespace ljsn
