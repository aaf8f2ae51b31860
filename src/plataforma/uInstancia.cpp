/*
 * Keeps one copy of the program per data folder and lets later copies talk to it. Tentar takes an
 * exclusive flock on NAME.lock in a private run folder chosen by PastaExecucao; the winner calls
 * Atender, which binds NAME.sock and runs Escutar on a thread, and each accepted connection from
 * the same user gets a Servir thread that reads one request line and writes one answer line.
 * ConversarComInstancia is the other side: it connects, checks the peer's user, sends the protocol
 * version, a deadline and the request, and waits for one line. The lock comes before the socket,
 * so a caller finding no socket probes the lock to tell a starting copy from none.
 */
#include "plataforma/uInstancia.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "comum/uFormato.h"
#include "comum/uTexto.h"
#include "plataforma/uLog.h"
#include "plataforma/uPastas.h"

namespace ljsn {

// CLOCK_BOOTTIME keeps counting through suspend and is shared by all processes on the machine, so
// a deadline one copy computes can be checked by another.
long long RelogioInstanciaMs() {
    timespec t{};
    ::clock_gettime(CLOCK_BOOTTIME, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

namespace {

// The longest request line Servir accepts; a longer one is dropped without an answer.
constexpr std::size_t kMaxLinha = 512;
// An answer may carry the whole state report.
constexpr std::size_t kMaxResposta = std::size_t{1} << 20;
// How long Servir waits for the request line after accepting.
constexpr int kEsperaLinhaMs = 2000;

bool PreencherEndereco(const std::string& ACaminho, sockaddr_un& AEndereco) {
    AEndereco = sockaddr_un{};
    AEndereco.sun_family = AF_UNIX;
    // The path and its terminating zero must fit sun_path; a longer path is refused rather than
    // cut short.
    if (ACaminho.size() >= sizeof AEndereco.sun_path) {
        return false;
    }
    std::memcpy(AEndereco.sun_path, ACaminho.c_str(), ACaminho.size() + 1);
    return true;
}

// One line (without its end) read before the deadline; nothing otherwise, or
// once AParar becomes readable.
std::optional<std::string> LerLinha(int ASocket,
                                    std::chrono::steady_clock::time_point APrazo,
                                    std::size_t AMaximo = kMaxLinha,
                                    int AParar = -1) {
    std::string linha;
    while (linha.size() < AMaximo) {
        const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
                               APrazo - std::chrono::steady_clock::now())
                               .count();
        if (resta <= 0) {
            return std::nullopt;
        }
        pollfd p[2] = {{ASocket, POLLIN, 0}, {AParar, POLLIN, 0}};
        // With AParar < 0 only the socket is polled, and p[1].revents keeps the 0 it was
        // initialized with.
        const int prontos = ::poll(p, AParar >= 0 ? 2 : 1, static_cast<int>(resta));
        if (prontos < 0 && errno == EINTR) {
            continue;
        }
        // A timeout or a poll error other than EINTR gives nothing, and so does the stop signal,
        // even when data is waiting.
        if (prontos <= 0 || (p[1].revents & POLLIN) != 0) {
            return std::nullopt;
        }
        char c = 0;
        // One byte per recv, so nothing past the newline is taken from the socket.
        const ssize_t n = ::recv(ASocket, &c, 1, 0);
        if (n <= 0) {
            // The peer closed or failed: a partial line without its newline still counts; nothing
            // read gives nothing.
            return linha.empty() ? std::nullopt : std::optional<std::string>(linha);
        }
        if (c == '\n') {
            return linha;
        }
        linha += c;
    }
    // Reaching AMaximo bytes without a newline gives nothing, not a truncated line.
    return std::nullopt;
}

bool EscreverTudo(int ASocket, const std::string& ATexto) {
    std::size_t feito = 0;
    while (feito < ATexto.size()) {
        const ssize_t n =
            ::send(ASocket, ATexto.data() + feito, ATexto.size() - feito, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        feito += static_cast<std::size_t>(n);
    }
    return true;
}

// Whether the other end of a local socket runs as this user.
bool MesmoUsuario(int ASocket, unsigned* AUid = nullptr) {
    ucred credencial{};
    socklen_t tamanho = sizeof credencial;
    // SO_PEERCRED gives the credentials the peer had when the connection was made; a failure
    // counts as another user.
    if (::getsockopt(ASocket, SOL_SOCKET, SO_PEERCRED, &credencial, &tamanho) != 0) {
        return false;
    }
    if (AUid != nullptr) {
        *AUid = credencial.uid;
    }
    return credencial.uid == ::geteuid();
}

// Why APasta is no place for the lock and the socket; empty when it is one.
std::string MotivoInseguro(const std::string& APasta) {
    // lstat, not stat, so a symbolic link is judged itself and rejected rather than followed.
    struct stat st {};
    if (::lstat(APasta.c_str(), &st) != 0) {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): the text is copied at once
        return std::string("inacessivel: ") + std::strerror(errno);
    }
    if (S_ISLNK(st.st_mode)) {
        return "e um link";
    }
    if (!S_ISDIR(st.st_mode)) {
        return "nao e uma pasta";
    }
    if (st.st_uid != ::geteuid()) {
        return FormatarOuFormato("pertence a outro usuario (uid %d)", st.st_uid);
    }
    // Any group or other permission bit refuses the folder; mode 0755 gives "permissoes 755".
    if ((st.st_mode & 077) != 0) {
        return FormatarOuFormato("outros usuarios tem acesso (permissoes %d%d%d)",
                                 (st.st_mode >> 6) & 7,
                                 (st.st_mode >> 3) & 7,
                                 st.st_mode & 7);
    }
    return {};
}

std::string Variavel(const char* ANome) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts
    const char* v = std::getenv(ANome);
    return v != nullptr ? std::string(v) : std::string();
}

// Whether a process holds the lock file (a probe of a moment: Tentar retries
// briefly, so the probe never keeps a copy from starting).
bool TravaOcupada(const std::string& ACaminho) {
    const int fd = ::open(ACaminho.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    // A shared, non-blocking lock fails with EWOULDBLOCK only while someone holds it exclusively;
    // any other failure counts as free.
    const bool ocupada = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // releases the probe's own lock, if it took one
    return ocupada;
}

}  // namespace

// Candidates in order: XDG_RUNTIME_DIR when absolute (used as is, never created), then a per-user
// folder under TMPDIR or /tmp, then one under the cache folder. The first that passes
// MotivoInseguro wins; AMotivo gets the reasons of those skipped before it, or of all when none
// passes and the result is empty.
std::string PastaExecucao(std::string* AMotivo) {
    std::vector<std::string> candidatas;
    std::vector<bool> criar;
    if (const std::string xdg = Variavel("XDG_RUNTIME_DIR"); !xdg.empty() && xdg[0] == '/') {
        candidatas.push_back(xdg);
        criar.push_back(false);
    }
    std::string temporaria = Variavel("TMPDIR");
    if (temporaria.empty() || temporaria[0] != '/') {
        temporaria = "/tmp";
    }
    // Example: euid 1000 with no TMPDIR gives /tmp/lojasonorante-1000.
    candidatas.push_back(ComBarra(temporaria) + "lojasonorante-" + std::to_string(::geteuid()));
    criar.push_back(true);
    std::string cache = Variavel("XDG_CACHE_HOME");
    if (cache.empty() || cache[0] != '/') {
        const std::string casa = Variavel("HOME");
        // A relative or empty HOME, with no usable XDG_CACHE_HOME, drops the cache candidate
        // entirely.
        cache = !casa.empty() && casa[0] == '/' ? ComBarra(casa) + ".cache" : std::string();
    }
    if (!cache.empty()) {
        candidatas.push_back(ComBarra(cache) + "lojasonorante");
        criar.push_back(true);
    }
    std::vector<std::string> motivos;
    for (std::size_t i = 0; i < candidatas.size(); ++i) {
        std::string pasta = candidatas[i];
        // Trailing slashes go before lstat, since a path ending in "/" would be followed through a
        // link; one slash is added back on return.
        while (pasta.size() > 1 && pasta.back() == '/') {
            pasta.pop_back();
        }
        if (criar[i]) {
            std::error_code erro;
            std::filesystem::create_directories(std::filesystem::path(pasta).parent_path(), erro);
            ::mkdir(pasta.c_str(), 0700);  // one already there is judged as it is
        }
        const std::string motivo = MotivoInseguro(pasta);
        if (motivo.empty()) {
            if (AMotivo != nullptr) {
                *AMotivo = Juntar(motivos, "; ");
            }
            return ComBarra(pasta);
        }
        motivos.push_back(pasta + " " + motivo);
    }
    if (AMotivo != nullptr) {
        *AMotivo = Juntar(motivos, "; ");
    }
    return {};
}

// The default data folder uses the fixed name; a chosen folder gets a suffix from a hash of its
// resolved path, so two spellings of one folder meet at the same lock and socket while copies on
// different folders run side by side.
std::string NomeDaInstancia(const std::string& ADadosEscolhidos) {
    if (ADadosEscolhidos.empty()) {
        return kNomeInstancia;
    }
    std::error_code erro;
    // weakly_canonical resolves what exists and keeps the rest, so a folder not yet made still
    // gets a stable name; on error the text as given is hashed.
    std::string pasta = std::filesystem::weakly_canonical(ADadosEscolhidos, erro).string();
    if (erro) {
        pasta = ADadosEscolhidos;
    }
    while (pasta.size() > 1 && pasta.back() == '/') {
        pasta.pop_back();
    }
    // FNV-1a: a short, stable tag for the folder.
    std::uint64_t h = 1469598103934665603ULL;
    for (const char c : pasta) {
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    // Only the low 32 bits are used, as eight hex digits.
    return FormatarOuFormato("%s-%.8x", kNomeInstancia, static_cast<std::int64_t>(h & 0xFFFFFFFF));
}

std::unique_ptr<TInstanciaUnica> TInstanciaUnica::Tentar(const std::string& APasta,
                                                         const std::string& ANome) {
    const std::string trava = APasta + ANome + ".lock";
    // An empty APasta (PastaExecucao found no fit folder) skips the open.
    const int fd = APasta.empty()
                       ? -1
                       : ::open(trava.c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // No safe folder to lock in: run alone rather than refuse to start.
        std::unique_ptr<TInstanciaUnica> solta(new TInstanciaUnica());
        return solta;
    }
    // Another process may be probing the lock for a moment (TravaOcupada).
    int tentativas = 0;
    // Five tries 20 ms apart, about 80 ms of waiting, ride out a probe's momentary shared lock; a
    // lock held longer means another copy runs, and the result is null.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || ++tentativas >= 5) {
            ::close(fd);
            return nullptr;
        }
        ::usleep(20000);
    }
    std::unique_ptr<TInstanciaUnica> r(new TInstanciaUnica());
    r->FTrava = fd;
    // Only the path is set here; Atender makes the socket itself.
    r->FSocket = APasta + ANome + ".sock";
    return r;
}

// One per served connection; its thread sets Terminou as its last act, so Recolher can join it
// without blocking.
struct TInstanciaUnica::TConexao {
    std::thread Thread;
    std::atomic<bool> Terminou{false};
};

bool TInstanciaUnica::Atender(TAtender AAtender) {
    FAtender = std::move(AAtender);
    sockaddr_un endereco{};
    // Without a socket path (the lone object from Tentar) or with one too long, nothing listens.
    if (FSocket.empty() || !PreencherEndereco(FSocket, endereco)) {
        return false;
    }
    // A socket left by a crashed copy: the lock is ours, so it is stale.
    ::unlink(FSocket.c_str());
    FEscuta = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Backlog 16. The pipe's read end is what Escutar and every Servir watch to stop; Parar writes
    // to its other end.
    if (FEscuta < 0 ||
        ::bind(FEscuta, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
        ::listen(FEscuta, 16) != 0 || ::pipe2(FParar, O_CLOEXEC) != 0) {
        return false;
    }
    ::chmod(FSocket.c_str(), 0600);
    // The thread captures this; the destructor's Parar joins it before any member goes.
    FThread = std::thread([this] { Escutar(); });
    return true;
}

// Joins finished connection threads, or all of them when ATodas, and drops their entries, so
// FConexoes counts only threads still running.
void TInstanciaUnica::Recolher(bool ATodas) {
    std::erase_if(FConexoes, [ATodas](const std::unique_ptr<TConexao>& AConexao) {
        if (!ATodas && !AConexao->Terminou.load()) {
            return false;
        }
        AConexao->Thread.join();
        return true;
    });
}

void TInstanciaUnica::Escutar() {
    while (true) {
        pollfd p[2] = {{FEscuta, POLLIN, 0}, {FParar[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Any other poll error ends listening; connections already running are still joined
            // below.
            break;
        }
        if ((p[1].revents & POLLIN) != 0) {
            break;
        }
        const int conexao = ::accept4(FEscuta, nullptr, nullptr, SOCK_CLOEXEC);
        if (conexao < 0) {
            continue;
        }
        // Finished threads are joined on each accept, before the limit is checked, so a slot frees
        // as soon as its connection ends.
        Recolher(false);
        unsigned uid = 0;
        if (!MesmoUsuario(conexao, &uid)) {
            ::close(conexao);
            GravarLogFmt(
                "ERRO", "pedido de outro usuario (uid %d) ao canal da copia recusado", uid);
            continue;
        }
        // At the limit the new caller is closed unanswered, which its LerLinha sees as an end
        // without a line.
        if (FConexoes.size() >= kMaxConexoes) {
            ::close(conexao);
            continue;
        }
        auto c = std::make_unique<TConexao>();
        TConexao* estado = c.get();
        try {
            // The thread gets the connection and a pointer into its own TConexao, which FConexoes
            // keeps alive until Recolher joins the thread.
            c->Thread = std::thread([this, conexao, estado] {
                Servir(conexao);
                estado->Terminou.store(true);
            });
        } catch (const std::system_error&) {
            ::close(conexao);
            continue;
        }
        FConexoes.push_back(std::move(c));
    }
    // Every thread is joined; their reads end too, because the pipe byte that ended this loop is
    // never read and so wakes each LerLinha.
    Recolher(true);
}

void TInstanciaUnica::Servir(int AConexao) {
    const auto pedido =
        LerLinha(AConexao,
                 std::chrono::steady_clock::now() + std::chrono::milliseconds(kEsperaLinhaMs),
                 kMaxLinha,
                 FParar[0]);
    // This answer stays for a wrong version prefix or when no handler is set.
    std::string resposta = "ERRO pedido desconhecido";
    const std::string prefixo = std::string(kVersaoProtocoloInstancia) + " ";
    if (pedido && ComecaCom(*pedido, prefixo) && FAtender) {
        std::string texto = Aparar(pedido->substr(prefixo.size()));
        // "@PRAZO PEDIDO": the caller stopped waiting at PRAZO. A copy that
        // was stopped (or stalled) finds the request after that and drops
        // it, so the caller's "did not answer" stays true.
        bool atrasado = false;
        // Example: "@5000 MOSTRAR" gives prazo 5000 and texto "MOSTRAR"; a number that does not
        // parse whole counts as late, so a malformed deadline is never served.
        if (ComecaCom(texto, "@")) {
            const auto espaco = texto.find(' ');
            const std::string numero =
                texto.substr(1, espaco == std::string::npos ? std::string::npos : espaco - 1);
            long long prazo = -1;
            const auto [fim, erro] =
                std::from_chars(numero.data(), numero.data() + numero.size(), prazo);
            atrasado = erro != std::errc() || fim != numero.data() + numero.size() ||
                       RelogioInstanciaMs() > prazo;
            texto = espaco == std::string::npos ? std::string() : Aparar(texto.substr(espaco + 1));
        }
        if (atrasado) {
            resposta = "ERRO pedido expirado";
            GravarLog("INICIO", "pedido de outra copia chegou depois do prazo: ignorado");
        } else {
            resposta = FAtender(texto);
        }
    }
    // No line read (timeout, too long, stop) gets no answer at all; a line with the wrong prefix
    // gets the error text.
    if (pedido) {
        EscreverTudo(AConexao, resposta + "\n");
    }
    ::close(AConexao);
}

void TInstanciaUnica::Parar() {
    if (FThread.joinable()) {
        const char c = 'x';
        (void)!::write(FParar[1], &c, 1);
        FThread.join();
    }
}

TInstanciaUnica::~TInstanciaUnica() {
    Parar();
    // Closed only after the join, since the threads poll these descriptors.
    for (const int fd : {FEscuta, FParar[0], FParar[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Only when a listening socket was made: the path belongs to this copy, which holds the lock.
    if (FEscuta >= 0) {
        ::unlink(FSocket.c_str());
    }
    if (FTrava >= 0) {
        ::close(FTrava);  // releases the lock
    }
}

// Retries, every 50 ms until AMs passes, while the lock is held but no socket accepts connections
// yet.
TConversaInstancia ConversarComInstancia(const std::string& APasta,
                                         const std::string& ANome,
                                         const std::string& APedido,
                                         int AMs) {
    sockaddr_un endereco{};
    // No run folder or too long a path gives the same result as finding no lock holder below.
    if (APasta.empty() || !PreencherEndereco(APasta + ANome + ".sock", endereco)) {
        return {};
    }
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
    while (true) {
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) {
            return {};
        }
        if (::connect(s, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) == 0) {
            // A socket someone else made would get this user's requests.
            if (!MesmoUsuario(s)) {
                ::close(s);
                return {TSituacaoInstancia::siAlheia, {}};
            }
            TConversaInstancia r{TSituacaoInstancia::siSemResposta, {}};
            const auto esperaMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      prazo - std::chrono::steady_clock::now())
                                      .count();
            // The deadline sent is the caller's remaining wait on the shared boot clock: with 1500
            // ms left at clock 20000 it sends "@21500", and a copy reaching the request after
            // 21500 drops it.
            const std::string pedido =
                std::string(kVersaoProtocoloInstancia) + " @" +
                std::to_string(RelogioInstanciaMs() + std::max<long long>(esperaMs, 0)) + " " +
                APedido + "\n";
            if (EscreverTudo(s, pedido)) {
                // The answer may run to kMaxResposta bytes and must arrive by the same deadline
                // that bounded the connect attempts.
                if (auto linha = LerLinha(s, prazo, kMaxResposta)) {
                    r = {TSituacaoInstancia::siRespondeu, std::move(*linha)};
                }
            }
            ::close(s);
            return r;
        }
        ::close(s);
        // No socket: a copy that holds the lock is still starting (its socket
        // comes a moment after its lock); without one, none runs.
        if (!TravaOcupada(APasta + ANome + ".lock")) {
            return {};
        }
        // The lock is held but there is still no socket when time runs out: a copy exists but did
        // not answer.
        if (std::chrono::steady_clock::now() >= prazo) {
            return {TSituacaoInstancia::siSemResposta, {}};
        }
        ::usleep(50000);
    }
}

std::optional<std::string> EnviarAInstancia(const std::string& APasta,
                                            const std::string& ANome,
                                            const std::string& APedido,
                                            int AMs) {
    auto r = ConversarComInstancia(APasta, ANome, APedido, AMs);
    if (r.Situacao != TSituacaoInstancia::siRespondeu) {
        return std::nullopt;
    }
    return std::move(r.Resposta);
}

// Exit codes: 0 for an answer starting with OK, 1 for any other answer or a socket of another
// user, 3 for no copy, and 4 for silence; kRespostaOcupado leaves the switch and gets the same
// message and code as silence.
int DesfechoDaConversa(const TConversaInstancia& AConversa, std::string& AMensagem) {
    AMensagem.clear();
    switch (AConversa.Situacao) {
        case TSituacaoInstancia::siRespondeu:
            if (ComecaCom(AConversa.Resposta, "OK")) {
                return 0;
            }
            if (AConversa.Resposta != kRespostaOcupado) {
                AMensagem = AConversa.Resposta;
                return 1;
            }
            break;
        case TSituacaoInstancia::siSemResposta:
            break;
        case TSituacaoInstancia::siNenhuma:
            AMensagem = "nenhuma copia do programa esta rodando";
            return 3;
        case TSituacaoInstancia::siAlheia:
            AMensagem = "o canal da copia aberta pertence a outro usuario: nada foi enviado";
            return 1;
    }
    AMensagem = "uma copia do programa esta rodando, mas nao respondeu";
    return 4;
}

// Zero, no action switch, asks the running copy to show itself; 2 sends "ACAO 2".
std::string PedidoDaLinha(int AComando) {
    return AComando != 0 ? "ACAO " + std::to_string(AComando) : std::string("MOSTRAR");
}

}  // namespace ljsn
