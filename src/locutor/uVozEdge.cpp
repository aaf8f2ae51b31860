#include "locutor/uVozEdge.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "comum/uTexto.h"
#include "plataforma/uLog.h"
#include "plataforma/uPastas.h"
#include "plataforma/uServidorHttp.h"
#include "recursos/uRecursos.h"

namespace ljsn {

namespace {

using TJsonVoz = nlohmann::ordered_json;

// Offered by VozesComPrefixo until the page has sent a list of its own.
const std::array<const char*, 3> kVozesPadrao = {
    "Microsoft Antônio Online (Natural) - Portuguese (Brazil)",
    "Microsoft Francisca Online (Natural) - Portuguese (Brazil)",
    "Microsoft Thalita multilíngue Online (Natural) - Portuguese (Brazil)"};

// The browser counts as silent only when it was opened more than this long ago and has not polled
// for this long either.
constexpr std::uint32_t kSilencioMs = 30000;
// A second page is turned away while the active one has polled within this time.
constexpr std::uint32_t kOutraPaginaMs = 15000;
// A request with no "inicio" event from the page within this time becomes evErro.
constexpr std::uint32_t kSemInicioMs = 20000;
// The longest time that one /cmd poll is held open before an empty reply.
constexpr auto kLongaEspera = std::chrono::milliseconds(10000);

// A function-local static lets Instancia create the bridge on demand and Finalizar destroy it,
// while VozesComPrefixo can check it without creating it.
std::unique_ptr<TVozEdge>& Unica() {
    static std::unique_ptr<TVozEdge> instancia;
    return instancia;
}

// A clock set through DefinirRelogio replaces the system clock in Agora; null means the system
// clock.
TRelogio*& RelogioDefinido() {
    static TRelogio* relogio = nullptr;
    return relogio;
}

// The error_code overload makes a bad path give false instead of throwing, and access with X_OK
// requires that this process may execute the file.
bool Executavel(const std::string& ACaminho) {
    std::error_code erro;
    return !ACaminho.empty() && std::filesystem::is_regular_file(ACaminho, erro) &&
           ::access(ACaminho.c_str(), X_OK) == 0;
}

constexpr const char* kCookieVoz = "ljsnvoz";

// The value of cookie ANome in a Cookie header ("a=1; b=2"); empty when absent.
std::string ValorCookie(const std::string& ACabecalho, std::string_view ANome) {
    // Each ';'-separated item is trimmed and must be the name followed directly by '='. So "a=1;
    // ljsnvoz=abc" gives "abc", while "ljsnvozx=abc" does not match.
    for (const auto& parte : Dividir(ACabecalho, ";")) {
        const std::string item = Aparar(parte);
        if (item.size() > ANome.size() && item.compare(0, ANome.size(), ANome) == 0 &&
            item[ANome.size()] == '=') {
            return item.substr(ANome.size() + 1);
        }
    }
    return {};
}

// Sixteen bytes from getrandom become 32 lowercase hex characters. Short reads and failed calls
// are retried until every byte is filled.
std::string NovoToken() {
    std::array<unsigned char, 16> bytes{};
    std::size_t lidos = 0;
    while (lidos < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + lidos, bytes.size() - lidos, 0);
        if (n > 0) {
            lidos += static_cast<std::size_t>(n);
        }
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string r;
    for (const unsigned char b : bytes) {
        r += kHex[b >> 4];
        r += kHex[b & 15];
    }
    return r;
}

// Equal texts, compared in time that does not depend on where they differ.
bool IguaisEmTempoConstante(std::string_view A, std::string_view B) {
    // A length mismatch sets a bit up front, and the loop runs over the longer text, padding the
    // shorter one with zeros. "ab" against "abc" starts at 1 and takes three steps.
    unsigned diferenca = A.size() == B.size() ? 0u : 1u;
    const std::size_t n = std::max(A.size(), B.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto a = static_cast<unsigned char>(i < A.size() ? A[i] : 0);
        const auto b = static_cast<unsigned char>(i < B.size() ? B[i] : 0);
        diferenca |= static_cast<unsigned>(a ^ b);
    }
    return diferenca == 0;
}

void ResponderTexto(httplib::Response& ARes, int AStatus, const char* ATexto) {
    ARes.status = AStatus;
    ARes.set_content(ATexto, "text/plain; charset=utf-8");
}

}  // namespace

// The bridge is created on the first call and lives until Finalizar.
TVozEdge& TVozEdge::Instancia() {
    auto& unica = Unica();
    if (!unica) {
        unica.reset(new TVozEdge());
    }
    return *unica;
}

void TVozEdge::Finalizar() {
    Unica().reset();
}

void TVozEdge::DefinirRelogio(TRelogio* ARelogio) {
    RelogioDefinido() = ARelogio;
}

// The tick is 32-bit, and every elapsed time in this file is a subtraction that stays right across
// the counter's wrap.
std::uint32_t TVozEdge::Agora() const {
    static TRelogioSistema sistema;
    TRelogio* r = RelogioDefinido();
    return r != nullptr ? r->Tique() : sistema.Tique();
}

// The token is made once per instance, so it survives browser reopenings; each launch gets only a
// new invitation.
TVozEdge::TVozEdge() : FPagina(Recurso("VOZ")), FToken(NovoToken()) {}

// FParando and notify_all release polls asleep in EsperarComando; without this they would wait out
// kLongaEspera. Stopping the server lets the listen thread return so it can be joined, and the
// browser is killed last.
TVozEdge::~TVozEdge() {
    FParando.store(true);
    FNovoComando.notify_all();
    if (FServidor) {
        FServidor->stop();
    }
    if (FEscuta.joinable()) {
        FEscuta.join();
    }
    FServidor.reset();
    FecharNavegador();
}

// LJSN_EDGE, when set, decides alone: if it names no regular file the result is empty and nothing
// is searched. Otherwise each name in order is tried in every PATH folder and then the three
// standard ones, so an earlier name in a later folder beats a later name in an earlier folder; two
// fixed install paths come last.
std::string TVozEdge::CaminhoEdge() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): main thread; the environment is not changed
    if (const char* definido = std::getenv("LJSN_EDGE")) {
        std::error_code erro;
        return std::filesystem::is_regular_file(definido, erro) ? std::string(definido)
                                                                : std::string();
    }
    static constexpr std::array<const char*, 7> kNomes = {"microsoft-edge",
                                                          "microsoft-edge-stable",
                                                          "google-chrome",
                                                          "google-chrome-stable",
                                                          "chromium",
                                                          "chromium-browser",
                                                          "chrome"};
    std::vector<std::string> pastas;
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    if (const char* caminho = std::getenv("PATH")) {
        pastas = Dividir(caminho, ":");
    }
    pastas.insert(pastas.end(), {"/usr/bin", "/usr/local/bin", "/snap/bin"});
    for (const char* nome : kNomes) {
        for (const auto& pasta : pastas) {
            if (!pasta.empty() && Executavel(pasta + "/" + nome)) {
                return pasta + "/" + nome;
            }
        }
    }
    for (const char* fixo : {"/opt/microsoft/msedge/msedge", "/opt/google/chrome/chrome"}) {
        if (Executavel(fixo)) {
            return fixo;
        }
    }
    return {};
}

