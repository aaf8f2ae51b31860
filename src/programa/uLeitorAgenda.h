#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "comum/uFilaPrincipal.h"
#include "veiculacao/uAgenda.h"

namespace ljsn {

// What the worker found in agenda.ini.
struct TAgendaLida {
    bool Existe = false;
    std::filesystem::file_time_type Data{};
    // None: the file was refused (too large) and the agenda in force stays.
    std::optional<TAgenda> Agenda;
    // The log lines of the read: what could not be read, messages whose
    // section matches no line of the messages, or why it was refused.
    std::vector<std::string> Avisos;
};

// Reads and checks agenda.ini on a worker, so a file of any size or on a
// storage that stopped answering never holds the tick: the main thread only
// swaps in a finished result, and the agenda in force stays meanwhile. A
// request made while one is read is answered after it; only the newest is.
class TLeitorAgenda {
  public:
    using TResposta = std::function<void(TAgendaLida ALida)>;

    TLeitorAgenda(TFilaPrincipal& AFila, TResposta AResposta);
    ~TLeitorAgenda();
    TLeitorAgenda(const TLeitorAgenda&) = delete;
    TLeitorAgenda& operator=(const TLeitorAgenda&) = delete;

    // Main thread. Looks at the file again; an unchanged one (same time as
    // AConhecida) is answered only when AForcar. AMensagens: the shop's
    // messages, to say which sections match none.
    void Conferir(std::string ACaminho,
                  std::filesystem::file_time_type AConhecida,
                  std::vector<std::string> AMensagens,
                  bool AForcar);
    // Main thread. A read asked before this is not delivered (the agenda
    // changed on the main thread meanwhile).
    void Descartar() { ++FGeracao; }
    // Main thread. A request has not been answered yet.
    bool Ocupado() const { return FRespondido != FPedido; }

    // What the worker does for one request (any thread): none when the
    // file is as known and AForcar is false.
    static std::optional<TAgendaLida> Ler(const std::string& ACaminho,
                                          std::filesystem::file_time_type AConhecida,
                                          const std::vector<std::string>& AMensagens,
                                          bool AForcar);

  private:
    struct TPedido {
        std::uint32_t Numero = 0;
        std::uint32_t Geracao = 0;
        std::string Caminho;
        std::filesystem::file_time_type Conhecida{};
        std::vector<std::string> Mensagens;
        bool Forcar = false;
    };
    void Trabalhar(std::stop_token AParar);

    TFilaPrincipal& FFila;
    TResposta FResposta;
    std::uint32_t FPedido = 0;
    std::uint32_t FRespondido = 0;
    std::uint32_t FGeracao = 0;
    std::shared_ptr<TLeitorAgenda*> FVivo = std::make_shared<TLeitorAgenda*>(this);
    std::mutex FTrava;
    std::condition_variable_any FSinal;
    std::optional<TPedido> FPendente;  // guarded by FTrava
    std::jthread FTrabalhador;
};

}  // namespace ljsn
