// The running copy's answers to a second copy, shared by both faces.
#include "programa/uPedidosInstancia.h"

#include <cmath>

#include "comum/uTexto.h"
#include "controle/uControleRemoto.h"
#include "plataforma/uInstancia.h"
#include "plataforma/uLog.h"
#include "programa/uComandosJson.h"

namespace ljsn {

namespace {

// The place in a "CIDADE" request applied through the settings path, so it
// is validated, saved once and kept at exit.
std::string AplicarCidade(IControle& AControle, const std::string& AJson) {
    // Parsing without exceptions turns malformed text into a value that is not an object, so it
    // gets the first error answer.
    const TJson dados = TJson::parse(AJson, nullptr, false);
    if (!dados.is_object() || !dados.contains("cidade") || !dados["cidade"].is_string() ||
        !dados.contains("lat") || !dados["lat"].is_number() || !dados.contains("lon") ||
        !dados["lon"].is_number()) {
        return "ERRO pedido de cidade invalido";
    }
    // The emptiness test below applies to the cleaned name.
    const std::string cidade = LimparParaLog(dados["cidade"].get<std::string>());
    const double lat = dados["lat"].get<double>();
    const double lon = dados["lon"].get<double>();
    // Out-of-range coordinates such as lat 91 or lon -181 are refused, as are NaN and infinities.
    if (cidade.empty() || !std::isfinite(lat) || !std::isfinite(lon) || std::abs(lat) > 90 ||
        std::abs(lon) > 180) {
        return "ERRO pedido de cidade invalido";
    }
    // A copy of the current settings is changed, so a TErroComando from Aplicar becomes "ERRO
    // <message>" and nothing is logged.
    TConfiguracoes novo = AControle.Config();
    novo.ClimaCidade = cidade;
    novo.ClimaLat = lat;
    novo.ClimaLon = lon;
    novo.ClimaAtivo = true;
    try {
        AControle.Aplicar(novo);
    } catch (const TErroComando& e) {
        return std::string("ERRO ") + e.what();
    }
    GravarLog("CONFIG", "cidade do tempo recebida da linha de comando: " + cidade);
    return "OK";
}

}  // namespace

// Answers each request text with "OK", "OK <state>", the busy answer or an error; a MOSTRAR with
// no face handler still answers OK.
std::string AtenderPedidoInstancia(TFilaPrincipal& AFila,
                                   IControle& AControle,
                                   const std::string& APedido,
                                   const TFaceInstancia& AFace) {
    if (APedido == "MOSTRAR") {
        if (AFace.Mostrar) {
            AFila.Postar(AFace.Mostrar);
        }
        return "OK";
    }
    if (ComecaCom(APedido, "ACAO ")) {
        const int acao = LerInteiroOu(APedido.substr(5), 0);
        if (AFace.Acao) {
            AFila.Postar([acao, f = AFace.Acao] { f(acao); });
        } else {
            // AControle is captured by reference, so it must outlive the queued task; the origin
            // is set before the action runs.
            AFila.Postar([&AControle, acao] {
                AControle.DefinirOrigem(kOrigemSegundaCopia);
                AControle.ExecutarAcao(acao);
            });
        }
        return "OK";
    }
    if (APedido == "ESTADO") {
        // Runs on the main queue and waits up to 3000; no answer in time gives kRespostaOcupado.
        const auto estado = PedirNaFila(
            AFila, [&AControle] { return MontarEstado(AControle, true, std::string()); }, 3000);
        return estado ? "OK " + *estado : std::string(kRespostaOcupado);
    }
    if (ComecaCom(APedido, "CIDADE ")) {
        const auto resposta = PedirNaFila(
            AFila,
            [&AControle, json = APedido.substr(7)] { return AplicarCidade(AControle, json); },
            3000);
        return resposta ? *resposta : std::string(kRespostaOcupado);
    }
    return "ERRO pedido desconhecido";
}

std::string PedidoCidade(const std::string& AExibicao, double ALatitude, double ALongitude) {
    TJson j = TJson::object();
    j["cidade"] = AExibicao;
    j["lat"] = ALatitude;
    j["lon"] = ALongitude;
    // The replace handler turns invalid UTF-8 in the name into replacement characters instead of
    // throwing.
    return "CIDADE " + j.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

}  // namespace ljsn
