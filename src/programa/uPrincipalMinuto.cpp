// The minute events: the time on the hour, closing time, the shop's messages
// and the commemorative dates.
#include <cmath>

#include "falas/uDatas.h"
#include "falas/uFrases.h"
#include "plataforma/uLog.h"
#include "plataforma/uSincroniaRelogio.h"
#include "programa/uPrincipal.h"

namespace ljsn {

void TPrograma::VerificarMinuto() {
    // The system clock: the LJSN_RELOGIO override moves only what is shown.
    const TDataHora agora = DecodificarDataHora(FDep.Relogio.Agora());
    const int m = agora.Hora * 60 + agora.Minuto;
    if (!FRodizio.NovoMinuto(m)) {
        return;
    }
    const TConfiguracoes& c = *FConfig;

    // A box left running for weeks starts only once: old logs also go at
    // each change of day, by the same rule as at start-up.
    if (FRodizio.NovoDia(static_cast<std::int64_t>(std::floor(FDep.Relogio.Agora())))) {
        LimparLogsAntigos();
    }
    // agenda.ini edited by hand (or pushed) is taken within a minute.
    ConferirAgenda(false);
    if (FHistorico) {
        FHistorico->DefinirDiasGuardados(FConfig->DiasGuardados);
    }
    // The phones' wrong PINs of a minute with no request since.
    FCelular->Manter();
    FSalvamento->TentarSePendente();

    if (agora.Minuto == 0) {
        ConferirRelogio();
    }
    if (c.HoraCerta && agora.Minuto == 0) {
        AnunciarHoraCerta(agora.Hora, 0);
    }

    VerificarAbertura(m);

    const int fechamento = MinutoFechamentoHoje();
    if (c.AvisoFechamento && fechamento != -1) {
        if (m == fechamento) {
            FLocutor->Anunciar(FraseFechamento(c.NomeEmpresa, c.GeneroEmpresa),
                               TTipoFala::tfFechamento);
            if (c.PararNoFechamento) {
                FExec.PararAposLocutor = true;
            }
        } else {
            for (const int aviso : c.ListaAvisos()) {
                if (aviso == fechamento - m) {
                    FLocutor->Anunciar(FraseAvisoFechamento(c.NomeEmpresa, c.GeneroEmpresa, aviso),
                                       TTipoFala::tfFechamento);
                    break;
                }
            }
        }
    }

    const bool tocando = EstaTocando();
    if (c.MinutosEntreMensagens > 0 && !c.Mensagens.empty() && tocando) {
        const int quantas = static_cast<int>(c.Mensagens.size());
        if (auto i = FRodizio.Mensagem(c.MinutosEntreMensagens, quantas)) {
            // Those outside their schedule are passed over; the rotation
            // moves past them as if they had played.
            for (int k = 1;
                 k < quantas && !MensagemPermitida(c.Mensagens[static_cast<std::size_t>(*i)]);
                 ++k) {
                i = FRodizio.PularMensagem(quantas);
            }
            const std::string& texto = c.Mensagens[static_cast<std::size_t>(*i)];
            if (MensagemPermitida(texto)) {
                const TRegraAgenda* regra = RegraDaMensagem(FRegras.Agenda(), texto);
                FLocutor->Anunciar(AplicarEmpresa(texto, c.NomeEmpresa, c.GeneroEmpresa),
                                   TTipoFala::tfMensagem,
                                   std::nullopt,
                                   regra != nullptr && !regra->Campanha.empty()
                                       ? kEtiquetaCampanha + regra->Campanha
                                       : std::string());
            }
        }
    }

    if (!c.DatasAtivas.empty() && tocando) {
        if (FRodizio.DataDevida(c.DatasMinutos)) {
            const auto frases = FrasesDoDia(c.DatasAtivas,
                                            c.DatasDiasAntes,
                                            c.Aniversario,
                                            c.GeneroEmpresa,
                                            c.NomeEmpresa,
                                            FDep.Relogio.Agora());
            if (!frases.empty()) {
                const int i = FRodizio.ProximaData(static_cast<int>(frases.size()));
                FLocutor->Anunciar(frases[static_cast<std::size_t>(i)], TTipoFala::tfData);
            }
        }
    }
    if (agora.Minuto % 30 == 25) {
        FBuscaClima->AtualizarClima();
    }
    FBuscaNoticias->VerificarBusca();
}

void TPrograma::ConferirRelogio() {
    const bool antes = FGuardas.RelogioSincronizado();
    const bool sincronizado =
        FOpcoes.RelogioSincronizado ? FOpcoes.RelogioSincronizado() : RelogioSistemaSincronizado();
    if (FGuardas.ConferirRelogio(sincronizado,
                                 static_cast<std::int64_t>(std::floor(FDep.Relogio.Agora())))) {
        GravarLog("AVISO",
                  "relogio do sistema nao sincronizado: a hora anunciada pode estar errada "
                  "(ative a sincronizacao: timedatectl set-ntp true)");
    }
    if (sincronizado != antes) {
        AtualizarStatus();
    }
}

bool TPrograma::AnunciarHoraCerta(int AHora, int AMinuto, TOrigemFala AOrigem) {
    const std::string clima = FBuscaClima->FraseParaHora(AHora);
    // Asked for by someone, the hour and its weather go in whole or not at all.
    if (AOrigem == TOrigemFala::ofPessoa && !FLocutor->Cabe(clima.empty() ? 1 : 2)) {
        return false;
    }
    FLocutor->Anunciar(FraseHoraCerta(FConfig->NomeEmpresa, FConfig->GeneroEmpresa, AHora, AMinuto),
                       TTipoFala::tfHoraCerta,
                       AOrigem);
    if (!clima.empty()) {
        FLocutor->Anunciar(clima, TTipoFala::tfClima, AOrigem);
    }
    return true;
}

void TPrograma::FalarAgora(const std::string& ATexto) {
    if (!FLocutor->Anunciar(AplicarEmpresa(ATexto, FConfig->NomeEmpresa, FConfig->GeneroEmpresa),
                            TTipoFala::tfChamada,
                            std::nullopt,
                            kEtiquetaLivre)) {
        throw TErroComando(kErroFilaCheia);
    }
}

void TPrograma::Chamar(const std::string& ATexto, bool ARepetir) {
    // Both or neither: half of a repeated call is not what was asked for.
    if (!FLocutor->Cabe(ARepetir ? 2 : 1)) {
        throw TErroComando(kErroFilaCheia);
    }
    FLocutor->Anunciar(ATexto, TTipoFala::tfChamada);
    if (ARepetir) {
        FLocutor->Anunciar(ATexto, TTipoFala::tfChamada);
    }
}

void TPrograma::HoraCerta() {
    const TDataHora d = DecodificarDataHora(Agora());
    if (!AnunciarHoraCerta(d.Hora, d.Minuto, TOrigemFala::ofPessoa)) {
        throw TErroComando(kErroFilaCheia);
    }
}

void TPrograma::CalarLocutor() {
    FLocutor->Cancelar();
}

}  // namespace ljsn
