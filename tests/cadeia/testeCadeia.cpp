#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "apoio/uBroker.h"
#include "apoio/uEspera.h"
#include "apoio/uPastaTemporaria.h"
#include "cadeia/escritorio/uCentral.h"
#include "cadeia/loja/uLojaRede.h"
#include "cadeia/transporte/uMqtt.h"
#include "cadeia/uProtocolo.h"
#include "comum/uJson.h"
#include "comum/uRelogio.h"
#include "plataforma/uPastas.h"
#include "veiculacao/uHistorico.h"

using namespace ljsn;
using namespace ljsn::teste;
using namespace std::chrono_literals;

namespace {

const double kDia = CodificarData(2026, 12, 9);

class Cadeia : public ::testing::Test {
  protected:
    void SetUp() override {
        DefinirPastaDados(FPasta.Caminho());
        FBroker.Iniciar();
    }

    std::string Historico() const { return FPasta / "historico.db"; }

    // ANum plays written and ended in the shop's ledger; the first one
    // named AArquivo when given.
    void Tocar(int ANum, const std::string& AArquivo = {}) {
        THistorico::TOpcoes o;
        o.Arquivo = Historico();
        o.Agora = [] { return kDia; };
        THistorico h(o);
        for (int i = 0; i < ANum; ++i) {
            TVeiculacao v;
            v.Tipo = i % 3 == 0 ? kVeicPropaganda : kVeicMusica;
            v.Arquivo =
                i == 0 && !AArquivo.empty() ? AArquivo : "f" + std::to_string(FTocadas) + ".mp3";
            v.Campanha = i % 3 == 0 ? "Padaria" : "";
            v.Inicio = kDia + 0.4 + FTocadas / 1440.0;
            v.DuracaoMs = 60000;
            const auto k = h.Abrir(v);
            h.Fechar(k, v.Inicio + 1 / 1440.0, 60000, kFimInteira);
            ++FTocadas;
        }
        h.Esvaziar();
    }

    TConexaoMqtt Conexao() const {
        TConexaoMqtt c;
        c.Servidor = "127.0.0.1";
        c.Porta = FBroker.Porta();
        return c;
    }

    std::unique_ptr<TLojaRede> Loja(const std::string& ANome = "loja1") {
        TLojaRede::TOpcoes o;
        o.Conexao = Conexao();
        o.Rede = "rede";
        o.Loja = ANome;
        o.Historico = Historico();
        o.Recebido = [this](const std::string& ATipo, const std::string& ACorpo) {
            std::lock_guard l(FTrava);
            FRecebidos.push_back(ATipo + ":" + ACorpo);
        };
        o.EsperaLinhas = 50ms;
        auto r = std::make_unique<TLojaRede>(std::move(o));
        EXPECT_EQ(r->Iniciar(), "");
        return r;
    }

    // Subscribed before it returns, as an office starts its collector
    // before the shops.
    std::unique_ptr<TCentral> Central() {
        TConfigCentral c;
        c.Conexao = Conexao();
        c.Rede = "rede";
        auto r = std::make_unique<TCentral>(c, FPasta / "central", [] { return kDia + 0.5; });
        EXPECT_EQ(r->Iniciar(), "");
        EXPECT_TRUE(Ate([&] { return r->Conectada(); }));
        return r;
    }

    std::vector<std::int64_t> IdsNaCentral(const std::string& ALoja = "loja1") {
        std::vector<std::int64_t> r;
        for (const auto& l : ConsultarCentral(CaminhoCentral(FPasta / "central"), {}, ALoja)) {
            r.push_back(l.Linha.Id);
        }
        return r;
    }

    static std::vector<std::int64_t> Sequencia(int ANum) {
        std::vector<std::int64_t> r;
        for (int i = 1; i <= ANum; ++i) {
            r.push_back(i);
        }
        return r;
    }

    TPastaTemporaria FPasta;
    TBroker FBroker{FPasta.Caminho()};
    int FTocadas = 0;
    std::mutex FTrava;
    std::vector<std::string> FRecebidos;
};

}  // namespace

