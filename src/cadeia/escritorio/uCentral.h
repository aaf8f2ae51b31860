#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cadeia/transporte/uMqtt.h"
#include "veiculacao/uHistorico.h"

struct sqlite3;

namespace ljsn {

// central.db in the office's folder.
std::string CaminhoCentral(const std::string& APasta);
// central.ini in the office's folder: [Rede] Servidor, Porta, Usuario,
// Senha, CA, Rede, and UsuarioFerramentas, SenhaFerramentas. Throws
// std::runtime_error with the reason.
struct TConfigCentral {
    TConexaoMqtt Conexao;  // the collector's
    std::string Rede;
    // The office tools' user. A broker that ties each session to its user
    // would hand the tools the collector's stored session (and a clean
    // session drops it), so they log in as another user when one is set.
    std::string UsuarioFerramentas;
    std::string SenhaFerramentas;
    TConexaoMqtt ConexaoFerramentas() const;
};
TConfigCentral LerConfigCentral(const std::string& APasta);

// One shop as the office last heard of it.
struct TLojaCentral {
    std::string Loja;
    bool Online = false;
    double Desde = 0;    // since when online or offline
    std::string Estado;  // the last state report (JSON)
    double Visto = 0;
};

// The office's collector: every shop's ledger rows (kept once per shop and
// row id), states and online flags, from a persistent session at QoS 1.
// A writer thread stores what arrives in one transaction per 50 ms or 1 000
// rows, and after each commit tells each shop how far it holds every row
// ("recebido", retained): the shop's mark moves only on that, so a row lost
// anywhere before the commit is sent again.
class TCentral {
  public:
    TCentral(TConfigCentral AConfig, std::string APasta, std::function<double()> AAgora);
    ~TCentral();
    TCentral(const TCentral&) = delete;
    TCentral& operator=(const TCentral&) = delete;

    // Opens central.db and starts the client; empty on success.
    std::string Iniciar();
    // Rows stored since the start (not counting repeats).
    std::size_t Novas() const { return FNovas.load(); }
    std::size_t Repetidas() const { return FRepetidas.load(); }
    // Connected and subscribed.
    bool Conectada() const { return FConectada.load(); }
    // Transactions committed, and the client's connection attempts and
    // publish calls.
    std::size_t Transacoes() const { return FTransacoes.load(); }
    unsigned Tentativas() const;
    unsigned Publicacoes() const;

    // The most rows in one transaction, and the longest a row waits for it.
    static constexpr std::size_t kLoteMaximo = 1000;
    static constexpr std::chrono::milliseconds kEsperaLote{50};

  private:
    struct TOperacao {
        std::string Loja;
        std::string Tipo;  // historico, online, estado
        std::string Corpo;
        std::optional<TVeiculacao> Linha;
        std::int64_t Apos = -1;  // -1: not said (an older shop)
        std::int64_t Marca = 0;
        double Agora = 0;
    };

    void Receber(const std::string& ATopico, const std::string& ACorpo);
    void Escrever(std::stop_token AParar);
    void Gravar(std::vector<TOperacao>& AOps);
    std::int64_t AvancarMarca(const std::string& ALoja, std::int64_t AMarcaDaLoja);

    TConfigCentral FConfig;
    std::string FPasta;
    std::function<double()> FAgora;
    sqlite3* FBanco = nullptr;
    std::unique_ptr<TClienteMqtt> FCliente;
    std::atomic<std::size_t> FNovas{0};
    std::atomic<std::size_t> FRepetidas{0};
    std::atomic<std::size_t> FTransacoes{0};
    std::atomic<bool> FConectada{false};
    std::atomic<int> FAssinaturas{0};

    std::mutex FTravaFila;
    std::condition_variable_any FSinalFila;
    std::vector<TOperacao> FFila;  // guarded by FTravaFila
    // The writer's own: each shop's mark as stored.
    std::map<std::string, std::int64_t> FMarcas;
    std::jthread FEscritor;
};

// A ledger row from a shop as the collector reads it, checked field by
// field: none when it is not one. AApos and AMarca, when given, take the
// row's "apos" and "marca" (-1 and 0 when missing).
std::optional<TVeiculacao> LinhaDoHistorico(const std::string& ACorpo,
                                            std::int64_t* AApos = nullptr,
                                            std::int64_t* AMarca = nullptr);
// The office's marks: how far it holds every row of each shop.
std::map<std::string, std::int64_t> LerMarcasCentral(const std::string& AArquivo);

// What the collector holds. Throw std::runtime_error with the reason.
std::vector<TLojaCentral> LerLojas(const std::string& AArquivo);
// Rows of one shop (or every shop when ALoja is empty or "todas"), oldest first.
struct TVeiculacaoLoja {
    std::string Loja;
    TVeiculacao Linha;
};
std::vector<TVeiculacaoLoja> ConsultarCentral(const std::string& AArquivo,
                                              const TFiltroHistorico& AFiltro,
                                              const std::string& ALoja);

}  // namespace ljsn
