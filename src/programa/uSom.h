#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/motor/uGravadorWav.h"
#include "audio/motor/uMotor.h"
#include "audio/motor/uSaida.h"
#include "locutor/voz/uVozEspeak.h"
#include "programa/uControle.h"

namespace ljsn {

// The sound of the running program: the engine, the device it plays on and,
// when asked, the recording of the mix. Main thread.
// It also keeps the device in hand: closed after 30 s with nothing to play
// (an idle output still wakes the machine every block) and opened again for
// the next sound; on the device the settings chose, on the system's default
// while that one is missing, and back on it when it returns.
class TSom final : public ISaidaSom {
  public:
    struct TOpcoes {
        std::string Driver;       // SDL driver; empty: SDL_AUDIODRIVER or SDL's choice
        std::string Dispositivo;  // empty: the default device
        std::string GravarSaida;  // WAV file recording the mix; empty: none
    };
    static constexpr std::uint32_t kOciosoMs = 30000;
    static constexpr std::uint32_t kVigiaMs = 2000;

    // Nothing when no output could be opened or the recording not created;
    // AErro says why.
    static std::unique_ptr<TSom> Criar(const TOpcoes& AOpcoes, std::string* AErro);
    // Stops the device first, then the recording, then frees the engine.
    ~TSom() override;

    TMotor& Motor() { return *FMotor; }
    IFabricaVoz& FabricaVoz() { return *FFabricaVoz; }
    const std::string& Driver() const { return FSaida->Driver(); }
    // Once a tick: the engine's fault counters (logged when they grew, at
    // most once a minute), the idle close and reopen, the chosen device.
    void Manter(std::uint32_t ATique);
    // The device is open (false while idle).
    bool Ativa() const { return FSaida->Aberta(); }
    // The device open now ("" for the default).
    const std::string& DispositivoAtual() const { return FSaida->DispositivoAtual(); }

    std::vector<std::string> Dispositivos() override { return FSaida->Dispositivos(); }
    void EscolherDispositivo(const std::string& ANome) override;

  private:
    TSom() = default;
    void VerificarContadores(std::uint32_t ATique);
    // Opens the chosen device, or the default while it is missing.
    void Reabrir();
    void Vigiar();
    bool Presente(const std::string& ANome) const;

    std::unique_ptr<TMotor> FMotor;
    std::unique_ptr<TFabricaVozEspeak> FFabricaVoz;
    std::unique_ptr<TGravadorWav> FGravador;
    std::unique_ptr<TSaidaSdl> FSaida;
    TContadoresMotor FRegistrados;
    std::uint32_t FUltimoRegistro = 0;
    bool FRegistrou = false;
    std::string FEscolhido;  // "" : the default
    std::uint64_t FUltimaAtividade = 0;
    std::uint32_t FAtivoEm = 0;
    std::uint32_t FVigiadoEm = 0;
    bool FSemSaida = false;
    bool FPrimeiroTique = true;  // no device could be opened: tried again at each watch
};

}  // namespace ljsn
