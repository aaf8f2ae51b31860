/*
 * Tracks each item on air to write its history row and to count when advertisements and messages
 * started. Comecar opens a row per player. Acompanhar polls the players each tick and closes a row
 * once its player stops or moves to another file, and Fechar decides between a full play, an
 * interruption or a given reason. A spoken text runs alongside as FFala and times how long each
 * open advertisement was talked over. Counts from the history file are read on a jthread and
 * posted back through FVivo.
 */
#include "programa/uVeiculacoes.h"

#include <algorithm>

#include "comum/uRelogio.h"
#include "plataforma/uLog.h"

namespace ljsn {

namespace {

// A natural end leaves at most this much of the file unheard: the last tick
// before the end and the decoder's tail.
constexpr std::int32_t kFolgaFimMs = 3000;

}  // namespace

TVeiculacoes::TVeiculacoes(THistorico* AHistorico, std::function<double()> AAgora)
    : FHistorico(AHistorico), FAgora(std::move(AAgora)) {}

// Nulling the shared pointer first makes a seeding callback that arrives later do nothing; then
// the thread is joined.
TVeiculacoes::~TVeiculacoes() {
    *FVivo = nullptr;
    AguardarSemeador();
}

void TVeiculacoes::AguardarSemeador() {
    if (FSemeador.joinable()) {
        FSemeador.join();
    }
}

void TVeiculacoes::SemearDoHistorico(double ADesde, TFilaPrincipal& AFila) {
    // Nothing starts while a seeding thread is still joinable, that is, started and not yet joined
    // by AguardarSemeador.
    if (FHistorico == nullptr || FSemeador.joinable()) {
        return;
    }
    FSemeador = std::jthread(
        [historico = FHistorico, ADesde, vivo = std::weak_ptr<TVeiculacoes*>(FVivo), &AFila] {
            historico->Esvaziar();
            std::map<std::string, std::vector<double>> inicios;
            // On a failed read, nothing is posted, so only this run's counts remain.
            try {
                inicios = ContarDesde(historico->Arquivo(), ADesde);
            } catch (const std::exception& e) {
                GravarLogFmt("ERRO", "historico: contagens de hoje nao lidas (%s)", e.what());
                return;
            }
            AFila.Postar([vivo, inicios = std::move(inicios)]() mutable {
                if (auto p = vivo.lock(); p && *p != nullptr) {
                    (*p)->Semear(std::move(inicios));
                }
            });
        });
}

void TVeiculacoes::Contar(const TVeiculacao& ALinha) {
    if (ALinha.Tipo == kVeicPropaganda || ALinha.Tipo == kVeicMensagem) {
        // Keys are the type, a colon, then the file. Starts earlier than SoData of the new start
        // are dropped.
        auto& inicios = FInicios[ALinha.Tipo + ":" + ALinha.Arquivo];
        inicios.push_back(ALinha.Inicio);
        // Only today's and the last hour's count; a week-long run keeps little.
        const double limite = SoData(ALinha.Inicio);
        std::erase_if(inicios, [&](double T) { return T < limite; });
    }
}

void TVeiculacoes::Comecar(TPlayer* APlayer, TVeiculacao ALinha) {
    // A player holds one item at a time, so its previous row is closed with its marked reason
    // before the new row opens.
    for (auto it = FAbertas.begin(); it != FAbertas.end();) {
        if (it->Player == APlayer) {
            Fechar(*it, it->Motivo);
            it = FAbertas.erase(it);
        } else {
            ++it;
        }
    }
    Contar(ALinha);
    TAberta a;
    a.Player = APlayer;
    a.Arquivo = APlayer->Arquivo();
    a.Inicio = ALinha.Inicio;
    a.DuracaoMs = ALinha.DuracaoMs;
    a.Propaganda = ALinha.Tipo == kVeicPropaganda;
    // An advertisement starting while a text is already being spoken begins its talked-over time
    // at once.
    if (a.Propaganda && FFala) {
        a.LocucaoDesde = ALinha.Inicio;  // begins under a text already on air
    }
    if (FHistorico != nullptr) {
        a.Chave = FHistorico->Abrir(ALinha);
    }
    FAbertas.push_back(std::move(a));
}

void TVeiculacoes::Falhou(TVeiculacao ALinha) {
    if (FHistorico == nullptr) {
        return;
    }
    // A file that failed is recorded as a row opened and closed at once, with nothing heard.
    const std::uint64_t chave = FHistorico->Abrir(ALinha);
    FHistorico->Fechar(chave, ALinha.Inicio, 0, kFimErroLeitura);
}

void TVeiculacoes::Marcar(TPlayer* APlayer, const std::string& AMotivo) {
    for (auto& a : FAbertas) {
        // A null player marks every open row. A row keeps the first reason it was given.
        if ((APlayer == nullptr || a.Player == APlayer) && a.Motivo.empty()) {
            a.Motivo = AMotivo;
        }
    }
}

void TVeiculacoes::Acompanhar() {
    for (auto it = FAbertas.begin(); it != FAbertas.end();) {
        TPlayer& p = *it->Player;
        // A player reopened on another file counts as stopped for this row. The heard position
        // only grows, and an unknown duration is taken from the player.
        const bool mesmo = p.Aberto() && p.Arquivo() == it->Arquivo;
        const TEstadoPlayer estado = mesmo ? p.Estado() : TEstadoPlayer::epParado;
        if (estado != TEstadoPlayer::epParado) {
            it->OuvidoMs = std::max(it->OuvidoMs, p.Posicao());
            if (it->DuracaoMs <= 0) {
                it->DuracaoMs = p.Duracao();
            }
            ++it;
            continue;
        }
        std::string motivo = it->Motivo;
        // Without a given reason, a read error on the same file names the end.
        if (motivo.empty() && mesmo && !p.ErroLeitura().empty()) {
            motivo = kFimErroLeitura;
        }
        Fechar(*it, motivo);
        it = FAbertas.erase(it);
    }
}

void TVeiculacoes::Fechar(TAberta& AAberta, const std::string& AMotivo) {
    std::string motivo = AMotivo;
    std::int32_t ouvido = AAberta.OuvidoMs;
    if (motivo.empty()) {
        // Nobody cut it: it ran to its end, unless it stopped well before.
        if (AAberta.DuracaoMs <= 0 || ouvido >= AAberta.DuracaoMs - kFolgaFimMs) {
            motivo = kFimInteira;
            ouvido = std::max(ouvido, AAberta.DuracaoMs);
        } else {
            motivo = kFimInterrompido;
        }
    }
    const double agora = FAgora();
    // The talk-over is closed before writing. Times are fractions of a day, converted to rounded
    // milliseconds.
    FimDaLocucao(AAberta, agora);
    if (FHistorico != nullptr) {
        FHistorico->Fechar(AAberta.Chave,
                           agora,
                           ouvido,
                           motivo,
                           static_cast<std::int32_t>(AAberta.LocucaoDias * kMsPorDia + 0.5));
    }
}

void TVeiculacoes::FimDaLocucao(TAberta& AAberta, double AAgora) {
    if (AAberta.LocucaoDesde) {
        AAberta.LocucaoDias += std::max(0.0, AAgora - *AAberta.LocucaoDesde);
        AAberta.LocucaoDesde.reset();
    }
}

void TVeiculacoes::Etiquetar(const std::string& AArquivo, const TTagsAudio& ATags) {
    if (FHistorico == nullptr) {
        return;
    }
    for (const auto& a : FAbertas) {
        if (a.Arquivo == AArquivo) {
            FHistorico->Etiquetar(a.Chave, ATags.Titulo, ATags.Artista, ATags.Album, ATags.Isrc);
        }
    }
}

void TVeiculacoes::FalaComecou(TVeiculacao ALinha) {
    // A new text first closes the previous one as stopped.
    FalaTerminou(false);
    Contar(ALinha);
    FInicioFala = ALinha.Inicio;
    // A paid advertisement talked over says so on its row.
    for (auto& a : FAbertas) {
        if (a.Propaganda) {
            a.LocucaoDesde = ALinha.Inicio;
        }
    }
    if (FHistorico != nullptr) {
        FFala = FHistorico->Abrir(ALinha);
    } else {
        FFala = 0;
    }
}

void TVeiculacoes::FalaTerminou(bool ACompleta) {
    // FFala is set to 0 even without a history, so the talk-over accounting still runs until this
    // reset.
    if (!FFala) {
        return;
    }
    const double agora = FAgora();
    for (auto& a : FAbertas) {
        FimDaLocucao(a, agora);
    }
    if (FHistorico != nullptr) {
        FHistorico->Fechar(
            *FFala,
            agora,
            static_cast<std::int32_t>(std::max(0.0, agora - FInicioFala) * kMsPorDia),
            ACompleta ? kFimInteira : kFimParada);
    }
    FFala.reset();
}

bool TVeiculacoes::PropagandaNoAr() const {
    // True only when an advertisement's player is still on its own file and playing.
    return std::any_of(FAbertas.begin(), FAbertas.end(), [](const TAberta& A) {
        return A.Propaganda && A.Player->Aberto() && A.Player->Arquivo() == A.Arquivo &&
               A.Player->Estado() == TEstadoPlayer::epTocando;
    });
}

void TVeiculacoes::FecharTudo(const std::string& AMotivo) {
    for (auto& a : FAbertas) {
        // The last position is read from the live player. Rows already marked keep their reason,
        // and the spoken text closes last as stopped.
        if (a.Player->Aberto() && a.Player->Arquivo() == a.Arquivo) {
            a.OuvidoMs = std::max(a.OuvidoMs, a.Player->Posicao());
        }
        Fechar(a, a.Motivo.empty() ? AMotivo : a.Motivo);
    }
    FAbertas.clear();
    FalaTerminou(false);
}

void TVeiculacoes::Semear(std::map<std::string, std::vector<double>> AInicios) {
    // What this run already counted stays.
    for (auto& [chave, inicios] : FInicios) {
        // Starts counted by this run are appended to the history's list for the same key.
        auto& s = AInicios[chave];
        s.insert(s.end(), inicios.begin(), inicios.end());
    }
    FInicios = std::move(AInicios);
}

const std::vector<double>& TVeiculacoes::Inicios(const std::string& AChave) const {
    // An unknown key gets a shared empty list, so the returned reference stays valid.
    static const std::vector<double> kNenhum;
    const auto it = FInicios.find(AChave);
    return it != FInicios.end() ? it->second : kNenhum;
}

}  // namespace ljsn
