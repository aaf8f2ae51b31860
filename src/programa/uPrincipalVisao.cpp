// What the programme shows: type label, title line, status texts.
#include <algorithm>
#include <cmath>

#include "audio/uDuracao.h"
#include "audio/uLoudness.h"
#include "comum/uFormato.h"
#include "comum/uTexto.h"
#include "programa/uPrincipal.h"

namespace ljsn {

// The title is kept in FMostrado as well as sent to the view, so the shown state always matches
// what the view last received.
void TPrograma::DefinirTitulo(const std::string& ATitulo) {
    FMostrado.Titulo = ATitulo;
    FDep.Visao.MostrarTitulo(FMostrado.Titulo);
}

// Cases are checked in order: paused, then news on air, then jingle, advertisement break or plain
// music. The first two return early, so their labels never carry the volume note.
void TPrograma::AtualizarTipo() {
    std::string texto;
    TCorVisao cor = TCorVisao::cvAzul;
    if (EstaPausado()) {
        FDep.Visao.MostrarTipo("●  PAUSADO", TCorVisao::cvCinza);
        return;
    }
    if (Bloco().NoAr) {
        FDep.Visao.MostrarTipo("●  NOTÍCIAS", TCorVisao::cvAmbar);
        return;
    }
    if (FFilaProg.TocandoVinheta()) {
        texto = "●  VINHETA";
        cor = TCorVisao::cvCarmesim;
    } else if (FFilaProg.TocandoIntervalo()) {
        texto = "●  PROPAGANDA";
        cor = TCorVisao::cvCarmesim;
    } else {
        texto = "●  TOCANDO AGORA";
    }
    // The note is added only with automatic volume on and a loudness reading above -999. An
    // adjustment under 0.05 dB either way counts as the reference. Otherwise, for example, -2.34
    // is formatted as "2.3", becomes "2,3", and shows as "VOLUME AUTO −2,3 dB".
    const double ajuste = FNiveis->AjusteAtual();
    if (FConfig->VolumeAutomatico && FNiveis->LoudnessAtual() > -999) {
        if (std::abs(ajuste) < 0.05) {
            texto += "   ·   VOLUME AUTO: REFERÊNCIA";
        } else {
            // Brazilian number format: a comma before the decimal.
            const std::string valor =
                SubstituirTudo(FormatarOuFormato("%.1f", std::abs(ajuste)), ".", ",");
            texto +=
                FormatarOuFormato("   ·   VOLUME AUTO %s%s dB", ajuste > 0 ? "+" : "\u2212", valor);
        }
    }
    FDep.Visao.MostrarTipo(texto, cor);
}

// Fills the five status texts in FMostrado and hands all five to the view at once. They are, in
// order: song count, advertisement count, message count, what comes next, and closing time.
void TPrograma::AtualizarStatus() {
    const TConfiguracoes& c = *FConfig;
    const TFilaProgramacao& f = FFilaProg;
    std::string musicas = FormatarOuFormato("Músicas: %d", f.Musicas().size());
    const std::int64_t total = FDuracoes->Total();
    // The total duration is appended only when there are songs and the total is positive.
    if (!f.Musicas().empty() && total > 0) {
        musicas += "  ·  " + FormatarDuracao(total);
    }
    FMostrado.TextosStatus[0] = musicas;
    FMostrado.TextosStatus[1] = FormatarOuFormato("Propagandas: %d", f.Propagandas().size());
    FMostrado.TextosStatus[2] = FormatarOuFormato("Mensagens: %d", c.Mensagens.size());

    std::string seguir;
    if (f.Propagandas().empty()) {
        seguir = "Sem propagandas";
    } else if (f.TocandoIntervalo()) {
        seguir = "Intervalo comercial";
    } else {
        // d is the number of songs left before the next advertisement. With
        // MusicasEntrePropagandas 4 and 3 songs since the last one, d is 1, giving "Propaganda em
        // " + TextoMusicas(1). If d is below 1, or files are already queued, it comes after the
        // current song.
        const int d = c.MusicasEntrePropagandas - f.MusicasDesdePropaganda();
        seguir = (d < 1 || f.ArquivosNaFila() > 0) ? std::string("Propaganda após esta música")
                                                   : "Propaganda em " + TextoMusicas(d);
    }
    if (c.NoticiasAtivas) {
        if (Bloco().NoAr) {
            seguir += "  ·  Notícias no ar";
        } else if (f.NoticiasNaFila()) {
            seguir += "  ·  Notícias a seguir";
        } else {
            // The same count is made for news. When news is due but there is nothing new to read,
            // the text says it is waiting instead.
            const int e = c.NoticiasCadaMusicas - f.MusicasDesdeNoticias();
            if (e < 1) {
                seguir += NoticiasParaLer().empty() ? "  ·  Notícias: aguardando novas"
                                                    : "  ·  Notícias após esta música";
            } else {
                seguir += "  ·  Notícias em " + TextoMusicas(e);
            }
        }
    }
    FMostrado.TextosStatus[3] = seguir;
    // The closing time appears only with the warning on and a MinutoFechamento of 0 or more. An
    // unsynchronised clock puts its warning first, joined to the closing text when there is one.
    std::string fechamento = (c.AvisoFechamento && c.MinutoFechamento() >= 0)
                                 ? "Fechamento: " + c.HorarioFechamento
                                 : std::string();
    if (!FGuardas.RelogioSincronizado()) {
        fechamento =
            "⚠ Relógio não sincronizado" + (fechamento.empty() ? "" : "  ·  " + fechamento);
    }
    FMostrado.TextosStatus[4] = fechamento;
    FDep.Visao.MostrarStatus(FMostrado.TextosStatus);
}

}  // namespace ljsn

namespace ljsn {

// One line per file: the measured loudness, a tab, then the path.
std::string LinhaLoudness(const std::string& ACaminho) {
    return FormatarDecimal(MedirLoudness(ACaminho), 2, 2) + "\t" + ACaminho;
}

}  // namespace ljsn
