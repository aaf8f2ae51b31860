#include "apoio/uServidorFixtures.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "apoio/uPastaTemporaria.h"

namespace ljsn::teste {

TServidorFixtures::TServidorFixtures() = default;

TServidorFixtures::~TServidorFixtures() {
    FServidor.stop();
    if (FThread.joinable()) {
        FThread.join();
    }
}

void TServidorFixtures::Iniciar() {
    FPorta = FServidor.bind_to_any_port("127.0.0.1");
    if (FPorta <= 0) {
        throw std::runtime_error("servidor de fixtures nao abriu porta");
    }
    FThread = std::thread([this] { FServidor.listen_after_bind(); });
    // bind_to_any_port already listens: connections queue until the loop
    // accepts them. But stop() does nothing until the loop runs, so a test
    // ending at once would leave it accepting for ever: wait for the loop.
    while (!FServidor.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string TServidorFixtures::Url(const std::string& ACaminho) const {
    return "http://127.0.0.1:" + std::to_string(FPorta) + ACaminho;
}

TServidorMudo::TServidorMudo() {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    endereco.sin_port = 0;
    if (FSocket < 0 ||
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
        ::listen(FSocket, 8) != 0) {
        throw std::runtime_error("servidor mudo nao abriu");
    }
    socklen_t tamanho = sizeof endereco;
    ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&endereco), &tamanho);
    FPorta = ntohs(endereco.sin_port);
}

TServidorMudo::~TServidorMudo() {
    if (FSocket >= 0) {
        ::close(FSocket);
    }
}

int PortaLivre() {
    // Below the kernel's ephemeral range: a port handed out by bind(0) can be
    // taken a moment later by any test's outgoing connection, before the
    // server under test binds it. Random, so parallel test processes rarely
    // meet; checked free as the servers bind it (any address, reuse on).
    static thread_local std::mt19937 sorteio{std::random_device{}()};
    std::uniform_int_distribution<int> faixa(20000, 32000);
    for (int tentativa = 0; tentativa < 200; ++tentativa) {
        const int porta = faixa(sorteio);
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) {
            break;
        }
        int sim = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
        sockaddr_in e{};
        e.sin_family = AF_INET;
        e.sin_addr.s_addr = htonl(INADDR_ANY);
        e.sin_port = htons(static_cast<std::uint16_t>(porta));
        const bool livre = ::bind(s, reinterpret_cast<sockaddr*>(&e), sizeof e) == 0;
        ::close(s);
        if (livre) {
            return porta;
        }
    }
    throw std::runtime_error("sem porta livre");
}

std::string LerFixture(const std::string& ANome) {
    return LerArquivo(std::string(LJSN_FIXTURES) + "/" + ANome);
}

}  // namespace ljsn::teste
