/*
 * Drives a command-string media device under one alias, and corrects the length it reports when
 * that differs from the file's real one. Tocar opens and plays a file, reads the device's length
 * and stores a pending real length, either given or from DuracaoMidia. Corrigir applies that
 * length once the device's length is known: it sets a scale, and from then on Posicionar, Posicao
 * and Duracao translate between real and device milliseconds. FBaseReal and FBaseMci anchor the
 * last seek for that translation. Tocar must be called on the owning thread.
 */
#include "audio/uPlayer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "audio/uDuracao.h"
#include "comum/uTexto.h"
#include "plataforma/uLog.h"

namespace ljsn {

// Maps a 0–100 volume times a gain onto the device's 0–1000 scale. Example: 80 with gain 0.9 gives
// 720; 100 with gain 1.5 gives 1500, capped at 1000; a product that is zero, negative or NaN gives
// 0.
std::int32_t VolumeDispositivo(std::int32_t AVolume, double AGanho) {
    const double v = static_cast<double>(AVolume) * 10.0 * AGanho;
    if (!(v > 0)) {
        return 0;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(ArredondarPar(v), 1000));
}

TPlayer::TPlayer(IDispositivoMidia& ADispositivo, std::string AAlias)
    : FDispositivo(ADispositivo), FAlias(std::move(AAlias)) {}

TPlayer::~TPlayer() {
    Parar();
}

// A failed command yields an empty string, which LerInteiroOu then reads as its default.
std::string TPlayer::EnviarComando(const std::string& AComando) {
    auto r = FDispositivo.Enviar(AComando);
    return r ? std::move(*r) : std::string();
}

bool TPlayer::EnviarOk(const std::string& AComando) {
    return FDispositivo.Enviar(AComando).has_value();
}

bool TPlayer::Tocar(const std::string& AArquivo, std::optional<std::int32_t> ADuracaoReal) {
    VERIFICAR_OU(FDono.NaThreadDona()) {
        return false;
    }
    // Any file still open is closed first, so the alias is free for the new one.
    Parar();
    if (!EnviarOk("open \"" + AArquivo + "\" type mpegvideo alias " + FAlias)) {
        return false;
    }
    FAberto = true;
    FArquivo = AArquivo;
    EnviarComando("set " + FAlias + " time format milliseconds");
    // This is 0 while the device cannot report a length yet; Corrigir asks again later.
    FDuracaoMci = LerInteiroOu(EnviarComando("status " + FAlias + " length"), 0);
    FDuracaoReal = FDuracaoMci;
    FEscala = 1.0;
    FBaseReal = 0;
    FBaseMci = 0;
    // Kept pending until Corrigir can compare it with the device's length.
    FRealPendente = ADuracaoReal ? *ADuracaoReal : DuracaoMidia(AArquivo);
    Corrigir();
    AplicarVolume();
    return EnviarOk("play " + FAlias);
}

void TPlayer::DefinirDuracaoReal(std::int32_t AMilissegundos) {
    // Once a correction is made, later lengths are ignored.
    if (!FAberto || DuracaoCorrigida() || AMilissegundos <= 0) {
        return;
    }
    FRealPendente = AMilissegundos;
    Corrigir();
}

void TPlayer::Corrigir() {
    const std::int32_t real = FRealPendente;
    if (real <= 0 || DuracaoCorrigida()) {
        return;
    }
    if (FDuracaoMci <= 0) {
        // Opened in the background (slow storage): its length comes later.
        FDuracaoMci = LerInteiroOu(EnviarComando("status " + FAlias + " length"), 0);
        FDuracaoReal = FDuracaoMci;
        if (FDuracaoMci <= 0) {
            return;
        }
    }
    // The pending length is consumed here, so the comparison runs at most once per file.
    FRealPendente = -1;
    // |device / real - 1| > 2 %, in integers so exactly 2 % is never corrected
    // by a rounding error.
    const std::int64_t diferenca = std::abs(static_cast<std::int64_t>(FDuracaoMci) - real);
    // Example: device 200000 and real 195000 differ by 5000, and 5000 × 50 = 250000 > 195000, so
    // the length is corrected with scale about 1.0256. Device 204000 with real 200000 gives
    // 200000, not greater, so it is left alone.
    if (diferenca * 50 > real) {
        // Positions keep counting from where the device is; a seek made
        // before now was on the device's scale.
        FDuracaoReal = real;
        FEscala = static_cast<double>(FDuracaoMci) / real;
        GravarLogFmt("DURACAO",
                     "MCI informou %s, o arquivo tem %s (MP3 de taxa variavel): corrigido | %s",
                     FormatarDuracao(FDuracaoMci),
                     FormatarDuracao(real),
                     std::filesystem::path(FArquivo).filename().string());
    }
}

void TPlayer::Parar() {
    if (FAberto) {
        EnviarComando("stop " + FAlias);
        EnviarComando("close " + FAlias);
    }
    FAberto = false;
}

void TPlayer::Pausar() {
    if (FAberto) {
        EnviarComando("pause " + FAlias);
    }
}

void TPlayer::Continuar() {
    if (FAberto) {
        EnviarComando("resume " + FAlias);
    }
}

bool TPlayer::DuracaoCorrigida() const {
    return FAberto && FEscala != 1.0;
}

void TPlayer::Posicionar(std::int32_t AMilissegundos) {
    if (!FAberto) {
        return;
    }
    // The state is read before seeking, so a paused file stays paused and any other state resumes
    // playing.
    const TEstadoPlayer antes = Estado();
    std::int64_t dispositivo = AMilissegundos;
    if (DuracaoCorrigida()) {
        // The target is clamped to the real length, then scaled to device milliseconds; both sides
        // are kept as the anchor that Posicao uses.
        const std::int32_t b = std::clamp(AMilissegundos, 0, FDuracaoReal);
        FBaseReal = b;
        dispositivo = ArredondarPar(b * FEscala);
        FBaseMci = static_cast<std::int32_t>(dispositivo);
    }
    EnviarComando(FormatarOuFormato("seek %s to %d", FAlias, dispositivo));
    if (antes != TEstadoPlayer::epPausado) {
        EnviarComando("play " + FAlias);
    }
}

TEstadoPlayer TPlayer::Estado() {
    if (!FAberto) {
        return TEstadoPlayer::epParado;
    }
    const std::string modo = MinusculasAZ(EnviarComando("status " + FAlias + " mode"));
    if (modo == "playing") {
        return TEstadoPlayer::epTocando;
    }
    if (modo == "paused") {
        return TEstadoPlayer::epPausado;
    }
    return TEstadoPlayer::epParado;
}

std::int32_t TPlayer::Duracao() {
    if (!FAberto) {
        return 0;
    }
    Corrigir();
    if (DuracaoCorrigida()) {
        return FDuracaoReal;
    }
    return LerInteiroOu(EnviarComando("status " + FAlias + " length"), 0);
}

std::int32_t TPlayer::Posicao() {
    if (!FAberto) {
        return 0;
    }
    const std::int32_t p = LerInteiroOu(EnviarComando("status " + FAlias + " position"), 0);
    if (!DuracaoCorrigida()) {
        return p;
    }
    // The device position is shifted by the last seek's anchor. Example: with scale 1.02, a seek
    // to real 100000 sends device 102000; a later device position of 112000 then reads as 110000.
    // At or past the device's end, the real length is returned.
    if (p < FDuracaoMci) {
        return std::clamp(p + FBaseReal - FBaseMci, 0, FDuracaoReal);
    }
    return FDuracaoReal;
}

void TPlayer::DefinirVolume(std::int32_t AVolume) {
    FVolume = std::clamp(AVolume, 0, 100);
    AplicarVolume();
}

// The gain is not limited here; VolumeDispositivo bounds the result.
void TPlayer::DefinirGanho(double AGanho) {
    FGanho = AGanho;
    AplicarVolume();
}

void TPlayer::AplicarVolume() {
    // While nothing is open, the values are only stored; Tocar applies them on the next open.
    if (!FAberto) {
        return;
    }
    const std::int32_t v = ljsn::VolumeDispositivo(FVolume, FGanho);
    EnviarComando(FormatarOuFormato("setaudio %s volume to %d", FAlias, v));
}

std::string TPlayer::ErroLeitura() {
    if (!FAberto) {
        return {};
    }
    return EnviarComando("status " + FAlias + " error");
}

}  // namespace ljsn
