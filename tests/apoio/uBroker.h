#pragma once

#include <memory>
#include <string>

namespace ljsn::teste {

class TProcesso;

// A real mosquitto on 127.0.0.1, on a free port kept across restarts, with
// its persistence and log in APasta. AExtra: more lines for its
// configuration (password file, ACL, TLS).
class TBroker {
  public:
    explicit TBroker(std::string APasta, std::string AExtra = {}, bool APersistencia = true);
    ~TBroker();
    TBroker(const TBroker&) = delete;
    TBroker& operator=(const TBroker&) = delete;

    // Starts it and returns once the port accepts connections.
    void Iniciar();
    // Ends it (SIGTERM: it saves its sessions) and waits for it.
    void Parar();
    // Kills it (SIGKILL, as a power cut: what it had not written is gone).
    void Matar();
    int Porta() const { return FPorta; }
    std::string Log() const;

  private:
    std::string FPasta;
    std::string FExtra;
    bool FPersistencia = true;
    int FPorta = 0;
    std::unique_ptr<TProcesso> FProcesso;
};

}  // namespace ljsn::teste
