#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cadeia/uMqtt.h"

namespace ljsn {

// Bodies above this from the broker are dropped unread.
inline constexpr std::size_t kMaxCorpoRede = std::size_t{256} * 1024;

// "ljsn/<rede>/<loja>/" and "ljsn/<rede>/todas/".
std::string TopicoLoja(const std::string& ARede, const std::string& ALoja);
// A chain's or a shop's name as a topic level: letters, digits, "-" and "_";
// "todas" is taken.
bool NomeDeRedeValido(const std::string& ANome);

// One shop on the chain's broker: its online flag (the last will sets it to
// "0"), its state report, its ledger rows from the acknowledged mark on, and
// the commands and agendas addressed to it or to every shop. The network
// runs on libmosquitto's thread and the rows on a thread of this class;
// nothing here waits on the main thread.
class TLojaRede {
  public:
    struct TOpcoes {
        TConexaoMqtt Conexao;  // the client id and the will are filled in here
        std::string Rede;
        std::string Loja;
        std::string Historico;  // historico.db
        // A command or an agenda from the broker (network thread): ATopico's
        // last level says which. Hand it to the main thread.
        std::function<void(const std::string& ATipo, const std::string& ACorpo)> Recebido;
        // Between looks at the ledger for ended rows while connected.
        std::chrono::milliseconds EsperaLinhas{2000};
        std::chrono::milliseconds IntervaloEstado{2000};
        std::chrono::milliseconds RepeticaoEstado{60000};
        // Rows published and not yet acknowledged, at most.
        std::size_t JanelaLinhas = 64;
    };

    explicit TLojaRede(TOpcoes AOpcoes);
    // Says "0" on the online topic and leaves.
    ~TLojaRede();
    TLojaRede(const TLojaRede&) = delete;
    TLojaRede& operator=(const TLojaRede&) = delete;

    // Empty on success, else why the client cannot start.
    std::string Iniciar();
    // Any thread: the newest state report; sent when it changed (at most
    // every IntervaloEstado) and every RepeticaoEstado anyway.
    void Estado(std::string AJson);
    // Any thread: the answer to a command, on "resposta".
    void Responder(const std::string& AJson);
    // "conectada" or "desconectada desde HH:MM", AAgora being the program
    // clock now.
    std::string Situacao(double AAgora) const;
    bool Conectada() const;
    // The last row the broker acknowledged.
    std::int64_t Marca() const;

  private:
    void Trabalhar(std::stop_token AParar);
    void AoConectar(bool AConectado, const std::string& AMotivo);
    void AoReceber(const std::string& ATopico, const std::string& ACorpo);
    void EnviarLinhas();
    void TratarConfirmacoes();

    TOpcoes FOpcoes;
    std::string FBase;   // ljsn/<rede>/<loja>/
    std::string FTodas;  // ljsn/<rede>/todas/
    std::unique_ptr<TClienteMqtt> FCliente;

    mutable std::mutex FTrava;
    std::condition_variable_any FSinal;
    // Guarded by FTrava.
    bool FConectada = false;
    bool FNovaConexao = false;
    bool FCaiu = false;
    std::chrono::steady_clock::time_point FDesde = std::chrono::steady_clock::now();
    std::string FMotivo;
    std::string FEstado;
    bool FEstadoNovo = false;
    std::vector<int> FConfirmados;
    std::int64_t FMarca = 0;

    // The worker's own.
    std::map<int, std::int64_t> FEmVoo;  // message id -> row id
    std::deque<std::int64_t> FEnviadas;  // in publish order
    std::set<std::int64_t> FConfirmadas;
    std::int64_t FProxima = 0;  // rows after this are read next
    std::chrono::steady_clock::time_point FUltimoEstado{};
    bool FErroMarca = false;
    std::jthread FTrabalhador;
};

}  // namespace ljsn
