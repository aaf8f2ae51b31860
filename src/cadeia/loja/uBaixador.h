#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cadeia/uProtocolo.h"

namespace ljsn {

// What a batch of files came to: every file fetched and checked into a
// temporary file beside its place, or why not (and then nothing is left).
struct TLoteBaixado {
    std::string Erro;  // empty: every file is ready
    // (temporary, destination) of each file fetched; one already in place
    // with the right digest has none.
    std::vector<std::pair<std::string, std::string>> Prontos;
    std::vector<std::string> Nomes;  // every file of the batch
};

// Downloads the advertisement files of an agenda, a few at a time, each
// checked against its SHA-256 into a temporary file made inside the folder.
// A batch is all or nothing: the first file that fails cancels the rest and
// removes what was fetched. Transfers slower than 1 kB/s for 30 s fail, and
// the destructor cancels every transfer (within about a second).
class TBaixadorArquivos {
  public:
    static constexpr int kSimultaneos = 3;
    using TConcluido = std::function<void(TLoteBaixado)>;

    // ASegundosLentos: how long a transfer may run under 1 kB/s.
    explicit TBaixadorArquivos(int ASegundosLentos = 30);
    ~TBaixadorArquivos();
    TBaixadorArquivos(const TBaixadorArquivos&) = delete;
    TBaixadorArquivos& operator=(const TBaixadorArquivos&) = delete;

    // AConcluido runs once, on a worker, when the batch is ready or failed.
    void Pedir(const std::string& APasta,
               const std::vector<TArquivoRede>& AArquivos,
               TConcluido AConcluido);
    // Puts a ready batch in place (renames); why not, when a rename failed.
    static std::string Instalar(const TLoteBaixado& ALote);
    // Removes a batch's temporary files.
    static void Descartar(const TLoteBaixado& ALote);

  private:
    struct TLote;
    struct TTarefa {
        std::shared_ptr<TLote> Lote;
        std::size_t Indice = 0;
    };
    void Trabalhar(std::stop_token AParar);
    void Baixar(TLote& ALote, std::size_t AIndice, std::stop_token AParar) const;
    static void Terminar(const std::shared_ptr<TLote>& ALote);

    int FSegundosLentos;
    std::mutex FTrava;
    std::condition_variable_any FSinal;
    std::deque<TTarefa> FFila;  // guarded by FTrava
    std::vector<std::jthread> FTrabalhadores;
};

}  // namespace ljsn
