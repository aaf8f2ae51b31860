// The programme queue: lists in, the break and the news due, and starting
// each item on the players.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "comum/uTexto.h"
#include "plataforma/uLog.h"
#include "programa/uPrincipal.h"

namespace fs = std::filesystem;

namespace ljsn {

// Only exactly one takes the singular: 0 gives "0 músicas".
std::string TextoMusicas(int AQuantas) {
    return AQuantas == 1 ? std::string("1 música") : std::to_string(AQuantas) + " músicas";
}

// Returns the file name without folder or extension: "C:/m/Song.mp3" gives "Song".
std::string NomeExibicao(const std::string& ACaminho) {
    return fs::path(ACaminho).stem().string();
}

void TPrograma::PedirListas(bool ATocarDepois) {
    // The play-after-listing wish only accumulates here: a later request with false does not
    // cancel an earlier true. `ListasLidas` is where it is cleared.
    FArranque.TocarAoListar = FArranque.TocarAoListar || ATocarDepois;
    FListador->Pedir({FConfig->PastaMusicas,
                      FConfig->PastaPropagandas,
                      FConfig->IncluirSubpastas,
                      FConfig->VinhetaAntes,
                      FConfig->VinhetaDepois});
}

void TPrograma::RecarregarListas() {
    PedirListas(false);
}

// Takes the lists from the folder reader. It logs what was refused, swaps the lists into the
// queue, starts reading lengths for the vinhetas, advertisements and music, and queues the volume
// analysis. The startup steps run once, on the first result.
void TPrograma::ListasLidas(TListasLidas AListas) {
    for (const auto& recusa : AListas.Recusas) {
        GravarLog("CONFIG", recusa);
    }
    FFilaProg.TrocarListas(std::move(AListas), FConfig->Aleatorio);
    const auto& musicas = FFilaProg.Musicas();
    const auto& propagandas = FFilaProg.Propagandas();
    if (musicas.empty()) {
        DefinirTitulo("Clique na engrenagem para escolher a pasta de músicas");
    }
    FDuracoes->Ler({FFilaProg.VinhetaAntes(), FFilaProg.VinhetaDepois()}, propagandas, musicas);
    if (FConfig->VolumeAutomatico) {
        FVolumeAuto->Analisar(musicas);
        FVolumeAuto->Analisar(propagandas);
    }
    AtualizarStatus();
    FDep.Visao.AtualizarLista();
    if (!FArranque.ListasProntas) {
        FArranque.ListasProntas = true;
        GravarLogFmt("INICIO",
                     "musicas: %d | propagandas: %d (a cada %d musica(s), %d por intervalo) | "
                     "transicao: %d s | noticias: %s",
                     musicas.size(),
                     propagandas.size(),
                     FConfig->MusicasEntrePropagandas,
                     FConfig->PropagandasPorIntervalo,
                     FConfig->TransicaoSegundos,
                     FConfig->NoticiasAtivas ? FormatarOuFormato("a cada %d musica(s), %d por vez",
                                                                 FConfig->NoticiasCadaMusicas,
                                                                 FConfig->NoticiasQuantidade)
                                             : std::string("desligadas"));
        // The phone server's start error stays where the next-item text is,
        // as it did before the lists were in.
        if (!FMostrado.ErroCelular.empty()) {
            FMostrado.TextosStatus[3] = FMostrado.ErroCelular;
            FDep.Visao.MostrarStatus(FMostrado.TextosStatus);
        }
        // The command line's switch waited for the lists (/tocarpausar needs
        // songs to play).
        if (FArranque.AcaoInicial != 0) {
            // `std::exchange` clears the pending action before running it, so it runs at most
            // once.
            ExecutarAcao(std::exchange(FArranque.AcaoInicial, 0));
        }
        TocarAoComecar();
    }
    // The flag is cleared whatever happens next. Playback starts only if songs exist, the run flag
    // is set, no news is on air and the current player is stopped, so a listing mid-song does not
    // cut the song.
    if (std::exchange(FArranque.TocarAoListar, false) && !musicas.empty() && FExec.EmReproducao &&
        !Bloco().NoAr && FNiveis->Atual().Estado() == TEstadoPlayer::epParado) {
        TocarProxima();
    }
}

// Starts whatever comes next. With an empty queue it first builds a break, then takes entries in
// order: a non-news entry starts as a break item, and a news marker starts the news. When the news
// cannot start, the loop takes the following entry; once the queue is empty, the next song plays.
void TPrograma::TocarProxima() {
    if (FFilaProg.Musicas().empty()) {
        // Advertisements never play without music.
        FExec.EmReproducao = false;
        AtualizarStatus();
        return;
    }
    if (FFilaProg.FilaVazia()) {
        MontarIntervalo();
    }
    while (true) {
        if (FFilaProg.FilaVazia()) {
            TocarMusica(FFilaProg.SeguinteMusica());
            return;
        }
        const TFilaProgramacao::TEntrada entrada = FFilaProg.Retirar();
        if (entrada.Marca != MARCA_NOTICIAS) {
            FFilaProg.ComecarIntervalo(entrada.Marca);
            FExec.EmReproducao = true;
            TocarArquivo(entrada.Texto, true);
            AtualizarStatus();
            return;
        }
        if (IniciarNoticias()) {
            return;
        }
        GravarLog("NOTICIAS", "estavam na fila, mas nao ha noticia para ler agora: segue a fila");
    }
}

void TPrograma::RegistrarEspera() {
    GravarLogFmt("ERRO",
                 "nenhuma musica abre (%d tentativa(s) seguida(s), pasta %s): nova tentativa a "
                 "cada %d s",
                 FGuardas.FalhasSeguidas(),
                 FConfig->PastaMusicas,
                 static_cast<int>(TGuardas::kEsperaSemMusicaMs / 1000));
}

void TPrograma::MontarIntervalo() {
    const TConfiguracoes& c = *FConfig;
    // Whether news is due is read before any news is queued.
    const bool devidas = FFilaProg.NoticiasDevidas(c);
    if (NoticiasProntas()) {
        FFilaProg.AdicionarNoticias();
        GravarLogFmt("FILA",
                     "noticias depois de %d musica(s) (regra: a cada %d)",
                     FFilaProg.MusicasDesdeNoticias(),
                     c.NoticiasCadaMusicas);
    } else if (devidas) {
        GravarLogFmt("NOTICIAS",
                     "era a vez das noticias (%d musicas), mas nao ha noticia para ler: entram "
                     "assim que chegar noticia (proxima busca as %s)",
                     FFilaProg.MusicasDesdeNoticias(),
                     FormatarHoraMinuto(FBuscaNoticias->ProximaBusca()));
    }
    if (devidas) {
        FBuscaNoticias->BuscarSeAcabaram();
    }
    const int montado =
        FFilaProg.MontarIntervalo(c, [this](const std::string& AArquivo, int AJaNoIntervalo) {
            return PropagandaPermitida(AArquivo, AJaNoIntervalo);
        });
    // A break with nothing allowed in it is logged at most once per clock hour.
    // `floor(Agora()*24)` counts hours: 10.51 days gives 252 and 10.52 also 252, so it stays
    // silent, while 10.55 gives 253 and logs again.
    if (montado == 0) {
        // Due at every song until one may play: said once an hour.
        const auto hora = static_cast<std::int64_t>(std::floor(Agora() * 24));
        if (std::exchange(FExec.HoraIntervaloPulado, hora) != hora) {
            GravarLog("AGENDA",
                      "intervalo comercial pulado: nenhuma propaganda pode tocar agora "
                      "(agenda.ini)");
        }
    }
}

void TPrograma::TocarMusica(int AIndice) {
    FExec.EmReproducao = true;
    const bool ok = TocarArquivo(FFilaProg.ComecarMusica(AIndice), false);
    // Success is counted once the song is heard (VigiarReproducao).
    if (!ok) {
        FFilaProg.MusicaFalhou();
        if (FGuardas.MusicaFalhou(static_cast<int>(FFilaProg.Musicas().size()))) {
            RegistrarEspera();
        }
    }
    AtualizarStatus();
}

// Opens `AArquivo` on the current player and returns whether it plays. A file the probe already
// found stalled never reaches `player.Tocar`. Success opens a ledger row with the player's length,
// and failure records a failed row.
bool TPrograma::TocarArquivo(const std::string& AArquivo, bool AIntervalo) {
    TPlayer& player = FNiveis->Atual();
    const bool vinheta = FFilaProg.TocandoVinheta();
    PrepararGanho(AArquivo, AIntervalo);
    player.DefinirCategoria(!AIntervalo ? TCategoriaAudio::caMusica
                            : vinheta   ? TCategoriaAudio::caVinheta
                                        : TCategoriaAudio::caPropaganda);
    // Found stalled while the previous item played: skipped, not waited for.
    const std::string impedimento = FSonda.Impedimento(AArquivo);
    // The length the crossfade already read, so the file is not scanned twice.
    const bool ok = impedimento.empty() && player.Tocar(AArquivo, FDuracoes->Conhecida(AArquivo));
    if (ok) {
        TVeiculacao linha = LinhaArquivo(player, AArquivo, AIntervalo);
        linha.DuracaoMs = player.Duracao();
        FVeiculacoes->Comecar(&player, std::move(linha));
    } else {
        FVeiculacoes->Falhou(LinhaArquivo(player, AArquivo, AIntervalo));
    }
    if (ok && !AIntervalo) {
        // Before the log line: whoever sees the song announced can rely on
        // a restart resuming it.
        FMarca.Tocando(AArquivo);
    }
    if (FConfig->VolumeAutomatico) {
        // Measure what plays next before it is needed: the next
        // advertisement, then (first in the queue) the next music.
        for (const std::string& proximo :
             {FFilaProg.ProximaPropaganda(), FFilaProg.ProximaMusica()}) {
            if (!proximo.empty()) {
                FVolumeAuto->Priorizar(proximo);
            }
        }
    }
    AtualizarTipo();
    DefinirTitulo(NomeExibicao(AArquivo));
    FDep.Visao.MostrarCapa(AArquivo,
                           !AIntervalo ? kGlifoMusica
                           : vinheta   ? kGlifoVinheta
                                       : kGlifoPropaganda);
    // The tag line and cover follow once read off the main thread.
    FMostrado.Info.clear();
    if (impedimento.empty()) {
        FLeitorTags->Pedir(AArquivo);  // not a file that stalls: the reader would wait on it
    }
    // `nome` drops the folder and keeps the extension, unlike the displayed title.
    const std::string nome = fs::path(AArquivo).filename().string();
    if (!ok) {
        DefinirTitulo(FMostrado.Titulo + "  (erro ao abrir o arquivo)");
        if (vinheta) {
            // Until the next listing looks at it again.
            FFilaProg.DescartarVinheta(AArquivo);
        }
        FSonda.MarcarPulado(!impedimento.empty());
        // `RegistrarFalha` returns whether this failure should be logged.
        if (FGuardas.RegistrarFalha(AArquivo)) {
            GravarLog("ERRO",
                      "nao foi possivel tocar: " + AArquivo +
                          (impedimento.empty() ? std::string()
                                               : " (" + impedimento + ", visto antes da vez)"));
        }
    } else if (!AIntervalo) {
        GravarLogFmt("TOCANDO",
                     "musica %d/%d: %s (musicas desde a propaganda: %d, desde as noticias: %d)",
                     FFilaProg.IndiceMusica() + 1,
                     FFilaProg.Musicas().size(),
                     nome,
                     FFilaProg.MusicasDesdePropaganda(),
                     FFilaProg.MusicasDesdeNoticias());
    } else if (vinheta) {
        GravarLogFmt("TOCANDO", "vinheta (volume %d%%): %s", FConfig->VolumeVinhetas, nome);
    } else {
        GravarLogFmt("TOCANDO", "propaganda (volume %d%%): %s", FConfig->VolumePropagandas, nome);
    }
    FDep.Visao.AtualizarLista();
    return ok;
}

// Tells the probe which file comes next and how many milliseconds remain before the crossfade
// begins. With a length of 200000, a position of 150000 and a 5 s transition, 45000 remain. When
// nothing is playing with a known length, it passes an empty name and 0.
void TPrograma::AnteciparProxima() {
    TPlayer& player = FNiveis->Atual();
    std::string proximo;
    std::int64_t faltam = 0;
    if (FExec.EmReproducao && !Bloco().NoAr && player.Estado() == TEstadoPlayer::epTocando &&
        player.Duracao() > 0) {
        proximo = ProximoArquivo();
        faltam = static_cast<std::int64_t>(player.Duracao()) - player.Posicao() -
                 static_cast<std::int64_t>(FConfig->TransicaoSegundos) * 1000;
    }
    FSonda.Acompanhar(proximo, faltam);
}

std::string TPrograma::ProximoArquivo() const {
    return FFilaProg.ProximoArquivo(*FConfig, NoticiasProntas());
}

void TPrograma::SelecionarLinha(int ALinha) {
    FFilaProg.SelecionarLinha(ALinha);
    FDep.Visao.AtualizarLista();
}

// Plays the song on the chosen row right away. The current ledger row is closed as skipped with
// the previous origin, and the origin becomes the window. The queue, any paused or running news,
// and the current output are then cleared before the song starts.
void TPrograma::TocarLinha(int ALinha) {
    SelecionarLinha(ALinha);
    // A row that selects no song does nothing.
    if (FFilaProg.LinhaSelecionada() < 0) {
        return;
    }
    FVeiculacoes->Marcar(&FNiveis->Atual(), FimPulada(std::exchange(FExec.Origem, kOrigemJanela)));
    FFilaProg.LimparFila();
    Bloco().Pausado = false;
    InterromperNoticias();
    FNiveis->EncerrarSaida();
    TocarMusica(FFilaProg.LinhaSelecionada());
}

// Returns -1 while stopped, during a break or while news is on air.
int TPrograma::LinhaAtual() const {
    if (FExec.EmReproducao && !FFilaProg.TocandoIntervalo() && !Bloco().NoAr) {
        return FFilaProg.IndiceMusica();
    }
    return -1;
}

}  // namespace ljsn