// The first six characters are compared ignoring A–Z case; a name shorter than six is compared
// whole and stays as it was.
std::string TVozEdge::NomeAtual(const std::string& ANome) {
    if (IguaisSemCaixaAZ(std::string_view(ANome).substr(0, 6), "Edge: ")) {
        return kPrefixo + ANome.substr(6);
    }
    return ANome;
}

bool TVozEdge::EhVozEdge(const std::string& ANome) {
    const std::string nome = NomeAtual(ANome);
    return IguaisSemCaixaAZ(std::string_view(nome).substr(0, kTamanhoPrefixo), kPrefixo);
}

// Returns nothing when Disponivel is false; otherwise sorts the names before adding the prefix.
std::vector<std::string> TVozEdge::VozesComPrefixo() {
    if (!Disponivel()) {
        return {};
    }
    // The bridge's list when it exists; this never creates it.
    std::vector<std::string> vozes = Unica() ? Unica()->Vozes() : std::vector<std::string>();
    if (vozes.empty()) {
        vozes.assign(kVozesPadrao.begin(), kVozesPadrao.end());
    }
    std::sort(vozes.begin(), vozes.end());
    for (auto& v : vozes) {
        v = kPrefixo + v;
    }
    return vozes;
}

// Lowercases and trims, drops the fixed leading word, keeps only the first word and removes the
// listed accents. "Conceição Online" becomes "conceição", then "conceicao".
std::string TVozEdge::NormalizarNomeVoz(const std::string& ANome) {
    std::string nome = MinusculasUtf8(Aparar(ANome));
    if (ComecaCom(nome, "microsoft ")) {
        nome = nome.substr(10);
    }
    nome = nome.substr(0, nome.find(' '));
    static constexpr std::array<std::pair<const char*, char>, 12> kAcentos = {{{"á", 'a'},
                                                                               {"à", 'a'},
                                                                               {"â", 'a'},
                                                                               {"ã", 'a'},
                                                                               {"é", 'e'},
                                                                               {"ê", 'e'},
                                                                               {"í", 'i'},
                                                                               {"ó", 'o'},
                                                                               {"ô", 'o'},
                                                                               {"õ", 'o'},
                                                                               {"ú", 'u'},
                                                                               {"ç", 'c'}}};
    for (const auto& [de, para] : kAcentos) {
        nome = SubstituirTudo(nome, de, std::string(1, para));
    }
    return nome;
}

