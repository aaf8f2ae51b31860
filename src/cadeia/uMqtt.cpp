#include "cadeia/uMqtt.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

#include <mosquitto.h>

namespace ljsn {

namespace {

// How long a connection must have lasted for the next wait to be 1 s again.
constexpr auto kConexaoQueDurou = std::chrono::seconds(30);

void IniciarBiblioteca() {
    static std::once_flag uma;
    std::call_once(uma, [] { mosquitto_lib_init(); });
}

std::string MotivoConexao(int ARc) {
    if (ARc == 0) {
        return {};
    }
    // CONNACK codes (refused) are small; the rest are socket-level errors.
    return ARc <= 5 ? mosquitto_connack_string(ARc) : mosquitto_strerror(ARc);
}

}  // namespace

TClienteMqtt::TClienteMqtt(TConexaoMqtt AConexao, TEventos AEventos)
    : FConexao(std::move(AConexao)), FEventos(std::move(AEventos)) {}

TClienteMqtt::~TClienteMqtt() {
    Parar();
}

std::string TClienteMqtt::Iniciar() {
    if (FMosq != nullptr) {
        return {};
    }
    if (FConexao.Servidor.empty()) {
        return "servidor não configurado";
    }
    IniciarBiblioteca();
    FMosq = mosquitto_new(FConexao.IdCliente.empty() ? nullptr : FConexao.IdCliente.c_str(),
                          FConexao.SessaoLimpa,
                          this);
    if (FMosq == nullptr) {
        return "sem memória para o cliente MQTT";
    }
    mosquitto_int_option(FMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(FMosq, &TClienteMqtt::AoConectar);
    mosquitto_disconnect_callback_set(FMosq, &TClienteMqtt::AoDesconectar);
    mosquitto_publish_callback_set(FMosq, &TClienteMqtt::AoPublicar);
    mosquitto_message_callback_set(FMosq, &TClienteMqtt::AoReceber);
    mosquitto_subscribe_callback_set(FMosq, &TClienteMqtt::AoAssinar);
    // Rows are resent from the ledger's mark after a reconnect, so the
    // library's own queue is kept short.
    mosquitto_max_inflight_messages_set(FMosq, 100);
    const auto falhar = [this](const std::string& AMotivo) {
        mosquitto_destroy(FMosq);
        FMosq = nullptr;
        return AMotivo;
    };
    if (!FConexao.Usuario.empty() &&
        mosquitto_username_pw_set(FMosq,
                                  FConexao.Usuario.c_str(),
                                  FConexao.Senha.empty() ? nullptr : FConexao.Senha.c_str()) !=
            MOSQ_ERR_SUCCESS) {
        return falhar("usuário inválido");
    }
    if (!FConexao.CA.empty()) {
        const int rc =
            mosquitto_tls_set(FMosq, FConexao.CA.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            return falhar("certificado da CA inválido: " + FConexao.CA + " (" +
                          mosquitto_strerror(rc) + ")");
        }
    }
    if (!FConexao.TopicoVontade.empty() &&
        mosquitto_will_set(FMosq,
                           FConexao.TopicoVontade.c_str(),
                           static_cast<int>(FConexao.Vontade.size()),
                           FConexao.Vontade.data(),
                           1,
                           true) != MOSQ_ERR_SUCCESS) {
        return falhar("tópico inválido: " + FConexao.TopicoVontade);
    }
    // Our own network thread instead of the library's: its loop gives up
    // for good on a TLS failure and never retries a first connection that
    // failed. Here every failure is reported and retried with waits growing
    // from 1 s to 60 s.
    mosquitto_threaded_set(FMosq, true);
    FRede = std::jthread([this](std::stop_token AParar) { Rodar(AParar); });
    return {};
}

void TClienteMqtt::Rodar(std::stop_token AParar) {
    unsigned espera = 1;
    // The waits start again from 1 s only after a connection that lasted: a
    // broker that takes us and drops us at once (two boxes with one shop's
    // name) is not hammered every second.
    std::optional<std::chrono::steady_clock::time_point> conectouEm;
    int rc = mosquitto_connect_async(
        FMosq, FConexao.Servidor.c_str(), FConexao.PortaEfetiva(), FConexao.KeepAliveS);
    while (!AParar.stop_requested()) {
        if (rc == MOSQ_ERR_SUCCESS) {
            // Wakes for the socket, for a publish from another thread (the
            // library signals its own pipe) or after a second at most.
            rc = mosquitto_loop(FMosq, 1000, 1);
            if (rc == MOSQ_ERR_SUCCESS) {
                if (FConectouAgora.exchange(false)) {
                    conectouEm = std::chrono::steady_clock::now();
                }
                continue;
            }
        }
        if (AParar.stop_requested()) {
            break;
        }
        if (conectouEm && std::chrono::steady_clock::now() - *conectouEm >= kConexaoQueDurou) {
            espera = 1;
        }
        conectouEm.reset();
        if (FEventos.Conexao) {
            std::string motivo =
                rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
            if (rc == MOSQ_ERR_TLS) {
                motivo = "falha de TLS (o certificado do servidor confere com a CA?)";
            }
            FEventos.Conexao(false, motivo);
        }
        {
            std::unique_lock l(FTravaEspera);
            FSinalEspera.wait_for(l, AParar, std::chrono::seconds(espera), [] { return false; });
        }
        espera = std::min(espera * 2, 60u);
        rc = mosquitto_reconnect_async(FMosq);
    }
}

std::optional<int> TClienteMqtt::Publicar(const std::string& ATopico,
                                          const std::string& ACorpo,
                                          int AQos,
                                          bool ARetido) {
    if (FMosq == nullptr) {
        return std::nullopt;
    }
    int mid = 0;
    const int rc = mosquitto_publish(FMosq,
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
    return FMosq != nullptr &&
           mosquitto_subscribe(FMosq, nullptr, AFiltro.c_str(), AQos) == MOSQ_ERR_SUCCESS;
}

void TClienteMqtt::Parar() {
    if (FMosq == nullptr) {
        return;
    }
    if (FRede.joinable()) {
        FRede.request_stop();
        // Ends the session; the loop returns within its second.
        mosquitto_disconnect(FMosq);
        FRede.join();
    }
    mosquitto_destroy(FMosq);
    FMosq = nullptr;
}

void TClienteMqtt::AoConectar(mosquitto*, void* AObj, int ARc) {
    auto* c = static_cast<TClienteMqtt*>(AObj);
    if (ARc == 0) {
        c->FConectouAgora = true;
    }
    if (c->FEventos.Conexao) {
        c->FEventos.Conexao(ARc == 0, MotivoConexao(ARc));
    }
}

void TClienteMqtt::AoDesconectar(mosquitto*, void* AObj, int ARc) {
    auto* c = static_cast<TClienteMqtt*>(AObj);
    if (c->FEventos.Conexao) {
        c->FEventos.Conexao(false, ARc == 0 ? "desconectado" : mosquitto_strerror(ARc));
    }
}

void TClienteMqtt::AoPublicar(mosquitto*, void* AObj, int AMid) {
    auto* c = static_cast<TClienteMqtt*>(AObj);
    if (c->FEventos.Confirmado) {
        c->FEventos.Confirmado(AMid);
    }
}

void TClienteMqtt::AoAssinar(mosquitto*, void* AObj, int, int, const int*) {
    auto* c = static_cast<TClienteMqtt*>(AObj);
    if (c->FEventos.Assinado) {
        c->FEventos.Assinado();
    }
}

void TClienteMqtt::AoReceber(mosquitto*, void* AObj, const mosquitto_message* AMsg) {
    auto* c = static_cast<TClienteMqtt*>(AObj);
    if (c->FEventos.Mensagem && AMsg != nullptr && AMsg->topic != nullptr) {
        c->FEventos.Mensagem(AMsg->topic,
                             AMsg->payload != nullptr
                                 ? std::string(static_cast<const char*>(AMsg->payload),
                                               static_cast<std::size_t>(AMsg->payloadlen))
                                 : std::string());
    }
}

bool TopicoCasa(const std::string& AFiltro, const std::string& ATopico) {
    bool casa = false;
    return mosquitto_topic_matches_sub(AFiltro.c_str(), ATopico.c_str(), &casa) ==
               MOSQ_ERR_SUCCESS &&
           casa;
}

}  // namespace ljsn
