/*
 * Downloads batches of files for a shop with a fixed pool of kSimultaneos worker threads. Pedir
 * turns a batch into one queued task per file. Each worker downloads a file, checks its SHA-256
 * and writes it to a temporary file next to its destination. The last task of a batch to finish
 * reports the result to Concluido; if any file failed, that task first removes the batch's
 * temporary files and hands over none. After a successful batch, the caller decides whether to
 * call Instalar, which renames the temporary files over their destinations.
 */
#include "cadeia/loja/uBaixador.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "comum/uArquivoTexto.h"
#include "comum/uFormato.h"
#include "plataforma/uLog.h"
#include "plataforma/uRede.h"

namespace ljsn {

namespace fs = std::filesystem;

// Shared by all the tasks of one batch. Restantes counts tasks not yet finished, and whichever
// task brings it to zero delivers Resultado.
struct TBaixadorArquivos::TLote {
    std::string Pasta;
    std::vector<TArquivoRede> Arquivos;
    TConcluido Concluido;
    // The first failure cancels the transfers still running.
    std::stop_source Cancelar;
    std::mutex Trava;
    std::size_t Restantes = 0;  // guarded by Trava
    TLoteBaixado Resultado;     // guarded by Trava
};

TBaixadorArquivos::TBaixadorArquivos(int ASegundosLentos) : FSegundosLentos(ASegundosLentos) {
    for (int i = 0; i < kSimultaneos; ++i) {
        FTrabalhadores.emplace_back([this](std::stop_token AParar) { Trabalhar(AParar); });
    }
}

TBaixadorArquivos::~TBaixadorArquivos() {
    for (auto& t : FTrabalhadores) {
        t.request_stop();
    }
    FSinal.notify_all();
    // Destroying each jthread requests a stop and joins it, so no worker is still running when the
    // queue is emptied below.
    FTrabalhadores.clear();  // joins: a transfer notices the stop within a second
    // Batches never started are answered too, so nobody waits for them.
    std::deque<TTarefa> restantes;
    {
        std::lock_guard l(FTrava);
        restantes.swap(FFila);
    }
    // Each task still queued goes through Terminar, so every batch reaches zero and calls
    // Concluido exactly once, carrying the shutdown error.
    for (auto& t : restantes) {
        {
            std::lock_guard l(t.Lote->Trava);
            if (t.Lote->Resultado.Erro.empty()) {
                t.Lote->Resultado.Erro = "download interrompido: o programa foi encerrado";
            }
        }
        Terminar(t.Lote);
    }
}

void TBaixadorArquivos::Pedir(const std::string& APasta,
                              const std::vector<TArquivoRede>& AArquivos,
                              TConcluido AConcluido) {
    auto lote = std::make_shared<TLote>();
    lote->Pasta = APasta;
    lote->Arquivos = AArquivos;
    lote->Concluido = std::move(AConcluido);
    lote->Restantes = AArquivos.size();
    for (const auto& a : AArquivos) {
        lote->Resultado.Nomes.push_back(a.Nome);
    }
    if (AArquivos.empty()) {
        // An empty batch is given one pending task so that the decrement in Terminar reaches zero;
        // Concluido then runs at once with no error and no files.
        lote->Restantes = 1;
        Terminar(lote);
        return;
    }
    {
        std::lock_guard l(FTrava);
        for (std::size_t i = 0; i < AArquivos.size(); ++i) {
            FFila.push_back({lote, i});
        }
    }
    FSinal.notify_all();
}

void TBaixadorArquivos::Trabalhar(std::stop_token AParar) {
    while (!AParar.stop_requested()) {
        TTarefa tarefa;
        {
            std::unique_lock l(FTrava);
            // The wait returns false only when a stop was requested and the queue is empty; the
            // worker then exits.
            if (!FSinal.wait(l, AParar, [this] { return !FFila.empty(); })) {
                return;
            }
            tarefa = std::move(FFila.front());
            FFila.pop_front();
        }
        // A task from a cancelled batch skips the download but still counts down through Terminar.
        if (!tarefa.Lote->Cancelar.stop_requested()) {
            Baixar(*tarefa.Lote, tarefa.Indice, AParar);
        }
        Terminar(tarefa.Lote);
    }
}

void TBaixadorArquivos::Baixar(TLote& ALote, std::size_t AIndice, std::stop_token AParar) const {
    const TArquivoRede& a = ALote.Arquivos[AIndice];
    const std::string destino = (fs::path(ALote.Pasta) / a.Nome).string();
    const auto falhar = [&](const std::string& AMotivo) {
        GravarLogFmt("REDE", "download de %s: %s; nada da agenda muda", a.Nome, AMotivo);
        std::lock_guard l(ALote.Trava);
        if (ALote.Resultado.Erro.empty()) {
            ALote.Resultado.Erro = AMotivo;
        }
        ALote.Cancelar.request_stop();
    };
    // A destination whose digest already matches needs no download and adds nothing to Prontos.
    if (Sha256DeArquivoRegular(destino, kMaxCorpoBaixado) == a.Sha256) {
        return;  // already in place
    }
    // Either stop ends the transfer: the program's, or the batch's.
    std::stop_source parar;
    std::stop_callback porPrograma(AParar, [&parar] { parar.request_stop(); });
    std::stop_callback porLote(ALote.Cancelar.get_token(), [&parar] { parar.request_stop(); });
    TOpcoesBaixar opcoes;
    opcoes.Parar = parar.get_token();
    opcoes.Bruto = true;
    opcoes.LimiteTotalSegundos = 600;
    opcoes.BytesPorSegundoMinimo = 1024;
    opcoes.SegundosLentos = FSegundosLentos;
    const TBaixado b = ljsn::Baixar(a.Url, kAgenteUsuario, opcoes);
    // An interruption caused by the program's stop is recorded as the error. One caused by the
    // batch being cancelled records nothing more, because another file already set the error.
    if (b.Falha == TFalhaBaixar::fbInterrompida) {
        if (AParar.stop_requested()) {
            falhar("download interrompido: o programa foi encerrado");
        }
        return;  // the batch already failed for another file
    }
    if (b.Falha == TFalhaBaixar::fbGrandeDemais) {
        return falhar("arquivo grande demais (mais de 32 MB): " + a.Nome);
    }
    if (b.TempoEsgotado) {
        return falhar("tempo esgotado: " + a.Nome);
    }
    if (b.Falha != TFalhaBaixar::fbNenhuma) {
        return falhar(b.Status > 0
                          ? FormatarOuFormato(
                                "download falhou: HTTP %d: %s", static_cast<int>(b.Status), a.Nome)
                          : "download falhou: sem conexao com o servidor: " + a.Nome);
    }
    // The body must match the expected digest before anything is written to disk.
    if (Sha256Hex(b.Texto) != a.Sha256) {
        return falhar("SHA-256 não confere: " + a.Nome);
    }
    try {
        // The file stays under a temporary name until Instalar renames it; Terminar removes it if
        // the batch fails.
        std::string temporario = GravarTemporarioAoLado(destino, b.Texto);
        std::lock_guard l(ALote.Trava);
        ALote.Resultado.Prontos.emplace_back(std::move(temporario), destino);
    } catch (const std::system_error& e) {
        falhar("não foi possível gravar " + a.Nome + ": " + e.what());
    }
}

void TBaixadorArquivos::Terminar(const std::shared_ptr<TLote>& ALote) {
    TLoteBaixado resultado;
    {
        std::lock_guard l(ALote->Trava);
        // Every task except the last returns here. The last one takes the result out while holding
        // the lock.
        if (--ALote->Restantes > 0) {
            return;
        }
        resultado = std::move(ALote->Resultado);
    }
    // On any error, every temporary file of the batch is removed, so Concluido receives no files
    // to install.
    if (!resultado.Erro.empty()) {
        Descartar(resultado);
        resultado.Prontos.clear();
    }
    if (ALote->Concluido) {
        ALote->Concluido(std::move(resultado));
    }
}

std::string TBaixadorArquivos::Instalar(const TLoteBaixado& ALote) {
    std::string erro;
    for (const auto& [temporario, destino] : ALote.Prontos) {
        // After the first failed rename, the remaining temporary files are only removed; files
        // already renamed stay in place. The first error is the one returned.
        if (!erro.empty()) {
            ::unlink(temporario.c_str());
            continue;
        }
        try {
            // A rename replaces a link or a FIFO planted at the name itself,
            // never what it points to.
            RenomearSobre(temporario, destino);
            GravarLogFmt("REDE", "arquivo baixado: %s", fs::path(destino).filename().string());
        } catch (const std::system_error& e) {
            erro = std::string("não foi possível pôr o arquivo no lugar: ") + e.what();
        }
    }
    return erro;
}

void TBaixadorArquivos::Descartar(const TLoteBaixado& ALote) {
    for (const auto& p : ALote.Prontos) {
        ::unlink(p.first.c_str());
    }
}

}  // namespace ljsn