// The first prefixed voice, in sorted order, whose normalized first word begins the key wins. A
// local "Conceição Desktop" has the key "conceicao" and matches a bridge voice that normalizes to
// "conceicao". An empty key gives an empty result.
std::string TVozEdge::VozEquivalente(const std::string& ANomeSapi) {
    const std::string chave = NormalizarNomeVoz(ANomeSapi);
    if (chave.empty()) {
        return {};
    }
    for (const auto& voz : VozesComPrefixo()) {
        const std::string nome = voz.substr(kTamanhoPrefixo);
        if (ComecaCom(chave, NormalizarNomeVoz(nome))) {
            return nome;
        }
    }
    return {};
}

// Tries kPortas consecutive ports starting at kPrimeiraPorta, and the first successful bind wins.
// The listen loop runs on FEscuta, and up to 5 s are spent polling is_running so the browser is
// not sent to a port that is not serving yet; the result is true even if that wait runs out.
bool TVozEdge::AbrirServidor() {
    if (FServidor) {
        return true;
    }
    for (int i = 0; i < kPortas; ++i) {
        auto servidor = std::make_unique<httplib::Server>();
        // Its own threads: a page's long polls never take the phones' ones.
        servidor->new_task_queue = [] { return new httplib::ThreadPool(8); };
        // Each connection serves a single request and then closes.
        servidor->set_keep_alive_max_count(1);
        servidor->set_read_timeout(5, 0);
        servidor->set_write_timeout(5, 0);
        servidor->set_payload_max_length(kMaxCorpo);
        ResponderSemCompressao(*servidor);
        // Without SO_REUSEPORT, so a port another program holds reads as taken.
        servidor->set_socket_options([](int ASocket) {
            int sim = 1;
            ::setsockopt(ASocket, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
        });
        const auto tratar = [this](const httplib::Request& AReq, httplib::Response& ARes) {
            TratarPedido(AReq, ARes);
        };
        // Every method and path goes to TratarPedido, which does its own checks and answers 404
        // for unknown paths.
        servidor->Get(".*", tratar);
        servidor->Post(".*", tratar);
        servidor->Put(".*", tratar);
        servidor->Patch(".*", tratar);
        servidor->Delete(".*", tratar);
        servidor->Options(".*", tratar);
        // Errors the library raises itself are not cached either and get a plain-text body when
        // they have none.
        servidor->set_error_handler([](const httplib::Request&, httplib::Response& ARes) {
            ARes.set_header("Cache-Control", "no-store");
            if (ARes.body.empty()) {
                ResponderTexto(ARes, ARes.status, "Pedido recusado");
            }
        });
        const int porta = kPrimeiraPorta + i;
        // The server is bound to loopback only, so only this machine can reach it.
        if (!servidor->bind_to_port("127.0.0.1", porta)) {
            continue;
        }
        FServidor = std::move(servidor);
        FPorta = porta;
        FEscuta = std::thread([this] { FServidor->listen_after_bind(); });
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!FServidor->is_running() && std::chrono::steady_clock::now() < limite) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    GravarLog("VOZ NATURAL", "nenhuma porta livre para o servidor de voz");
    return false;
}

// waitpid with WNOHANG returns 0 while the child runs. Any other result (the child was reaped, or
// an error) is taken as dead and clears FProcesso.
bool TVozEdge::ProcessoVivo() {
    if (FProcesso <= 0) {
        return false;
    }
    int estado = 0;
    if (::waitpid(FProcesso, &estado, WNOHANG) == 0) {
        return true;
    }
    // The browser's main process ended: whatever it left in its group goes too.
    ::kill(-FProcesso, SIGKILL);
    FProcesso = 0;
    return false;
}

bool TVozEdge::AbrirNavegador() {
    const std::string edge = CaminhoEdge();
    if (edge.empty()) {
        GravarLog("VOZ NATURAL", "componente de voz nao encontrado");
        return false;
    }
    // The profile folder is kept across launches; a failure to create it is ignored through the
    // error_code.
    const std::string perfil = PastaDados() + "VozNatural";
    std::error_code erro;
    std::filesystem::create_directories(perfil, erro);
    std::vector<std::string> args = {edge,
                                     "--headless=new",
                                     "--user-data-dir=" + perfil,
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-extensions",
                                     "--disable-sync",
                                     "--disable-gpu",
                                     "--disable-component-update",
                                     "--disable-background-networking",
                                     "--no-pings",
                                     "--autoplay-policy=no-user-gesture-required",
                                     "--disable-background-timer-throttling",
                                     "--disable-renderer-backgrounding",
                                     "--disable-backgrounding-occluded-windows",
                                     "--edge-skip-compat-layer-relaunch"};
    if (::geteuid() == 0) {
        args.emplace_back("--no-sandbox");  // the browser refuses to run as root otherwise
    }
    // Not the token: any local user reads a command line. A one-time
    // invitation, spent by the page's first load, which gets the token as
    // a cookie.
    std::string convite = NovoToken();
    {
        // Server threads read FConvite in TratarPedido, so it is set under the lock.
        std::lock_guard trava(FTrava);
        FConvite = convite;
    }
    args.push_back(FormatarOuFormato("http://127.0.0.1:%d/?c=%s", FPorta, convite));
    // argv points into the strings of args, which stay alive until execv because the child works
    // on a copy of this memory.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pai = ::getpid();
    // Only async-signal-safe calls between fork and exec: this process has
    // threads.
    const pid_t pid = ::fork();
    if (pid < 0) {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): main thread
        GravarLog(
            "VOZ NATURAL",
            std::string("nao foi possivel abrir o componente de voz: ") + std::strerror(errno));
        return false;
    }
    // The child leads its own process group so that kill(-pid) in FecharNavegador reaches every
    // helper the browser starts, and it asks for SIGKILL when its parent goes away.
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != pai) {
            ::_exit(1);  // the program died before the signal was armed
        }
        const int nulo = ::open("/dev/null", O_RDWR);
        if (nulo >= 0) {
            ::dup2(nulo, 0);
            ::dup2(nulo, 1);
            ::dup2(nulo, 2);
        }
        // No listening socket or file of ours may live on in the browser.
        ::close_range(3, ~0U, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    // The new browser is already running when an older recorded one is killed and FProcesso is
    // replaced.
    if (FProcesso > 0) {
        FecharNavegador();
    }
    FProcesso = pid;
    // FAbertoEm starts Iniciar's grace period, before which a freshly opened browser is never
    // called silent.
    FAbertoEm = Agora();
    {
        std::lock_guard trava(FTrava);
        // The page is forgotten so the new browser's page is not refused as a duplicate.
        FPaginaAtiva.clear();
    }
    GravarLogFmt("VOZ NATURAL", "voz natural pronta (porta %d)", FPorta);
    return true;
}

