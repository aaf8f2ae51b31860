/*
 * Connects the engine to an output. TSaidaSdl opens an SDL device whose callback pulls
 * TMotor::Renderizar, wrapped in a state held in the atomic FEstado: the first block after opening
 * fades in, Fechar asks for one faded-out block and polls until the callback reports it done, and
 * a dark device writes zeros. Abrir tries the requested driver, then SDL's dummy driver.
 * TSaidaOffline renders on the caller's thread in blocks, waiting for data so the result does not
 * depend on decoding speed.
 */
#include "audio/motor/uSaida.h"

#include <algorithm>

#include <SDL2/SDL.h>

#include "audio/motor/uMotor.h"

namespace ljsn {

namespace {

// Asks for interleaved float stereo in callbacks of 1024 frames; when SDL grants that, each
// callback fits one mixer slice.
SDL_AudioSpec Pedido(int ATaxa, SDL_AudioCallback AChamada, void* AUsuario) {
    SDL_AudioSpec pedido{};
    pedido.freq = ATaxa;
    pedido.format = AUDIO_F32SYS;
    pedido.channels = 2;
    pedido.samples = 1024;
    pedido.callback = AChamada;
    pedido.userdata = AUsuario;
    return pedido;
}

// A linear ramp over the whole block, from AInicio to AFim.
void Rampa(float* ADados, std::size_t AQuadros, float AInicio, float AFim) {
    // Gains run (q+1)/N of the way, so the last frame lands exactly on AFim. Example, 4 frames
    // from 0 to 1: 0.25, 0.5, 0.75, 1.0.
    for (std::size_t q = 0; q < AQuadros; ++q) {
        const float g =
            AInicio + (AFim - AInicio) * static_cast<float>(q + 1) / static_cast<float>(AQuadros);
        ADados[q * 2] *= g;
        ADados[q * 2 + 1] *= g;
    }
}

}  // namespace

void TSaidaSdl::Chamada(void* AUsuario, unsigned char* ADados, int ABytes) {
    auto* saida = static_cast<TSaidaSdl*>(AUsuario);
    auto* dados = reinterpret_cast<float*>(ADados);
    const std::size_t amostras = static_cast<std::size_t>(ABytes) / sizeof(float);
    // Read once so the whole block follows a single state.
    int estado = saida->FEstado.load(std::memory_order_acquire);
    if (estado == esApagada) {
        std::fill(dados, dados + amostras, 0.0f);
        return;
    }
    saida->FMotor->Renderizar(std::span<float>(dados, amostras));
    if (estado == esSubindo) {
        Rampa(dados, amostras / 2, 0.0f, 1.0f);
        // A fade-out asked for meanwhile wins.
        saida->FEstado.compare_exchange_strong(estado, esNormal, std::memory_order_acq_rel);
    } else if (estado == esDescendo) {
        Rampa(dados, amostras / 2, 1.0f, 0.0f);
        // Tells Fechar's poll that the faded block has gone out.
        saida->FEstado.store(esApagada, std::memory_order_release);
    }
}

std::unique_ptr<TSaidaSdl> TSaidaSdl::Abrir(TMotor& AMotor,
                                            const std::string& ADriver,
                                            const std::string& ADispositivo,
                                            std::string* AErro) {
    std::unique_ptr<TSaidaSdl> s(new TSaidaSdl());
    s->FMotor = &AMotor;

    // Starts the driver, then tries the named device and, failing that, the default. On failure it
    // undoes SDL_AudioInit so the next driver can be tried.
    auto tentar = [&](const char* ADriverSdl) -> bool {
        if (SDL_AudioInit(ADriverSdl) != 0) {
            return false;
        }
        // A named device that is missing (a USB card left unplugged at
        // boot) leaves the shop on the driver's default, not silent; the
        // caller sees it in DispositivoAtual and moves when it appears.
        if (!s->AbrirDispositivo(ADispositivo) &&
            (ADispositivo.empty() || !s->AbrirDispositivo(""))) {
            SDL_AudioQuit();
            return false;
        }
        const char* atual = SDL_GetCurrentAudioDriver();
        s->FDriver = atual != nullptr ? atual : "";
        return true;
    };

    // An empty driver name becomes nullptr, which lets SDL choose.
    bool aberto = tentar(ADriver.empty() ? nullptr : ADriver.c_str());
    if (!aberto) {
        // No sound card: SDL does not fall back by itself.
        aberto = tentar("dummy");
    }
    if (!aberto) {
        if (AErro != nullptr) {
            *AErro = SDL_GetError();
        }
        return nullptr;
    }
    return s;
}

std::vector<std::string> TSaidaSdl::Dispositivos() const {
    std::vector<std::string> r;
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i) {
        if (const char* nome = SDL_GetAudioDeviceName(i, 0)) {
            r.emplace_back(nome);
        }
    }
    return r;
}

