// The command handler the phone and the quick controls share, and the state
// report: a thin adapter between their JSON and the control surface.
#include "programa/uComandosJson.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "comum/uRelogio.h"
#include "comum/uTexto.h"
#include "falas/uChamadas.h"
#include "plataforma/uLog.h"
#include "programa/uComandosRapidos.h"

namespace ljsn {

namespace {

// A key's value, or ADefault when absent or null; a value of the wrong type
// throws the JSON reader's own message.
// A field of the wrong type is the sender's mistake: it gets a message in
// the shop's language, not the JSON library's text.
[[noreturn]] void TipoErrado(const char* AChave, const char* AEsperado) {
    throw TErroComando(std::string("Pedido inválido: \"") + AChave + "\" deve ser " + AEsperado +
                       ".");
}

std::string LerTexto(const TJson& ADados, const char* AChave) {
    auto it = ADados.find(AChave);
    if (it == ADados.end() || it->is_null()) {
        return {};
    }
    if (!it->is_string()) {
        TipoErrado(AChave, "um texto");
    }
    return it->get<std::string>();
}

bool LerBooleano(const TJson& ADados, const char* AChave, bool APadrao) {
    auto it = ADados.find(AChave);
    if (it == ADados.end() || it->is_null()) {
        return APadrao;
    }
    if (!it->is_boolean()) {
        TipoErrado(AChave, "true ou false");
    }
    return it->get<bool>();
}

int LerInteiroJson(const TJson& ADados, const char* AChave, int APadrao) {
    auto it = ADados.find(AChave);
    if (it == ADados.end() || it->is_null()) {
        return APadrao;
    }
    if (!it->is_number()) {
        TipoErrado(AChave, "um número");
    }
    // Read as a number first: a huge or fractional value must not overflow.
    const double v = it->get<double>();
    if (std::isnan(v)) {
        return APadrao;
    }
    return static_cast<int>(std::clamp(v,
                                       static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

// A till number as the quick-call windows allow it: a whole number of at
// most three digits.
int LerCaixa(const TJson& ADados) {
    auto it = ADados.find("caixa");
    if (it == ADados.end() || it->is_null()) {
        return 1;
    }
    if (!it->is_number()) {
        TipoErrado("caixa", "um número");
    }
    const double v = it->get<double>();
    if (!std::isfinite(v) || v != std::floor(v) || v < 0 || v > kMaxCaixa) {
        throw TErroComando(kTextoCaixaInvalida);
    }
    return static_cast<int>(v);
}

}  // namespace

std::string MontarHoje(const IControle& AControle) {
    TFiltroHistorico filtro;
    filtro.De = SoData(AControle.Agora());
    filtro.Ate = filtro.De;
    const auto linhas = AControle.Veiculacoes(filtro);
    TJson hoje = TJson::array();
    // The latest first, and not the whole of a long day.
    const std::size_t primeira =
        linhas.size() > kMaxLinhasHoje ? linhas.size() - kMaxLinhasHoje : 0;
    for (std::size_t i = linhas.size(); i-- > primeira;) {
        const TVeiculacao& v = linhas[i];
        hoje.push_back({{"hora", FormatarHoraMinutoSegundo(v.Inicio)},
                        {"tipo", v.Tipo},
                        {"item", PrimeirosCaracteres(v.Titulo.empty() ? v.Arquivo : v.Titulo, 120)},
                        {"campanha", v.Campanha},
                        {"ouvidoMs", v.OuvidoMs},
                        {"fim", v.Motivo.empty() ? std::string("no ar") : v.Motivo}});
    }
    TJson propagandas = TJson::array();
    for (const auto& p : AControle.SituacaoPropagandas()) {
        propagandas.push_back({{"arquivo", p.Arquivo},
                               {"campanha", p.Campanha},
                               {"vezes", p.VezesHoje},
                               {"situacao", p.Situacao}});
    }
    TJson r = TJson::object();
    r["total"] = linhas.size();
    r["hoje"] = std::move(hoje);
    r["propagandas"] = std::move(propagandas);
    return r.dump();
}

std::string ExecutarComando(IControle& AControle,
                            const std::string& AAcao,
                            const TJson& ADados,
                            const std::string& AOrigem) {
    if (AAcao == "estado") {
        return MontarEstado(AControle, LerBooleano(ADados, "completo", false), std::string());
    }
    if (AAcao == "hoje") {
        return MontarHoje(AControle);
    }
    if (AAcao != "comando") {
        return {};
    }
    const std::string acao = LerTexto(ADados, "acao");
    TComandosRapidos comandos(AControle, AOrigem);
    std::string mensagem;
    if (acao == "tocar") {
        comandos.Tocar();
    } else if (acao == "pausar") {
        comandos.Pausar();
    } else if (acao == "proxima") {
        comandos.Proxima();
    } else if (acao == "parar") {
        comandos.Parar();
    } else if (acao == "volume") {
        comandos.DefinirVolume(LerInteiroJson(ADados, "valor", AControle.Volume()));
    } else if (acao == "horacerta") {
        comandos.HoraCerta();
    } else if (acao == "falar") {
        comandos.Falar(LerTexto(ADados, "texto"));
    } else if (acao == "chamada") {
        TPedidoChamada pedido;
        pedido.Indice = LerInteiroJson(ADados, "indice", -1);
        pedido.Caixa = LerCaixa(ADados);
        pedido.Nome = LerTexto(ADados, "nome");
        pedido.Setor = LerTexto(ADados, "setor");
        pedido.Placa = LerTexto(ADados, "placa");
        pedido.Item = LerTexto(ADados, "item");
        pedido.Repetir = LerBooleano(ADados, "repetir", false);
        comandos.Chamar(pedido);
        mensagem = "Chamada enviada ao locutor.";
    } else if (acao == "calar") {
        comandos.Calar();
    } else {
        GravarLog("COMANDO", "celular/controles rapidos: " + acao);
        throw TErroComando("Comando desconhecido.");
    }
    return MontarEstado(AControle, false, mensagem);
}

std::string MontarEstado(const IControle& AControle, bool ACompleto, const std::string& AMensagem) {
    const TEstadoControle estado = EstadoParaFaces(AControle);
    TJson e = TJson::object();
    e["situacao"] = estado.Situacao;
    e["tipo"] = estado.Tipo;
    e["faixa"] = estado.Faixa;
    e["posicao"] = estado.Posicao;
    e["duracao"] = estado.Duracao;
    e["volume"] = estado.Volume;
    e["locutor"] = estado.Locutor;
    e["aseguir"] = estado.ASeguir;
    e["info"] = estado.Info;
    e["silencios"] = estado.Silencios;
    if (!AMensagem.empty()) {
        e["mensagem"] = AMensagem;
    }
    if (!estado.Aviso.empty()) {
        e["aviso"] = estado.Aviso;
    }
    if (!estado.RelogioSincronizado) {
        e["relogio"] = kTextoRelogioNaoSincronizado;
    }
    if (!estado.Rede.empty()) {
        e["rede"] = estado.Rede;
    }
    if (ACompleto) {
        e["chamadas"] = CarregarChamadas();
    }
    // Names read from disk may hold bytes that are not UTF-8: replaced, not fatal.
    return e.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

}  // namespace ljsn