// The shop's rows reach the collector once each, in order, with the ledger's
// mark following the broker's acknowledgements. The broker goes away while
// the shop plays on, and a shop closed with rows unsent (as after a kill)
// sends them after its restart: still every row once. A file name that is
// not UTF-8 (copied from an old stick) goes too, with its bad bytes replaced.
TEST_F(Cadeia, LinhasChegamUmaVezEmOrdem) {
    Tocar(30, "Can\xe7\xe3o.mp3");
    auto central = Central();
    auto loja = Loja();
    ASSERT_TRUE(Ate([&] { return central->Novas() == 30; })) << central->Novas();
    EXPECT_EQ(IdsNaCentral(), Sequencia(30));
    const auto primeira = ConsultarCentral(CaminhoCentral(FPasta / "central"), {}, "loja1").at(0);
    EXPECT_EQ(primeira.Linha.Arquivo, "Can\xef\xbf\xbd\xef\xbf\xbdo.mp3");
    ASSERT_TRUE(Ate([&] { return loja->Marca() == 30; }));
    EXPECT_EQ(LerMarcaEnvio(Historico()), 30);
    ASSERT_TRUE(Ate([&] {
        const auto lojas = LerLojas(CaminhoCentral(FPasta / "central"));
        return lojas.size() == 1 && lojas[0].Online;
    }));

    // The link goes: the shop keeps its rows and says so.
    FBroker.Parar();
    ASSERT_TRUE(Ate([&] { return !loja->Conectada(); }));
    EXPECT_EQ(loja->Situacao(kDia + 0.5 + 30 / 86400.0), "desconectada desde 12:00");
    Tocar(40);
    loja.reset();  // closed with 40 rows unsent
    loja = Loja();
    Tocar(5);
    FBroker.Iniciar();
    ASSERT_TRUE(Ate([&] { return central->Novas() == 75; }, 90))
        << central->Novas() << " loja " << loja->Conectada() << " central " << central->Conectada()
        << LerLogs(FPasta.Caminho()) << FBroker.Log();
    EXPECT_EQ(IdsNaCentral(), Sequencia(75));
    ASSERT_TRUE(Ate([&] { return LerMarcaEnvio(Historico()) == 75; }));
    EXPECT_EQ(loja->Situacao(kDia), "conectada");

    // A clean goodbye marks the shop offline at the office.
    loja.reset();
    ASSERT_TRUE(Ate([&] {
        const auto lojas = LerLojas(CaminhoCentral(FPasta / "central"));
        return lojas.size() == 1 && !lojas[0].Online;
    }));
}

// The state report reaches the office. Commands to the shop and to every
// shop reach it, another shop's do not, and an oversized body is answered
// with the reason and not handed on.
TEST_F(Cadeia, EstadoERespostas) {
    auto central = Central();
    auto loja = Loja();
    ASSERT_TRUE(Ate([&] { return loja->Conectada(); }));
    loja->Estado(R"({"tocando":"a.mp3"})");
    ASSERT_TRUE(Ate([&] {
        const auto lojas = LerLojas(CaminhoCentral(FPasta / "central"));
        return lojas.size() == 1 && lojas[0].Estado == R"({"tocando":"a.mp3"})";
    }));

    std::mutex trava;
    std::vector<std::string> respostas;
    TClienteMqtt::TEventos ev;
    ev.Mensagem = [&](const std::string& ATopico, const std::string& ACorpo) {
        std::lock_guard l(trava);
        respostas.push_back(ATopico + " " + ACorpo);
    };
    std::atomic<bool> conectado{false};
    ev.Conexao = [&](bool AOk, const std::string&) { conectado = AOk; };
    TConexaoMqtt c = Conexao();
    c.IdCliente = "escritorio";
    TClienteMqtt escritorio(c, ev);
    ASSERT_EQ(escritorio.Iniciar(), "");
    ASSERT_TRUE(Ate([&] { return conectado.load(); }));
    ASSERT_TRUE(escritorio.Assinar("ljsn/rede/+/resposta", 1));
    ASSERT_TRUE(escritorio.Publicar("ljsn/rede/loja1/comando", R"({"acao":"pular"})", 1, false));
    ASSERT_TRUE(escritorio.Publicar("ljsn/rede/todas/comando", R"({"acao":"parar"})", 1, false));
    ASSERT_TRUE(escritorio.Publicar("ljsn/rede/loja2/comando", R"({"acao":"tocar"})", 1, false));
    ASSERT_TRUE(escritorio.Publicar(
        "ljsn/rede/loja1/comando", std::string(kMaxCorpoRede + 1, 'x'), 1, false));
    ASSERT_TRUE(Ate([&] {
        std::lock_guard l(trava);
        return !respostas.empty();
    }));
    {
        std::lock_guard l(trava);
        EXPECT_EQ(respostas[0],
                  R"(ljsn/rede/loja1/resposta {"ok":false,"erro":"comando grande demais"})");
    }
    std::lock_guard l(FTrava);
    EXPECT_EQ(
        FRecebidos,
        (std::vector<std::string>{R"(comando:{"acao":"pular"})", R"(comando:{"acao":"parar"})"}));
}

