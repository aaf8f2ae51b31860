/*
 * Measures how loud audio files are on one low-priority background thread and keeps the results,
 * keyed by path, in a table that lasts across runs in volumes.ini. Callers queue paths with
 * Analisar, push one to the front with Priorizar, or get one at once through Loudness. The worker
 * takes the queue's head, measures it outside the lock through Medir, which stores the value and
 * drops the path from the queue, then reports it through the optional callback. FTrava guards the
 * table, queue and flags, and FTravaArquivo keeps cache writes one at a time. The cache is loaded
 * before the worker starts and written every 20 files, when the queue drains, and at destruction.
 */
#include "audio/uVolumeAuto.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_set>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/uLoudness.h"
#include "comum/uArquivoTexto.h"
#include "comum/uFormato.h"
#include "comum/uIni.h"
#include "comum/uTexto.h"
#include "plataforma/uPastas.h"

namespace ljsn {

namespace {

constexpr const char* kSecao = "Loudness";

// The worker yields to everything else: decoding must never disturb playback.
void BaixarPrioridade() {
    // SCHED_IDLE runs the thread only when nothing else wants the CPU. Where that is refused, just
    // this thread (gettid) falls back to the weakest nice value, 19.
    sched_param parametro{};
    if (::sched_setscheduler(0, SCHED_IDLE, &parametro) != 0) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    }
}

}  // namespace

// A cached measure holds only while this string matches. It joins the size and the modification
// time, so a changed or replaced file reads as a new one. When stat fails the result is empty.
std::string AssinaturaArquivo(const std::string& ACaminho) {
    struct stat info {};
    if (::stat(ACaminho.c_str(), &info) != 0) {
        return {};
    }
    // The file system's 64-bit time in 100 ns since 1601, as the cache keeps it.
    const std::int64_t tempo =
        (static_cast<std::int64_t>(info.st_mtim.tv_sec) + 11644473600LL) * 10000000LL +
        info.st_mtim.tv_nsec / 100;
    const auto tamanho = static_cast<std::uint64_t>(info.st_size);
    // Each part is printed as a signed 32-bit number. The size keeps only its low 32 bits and the
    // time is split into high and low halves, so a 5 000 000 000-byte file shows 705032704, and a
    // half with its top bit set comes out negative.
    return FormatarOuFormato("%d.%d.%d",
                             static_cast<std::int32_t>(static_cast<std::uint32_t>(tamanho)),
                             static_cast<std::int32_t>(static_cast<std::uint32_t>(
                                 static_cast<std::uint64_t>(tempo) >> 32)),
                             static_cast<std::int32_t>(static_cast<std::uint32_t>(tempo)));
}

// Gives the gain, in dB, that brings a file to the reference loudness. A value of -999 or below on
// either side means unknown and gives no change. For example, a reference of -14 and a file at -8
// give -6. A file at -30 would need +16 and is held at +10, and cuts stop at -15.
double AjusteVolumeDb(double AReferencia, double ALoudness) {
    if (AReferencia <= -999 || ALoudness <= -999) {
        return 0;
    }
    return std::clamp(AReferencia - ALoudness, -15.0, 10.0);
}

// Turns dB into a linear amplitude factor: 0 dB gives 1, -6 dB about 0.50, and +10 dB about 3.16.
double DbParaFator(double ADb) {
    return std::pow(10.0, ADb / 20.0);
}

// Without a measuring function the built-in MedirLoudness is used. The cache is loaded before the
// thread starts, so the worker sees the loaded table from its first pass.
TVolumeAuto::TVolumeAuto(std::function<double(const std::string&)> AMedir, TAoMedir AAoMedir)
    : FMedir(AMedir ? std::move(AMedir) : [](const std::string& A) { return MedirLoudness(A); }),
      FAoMedir(std::move(AAoMedir)),
      FArquivoCache(PastaDados() + "volumes.ini") {
    CarregarCache();
    FThread = std::thread([this] { Trabalhar(); });
}

TVolumeAuto::~TVolumeAuto() {
    {
        // Setting FSinalizado together with FEncerrar wakes a waiting worker, and the worker ends
        // after the file it is measuring. The last save runs after the join, so it catches
        // measures made after the worker's own last save.
        std::lock_guard trava(FTrava);
        FEncerrar = true;
        FSinalizado = true;
    }
    FSinal.notify_all();
    FThread.join();
    SalvarCache();
}

// Each entry is path = "signature|value". An entry is kept only when the file on disk still has
// the same signature, and an unreadable value is dropped too.
void TVolumeAuto::CarregarCache() {
    const auto bytes = LerArquivoBytes(FArquivoCache);
    if (!bytes) {
        return;
    }
    const TArquivoIni ini = TArquivoIni::Interpretar(*bytes, true);
    const TArquivoIni::TSecao* secao = ini.Secao(kSecao);
    if (secao == nullptr) {
        return;
    }
    std::lock_guard trava(FTrava);
    for (const auto& e : secao->Entradas) {
        const auto partes = Dividir(e.Valor, "|");
        if (partes.size() != 2 || partes[0] != AssinaturaArquivo(e.Chave)) {
            continue;  // changed, replaced or gone: measured again
        }
        if (const auto valor = LerDecimal(partes[1])) {
            FMedidas.emplace(e.Chave, TMedida{*valor, partes[0]});
        }
    }
}

// Queues files not yet measured, in the given order. A path already queued, or repeated in the
// list, is added once. The worker is woken even when nothing was added.
void TVolumeAuto::Analisar(const std::vector<std::string>& AArquivos) {
    {
        std::lock_guard trava(FTrava);
        // A set beside the queue: a list of thousands must not be searched
        // once per file. Views stay valid: deque elements never move.
        std::unordered_set<std::string_view> naFila(FFila.begin(), FFila.end());
        for (const auto& a : AArquivos) {
            if (!FMedidas.contains(a) && naFila.insert(a).second) {
                FFila.push_back(a);
            }
        }
        FSinalizado = true;
    }
    FSinal.notify_all();
}

