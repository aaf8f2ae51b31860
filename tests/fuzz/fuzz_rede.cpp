// Documents from the chain's broker, as a shop receives them on its command
// and agenda topics and as the office's collector receives ledger rows: any
// bytes are answered with valid JSON or refused, never a crash; an agenda
// that is taken reads back as itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cadeia/escritorio/uCentral.h"
#include "comum/uJson.h"
#include "programa/uAmbienteProgramacao.h"
#include "veiculacao/uAgenda.h"

namespace {

ljsn::teste::TAmbienteProgramacao* GAmbiente = nullptr;

ljsn::teste::TAmbienteProgramacao& Ambiente() {
    if (GAmbiente == nullptr) {
        GAmbiente = new ljsn::teste::TAmbienteProgramacao();
        auto* r = GAmbiente;
        r->CriarArquivos("musicas", {"m1.wav", "m2.wav"}, 2000);
        r->CriarArquivos("propagandas", {"a1.wav"}, 1000);
        r->Configurar([&](ljsn::TConfiguracoes& c) {
            c.PastaMusicas = r->Pasta("musicas");
            c.PastaPropagandas = r->Pasta("propagandas");
            c.RedeLoja = "loja";
        });
        r->Criar();
    }
    return *GAmbiente;
}

}  // namespace

extern "C" void LjsnFuzzEncerrar() {
    delete GAmbiente;
    GAmbiente = nullptr;
}

// The first byte picks the topic: a command, an agenda, or a ledger row at
// the collector.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ATamanho) {
    using namespace ljsn;
    if (ATamanho == 0) {
        return 0;
    }
    const std::string corpo(reinterpret_cast<const char*>(AData) + 1, ATamanho - 1);
    switch (AData[0] % 3) {
        case 0:
        case 1: {
            auto& a = Ambiente();
            const std::string tipo = AData[0] % 3 == 0 ? "comando" : "agenda";
            std::string resposta;
            a.Programa->Rede().Tratar(
                tipo, corpo, [&resposta](const std::string& AResposta) { resposta = AResposta; });
            if (!resposta.empty()) {
                const TJson r = TJson::parse(resposta, nullptr, false);
                if (!r.is_object() || !r.contains("ok") || r["loja"] != "loja") {
                    std::abort();
                }
                // An agenda taken is the one in force, and reads back the same.
                if (tipo == "agenda" && r["ok"] == true &&
                    TextoAgenda(InterpretarAgenda(TextoAgenda(a.Programa->Agenda()))) !=
                        TextoAgenda(a.Programa->Agenda())) {
                    std::abort();
                }
            }
            a.Avancar(100);
            // The stand-ins record every call for tests to read; a long run
            // must not grow them without end.
            if (a.Dispositivo.Comandos.size() > 10000) {
                a.Dispositivo.Comandos.clear();
                a.Dispositivo.Abertos.clear();
            }
            if (a.Voz.Roteiro.Falados.size() > 1000) {
                a.Voz.Roteiro.Falados.clear();
                a.Voz.Roteiro.Vozes.clear();
            }
            if (a.Visao.Erros.size() + a.Visao.Ocupado.size() > 1000) {
                a.Visao.Erros.clear();
                a.Visao.Ocupado.clear();
            }
            break;
        }
        default: {
            const auto v = LinhaDoHistorico(corpo);
            if (v && (v->Id <= 0 || v->Tipo.empty() || !v->Fim)) {
                std::abort();
            }
            break;
        }
    }
    return 0;
}