// Bad documents on the collector's topics are dropped; the good ones still
// count, and a row sent twice is stored once.
TEST_F(Cadeia, CentralRecusaLixo) {
    auto central = Central();
    ASSERT_TRUE(Ate([&] { return central->Conectada(); }));
    TConexaoMqtt c = Conexao();
    c.IdCliente = "intruso";
    std::atomic<bool> conectado{false};
    TClienteMqtt::TEventos ev;
    ev.Conexao = [&](bool AOk, const std::string&) { conectado = AOk; };
    TClienteMqtt p(c, ev);
    ASSERT_EQ(p.Iniciar(), "");
    ASSERT_TRUE(Ate([&] { return conectado.load(); }));
    const std::string boa =
        R"({"id":7,"tipo":"propaganda","arquivo":"p.mp3","inicio":46000.5,"fim":46000.6})";
    for (const std::string& corpo : {std::string("não é json"),
                                     std::string(R"({"id":"7","tipo":"x"})"),
                                     std::string(R"({"id":-1,"tipo":"música","arquivo":"a",)"
                                                 R"("inicio":1,"fim":2})"),
                                     std::string(R"([1,2,3])"),
                                     boa,
                                     boa}) {
        ASSERT_TRUE(p.Publicar("ljsn/rede/loja9/historico", corpo, 1, false));
    }
    ASSERT_TRUE(p.Publicar("ljsn/rede/loja9/online", "talvez", 1, false));
    ASSERT_TRUE(p.Publicar("ljsn/rede/../historico", boa, 1, false));
    ASSERT_TRUE(Ate([&] { return central->Novas() + central->Repetidas() == 2; }));
    EXPECT_EQ(central->Novas(), 1u);
    EXPECT_EQ(IdsNaCentral("loja9"), (std::vector<std::int64_t>{7}));
    EXPECT_TRUE(LerLojas(CaminhoCentral(FPasta / "central")).empty());
}

namespace {

// A throwaway CA and a certificate for 127.0.0.1 signed by it, in APasta
// (ca.crt, servidor.crt, servidor.key); AOutra: a second, unrelated CA
// (outra.crt).
void CriarCertificados(const std::string& APasta) {
    const std::string cmd =
        "cd '" + APasta +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 "
        "-subj /CN=ca-teste && openssl req -x509 -newkey rsa:2048 -nodes -keyout outra.key "
        "-out outra.crt -days 2 -subj /CN=outra && openssl req -newkey rsa:2048 -nodes "
        "-keyout servidor.key -out servidor.csr -subj /CN=127.0.0.1 && printf "
        "'subjectAltName=IP:127.0.0.1\\n' > ext && openssl x509 -req -in servidor.csr -CA "
        "ca.crt -CAkey ca.key -CAcreateserial -out servidor.crt -days 2 -extfile ext && "
        "mosquitto_passwd -c -b senhas centro s-centro && mosquitto_passwd -b senhas norte "
        "s-norte && mosquitto_passwd -b senhas escritorio s-escritorio";
    ASSERT_EQ(std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()), 0);
}

// The example's configuration with only its paths (and its port) made the
// test's own; persistence is the harness's.
std::string ConfiguracaoDoExemplo(const std::string& APasta) {
    std::string conf = LerArquivo(std::string(LJSN_EXEMPLOS) + "/rede/mosquitto.conf");
    const std::vector<std::pair<std::string, std::string>> trocas = {
        {"/etc/mosquitto/lojasonorante.senhas", APasta + "/senhas"},
        {"/etc/mosquitto/lojasonorante.acl",
         std::string(LJSN_EXEMPLOS) + "/rede/lojasonorante.acl"},
        {"/etc/mosquitto/certs/", APasta + "/"},
        {"listener 8883\n", ""},
        {"persistence true\n", ""},
        {"max_queued_messages 100000\n", ""},
    };
    for (const auto& [de, para] : trocas) {
        EXPECT_NE(conf.find(de), std::string::npos) << de;
        for (auto pos = conf.find(de); pos != std::string::npos; pos = conf.find(de, pos)) {
            conf.replace(pos, de.size(), para);
            pos += para.size();
        }
    }
    return conf;
}

}  // namespace

