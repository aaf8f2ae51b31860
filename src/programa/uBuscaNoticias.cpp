/*
 * Schedules the news fetches. AtualizarNoticias starts one BaixarNoticias call on a worker with
 * copies of the settings and the time. The worker posts the list to the main-thread queue, where
 * Concluir counts a success or a failure, sets the next fetch time with ProximaBusca, logs and
 * runs the completion callback. VerificarBusca (each minute) and BuscarSeAcabaram (all items read)
 * start fetches, and FBuscandoNoticias keeps one at a time. FVivo, nulled in the destructor, drops
 * completions that arrive afterwards.
 */
#include "programa/uBuscaNoticias.h"

#include <algorithm>
#include <cmath>

#include "plataforma/uLog.h"

namespace ljsn {

namespace {

// One second as a fraction of a day, the clock's unit.
constexpr double kSegundo = 1.0 / 86400.0;

// Whole minutes from AAntes to AAgora.
std::int64_t MinutosEntre(double AAntes, double AAgora) {
    // 1440 minutes a day; the small tolerance keeps an exact 2 minutes from rounding down to 1.
    return static_cast<std::int64_t>(std::floor(std::abs(AAgora - AAntes) * 1440.0 + 1e-9));
}

}  // namespace

TBuscaNoticias::TBuscaNoticias(TRelogio& ARelogio,
                               TFilaPrincipal& AFila,
                               const TConfiguracoes& AConfig)
    : FRelogio(ARelogio), FFila(AFila), FConfig(AConfig) {}

TBuscaNoticias::~TBuscaNoticias() {
    *FVivo = nullptr;
    // FTrabalhador, destroyed next, asks the fetch to stop and joins it.
}

double TBuscaNoticias::ProximaBusca(double AAgora, bool ASucesso, int AFalhas) {
    if (ASucesso) {
        return AAgora + 1200 * kSegundo;
    }
    // Success waits 1200 s (20 min); failures 1 to 10 wait 60 s; the 11th and later wait 300 s.
    return AAgora + (AFalhas <= 10 ? 60 : 300) * kSegundo;
}

void TBuscaNoticias::AtualizarNoticias() {
    if (FBuscandoNoticias || !FConfig.NoticiasAtivas) {
        return;
    }
    FBuscandoNoticias = true;
    std::weak_ptr<TBuscaNoticias*> vivo = FVivo;
    TFilaPrincipal& fila = FFila;
    // The previous worker has posted its completion; it is joined here.
    FTrabalhador = std::jthread([assuntos = FConfig.NoticiasAssuntos,
                                 filtrar = FConfig.NoticiasFiltrar,
                                 agora = FRelogio.Agora(),
                                 vivo,
                                 &fila](std::stop_token AParar) {
        std::vector<TNoticia> resultado;
        // Logged as the reason unless BaixarNoticias writes another through the pointer.
        std::string motivo = "sem internet?";
        try {
            resultado = BaixarNoticias(assuntos, filtrar, agora, AParar, &motivo);
        } catch (...) {
            resultado.clear();  // any failure is an empty fetch
        }
        fila.Postar([vivo, resultado = std::move(resultado), motivo]() mutable {
            if (auto p = vivo.lock(); p && *p != nullptr) {
                (*p)->Concluir(std::move(resultado), motivo);
            }
        });
    });
}

void TBuscaNoticias::Concluir(std::vector<TNoticia> AResultado, const std::string& AMotivo) {
    FBuscandoNoticias = false;
    const double agora = FRelogio.Agora();
    const std::size_t r = AResultado.size();
    // An empty fetch keeps the old list and counts one more failure in a row.
    if (r == 0) {
        ++FFalhasNoticias;
    } else {
        FNoticias = std::move(AResultado);
        FFalhasNoticias = 0;
    }
    // Called after the counter changes, so the 11th failure already waits 5 minutes.
    FProximaBuscaNoticias = ProximaBusca(agora, r > 0, FFalhasNoticias);
    if (r == 0) {
        GravarLogFmt("NOTICIAS",
                     "busca falhou (%s) - tentativa %d; tenta de novo as %s",
                     AMotivo,
                     FFalhasNoticias,
                     FormatarHoraMinuto(FProximaBuscaNoticias));
    } else {
        GravarLogFmt("NOTICIAS",
                     "busca: %d noticia(s) baixada(s), %d para ler; proxima busca as %s",
                     r,
                     NoticiasParaLer().size(),
                     FormatarHoraMinuto(FProximaBuscaNoticias));
    }
    if (FAoConcluir) {
        FAoConcluir();
    }
}

void TBuscaNoticias::BuscarSeAcabaram() {
    if (FBuscandoNoticias || !FConfig.NoticiasAtivas) {
        return;
    }
    const double agora = FRelogio.Agora();
    // Forced fetches stay at least 2 whole minutes apart.
    if (MinutosEntre(FUltimaBuscaForcada, agora) <= 1) {
        return;
    }
    // all_of is true for an empty list, so having no items at all also forces a fetch.
    const bool todasLidas = std::all_of(
        FNoticias.begin(), FNoticias.end(), [&](const TNoticia& AN) { return FoiLida(AN.Link); });
    if (todasLidas) {
        FUltimaBuscaForcada = agora;
        GravarLog("NOTICIAS", "noticias novas acabaram: buscando");
        AtualizarNoticias();
    }
}

void TBuscaNoticias::VerificarBusca() {
    // Due when the fetch time falls before the next minute's check: a fetch
    // completes seconds after the minute began, so comparing with the exact
    // time would skip every other minute and "retry every minute" would
    // become every two.
    const double proximoMinuto = (std::floor(FRelogio.Agora() * 1440.0 + 1e-9) + 1) / 1440.0;
    if (FProximaBuscaNoticias < proximoMinuto) {
        AtualizarNoticias();
    }
}

std::vector<TNoticia> TBuscaNoticias::NoticiasParaLer() const {
    return EscolherNoticias(FNoticias, FNoticiasLidas, FConfig.NoticiasRepetir, FRelogio.Agora());
}

}  // namespace ljsn
