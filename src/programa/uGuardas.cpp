/*
 * Runs the guards' state machines. Each is fed once a tick and measures time as DecorridoMs
 * between FRelogio ticks. MusicaFalhou and Vigiar both start the no-music wait through
 * EntrarNaEspera. While waiting, TentarDeNovo paces the retries, and an audible tick or Zerar ends
 * the wait. The true results signal the events the caller must act on and log.
 */
#include "programa/uGuardas.h"

#include <algorithm>
#include <utility>

namespace ljsn {

bool TGuardas::Silencio(std::optional<int> ANivel,
                        bool AVigiar,
                        int ASilencioMaximo,
                        std::uint32_t ATickMs) {
    // -60 dBFS is 1000 millionths of full scale.
    if (!ANivel || ASilencioMaximo <= 0 || !AVigiar || *ANivel >= 1000) {
        FSilencioMs = 0;
        return false;
    }
    FSilencioMs += ATickMs;
    // With ASilencioMaximo 5 and 100 ms ticks, the 50th quiet tick in a row triggers, and the
    // count starts again from zero.
    if (FSilencioMs < static_cast<std::uint32_t>(ASilencioMaximo) * 1000u) {
        return false;
    }
    FSilencioMs = 0;
    ++FSilencios;
    return true;
}

void TGuardas::EntrarNaEspera() {
    FSemMusica = true;
    FSemMusicaDesde = FRelogio.Tique();
}

bool TGuardas::MusicaFalhou(int ATamanhoLista) {
    ++FFalhasMusica;
    // A folder of thousands of files that never open must not be tried at
    // tick speed until each has failed once.
    if (FSemMusica || FFalhasMusica < std::min(ATamanhoLista, kMaxFalhasSeguidas)) {
        return false;
    }
    EntrarNaEspera();
    return true;
}

bool TGuardas::Vigiar(bool AAudivel, bool ADevia) {
    const std::uint32_t agora = FRelogio.Tique();
    // Any audible tick ends the wait, raises Voltou and clears the failure count.
    if (AAudivel) {
        if (FSemMusica) {
            FVoltou = true;
            FSemMusica = false;
        }
        FFalhasMusica = 0;
        FTocouEm = agora;
        return false;
    }
    // The timer is held at now when nothing is meant to play or the wait is on, so it measures
    // only time spent meant to play.
    if (!ADevia || FSemMusica) {
        FTocouEm = agora;
        return false;
    }
    // Files that open and then never play (a share that stopped, streams the
    // engine keeps abandoning): the same wait as songs that fail to open.
    if (DecorridoMs(FTocouEm, agora) >= kMaxSemTocarMs) {
        EntrarNaEspera();
        return true;
    }
    return false;
}

bool TGuardas::TentarDeNovo() {
    if (!FSemMusica || DecorridoMs(FSemMusicaDesde, FRelogio.Tique()) < kEsperaSemMusicaMs) {
        return false;
    }
    // Restarting from now spaces the tries kEsperaSemMusicaMs apart.
    FSemMusicaDesde = FRelogio.Tique();
    return true;
}

void TGuardas::Zerar() {
    FSemMusica = false;
    FFalhasMusica = 0;
}

void TGuardas::VolumeMudou(bool AMudou) {
    // Only the first change of a burst starts the timer, so the save comes two seconds after that
    // change however many follow.
    if (AMudou && !FVolumePendente) {
        FVolumePendente = true;
        FVolumeMudouEm = FRelogio.Tique();
    }
}

bool TGuardas::SalvarVolumeAgora() {
    if (!FVolumePendente || DecorridoMs(FVolumeMudouEm, FRelogio.Tique()) < kEsperaSalvarVolumeMs) {
        return false;
    }
    FVolumePendente = false;
    return true;
}

bool TGuardas::ConferirRelogio(bool ASincronizado, std::int64_t ADia) {
    FRelogioSincronizado = ASincronizado;
    // A second unsynchronised check on the same ADia returns false, so the warning appears at most
    // once per day value.
    if (ASincronizado || ADia == FDiaAvisoRelogio) {
        return false;
    }
    FDiaAvisoRelogio = ADia;
    return true;
}

bool TGuardas::Repousar(bool ATocando) {
    const std::uint32_t agora = FRelogio.Tique();
    if (ATocando) {
        FParado = false;
        if (FRepousando) {
            FRepousando = false;
            FDespertar = true;
        }
        return false;
    }
    // The stop time is taken on the first stopped tick only.
    if (!FParado) {
        FParado = true;
        FParadoDesde = agora;
    }
    // FRepousando makes this fire once per stop; playing again clears it and raises FDespertar.
    if (!FRepousando && DecorridoMs(FParadoDesde, agora) >= kRepousoMs) {
        FRepousando = true;
        return true;
    }
    return false;
}

}  // namespace ljsn
