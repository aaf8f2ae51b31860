#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "cadeia/loja/uBaixador.h"
#include "cadeia/loja/uDocumentoAgenda.h"
#include "cadeia/loja/uLojaRede.h"
#include "comum/uFilaPrincipal.h"
#include "comum/uJson.h"
#include "plataforma/uConfiguracoes.h"
#include "programa/uControle.h"
#include "veiculacao/uHistorico.h"

namespace ljsn {

// The shop's side of the chain inside the programme: the link to the broker
// as the settings say, the state report, and the office's commands and
// agendas, carried out through the control surface. Main thread only.
class TLigacaoRede {
  public:
    // What it needs of the programme.
    struct TLigacoes {
        IControle& Controle;
        TFilaPrincipal& Fila;
        // An advertisement is on air: the office's speech waits for it.
        std::function<bool()> PropagandaNoAr;
        // New advertisement files are in.
        std::function<void()> RecarregarListas;
        int SegundosDownloadLento = 30;
    };
    using TResponder = std::function<void(const std::string& AResposta)>;

    explicit TLigacaoRede(TLigacoes ALigacoes);
    // Says "offline" to the office and cancels downloads.
    ~TLigacaoRede();
    TLigacaoRede(const TLigacaoRede&) = delete;
    TLigacaoRede& operator=(const TLigacaoRede&) = delete;

    // Joins, leaves or rejoins the broker as the settings say; AHistorico
    // (may be null) moves the office's mark and outlives the link.
    void Atualizar(const TConfiguracoes& AConfig, THistorico* AHistorico);
    // Leaves the broker (before the ledger closes).
    void Parar();
    // Each tick: the state report, and the office's texts that waited for
    // the advertisement on air.
    void Tick();
    // "rede: conectada" and the like; empty off the chain.
    std::string Situacao(double AAgora) const;

    // A command or an agenda as it came from the broker. AResponder gets
    // the answer to send, on the main thread, at once or (an agenda with
    // files) once the files are in or one failed; nothing is answered for
    // an agenda already in force.
    void Tratar(const std::string& ATipo, const std::string& ACorpo, const TResponder& AResponder);

    // Tries the settings' broker once (the settings dialog's button).
    static std::function<std::string(std::stop_token)> Testador(const TConfiguracoes& AConfig);

  private:
    void Recebido(const std::string& ATipo, const std::string& ACorpo);
    void PublicarEstado();
    void SoltarFalas();
    void ArquivosDaAgenda(std::uint64_t ANumero,
                          const TDocumentoAgenda& ADoc,
                          TLoteBaixado ALote,
                          TJson AResposta,
                          const TResponder& AResponder);
    void AplicarDocumento(const TDocumentoAgenda& ADoc,
                          TJson AResposta,
                          const TResponder& AResponder,
                          bool AComArquivos = false);
    // When the office sent the agenda applied last (its milliseconds; -1:
    // none), read from beside agenda.ini on first use.
    std::int64_t AgendaCentralEnviada();

    TLigacoes FLig;
    std::unique_ptr<TLojaRede> FRede;
    std::unique_ptr<TBaixadorArquivos> FBaixador;  // made by the first agenda naming files
    std::uint64_t FLoteAgenda = 0;                 // the latest agenda waiting for its files
    struct TFalaDaRede {
        std::string Corpo;
        TResponder Responder;
    };
    std::vector<TFalaDaRede> FFalas;  // waiting for the advertisement on air
    std::string FChave;               // the settings FRede was made with
    std::chrono::steady_clock::time_point FUltimoEstado{};
    std::optional<std::int64_t> FAgendaCentralEnviada;
    // Calls queued by workers check it before touching this.
    std::shared_ptr<TLigacaoRede*> FVivo = std::make_shared<TLigacaoRede*>(this);
};

}  // namespace ljsn
