/*
 * Runs mosquitto as a child process for tests. The constructor picks the port once. Iniciar writes
 * a configuration into the folder, starts the process and polls the port until it accepts
 * connections. Parar and Matar end it with SIGTERM or SIGKILL, so a later Iniciar starts it again
 * on the same port and persistence folder.
 */
#include "apoio/uBroker.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "apoio/uPastaTemporaria.h"
#include "apoio/uProcesso.h"
#include "apoio/uServidorFixtures.h"

namespace ljsn::teste {

namespace {

bool Aceita(int APorta) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(APorta));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

}  // namespace

TBroker::TBroker(std::string APasta, std::string AExtra, bool APersistencia)
    : FPasta(std::move(APasta)),
      FExtra(std::move(AExtra)),
      FPersistencia(APersistencia),
      FPorta(PortaLivre()) {}

TBroker::~TBroker() {
    Parar();
}

void TBroker::Iniciar() {
    std::string conf = "listener " + std::to_string(FPorta) + " 127.0.0.1\n" + "persistence " +
                       (FPersistencia ? "true" : "false") + "\npersistence_location " + FPasta +
                       "/\n" + "log_dest file " + FPasta + "/mosquitto.log\n" +
                       "log_type error\nlog_type warning\nlog_type notice\n" +
                       "max_queued_messages 100000\n";
    if (::geteuid() == 0) {
        conf += "user root\n";  // else it drops to a user that cannot write here
    }
    // AExtra replaces allow_anonymous, so lines passed by a test must grant access themselves.
    conf += FExtra.empty() ? "allow_anonymous true\n" : FExtra;
    EscreverArquivo(FPasta + "/mosquitto.conf", conf);
    FProcesso = std::make_unique<TProcesso>(
        std::vector<std::string>{"/usr/sbin/mosquitto", "-c", FPasta + "/mosquitto.conf"});
    // Waits up to 20 s, checking every 20 ms. On timeout, ASSERT_LT fails the test with the
    // broker's log and returns from Iniciar.
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Aceita(FPorta)) {
        ASSERT_LT(std::chrono::steady_clock::now(), prazo) << Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void TBroker::Parar() {
    // Does nothing when no process runs, so the destructor may follow Parar or Matar.
    if (FProcesso) {
        FProcesso->Sinalizar(SIGTERM);
        FProcesso->Esperar();
        FProcesso.reset();
    }
}

void TBroker::Matar() {
    if (FProcesso) {
        FProcesso->Sinalizar(SIGKILL);
        FProcesso->Esperar();
        FProcesso.reset();
    }
}

std::string TBroker::Log() const {
    return LerArquivo(FPasta + "/mosquitto.log");
}

}  // namespace ljsn::teste