// Moves the file to the head of the queue, queuing it if absent, unless it is already measured.
// Erasing it first keeps it in the queue only once.
void TVolumeAuto::Priorizar(const std::string& AArquivo) {
    {
        std::lock_guard trava(FTrava);
        if (FMedidas.contains(AArquivo)) {
            return;
        }
        std::erase(FFila, AArquivo);
        FFila.push_front(AArquivo);
        FSinalizado = true;
    }
    FSinal.notify_all();
}

// A known value comes from the table. Otherwise the file is measured now on the calling thread,
// without the lock, and the result is stored just as the worker's would be.
double TVolumeAuto::Loudness(const std::string& AArquivo) {
    {
        std::lock_guard trava(FTrava);
        auto it = FMedidas.find(AArquivo);
        if (it != FMedidas.end()) {
            return it->second.Valor;
        }
    }
    return Medir(AArquivo);
}

// Unlike Loudness, this never measures: nullopt means the file has not been measured yet.
std::optional<double> TVolumeAuto::Medida(const std::string& AArquivo) {
    std::lock_guard trava(FTrava);
    auto it = FMedidas.find(AArquivo);
    if (it == FMedidas.end()) {
        return std::nullopt;
    }
    return it->second.Valor;
}

bool TVolumeAuto::JaAnalisado(const std::string& AArquivo) {
    std::lock_guard trava(FTrava);
    return FMedidas.contains(AArquivo);
}

std::size_t TVolumeAuto::Pendentes() {
    std::lock_guard trava(FTrava);
    return FFila.size();
}

// The signature is taken before decoding. A file that changes during the measure therefore keeps a
// signature that no longer matches, and it is measured again after the next load. Only the store
// runs under the lock, and FAlterado tells SalvarCache there is something to write.
double TVolumeAuto::Medir(const std::string& AArquivo) {
    TMedida medida;
    medida.Assinatura = AssinaturaArquivo(AArquivo);
    medida.Valor = FMedir(AArquivo);
    const double valor = medida.Valor;
    TTrava trava(FTrava);
    FMedidas[AArquivo] = std::move(medida);
    RetirarDaFila(trava, AArquivo);
    FAlterado = true;
    return valor;
}

// Taking the lock holder as an argument makes each caller show that it holds FTrava.
void TVolumeAuto::RetirarDaFila(const TTrava& ATrava, const std::string& AArquivo) {
    (void)ATrava;
    std::erase(FFila, AArquivo);
}

// Holds FTrava except while measuring, saving or waiting. tratados counts the files handled since
// the last save.
void TVolumeAuto::Trabalhar() {
    BaixarPrioridade();
    int tratados = 0;
    TTrava trava(FTrava);
    while (!FEncerrar) {
        if (!FFila.empty()) {
            const std::string arquivo = FFila.front();
            // A file already measured meanwhile, through Loudness, only leaves the queue.
            if (FMedidas.contains(arquivo)) {
                RetirarDaFila(trava, arquivo);
            } else {
                // The file stays first in the queue while it is measured.
                trava.unlock();
                const double valor = Medir(arquivo);
                if (FAoMedir) {
                    FAoMedir(arquivo, valor);
                }
                trava.lock();
            }
            // Every 20 files the table is written, so a long run is saved in steps.
            if (++tratados >= 20) {
                trava.unlock();
                SalvarCache();
                trava.lock();
                tratados = 0;
            }
            continue;
        }
        // When the queue empties after some work, one save runs before sleeping.
        if (tratados > 0) {
            trava.unlock();
            SalvarCache();
            trava.lock();
            tratados = 0;
            continue;  // the queue may have filled meanwhile
        }
        // FSinalizado is reset after waking, so the next wait blocks until a new signal. A signal
        // set while working makes the next wait return at once.
        FSinal.wait(trava, [this] { return FSinalizado; });
        FSinalizado = false;
    }
}

void TVolumeAuto::SalvarCache() {
    // The table is copied under the lock and written outside it, so the main
    // thread never waits on the disk; saves are serialised, so an older copy
    // never lands after a newer one.
    std::lock_guard gravando(FTravaArquivo);
    std::vector<std::pair<std::string, TMedida>> ordem;
    {
        std::lock_guard trava(FTrava);
        if (!FAlterado) {
            return;
        }
        ordem.assign(FMedidas.begin(), FMedidas.end());
        FAlterado = false;
    }
    // The file is read again so its other sections survive, and only the Loudness section is
    // replaced.
    try {
        auto bytes = LerArquivoBytes(FArquivoCache);
        TArquivoIni ini = bytes ? TArquivoIni::Interpretar(*bytes, true) : TArquivoIni(true);
        ini.RemoverSecao(kSecao);
        // Written in path order, so the file reads the same from run to run.
        std::sort(ordem.begin(), ordem.end(), [](const auto& A, const auto& B) {
            return A.first < B.first;
        });
        for (const auto& [arquivo, medida] : ordem) {
            ini.Escrever(
                kSecao, arquivo, medida.Assinatura + "|" + FormatarDecimal(medida.Valor, 2, 2));
        }
        GravarArquivoAtomico(FArquivoCache, std::string(kBomUtf8) + ini.Texto());
    } catch (...) {
        std::lock_guard trava(FTrava);
        FAlterado = true;  // tried again at the next save point
    }
}

}  // namespace ljsn