// The example broker files as shipped: TLS with the CA, passwords, and the
// ACL. A shop reaches its own topics; what it writes under another shop's is
// dropped by the broker; a wrong password is refused; a shop without the CA,
// or with another CA, does not connect; the office may do everything.
TEST(CadeiaExemplo, TlsSenhasEAcl) {
    TPastaTemporaria pasta;
    CriarCertificados(pasta.Caminho());
    DefinirPastaDados(pasta.Caminho());
    TBroker broker(pasta / "broker", ConfiguracaoDoExemplo(pasta.Caminho()));
    broker.Iniciar();

    struct TCliente {
        std::unique_ptr<TClienteMqtt> C;
        std::mutex Trava;
        std::vector<std::string> Recebidas;
        std::atomic<int> Estado{0};  // 1 connected, -1 refused
        std::string Motivo;
    };
    const auto conectar = [&](TCliente& ACliente,
                              const std::string& AUsuario,
                              const std::string& ASenha,
                              const std::string& ACA) {
        TConexaoMqtt c;
        c.Servidor = "127.0.0.1";
        c.Porta = broker.Porta();
        c.Usuario = AUsuario;
        c.Senha = ASenha;
        c.CA = ACA;
        c.IdCliente = AUsuario + "-" + ASenha + "-" + std::to_string(ACA.size());
        TClienteMqtt::TEventos ev;
        // A refused client gives up waiting for its answer within seconds.
        c.KeepAliveS = 5;
        ev.Conexao = [&ACliente](bool AOk, const std::string& AMotivo) {
            std::lock_guard l(ACliente.Trava);
            if (ACliente.Motivo.empty()) {
                ACliente.Motivo = AMotivo;  // the first reason, not the disconnect after it
            }
            ACliente.Estado = AOk ? 1 : -1;
        };
        ev.Mensagem = [&ACliente](const std::string& ATopico, const std::string& ACorpo) {
            std::lock_guard l(ACliente.Trava);
            ACliente.Recebidas.push_back(ATopico + " " + ACorpo);
        };
        ACliente.C = std::make_unique<TClienteMqtt>(c, ev);
        return ACliente.C->Iniciar();
    };

    TCliente escritorio;
    ASSERT_EQ(conectar(escritorio, "escritorio", "s-escritorio", pasta / "ca.crt"), "");
    ASSERT_TRUE(Ate([&] { return escritorio.Estado == 1; }));
    ASSERT_TRUE(escritorio.C->Assinar("ljsn/farmacias/#", 1));

    TCliente centro;
    ASSERT_EQ(conectar(centro, "centro", "s-centro", pasta / "ca.crt"), "");
    ASSERT_TRUE(Ate([&] { return centro.Estado == 1; }));
    ASSERT_TRUE(centro.C->Assinar("ljsn/farmacias/centro/comando", 1));
    ASSERT_TRUE(centro.C->Assinar("ljsn/farmacias/todas/agenda", 1));
    ASSERT_TRUE(centro.C->Assinar("ljsn/farmacias/norte/comando", 1));  // not its own
    // Under another shop's topics, then under its own: the broker handles
    // one client's messages in order, so the last one arriving at the office
    // means the others were dropped, not late.
    ASSERT_TRUE(centro.C->Publicar("ljsn/farmacias/norte/comando", "tocar", 1, false));
    ASSERT_TRUE(centro.C->Publicar("ljsn/farmacias/todas/comando", "parar", 1, false));
    ASSERT_TRUE(centro.C->Publicar("ljsn/farmacias/norte/online", "0", 1, false));
    ASSERT_TRUE(centro.C->Publicar("ljsn/farmacias/centro/online", "1", 1, false));
    ASSERT_TRUE(Ate([&] {
        std::lock_guard l(escritorio.Trava);
        return !escritorio.Recebidas.empty();
    }));
    {
        std::lock_guard l(escritorio.Trava);
        EXPECT_EQ(escritorio.Recebidas,
                  (std::vector<std::string>{"ljsn/farmacias/centro/online 1"}));
    }
    // The office commands every shop and one shop; the shop reads its own
    // and every shop's, and not another shop's.
    ASSERT_TRUE(escritorio.C->Publicar("ljsn/farmacias/norte/comando", "so-norte", 1, false));
    ASSERT_TRUE(escritorio.C->Publicar("ljsn/farmacias/todas/agenda", "a", 1, false));
    ASSERT_TRUE(escritorio.C->Publicar("ljsn/farmacias/centro/comando", "c", 1, false));
    ASSERT_TRUE(Ate([&] {
        std::lock_guard l(centro.Trava);
        return centro.Recebidas.size() >= 2;
    }));
    {
        std::lock_guard l(centro.Trava);
        EXPECT_EQ(centro.Recebidas,
                  (std::vector<std::string>{"ljsn/farmacias/todas/agenda a",
                                            "ljsn/farmacias/centro/comando c"}));
    }

    // Refused: a wrong password; no CA (plain MQTT on the TLS port); another CA.
    TCliente senhaErrada;
    ASSERT_EQ(conectar(senhaErrada, "centro", "errada", pasta / "ca.crt"), "");
    ASSERT_TRUE(Ate([&] { return senhaErrada.Estado == -1; }));
    {
        std::lock_guard l(senhaErrada.Trava);
        EXPECT_NE(senhaErrada.Motivo.find("Not authorized"), std::string::npos)
            << senhaErrada.Motivo;
    }
    for (const std::string& ca : {pasta / "outra.crt", std::string()}) {
        TCliente semCa;
        ASSERT_EQ(conectar(semCa, "norte", "s-norte", ca), "");
        // A failed try is reported; none succeeds.
        ASSERT_TRUE(Ate([&] { return semCa.Estado != 0; })) << "CA: " << ca << broker.Log();
        EXPECT_EQ(semCa.Estado, -1) << ca;
        semCa.C.reset();
    }
    // A shop whose CA file cannot be read is told at once.
    TCliente caRuim;
    EXPECT_NE(conectar(caRuim, "norte", "s-norte", pasta / "nao-existe.crt"), "");
}