bool TSaidaSdl::AbrirDispositivo(const std::string& ADispositivo, std::string* AErro) {
    // Closes any current device first, with its fade. esSubindo is set before opening, so the very
    // first callback fades in.
    Fechar();
    SDL_AudioSpec pedido = Pedido(FMotor->Taxa(), &TSaidaSdl::Chamada, this);
    SDL_AudioSpec obtido{};
    FEstado.store(esSubindo, std::memory_order_release);
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(
        ADispositivo.empty() ? nullptr : ADispositivo.c_str(), 0, &pedido, &obtido, 0);
    if (id == 0) {
        if (AErro != nullptr) {
            *AErro = SDL_GetError();
        }
        return false;
    }
    FDispositivo = id;
    FNomeDispositivo = ADispositivo;
    // The device opens paused and starts calling back only from here.
    SDL_PauseAudioDevice(FDispositivo, 0);
    return true;
}

void TSaidaSdl::Fechar() {
    if (FDispositivo == 0) {
        return;
    }
    if (!Perdida()) {
        // One block fades out; the callback says when it is done. A device
        // that stopped calling back is not waited for long.
        FEstado.store(esDescendo, std::memory_order_release);
        // Waits at most about 200 ms: 100 polls of 2 ms.
        for (int i = 0; i < 100 && FEstado.load(std::memory_order_acquire) != esApagada; ++i) {
            SDL_Delay(2);
        }
    }
    SDL_CloseAudioDevice(FDispositivo);  // waits for a running callback
    FDispositivo = 0;
    FNomeDispositivo.clear();
}

// A device SDL reports stopped no longer calls back, so Fechar skips the fade wait.
bool TSaidaSdl::Perdida() const {
    return FDispositivo != 0 && SDL_GetAudioDeviceStatus(FDispositivo) == SDL_AUDIO_STOPPED;
}

// Closes without any fade.
TSaidaSdl::~TSaidaSdl() {
    if (FDispositivo != 0) {
        SDL_CloseAudioDevice(FDispositivo);  // waits for a running callback
    }
    SDL_AudioQuit();
}

void TSaidaOffline::Renderizar(std::span<float> ASaida) {
    FMotor.RenderizarAguardando(ASaida);
}

std::vector<float> TSaidaOffline::RenderizarQuadros(std::size_t AQuadros, std::size_t ABloco) {
    // The output starts zeroed and is filled block by block. A block size of 0 is treated as 1,
    // and 2500 frames with blocks of 1024 render as 1024, 1024 and 452.
    std::vector<float> saida(AQuadros * 2);
    std::size_t feito = 0;
    ABloco = std::max<std::size_t>(ABloco, 1);
    while (feito < AQuadros) {
        const std::size_t n = std::min(ABloco, AQuadros - feito);
        Renderizar(std::span<float>(saida.data() + feito * 2, n * 2));
        feito += n;
    }
    return saida;
}

}  // namespace ljsn
