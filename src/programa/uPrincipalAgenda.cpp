// The schedules of advertisements and messages, the opening hours, and what
// the ledger is told of each file that goes on air.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "comum/uTexto.h"
#include "falas/uFrases.h"
#include "plataforma/uLog.h"
#include "programa/uPrincipal.h"

namespace fs = std::filesystem;

namespace ljsn {

namespace {

// AArquivo relative to APasta; the name alone when it lies elsewhere.
std::string RelativoA(const std::string& AArquivo, const std::string& APasta) {
    if (!APasta.empty()) {
        const fs::path r = fs::path(AArquivo).lexically_relative(fs::path(APasta));
        if (!r.empty() && *r.begin() != "..") {
            return r.generic_string();
        }
    }
    return fs::path(AArquivo).filename().string();
}

}  // namespace

const char* TipoVeiculacaoFala(TTipoFala ATipo, const std::string& AEtiqueta) {
    switch (ATipo) {
        case TTipoFala::tfHoraCerta:
            return kVeicHora;
        case TTipoFala::tfClima:
            return kVeicClima;
        case TTipoFala::tfFechamento:
            return kVeicFechamento;
        case TTipoFala::tfMensagem:
            return kVeicMensagem;
        case TTipoFala::tfData:
            return kVeicData;
        case TTipoFala::tfNoticia:
            return kVeicNoticia;
        case TTipoFala::tfChamada:
            break;
    }
    return AEtiqueta == kEtiquetaLivre ? kVeicFalaLivre : kVeicChamada;
}

void TPrograma::CarregarAgenda() {
    // At start the agenda is read in place: the first break must already
    // follow it. Later changes are read on the worker.
    if (auto lida = TLeitorAgenda::Ler(CaminhoAgenda(), FDataAgenda, FConfig->Mensagens, true)) {
        AgendaLida(std::move(*lida));
    }
}

void TPrograma::ConferirAgenda(bool AForcar) {
    if (FLeitorAgenda) {
        FLeitorAgenda->Conferir(CaminhoAgenda(), FDataAgenda, FConfig->Mensagens, AForcar);
    }
}

void TPrograma::AgendaLida(TAgendaLida ALida) {
    if (!ALida.Existe) {
        if (!FAgenda.Vazia()) {
            GravarLog("AGENDA", "agenda.ini removido: nenhuma regra de agenda");
        }
        FAgenda = TAgenda{};
        FDataAgenda = {};
        return;
    }
    FDataAgenda = ALida.Data;
    for (const auto& aviso : ALida.Avisos) {
        GravarLog("AGENDA", aviso);
    }
    if (!ALida.Agenda) {
        return;  // refused: the agenda in force stays
    }
    FAgenda = std::move(*ALida.Agenda);
    FEncerradasAvisadas.clear();
    GravarLogFmt(
        "AGENDA",
        "agenda carregada: %d propaganda(s), %d mensagem(ns)%s",
        FAgenda.Propagandas.size(),
        FAgenda.Mensagens.size(),
        FAgenda.Horario.Algum() ? std::string(", horario de funcionamento") : std::string());
}

TVeiculacao TPrograma::LinhaArquivo(const TPlayer& APlayer,
                                    const std::string& AArquivo,
                                    bool AIntervalo) {
    TVeiculacao v;
    const bool vinheta = FFilaProg.TocandoVinheta();
    v.Tipo = !AIntervalo ? kVeicMusica : vinheta ? kVeicVinheta : kVeicPropaganda;
    v.Arquivo = !AIntervalo ? RelativoA(AArquivo, FConfig->PastaMusicas)
                : vinheta   ? fs::path(AArquivo).filename().string()
                            : RelativoA(AArquivo, FConfig->PastaPropagandas);
    if (v.Tipo == kVeicPropaganda) {
        if (const auto it = FAgenda.Propagandas.find(v.Arquivo); it != FAgenda.Propagandas.end()) {
            v.Campanha = it->second.Campanha;
        }
    }
    v.Inicio = Agora();
    v.Volume = APlayer.Volume();
    v.GanhoDb = APlayer.Ganho() > 0 ? 20.0 * std::log10(APlayer.Ganho()) : 0;
    return v;
}

bool TPrograma::PropagandaPermitida(const std::string& AArquivo, int AJaNoIntervalo) {
    const std::string chave = RelativoA(AArquivo, FConfig->PastaPropagandas);
    const auto it = FAgenda.Propagandas.find(chave);
    if (it == FAgenda.Propagandas.end()) {
        return true;
    }
    const double agora = Agora();
    std::vector<double> inicios = FVeiculacoes->Inicios(std::string(kVeicPropaganda) + ":" + chave);
    inicios.insert(inicios.end(), static_cast<std::size_t>(AJaNoIntervalo), agora);
    const TSituacaoRegra situacao = AvaliarRegra(it->second, agora, inicios);
    if (situacao == TSituacaoRegra::srEncerrada && FEncerradasAvisadas.insert(chave).second) {
        GravarLogFmt("AGENDA",
                     "campanha encerrada: %s%s (ate %s)",
                     chave,
                     it->second.Campanha.empty() ? std::string() : " - " + it->second.Campanha,
                     FormatarDataBr(it->second.Ate));
    }
    return situacao == TSituacaoRegra::srValida;
}

bool TPrograma::MensagemPermitida(const std::string& ATexto) {
    const TRegraAgenda* regra = RegraDaMensagem(FAgenda, ATexto);
    if (regra == nullptr) {
        return true;
    }
    const std::string falado = AplicarEmpresa(ATexto, FConfig->NomeEmpresa, FConfig->GeneroEmpresa);
    const double agora = Agora();
    const TSituacaoRegra situacao = AvaliarRegra(
        *regra, agora, FVeiculacoes->Inicios(std::string(kVeicMensagem) + ":" + falado));
    if (situacao == TSituacaoRegra::srEncerrada &&
        FEncerradasAvisadas.insert("mensagem:" + ChaveMensagem(ATexto)).second) {
        GravarLogFmt("AGENDA",
                     "campanha encerrada: mensagem \"%s\" (ate %s)",
                     ChaveMensagem(ATexto),
                     FormatarDataBr(regra->Ate));
    }
    return situacao == TSituacaoRegra::srValida;
}

int TPrograma::MinutoFechamentoHoje() const {
    if (const auto dia = HorarioDoDia(FAgenda.Horario, SoData(FRelogio.Agora()))) {
        return dia->Fechado ? -1 : dia->Fecha;
    }
    return FConfig->MinutoFechamento();
}

void TPrograma::VerificarAbertura(int AMinuto) {
    const auto dia = HorarioDoDia(FAgenda.Horario, SoData(FRelogio.Agora()));
    if (!dia || dia->Fechado || AMinuto != dia->Abre) {
        return;
    }
    if (FEmReproducao) {
        return;
    }
    if (FFilaProg.Musicas().empty()) {
        GravarLog("ABERTURA", "horario de abertura, mas nao ha musicas para tocar");
        return;
    }
    GravarLogFmt("ABERTURA",
                 "horario de abertura (%02d:%02d): a programacao comeca",
                 dia->Abre / 60,
                 dia->Abre % 60);
    Tocar();
}

void TPrograma::SalvarAgenda(const TAgenda& AAgenda) {
    try {
        ljsn::SalvarAgenda(CaminhoAgenda(), AAgenda);
    } catch (const std::exception& e) {
        GravarLogFmt("ERRO", "agenda.ini nao foi salvo: %s", e.what());
        throw TErroComando(std::string("Não foi possível salvar a agenda: ") + e.what());
    }
    // What was written is what is in force now; a read of the older file
    // still under way is dropped.
    if (FLeitorAgenda) {
        FLeitorAgenda->Descartar();
    }
    FDataAgenda = {};
    CarregarAgenda();
}

std::vector<TVeiculacao> TPrograma::Veiculacoes(const TFiltroHistorico& AFiltro) const {
    try {
        return ConsultarHistorico(CaminhoHistorico(), AFiltro);
    } catch (const std::exception& e) {
        throw TErroComando(std::string("Não foi possível ler o histórico: ") + e.what());
    }
}

std::vector<TSituacaoPropaganda> TPrograma::SituacaoPropagandas() const {
    std::vector<TSituacaoPropaganda> r;
    const double agora = Agora();
    const double hoje = SoData(agora);
    for (const auto& arquivo : FFilaProg.Propagandas()) {
        TSituacaoPropaganda s;
        s.Arquivo = RelativoA(arquivo, FConfig->PastaPropagandas);
        const auto& inicios = FVeiculacoes->Inicios(std::string(kVeicPropaganda) + ":" + s.Arquivo);
        s.VezesHoje = static_cast<int>(
            std::count_if(inicios.begin(), inicios.end(), [&](double T) { return T >= hoje; }));
        if (const auto it = FAgenda.Propagandas.find(s.Arquivo); it != FAgenda.Propagandas.end()) {
            s.Campanha = it->second.Campanha;
            s.Situacao = TextoSituacao(it->second, agora, inicios);
        } else {
            s.Situacao = "Sem agenda: toca no rodízio";
        }
        r.push_back(std::move(s));
    }
    return r;
}

}  // namespace ljsn