// Does nothing while a text is waiting or being spoken.
void TVozEdge::Repousar() {
    {
        std::lock_guard trava(FTrava);
        if (FEstado == TEstadoVozEdge::evEsperando || FEstado == TEstadoVozEdge::evFalando) {
            return;
        }
        FPaginaAtiva.clear();
    }
    if (FProcesso > 0) {
        FecharNavegador();
        GravarLog("VOZ NATURAL", "voz natural em repouso enquanto o programa esta parado");
    }
}

// SIGKILL goes to the whole group, then the main process is reaped with a blocking wait.
void TVozEdge::FecharNavegador() {
    if (FProcesso <= 0) {
        return;
    }
    ::kill(-FProcesso, SIGKILL);
    ::waitpid(FProcesso, nullptr, 0);
    FProcesso = 0;
}

// Fails when the page resource is empty or no port could be bound. A live browser is reopened only
// when both its opening and its last poll lie more than kSilencioMs in the past.
bool TVozEdge::Iniciar() {
    if (FPagina.empty() || !AbrirServidor()) {
        return false;
    }
    if (ProcessoVivo()) {
        bool silenciosa = false;
        {
            std::lock_guard trava(FTrava);
            const std::uint32_t agora = Agora();
            silenciosa = agora - FAbertoEm > kSilencioMs && agora - FUltimoContato > kSilencioMs;
        }
        if (!silenciosa) {
            return true;
        }
        GravarLog("VOZ NATURAL", "a voz natural parou de responder: reabrindo");
        FecharNavegador();
    }
    return AbrirNavegador();
}

