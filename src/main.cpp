#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <openssl/crypto.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "cadeia/escritorio/uCentral.h"
#include "cadeia/escritorio/uFerramentasRede.h"
#include "comum/uFilaPrincipal.h"
#include "comum/uRelogio.h"
#include "comum/uTexto.h"
#include "plataforma/uInibidorDesligamento.h"
#include "plataforma/uInicializacao.h"
#include "plataforma/uInstancia.h"
#include "plataforma/uLog.h"
#include "plataforma/uPastas.h"
#include "plataforma/uServico.h"
#include "plataforma/uTermos.h"
#include "programa/uComandosJson.h"
#include "programa/uFerramentas.h"
#include "programa/uPedidosInstancia.h"
#include "programa/uPrincipal.h"
#include "programa/uSom.h"
#include "relatorio/uRelatorio.h"

namespace {

using namespace ljsn;

// The face of a run without a window: errors go to the terminal.
class TVisaoTerminal final : public TVisaoNula {
  public:
    void MostrarErro(const std::string& AMensagem) override {
        std::fprintf(stderr, "Erro: %s\n", AMensagem.c_str());
    }
};

std::string Variavel(const char* ANome) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts
    const char* v = std::getenv(ANome);
    return v != nullptr ? std::string(v) : std::string();
}

// The program with windows, beside this one.
std::string ProgramaComJanela() {
    std::error_code erro;
    const auto proprio = std::filesystem::read_symlink("/proc/self/exe", erro);
    if (erro) {
        return {};
    }
    const auto janela = proprio.parent_path() / "lojasonorante-janela";
    return std::filesystem::is_regular_file(janela, erro) ? janela.string() : std::string();
}

// The terms' notice, printed once per user on a headless box: whoever set it
// up read the README, and nobody is there to click "Aceito".
void AvisarTermosSemJanela() {
    if (TermosAceitos() || AvisoTermosMostrado()) {
        return;
    }
    std::printf(
        "%s\n\n%s\n\n(Aviso mostrado uma vez. Para registrar o aceite: lojasonorante "
        "--aceitar-termos)\n\n",
        TituloTermos().c_str(),
        TextoTermos().c_str());
    MarcarAvisoTermosMostrado();
}