namespace {

// The threads of this process, from /proc.
int Threads() {
    std::ifstream f("/proc/self/status");
    std::string linha;
    while (std::getline(f, linha)) {
        if (linha.rfind("Threads:", 0) == 0) {
            return std::atoi(linha.c_str() + 8);
        }
    }
    return -1;
}

// In a forked child with its own mount and network namespaces: a name server
// on 127.0.0.1 that takes queries and never answers (until told to), put in
// /etc/resolv.conf for this child only. The exit status says what happened.
enum TSaida { sdOk = 0, sdLento = 1, sdSemConsulta = 2, sdNaoTerminou = 3, sdPular = 77 };

int ParadaComNomeQueNaoResolve() {
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return sdPular;
    }
    {
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &ifr) != 0) {
            return sdPular;
        }
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        if (::ioctl(s, SIOCSIFFLAGS, &ifr) != 0) {
            return sdPular;
        }
        ::close(s);
    }
    const int dns = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in e{};
    e.sin_family = AF_INET;
    e.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    e.sin_port = htons(53);
    if (dns < 0 || ::bind(dns, reinterpret_cast<sockaddr*>(&e), sizeof e) != 0) {
        return sdPular;
    }
    char modelo[] = "/tmp/ljsn-resolv-XXXXXX";
    const int fd = ::mkstemp(modelo);
    const std::string conf = "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
    if (fd < 0 || ::write(fd, conf.data(), conf.size()) != static_cast<ssize_t>(conf.size()) ||
        ::mount(modelo, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        return sdPular;
    }
    ::close(fd);
    ::unlink(modelo);

    const int antes = Threads();
    TConexaoMqtt c;
    c.Servidor = "central.rede-exemplo.test";
    c.Porta = 1883;
    std::atomic<int> eventos{0};
    TClienteMqtt::TEventos ev;
    ev.Conexao = [&](bool, const std::string&) { ++eventos; };
    auto cliente = std::make_unique<TClienteMqtt>(c, ev);
    if (!cliente->Iniciar().empty()) {
        return sdPular;
    }
    // The query has come: the network thread is inside the lookup.
    pollfd p{dns, POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1) {
        return sdSemConsulta;
    }
    const auto t0 = std::chrono::steady_clock::now();
    cliente.reset();
    const auto parou = std::chrono::steady_clock::now() - t0;
    const int depois = eventos.load();
    // Now the name server answers "no such name" to whatever comes (a
    // second query may follow the first answer), and the thread left behind
    // ends by itself.
    const auto responder = [dns] {
        for (;;) {
            char pacote[512];
            sockaddr_in de{};
            socklen_t n = sizeof de;
            const ssize_t lido = ::recvfrom(
                dns, pacote, sizeof pacote, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&de), &n);
            if (lido < 12) {
                return;
            }
            pacote[2] = static_cast<char>(pacote[2] | 0x80);
            pacote[3] = static_cast<char>((pacote[3] & 0xf0) | 3);
            ::sendto(dns,
                     pacote,
                     static_cast<std::size_t>(lido),
                     0,
                     reinterpret_cast<sockaddr*>(&de),
                     n);
        }
    };
    // The lookup runs in the C library's helper, which a stop abandons: our
    // thread is joined at once instead of waited for and left behind.
    if (parou > 2s) {
        return sdLento;
    }
    const bool terminou = Ate(
        [&] {
            responder();
            return Threads() <= antes;
        },
        40);
    if (!terminou || eventos.load() != depois) {
        return sdNaoTerminou;
    }
    return sdOk;
}

}  // namespace