void TVozEdge::Falar(
    const std::string& ATexto, const std::string& AVoz, int AVelocidade, int ATom, int AVolume) {
    {
        std::lock_guard trava(FTrava);
        ++FSeq;
        FAcao = "falar";
        FTexto = ATexto;
        FVoz = AVoz;
        // The rate is 3^(v/10): −10 gives 1/3, 0 gives 1 and 10 gives 3. The pitch maps −10..10
        // onto 0.5..1.5, and the volume 0..100 onto 0..1.
        FTaxa = std::pow(3.0, std::clamp(AVelocidade, -10, 10) / 10.0);
        FTom = std::clamp(ATom, -10, 10) / 20.0 + 1.0;
        FVolume = std::clamp(AVolume, 0, 100) / 100.0;
        FEstado = TEstadoVozEdge::evEsperando;
        FPedidoEm = Agora();
        FErro.clear();
        FVozUsada.clear();
    }
    // Waking first lets a poll that is already waiting take the command at once. A page opened by
    // Iniciar picks it up on its first poll, because its seq differs from FSeq.
    FNovoComando.notify_all();
    if (!Iniciar()) {
        std::lock_guard trava(FTrava);
        FEstado = TEstadoVozEdge::evErro;
        FErro = Disponivel() ? "não foi possível abrir a voz natural"
                             : "componente de voz natural não encontrado";
    }
}

// Acts only while a text is pending. FEstado becomes evParado at once, without waiting for the
// page, and the new seq makes a later event about the old text be ignored.
void TVozEdge::Cancelar() {
    {
        std::lock_guard trava(FTrava);
        if (FEstado != TEstadoVozEdge::evEsperando && FEstado != TEstadoVozEdge::evFalando) {
            return;
        }
        ++FSeq;
        FAcao = "cancelar";
        FEstado = TEstadoVozEdge::evParado;
    }
    FNovoComando.notify_all();
}

// Timeouts are checked on each call. A wait with no start fails after kSemInicioMs, and a speech
// fails after 150 ms per character plus 30 s, so a 200-character text gets 60 s.
TEstadoVozEdge TVozEdge::Estado() {
    std::lock_guard trava(FTrava);
    const std::uint32_t agora = Agora();
    if (FEstado == TEstadoVozEdge::evEsperando && agora - FPedidoEm > kSemInicioMs) {
        FEstado = TEstadoVozEdge::evErro;
        FErro = "a voz natural não respondeu";
    } else if (FEstado == TEstadoVozEdge::evFalando &&
               agora - FFalandoDesde >
                   150 * static_cast<std::uint32_t>(ContarCaracteres(FTexto)) + 30000) {
        FEstado = TEstadoVozEdge::evErro;
        FErro = "a fala travou";
    }
    return FEstado;
}

bool TVozEdge::PaginaConectada() {
    std::lock_guard trava(FTrava);
    return !FPaginaAtiva.empty();
}

std::string TVozEdge::UltimoErro() {
    std::lock_guard trava(FTrava);
    return FErro;
}