// Runs the programme with no window until SIGINT or SIGTERM arrives.
int RodarSemJanela(TOpcoesPrograma AOpcoes, TInstanciaUnica& AInstancia) {
    // Every thread inherits the blocked signals; one thread waits for them and
    // turns them into an orderly stop of the main loop.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    sigaddset(&sinais, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

    TSom::TOpcoes opcoesSom;
    opcoesSom.Driver = AOpcoes.Linha.DriverAudio;
    opcoesSom.Dispositivo = AOpcoes.Linha.DispositivoAudio;
    opcoesSom.GravarSaida = AOpcoes.Linha.GravarSaida;
    std::string erro;
    auto som = TSom::Criar(opcoesSom, &erro);
    if (!som) {
        std::fprintf(stderr, "lojasonorante: sem saida de audio: %s\n", erro.c_str());
        return 1;
    }

    AOpcoes.Saida = som.get();
    // The stop has 5 s in all, whatever storage does: once what must
    // survive it is written, a thread still held by a dead share is left
    // to the process's end (3 s leave room for a slow save before 5).
    auto inicioParada = std::chrono::steady_clock::now();
    AOpcoes.AoConcluirParadaDuravel = [&inicioParada] {
        ArmarSaidaGarantida(
            std::max(inicioParada + std::chrono::seconds(3),
                     std::chrono::steady_clock::now() + std::chrono::milliseconds(300)));
    };
    TFilaSimples fila;
    TRelogioSistema relogio;
    TVisaoTerminal visao;
    DefinirEcoNaSaida(true);
    std::atomic<bool> sair{false};
    std::atomic<bool> sinalizado{false};
    std::thread sinaleiro([&] {
        int sinal = 0;
        sigwait(&sinais, &sinal);
        sinalizado.store(true);
        sair.store(true);
        fila.Acordar();
    });
    // Power-off waits for the orderly end below; the hold is let go after
    // the programme is gone (declared before it, so destroyed after).
    std::atomic<bool> desligando{false};
    auto inibidor = TInibidorDesligamento::Criar([&] {
        desligando.store(true);
        sair.store(true);
        fila.Acordar();
    });

    {
        TPrograma programa(
            relogio, fila, visao, som->Motor(), som->FabricaVoz(), std::move(AOpcoes));
        programa.Iniciar();
        // A second copy's switch runs here as on the window; "show" has
        // nothing to show.
        AInstancia.Atender([&fila, &programa](const std::string& APedido) {
            return AtenderPedidoInstancia(fila, programa, APedido);
        });
        std::printf("%s %s rodando sem janela (audio: %s). Dados em %s. Ctrl+C encerra.\n",
                    kNomePrograma,
                    kVersaoPrograma,
                    som->Driver().c_str(),
                    PastaDados().c_str());
        programa.GerarPinSeFaltar();
        const std::string celular = programa.TextoCelular();
        if (!celular.empty()) {
            std::printf("Controle pelo celular: %s  (PIN %s)\n",
                        SubstituirTudo(celular, "\r\n", "  ou  ").c_str(),
                        programa.Config().CelularPin.c_str());
            // The same code the settings dialog shows: the phone opens the
            // page with the PIN filled in.
            const std::string qr = QRCelularTerminal(
                celular, programa.Config().CelularPin, ::isatty(STDOUT_FILENO) != 0);
            if (!qr.empty()) {
                std::printf("Aponte a câmera do celular:\n%s", qr.c_str());
            }
        } else if (programa.Config().CelularAtivo) {
            std::printf("Controle pelo celular: %s\n", programa.ErroCelular().c_str());
        }
        std::fflush(stdout);
        // Under systemd: ready once the programme runs, and a watchdog fed
        // by the tick, so a frozen main loop is restarted.
        NotificarServico("READY=1");
        const int watchdogMs = IntervaloWatchdogMs();
        auto proximoWatchdog = std::chrono::steady_clock::now();

        const auto intervalo = std::chrono::milliseconds(kIntervaloTickMs);
        // Resting (stopped, nothing to say), the loop sleeps up to a second;
        // a request from the phone or a second copy wakes it at once.
        const auto intervaloRepouso = std::chrono::milliseconds(1000);
        auto proximo = std::chrono::steady_clock::now() + intervalo;
        while (!sair.load()) {
            // Woken from rest (a request started something): back to the
            // normal pace at once.
            const auto antes = std::chrono::steady_clock::now();
            if (proximo > antes + intervalo && !programa.EmRepouso()) {
                proximo = antes + intervalo;
            }
            fila.EsperarAte(proximo);
            programa.Protegido([&] { fila.Drenar(); });
            const auto agora = std::chrono::steady_clock::now();
            if (agora >= proximo) {
                programa.Tick();
                som->Manter(relogio.Tique());
                if (watchdogMs > 0 && agora >= proximoWatchdog) {
                    NotificarServico("WATCHDOG=1");
                    proximoWatchdog = agora + std::chrono::milliseconds(watchdogMs);
                }
                proximo = programa.EmRepouso() ? agora + intervaloRepouso : proximo + intervalo;
                if (agora - proximo > std::chrono::seconds(1)) {
                    proximo = agora + intervalo;  // after a stall, do not run a burst of ticks
                }
            }
        }
        inicioParada = std::chrono::steady_clock::now();
        if (desligando.load()) {
            GravarLog("FIM", "o computador vai desligar: salvando e encerrando");
        }
        // No second copy's request may reach a programme that is going.
        AInstancia.Parar();
        // The orderly end (settings saved, FIM logged) follows.
        NotificarServico("STOPPING=1");
    }
    // The engine joins its threads here (a read held by storage keeps it
    // until the armed exit).
    som.reset();
    DesarmarSaidaGarantida();
    // Ended otherwise (the power-off): the waiting thread is woken to go.
    if (!sinalizado.load()) {
        pthread_kill(sinaleiro.native_handle(), SIGTERM);
    }
    sinaleiro.join();
    return 0;
}

