/*
 * Holds a logind "delay" inhibitor over a private system-bus connection and watches for the
 * shutdown announcement on a thread of its own. Criar subscribes to PrepareForShutdown, then calls
 * Inhibit and keeps the descriptor it returns; only after both succeed, and an eventfd exists,
 * does it start the thread that runs Escutar. Escutar sleeps in poll on the bus descriptor and the
 * eventfd, drains the queued messages and calls the callback at most once. Parar writes to the
 * eventfd and joins; the destructor then closes the eventfd and the hold, and TConexao closes the
 * connection last, as the member destroyed after the destructor's body.
 */
#include "plataforma/uInibidorDesligamento.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ljsn {

namespace {

constexpr const char* kServico = "org.freedesktop.login1";
constexpr const char* kCaminho = "/org/freedesktop/login1";
constexpr const char* kInterface = "org.freedesktop.login1.Manager";
// How long the blocking Inhibit call waits for logind's answer before Criar gives up.
constexpr int kEsperaMs = 3000;

}  // namespace

// Owns the private connection: it is closed before the unref, as libdbus requires for private
// connections, so destroying this struct ends the connection.
struct TInibidorDesligamento::TConexao {
    DBusConnection* Conexao = nullptr;
    ~TConexao() {
        if (Conexao != nullptr) {
            dbus_connection_close(Conexao);
            dbus_connection_unref(Conexao);
        }
    }
};

std::unique_ptr<TInibidorDesligamento> TInibidorDesligamento::Criar(
    std::function<void()> AAoDesligar, std::string* AErro) {
    // Every failure path goes through here: it reports the reason when the caller asked for one
    // and returns nothing; once r exists, dropping it lets the destructor release whatever was
    // already taken.
    auto falhar = [&](const std::string& AMotivo) -> std::unique_ptr<TInibidorDesligamento> {
        if (AErro != nullptr) {
            *AErro = AMotivo;
        }
        return nullptr;
    };
    DBusError erro;
    dbus_error_init(&erro);
    // A private connection: ours to close, whatever else in the process uses the bus.
    DBusConnection* conexao = dbus_bus_get_private(DBUS_BUS_SYSTEM, &erro);
    if (conexao == nullptr) {
        // libdbus may leave the message null; a fixed reason is used then.
        const std::string motivo = erro.message != nullptr ? erro.message : "sem barramento";
        dbus_error_free(&erro);
        return falhar(motivo);
    }
    std::unique_ptr<TInibidorDesligamento> r(new TInibidorDesligamento());
    r->FConexao = std::make_unique<TConexao>();
    r->FConexao->Conexao = conexao;
    // Without this, libdbus would exit the whole process when the system bus drops.
    dbus_connection_set_exit_on_disconnect(conexao, FALSE);
    // Inhibit answers with a file descriptor; a bus that cannot carry one could never hand over
    // the hold.
    if (dbus_connection_can_send_type(conexao, DBUS_TYPE_UNIX_FD) == 0) {
        return falhar("o barramento nao passa descritores");
    }

    // The signal first, so an announcement right after the hold is not missed.
    const std::string regra = std::string("type='signal',sender='") + kServico + "',interface='" +
                              kInterface + "',member='PrepareForShutdown',path='" + kCaminho + "'";
    dbus_bus_add_match(conexao, regra.c_str(), &erro);
    if (dbus_error_is_set(&erro)) {
        const std::string motivo = erro.message;
        dbus_error_free(&erro);
        return falhar(motivo);
    }

    // Inhibit(what, who, why, mode): "delay" only postpones the shutdown for as long as logind
    // allows, unlike "block".
    DBusMessage* pedido = dbus_message_new_method_call(kServico, kCaminho, kInterface, "Inhibit");
    const char* oque = "shutdown";
    const char* quem = "Loja Sonorante";
    const char* porque = "Salvando as configurações";
    const char* modo = "delay";
    dbus_message_append_args(pedido,
                             DBUS_TYPE_STRING,
                             &oque,
                             DBUS_TYPE_STRING,
                             &quem,
                             DBUS_TYPE_STRING,
                             &porque,
                             DBUS_TYPE_STRING,
                             &modo,
                             DBUS_TYPE_INVALID);
    DBusMessage* resposta =
        dbus_connection_send_with_reply_and_block(conexao, pedido, kEsperaMs, &erro);
    dbus_message_unref(pedido);
    if (resposta == nullptr) {
        const std::string motivo = erro.message != nullptr ? erro.message : "sem resposta";
        dbus_error_free(&erro);
        return falhar(motivo);
    }
    int trava = -1;
    const bool lido =
        dbus_message_get_args(resposta, &erro, DBUS_TYPE_UNIX_FD, &trava, DBUS_TYPE_INVALID) != 0;
    dbus_message_unref(resposta);
    if (!lido) {
        const std::string motivo = erro.message != nullptr ? erro.message : "resposta invalida";
        dbus_error_free(&erro);
        return falhar(motivo);
    }
    // Stored before the eventfd is made, so a failure below still closes the hold through the
    // destructor.
    r->FTrava = trava;
    r->FParar = ::eventfd(0, EFD_CLOEXEC);
    if (r->FParar < 0) {
        return falhar("eventfd");
    }
    r->FAoDesligar = std::move(AAoDesligar);
    // The thread gets a raw pointer: the destructor's Parar joins it before any member goes away.
    r->FThread = std::thread([p = r.get()] { p->Escutar(); });
    return r;
}

