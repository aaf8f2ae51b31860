/*
 * Runs one weather query at a time on a jthread worker and posts the outcome to the main-thread
 * queue. There the busy flag is cleared, and the result is kept only when it is valid. The worker
 * holds only a weak copy of FVivo, which the destructor nulls, so a completion that runs after
 * destruction does nothing.
 */
#include "programa/uBuscaClima.h"

#include <cmath>

namespace ljsn {

TBuscaClima::TBuscaClima(TRelogio& ARelogio, TFilaPrincipal& AFila, const TConfiguracoes& AConfig)
    : FRelogio(ARelogio), FFila(AFila), FConfig(AConfig) {}

TBuscaClima::~TBuscaClima() {
    *FVivo = nullptr;
    // FTrabalhador, destroyed next, asks the query to stop and joins it.
}

void TBuscaClima::AtualizarClima() {
    if (FConsultandoClima || !FConfig.ClimaAtivo) {
        return;
    }
    // Zero for both coordinates counts as no city chosen, so no query starts.
    if (FConfig.ClimaLat == 0 && FConfig.ClimaLon == 0) {
        return;
    }
    FConsultandoClima = true;
    std::weak_ptr<TBuscaClima*> vivo = FVivo;
    TFilaPrincipal& fila = FFila;
    TRelogio& relogio = FRelogio;
    FTrabalhador =
        std::jthread([lat = FConfig.ClimaLat, lon = FConfig.ClimaLon, vivo, &fila, &relogio](
                         std::stop_token AParar) {
            TClima clima;
            try {
                // A throw becomes an invalid TClima, so the completion still runs and clears the
                // busy flag.
                clima = ObterClima(lat, lon, relogio.Agora(), AParar);
            } catch (...) {
                clima = TClima();
            }
            fila.Postar([vivo, clima = std::move(clima)] {
                if (auto p = vivo.lock(); p && *p != nullptr) {
                    (*p)->FConsultandoClima = false;
                    if (clima.Valido) {
                        (*p)->FClima = clima;
                    }
                }
            });
        });
}

std::string TBuscaClima::FraseParaHora(int AHora) const {
    if (!FConfig.ClimaAtivo || !FClima.Valido) {
        return {};
    }
    // The clock counts days: 0.05 days × 24 = 1.2 h floors to 1 and is fresh, while 2 whole hours
    // is stale.
    const double horas = std::abs(FRelogio.Agora() - FClima.Consultado) * 24.0;
    if (std::floor(horas + 1e-9) >= 2) {
        return {};
    }
    return FraseClima(FClima, FConfig.ClimaCidade, AHora < 12);
}

}  // namespace ljsn
