#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;
typedef struct mqtt5__property mosquitto_property;

namespace ljsn {

// Where and how to reach the chain's broker.
struct TConexaoMqtt {
    std::string Servidor;
    int Porta = 0;  // 0: 8883 with a CA, 1883 without
    std::string Usuario;
    std::string Senha;
    std::string CA;  // the broker's CA certificate; TLS when set
    std::string IdCliente;
    // A persistent session keeps the QoS 1 messages of a subscriber that was
    // away (the office's collector).
    bool SessaoLimpa = true;
    int KeepAliveS = 30;
    // Published by the broker when this client vanishes.
    std::string TopicoVontade;
    std::string Vontade;
    int PortaEfetiva() const { return Porta > 0 ? Porta : (CA.empty() ? 1883 : 8883); }
};

// One libmosquitto client on its own network thread. It reconnects by itself
// with waits growing from 1 s to 60 s. The callbacks run on that thread: keep
// them short and hand work to another thread. Publishing is safe from any
// thread.
class TClienteMqtt {
  public:
    struct TEventos {
        // AMotivo: empty when connected, else the broker's or the socket's reason.
        std::function<void(bool AConectado, const std::string& AMotivo)> Conexao;
        std::function<void(const std::string& ATopico, const std::string& ACorpo)> Mensagem;
        // A QoS 1 message was answered by the broker: ARazao is MQTT 5's
        // reason code, 0x80 and above when it refused it (an ACL).
        std::function<void(int AId, int ARazao)> Confirmado;
        // A subscription was answered by the broker; ARecusada when it
        // refused the filter.
        std::function<void(bool ARecusada)> Assinado;
    };

    TClienteMqtt(TConexaoMqtt AConexao, TEventos AEventos);
    // Parar.
    ~TClienteMqtt();
    TClienteMqtt(const TClienteMqtt&) = delete;
    TClienteMqtt& operator=(const TClienteMqtt&) = delete;

    // Starts the network thread; empty on success, else why it cannot start
    // (a bad CA file, an empty server). A broker out of reach is not an
    // error: the thread keeps trying.
    std::string Iniciar();
    // The message id of a QoS 1 message, 0 for QoS 0; none when refused
    // (not connected, too large).
    std::optional<int> Publicar(const std::string& ATopico,
                                const std::string& ACorpo,
                                int AQos,
                                bool ARetido);
    bool Assinar(const std::string& AFiltro, int AQos);
    // Ends the session (no will is sent) and stops the thread. Waits a few
    // seconds at most: a thread still stuck in the library's name lookup is
    // left to finish alone, and no event reaches the caller after this.
    void Parar();

    // Connection attempts and publish calls so far: a client that spins
    // shows here.
    unsigned Tentativas() const;
    unsigned Publicacoes() const;

  private:
    struct TNucleo;  // shared with the network thread, which may outlive us

    static void Rodar(std::shared_ptr<TNucleo> ANucleo);
    static void AoConectar(mosquitto* AMosq, void* AObj, int ARc, int, const mosquitto_property*);
    static void AoDesconectar(mosquitto* AMosq, void* AObj, int ARc, const mosquitto_property*);
    static void AoPublicar(
        mosquitto* AMosq, void* AObj, int AMid, int ARazao, const mosquitto_property*);
    static void AoAssinar(mosquitto* AMosq,
                          void* AObj,
                          int AMid,
                          int AQtd,
                          const int* AQos,
                          const mosquitto_property*);
    static void AoReceber(mosquitto* AMosq,
                          void* AObj,
                          const mosquitto_message* AMsg,
                          const mosquitto_property*);

    std::shared_ptr<TNucleo> FNucleo;
    std::thread FRede;
};

// MQTT 5's "not authorized" (an ACL), and a reason code in words.
inline constexpr int kRazaoNaoAutorizado = 0x87;
std::string TextoRazao(int ARazao);

// Whether ATopico (no wildcards) matches AFiltro (with + and #).
bool TopicoCasa(const std::string& AFiltro, const std::string& ATopico);

}  // namespace ljsn