void TInibidorDesligamento::Escutar() {
    DBusConnection* conexao = FConexao->Conexao;
    int fd = -1;
    // The bus socket's own descriptor, polled directly instead of through libdbus's watch
    // callbacks.
    dbus_connection_get_unix_fd(conexao, &fd);
    bool avisado = false;
    for (;;) {
        // Asleep until the bus or the stop says something: no timer.
        pollfd fds[2] = {{fd, POLLIN, 0}, {FParar, POLLIN, 0}};
        // A failed poll (an interrupting signal, for one) simply polls again.
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
            return;  // the bus went away; the hold went with it
        }
        // Timeout 0: reads what poll reported as waiting without blocking, then the inner loop
        // pops every message already parsed, so several queued at once are all handled.
        dbus_connection_read_write(conexao, 0);
        while (DBusMessage* m = dbus_connection_pop_message(conexao)) {
            dbus_bool_t inicio = FALSE;
            // PrepareForShutdown carries true when a shutdown starts and false when it is
            // cancelled; only the first true calls the callback, so a repeated announcement does
            // not run it twice.
            if (dbus_message_is_signal(m, kInterface, "PrepareForShutdown") != 0 &&
                dbus_message_get_args(m, nullptr, DBUS_TYPE_BOOLEAN, &inicio, DBUS_TYPE_INVALID) !=
                    0 &&
                inicio != 0 && !avisado) {
                avisado = true;
                FAoDesligar();
            }
            dbus_message_unref(m);
        }
    }
}

void TInibidorDesligamento::Parar() {
    if (FThread.joinable()) {
        const std::uint64_t um = 1;
        // An eventfd takes an 8-byte value; any non-zero write makes it readable and wakes
        // Escutar's poll. The write's result is not used.
        [[maybe_unused]] const auto n = ::write(FParar, &um, sizeof(um));
        FThread.join();
    }
}

// Order matters: the thread is joined before the descriptors it polls are closed.
TInibidorDesligamento::~TInibidorDesligamento() {
    Parar();
    if (FParar >= 0) {
        ::close(FParar);
    }
    // Closing the descriptor is what lets logind go on with the shutdown.
    if (FTrava >= 0) {
        ::close(FTrava);
    }
}

}  // namespace ljsn
