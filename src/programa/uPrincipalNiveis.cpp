// Transitions and levels: per-tick volumes, crossfades, fades, transport.
#include <algorithm>

#include "audio/uDuracao.h"
#include "comum/uTexto.h"
#include "plataforma/uLog.h"
#include "programa/uPrincipal.h"

namespace ljsn {

// The outgoing title is copied before TocarProxima, so the log line can name both it and the title
// TocarProxima leaves in FMostrado.Titulo. The transition is begun on FNiveis first, so the next
// item starts inside it.
void TPrograma::IniciarTransicao(std::int32_t AMs) {
    const std::string anterior = FMostrado.Titulo;
    FNiveis->ComecarTransicao(AMs);
    TocarProxima();
    GravarLogFmt("TRANSICAO", "de \"%s\" para \"%s\" em %d ms", anterior, FMostrado.Titulo, AMs);
}

void TPrograma::IniciarEntrada() {
    // The fade-in length comes from DuracaoTransicao with the next file's known duration, the same
    // call ProximoItem uses for its crossfade.
    FNiveis->ComecarEntrada(FNiveis->DuracaoTransicao(0, FDuracoes->Conhecida(ProximoArquivo())));
}

// Called each tick with AFator. The output level stays 1.0 unless something is playing and no stop
// is waiting for the announcer. FimDoItem receives a lambda that gives the next file's known
// duration, or nullopt when there is no next file.
void TPrograma::AtualizarNiveis(double AFator) {
    double saida = 1.0;
    if (FExec.EmReproducao && !FExec.PararAposLocutor) {
        const auto fim = FNiveis->FimDoItem([this]() -> std::optional<std::int32_t> {
            const std::string proximo = ProximoArquivo();
            if (proximo.empty()) {
                return std::nullopt;
            }
            return FDuracoes->Conhecida(proximo);
        });
        // A negative Transicao means no transition is due on this tick.
        if (fim.Transicao >= 0) {
            IniciarTransicao(fim.Transicao);
            // TocarProxima inside IniciarTransicao may have ended playback. In that case the
            // levels are left as they are for this tick.
            if (!FExec.EmReproducao) {
                return;
            }
        }
        saida = fim.Saida;
    }
    FNiveis->Aplicar(AFator, saida);
}

void TPrograma::PrepararGanho(const std::string& AArquivo, bool AIntervalo) {
    // This stays nullopt while automatic volume is off, so FNiveis prepares the gain with no
    // measurement.
    std::optional<double> medida;
    if (FConfig->VolumeAutomatico) {
        // Never measured here: that reads the whole file, and a file on a
        // slow share would hold the music. Unmeasured, it starts as it is and
        // its gain follows when the worker delivers it (GanhoMedido).
        medida = FVolumeAuto->Medida(AArquivo);
        if (medida) {
            DefinirReferenciaSeFalta(AArquivo, AIntervalo, *medida);
        } else {
            // This asks the measuring worker to take this file first, so GanhoMedido arrives
            // sooner.
            FVolumeAuto->Priorizar(AArquivo);
        }
    }
    FNiveis->PrepararGanho(medida);
}

void TPrograma::DefinirReferenciaSeFalta(const std::string& AArquivo,
                                         bool AIntervalo,
                                         double ALoudness) {
    // A reference of -999 or lower means none is set yet. A loudness at or below -999 is not taken
    // as one. Items played as intervals never set it.
    if (!AIntervalo && FConfig->ReferenciaVolume <= -999 && ALoudness > -999) {
        // The first music measured sets the level everything else follows.
        FConfig->ReferenciaVolume = ALoudness;
        FConfig->ReferenciaNome = NomeExibicao(AArquivo);
        FSalvamento->Salvar();  // a failure is logged and tried again; the music still starts
    }
}

// This receives a measurement from the worker. A file that is on air may set the missing
// reference: any category other than music counts as an interval. The displayed type is refreshed
// only when FNiveis reports that it used the gain.
void TPrograma::GanhoMedido(const std::string& AArquivo, double ALoudness) {
    if (!FConfig->VolumeAutomatico) {
        return;
    }
    for (TPlayer* p : FNiveis->NoAr()) {
        if (p != nullptr && p->Aberto() && p->Arquivo() == AArquivo) {
            DefinirReferenciaSeFalta(
                AArquivo, p->Categoria() != TCategoriaAudio::caMusica, ALoudness);
        }
    }
    if (FNiveis->GanhoMedido(AArquivo, ALoudness)) {
        AtualizarTipo();
    }
}

void TPrograma::Posicionar(std::int32_t AMs) {
    // Seeking is ignored while the news block is on air or the current player is stopped.
    if (Bloco().NoAr || FNiveis->Atual().Estado() == TEstadoPlayer::epParado) {
        return;
    }
    FNiveis->Atual().Posicionar(AMs);
    FMostrado.Posicao = FNiveis->Atual().Posicao();
    FDep.Visao.MostrarTempos(FMostrado.Posicao, FMostrado.Duracao);
}

bool TPrograma::EstaPausado() const {
    // A paused news block counts as paused even though its player holds nothing.
    return FNiveis->Atual().Estado() == TEstadoPlayer::epPausado || Bloco().Pausado;
}

bool TPrograma::EstaTocando() const {
    return FExec.EmReproducao && !EstaPausado();
}

void TPrograma::Tocar() {
    const TEstadoPlayer estado = FNiveis->Atual().Estado();
    if (estado == TEstadoPlayer::epPausado) {
        FNiveis->Atual().Continuar();
        AtualizarTipo();
        AnotarPausa();
        return;
    }
    if (estado == TEstadoPlayer::epTocando) {
        return;
    }
    // Pausar toggles, so on a paused news block this resumes it: the next music follows.
    if (Bloco().Pausado) {
        Pausar();
        return;
    }
    if (Bloco().NoAr) {
        InterromperNoticias();
        TocarProxima();
        return;
    }
    // With no music configured, the settings are opened instead of playing.
    if (FFilaProg.Musicas().empty()) {
        FDep.Visao.AbrirConfiguracoes();
        return;
    }
    if (FFilaProg.LinhaSelecionada() >= 0) {
        TocarMusica(FFilaProg.LinhaSelecionada());
    } else {
        TocarProxima();
    }
}

// This acts like Tocar but ignores the selected row. With no music it throws TErroComando instead
// of opening the settings.
void TPrograma::Retomar() {
    if (EstaPausado()) {
        Pausar();
    } else if (FNiveis->Atual().Estado() != TEstadoPlayer::epTocando) {
        if (FFilaProg.Musicas().empty()) {
            throw TErroComando("Nenhuma música configurada no programa.");
        }
        TocarProxima();
    }
}

void TPrograma::Pausar() {
    // The fade-out and fade-in are cancelled first, so no toggle leaves a crossfade half done.
    FNiveis->EncerrarSaida();
    FNiveis->CancelarEntrada();
    if (Bloco().Pausado) {
        Bloco().Pausado = false;
        GravarLog("COMANDO", "continuar: depois das noticias, a proxima musica");
        if (FConfig->TransicaoSegundos > 0) {
            IniciarEntrada();
        }
        TocarProxima();
    } else if (Bloco().NoAr) {
        InterromperNoticias();
        Bloco().Pausado = true;
        GravarLog("COMANDO", "pausado no meio das noticias: leitura interrompida");
        FDep.Visao.MostrarTemposVazios();
    } else {
        const TEstadoPlayer estado = FNiveis->Atual().Estado();
        if (estado == TEstadoPlayer::epTocando) {
            FNiveis->Atual().Pausar();
        } else if (estado == TEstadoPlayer::epPausado) {
            FNiveis->Atual().Continuar();
        }
    }
    // Automatic announcements are dropped whenever the programme is not playing after the toggle.
    if (!EstaTocando()) {
        FLocutor->DescartarAutomaticas();
    }
    if (FExec.EmReproducao) {
        AtualizarTipo();
    }
    AtualizarStatus();
    AnotarPausa();
}

void TPrograma::AnotarPausa() {
    // A paused programme is not playing: a crash now resumes nothing.
    if (EstaPausado()) {
        FMarca.Parado(false);
    } else if (const std::string musica = FFilaProg.MusicaAtual();
               EstaTocando() && !musica.empty()) {
        FMarca.Tocando(musica);
    }
}

void TPrograma::Parar() {
    // The current airing is closed with a reason: closing time when FExec.Fechando is set,
    // otherwise a plain stop.
    FVeiculacoes->Marcar(nullptr, FExec.Fechando ? kFimFechamento : kFimParada);
    FExec.Origem = kOrigemJanela;
    FNiveis->CancelarEntrada();
    FGuardas.Zerar();
    Bloco().Pausado = false;
    FLocutor->DescartarAutomaticas();
    FExec.EmReproducao = false;
    FFilaProg.NadaNoAr();
    InterromperNoticias();
    FNiveis->EncerrarSaida();
    FNiveis->Atual().Parar();
    FMostrado.Posicao = 0;
    FMostrado.Duracao = 0;
    FDep.Visao.MostrarTipo("●  PARADO", TCorVisao::cvCinza);
    if (!FFilaProg.Musicas().empty()) {
        DefinirTitulo("Pronto para tocar");
    }
    FDep.Visao.MostrarCapa(std::string(), kGlifoMusica);
    FDep.Visao.MostrarTempos(0, 0);
    FDep.Visao.AtualizarLista();
    AtualizarStatus();
    FMarca.Parado(false);
}

void TPrograma::Proxima() {
    if (FExec.EmReproducao) {
        // The item is marked as skipped with the origin of whatever started it, before the origin
        // goes back to the window.
        FVeiculacoes->Marcar(&FNiveis->Atual(), FimPulada(FExec.Origem));
    }
    FExec.Origem = kOrigemJanela;
    ProximoItem();
    // Whoever asked sees the new item at once: its times, not those the last
    // tick read from the item before (news keep the zeros they start with).
    if (!Bloco().NoAr) {
        FMostrado.Duracao = FNiveis->Atual().Duracao();
        FMostrado.Posicao = FNiveis->Atual().Posicao();
    }
}

void TPrograma::ProximoItem() {
    FNiveis->EncerrarSaida();
    FNiveis->CancelarEntrada();
    // Skipping from the news block, paused or not, ends it, resets the news count and goes on to
    // music, with a fade-in if transitions are on.
    if (Bloco().NoAr || Bloco().Pausado) {
        Bloco().Pausado = false;
        InterromperNoticias();
        FFilaProg.ZerarNoticias();
        if (FConfig->TransicaoSegundos > 0) {
            IniciarEntrada();
        }
        TocarProxima();
        return;
    }
    if (FExec.EmReproducao && FNiveis->Atual().Estado() == TEstadoPlayer::epTocando &&
        FConfig->TransicaoSegundos > 0) {
        const std::string proximo = ProximoArquivo();
        if (proximo.empty()) {
            TocarProxima();
            return;
        }
        // A skip crossfades for at most 3000 ms. For example, 5000 ms becomes 3000 ms, while a
        // result of 0 gives a plain cut.
        const std::int32_t l =
            std::min(FNiveis->DuracaoTransicao(0, FDuracoes->Conhecida(proximo)), 3000);
        if (l < 1) {
            TocarProxima();
        } else {
            IniciarTransicao(l);
        }
        return;
    }
    TocarProxima();
}

}  // namespace ljsn
