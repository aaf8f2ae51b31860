#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "audio/motor/uDispositivoMidia.h"

namespace ljsn {

// Opens the item due next on a spare alias while the current one still
// plays, so a file on storage that stopped answering is found before its
// turn and the next healthy item takes its place, with no silence. The
// opening is closed once it succeeds: the file is opened again to play (its
// first pages are cached by then). Main thread only; does nothing on a
// device that opens synchronously.
class TSondaProxima {
  public:
    // How long before the next item is due it is opened.
    static constexpr std::int64_t kAntecedenciaMs = 15000;
    // A healthy file opens in milliseconds, a slow share in about a second:
    // an opening still under way after this long is taken as stalled.
    static constexpr auto kEsperaMaxima = std::chrono::milliseconds(2500);

    explicit TSondaProxima(IDispositivoMidia& ADispositivo);
    ~TSondaProxima();
    TSondaProxima(const TSondaProxima&) = delete;
    TSondaProxima& operator=(const TSondaProxima&) = delete;

    // Each tick: AProximo is the file due next (empty when none, or when
    // what comes next is not a file) and AFaltamMs how long until it is due.
    void Acompanhar(const std::string& AProximo, std::int64_t AFaltamMs);
    // Why AArquivo should not be opened now (its opening ahead failed, or is
    // stalled); empty when it may be. Forgets the opening ahead either way.
    std::string Impedimento(const std::string& AArquivo);

    // An item was just skipped for stalling ahead: the caller plays the one
    // after it at once. Reading it forgets it.
    void MarcarPulado(bool APulou) { FPulou = APulou; }
    bool PulouTravado() { return std::exchange(FPulou, false); }

  private:
    void Fechar();

    IDispositivoMidia& FDispositivo;
    std::string FArquivo;
    std::string FAlias;  // set while the opening is under way
    std::string FErro;   // why the opening ahead failed
    std::chrono::steady_clock::time_point FInicio;
    unsigned FSeq = 0;
    bool FPulou = false;
};

}  // namespace ljsn
