#include "cadeia/transporte/uMqtt.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>
#include <sys/socket.h>

namespace ljsn {

namespace {

// How long a connection must have lasted for the next wait to be 1 s again.
constexpr auto kConexaoQueDurou = std::chrono::seconds(30);
// A persistent session is kept by the broker until the client comes back.
constexpr std::uint32_t kSessaoSemFim = 0xFFFFFFFF;
// How long stopping waits for the network thread before leaving it behind.
constexpr auto kEsperaFim = std::chrono::seconds(5);

void IniciarBiblioteca() {
    static std::once_flag uma;
    std::call_once(uma, [] { mosquitto_lib_init(); });
}

// MQTT 5 reason codes (the broker's word) start at 0x80; below are the
// library's own errors (the socket's).
std::string Motivo(int ARc) {
    if (ARc == 0) {
        return {};
    }
    return ARc >= 0x80 ? mosquitto_reason_string(ARc) : mosquitto_strerror(ARc);
}

// A name lookup handed to the C library's own helper thread, so ours can
// stop while a name server does not answer.
struct TConsultaNome {
    std::string Nome;
    addrinfo Dicas{};
    gaicb Pedido{};
};

// Lookups abandoned while the helper ran them: the helper still writes into
// them, so they are kept until it is done.
std::mutex gTravaAbandonadas;
std::vector<std::unique_ptr<TConsultaNome>> gAbandonadas;

void RecolherAbandonadas() {
    std::lock_guard l(gTravaAbandonadas);
    std::erase_if(gAbandonadas, [](const std::unique_ptr<TConsultaNome>& AConsulta) {
        if (gai_error(&AConsulta->Pedido) == EAI_INPROGRESS) {
            return false;
        }
        if (AConsulta->Pedido.ar_result != nullptr) {
            freeaddrinfo(AConsulta->Pedido.ar_result);
        }
        return true;
    });
}

// Whether the broker's name answers, asked without blocking this thread for
// good: a stop abandons the lookup. The library looks the name up again
// when it connects (it needs the name for TLS), by then from a name server
// that has just answered. MOSQ_ERR_SUCCESS, MOSQ_ERR_EAI (errno-less: the
// name does not resolve) or -1 when stopped.
int ConsultarNome(const std::string& AServidor, const std::stop_token& AParar) {
    RecolherAbandonadas();
    auto consulta = std::make_unique<TConsultaNome>();
    consulta->Nome = AServidor;
    consulta->Dicas.ai_socktype = SOCK_STREAM;
    consulta->Pedido.ar_name = consulta->Nome.c_str();
    consulta->Pedido.ar_request = &consulta->Dicas;
    gaicb* lista[] = {&consulta->Pedido};
    if (getaddrinfo_a(GAI_NOWAIT, lista, 1, nullptr) != 0) {
        return MOSQ_ERR_SUCCESS;  // no helper: the library's lookup decides
    }
    while (!AParar.stop_requested()) {
        const timespec espera{0, 100'000'000};
        gai_suspend(lista, 1, &espera);
        const int rc = gai_error(&consulta->Pedido);
        if (rc != EAI_INPROGRESS) {
            if (consulta->Pedido.ar_result != nullptr) {
                freeaddrinfo(consulta->Pedido.ar_result);
            }
            return rc == 0 ? MOSQ_ERR_SUCCESS : MOSQ_ERR_EAI;
        }
    }
    if (gai_cancel(&consulta->Pedido) != EAI_CANCELED) {
        std::lock_guard l(gTravaAbandonadas);
        gAbandonadas.push_back(std::move(consulta));
    }
    return -1;
}

}  // namespace

struct TClienteMqtt::TNucleo {
    TConexaoMqtt Conexao;
    mosquitto* Mosq = nullptr;
    std::atomic<bool> ConectouAgora{false};
    std::atomic<unsigned> Tentativas{0};
    std::atomic<unsigned> Publicacoes{0};
    std::stop_source Parar;
    std::mutex TravaEspera;
    std::condition_variable_any SinalEspera;
    // The owner's events, emptied when the owner leaves the thread behind.
    std::mutex TravaEventos;
    TEventos Eventos;
    std::mutex TravaFim;
    std::condition_variable SinalFim;
    bool Terminou = false;
    bool Abandonado = false;  // the thread frees the client itself