std::string TVozEdge::VozUsada() {
    std::lock_guard trava(FTrava);
    return FVozUsada;
}

std::vector<std::string> TVozEdge::Vozes() {
    std::lock_guard trava(FTrava);
    return FVozes;
}

bool TVozEdge::SemVozesOnline() {
    std::lock_guard trava(FTrava);
    return FSemVozes;
}

// A request passes with the token in the t parameter or in the cookie. Without it, only "/"
// carrying the current invitation is let in, and that invitation is spent on its first accepted
// use. An Origin header, when present, must be the page's own origin.
void TVozEdge::TratarPedido(const httplib::Request& AReq, httplib::Response& ARes) {
    ARes.set_header("Cache-Control", "no-store");
    // Only A–Z is lowercased, so "/CMD" still reaches the command path.
    const std::string caminho = MinusculasAZ(AReq.path);
    bool convidado = false;
    if (!IguaisEmTempoConstante(AReq.get_param_value("t"), FToken) &&
        !IguaisEmTempoConstante(ValorCookie(AReq.get_header_value("Cookie"), kCookieVoz), FToken)) {
        std::lock_guard trava(FTrava);
        convidado = caminho == "/" && !FConvite.empty() &&
                    IguaisEmTempoConstante(AReq.get_param_value("c"), FConvite);
        if (!convidado) {
            ResponderTexto(ARes, 403, "Proibido");
            return;
        }
    }
    // Only the page itself: a script of another site (even with the token)
    // is not let in.
    const std::string origem = AReq.get_header_value("Origin");
    if (!origem.empty() && origem != FormatarOuFormato("http://127.0.0.1:%d", FPorta)) {
        ResponderTexto(ARes, 403, "Proibido");
        return;
    }
    if (convidado) {
        std::lock_guard trava(FTrava);
        FConvite.clear();  // spent
        ARes.set_header(
            "Set-Cookie",
            std::string(kCookieVoz) + "=" + FToken + "; HttpOnly; SameSite=Strict; Path=/");
    }
    if (caminho == "/") {
        ARes.status = 200;
        ARes.set_content(FPagina, "text/html; charset=utf-8");
        return;
    }
    if (caminho == "/cmd") {
        // A missing or unreadable seq becomes 0.
        const int seq = LerInteiroOu(AReq.get_param_value("seq"), 0);
        ARes.status = 200;
        ARes.set_content(EsperarComando(seq, AReq.get_param_value("pagina")),
                         "application/json; charset=utf-8");
        return;
    }
    // A body that is not valid UTF-8 becomes empty, which neither parser accepts.
    const std::string corpo = Utf8Valido(AReq.body) ? AReq.body : std::string();
    if (caminho == "/evento" || caminho == "/vozes") {
        if (caminho == "/evento") {
            ReceberEvento(corpo);
        } else {
            ReceberVozes(corpo);
        }
        ARes.status = 200;
        ARes.set_content("{}", "application/json; charset=utf-8");
        return;
    }
    ResponderTexto(ARes, 404, "Nao encontrado");
}

// Each poll stamps FUltimoContato, which Iniciar uses to decide whether the browser is silent. A
// different page id is told to close while the active page has polled within kOutraPaginaMs;
// otherwise the caller becomes the active page. With nothing new, the call sleeps until woken or
// until kLongaEspera, then returns an empty action echoing the page's seq.
std::string TVozEdge::EsperarComando(int ASeqDaPagina, const std::string& APagina) {
    const auto limite = std::chrono::steady_clock::now() + kLongaEspera;
    std::unique_lock trava(FTrava);
    while (true) {
        const std::uint32_t agora = Agora();
        FUltimoContato = agora;
        if (!FPaginaAtiva.empty() && FPaginaAtiva != APagina &&
            agora - FContatoPagina <= kOutraPaginaMs) {
            trava.unlock();
            GravarLog("VOZ NATURAL", "pagina de voz repetida fechada (só uma fala por vez)");
            return R"({"fechar":true})";
        }
        FPaginaAtiva = APagina;
        FContatoPagina = agora;
        std::string resposta = MontarComando(trava, ASeqDaPagina);
        if (!resposta.empty()) {
            return resposta;
        }
        if (FParando.load() || std::chrono::steady_clock::now() >= limite) {
            break;
        }
        // Asleep until a command comes or the long wait ends: a page kept
        // open all night costs no wake-ups.
        FNovoComando.wait_until(trava, limite);
    }
    TJsonVoz nada;
    nada["seq"] = ASeqDaPagina;
    nada["acao"] = "";
    return nada.dump();
}

