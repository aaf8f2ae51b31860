/*
 * Downloads batches of files with a pool of worker threads that share one queue of (batch, index)
 * tasks. Each task skips a file already on disk with the expected SHA-256; otherwise it fetches
 * the file, checks its digest and writes it to a temporary beside its destination. The first
 * failure records its reason and cancels the batch's other transfers. The last task of a batch to
 * finish calls Terminar, which discards the temporaries if an error was recorded and hands the
 * result to the batch's callback. Instalar later renames the temporaries over their destinations.
 */
#include "cadeia/uBaixador.h"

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

namespace {

// Two lowercase digits per byte, high nibble first: a byte 0xA5 gives "a5", so a 32-byte SHA-256
// digest gives 64 characters.
std::string Hex(const unsigned char* AResumo, unsigned int ATamanho) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string r;
    for (unsigned int i = 0; i < ATamanho; ++i) {
        r += kHex[AResumo[i] >> 4];
        r += kHex[AResumo[i] & 15];
    }
    return r;
}

}  // namespace

// Refuses a name that is empty, longer than 255 bytes, starts with '.' (which covers "." and
// ".."), or holds '/', '\' or NUL. The view is built with length 3 so that the NUL is one of the
// characters searched for.
bool NomeDeArquivoSeguro(const std::string& ANome) {
    return !ANome.empty() && ANome.size() <= 255 && ANome.front() != '.' &&
           ANome.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

std::string Sha256Hex(const std::string& ADados) {
    unsigned char resumo[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    EVP_Digest(ADados.data(), ADados.size(), resumo, &tamanho, EVP_sha256(), nullptr);
    return Hex(resumo, tamanho);
}

// Returns an empty string on every failure: the open fails, the path is not a regular file, it is
// larger than AMaximo, a read fails, or it grows past AMaximo. O_NOFOLLOW refuses a symlink at the
// final component.
std::string Sha256DeArquivoRegular(const std::string& ACaminho, std::size_t AMaximo) {
    // O_NONBLOCK: a FIFO planted at the name must not hold the thread.
    const int fd = ::open(ACaminho.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    struct stat info {};
    // fstat on the open descriptor checks the very file that will be read, not whatever the name
    // points to later.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::size_t>(info.st_size) > AMaximo) {
        ::close(fd);
        return {};
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    char bloco[65536];
    std::size_t lido = 0;
    for (;;) {
        const ssize_t n = ::read(fd, bloco, sizeof bloco);
        // A read interrupted by a signal is retried rather than treated as an error.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 means end of file and a negative return means error; the descriptor is
        // closed on both paths.
        if (n <= 0) {
            ::close(fd);
            if (n < 0) {
                return {};
            }
            break;
        }
        lido += static_cast<std::size_t>(n);
        // The size was checked once at fstat; counting the bytes actually read also catches a file
        // that grew after that check.
        if (lido > AMaximo) {  // grew while read
            ::close(fd);
            return {};
        }
        EVP_DigestUpdate(ctx.get(), bloco, static_cast<std::size_t>(n));
    }
    unsigned char resumo[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    EVP_DigestFinal_ex(ctx.get(), resumo, &tamanho);
    return Hex(resumo, tamanho);
}

struct TBaixadorArquivos::TLote {
    std::string Pasta;
    std::vector<TArquivoRede> Arquivos;
    TConcluido Concluido;
    // The first failure cancels the transfers still running.
    std::stop_source Cancelar;
    std::mutex Trava;
    // Counts the tasks not yet through Terminar; the call that brings it to zero delivers
    // Resultado.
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
    // Destroying the jthreads joins them, so no worker touches FFila or a batch after this line.
    FTrabalhadores.clear();  // joins: a transfer notices the stop within a second
    // Batches never started are answered too, so nobody waits for them.
    std::deque<TTarefa> restantes;
    {
        std::lock_guard l(FTrava);
        restantes.swap(FFila);
    }
    // Each queued task still goes through Terminar, so a batch with queued tasks still reaches
    // zero and its callback runs with this error.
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
    // An empty batch gets Restantes = 1 so that one Terminar call brings it to zero. It is
    // answered at once, with no names and no error.
    if (AArquivos.empty()) {
        lote->Restantes = 1;
        Terminar(lote);
        return;
    }
    {
        std::lock_guard l(FTrava);
        for (std::size_t i = 0; i < AArquivos.size(); ++i) {
            // One task per file, each holding the batch's shared_ptr, so the batch lives until its
            // last task ends.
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
            // The wait returns false only when a stop is requested while the queue is still empty;
            // the worker then exits.
            if (!FSinal.wait(l, AParar, [this] { return !FFila.empty(); })) {
                return;
            }
            tarefa = std::move(FFila.front());
            FFila.pop_front();
        }
        // A cancelled batch skips the transfer, but Terminar still runs so that the count reaches
        // zero.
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
    // A readable regular file whose digest already matches is left alone. It counts as done and
    // adds nothing to Prontos.
    if (Sha256DeArquivoRegular(destino, kMaxCorpoBaixado) == a.Sha256) {
        return;  // already in place
    }
    // Either stop ends the transfer: the program's, or the batch's.
    std::stop_source parar;
    // Both callbacks forward into one local source. If a token is already stopped, its callback
    // runs at construction, so the transfer starts already stopped.
    std::stop_callback porPrograma(AParar, [&parar] { parar.request_stop(); });
    std::stop_callback porLote(ALote.Cancelar.get_token(), [&parar] { parar.request_stop(); });
    TOpcoesBaixar opcoes;
    opcoes.Parar = parar.get_token();
    opcoes.Bruto = true;
    opcoes.LimiteTotalSegundos = 600;
    opcoes.BytesPorSegundoMinimo = 1024;
    opcoes.SegundosLentos = FSegundosLentos;
    const TBaixado b = ljsn::Baixar(a.Url, kAgenteUsuario, opcoes);
    // Only the program's stop is recorded here; a stop caused by the batch means another file
    // already recorded the first error.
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
    // The digest is checked on the downloaded bytes before anything is written to disk.
    if (Sha256Hex(b.Texto) != a.Sha256) {
        return falhar("SHA-256 não confere: " + a.Nome);
    }
    try {
        // Only the temporary is written now; the rename over destino is left to Instalar.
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
        // Decremented under the lock, so exactly one caller sees zero and goes on.
        if (--ALote->Restantes > 0) {
            return;
        }
        resultado = std::move(ALote->Resultado);
    }
    // On an error the temporaries are deleted and Prontos is emptied, so the callback gets nothing
    // to install; Nomes and Erro are kept.
    if (!resultado.Erro.empty()) {
        Descartar(resultado);
        resultado.Prontos.clear();
    }
    // Runs outside the lock, on whichever thread ended the last task: a worker, the destructor, or
    // the caller of Pedir for an empty batch.
    if (ALote->Concluido) {
        ALote->Concluido(std::move(resultado));
    }
}

// Renames the files in order. After the first failure the remaining temporaries are unlinked
// instead, while files already renamed stay in place. Returns the first error, or an empty string.
std::string TBaixadorArquivos::Instalar(const TLoteBaixado& ALote) {
    std::string erro;
    for (const auto& [temporario, destino] : ALote.Prontos) {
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

// Errors from unlink are ignored; a temporary that is already gone is no failure.
void TBaixadorArquivos::Descartar(const TLoteBaixado& ALote) {
    for (const auto& p : ALote.Prontos) {
        ::unlink(p.first.c_str());
    }
}

}  // namespace ljsn