// The HTTP library links OpenSSL and, when loaded, asks it for its error
// texts: over half a megabyte resident for the whole day, and nothing here
// ever prints them. Declining them must come before any library's own
// initialisers run, hence the pre-initialisation hook; OpenSSL keeps the
// first choice made and still reads its configuration later, as usual.
void SemTextosDeErroOpenssl(int, char**, char**) {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr);
}
[[gnu::section(".preinit_array"),
  gnu::used]] void (*const kAntesDasBibliotecas)(int, char**, char**) = &SemTextosDeErroOpenssl;

// The chain's office: the collector (--central) or a command to the shops
// (--rede).
int RodarEscritorio(const TLinhaComando& ALinha) {
    TRelogioSistema relogio;
    double deslocamento = 0;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): before any thread
    if (const char* valor = std::getenv("LJSN_RELOGIO")) {
        deslocamento = CalcularDeslocamentoRelogio(valor, relogio.Agora());
    }
    const std::string pasta = ALinha.Dados.empty() ? PastaDados() : ALinha.Dados;
    if (ALinha.Rede) {
        return FerramentaRede(ALinha, pasta, relogio.Agora() + deslocamento, stdout, stderr);
    }
    if (ALinha.Dados.empty()) {
        std::fprintf(stderr, "lojasonorante: --central precisa de --dados PASTA\n");
        return 2;
    }
    // SIGTERM and SIGINT end the collector; blocked before any thread
    // starts, so the main thread takes them in sigwait.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGTERM);
    sigaddset(&sinais, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
    return FerramentaCentral(
        pasta,
        deslocamento,
        [&sinais] {
            int s = 0;
            sigwait(&sinais, &s);
        },
        stderr);
}

// --relatorio: the shop's own ledger, or with --loja the collector's.
int RodarRelatorio(const TLinhaComando& ALinha) {
    // The same clock the programme writes the ledger with.
    TRelogioSistema relogio;
    double agora = relogio.Agora();
    // NOLINTNEXTLINE(concurrency-mt-unsafe): before any thread
    if (const char* valor = std::getenv("LJSN_RELOGIO")) {
        agora += CalcularDeslocamentoRelogio(valor, agora);
    }
    if (ALinha.RedeLoja.empty()) {
        return FerramentaRelatorio(ALinha, agora, stdout, stderr);
    }
    // --loja: the chain's collector ledger in --dados, one shop or all.
    TOrigemRelatorio origem;
    const std::string pasta = ALinha.Dados.empty() ? PastaDados() : ALinha.Dados;
    const std::string loja = ALinha.RedeLoja;
    origem.Consultar = [pasta, loja](const TFiltroHistorico& AFiltro) {
        std::vector<TVeiculacao> r;
        for (auto& v : ConsultarCentral(CaminhoCentral(pasta), AFiltro, loja)) {
            r.push_back(std::move(v.Linha));
        }
        return r;
    };
    std::string rede;
    try {
        rede = "Rede " + LerConfigCentral(pasta).Rede + " - ";
    } catch (const std::exception&) {
        // The report stands without the chain's name.
    }
    origem.Titulo = rede + (loja == "todas" ? std::string("todas as lojas") : "loja " + loja);
    return FerramentaRelatorio(ALinha, agora, stdout, stderr, origem);
}