// Stopping the link (a settings change, closing the program) does not wait
// for a name server that does not answer: the network thread is joined within
// a second, and the lookup it abandoned ends alone without a word.
TEST(CadeiaParada, NaoEsperaPeloNomeDoServidor) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the child runs this test alone
    if (std::getenv("LJSN_PARADA_FILHO") != nullptr) {
        ::_exit(ParadaComNomeQueNaoResolve());
    }
    const pid_t filho = ::fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        // A fresh process, not a bare fork: the C library's lookup helpers
        // of the tests before would be missing in a fork but still counted.
        ::setenv("LJSN_PARADA_FILHO", "1", 1);
        char filtro[] = "--gtest_filter=CadeiaParada.NaoEsperaPeloNomeDoServidor";
        char programa[] = "/proc/self/exe";
        char* argv[] = {programa, filtro, nullptr};
        ::execv(programa, argv);
        ::_exit(sdPular);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(filho, &status, 0), filho);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == sdPular) {
        GTEST_SKIP() << "sem namespaces (precisa de root)";
    }
    EXPECT_EQ(WEXITSTATUS(status), sdOk) << "1: parada lenta, 2: nenhuma consulta, 3: a thread "
                                            "nao terminou ou avisou depois";
}

// A shop whose broker user is not its Loja= (as the README's example once
// had it): the ACL refuses its rows. No row counts as delivered, the shop
// says why in words, and once its user is corrected every row arrives.
TEST(CadeiaExemplo, UsuarioDiferenteDaLojaEhDito) {
    TPastaTemporaria pasta;
    CriarCertificados(pasta.Caminho());
    DefinirPastaDados(pasta.Caminho());
    ASSERT_EQ(std::system(("mosquitto_passwd -b '" + (pasta / "senhas") +
                           "' loja-centro s-loja >/dev/null 2>&1")
                              .c_str()),
              0);
    TBroker broker(pasta / "broker", ConfiguracaoDoExemplo(pasta.Caminho()));
    broker.Iniciar();
    const std::string historico = pasta / "historico.db";
    {
        THistorico::TOpcoes o;
        o.Arquivo = historico;
        o.Agora = [] { return kDia; };
        THistorico h(o);
        for (int i = 0; i < 12; ++i) {
            TVeiculacao v;
            v.Tipo = kVeicPropaganda;
            v.Arquivo = "p" + std::to_string(i) + ".mp3";
            v.Inicio = kDia + 0.4 + i / 1440.0;
            h.Fechar(h.Abrir(v), v.Inicio + 1 / 1440.0, 60000, kFimInteira);
        }
        h.Esvaziar();
    }
    TConfigCentral config;
    config.Conexao.Servidor = "127.0.0.1";
    config.Conexao.Porta = broker.Porta();
    config.Conexao.Usuario = "escritorio";
    config.Conexao.Senha = "s-escritorio";
    config.Conexao.CA = pasta / "ca.crt";
    config.Rede = "farmacias";
    TCentral central(config, pasta / "central", [] { return kDia + 0.5; });
    ASSERT_EQ(central.Iniciar(), "");
    ASSERT_TRUE(Ate([&] { return central.Conectada(); })) << broker.Log();
    const auto loja = [&](const std::string& AUsuario, const std::string& ASenha) {
        TLojaRede::TOpcoes o;
        o.Conexao.Servidor = "127.0.0.1";
        o.Conexao.Porta = broker.Porta();
        o.Conexao.Usuario = AUsuario;
        o.Conexao.Senha = ASenha;
        o.Conexao.CA = pasta / "ca.crt";
        o.Rede = "farmacias";
        o.Loja = "centro";
        o.Historico = historico;
        o.EsperaLinhas = 50ms;
        o.EsperaReenvio = 1s;
        auto r = std::make_unique<TLojaRede>(std::move(o));
        EXPECT_EQ(r->Iniciar(), "");
        return r;
    };
    const std::string motivo =
        "o servidor recusou as veiculações: o usuário precisa ser igual a Loja= (ACL)";
    auto errada = loja("loja-centro", "s-loja");
    ASSERT_TRUE(Ate([&] { return errada->Recusa() == motivo; })) << errada->Recusa();
    EXPECT_EQ(errada->Situacao(kDia), "conectada; " + motivo);
    EXPECT_NE(LerLogs(pasta.Caminho()).find(motivo), std::string::npos);
    // A few resends later, still nothing counts as delivered.
    const unsigned publicadas = errada->Publicacoes();
    ASSERT_TRUE(Ate([&] { return errada->Publicacoes() >= publicadas + 2; }));
    EXPECT_EQ(errada->Marca(), 0);
    EXPECT_EQ(LerMarcaEnvio(historico), 0);
    EXPECT_TRUE(ConsultarCentral(CaminhoCentral(pasta / "central"), {}, "centro").empty());
    errada.reset();

    auto certa = loja("centro", "s-centro");
    ASSERT_TRUE(Ate([&] { return certa->Marca() == 12; })) << certa->Recusa();
    EXPECT_EQ(certa->Recusa(), "");
    EXPECT_EQ(ConsultarCentral(CaminhoCentral(pasta / "central"), {}, "centro").size(), 12u);
}

