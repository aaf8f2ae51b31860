/*
 * Talks to systemd through the variables it sets in the environment, namely the notification
 * socket and the watchdog period, and runs the forced exit for a stop that storage holds up. The
 * three exit functions share one TSaidaGarantida under a single mutex. Arming starts a watcher
 * thread that waits for the deadline, and disarming wakes that thread and joins it. EscreverFim
 * marks the closing line as written, so the watcher never writes it a second time.
 */
#include "plataforma/uServico.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "comum/uTexto.h"
#include "plataforma/uLog.h"

namespace ljsn {

namespace {

std::string Variavel(const char* ANome) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing here changes the environment
    const char* v = std::getenv(ANome);
    return v != nullptr ? std::string(v) : std::string();
}

// Armada blocks a second arming and is also the condition the watcher waits on; Vigia is joinable
// only between an arming and its disarming.
struct TSaidaGarantida {
    std::mutex Trava;
    std::condition_variable Sinal;
    bool Armada = false;
    bool FimEscrito = false;  // since it was armed
    std::thread Vigia;
};

TSaidaGarantida& Saida() {
    static TSaidaGarantida s;
    return s;
}

}  // namespace

void ArmarSaidaGarantida(std::chrono::steady_clock::time_point AAte) {
    TSaidaGarantida& s = Saida();
    std::lock_guard trava(s.Trava);
    if (s.Armada) {
        return;
    }
    s.Armada = true;
    s.FimEscrito = false;
    s.Vigia = std::thread([&s, AAte] {
        std::unique_lock espera(s.Trava);
        // With a predicate, wait_until returns true when the exit was disarmed before AAte, and
        // the thread then ends quietly; spurious wakeups just check Armada again.
        if (s.Sinal.wait_until(espera, AAte, [&s] { return !s.Armada; })) {
            return;
        }
        // The mutex is held again here, so an EscreverFim already in progress finishes its line
        // first, and this one is then skipped.
        if (!s.FimEscrito) {
            GravarLog("FIM",
                      "programa fechado sem esperar o armazenamento, que parou de responder");
        }
        std::fflush(stdout);
        std::fflush(stderr);
        // The thread held by the storage goes with the process.
        ::_exit(0);
    });
}

// Armada is cleared under the lock, but the notify and the join happen after the lock is released:
// the watcher needs the mutex to wake, so joining while holding it would deadlock.
void DesarmarSaidaGarantida() {
    TSaidaGarantida& s = Saida();
    {
        std::lock_guard trava(s.Trava);
        if (!s.Armada) {
            return;
        }
        s.Armada = false;
    }
    s.Sinal.notify_all();
    s.Vigia.join();
}

void EscreverFim(std::string_view ATexto) {
    TSaidaGarantida& s = Saida();
    // Held while the line is written: the armed exit cannot cut it short.
    std::lock_guard trava(s.Trava);
    GravarLog("FIM", ATexto);
    s.FimEscrito = true;
}

bool NotificarServico(const std::string& AEstado) {
    const std::string caminho = Variavel("NOTIFY_SOCKET");
    if (caminho.empty() || caminho.size() >= sizeof(sockaddr_un::sun_path)) {
        return false;
    }
    sockaddr_un endereco{};
    endereco.sun_family = AF_UNIX;
    // caminho is shorter than sun_path, and the zeroed struct supplies the terminating NUL.
    std::memcpy(endereco.sun_path, caminho.data(), caminho.size());
    // A leading '@' names an abstract socket, whose address begins with a NUL byte. The length
    // passed to sendto covers exactly the path bytes, with no trailing NUL.
    if (endereco.sun_path[0] == '@') {
        endereco.sun_path[0] = '\0';  // an abstract socket
    }
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return false;
    }
    const auto tamanho = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + caminho.size());
    const bool ok = ::sendto(s,
                             AEstado.data(),
                             AEstado.size(),
                             MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&endereco),
                             tamanho) == static_cast<ssize_t>(AEstado.size());
    ::close(s);
    return ok;
}

int IntervaloWatchdogMs() {
    const std::string pid = Variavel("WATCHDOG_PID");
    // When WATCHDOG_PID is set and names another process, the period is not ours and 0 is
    // returned.
    if (!pid.empty() && LerInteiroOu(pid, -1) != static_cast<int>(::getpid())) {
        return 0;
    }
    // atoll gives 0 for a missing or non-numeric value. Example: 30000000 µs gives 15000 ms, and
    // anything under 2000 µs is raised to 1.
    const long long usec = std::atoll(Variavel("WATCHDOG_USEC").c_str());
    if (usec <= 0) {
        return 0;
    }
    // Twice per period, so one late tick never trips it.
    return static_cast<int>(std::max<long long>(1, usec / 2000));
}

}  // namespace ljsn
