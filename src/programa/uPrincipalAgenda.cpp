// The schedules of advertisements and messages, the opening hours, and what
// the ledger is told of each file that goes on air.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "comum/uTexto.h"
#include "falas/uFrases.h"
#include "plataforma/uLog.h"
#include "programa/uPrincipal.h"

namespace fs = std::filesystem;

namespace ljsn {

namespace {

// AArquivo relative to APasta; the name alone when it lies elsewhere.
std::string RelativoA(const std::string& AArquivo, const std::string& APasta) {
    // An empty folder setting skips straight to the bare file name. `lexically_relative` only
    // compares the two paths as text and never touches the disk.
    if (!APasta.empty()) {
        const fs::path r = fs::path(AArquivo).lexically_relative(fs::path(APasta));
        // A file outside the folder gives a path that starts with "..", and one on another root
        // gives an empty path; both fall back to the name. For example, "C:/ads/loja/a.mp3" under
        // "C:/ads" becomes "loja/a.mp3", while "D:/x/b.mp3" becomes "b.mp3".
        if (!r.empty() && *r.begin() != "..") {
            // `generic_string` writes "/" as the separator, so the same file yields the same key
            // on every platform.
            return r.generic_string();
        }
    }
    return fs::path(AArquivo).filename().string();
}

}  // namespace

// Maps each kind of spoken item to the type label its ledger row carries. The label only matters
// for calls.
const char* TipoVeiculacaoFala(TTipoFala ATipo, const std::string& AEtiqueta) {
    switch (ATipo) {
        case TTipoFala::tfHoraCerta:
            return kVeicHora;
        case TTipoFala::tfClima:
            return kVeicClima;
        case TTipoFala::tfFechamento:
            return kVeicFechamento;
        case TTipoFala::tfMensagem:
            return kVeicMensagem;
        case TTipoFala::tfData:
            return kVeicData;
        case TTipoFala::tfNoticia:
            return kVeicNoticia;
        case TTipoFala::tfChamada:
            break;
    }
    // Calls, and any value without a case above, are told apart only by their label:
    // `kEtiquetaLivre` gives free speech, and every other label gives a call.
    return AEtiqueta == kEtiquetaLivre ? kVeicFalaLivre : kVeicChamada;
}

void TPrograma::CarregarAgenda() {
    FRegras.Carregar(FConfig->Mensagens);
}

// `AForcar` is passed through unchanged. `AplicarProgramacao` passes true after settings change.
void TPrograma::ConferirAgenda(bool AForcar) {
    FRegras.Conferir(FConfig->Mensagens, AForcar);
}

// Builds the ledger row for a file that starts, or fails to start, on `APlayer`. `TocarArquivo`
// calls it either way.
TVeiculacao TPrograma::LinhaArquivo(const TPlayer& APlayer,
                                    const std::string& AArquivo,
                                    bool AIntervalo) {
    TVeiculacao v;
    const bool vinheta = FFilaProg.TocandoVinheta();
    // Outside a break the file is music. Inside a break it is a vinheta while the queue reports
    // one playing, and an advertisement otherwise.
    v.Tipo = !AIntervalo ? kVeicMusica : vinheta ? kVeicVinheta : kVeicPropaganda;
    // Music and advertisements are keyed relative to their folders, and vinhetas by file name
    // alone. The advertisement key is the same one `PropagandaPermitida` and `SituacaoPropagandas`
    // build, so the rows and the counts line up.
    v.Arquivo = !AIntervalo ? RelativoA(AArquivo, FConfig->PastaMusicas)
                : vinheta   ? fs::path(AArquivo).filename().string()
                            : RelativoA(AArquivo, FConfig->PastaPropagandas);
    if (v.Tipo == kVeicPropaganda) {
        // Only advertisements carry a campaign, looked up by that relative key.
        v.Campanha = FRegras.CampanhaDe(v.Arquivo);
    }
    v.Inicio = Agora();
    // The level it plays at, not the player's at this instant: an item that
    // fades in starts from silence.
    v.Volume = FNiveis ? FNiveis->VolumeDe(APlayer) : APlayer.Volume();
    // Linear gain is stored as decibels, 20·log10(gain): 0.5 gives about -6.02 dB and 2.0 about
    // +6.02 dB. A gain of zero or below is stored as 0 and is never passed to log10.
    v.GanhoDb = APlayer.Ganho() > 0 ? 20.0 * std::log10(APlayer.Ganho()) : 0;
    return v;
}

// Asks the rules whether this advertisement may go on air now. Its past starts are handed over as
// a callback that reads the ledger rows keyed "type:relative path".
bool TPrograma::PropagandaPermitida(const std::string& AArquivo, int AJaNoIntervalo) {
    const std::string chave = RelativoA(AArquivo, FConfig->PastaPropagandas);
    const double agora = Agora();
    return FRegras.PropagandaPermitida(chave, agora, [&] {
        std::vector<double> inicios =
            FVeiculacoes->Inicios(std::string(kVeicPropaganda) + ":" + chave);
        // What this break already holds counts as on air now.
        inicios.insert(inicios.end(), static_cast<std::size_t>(AJaNoIntervalo), agora);
        return inicios;
    });
}

// The ledger key uses the text as it is spoken, after the company name and gender are applied, not
// the stored template.
bool TPrograma::MensagemPermitida(const std::string& ATexto) {
    return FRegras.MensagemPermitida(ATexto, Agora(), [&] {
        const std::string falado =
            AplicarEmpresa(ATexto, FConfig->NomeEmpresa, FConfig->GeneroEmpresa);
        return FVeiculacoes->Inicios(std::string(kVeicMensagem) + ":" + falado);
    });
}

// Returns today's closing time in minutes since midnight, so 18:00 is 1080. A day marked closed
// gives -1. A day with no entry in the schedule falls back to the closing time in the
// configuration.
int TPrograma::MinutoFechamentoHoje() const {
    if (const auto dia = HorarioDoDia(FRegras.Agenda().Horario, SoData(FDep.Relogio.Agora()))) {
        return dia->Fechado ? -1 : dia->Fecha;
    }
    return FConfig->MinutoFechamento();
}

// Starts the programme only in the exact minute the schedule opens today, for example 480 for
// 08:00. A closed day or a day with no entry never starts it here.
void TPrograma::VerificarAbertura(int AMinuto) {
    const auto dia = HorarioDoDia(FRegras.Agenda().Horario, SoData(FDep.Relogio.Agora()));
    if (!dia || dia->Fechado || AMinuto != dia->Abre) {
        return;
    }
    // Playback already running is left alone, so a second call in the same minute does not restart
    // it.
    if (FExec.EmReproducao) {
        return;
    }
    if (FFilaProg.Musicas().empty()) {
        GravarLog("ABERTURA", "horario de abertura, mas nao ha musicas para tocar");
        return;
    }
    GravarLogFmt("ABERTURA",
                 "horario de abertura (%02d:%02d): a programacao comeca",
                 dia->Abre / 60,
                 dia->Abre % 60);
    Tocar();
}

// A failure is logged and rethrown as `TErroComando`, carrying a message meant for the user.
void TPrograma::SalvarAgenda(const TAgenda& AAgenda) {
    try {
        FRegras.Salvar(AAgenda, FConfig->Mensagens);
    } catch (const std::exception& e) {
        GravarLogFmt("ERRO", "agenda.ini nao foi salvo: %s", e.what());
        throw TErroComando(std::string("Não foi possível salvar a agenda: ") + e.what());
    }
}

// Read errors from the history file reach the caller only as `TErroComando`.
std::vector<TVeiculacao> TPrograma::Veiculacoes(const TFiltroHistorico& AFiltro) const {
    try {
        return ConsultarHistorico(CaminhoHistorico(), AFiltro);
    } catch (const std::exception& e) {
        throw TErroComando(std::string("Não foi possível ler o histórico: ") + e.what());
    }
}

// Returns one entry for each advertisement in the current list. `VezesHoje` counts the ledger
// starts at or after today's midnight: `SoData` drops the fraction, so a moment of 10.75 days
// counts starts from 10.0 on.
std::vector<TSituacaoPropaganda> TPrograma::SituacaoPropagandas() const {
    std::vector<TSituacaoPropaganda> r;
    const double agora = Agora();
    const double hoje = SoData(agora);
    for (const auto& arquivo : FFilaProg.Propagandas()) {
        TSituacaoPropaganda s;
        s.Arquivo = RelativoA(arquivo, FConfig->PastaPropagandas);
        const auto& inicios = FVeiculacoes->Inicios(std::string(kVeicPropaganda) + ":" + s.Arquivo);
        s.VezesHoje = static_cast<int>(
            std::count_if(inicios.begin(), inicios.end(), [&](double T) { return T >= hoje; }));
        const auto& propagandas = FRegras.Agenda().Propagandas;
        if (const auto it = propagandas.find(s.Arquivo); it != propagandas.end()) {
            s.Campanha = it->second.Campanha;
            s.Situacao = TextoSituacao(it->second, agora, inicios);
        } else {
            s.Situacao = "Sem agenda: toca no rodízio";
        }
        r.push_back(std::move(s));
    }
    return r;
}

}  // namespace ljsn
