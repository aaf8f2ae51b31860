/*
 * Reads agenda.ini on a worker thread and hands the result back through the main queue. Conferir
 * stores a single pending request, replacing any older one, and wakes the worker. Trabalhar takes
 * the request, runs Ler and posts a closure. The closure calls FResposta only if the reader still
 * exists, no newer request was made and the generation is unchanged. The closures reach the reader
 * through FVivo, a shared pointer to its address that the destructor sets to null.
 */
#include "programa/uLeitorAgenda.h"

#include <system_error>

#include "comum/uArquivoTexto.h"
#include "comum/uFormato.h"

namespace ljsn {

namespace fs = std::filesystem;

TLeitorAgenda::TLeitorAgenda(TFilaPrincipal& AFila, TResposta AResposta)
    : FFila(AFila), FResposta(std::move(AResposta)) {
    // Started in the body, after every member is initialised.
    FTrabalhador = std::jthread([this](std::stop_token AParar) { Trabalhar(AParar); });
}

// Clearing the shared pointer first makes any closure still waiting in FFila return without
// touching the reader. The stop request and notify wake a waiting worker.
TLeitorAgenda::~TLeitorAgenda() {
    *FVivo = nullptr;
    FTrabalhador.request_stop();
    FSinal.notify_all();
}

void TLeitorAgenda::Conferir(std::string ACaminho,
                             fs::file_time_type AConhecida,
                             std::vector<std::string> AMensagens,
                             bool AForcar) {
    // Every call gets a new number, and a posted answer whose number is no longer FPedido is
    // dropped, so only the latest request is answered.
    ++FPedido;
    {
        std::lock_guard trava(FTrava);
        // A forced request waiting is not weakened by a plain one after it.
        const bool forcar = AForcar || (FPendente && FPendente->Forcar);
        // Only one request waits at a time. It carries FGeracao as it stands now.
        FPendente = TPedido{
            FPedido, FGeracao, std::move(ACaminho), AConhecida, std::move(AMensagens), forcar};
    }
    FSinal.notify_one();
}

std::optional<TAgendaLida> TLeitorAgenda::Ler(const std::string& ACaminho,
                                              fs::file_time_type AConhecida,
                                              const std::vector<std::string>& AMensagens,
                                              bool AForcar) {
    TAgendaLida r;
    std::error_code ec;
    r.Data = fs::last_write_time(ACaminho, ec);
    r.Existe = !ec;
    // A missing file is reported as a result with Existe false, not as nullopt, so the caller
    // learns the file is gone.
    if (!r.Existe) {
        return r;
    }
    // nullopt means the file is unchanged and the request not forced, so FResposta is not called.
    if (r.Data == AConhecida && !AForcar) {
        return std::nullopt;
    }
    const auto bytes = LerArquivoLimitado(ACaminho, kMaxBytesAgenda);
    if (!bytes) {
        // Not a regular file, or unreadable: as if it were not there.
        r.Existe = false;
        return r;
    }
    // An oversized file gives a result that holds only a warning.
    if (bytes->size() > kMaxBytesAgenda) {
        r.Avisos.push_back("agenda grande demais: mantida a anterior (agenda.ini passa de 1 MB)");
        return r;
    }
    TAgenda agenda = InterpretarAgenda(DecodificarTexto(*bytes));
    // Any non-empty answer from ExcessoAgenda rejects the agenda; the warning counts
    // advertisements plus messages.
    if (const std::string excesso = ExcessoAgenda(bytes->size(), agenda); !excesso.empty()) {
        r.Avisos.push_back(
            FormatarOuFormato("agenda grande demais: mantida a anterior (%d itens, o maximo e %d)",
                              agenda.Propagandas.size() + agenda.Mensagens.size(),
                              kMaxItensAgenda));
        return r;
    }
    for (const auto& aviso : agenda.Avisos) {
        r.Avisos.push_back("agenda.ini: " + aviso);
    }
    // A message whose text was edited by hand loses its section: say which.
    for (const auto& [chave, regra] : agenda.Mensagens) {
        // Each rule is tested alone in a one-rule agenda, so a match can only come from that rule.
        // If no line of AMensagens matches, a warning names its key.
        TAgenda so;
        so.Mensagens[chave] = regra;
        bool achou = false;
        for (const auto& m : AMensagens) {
            if (RegraDaMensagem(so, m) != nullptr) {
                achou = true;
                break;
            }
        }
        if (!achou) {
            r.Avisos.push_back(
                FormatarOuFormato("[mensagem:%s] nao corresponde a nenhuma linha de "
                                  "mensagens.txt: a regra nao se aplica",
                                  chave));
        }
    }
    r.Agenda = std::move(agenda);
    return r;
}

void TLeitorAgenda::Trabalhar(std::stop_token AParar) {
    // A weak copy, so the posted closures can find out whether the reader is gone.
    std::weak_ptr<TLeitorAgenda*> vivo = FVivo;
    while (!AParar.stop_requested()) {
        TPedido pedido;
        {
            std::unique_lock trava(FTrava);
            // This returns false only when a stop is requested with nothing pending, and the
            // worker then exits.
            if (!FSinal.wait(trava, AParar, [this] { return FPendente.has_value(); })) {
                return;
            }
            pedido = std::move(*FPendente);
            FPendente.reset();
        }
        auto lida = Ler(pedido.Caminho, pedido.Conhecida, pedido.Mensagens, pedido.Forcar);
        // A stop requested during the read drops its result without posting it.
        if (AParar.stop_requested()) {
            return;
        }
        FFila.Postar([vivo, pedido = std::move(pedido), lida = std::move(lida)]() mutable {
            auto p = vivo.lock();
            if (!p || *p == nullptr || (*p)->FPedido != pedido.Numero) {
                return;  // gone, or a newer request will answer
            }
            (*p)->FRespondido = pedido.Numero;
            // FRespondido is set even when nothing is delivered. The result is passed on only when
            // Ler produced one and FGeracao has not changed since the request.
            if (lida && (*p)->FGeracao == pedido.Geracao) {
                (*p)->FResposta(std::move(*lida));
            }
        });
    }
}

}  // namespace ljsn
