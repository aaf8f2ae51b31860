// The program's sound output on real SDL drivers: closed while idle and
// opened again for the next sound (dummy driver), and the output device the
// settings chose, left for the default while it is unplugged and taken back
// when it returns (a private PulseAudio with null sinks the test adds and
// removes). Ticks are handed in by the test; the audio runs in real time.
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "apoio/uMidia.h"
#include "apoio/uPastaTemporaria.h"
#include "apoio/uProcesso.h"
#include "comum/uTexto.h"
#include "plataforma/uLog.h"
#include "plataforma/uPastas.h"
#include "programa/uSom.h"

using namespace ljsn;
using namespace ljsn::teste;
using Relogio = std::chrono::steady_clock;

namespace {

std::string Rodar(const std::string& AComando) {
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(AComando.c_str(), "r"), &::pclose);
    std::string r;
    std::array<char, 4096> b{};
    while (p && std::fgets(b.data(), b.size(), p.get()) != nullptr) {
        r += b.data();
    }
    return r;
}

// Polls ACondicao until it holds or ASegundos pass.
bool Esperar(const std::function<bool()>& ACondicao, int ASegundos) {
    const auto limite = Relogio::now() + std::chrono::seconds(ASegundos);
    while (!ACondicao()) {
        if (Relogio::now() > limite) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

// Nothing to play for 30 s closes the device; a command, or speech on its
// way, opens it again at the next tick. Playing keeps it open however long.
TEST(Som, FechaQuandoOciosoEReabreParaOProximoSom) {
    TPastaTemporaria pasta;
    std::string erro;
    auto som = TSom::Criar({"dummy", "", ""}, &erro);
    ASSERT_TRUE(som) << erro;
    TMotor& motor = som->Motor();

    std::uint32_t t = 1000;
    som->Manter(t);
    // Idle from now: the device closes after 30 s of ticks with nothing
    // heard. Blocks already on their way may still count once.
    const auto fechaQuandoOcioso = [&] {
        return Esperar(
            [&] {
                som->Manter(t += TSom::kOciosoMs);
                return !som->Ativa();
            },
            5);
    };
    for (; t < 1000 + TSom::kOciosoMs - 100; t += 100) {
        som->Manter(t);
    }
    EXPECT_TRUE(som->Ativa());
    som->Manter(t += 200);
    EXPECT_FALSE(som->Ativa());
    // A query needs no sound.
    motor.Enviar("status musica1 mode");
    som->Manter(t += 100);
    EXPECT_FALSE(som->Ativa());

    // Speech on its way.
    motor.ContarFalaPendente(1);
    som->Manter(t += 100);
    EXPECT_TRUE(som->Ativa());
    motor.ContarFalaPendente(-1);
    EXPECT_TRUE(fechaQuandoOcioso());

    // A song: opened and played, the device stays on while its blocks go by.
    GerarTom(pasta / "tom.wav", 60);
    ASSERT_TRUE(motor.Enviar("open \"" + pasta / "tom.wav" + "\" type mpegvideo alias musica1"));
    ASSERT_TRUE(motor.Enviar("play musica1"));
    som->Manter(t += 100);
    EXPECT_TRUE(som->Ativa());
    for (int i = 0; i < 40; ++i) {
        const std::uint64_t antes = motor.Atividade();
        // The programme asks for the position every tick; that is also when
        // an opening that went on in the background is handed over.
        ASSERT_TRUE(Esperar(
            [&] {
                motor.Enviar("status musica1 position");
                return motor.Atividade() != antes;
            },
            10))
            << i << " s; " << motor.Enviar("status musica1 mode").value_or("?") << "; "
            << motor.Enviar("status musica1 position").value_or("?");
        som->Manter(t += 1000);
        ASSERT_TRUE(som->Ativa()) << "closed while playing, after " << i << " s";
    }
    ASSERT_TRUE(motor.Enviar("pause musica1"));
    // A paused song is silence too.
    EXPECT_TRUE(fechaQuandoOcioso());
    ASSERT_TRUE(motor.Enviar("resume musica1"));
    som->Manter(t += 100);
    EXPECT_TRUE(som->Ativa());
}

class SomPulse : public testing::Test {
  protected:
    void SetUp() override {
        FRuntime = FPasta / "runtime";
        std::filesystem::create_directories(FRuntime);
        ::chmod(FRuntime.c_str(), 0700);
        FServidor = "unix:" + FRuntime + "/pulse/native";
        // No stream rescue: a removed sink takes its streams with it, as a
        // pulled-out card does.
        FPulse = std::make_unique<TProcesso>(
            std::vector<std::string>{
                "/usr/bin/pulseaudio",
                "-n",
                "--daemonize=no",
                "--exit-idle-time=-1",
                "--disallow-exit",
                "--load=module-null-sink sink_name=interna rate=44100 channels=2 "
                "sink_properties=device.description=Interna",
                "--load=module-native-protocol-unix auth-anonymous=1 socket=" + FRuntime +
                    "/pulse/native"},
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + FRuntime, "HOME=" + FPasta.Caminho()});
        ::setenv("PULSE_SERVER", FServidor.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", FRuntime.c_str(), 1);
        ASSERT_TRUE(
            Esperar([&] { return Pactl("info").find("Server Name") != std::string::npos; }, 20));
        DefinirPastaDados(FPasta / "dados/");
    }
    void TearDown() override {
        FPulse->Sinalizar(SIGTERM);
        FPulse->Esperar();
        ::unsetenv("PULSE_SERVER");
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::string Pactl(const std::string& AArgs) const {
        return Rodar("env PULSE_SERVER=" + FServidor + " pactl " + AArgs + " 2>/dev/null");
    }
    // The name of the sink our one stream plays on; empty when none plays.
    std::string SinkDoFluxo() const {
        std::string indice;
        for (const auto& l : DividirLinhas(Pactl("list short sink-inputs"))) {
            const auto campos = Dividir(l, "\t");
            if (campos.size() > 1) {
                indice = campos[1];
            }
        }
        for (const auto& l : DividirLinhas(Pactl("list short sinks"))) {
            const auto campos = Dividir(l, "\t");
            if (campos.size() > 1 && campos[0] == indice) {
                return campos[1];
            }
        }
        return {};
    }
    TPastaTemporaria FPasta;
    std::string FRuntime, FServidor;
    std::unique_ptr<TProcesso> FPulse;
};

// Started with a device that is not there (the card left unplugged at
// boot): the program plays on the default instead of refusing to start, says
// so, and moves to the card when it is plugged in.
TEST_F(SomPulse, ComecaSemODispositivoEscolhido) {
    std::string erro;
    auto som = TSom::Criar({"pulseaudio", "PlacaUSB", ""}, &erro);
    ASSERT_TRUE(som) << erro;
    ASSERT_EQ(som->Driver(), "pulseaudio");
    EXPECT_EQ(som->DispositivoAtual(), "");
    EXPECT_NE(LerLogs(PastaDados()).find("PlacaUSB nao encontrado; tocando no padrao do sistema"),
              std::string::npos);
    ASSERT_TRUE(Esperar([&] { return SinkDoFluxo() == "interna"; }, 30));

    ASSERT_FALSE(Aparar(Pactl("load-module module-null-sink sink_name=usb rate=44100 channels=2 "
                              "sink_properties=device.description=PlacaUSB"))
                     .empty());
    som->Motor().ContarFalaPendente(1);
    std::uint32_t t = 1000;
    ASSERT_TRUE(Esperar(
        [&] {
            som->Manter(t += TSom::kVigiaMs);
            return som->DispositivoAtual() == "PlacaUSB" && SinkDoFluxo() == "usb";
        },
        30));
    som->Motor().ContarFalaPendente(-1);
}

TEST_F(SomPulse, DispositivoEscolhidoSomeEVolta) {
    std::string erro;
    auto som = TSom::Criar({"pulseaudio", "", ""}, &erro);
    ASSERT_TRUE(som) << erro;
    ASSERT_EQ(som->Driver(), "pulseaudio");
    ASSERT_TRUE(Esperar([&] { return SinkDoFluxo() == "interna"; }, 30));

    const std::string modulo =
        Aparar(Pactl("load-module module-null-sink sink_name=usb rate=44100 channels=2 "
                     "sink_properties=device.description=PlacaUSB"));
    ASSERT_FALSE(modulo.empty());
    std::uint32_t t = 1000;
    // Speech waiting keeps the output busy all along.
    som->Motor().ContarFalaPendente(1);
    ASSERT_TRUE(Esperar(
        [&] {
            const auto lista = som->Dispositivos();
            return std::find(lista.begin(), lista.end(), "PlacaUSB") != lista.end();
        },
        30));
    som->EscolherDispositivo("PlacaUSB");
    EXPECT_EQ(som->DispositivoAtual(), "PlacaUSB");
    EXPECT_TRUE(Esperar([&] { return SinkDoFluxo() == "usb"; }, 30));

    // Pulled out: on the default within a watch or two.
    Pactl("unload-module " + modulo);
    ASSERT_TRUE(Esperar(
        [&] {
            som->Manter(t += TSom::kVigiaMs);
            return som->DispositivoAtual().empty() && SinkDoFluxo() == "interna";
        },
        30));
    EXPECT_NE(LerLogs(PastaDados()).find("tocando no padrao do sistema"), std::string::npos);

    // Back: the program goes back to it by itself.
    ASSERT_FALSE(Aparar(Pactl("load-module module-null-sink sink_name=usb rate=44100 channels=2 "
                              "sink_properties=device.description=PlacaUSB"))
                     .empty());
    ASSERT_TRUE(Esperar(
        [&] {
            som->Manter(t += TSom::kVigiaMs);
            return som->DispositivoAtual() == "PlacaUSB" && SinkDoFluxo() == "usb";
        },
        30));
    EXPECT_NE(LerLogs(PastaDados()).find("PlacaUSB de volta"), std::string::npos);

    // Back to the default by choice.
    som->EscolherDispositivo("");
    EXPECT_TRUE(Esperar([&] { return SinkDoFluxo() == "interna"; }, 30));
    som->Motor().ContarFalaPendente(-1);
}
