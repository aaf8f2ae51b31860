// A stand-in for the login manager on a private bus (DBUS_SYSTEM_BUS_ADDRESS),
// for tests on machines without logind. It owns org.freedesktop.login1,
// answers Inhibit with one end of a pipe and says on standard output:
//   "pronto"                          once the name is ours;
//   "inibido: WHAT|WHO|WHY|MODE"      for each Inhibit call;
//   "liberado"                        when every holder closed its end.
// SIGUSR1 sends PrepareForShutdown(true).
#include <cstdio>
#include <string>
#include <vector>

#include <dbus/dbus.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// The object path and interface under which the shutdown signal is sent and Inhibit calls are
// recognised.
constexpr const char* kCaminho = "/org/freedesktop/login1";
constexpr const char* kInterface = "org.freedesktop.login1.Manager";

void Dizer(const std::string& ALinha) {
    std::printf("%s\n", ALinha.c_str());
    std::fflush(stdout);
}

}  // namespace

int main() {
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGUSR1);
    // SIGUSR1 is blocked so that it is never delivered the usual way, which would end the process;
    // instead it waits for the signalfd read in the loop.
    sigprocmask(SIG_BLOCK, &sinais, nullptr);
    const int aviso = signalfd(-1, &sinais, SFD_CLOEXEC);
    DBusError erro;
    dbus_error_init(&erro);
    // A private connection to the bus, driven by hand with poll below rather than through a main
    // loop.
    DBusConnection* c = dbus_bus_get_private(DBUS_BUS_SYSTEM, &erro);
    if (c == nullptr) {
        std::fprintf(stderr, "barramento: %s\n", erro.message);
        return 1;
    }
    if (dbus_bus_request_name(c, "org.freedesktop.login1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &erro) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        // When the name is merely taken, the call sets no error, so a null message is reported as
        // busy.
        std::fprintf(stderr, "nome: %s\n", erro.message != nullptr ? erro.message : "ocupado");
        return 1;
    }
    Dizer("pronto");
    int fd = -1;
    dbus_connection_get_unix_fd(c, &fd);
    std::vector<int> travas;  // our ends of the handed-out pipes
    for (;;) {
        // Rebuilt each turn because the set of pipes changes. Index 0 is the bus, 1 the signalfd,
        // and 2 onward the read ends in travas.
        std::vector<pollfd> fds = {{fd, POLLIN, 0}, {aviso, POLLIN, 0}};
        for (int t : travas) {
            fds.push_back({t, POLLIN, 0});
        }
        // An interrupted or failed poll just starts the turn again.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            continue;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            // A complete siginfo means SIGUSR1 arrived; it is answered with a PrepareForShutdown
            // signal carrying true.
            if (::read(aviso, &info, sizeof(info)) == sizeof(info)) {
                DBusMessage* s =
                    dbus_message_new_signal(kCaminho, kInterface, "PrepareForShutdown");
                dbus_bool_t verdade = TRUE;
                dbus_message_append_args(s, DBUS_TYPE_BOOLEAN, &verdade, DBUS_TYPE_INVALID);
                dbus_connection_send(c, s, nullptr);
                dbus_connection_flush(c);
                dbus_message_unref(s);
            }
        }
        bool soltou = false;
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLHUP | POLLIN)) != 0) {
                char b[16];
                // A read of 0 is end of file: every copy of that pipe's write end is closed, so
                // its holder has released the lock. Data written into the pipe is just drained.
                if (::read(fds[i].fd, b, sizeof(b)) <= 0) {
                    ::close(fds[i].fd);
                    std::erase(travas, fds[i].fd);
                    soltou = true;
                }
            }
        }
        // Announced only on the turn where the last holder goes, not on later turns with no
        // holders at all.
        if (soltou && travas.empty()) {
            Dizer("liberado");
        }
        // The bus going away ends the process with status 0.
        if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
            return 0;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        // Moves whatever the socket has into the connection's queue without blocking (timeout 0);
        // the loop below then handles every queued message.
        dbus_connection_read_write(c, 0);
        while (DBusMessage* m = dbus_connection_pop_message(c)) {
            if (dbus_message_is_method_call(m, kInterface, "Inhibit") != 0) {
                const char* oque = "";
                const char* quem = "";
                const char* porque = "";
                const char* modo = "";
                // If the arguments do not match, the strings not filled stay empty, so the report
                // line is still printed.
                dbus_message_get_args(m,
                                      nullptr,
                                      DBUS_TYPE_STRING,
                                      &oque,
                                      DBUS_TYPE_STRING,
                                      &quem,
                                      DBUS_TYPE_STRING,
                                      &porque,
                                      DBUS_TYPE_STRING,
                                      &modo,
                                      DBUS_TYPE_INVALID);
                Dizer(std::string("inibido: ") + oque + "|" + quem + "|" + porque + "|" + modo);
                int tubo[2];
                if (::pipe(tubo) != 0) {
                    return 1;
                }
                DBusMessage* r = dbus_message_new_method_return(m);
                // The write end goes back to the caller as its inhibitor lock, held for as long as
                // the caller keeps its copy open.
                dbus_message_append_args(r, DBUS_TYPE_UNIX_FD, &tubo[1], DBUS_TYPE_INVALID);
                dbus_connection_send(c, r, nullptr);
                dbus_connection_flush(c);
                dbus_message_unref(r);
                // The bus holds its own copy now; only the caller's keeps the pipe open.
                ::close(tubo[1]);
                // Our read end reports end of file once that lock is released.
                travas.push_back(tubo[0]);
            }
            // Every other message, including calls to other methods, is dropped without a reply.
            dbus_message_unref(m);
        }
    }
}
