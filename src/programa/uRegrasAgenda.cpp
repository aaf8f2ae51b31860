/*
 * Holds the agenda rules in force and answers whether an advertisement or a message may go on air
 * now. Carregar reads the file in place, while Conferir hands the reading to the TLeitorAgenda
 * worker. Both end in Lida, which replaces FAgenda, stores the file time in FData and resets the
 * set of ended campaigns already logged. Salvar writes the file, drops a pending worker read and
 * reloads at once. The permission checks evaluate the matching rule with AvaliarRegra and log each
 * ended campaign once per loaded agenda.
 */
#include "programa/uRegrasAgenda.h"

#include "comum/uTexto.h"
#include "plataforma/uLog.h"

namespace ljsn {

// Every finished reading from the worker comes back through Lida, the same path Carregar uses.
TRegrasAgenda::TRegrasAgenda(TFilaPrincipal& AFila)
    : FLeitor(std::make_unique<TLeitorAgenda>(
          AFila, [this](TAgendaLida ALida) { Lida(std::move(ALida)); })) {}

void TRegrasAgenda::Carregar(const std::vector<std::string>& AMensagens) {
    // At start the agenda is read in place: the first break must already
    // follow it. Later changes are read on the worker.
    if (auto lida = TLeitorAgenda::Ler(CaminhoAgenda(), FData, AMensagens, true)) {
        Lida(std::move(*lida));
    }
}

void TRegrasAgenda::Conferir(const std::vector<std::string>& AMensagens, bool AForcar) {
    FLeitor->Conferir(CaminhoAgenda(), FData, AMensagens, AForcar);
}

void TRegrasAgenda::Salvar(const TAgenda& AAgenda, const std::vector<std::string>& AMensagens) {
    SalvarAgenda(CaminhoAgenda(), AAgenda);
    // What was written is what is in force now; a read of the older file
    // still under way is dropped.
    FLeitor->Descartar();
    // The stored file time is cleared before reloading, so the new read does not start from the
    // old file's time.
    FData = {};
    Carregar(AMensagens);
}

void TRegrasAgenda::Lida(TAgendaLida ALida) {
    // A missing file clears both the rules and the time. The removal is logged only if rules were
    // in force before.
    if (!ALida.Existe) {
        if (!FAgenda.Vazia()) {
            GravarLog("AGENDA", "agenda.ini removido: nenhuma regra de agenda");
        }
        FAgenda = TAgenda{};
        FData = {};
        return;
    }
    FData = ALida.Data;
    for (const auto& aviso : ALida.Avisos) {
        GravarLog("AGENDA", aviso);
    }
    // FData and the warnings already reflect the new file even when its content is refused.
    if (!ALida.Agenda) {
        return;  // refused: the agenda in force stays
    }
    FAgenda = std::move(*ALida.Agenda);
    // A new agenda allows ended campaigns to be logged again.
    FEncerradasAvisadas.clear();
    GravarLogFmt(
        "AGENDA",
        "agenda carregada: %d propaganda(s), %d mensagem(ns)%s",
        FAgenda.Propagandas.size(),
        FAgenda.Mensagens.size(),
        FAgenda.Horario.Algum() ? std::string(", horario de funcionamento") : std::string());
}

std::string TRegrasAgenda::CampanhaDe(const std::string& AChave) const {
    const auto it = FAgenda.Propagandas.find(AChave);
    return it != FAgenda.Propagandas.end() ? it->second.Campanha : std::string();
}

// An advertisement with no rule is always allowed. AInicios is called only when a rule exists.
// Only srValida allows it, and insert().second is true just the first time a key is seen, so the
// end is logged once.
bool TRegrasAgenda::PropagandaPermitida(const std::string& AChave,
                                        double AAgora,
                                        const TInicios& AInicios) {
    const auto it = FAgenda.Propagandas.find(AChave);
    if (it == FAgenda.Propagandas.end()) {
        return true;
    }
    const TSituacaoRegra situacao = AvaliarRegra(it->second, AAgora, AInicios());
    if (situacao == TSituacaoRegra::srEncerrada && FEncerradasAvisadas.insert(AChave).second) {
        GravarLogFmt("AGENDA",
                     "campanha encerrada: %s%s (ate %s)",
                     AChave,
                     it->second.Campanha.empty() ? std::string() : " - " + it->second.Campanha,
                     FormatarDataBr(it->second.Ate));
    }
    return situacao == TSituacaoRegra::srValida;
}

bool TRegrasAgenda::MensagemPermitida(const std::string& ATexto,
                                      double AAgora,
                                      const TInicios& AInicios) {
    const TRegraAgenda* regra = RegraDaMensagem(FAgenda, ATexto);
    if (regra == nullptr) {
        return true;
    }
    const TSituacaoRegra situacao = AvaliarRegra(*regra, AAgora, AInicios());
    if (situacao == TSituacaoRegra::srEncerrada &&
        FEncerradasAvisadas.insert("mensagem:" + ChaveMensagem(ATexto)).second) {
        GravarLogFmt("AGENDA",
                     "campanha encerrada: mensagem \"%s\" (ate %s)",
                     ChaveMensagem(ATexto),
                     FormatarDataBr(regra->Ate));
    }
    return situacao == TSituacaoRegra::srValida;
}

}  // namespace ljsn