namespace {

// A client of the example broker for the session tests: what it received,
// and how often it was connected and dropped.
struct TClienteSessao {
    std::unique_ptr<TClienteMqtt> C;
    std::mutex Trava;
    std::vector<std::string> Recebidas;
    std::atomic<int> Conexoes{0};
    std::atomic<int> Quedas{0};

    void Conectar(int APorta,
                  const std::string& AUsuario,
                  const std::string& ASenha,
                  const std::string& ACA,
                  const std::string& AId,
                  bool ASessaoLimpa) {
        TConexaoMqtt c;
        c.Servidor = "127.0.0.1";
        c.Porta = APorta;
        c.Usuario = AUsuario;
        c.Senha = ASenha;
        c.CA = ACA;
        c.IdCliente = AId;
        c.SessaoLimpa = ASessaoLimpa;
        TClienteMqtt::TEventos ev;
        ev.Conexao = [this](bool AOk, const std::string&) { ++(AOk ? Conexoes : Quedas); };
        ev.Mensagem = [this](const std::string&, const std::string& ACorpo) {
            std::lock_guard l(Trava);
            Recebidas.push_back(ACorpo);
        };
        C = std::make_unique<TClienteMqtt>(c, ev);
        ASSERT_EQ(C->Iniciar(), "");
        ASSERT_TRUE(Ate([this] { return Conexoes.load() > 0; }));
    }
    std::vector<std::string> Copia() {
        std::lock_guard l(Trava);
        return Recebidas;
    }
};

}  // namespace

