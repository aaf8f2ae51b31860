#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cadeia/transporte/uMqtt.h"
#include "plataforma/uConfiguracoes.h"

namespace ljsn {

// One shop on the chain's broker: its online flag (the last will sets it to
// "0"), its state report, its ledger rows from the office's mark on, and the
// commands and agendas addressed to it or to every shop. The mark moves only
// when the office says it stored the rows ("recebido"); the broker's
// acknowledgements only pace the rows in flight. Rows go again from the
// office's mark at each connection, when the office comes back, and when the
// mark has not moved for a while with rows out. The network runs on
// libmosquitto's thread and the rows on a thread of this class; nothing here
// waits on the main thread.
class TLojaRede {
  public:
    struct TOpcoes {
        TConexaoMqtt Conexao;  // the client id and the will are filled in here
        std::string Rede;
        std::string Loja;
        std::string Historico;  // historico.db
        // Moves the office's mark in the ledger and hands back the mark kept
        // (THistorico::MoverMarca), so the ledger keeps one writer. Unset
        // (a tool or a test with no ledger open), the file is written here.
        std::function<void(std::int64_t AAte, std::function<void(std::int64_t)> APronta)>
            MoverMarca;
        // A command or an agenda from the broker (network thread): ATopico's
        // last level says which. Hand it to the main thread.
        std::function<void(const std::string& ATipo, const std::string& ACorpo)> Recebido;
        // Between looks at the ledger for ended rows while connected.
        std::chrono::milliseconds EsperaLinhas{2000};
        std::chrono::milliseconds IntervaloEstado{2000};
        std::chrono::milliseconds RepeticaoEstado{60000};
        // Rows published and not yet acknowledged by the broker, at most.
        std::size_t JanelaLinhas = 256;
        // Rows sent past the office's mark, at most: the rest wait for it.
        std::int64_t AlemDaMarca = 2000;
        // With rows out and the office's mark still, they go again after
        // this, then after twice as long each time, up to ReenvioMaximo.
        std::chrono::milliseconds EsperaReenvio{30000};
        std::chrono::milliseconds ReenvioMaximo{600000};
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
    // The last row the office said it stored.
    std::int64_t Marca() const;
    // Why the broker refuses the rows, empty while it takes them.
    std::string Recusa() const;
    // The client's connection attempts and publish calls.
    unsigned Tentativas() const;
    unsigned Publicacoes() const;

  private:
    void Trabalhar(std::stop_token AParar);
    void AoConectar(bool AConectado, const std::string& AMotivo);
    void AoReceber(const std::string& ATopico, const std::string& ACorpo);
    // True when more rows may wait than the window let go.
    bool EnviarLinhas();
    void TratarConfirmacoes();
    void TratarMarca(std::int64_t AAte);
    void ReenviarDaMarca();
    void AoRecusar(int ARazao, bool AAssinatura);
    std::size_t LimiarConfirmacoes() const {
        return std::max<std::size_t>(1, FOpcoes.JanelaLinhas / 2);
    }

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
    std::vector<std::pair<int, int>> FConfirmados;  // message id, reason
    std::optional<std::int64_t> FMarcaRecebida;     // from the office
    bool FEscritorioVoltou = false;
    std::int64_t FMarca = 0;
    std::string FRecusa;

    // The worker's own.
    std::set<int> FEmVoo;       // message ids the broker has not answered
    std::int64_t FProxima = 0;  // rows after this are read next
    std::chrono::steady_clock::time_point FUltimoEstado{};
    std::chrono::steady_clock::time_point FUltimoAvanco{};
    std::chrono::steady_clock::time_point FProximaLeitura{};
    bool FMaisLinhas = false;
    std::chrono::milliseconds FEsperaReenvio{};
    bool FErroMarca = false;
    std::jthread FTrabalhador;
};

}  // namespace ljsn