// With a display (or to accept the terms, which writes their PDF), the
// program with windows takes over; Qt is never loaded in this one. Returns
// only when it could not be started.
void PassarParaAJanela(const TLinhaComando& ALinha, int argc, char** argv) {
    const bool tela = !Variavel("DISPLAY").empty() || !Variavel("WAYLAND_DISPLAY").empty();
    if (!ALinha.SemJanela && !ALinha.Estado && !ALinha.BuscarCidadePedido && !ALinha.Relatorio &&
        !ALinha.Central && !ALinha.Rede && (tela || ALinha.AceitarTermos) && ALinha.Erros.empty()) {
        const std::string janela = ProgramaComJanela();
        if (!janela.empty()) {
            std::vector<char*> argvJanela;
            std::string nome = janela;
            argvJanela.push_back(nome.data());
            for (int i = 1; i < argc; ++i) {
                argvJanela.push_back(argv[i]);
            }
            argvJanela.push_back(nullptr);
            ::execv(janela.c_str(), argvJanela.data());
            std::fprintf(stderr,
                         "lojasonorante: nao foi possivel abrir a janela; seguindo sem ela\n");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // One malloc arena for all threads: the workers allocate little, and
    // per-thread arenas would keep megabytes resident for a day's run.
    mallopt(M_ARENA_MAX, 1);
    std::vector<std::string> args(argv + 1, argv + argc);
    TLinhaComando linha = LerLinhaComando(args);
    if (linha.Ajuda) {
        std::fputs(TextoAjuda().c_str(), stdout);
        return 0;
    }
    if (linha.Versao) {
        std::printf("%s %s\n", kNomePrograma, kVersaoPrograma);
        return 0;
    }
    if (linha.MedirLoudnessPedido) {
        // A tool for the shop and support: no programme, one line per file.
        for (const auto& arquivo : linha.MedirLoudness) {
            std::printf("%s\n", LinhaLoudness(arquivo).c_str());
        }
        return 0;
    }
    if (linha.TagsPedido) {
        return FerramentaTags(linha.Tags, stdout);
    }
    PassarParaAJanela(linha, argc, argv);
    if (!linha.Erros.empty()) {
        for (const auto& erro : linha.Erros) {
            std::fprintf(stderr, "lojasonorante: %s\n", erro.c_str());
        }
        std::fprintf(stderr, "Use --ajuda para ver as opcoes.\n");
        return 2;
    }
    if (!linha.Dados.empty()) {
        DefinirPastaDados(linha.Dados);
    }
    if (linha.Central || linha.Rede) {
        return RodarEscritorio(linha);
    }
    if (linha.Relatorio) {
        return RodarRelatorio(linha);
    }
    if (linha.BuscarCidadePedido) {
        return FerramentaBuscarCidade(linha.BuscarCidade,
                                      linha.Salvar,
                                      stdout,
                                      PastaExecucao(nullptr),
                                      NomeDaInstancia(linha.Dados));
    }
    if (linha.AceitarTermos) {
        TRelogioSistema relogio;
        if (!RegistrarAceiteTermos(relogio.Agora())) {
            std::fprintf(stderr, "lojasonorante: nao foi possivel registrar o aceite\n");
            return 1;
        }
        std::printf("Termos de uso aceitos.\n");
        return 0;
    }
    // One copy per user (per data folder when one was chosen): a second copy
    // hands its switch to the first and ends.
    std::string motivoPasta;
    const std::string pastaInstancia = PastaExecucao(&motivoPasta);
    const std::string nomeInstancia = NomeDaInstancia(linha.Dados);
    std::unique_ptr<TInstanciaUnica> instancia;
    if (!linha.Estado) {
        instancia = TInstanciaUnica::Tentar(pastaInstancia, nomeInstancia);
    }
    if (!instancia) {
        // --estado (scripts and monitoring) asks for the running copy's state
        // report; a second copy hands it its switch and ends.
        const auto conversa = ConversarComInstancia(
            pastaInstancia, nomeInstancia, linha.Estado ? "ESTADO" : PedidoDaLinha(linha.Comando));
        std::string mensagem;
        const int codigo = DesfechoDaConversa(conversa, mensagem);
        if (codigo != 0) {
            std::fprintf(stderr, "lojasonorante: %s\n", mensagem.c_str());
        } else if (linha.Estado) {
            std::printf("%s\n",
                        conversa.Resposta.substr(std::min<std::size_t>(3, conversa.Resposta.size()))
                            .c_str());
        }
        return codigo;
    }
    AvisarTermosSemJanela();

    TOpcoesPrograma opcoes = OpcoesDoAmbiente(std::move(linha), std::move(motivoPasta));
    return RodarSemJanela(std::move(opcoes), *instancia);
}