// The lock parameter is taken so that only a caller holding FTrava can call this. An equal seq
// means nothing new. A "falar" that has already started or ended is sent with an empty action, so
// a page with seq 4 facing FSeq 5 while evFalando gets only {"seq":5,"acao":""}. The replace
// handler keeps invalid UTF-8 in the text from throwing.
std::string TVozEdge::MontarComando(const std::unique_lock<std::mutex>& ATrava, int ASeqDaPagina) {
    (void)ATrava;
    if (ASeqDaPagina == FSeq) {
        return {};
    }
    TJsonVoz c;
    c["seq"] = FSeq;
    // A page that comes late never repeats a text already started or ended.
    c["acao"] = (FAcao == "falar" && FEstado != TEstadoVozEdge::evEsperando) ? "" : FAcao;
    if (FAcao == "falar") {
        c["texto"] = FTexto;
        c["voz"] = FVoz;
        c["taxa"] = FTaxa;
        c["tom"] = FTom;
        c["volume"] = FVolume;
    }
    return c.dump(-1, ' ', false, TJsonVoz::error_handler_t::replace);
}

void TVozEdge::ReceberEvento(const std::string& ACorpo) {
    // Parsing without exceptions yields a discarded value for bad input, which fails is_object and
    // is dropped.
    const TJsonVoz evento = TJsonVoz::parse(ACorpo, nullptr, false);
    if (!evento.is_object()) {
        return;
    }
    const auto inteiro = [&](const char* AChave, int APadrao) {
        const auto it = evento.find(AChave);
        return (it != evento.end() && it->is_number_integer()) ? it->get<int>() : APadrao;
    };
    const auto texto = [&](const char* AChave, const char* APadrao) {
        const auto it = evento.find(AChave);
        return (it != evento.end() && it->is_string()) ? it->get<std::string>()
                                                       : std::string(APadrao);
    };
    const int seq = inteiro("seq", -1);
    const std::string tipo = texto("tipo", "");
    std::lock_guard trava(FTrava);
    // Events about an older command are ignored.
    if (seq != FSeq) {
        return;
    }
    const bool pendente =
        FEstado == TEstadoVozEdge::evEsperando || FEstado == TEstadoVozEdge::evFalando;
    // "inicio" counts only from evEsperando, while "fim" and "erro" count only while a text is
    // pending, so repeated or late events change nothing.
    if (tipo == "inicio" && FEstado == TEstadoVozEdge::evEsperando) {
        FEstado = TEstadoVozEdge::evFalando;
        FFalandoDesde = Agora();
        FVozUsada = texto("voz", "");
        // A start shows that online voices exist.
        FSemVozes = false;
    } else if (tipo == "fim" && pendente) {
        FEstado = TEstadoVozEdge::evTerminou;
    } else if (tipo == "erro" && pendente) {
        FEstado = TEstadoVozEdge::evErro;
        FErro = "voz natural: " + texto("erro", "erro");
        const auto semVozes = evento.find("semVozes");
        // Only a boolean true sets FSemVozes; a missing or non-boolean field clears it.
        FSemVozes = semVozes != evento.end() && semVozes->is_boolean() && semVozes->get<bool>();
    }
}

void TVozEdge::ReceberVozes(const std::string& ACorpo) {
    const TJsonVoz lista = TJsonVoz::parse(ACorpo, nullptr, false);
    if (!lista.is_array()) {
        return;
    }
    std::vector<std::string> vozes;
    for (const auto& v : lista) {
        // Entries that are not strings, or are empty, are skipped.
        if (v.is_string() && !v.get<std::string>().empty()) {
            vozes.push_back(v.get<std::string>());
        }
    }
    std::lock_guard trava(FTrava);
    // The new list replaces the old one even when empty, but only a non-empty list clears
    // FSemVozes.
    if (!vozes.empty()) {
        FSemVozes = false;
    }
    FVozes = std::move(vozes);
}

}  // namespace ljsn
