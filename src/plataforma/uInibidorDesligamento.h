#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace ljsn {

// Asks the system's login manager (logind, on the system bus) to hold a
// power-off or reboot until the programme has saved its settings and logged
// its end: a "delay" inhibitor. When the shutdown is announced, AAoDesligar
// runs on this object's thread; the hold ends when the object goes (or when
// the delay logind allows runs out).
class TInibidorDesligamento {
  public:
    // Nothing when there is no system bus or no logind answers; AErro says why.
    static std::unique_ptr<TInibidorDesligamento> Criar(std::function<void()> AAoDesligar,
                                                        std::string* AErro = nullptr);
    // Stops listening (AAoDesligar is not called from now on); the hold stays.
    void Parar();
    // Stops the thread and lets the shutdown go on.
    ~TInibidorDesligamento();
    TInibidorDesligamento(const TInibidorDesligamento&) = delete;
    TInibidorDesligamento& operator=(const TInibidorDesligamento&) = delete;

  private:
    TInibidorDesligamento() = default;
    void Escutar();

    struct TConexao;
    std::unique_ptr<TConexao> FConexao;
    std::function<void()> FAoDesligar;
    int FTrava = -1;  // the inhibitor: held while open
    int FParar = -1;  // eventfd that ends the thread
    std::thread FThread;
};

}  // namespace ljsn
