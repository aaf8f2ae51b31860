/*
 * Keeps the music and advertisement rotations, the counters towards the next break and news, and
 * the queue of break entries. TrocarListas installs new lists without losing the song on air.
 * ComecarMusica and MusicaFalhou move the counters that IntervaloDevido and NoticiasDevidas
 * compare with the settings. MontarIntervalo fills the queue, the programme drains it with
 * Retirar, and ProximoArquivo looks ahead without changing anything. Indexes start at -1, so the
 * first step of a rotation lands on item 0.
 */
#include "programa/uFilaProgramacao.h"

#include <algorithm>

#include "comum/uTexto.h"
#include "plataforma/uLog.h"

namespace ljsn {

namespace {

// The index after AIndice in a rotation of ATamanho (> 0) items.
int Seguinte(int AIndice, std::size_t ATamanho) {
    // From -1 this gives 0. With 3 items, index 2 wraps to 0.
    return (AIndice + 1) % static_cast<int>(ATamanho);
}

}  // namespace

// Fisher–Yates shuffle: i runs from size-1 down to 1, and each item swaps with a position in [0,
// i]. It draws on the seeded member generator, so the same seed gives the same order. Lists of 0
// or 1 items are left unchanged.
void TFilaProgramacao::Embaralhar(std::vector<std::string>& ALista) {
    for (std::size_t i = ALista.size(); i-- > 1;) {
        std::uniform_int_distribution<std::size_t> d(0, i);
        std::swap(ALista[i], ALista[d(FAleatorio)]);
    }
}

void TFilaProgramacao::TrocarListas(TListasLidas AListas, bool AEmbaralhar) {
    FVinhetaAntes = std::move(AListas.VinhetaAntes);
    FVinhetaDepois = std::move(AListas.VinhetaDepois);
    if (AEmbaralhar) {
        Embaralhar(AListas.Musicas);
        Embaralhar(AListas.Propagandas);
    }
    // The song on air must be read before the lists are replaced, because MusicaAtual indexes
    // FMusicas with FIndiceMusica.
    const std::string atual = MusicaAtual();
    // The comparison is made after shuffling, so a reshuffled list of the same advertisements
    // usually counts as changed and drops the queued break.
    const bool mesmasPropagandas = FPropagandas == AListas.Propagandas;
    FMusicas = std::move(AListas.Musicas);
    FPropagandas = std::move(AListas.Propagandas);
    FIndiceMusica = -1;
    FLinhaSelecionada = -1;
    // The song is found again by a case-insensitive match. If it is gone from the new list, the
    // index stays -1 and the next song is the first one.
    if (!atual.empty()) {
        for (std::size_t i = 0; i < FMusicas.size(); ++i) {
            if (IguaisSemCaixa(FMusicas[i], atual)) {
                FIndiceMusica = static_cast<int>(i);
                break;
            }
        }
        FLinhaSelecionada = FIndiceMusica;
    }
    // Changed advertisements restart their rotation and clear the whole queue, including a queued
    // news entry.
    if (!mesmasPropagandas) {
        FIndicePropaganda = -1;
        FFila.clear();
    }
}

// An empty name never counts, so a jingle cleared by DescartarVinheta, or one not found by the
// listing, is skipped.
bool TFilaProgramacao::VinhetaUsavel(const std::string& ACaminho) const {
    return !ACaminho.empty() && (ACaminho == FVinhetaAntes || ACaminho == FVinhetaDepois);
}

void TFilaProgramacao::DescartarVinheta(const std::string& ACaminho) {
    for (std::string* v : {&FVinhetaAntes, &FVinhetaDepois}) {
        if (*v == ACaminho) {
            v->clear();
        }
    }
}

bool TFilaProgramacao::IntervaloDevido(const TConfiguracoes& AConfig) const {
    return !FPropagandas.empty() && FMusicasDesdePropaganda >= AConfig.MusicasEntrePropagandas;
}

int TFilaProgramacao::MontarIntervalo(const TConfiguracoes& AConfig, const TPermitida& APermitida) {
    if (!IntervaloDevido(AConfig)) {
        return -1;
    }
    // The advertisements first: a break with none valid now plays nothing,
    // not its jingles around nothing, and stays due.
    std::vector<std::string> escolhidas;
    // Each pass picks at most one advertisement. A pass that finds none ends the break early, so
    // fewer than PropagandasPorIntervalo may be queued.
    for (int i = 0; i < AConfig.PropagandasPorIntervalo; ++i) {
        bool achou = false;
        // One turn of the rotation at most; those passed over still advance it.
        for (std::size_t k = 0; k < FPropagandas.size(); ++k) {
            FIndicePropaganda = Seguinte(FIndicePropaganda, FPropagandas.size());
            const std::string& p = FPropagandas[static_cast<std::size_t>(FIndicePropaganda)];
            // The count lets APermitida limit repeats: with one advertisement and two per break,
            // the second pass sees 1. Without APermitida every candidate is accepted, so a short
            // rotation repeats within one break.
            const int jaNoIntervalo =
                static_cast<int>(std::count(escolhidas.begin(), escolhidas.end(), p));
            if (!APermitida || APermitida(p, jaNoIntervalo)) {
                escolhidas.push_back(p);
                achou = true;
                break;
            }
        }
        if (!achou) {
            break;
        }
    }
    // Returning here leaves FMusicasDesdePropaganda unchanged, so the next call finds the break
    // still due.
    if (escolhidas.empty()) {
        return 0;
    }
    if (VinhetaUsavel(AConfig.VinhetaAntes)) {
        // The jingles go around the chosen advertisements, behind any entries already in FFila.
        FFila.push_back({AConfig.VinhetaAntes, MARCA_VINHETA});
    }
    for (auto& p : escolhidas) {
        FFila.push_back({std::move(p), 0});
    }
    if (VinhetaUsavel(AConfig.VinhetaDepois)) {
        FFila.push_back({AConfig.VinhetaDepois, MARCA_VINHETA});
    }
    GravarLogFmt("FILA",
                 "intervalo comercial depois de %d musica(s) (regra: a cada %d): %d arquivo(s)",
                 FMusicasDesdePropaganda,
                 AConfig.MusicasEntrePropagandas,
                 ArquivosNaFila());
    FMusicasDesdePropaganda = 0;
    // The count covers the whole queue, not just this break, except a news entry. A news entry
    // plus jingle, two advertisements and jingle gives 4.
    return static_cast<int>(ArquivosNaFila());
}

bool TFilaProgramacao::NoticiasNaFila() const {
    return std::any_of(
        FFila.begin(), FFila.end(), [](const TEntrada& e) { return e.Marca == MARCA_NOTICIAS; });
}

std::ptrdiff_t TFilaProgramacao::ArquivosNaFila() const {
    return std::count_if(
        FFila.begin(), FFila.end(), [](const TEntrada& e) { return e.Marca != MARCA_NOTICIAS; });
}

// The queue must not be empty: callers check FilaVazia first.
TFilaProgramacao::TEntrada TFilaProgramacao::Retirar() {
    TEntrada e = std::move(FFila.front());
    FFila.pop_front();
    return e;
}

int TFilaProgramacao::SeguinteMusica() const {
    return FMusicas.empty() ? -1 : Seguinte(FIndiceMusica, FMusicas.size());
}

// AIndice becomes both the rotation position and the list's selection.
const std::string& TFilaProgramacao::ComecarMusica(int AIndice) {
    FIndiceMusica = AIndice;
    FLinhaSelecionada = AIndice;
    ++FMusicasDesdePropaganda;
    ++FMusicasDesdeNoticias;
    FNoAr = TItemFila::ifMusica;
    return FMusicas[static_cast<std::size_t>(AIndice)];
}

// Called after ComecarMusica for a song that did not play; it undoes only the two counters, and
// FNoAr and the index stay as set.
void TFilaProgramacao::MusicaFalhou() {
    --FMusicasDesdePropaganda;
    --FMusicasDesdeNoticias;
}

// Looks ahead in the order of play: a queued entry first (the news block gives empty), then
// nothing while news is ready, then the next song, or when a break is due its opening jingle or
// next advertisement. This check does not use APermitida, so it may name an advertisement that
// MontarIntervalo would skip.
std::string TFilaProgramacao::ProximoArquivo(const TConfiguracoes& AConfig,
                                             bool ANoticiasProntas) const {
    if (!FFila.empty()) {
        const TEntrada& e = FFila.front();
        return e.Marca == MARCA_NOTICIAS ? std::string() : e.Texto;
    }
    if (ANoticiasProntas) {
        return {};
    }
    if (!IntervaloDevido(AConfig)) {
        return ProximaMusica();
    }
    if (VinhetaUsavel(AConfig.VinhetaAntes)) {
        return AConfig.VinhetaAntes;
    }
    return ProximaPropaganda();
}

std::string TFilaProgramacao::ProximaPropaganda() const {
    // Looks at the next advertisement without moving FIndicePropaganda.
    return FPropagandas.empty() ? std::string()
                                : FPropagandas[static_cast<std::size_t>(
                                      Seguinte(FIndicePropaganda, FPropagandas.size()))];
}

std::string TFilaProgramacao::ProximaMusica() const {
    return FMusicas.empty() ? std::string() : FMusicas[static_cast<std::size_t>(SeguinteMusica())];
}

std::string TFilaProgramacao::MusicaAtual() const {
    // The bounds check covers -1 and an index left over from a longer list.
    if (FIndiceMusica >= 0 && FIndiceMusica < static_cast<int>(FMusicas.size())) {
        return FMusicas[static_cast<std::size_t>(FIndiceMusica)];
    }
    return {};
}

void TFilaProgramacao::SelecionarLinha(int ALinha) {
    // A line out of range clears the selection. For an empty list this is every line.
    FLinhaSelecionada = (ALinha >= 0 && ALinha < static_cast<int>(FMusicas.size())) ? ALinha : -1;
}

}  // namespace ljsn
