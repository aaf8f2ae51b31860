#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace ljsn {

// One advertisement file an agenda from the office names.
struct TArquivoRede {
    std::string Nome;    // relative to the advertisements folder
    std::string Url;     // http or https
    std::string Sha256;  // 64 hex digits
};

// Whether ANome may be written under a folder: relative, no "..", no empty
// or hidden part.
bool NomeDeArquivoSeguro(const std::string& ANome);
// The SHA-256 of ADados as 64 lowercase hex digits.
std::string Sha256Hex(const std::string& ADados);

// Downloads advertisement files on a thread of its own, one at a time: each
// is checked against its SHA-256, written beside its place and renamed over
// it, so a failed or mismatched download keeps the old file. A file already
// there with the right digest is not fetched again.
class TBaixadorArquivos {
  public:
    // AConcluido (on the worker): a file was put in place.
    explicit TBaixadorArquivos(std::function<void(const std::string& ANome)> AConcluido);
    ~TBaixadorArquivos();
    TBaixadorArquivos(const TBaixadorArquivos&) = delete;
    TBaixadorArquivos& operator=(const TBaixadorArquivos&) = delete;

    void Pedir(const std::string& APasta, const TArquivoRede& AArquivo);
    // Blocks until everything asked before is done (tests).
    void Esperar();

  private:
    void Trabalhar(std::stop_token AParar);

    std::function<void(const std::string&)> FConcluido;
    std::mutex FTrava;
    std::condition_variable_any FSinal;
    std::condition_variable_any FVazio;
    std::deque<std::pair<std::string, TArquivoRede>> FFila;  // guarded by FTrava
    bool FOcupado = false;                                   // guarded by FTrava
    std::jthread FTrabalhador;
};

}  // namespace ljsn
