// The program with its windows: started by "lojasonorante" when a display
// exists (or directly).
#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include "comum/uRelogio.h"
#include "comum/uTexto.h"
#include "janelas/uFilaQt.h"
#include "janelas/uFrmPrincipal.h"
#include "janelas/uTemas.h"
#include "janelas/uTermosJanela.h"
#include "plataforma/uInibidorDesligamento.h"
#include "plataforma/uInicializacao.h"
#include "plataforma/uInstancia.h"
#include "plataforma/uLog.h"
#include "plataforma/uPastas.h"
#include "plataforma/uServico.h"
#include "programa/uPedidosInstancia.h"
#include "programa/uPrincipal.h"
#include "programa/uSom.h"

namespace {

using namespace ljsn;

// A second copy's request: the window shows itself and runs its own actions.
std::string AtenderPedido(TFilaPrincipal& AFila,
                          TfrmPrincipal& AJanela,
                          const std::string& APedido) {
    TFaceInstancia face;
    face.Mostrar = [&AJanela] { AJanela.MostrarJanela(); };
    face.Acao = [&AJanela](int AAcao) { AJanela.ExecutarAcaoRemota(AAcao); };
    return AtenderPedidoInstancia(AFila, AJanela.Programa(), APedido, face);
}

}  // namespace

int main(int argc, char** argv) {
    mallopt(M_ARENA_MAX, 1);
    const std::vector<std::string> args(argv + 1, argv + argc);
    TLinhaComando linha = LerLinhaComando(args);
    if (!linha.Erros.empty()) {
        for (const auto& erro : linha.Erros) {
            std::fprintf(stderr, "lojasonorante: %s\n", erro.c_str());
        }
        return 2;
    }
    if (!linha.Dados.empty()) {
        DefinirPastaDados(linha.Dados);
    }
    // SIGINT and SIGTERM end the program in order, through the event loop.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    sigaddset(&sinais, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

    if (linha.AceitarTermos) {
        // Installers and kiosks: no window; the PDF needs only the offscreen platform.
        // NOLINTNEXTLINE(concurrency-mt-unsafe): before any thread
        if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        }
        QGuiApplication app(argc, argv);
        TfrmTermos::Aceitar();
        std::printf("Termos de uso aceitos. Copia em %s\n", PastaDados().c_str());
        return 0;
    }

    std::string motivoPasta;
    const std::string pasta = PastaExecucao(&motivoPasta);
    const std::string nome = NomeDaInstancia(linha.Dados);
    auto instancia = TInstanciaUnica::Tentar(pasta, nome);
    if (!instancia) {
        // Another copy runs: it gets this command line's request; this one ends.
        std::string mensagem;
        const int codigo = DesfechoDaConversa(
            ConversarComInstancia(pasta, nome, PedidoDaLinha(linha.Comando)), mensagem);
        if (codigo != 0) {
            std::fprintf(stderr, "lojasonorante: %s\n", mensagem.c_str());
        }
        return codigo;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Loja Sonorante"));
    QApplication::setDesktopFileName(QStringLiteral("lojasonorante"));
    QApplication::setQuitOnLastWindowClosed(false);
    AplicarTema(QString::fromUtf8(kTemaPadrao));
    if (!TfrmTermos::Confirmar()) {
        return 0;
    }

    TSom::TOpcoes opcoesSom;
    opcoesSom.Driver = linha.DriverAudio;
    opcoesSom.Dispositivo = linha.DispositivoAudio;
    opcoesSom.GravarSaida = linha.GravarSaida;
    std::string erro;
    auto som = TSom::Criar(opcoesSom, &erro);
    if (!som) {
        QMessageBox::critical(
            nullptr,
            QStringLiteral("Loja Sonorante"),
            QStringLiteral("Sem saída de áudio: %1").arg(QString::fromStdString(erro)));
        return 1;
    }

    const bool naBandeja = IniciarNaBandeja(linha);
    TOpcoesPrograma opcoes = OpcoesDoAmbiente(std::move(linha), std::move(motivoPasta));
    opcoes.Saida = som.get();
    // Once what must survive the stop is written, a thread still held by a
    // dead share is left to the process's end, so the stop stays short.
    opcoes.AoConcluirParadaDuravel = [] {
        ArmarSaidaGarantida(std::chrono::steady_clock::now() + std::chrono::seconds(3));
    };

    TRelogioSistema relogio;
    TFilaPrincipalQt fila(app);
    int codigo = 0;
    // Power-off waits for the orderly end: the hold is let go once the
    // window and its programme are gone (declared before them).
    std::unique_ptr<TInibidorDesligamento> inibidor;
    {
        TfrmPrincipal janela(
            {relogio,
             fila,
             [&] { som->Manter(relogio.Tique()); },
             [&](IVisao& AVisao, TOpcoesPrograma AOpcoes) {
                 return std::make_unique<TPrograma>(
                     relogio, fila, AVisao, som->Motor(), som->FabricaVoz(), std::move(AOpcoes));
             }},
            std::move(opcoes));
        instancia->Atender(
            [&](const std::string& APedido) { return AtenderPedido(fila, janela, APedido); });
        std::atomic<bool> encerrado{false};
        std::thread sinaleiro([&] {
            int sinal = 0;
            sigwait(&sinais, &sinal);
            if (!encerrado.load()) {
                fila.Postar([&janela] { janela.Sair(); });
            }
        });
        // The desktop session ends (logout, power-off from the desktop):
        // the same orderly end, settings and widget place saved, "FIM" logged.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &janela, [&janela] {
            GravarLog("FIM", "a sessao do usuario terminou: salvando e encerrando");
            janela.Sair();
        });
        inibidor = TInibidorDesligamento::Criar([&fila, &janela, &encerrado] {
            if (!encerrado.load()) {
                fila.Postar([&janela] {
                    GravarLog("FIM", "o computador vai desligar: salvando e encerrando");
                    janela.Sair();
                });
            }
        });
        janela.Iniciar(naBandeja);
        codigo = app.exec();
        // No request of a second copy may reach a window that is going.
        instancia.reset();
        encerrado.store(true);
        // Its call reaches this window: not once the window goes.
        if (inibidor) {
            inibidor->Parar();
        }
        pthread_kill(sinaleiro.native_handle(), SIGTERM);
        sinaleiro.join();
    }
    // The engine joins its threads here (a read held by storage keeps it
    // until the armed exit).
    som.reset();
    DesarmarSaidaGarantida();
    return codigo;
}
