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
        // A QoS 1 message was acknowledged by the broker.
        std::function<void(int AId)> Confirmado;
        // A subscription was acknowledged by the broker.
        std::function<void()> Assinado;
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

  private:
    struct TNucleo;  // shared with the network thread, which may outlive us

    static void Rodar(std::shared_ptr<TNucleo> ANucleo);
    static void AoConectar(mosquitto* AMosq, void* AObj, int ARc);
    static void AoDesconectar(mosquitto* AMosq, void* AObj, int ARc);
    static void AoPublicar(mosquitto* AMosq, void* AObj, int AMid);
    static void AoAssinar(mosquitto* AMosq, void* AObj, int AMid, int AQtd, const int* AQos);
    static void AoReceber(mosquitto* AMosq, void* AObj, const mosquitto_message* AMsg);

    std::shared_ptr<TNucleo> FNucleo;
    std::thread FRede;
};

// Whether ATopico (no wildcards) matches AFiltro (with + and #).
bool TopicoCasa(const std::string& AFiltro, const std::string& ATopico);

}  // namespace ljsn
