#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ambiente/uHistorico.h"
#include "cadeia/uMqtt.h"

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
// Stores on the network thread, so a row is on disk before the next one is
// read.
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

  private:
    void Receber(const std::string& ATopico, const std::string& ACorpo);

    TConfigCentral FConfig;
    std::string FPasta;
    std::function<double()> FAgora;
    sqlite3* FBanco = nullptr;
    std::mutex FTrava;  // the connection: the network thread, and the end
    std::unique_ptr<TClienteMqtt> FCliente;
    std::atomic<std::size_t> FNovas{0};
    std::atomic<std::size_t> FRepetidas{0};
    std::atomic<bool> FConectada{false};
    std::atomic<int> FAssinaturas{0};
};

// A ledger row from a shop as the collector reads it, checked field by
// field: none when it is not one.
std::optional<TVeiculacao> LinhaDoHistorico(const std::string& ACorpo);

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
