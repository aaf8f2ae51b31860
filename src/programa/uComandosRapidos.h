#pragma once

#include <string>
#include <vector>

#include "programa/uControle.h"

namespace ljsn {

// Refusal of a till number outside what the quick-call windows allow.
inline constexpr const char* kTextoCaixaInvalida =
    "O número do caixa deve ser um número inteiro de 0 a 999.";

// The state as the small faces show it: nothing on the title line while
// stopped.
TEstadoControle EstadoParaFaces(const IConsultas& AConsultas);

// The small faces' commands on the control surface, in one sender's name
// (a kOrigem... text): the quick controls call it directly, the phone's
// JSON through ExecutarComando.
class TComandosRapidos final : public IControlesRapidos {
  public:
    TComandosRapidos(IControle& AControle, std::string AOrigem);

    TEstadoControle Estado() const override;
    std::vector<std::string> ModelosChamada() const override;
    void Tocar() override;
    void Pausar() override;
    void Proxima() override;
    void Parar() override;
    void HoraCerta() override;
    void DefinirVolume(int AVolume) override;
    void Falar(const std::string& ATexto) override;
    void Chamar(const TPedidoChamada& APedido) override;
    void Calar() override;

  private:
    // Logs AAcao and runs AComando with the sender as the command's origin;
    // the window is the origin again afterwards, whatever happened.
    template <typename F>
    void EmNomeDoRemetente(const char* AAcao, F&& AComando);

    IControle& FControle;
    std::string FOrigem;
};

}  // namespace ljsn
