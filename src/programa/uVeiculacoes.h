#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/uPlayer.h"
#include "audio/uTags.h"
#include "comum/uFilaPrincipal.h"
#include "veiculacao/uHistorico.h"

namespace ljsn {

// What is on air, item by item, for the ledger: a row opens when an item is
// heard and closes when it leaves the air, with the time heard and why it
// ended. Also keeps today's starts of each advertisement and message, which
// the schedules' maxima count. Main thread; the ledger does the writing.
class TVeiculacoes {
  public:
    // AHistorico may be null (no ledger): the counts still work.
    TVeiculacoes(THistorico* AHistorico, std::function<double()> AAgora);
    ~TVeiculacoes();
    TVeiculacoes(const TVeiculacoes&) = delete;
    TVeiculacoes& operator=(const TVeiculacoes&) = delete;

    void DefinirHistorico(THistorico* AHistorico) { FHistorico = AHistorico; }

    // A file began on APlayer; whatever that player had before leaves the air.
    void Comecar(TPlayer* APlayer, TVeiculacao ALinha);
    // A file that could not be opened: one closed row.
    void Falhou(TVeiculacao ALinha);
    // Why APlayer's item is about to leave the air (the first reason given
    // stands); for every item on air when APlayer is null.
    void Marcar(TPlayer* APlayer, const std::string& AMotivo);
    // Once per tick: the time heard, and rows whose player stopped or moved on.
    void Acompanhar();
    // The tags of AArquivo arrived (the items on air that play it).
    void Etiquetar(const std::string& AArquivo, const TTagsAudio& ATags);

    // The announcer began a text, or it left the air.
    void FalaComecou(TVeiculacao ALinha);
    void FalaTerminou(bool ACompleta);

    // A paid advertisement is playing (not paused).
    bool PropagandaNoAr() const;

    // Everything on air closes (shutdown).
    void FecharTudo(const std::string& AMotivo);

    // "tipo:arquivo" -> starts; seeded from the ledger at start.
    void Semear(std::map<std::string, std::vector<double>> AInicios);
    // Reads the ledger's starts since ADesde off the main thread (after the
    // rows already queued are written) and seeds them through AFila.
    void SemearDoHistorico(double ADesde, TFilaPrincipal& AFila);
    // Waits for that reading: the ledger may close after this.
    void AguardarSemeador();
    const std::vector<double>& Inicios(const std::string& AChave) const;

  private:
    struct TAberta {
        TPlayer* Player = nullptr;
        std::uint64_t Chave = 0;
        std::string Arquivo;  // the full path the player plays
        double Inicio = 0;
        std::int32_t DuracaoMs = -1;
        std::int32_t OuvidoMs = 0;
        std::string Motivo;
        // Speech heard over an advertisement: since when (none: not now),
        // and how long so far.
        bool Propaganda = false;
        std::optional<double> LocucaoDesde;
        double LocucaoDias = 0;
    };
    void FimDaLocucao(TAberta& AAberta, double AAgora);
    void Fechar(TAberta& AAberta, const std::string& AMotivo);
    void Contar(const TVeiculacao& ALinha);

    THistorico* FHistorico;
    std::function<double()> FAgora;
    std::vector<TAberta> FAbertas;
    std::optional<std::uint64_t> FFala;  // the announcer's row
    double FInicioFala = 0;
    std::map<std::string, std::vector<double>> FInicios;
    std::jthread FSemeador;
    // The seeding posted to the main thread checks it.
    std::shared_ptr<TVeiculacoes*> FVivo = std::make_shared<TVeiculacoes*>(this);
};

}  // namespace ljsn
