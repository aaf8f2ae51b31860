#pragma once

#include <memory>
#include <thread>

#include "comum/uFilaPrincipal.h"
#include "comum/uRelogio.h"
#include "falas/uClima.h"
#include "plataforma/uConfiguracoes.h"

namespace ljsn {

// The weather refresh: one query at a time on a worker; a valid answer
// replaces the last one, anything else leaves it. Main thread only.
class TBuscaClima {
  public:
    TBuscaClima(TRelogio& ARelogio, TFilaPrincipal& AFila, const TConfiguracoes& AConfig);
    // Stops a query under way and waits for its worker.
    ~TBuscaClima();
    TBuscaClima(const TBuscaClima&) = delete;
    TBuscaClima& operator=(const TBuscaClima&) = delete;

    // Starts a background query when the weather is on, a city is chosen and
    // no query runs.
    void AtualizarClima();
    // The settings were confirmed: a result for another city is never spoken.
    void Esvaziar() { FClima = TClima(); }
    // The sentence for a time announcement at AHora, when the last result
    // is fresh (under 2 whole hours old); else empty.
    std::string FraseParaHora(int AHora) const;

    const TClima& Clima() const { return FClima; }
    bool Consultando() const { return FConsultandoClima; }

  private:
    TRelogio& FRelogio;
    TFilaPrincipal& FFila;
    const TConfiguracoes& FConfig;
    std::shared_ptr<TBuscaClima*> FVivo = std::make_shared<TBuscaClima*>(this);
    TClima FClima;
    bool FConsultandoClima = false;
    std::jthread FTrabalhador;
};

}  // namespace ljsn
