/*
 * Mixes the engine's channels on the audio thread. Renderizar first applies a bounded batch of
 * posted commands, then cuts the output into slices of at most kQuadrosBloco frames. Each slice
 * sums every channel's stream, scaled by its volume and declick ramps, adds the speech ring,
 * clamps to ±1 and feeds the optional recorder. Pause, close and stream swap are held as a pending
 * action that AplicarPendente completes only once the declick ramp reaches zero. Streams a channel
 * stops using go to the retired ring for the main thread to free, and each channel's position, end
 * and sequence number are published through its atomics.
 */
#include "audio/motor/uMisturador.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "audio/motor/uGravadorWav.h"

namespace ljsn {

namespace {
// FMistura and FTemp are sized for this many stereo frames, so RenderizarBloco must never get
// more; Renderizar's slicing ensures that for any callback size.
constexpr std::size_t kQuadrosBloco = 1024;  // the mixer works in slices of this
// With 64, a backlog of 200 commands is applied over four callbacks rather than one; the rest
// waits in the ring.
constexpr int kMaxComandosPorBloco = 64;     // a burst cannot stretch one callback
}  // namespace

TMisturador::TMisturador(int ATaxa)
    : FTaxa(ATaxa),
      FComandos(1024),
      FAposentados(1024),
      FFala(ATaxa),
      FMistura(kQuadrosBloco * 2),
      FTemp(kQuadrosBloco * 2) {
    // At 44100 Hz the volume ramp spans 4410 frames and the declick ramp 220. Declick starts at
    // zero, so a channel's first play fades in from silence.
    for (auto& c : FCanais) {
        c.Volume = TRampaGanho(ATaxa / 10);     // one tick: targets arrive every 100 ms
        c.Declique = TRampaGanho(ATaxa / 200);  // 5 ms against clicks
        c.Volume.Reiniciar(1.0f);
        c.Declique.Reiniciar(0.0f);
    }
}

// Commands still queued may carry a stream (tcAnexar, tcTrocarFluxo) that the audio thread never
// took, so they are drained and freed as well.
TMisturador::~TMisturador() {
    // The output no longer calls Renderizar: everything is ours to free.
    TComandoMotor comando;
    while (FComandos.Ler(comando)) {
        delete comando.Fluxo;
    }
    for (auto& c : FCanais) {
        delete c.Fluxo;
        delete c.FluxoNovo;
    }
    TFluxo* fluxo = nullptr;
    while (FAposentados.Ler(fluxo)) {
        delete fluxo;
    }
}

// Each counter is loaded on its own, so the three values may come from slightly different moments.
TContadoresMotor TMisturador::Contadores() const {
    return {FFaltas.load(std::memory_order_relaxed),
            FSaturadas.load(std::memory_order_relaxed),
            FGravacaoPerdida.load(std::memory_order_relaxed)};
}

void TMisturador::Aposentar(TFluxo* AFluxo) {
    // The ring holds far more streams than can be retired between two main-thread
    // collections; were it ever full, leaking beats freeing on this thread.
    if (AFluxo != nullptr) {
        FAposentados.Escrever(AFluxo);
    }
}

void TMisturador::InstalarFluxo(TCanal& ACanal, TFluxo* AFluxo, std::uint32_t ASeq) {
    // The old stream goes to the main thread rather than being dropped; a null one (an empty
    // channel) is skipped by Aposentar.
    Aposentar(ACanal.Fluxo);
    ACanal.Fluxo = AFluxo;
    ACanal.EmFalta = false;
    // Position restarts at the new stream's first frame, so readers see absolute frames: after a
    // seek to frame 441000 it reads 441000, not 0.
    ACanal.Posicao.store(AFluxo->QuadroInicial(), std::memory_order_relaxed);
    ACanal.Fim.store(false, std::memory_order_relaxed);
    // Stored last with release: a reader that acquires this sequence number also sees the position
    // and end flag already reset for the new stream.
    ACanal.SeqFluxo.store(ASeq, std::memory_order_release);
}

void TMisturador::AplicarComandos() {
    TComandoMotor comando;
    for (int i = 0; i < kMaxComandosPorBloco && FComandos.Ler(comando); ++i) {
        Aplicar(comando);
    }
}

void TMisturador::Aplicar(const TComandoMotor& AComando) {
    using T = TComandoMotor::TTipo;
    // Canal indexes FCanais directly, so the producer must keep it below kCanaisMotor.
    TCanal& c = FCanais[AComando.Canal];
    switch (AComando.Tipo) {
        // Attaching resets the channel entirely: any waiting replacement is retired, playing
        // stops, volume returns to unity and declick to zero, so a later tcTocar fades the stream
        // in.
        case T::tcAnexar:
            Aposentar(c.FluxoNovo);
            c.FluxoNovo = nullptr;
            c.Pendente = TPendente::pnNada;
            c.Tocando = false;
            c.TocarDepois = false;
            c.Volume.Reiniciar(1.0f);
            c.Declique.Reiniciar(0.0f);
            InstalarFluxo(c, AComando.Fluxo, AComando.Seq);
            break;
        case T::tcTocar:
            // Ignored on an empty or closing channel. During a swap it only marks the incoming
            // stream to start once installed.
            if (c.Fluxo == nullptr || c.Pendente == TPendente::pnFechar) {
                break;
            }
            if (c.Pendente == TPendente::pnTrocar) {
                c.TocarDepois = true;
            } else {
                c.Pendente = TPendente::pnNada;
                c.Tocando = true;
                c.Declique.DefinirAlvo(1.0f);  // from wherever a pause ramp stood
            }
            break;
        case T::tcPausar:
            // During a swap, pause only cancels starting the new stream. Otherwise Tocando stays
            // true until MisturarCanal sees the fade reach zero.
            if (c.Pendente == TPendente::pnTrocar) {
                c.TocarDepois = false;
            } else if (c.Tocando && c.Pendente == TPendente::pnNada) {
                c.Pendente = TPendente::pnPausar;
                c.Declique.DefinirAlvo(0.0f);
            }
            break;
        case T::tcFechar:
            // An audible channel fades out first and is retired later in MisturarCanal; a silent
            // one is retired now.
            if (c.Tocando && c.Declique.Atual() > 0.0f) {
                c.Pendente = TPendente::pnFechar;
                c.Declique.DefinirAlvo(0.0f);
            } else {
                c.Pendente = TPendente::pnFechar;
                AplicarPendente(c);
            }
            break;
        case T::tcVolume:
            c.Volume.DefinirAlvo(AComando.Valor);
            break;
        case T::tcVolumeJa:
            c.Volume.Reiniciar(AComando.Valor);
            break;
        case T::tcTrocarFluxo:
            // A second seek before the first took effect retires the earlier replacement, so only
            // the latest is installed. The new stream starts stopped unless a tcTocar follows.
            if (c.Pendente == TPendente::pnTrocar) {
                Aposentar(c.FluxoNovo);
            }
            c.FluxoNovo = AComando.Fluxo;
            c.SeqNovo = AComando.Seq;
            c.TocarDepois = false;
            if (c.Pendente == TPendente::pnFechar) {
                // Closing wins; the new stream goes straight back.
                Aposentar(c.FluxoNovo);
                c.FluxoNovo = nullptr;
                break;
            }
            c.Pendente = TPendente::pnTrocar;
            // An audible old stream fades out first; a silent one is swapped at once.
            if (c.Tocando && c.Declique.Atual() > 0.0f) {
                c.Declique.DefinirAlvo(0.0f);
            } else {
                AplicarPendente(c);
            }
            break;
    }
}

// Runs once the fade has reached zero or the channel is silent, and always leaves nothing pending
// and TocarDepois cleared.
void TMisturador::AplicarPendente(TCanal& ACanal) {
    switch (ACanal.Pendente) {
        case TPendente::pnNada:
            break;
        case TPendente::pnPausar:
            ACanal.Tocando = false;
            break;
        case TPendente::pnFechar:
            ACanal.Tocando = false;
            Aposentar(ACanal.Fluxo);
            Aposentar(ACanal.FluxoNovo);
            ACanal.Fluxo = nullptr;
            ACanal.FluxoNovo = nullptr;
            break;
        case TPendente::pnTrocar:
            InstalarFluxo(ACanal, ACanal.FluxoNovo, ACanal.SeqNovo);
            ACanal.FluxoNovo = nullptr;
            ACanal.Tocando = ACanal.TocarDepois;
            // The installed stream starts from silence and fades in only when a play was asked for
            // during the swap.
            ACanal.Declique.Reiniciar(0.0f);
            if (ACanal.Tocando) {
                ACanal.Declique.DefinirAlvo(1.0f);
            }
            break;
    }
    ACanal.Pendente = TPendente::pnNada;
    ACanal.TocarDepois = false;
}

// Reads in chunks no longer than what is left of the declick ramp, so a pending action fires on
// the exact frame the fade hits zero and the rest of the block continues. Example: 1024 frames
// with 220 ramp frames left gives 220 from the old stream, the swap, then 804 from the new one
// when it is to play.
void TMisturador::MisturarCanal(TCanal& ACanal, float* AMistura, std::size_t AQuadros) {
    std::size_t pos = 0;
    while (pos < AQuadros) {
        if (ACanal.Fluxo == nullptr || (!ACanal.Tocando && ACanal.Pendente == TPendente::pnNada)) {
            return;
        }
        if (!ACanal.Tocando) {
            // A pending swap or close on a silent channel takes effect at once.
            AplicarPendente(ACanal);
            // Re-checks from the top: after a close Fluxo is null and the loop returns; after a
            // swap the new stream plays or the loop returns.
            continue;
        }
        std::size_t trecho = AQuadros - pos;
        if (!ACanal.Declique.Parada()) {
            trecho = std::min(trecho, ACanal.Declique.Restantes());
        }
        float* temp = FTemp.data();
        const std::size_t lidos = ACanal.Fluxo->Ler(temp, trecho);
        // A short read either marks an underrun, counted once until a full read clears EmFalta, or
        // an end. Fim is set only when the stream also reports Esgotado.
        if (lidos < trecho) {
            if (!ACanal.Fluxo->Terminou()) {
                // Underrun: fade what we have, silence for the rest, count it.
                if (!ACanal.EmFalta) {
                    FFaltas.fetch_add(1, std::memory_order_relaxed);
                }
                ACanal.EmFalta = true;
                // Fades up to the last 64 frames read. With 10 frames read the gains run 10/11
                // down to 1/11; with none read nothing is faded.
                const std::size_t rampa = std::min<std::size_t>(lidos, 64);
                for (std::size_t i = 0; i < rampa; ++i) {
                    const float g = static_cast<float>(rampa - i) / static_cast<float>(rampa + 1);
                    temp[(lidos - rampa + i) * 2] *= g;
                    temp[(lidos - rampa + i) * 2 + 1] *= g;
                }
            } else if (ACanal.Fluxo->Esgotado()) {
                ACanal.Fim.store(true, std::memory_order_relaxed);
            }
            // Zero-fills the unread tail so the summing loop can always cover the full chunk.
            std::fill(temp + lidos * 2, temp + trecho * 2, 0.0f);
        } else if (ACanal.EmFalta) {
            // Data is back: rise from silence instead of jumping.
            ACanal.EmFalta = false;
            // The first 64 frames after the underrun rise through gains of 1/65 up to 64/65.
            const std::size_t rampa = std::min<std::size_t>(lidos, 64);
            for (std::size_t i = 0; i < rampa; ++i) {
                const float g = static_cast<float>(i + 1) / static_cast<float>(rampa + 1);
                temp[i * 2] *= g;
                temp[i * 2 + 1] *= g;
            }
        }
        // Only this thread writes the position.
        ACanal.Posicao.store(
            ACanal.Posicao.load(std::memory_order_relaxed) + static_cast<std::int64_t>(lidos),
            std::memory_order_relaxed);
        // Both ramps advance on every frame, including zero-filled ones, so fades keep time even
        // through an underrun.
        float* destino = AMistura + pos * 2;
        for (std::size_t q = 0; q < trecho; ++q) {
            const float g = ACanal.Volume.Avancar() * ACanal.Declique.Avancar();
            destino[q * 2] += temp[q * 2] * g;
            destino[q * 2 + 1] += temp[q * 2 + 1] * g;
        }
        pos += trecho;
        // Checked after every chunk, so a fade that ends mid-block completes its action before the
        // next chunk is read.
        if (ACanal.Pendente != TPendente::pnNada && ACanal.Declique.Parada() &&
            ACanal.Declique.Atual() <= 0.0f) {
            AplicarPendente(ACanal);
        }
    }
}

void TMisturador::RenderizarBloco(float* ASaida, std::size_t AQuadros) {
    float* mistura = FMistura.data();
    std::fill(mistura, mistura + AQuadros * 2, 0.0f);
    // Only playing channels, pending actions or due speech count as activity; a channel that holds
    // a stream but is stopped does not.
    bool ativo = FFala.Ativa();
    for (auto& canal : FCanais) {
        if (canal.Fluxo != nullptr) {
            ativo = ativo || canal.Tocando || canal.Pendente != TPendente::pnNada;
            MisturarCanal(canal, mistura, AQuadros);
        }
    }
    if (ativo) {
        FAtividade.store(FAtividade.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // FTemp is reused as the speech scratch buffer, since every channel has finished with it by
    // this point.
    FFala.Misturar(mistura, FTemp.data(), AQuadros);
    std::uint64_t saturadas = 0;
    float pico = 0.0f;
    for (std::size_t i = 0; i < AQuadros * 2; ++i) {
        float v = mistura[i];
        // Counts samples, not frames: a stereo frame clipped on both sides adds 2.
        if (v > 1.0f || v < -1.0f) {
            ++saturadas;
            v = std::clamp(v, -1.0f, 1.0f);
        }
        pico = std::max(pico, std::abs(v));
        ASaida[i] = v;
    }
    // The running peak the main thread takes (and resets) for the dead-air
    // guard: only this thread raises it.
    if (pico > FPicoSaida.load(std::memory_order_relaxed)) {
        FPicoSaida.store(pico, std::memory_order_relaxed);
    }
    if (saturadas > 0) {
        FSaturadas.fetch_add(saturadas, std::memory_order_relaxed);
    }
    if (TGravadorWav* gravador = FGravador.load(std::memory_order_relaxed)) {
        const std::size_t aceitos =
            gravador->Escrever(std::span<const float>(ASaida, AQuadros * 2));
        // Whatever the recorder does not take is added to the lost-recording counter.
        if (aceitos < AQuadros) {
            FGravacaoPerdida.fetch_add(AQuadros - aceitos, std::memory_order_relaxed);
        }
    }
}

void TMisturador::Renderizar(std::span<float> ASaida) {
    // Set on the first call so it applies to the rendering thread, because the floating-point
    // control register is per thread.
    if (!FFtzDefinido) {
        // Denormals in long decays cost a lot of CPU; flush them to zero.
#if defined(__SSE__)
        _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
        FFtzDefinido = true;
    }
    // Commands are applied once per callback, not per slice. Example: 2500 frames render as slices
    // of 1024, 1024 and 452, all under the same commands.
    AplicarComandos();
    std::size_t feito = 0;
    const std::size_t total = ASaida.size() / 2;
    while (feito < total) {
        const std::size_t n = std::min(kQuadrosBloco, total - feito);
        RenderizarBloco(ASaida.data() + feito * 2, n);
        feito += n;
    }
}

void TMisturador::RenderizarAguardando(std::span<float> ASaida) {
    AguardarDados(ASaida.size() / 2);
    Renderizar(ASaida);
}

// Commands are applied first so a stream that was just attached and played is waited on too. Only
// playing channels are waited on, each for the whole request.
void TMisturador::AguardarDados(std::size_t AQuadros) {
    AplicarComandos();
    const std::size_t quadros = AQuadros;
    for (auto& c : FCanais) {
        if (c.Fluxo != nullptr && c.Tocando) {
            c.Fluxo->EsperarDados(quadros);
        }
    }
    FFala.EsperarDados(quadros);
}

}  // namespace ljsn