    template <typename TChamada>
    void Avisar(TChamada AChamada) {
        std::lock_guard l(TravaEventos);
        AChamada(Eventos);
    }
};

TClienteMqtt::TClienteMqtt(TConexaoMqtt AConexao, TEventos AEventos)
    : FNucleo(std::make_shared<TNucleo>()) {
    FNucleo->Conexao = std::move(AConexao);
    FNucleo->Eventos = std::move(AEventos);
}

TClienteMqtt::~TClienteMqtt() {
    Parar();
}

std::string TClienteMqtt::Iniciar() {
    if (!FNucleo) {
        return "cliente encerrado";
    }
    if (FNucleo->Mosq != nullptr) {
        return {};
    }
    TNucleo& n = *FNucleo;
    const TConexaoMqtt& conexao = n.Conexao;
    if (conexao.Servidor.empty()) {
        return "servidor não configurado";
    }
    IniciarBiblioteca();
    n.Mosq = mosquitto_new(
        conexao.IdCliente.empty() ? nullptr : conexao.IdCliente.c_str(), conexao.SessaoLimpa, &n);
    mosquitto* const mosq = n.Mosq;
    if (mosq == nullptr) {
        return "sem memória para o cliente MQTT";
    }
    // MQTT 5: a publish the broker refuses (an ACL) comes back with its
    // reason instead of a silent acknowledgement.
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(mosq, &TClienteMqtt::AoConectar);
    mosquitto_disconnect_v5_callback_set(mosq, &TClienteMqtt::AoDesconectar);
    mosquitto_publish_v5_callback_set(mosq, &TClienteMqtt::AoPublicar);
    mosquitto_message_v5_callback_set(mosq, &TClienteMqtt::AoReceber);
    mosquitto_subscribe_v5_callback_set(mosq, &TClienteMqtt::AoAssinar);
    // Rows are resent from the ledger's mark after a reconnect, so the
    // library's own queue is kept short.
    mosquitto_max_inflight_messages_set(mosq, 100);
    const auto falhar = [&n](const std::string& AMotivo) {
        mosquitto_destroy(n.Mosq);
        n.Mosq = nullptr;
        return AMotivo;
    };
    if (!conexao.Usuario.empty() &&
        mosquitto_username_pw_set(mosq,
                                  conexao.Usuario.c_str(),
                                  conexao.Senha.empty() ? nullptr : conexao.Senha.c_str()) !=
            MOSQ_ERR_SUCCESS) {
        return falhar("usuário inválido");
    }
    if (!conexao.CA.empty()) {
        const int rc =
            mosquitto_tls_set(mosq, conexao.CA.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            return falhar("certificado da CA inválido: " + conexao.CA + " (" +
                          mosquitto_strerror(rc) + ")");
        }
    }
    if (!conexao.TopicoVontade.empty() &&
        mosquitto_will_set(mosq,
                           conexao.TopicoVontade.c_str(),
                           static_cast<int>(conexao.Vontade.size()),
                           conexao.Vontade.data(),
                           1,
                           true) != MOSQ_ERR_SUCCESS) {
        return falhar("tópico inválido: " + conexao.TopicoVontade);
    }
    // Our own network thread instead of the library's: its loop gives up
    // for good on a TLS failure and never retries a first connection that
    // failed. Here every failure is reported and retried with waits growing
    // from 1 s to 60 s.
    mosquitto_threaded_set(mosq, true);
    FRede = std::thread(&TClienteMqtt::Rodar, FNucleo);
    return {};
}

void TClienteMqtt::Rodar(std::shared_ptr<TNucleo> ANucleo) {
    TNucleo& n = *ANucleo;
    const std::stop_token parar = n.Parar.get_token();
    const TConexaoMqtt& conexao = n.Conexao;
    unsigned espera = 1;
    // The waits start again from 1 s only after a connection that lasted: a
    // broker that takes us and drops us at once (two boxes with one shop's
    // name) is not hammered every second.
    std::optional<std::chrono::steady_clock::time_point> conectouEm;
    // MQTT 5 ends a session when its connection closes unless the CONNECT
    // asks it to be kept, and only the blocking connect carries properties:
    // a persistent session connects that way (this thread is ours to block).
    mosquitto_property* propriedades = nullptr;
    if (!conexao.SessaoLimpa) {
        mosquitto_property_add_int32(
            &propriedades, MQTT_PROP_SESSION_EXPIRY_INTERVAL, kSessaoSemFim);
    }
    const auto conectar = [&](bool APrimeira) {
        ++n.Tentativas;
        if (const int nome = ConsultarNome(conexao.Servidor, parar); nome != MOSQ_ERR_SUCCESS) {
            // Stopped in the lookup: the loop below ends at once.
            return nome < 0 ? MOSQ_ERR_NO_CONN : nome;
        }
        if (propriedades != nullptr) {
            return mosquitto_connect_bind_v5(n.Mosq,
                                             conexao.Servidor.c_str(),
                                             conexao.PortaEfetiva(),
                                             conexao.KeepAliveS,
                                             nullptr,
                                             propriedades);
        }
        return APrimeira ? mosquitto_connect_async(n.Mosq,
                                                   conexao.Servidor.c_str(),
                                                   conexao.PortaEfetiva(),
                                                   conexao.KeepAliveS)
                         : mosquitto_reconnect_async(n.Mosq);
    };
    // The name is looked up first where a stop can abandon it, so a name
    // server that does not answer does not hold this thread.
    int rc = conectar(true);
    while (!parar.stop_requested()) {
        if (rc == MOSQ_ERR_SUCCESS) {
            // Wakes for the socket, for a publish from another thread (the
            // library signals its own pipe) or after a second at most.
            rc = mosquitto_loop(n.Mosq, 1000, 1);
            if (rc == MOSQ_ERR_SUCCESS) {
                if (n.ConectouAgora.exchange(false)) {
                    conectouEm = std::chrono::steady_clock::now();
                }
                continue;
            }
        }
        if (parar.stop_requested()) {
            break;
        }
        if (conectouEm && std::chrono::steady_clock::now() - *conectouEm >= kConexaoQueDurou) {
            espera = 1;
        }
        conectouEm.reset();
        std::string motivo = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : Motivo(rc);
        if (rc == MOSQ_ERR_TLS) {
            motivo = "falha de TLS (o certificado do servidor confere com a CA?)";
        }
        n.Avisar([&](const TEventos& AEv) {
            if (AEv.Conexao) {
                AEv.Conexao(false, motivo);
            }
        });
        {
            std::unique_lock l(n.TravaEspera);
            n.SinalEspera.wait_for(l, parar, std::chrono::seconds(espera), [] { return false; });
        }
        espera = std::min(espera * 2, 60u);
        rc = conectar(false);
    }
    mosquitto_property_free_all(&propriedades);
    std::unique_lock l(n.TravaFim);
    n.Terminou = true;
    if (n.Abandonado) {
        l.unlock();
        mosquitto_destroy(n.Mosq);
        n.Mosq = nullptr;
        return;
    }
    n.SinalFim.notify_all();
}

std::optional<int> TClienteMqtt::Publicar(const std::string& ATopico,
                                          const std::string& ACorpo,
                                          int AQos,
                                          bool ARetido) {
    if (!FNucleo || FNucleo->Mosq == nullptr) {
        return std::nullopt;
    }
    ++FNucleo->Publicacoes;
    int mid = 0;
    const int rc = mosquitto_publish(FNucleo->Mosq,
                                     &mid,
                                     ATopico.c_str(),
                                     static_cast<int>(ACorpo.size()),
                                     ACorpo.data(),
                                     AQos,
                                     ARetido);
    if (rc != MOSQ_ERR_SUCCESS) {
        return std::nullopt;
    }
    return AQos > 0 ? mid : 0;
}

bool TClienteMqtt::Assinar(const std::string& AFiltro, int AQos) {
    return FNucleo && FNucleo->Mosq != nullptr &&
           mosquitto_subscribe(FNucleo->Mosq, nullptr, AFiltro.c_str(), AQos) == MOSQ_ERR_SUCCESS;
}

void TClienteMqtt::Parar() {
    if (!FNucleo) {
        return;
    }
    const std::shared_ptr<TNucleo> n = std::move(FNucleo);
    if (!FRede.joinable()) {
        return;  // never started, or refused: nothing was kept
    }
    n->Parar.request_stop();
    // Ends the session; the loop returns within its second.
    mosquitto_disconnect(n->Mosq);
    std::unique_lock l(n->TravaFim);
    const bool terminou = n->SinalFim.wait_for(l, kEsperaFim, [&] { return n->Terminou; });
    n->Abandonado = !terminou;
    l.unlock();
    if (terminou) {
        FRede.join();
        mosquitto_destroy(n->Mosq);
        n->Mosq = nullptr;
        return;
    }
    // Stuck in the library's own name lookup (the name server answered ours,
    // then stalled): the thread ends by itself when the lookup returns,
    // frees the client and tells no one.
    {
        std::lock_guard e(n->TravaEventos);
        n->Eventos = {};
    }
    FRede.detach();
}

unsigned TClienteMqtt::Tentativas() const {
    return FNucleo ? FNucleo->Tentativas.load() : 0;
}

unsigned TClienteMqtt::Publicacoes() const {
    return FNucleo ? FNucleo->Publicacoes.load() : 0;
}

void TClienteMqtt::AoConectar(mosquitto*, void* AObj, int ARc, int, const mosquitto_property*) {
    auto* n = static_cast<TNucleo*>(AObj);
    if (ARc == 0) {
        n->ConectouAgora = true;
    }
    n->Avisar([&](const TEventos& AEv) {
        if (AEv.Conexao) {
            AEv.Conexao(ARc == 0, Motivo(ARc));
        }
    });
}

void TClienteMqtt::AoDesconectar(mosquitto*, void* AObj, int ARc, const mosquitto_property*) {
    static_cast<TNucleo*>(AObj)->Avisar([&](const TEventos& AEv) {
        if (AEv.Conexao) {
            AEv.Conexao(false, ARc == 0 ? "desconectado" : Motivo(ARc));
        }
    });
}

void TClienteMqtt::AoPublicar(
    mosquitto*, void* AObj, int AMid, int ARazao, const mosquitto_property*) {
    static_cast<TNucleo*>(AObj)->Avisar([&](const TEventos& AEv) {
        if (AEv.Confirmado) {
            AEv.Confirmado(AMid, ARazao);
        }
    });
}

void TClienteMqtt::AoAssinar(
    mosquitto*, void* AObj, int, int AQtd, const int* AQos, const mosquitto_property*) {
    // Each filter's granted QoS, or a reason code at 0x80 and above.
    const bool recusada =
        AQos != nullptr && std::any_of(AQos, AQos + AQtd, [](int AQ) { return AQ >= 0x80; });
    static_cast<TNucleo*>(AObj)->Avisar([&](const TEventos& AEv) {
        if (AEv.Assinado) {
            AEv.Assinado(recusada);
        }
    });
}

void TClienteMqtt::AoReceber(mosquitto*,
                             void* AObj,
                             const mosquitto_message* AMsg,
                             const mosquitto_property*) {
    if (AMsg == nullptr || AMsg->topic == nullptr) {
        return;
    }
    const std::string corpo = AMsg->payload != nullptr
                                  ? std::string(static_cast<const char*>(AMsg->payload),
                                                static_cast<std::size_t>(AMsg->payloadlen))
                                  : std::string();
    static_cast<TNucleo*>(AObj)->Avisar([&](const TEventos& AEv) {
        if (AEv.Mensagem) {
            AEv.Mensagem(AMsg->topic, corpo);
        }
    });
}

std::string TextoRazao(int ARazao) {
    return Motivo(ARazao);
}

bool TopicoCasa(const std::string& AFiltro, const std::string& ATopico) {
    bool casa = false;
    return mosquitto_topic_matches_sub(AFiltro.c_str(), ATopico.c_str(), &casa) ==
               MOSQ_ERR_SUCCESS &&
           casa;
}

}  // namespace ljsn