// With the example files as shipped, a session belongs to its user. A shop
// that logs in under the collector's client id used to take the collector's
// stored session and drop what was queued for it; under another shop's id it
// pushed that shop off. Now the rows wait for the collector, and the other
// shop stays on.
TEST(CadeiaExemplo, SessaoPresaAoUsuario) {
    TPastaTemporaria pasta;
    CriarCertificados(pasta.Caminho());
    DefinirPastaDados(pasta.Caminho());
    ASSERT_EQ(std::system(("mosquitto_passwd -b '" + (pasta / "senhas") +
                           "' escritorio-ferramentas s-ferramentas >/dev/null 2>&1")
                              .c_str()),
              0);
    TBroker broker(pasta / "broker", ConfiguracaoDoExemplo(pasta.Caminho()));
    broker.Iniciar();
    const std::string ca = pasta / "ca.crt";
    const std::string topico = "ljsn/farmacias/norte/historico";

    // The collector subscribes with a persistent session, then goes away.
    TClienteSessao coletor;
    coletor.Conectar(
        broker.Porta(), "escritorio", "s-escritorio", ca, "ljsn-central-farmacias", false);
    ASSERT_TRUE(coletor.C->Assinar(topico, 1));
    // The tools' user watches, to know when the broker has the rows.
    TClienteSessao observador;
    observador.Conectar(broker.Porta(), "escritorio-ferramentas", "s-ferramentas", ca, "obs", true);
    ASSERT_TRUE(observador.C->Assinar(topico, 1));
    TClienteSessao norte;
    norte.Conectar(broker.Porta(), "norte", "s-norte", ca, "ljsn-farmacias-norte", true);
    ASSERT_TRUE(norte.C->Publicar(topico, "0", 1, false));
    ASSERT_TRUE(Ate([&] { return coletor.Copia().size() == 1; })) << broker.Log();
    coletor.C.reset();

    for (const char* linha : {"1", "2", "3"}) {
        ASSERT_TRUE(norte.C->Publicar(topico, linha, 1, false));
    }
    ASSERT_TRUE(Ate([&] { return observador.Copia().size() == 4; }));
    // centro, with its own password, under the collector's id and then under
    // norte's, with clean sessions.
    for (const char* id : {"ljsn-central-farmacias", "ljsn-farmacias-norte"}) {
        TClienteSessao intruso;
        intruso.Conectar(broker.Porta(), "centro", "s-centro", ca, id, true);
        intruso.C.reset();
    }
    ASSERT_TRUE(norte.C->Publicar(topico, "4", 1, false));
    ASSERT_TRUE(Ate([&] { return observador.Copia().size() == 5; }));
    EXPECT_EQ(norte.Quedas.load(), 0) << "norte was pushed off";

    // Back with the same session and no new subscription: what was kept.
    TClienteSessao volta;
    volta.Conectar(
        broker.Porta(), "escritorio", "s-escritorio", ca, "ljsn-central-farmacias", false);
    ASSERT_TRUE(Ate([&] { return volta.Copia().size() >= 4; })) << broker.Log();
    EXPECT_EQ(volta.Copia(), (std::vector<std::string>{"1", "2", "3", "4"}));
}

// What a shop can send the office: a row whose id or times no shop can
// reach, or whose text holds a NUL (which cut the stored name), is refused
// whole; the nearest good ones are kept.
TEST(CadeiaLinha, ForaDaFaixaOuComNuloEhRecusada) {
    const auto linha = [](const std::string& AId,
                          const std::string& AInicio,
                          const std::string& AFim,
                          const std::string& AArquivo = "\"p.mp3\"") {
        return R"({"id":)" + AId + R"(,"tipo":"propaganda","arquivo":)" + AArquivo +
               R"(,"inicio":)" + AInicio + R"(,"fim":)" + AFim + "}";
    };
    struct TCaso {
        const char* Nome;
        std::string Corpo;
        bool Aceita;
    };
    const TCaso casos[] = {
        {"boa", linha("7", "46000.5", "46000.6"), true},
        {"maiorId", linha("1000000000000", "46000.5", "46000.6"), true},
        {"idInt64Max", linha("9223372036854775807", "46000.5", "46000.6"), false},
        {"idAcimaDoInt64", linha("18446744073709551615", "46000.5", "46000.6"), false},
        {"inicioEnorme", linha("7", "1e308", "46000.6"), false},
        {"inicioAntesDe2000", linha("7", "1", "2"), false},
        {"fimUmaSemanaDepois", linha("7", "46000.5", "46007.5"), false},
        {"nuloNoArquivo", linha("7", "46000.5", "46000.6", R"("p\u0000.mp3")"), false},
        {"nuloNaCampanha",
         R"({"id":7,"tipo":"propaganda","arquivo":"p.mp3","inicio":46000.5,"fim":46000.6,)"
         R"("campanha":"a\u0000b"})",
         false},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(LinhaDoHistorico(caso.Corpo).has_value(), caso.Aceita) << caso.Nome;
    }
}
