/*
 * Turns the small faces' commands into IControle calls made in one sender's name. Each command
 * goes through EmNomeDoRemetente, which logs it, sets the origin, runs the lambda and sets the
 * window as origin again even when the lambda throws TErroComando. Each refusal is checked inside
 * the lambda before the control call it guards, so a refused command changes nothing.
 * EstadoParaFaces blanks the title and tag lines while stopped.
 */
#include "programa/uComandosRapidos.h"

#include <utility>

#include "comum/uTexto.h"
#include "falas/uChamadas.h"
#include "plataforma/uLog.h"

namespace ljsn {

TComandosRapidos::TComandosRapidos(IControle& AControle, std::string AOrigem)
    : FControle(AControle), FOrigem(std::move(AOrigem)) {}

template <typename F>
void TComandosRapidos::EmNomeDoRemetente(const char* AAcao, F&& AComando) {
    GravarLog("COMANDO", std::string("celular/controles rapidos: ") + AAcao);
    // The origin is set before the command, so the ledger records this sender for what it skips.
    FControle.DefinirOrigem(FOrigem);
    // The guard's destructor runs on a normal return and on a throw alike.
    struct TVolta {
        IControle& C;
        ~TVolta() { C.DefinirOrigem(kOrigemJanela); }
    } volta{FControle};
    std::forward<F>(AComando)();
}

TEstadoControle EstadoParaFaces(const IConsultas& AConsultas) {
    TEstadoControle e = AConsultas.Estado();
    if (e.Situacao == "parado") {
        e.Faixa.clear();
        e.Info.clear();
    }
    return e;
}

TEstadoControle TComandosRapidos::Estado() const {
    return EstadoParaFaces(FControle);
}

std::vector<std::string> TComandosRapidos::ModelosChamada() const {
    return CarregarChamadas();
}

void TComandosRapidos::Tocar() {
    EmNomeDoRemetente("tocar", [this] { FControle.Retomar(); });
}

void TComandosRapidos::Pausar() {
    EmNomeDoRemetente("pausar", [this] {
        // Pausing only while playing, so a pause while paused or stopped does nothing.
        if (FControle.Estado().Situacao == "tocando") {
            FControle.Pausar();
        }
    });
}

void TComandosRapidos::Proxima() {
    EmNomeDoRemetente("proxima", [this] {
        // Refused before Proxima when no music is configured.
        if (FControle.Musicas().empty()) {
            throw TErroComando("Nenhuma música configurada no programa.");
        }
        FControle.Proxima();
    });
}

void TComandosRapidos::Parar() {
    EmNomeDoRemetente("parar", [this] { FControle.Parar(); });
}

void TComandosRapidos::HoraCerta() {
    EmNomeDoRemetente("horacerta", [this] { FControle.HoraCerta(); });
}

void TComandosRapidos::DefinirVolume(int AVolume) {
    EmNomeDoRemetente("volume", [this, AVolume] { FControle.DefinirVolume(AVolume); });
}

void TComandosRapidos::Falar(const std::string& ATexto) {
    EmNomeDoRemetente("falar", [this, &ATexto] {
        // Cut to 500 characters, then trimmed, so text of only spaces becomes empty and is
        // refused.
        const std::string texto = Aparar(PrimeirosCaracteres(ATexto, 500));
        if (texto.empty()) {
            throw TErroComando("Digite o que o locutor vai falar.");
        }
        FControle.FalarAgora(texto);
    });
}

void TComandosRapidos::Chamar(const TPedidoChamada& APedido) {
    EmNomeDoRemetente("chamada", [this, &APedido] {
        // The models are read again on each call, so the index is checked against the current
        // list.
        const auto modelos = CarregarChamadas();
        if (APedido.Indice < 0 || APedido.Indice >= static_cast<int>(modelos.size())) {
            throw TErroComando("Escolha uma chamada.");
        }
        // Checked here too, because the quick controls call Chamar directly without LerCaixa's
        // check.
        if (APedido.Caixa < 0 || APedido.Caixa > kMaxCaixa) {
            throw TErroComando(kTextoCaixaInvalida);
        }
        TCamposChamada campos;
        campos.Caixa = APedido.Caixa;
        campos.Nome = APedido.Nome;
        campos.Setor = APedido.Setor;
        campos.Placa = APedido.Placa;
        campos.Item = APedido.Item;
        const TConfiguracoes& config = FControle.Config();
        const TChamadaMontada chamada =
            MontarChamada(modelos[static_cast<std::size_t>(APedido.Indice)],
                          campos,
                          config.NomeEmpresa,
                          config.GeneroEmpresa);
        // Faltando names the fields the model needs but the request left empty; nothing is spoken
        // then.
        if (!chamada.Faltando.empty()) {
            throw TErroComando("Preencha: " + chamada.Faltando + ".");
        }
        FControle.Chamar(chamada.Texto, APedido.Repetir);
    });
}

void TComandosRapidos::Calar() {
    EmNomeDoRemetente("calar", [this] { FControle.CalarLocutor(); });
}

}  // namespace ljsn
