#include "veiculacao/uHistorico.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include <sqlite3.h>
#include <sys/stat.h>

#include "comum/uFormato.h"
#include "comum/uRelogio.h"
#include "plataforma/uLog.h"
#include "plataforma/uPastas.h"

namespace fs = std::filesystem;

namespace ljsn {

namespace {

// What waits in memory at most while the file cannot be written: days of
// plays; beyond it the oldest heartbeats and then the oldest rows go.
constexpr std::size_t kMaxPendentes = 200000;
// The queue between the caller and the writer.
constexpr std::size_t kMaxFila = 4096;
constexpr double kPulsoDias = 10.0 / 86400.0;
using TRelogioSt = std::chrono::steady_clock;
// How much longer rows wait for the chain's broker past the days kept.
constexpr int kDiasAMaisSemEnvio = 30;
// The office's mark moves never backwards, and never past the rows this file
// holds: new rows number on from the mark, so a mark from elsewhere would
// skip ids.
constexpr const char* kSqlMarca =
    "INSERT INTO envio (id, ate) VALUES (1, min(?1, (SELECT coalesce(max(id), 0) "
    "FROM veiculacoes))) ON CONFLICT(id) DO UPDATE SET ate = max(ate, excluded.ate) "
    "RETURNING ate";

// Each step brings a file from the version before it (AVersao - 1) to its
// own; the row's columns come from the one table that defines them.
std::string Migracao(int AVersao) {
    std::string sql;
    switch (AVersao) {
        case 1:  // plays and the heartbeat
            sql = "CREATE TABLE veiculacoes (id INTEGER PRIMARY KEY, " + SqlColunasIniciais(false) +
                  ");"
                  "CREATE INDEX veiculacoes_inicio ON veiculacoes(inicio);"
                  "CREATE TABLE batimento (id INTEGER PRIMARY KEY CHECK (id = 1), hora REAL NOT "
                  "NULL);";
            break;
        case 2:  // the schedules' campaigns, the recording code, counting by item
            sql = "CREATE INDEX veiculacoes_item ON veiculacoes(tipo, arquivo, inicio);";
            break;
        case 3:  // how far the chain's office has stored the rows
            sql =
                "CREATE TABLE envio (id INTEGER PRIMARY KEY CHECK (id = 1), ate INTEGER NOT "
                "NULL);";
            break;
        default:  // 4: speech heard over an item
            break;
    }
    return SqlColunasAcrescentadas(false, AVersao) + sql;
}

std::string Texto(sqlite3_stmt* AComando, int AColuna) {
    const auto* t = sqlite3_column_text(AComando, AColuna);
    return t != nullptr ? std::string(reinterpret_cast<const char*>(t)) : std::string();
}

// A prepared statement that finalizes itself.
class TComando {
  public:
    TComando(sqlite3* ABanco, const char* ASql) {
        if (sqlite3_prepare_v2(ABanco, ASql, -1, &FComando, nullptr) != SQLITE_OK) {
            const std::string erro = sqlite3_errmsg(ABanco);
            sqlite3_finalize(FComando);
            FComando = nullptr;
            throw std::runtime_error(erro);
        }
    }
    ~TComando() { sqlite3_finalize(FComando); }
    TComando(const TComando&) = delete;
    TComando& operator=(const TComando&) = delete;
    sqlite3_stmt* operator*() const { return FComando; }
    void Texto(int AIndice, const std::string& AValor) {
        sqlite3_bind_text(
            FComando, AIndice, AValor.data(), static_cast<int>(AValor.size()), SQLITE_TRANSIENT);
    }
    void Real(int AIndice, double AValor) { sqlite3_bind_double(FComando, AIndice, AValor); }
    void Inteiro(int AIndice, std::int64_t AValor) {
        sqlite3_bind_int64(FComando, AIndice, AValor);
    }

  private:
    sqlite3_stmt* FComando = nullptr;
};

class TErroSqlite : public std::runtime_error {
  public:
    TErroSqlite(int ACodigo, const std::string& ATexto)
        : std::runtime_error(ATexto), Codigo(ACodigo) {}
    int Codigo;
};

void Executar(sqlite3* ABanco, const char* ASql) {
    char* erro = nullptr;
    const int rc = sqlite3_exec(ABanco, ASql, nullptr, nullptr, &erro);
    if (rc != SQLITE_OK) {
        const std::string texto = erro != nullptr ? erro : sqlite3_errstr(rc);
        sqlite3_free(erro);
        throw TErroSqlite(rc, texto);
    }
}

void Passo(sqlite3* ABanco, sqlite3_stmt* AComando) {
    const int rc = sqlite3_step(AComando);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw TErroSqlite(rc, sqlite3_errmsg(ABanco));
    }
}

int VersaoDe(sqlite3* ABanco) {
    TComando c(ABanco, "PRAGMA user_version");
    return sqlite3_step(*c) == SQLITE_ROW ? sqlite3_column_int(*c, 0) : 0;
}

// "20261211-175330"
std::string Carimbo(double AAgora) {
    const TDataHora d = DecodificarDataHora(AAgora);
    return FormatarOuFormato(
        "%04d%02d%02d-%02d%02d%02d", d.Ano, d.Mes, d.Dia, d.Hora, d.Minuto, d.Segundo);
}

bool Corrompido(int ACodigo) {
    return ACodigo == SQLITE_CORRUPT || ACodigo == SQLITE_NOTADB;
}

// Where a new file's numbering must start after a corrupt one. The chain's
// office keys rows by shop and id, so ids it may hold must not come back:
// past the old rows and mark while the old file still reads, past the
// clock's milliseconds when it does not. 0 when the chain never took a row.
std::int64_t NumeracaoAposCorrompido(const std::string& AArquivo, double AAgora) {
    sqlite3* db = nullptr;
    std::int64_t piso = -1;
    if (sqlite3_open_v2(
            AArquivo.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) ==
        SQLITE_OK) {
        const auto ler = [db](const char* ASql) -> std::int64_t {
            TComando c(db, ASql);
            const int rc = sqlite3_step(*c);
            if (rc == SQLITE_ROW) {
                return sqlite3_column_int64(*c, 0);
            }
            if (rc != SQLITE_DONE) {
                throw TErroSqlite(rc, sqlite3_errmsg(db));
            }
            return 0;
        };
        try {
            if (ler("PRAGMA user_version") < 3) {
                piso = 0;  // from before the chain
            } else if (const std::int64_t ate = ler("SELECT ate FROM envio WHERE id = 1");
                       ate <= 0) {
                piso = 0;
            } else {
                piso = std::max(ate, ler("SELECT coalesce(max(id), 0) FROM veiculacoes"));
            }
        } catch (const std::exception&) {
            piso = -1;
        }
    }
    sqlite3_close_v2(db);
    if (piso >= 0) {
        return piso;
    }
    // Rows never come faster than one a millisecond.
    const std::int64_t segundos = TempoSistemaDeDataHora(AAgora);
    return segundos > 0 ? segundos * 1000 : 0;
}

}  // namespace

std::string CaminhoHistorico() {
    return PastaDados() + "historico.db";
}

// The writer thread's side: the open file, what it could not write yet,
// and one method per step of writing.
struct THistorico::TBanco {
    explicit TBanco(THistorico& ADono) : Dono(ADono) {}
    THistorico& Dono;
    sqlite3* Db = nullptr;
    // The file Db has open, to notice it was deleted or replaced.
    dev_t Dispositivo = 0;
    ino_t Inode = 0;
    bool PerdaAvisada = false;
    std::map<std::uint64_t, std::int64_t> Linhas;  // key -> row id
    std::deque<TOperacao> Pendentes;
    bool ErroAvisado = false;
    bool NovaVersao = false;
    double UltimaLimpeza = -1;
    std::chrono::steady_clock::time_point ProximaTentativa = std::chrono::steady_clock::now();
    std::int64_t PisoNumeracao = 0;  // for the file that replaces a corrupt one
    // The marks kept by the transaction, told once it is committed.
    std::vector<std::pair<const std::function<void(std::int64_t)>*, std::int64_t>> Prontas;

    ~TBanco() { Fechar(); }
    TBanco(const TBanco&) = delete;
    TBanco& operator=(const TBanco&) = delete;
    // The error, once, and the next try's time.
    void Avisar(const std::string& AErro);
    bool MoverCorrompido();
    // Opens, checks, migrates and tidies the file; false when it cannot.
    bool Abrir();
    // Rows past the days kept, once a day.
    void Limpar(double AAgora);
    void ConferirArquivo();
    // Everything waiting, in order, in one transaction.
    bool Gravar();
    void Fechar() {
        if (Db != nullptr) {
            sqlite3_close_v2(Db);
            Db = nullptr;
        }
    }
};

THistorico::THistorico(TOpcoes AOpcoes) : FOpcoes(std::move(AOpcoes)) {
    FDias = std::max(1, FOpcoes.DiasGuardados);
    if (!FOpcoes.Agora) {
        FOpcoes.Agora = [] { return TRelogioSistema().Agora(); };
    }
    FEscritor = std::jthread([this](std::stop_token AParar) { Trabalhar(AParar); });
}

THistorico::~THistorico() {
    FEscritor.request_stop();
    FSinal.notify_all();
    FEscritor.join();
}

std::uint64_t THistorico::Abrir(const TVeiculacao& ALinha) {
    TOperacao op{TOperacao::TTipo::Abrir, 0, ALinha, {}};
    {
        std::lock_guard l(FTrava);
        op.Chave = FProximaChave++;
    }
    const std::uint64_t chave = op.Chave;
    Enfileirar(std::move(op));
    return chave;
}

void THistorico::Etiquetar(std::uint64_t AChave,
                           const std::string& ATitulo,
                           const std::string& AArtista,
                           const std::string& AAlbum,
                           const std::string& AIsrc) {
    TOperacao op{TOperacao::TTipo::Etiquetar, AChave, {}, {}};
    op.Linha.Titulo = ATitulo;
    op.Linha.Artista = AArtista;
    op.Linha.Album = AAlbum;
    op.Linha.Isrc = AIsrc;
    Enfileirar(std::move(op));
}

void THistorico::Fechar(std::uint64_t AChave,
                        double AFim,
                        std::int32_t AOuvidoMs,
                        const std::string& AMotivo,
                        std::int32_t ALocucaoMs) {
    TOperacao op{TOperacao::TTipo::Fechar, AChave, {}, {}};
    op.Linha.Fim = AFim;
    op.Linha.OuvidoMs = AOuvidoMs;
    op.Linha.LocucaoMs = ALocucaoMs;
    op.Linha.Motivo = AMotivo;
    Enfileirar(std::move(op));
}

void THistorico::Pulsar(double AAgora) {
    {
        std::lock_guard l(FTrava);
        if (FUltimoPulso >= 0 && AAgora - FUltimoPulso < kPulsoDias && AAgora >= FUltimoPulso) {
            return;
        }
        FUltimoPulso = AAgora;
    }
    TOperacao op{TOperacao::TTipo::Pulsar, 0, {}, {}};
    op.Linha.Inicio = AAgora;
    Enfileirar(std::move(op));
}

void THistorico::MoverMarca(std::int64_t AAte, std::function<void(std::int64_t)> APronta) {
    TOperacao op{TOperacao::TTipo::Marca, 0, {}, std::move(APronta)};
    op.Linha.Id = AAte;
    Enfileirar(std::move(op));
}

void THistorico::DefinirDiasGuardados(int ADias) {
    std::lock_guard l(FTrava);
    FDias = std::max(1, ADias);
}

void THistorico::Enfileirar(TOperacao AOp) {
    {
        std::lock_guard l(FTrava);
        if (FFila.size() >= kMaxFila) {
            // Only when the writer is stuck for minutes: a row may then stay
            // open and be closed as interrupted at the next start.
            ++FDescartadas;
            if (!std::exchange(FAvisoCheia, true)) {
                GravarLog("ERRO", "historico: fila de gravacao cheia, registros descartados");
            }
            return;
        }
        FFila.push_back(std::move(AOp));
    }
    FSinal.notify_one();
}

void THistorico::Esvaziar() {
    std::unique_lock l(FTrava);
    FSinal.notify_all();
    FVazio.wait(l, [this] { return FFila.empty() && FEmTrabalho == 0; });
}

std::size_t THistorico::Pendentes() const {
    std::lock_guard l(FTrava);
    return FFila.size() + FEmTrabalho + FPendentesGravacao.load();
}

namespace {

void Migrar(sqlite3* ABanco, int ADe) {
    for (int v = ADe; v < kVersaoHistorico; ++v) {
        Executar(ABanco, "BEGIN IMMEDIATE");
        try {
            Executar(ABanco, Migracao(v + 1).c_str());
            Executar(ABanco, FormatarOuFormato("PRAGMA user_version = %d", v + 1).c_str());
            Executar(ABanco, "COMMIT");
        } catch (...) {
            sqlite3_exec(ABanco, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

// Rows a crash left on air end at the last heartbeat (never before they began).
int FecharInterrompidas(sqlite3* ABanco) {
    Executar(ABanco,
             "UPDATE veiculacoes SET"
             " fim = max(inicio, coalesce((SELECT hora FROM batimento WHERE id = 1), inicio)),"
             " motivo = 'interrompido' WHERE fim IS NULL");
    Executar(ABanco,
             "UPDATE veiculacoes SET ouvido_ms = CASE"
             " WHEN duracao_ms > 0 THEN min(duracao_ms, CAST((fim - inicio) * 86400000 AS INTEGER))"
             " ELSE CAST((fim - inicio) * 86400000 AS INTEGER) END"
             " WHERE motivo = 'interrompido' AND ouvido_ms = 0");
    return sqlite3_changes(ABanco);
}

}  // namespace

void THistorico::TBanco::Avisar(const std::string& AErro) {
    if (!std::exchange(ErroAvisado, true)) {
        GravarLogFmt("ERRO",
                     "historico: nao foi possivel gravar em %s (%s): nova tentativa a cada "
                     "%d s; a musica continua",
                     Dono.FOpcoes.Arquivo,
                     AErro,
                     static_cast<int>(Dono.FOpcoes.EsperaNovaTentativaMs / 1000));
    }
    ProximaTentativa =
        TRelogioSt::now() + std::chrono::milliseconds(Dono.FOpcoes.EsperaNovaTentativaMs);
}

bool THistorico::TBanco::MoverCorrompido() {
    Fechar();
    PisoNumeracao = std::max(PisoNumeracao,
                             NumeracaoAposCorrompido(Dono.FOpcoes.Arquivo, Dono.FOpcoes.Agora()));
    const std::string destino =
        Dono.FOpcoes.Arquivo + ".corrompido-" + Carimbo(Dono.FOpcoes.Agora());
    std::error_code ec;
    fs::rename(Dono.FOpcoes.Arquivo, destino, ec);
    for (const char* sufixo : {"-wal", "-shm"}) {
        std::error_code ec2;
        if (fs::exists(Dono.FOpcoes.Arquivo + sufixo, ec2)) {
            fs::rename(Dono.FOpcoes.Arquivo + sufixo, destino + sufixo, ec2);
        }
    }
    GravarLogFmt("ERRO",
                 "historico: arquivo corrompido, guardado como %s; um novo foi iniciado",
                 fs::path(destino).filename().string());
    return !ec;
}

bool THistorico::TBanco::Abrir() {
    for (int tentativa = 0; tentativa < 2; ++tentativa) {
        std::error_code ec;
        fs::create_directories(fs::path(Dono.FOpcoes.Arquivo).parent_path(), ec);
        const int rc =
            sqlite3_open_v2(Dono.FOpcoes.Arquivo.c_str(),
                            &Db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr);
        if (rc != SQLITE_OK) {
            Avisar(Db != nullptr ? sqlite3_errmsg(Db) : sqlite3_errstr(rc));
            Fechar();
            return false;
        }
        sqlite3_busy_timeout(Db, 2000);
        try {
            Executar(Db, "PRAGMA journal_mode = WAL");
            Executar(Db, "PRAGMA synchronous = NORMAL");
            {
                TComando c(Db, "PRAGMA quick_check");
                if (sqlite3_step(*c) != SQLITE_ROW || Texto(*c, 0) != "ok") {
                    throw TErroSqlite(SQLITE_CORRUPT, "quick_check");
                }
            }
            const int versao = VersaoDe(Db);
            if (versao > kVersaoHistorico) {
                if (!std::exchange(NovaVersao, true)) {
                    GravarLogFmt("ERRO",
                                 "historico: %s foi criado por uma versao mais nova do "
                                 "programa (esquema %d); nada sera gravado nele",
                                 Dono.FOpcoes.Arquivo,
                                 versao);
                }
                Fechar();
                return false;
            }
            Migrar(Db, versao);
            if (PisoNumeracao > 0) {
                // Kept as the office's mark: new rows number on from it.
                TComando c(Db,
                           "INSERT INTO envio (id, ate) VALUES (1, ?) ON CONFLICT(id) DO "
                           "UPDATE SET ate = max(ate, excluded.ate)");
                c.Inteiro(1, PisoNumeracao);
                Passo(Db, *c);
                GravarLogFmt("HISTORICO",
                             "o novo historico continua a numeracao depois de %d",
                             PisoNumeracao);
                PisoNumeracao = 0;
            }
            if (const int n = FecharInterrompidas(Db); n > 0) {
                GravarLogFmt("HISTORICO",
                             "%d registro(s) que estavam no ar foram fechados como "
                             "interrompido",
                             n);
            }
            struct stat info {};
            if (::stat(Dono.FOpcoes.Arquivo.c_str(), &info) == 0) {
                Dispositivo = info.st_dev;
                Inode = info.st_ino;
            }
            return true;
        } catch (const TErroSqlite& e) {
            if (Corrompido(e.Codigo) && tentativa == 0 && MoverCorrompido()) {
                continue;
            }
            Avisar(e.what());
        } catch (const std::exception& e) {
            Avisar(e.what());
        }
        Fechar();
        return false;
    }
    return false;
}

void THistorico::TBanco::Limpar(double AAgora) {
    const double hoje = SoData(AAgora);
    if (UltimaLimpeza == hoje) {
        return;
    }
    int dias = 0;
    {
        std::lock_guard l(Dono.FTrava);
        dias = Dono.FDias;
    }
    // Rows the chain's broker has not acknowledged yet stay up to a
    // month longer, and the newest row always stays: without it the
    // next row would take an id the office already holds.
    TComando c(Db,
               "DELETE FROM veiculacoes WHERE inicio < ?1 AND fim IS NOT NULL"
               " AND id < (SELECT max(id) FROM veiculacoes)"
               " AND (NOT EXISTS (SELECT 1 FROM envio) OR inicio < ?2"
               " OR id <= (SELECT ate FROM envio WHERE id = 1))");
    c.Real(1, hoje - dias);
    c.Real(2, hoje - dias - kDiasAMaisSemEnvio);
    Passo(Db, *c);
    if (const int n = sqlite3_changes(Db); n > 0) {
        GravarLogFmt("HISTORICO", "%d registro(s) com mais de %d dias apagados", n, dias);
    }
    UltimaLimpeza = hoje;
}

// At each heartbeat: the open file must still be the one at its path.
// Deleted or replaced while open (a cleaning script, a restore), every
// row since would vanish at exit: a copy of the open file is written at
// the path and the writer goes on there. What now stands at the path is
// moved aside, never deleted; while the path cannot take a file (a
// folder stands there) the writer keeps the open one and tries again.
void THistorico::TBanco::ConferirArquivo() {
    struct stat info {};
    const bool existe = ::stat(Dono.FOpcoes.Arquivo.c_str(), &info) == 0;
    if (existe && info.st_dev == Dispositivo && info.st_ino == Inode) {
        return;
    }
    if (!std::exchange(PerdaAvisada, true)) {
        GravarLogFmt("ERRO",
                     "historico: %s foi %s com o programa aberto; uma copia do historico "
                     "aberto sera gravada no lugar",
                     Dono.FOpcoes.Arquivo,
                     existe ? "substituido" : "apagado");
    }
    if (existe && !S_ISREG(info.st_mode)) {
        return;  // tried again at the next heartbeat
    }
    if (existe) {
        const std::string aparte =
            Dono.FOpcoes.Arquivo + ".substituido-" + Carimbo(Dono.FOpcoes.Agora());
        if (::rename(Dono.FOpcoes.Arquivo.c_str(), aparte.c_str()) != 0) {
            return;
        }
        GravarLogFmt("HISTORICO",
                     "o arquivo posto no lugar do historico foi guardado como %s",
                     fs::path(aparte).filename().string());
    }
    // The copy is made beside the path and renamed over it once whole;
    // the open file's journal goes with it when it closes, before the
    // copy takes the name.
    const std::string temporario = Dono.FOpcoes.Arquivo + ".copia-" + Carimbo(Dono.FOpcoes.Agora());
    sqlite3* destino = nullptr;
    bool copiado = false;
    if (sqlite3_open_v2(temporario.c_str(),
                        &destino,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK) {
        if (sqlite3_backup* copia = sqlite3_backup_init(destino, "main", Db, "main")) {
            copiado = sqlite3_backup_step(copia, -1) == SQLITE_DONE;
            copiado = sqlite3_backup_finish(copia) == SQLITE_OK && copiado;
        }
    }
    copiado = sqlite3_close_v2(destino) == SQLITE_OK && copiado;
    if (!copiado) {
        std::error_code ec;
        fs::remove(temporario, ec);
        return;
    }
    // Renamed while the old file is still open: a failed rename loses
    // nothing. Closing it then removes its journal by name, before the
    // copy has one of its own.
    std::error_code ec;
    fs::rename(temporario, Dono.FOpcoes.Arquivo, ec);
    if (ec) {
        fs::remove(temporario, ec);
        return;
    }
    Fechar();
    if (Abrir()) {
        PerdaAvisada = false;
        GravarLogFmt(
            "HISTORICO", "historico recriado em %s com tudo o que havia", Dono.FOpcoes.Arquivo);
    }
}

// Everything waiting, in order, in one transaction; false (nothing
// written) when the file refused it.
bool THistorico::TBanco::Gravar() {
    const auto linhasAntes = Linhas;
    std::map<std::uint64_t, std::int64_t> novas;
    const auto linha = [&](std::uint64_t AChave) -> std::int64_t {
        if (auto it = novas.find(AChave); it != novas.end()) {
            return it->second;
        }
        auto it = Linhas.find(AChave);
        return it != Linhas.end() ? it->second : 0;
    };
    try {
        Executar(Db, "BEGIN IMMEDIATE");
        // Ids number on past the office's mark (a file that replaced a
        // corrupt one starts there).
        std::string sqlInserir = "INSERT INTO veiculacoes (id, " + SqlNomesSemId() +
                                 ") VALUES (max(coalesce((SELECT max(id) FROM veiculacoes), 0), "
                                 "coalesce((SELECT ate FROM envio WHERE id = 1), 0)) + 1";
        for (std::size_t i = 1; i < kColunasVeiculacao.size(); ++i) {
            sqlInserir += ", ?";
        }
        TComando inserir(Db, (sqlInserir + ")").c_str());
        TComando etiquetar(Db,
                           "UPDATE veiculacoes SET titulo = ?, artista = ?, album = ?, "
                           "isrc = ? WHERE id = ?");
        TComando fechar(Db,
                        "UPDATE veiculacoes SET fim = ?, ouvido_ms = ?, motivo = ?, "
                        "locucao_ms = ? WHERE id = ?");
        TComando pulsar(Db, "INSERT OR REPLACE INTO batimento (id, hora) VALUES (1, ?)");
        TComando marcar(Db, kSqlMarca);
        double ultimoPulso = -1;
        Prontas.clear();
        for (const TOperacao& op : Pendentes) {
            const TVeiculacao& v = op.Linha;
            switch (op.Tipo) {
                case TOperacao::TTipo::Abrir:
                    sqlite3_reset(*inserir);
                    LigarColunasSemId(*inserir, 1, v);
                    Passo(Db, *inserir);
                    novas[op.Chave] = sqlite3_last_insert_rowid(Db);
                    break;
                case TOperacao::TTipo::Etiquetar:
                    if (const std::int64_t id = linha(op.Chave); id != 0) {
                        sqlite3_reset(*etiquetar);
                        etiquetar.Texto(1, v.Titulo);
                        etiquetar.Texto(2, v.Artista);
                        etiquetar.Texto(3, v.Album);
                        etiquetar.Texto(4, v.Isrc);
                        etiquetar.Inteiro(5, id);
                        Passo(Db, *etiquetar);
                    }
                    break;
                case TOperacao::TTipo::Fechar:
                    if (const std::int64_t id = linha(op.Chave); id != 0) {
                        sqlite3_reset(*fechar);
                        fechar.Real(1, *v.Fim);
                        fechar.Inteiro(2, v.OuvidoMs);
                        fechar.Texto(3, v.Motivo);
                        fechar.Inteiro(4, v.LocucaoMs);
                        fechar.Inteiro(5, id);
                        Passo(Db, *fechar);
                    }
                    novas.erase(op.Chave);
                    Linhas.erase(op.Chave);
                    break;
                case TOperacao::TTipo::Marca:
                    sqlite3_reset(*marcar);
                    marcar.Inteiro(1, v.Id);
                    Passo(Db, *marcar);
                    if (op.Pronta) {
                        Prontas.emplace_back(&op.Pronta, sqlite3_column_int64(*marcar, 0));
                    }
                    sqlite3_reset(*marcar);  // a statement still on its row blocks COMMIT
                    break;
                case TOperacao::TTipo::Pulsar:
                    sqlite3_reset(*pulsar);
                    pulsar.Real(1, v.Inicio);
                    Passo(Db, *pulsar);
                    ultimoPulso = v.Inicio;
                    break;
            }
        }
        if (ultimoPulso >= 0) {
            Limpar(ultimoPulso);
        }
        Executar(Db, "COMMIT");
        for (const auto& [pronta, marca] : Prontas) {
            (*pronta)(marca);
        }
        if (ultimoPulso >= 0) {
            Linhas.merge(novas);
            ConferirArquivo();
            return true;
        }
    } catch (const std::exception& e) {
        sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
        // The keys closed in this try are still open in the file.
        Linhas = linhasAntes;
        const auto* erro = dynamic_cast<const TErroSqlite*>(&e);
        if (erro != nullptr && Corrompido(erro->Codigo)) {
            // Rows of the old file cannot be closed in the new one.
            MoverCorrompido();
            Linhas.clear();
        }
        Avisar(e.what());
        Fechar();
        return false;
    }
    Linhas.merge(novas);
    return true;
}

void THistorico::Trabalhar(std::stop_token AParar) {
    TBanco b(*this);
    while (true) {
        std::deque<TOperacao> lote;
        {
            std::unique_lock l(FTrava);
            const auto pronto = [&] { return !FFila.empty() || AParar.stop_requested(); };
            if (b.Pendentes.empty()) {
                FSinal.wait(l, AParar, pronto);
            } else {
                FSinal.wait_until(l, AParar, b.ProximaTentativa, pronto);
            }
            lote.swap(FFila);
            FEmTrabalho = lote.size();
        }
        for (auto& op : lote) {
            b.Pendentes.push_back(std::move(op));
        }
        while (b.Pendentes.size() > kMaxPendentes) {
            b.Pendentes.pop_front();
        }
        if (!b.Pendentes.empty() && (lote.size() > 0 || TRelogioSt::now() >= b.ProximaTentativa ||
                                     AParar.stop_requested())) {
            if (b.Db == nullptr && (TRelogioSt::now() >= b.ProximaTentativa || !b.ErroAvisado)) {
                b.Abrir();
            }
            if (b.Db != nullptr && b.Gravar()) {
                if (std::exchange(b.ErroAvisado, false)) {
                    GravarLogFmt("HISTORICO",
                                 "gravando de novo em %s (%d operacao(oes) esperavam)",
                                 FOpcoes.Arquivo,
                                 b.Pendentes.size());
                }
                b.Pendentes.clear();
            }
        }
        FPendentesGravacao = b.Pendentes.size();
        {
            std::lock_guard l(FTrava);
            FEmTrabalho = 0;
        }
        FVazio.notify_all();
        if (AParar.stop_requested()) {
            std::lock_guard l(FTrava);
            if (FFila.empty()) {
                break;
            }
        }
    }
}

namespace {

// A read-only connection (read-write on request, never creating the file);
// none when the file does not exist yet.
struct TLeitura {
    sqlite3* Db = nullptr;
    explicit TLeitura(const std::string& AArquivo, int AVersao = 2, bool AEscrita = false) {
        std::error_code ec;
        if (!fs::exists(AArquivo, ec)) {
            return;
        }
        const int rc = sqlite3_open_v2(
            AArquivo.c_str(),
            &Db,
            (AEscrita ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX,
            nullptr);
        if (rc != SQLITE_OK) {
            const std::string erro = Db != nullptr ? sqlite3_errmsg(Db) : sqlite3_errstr(rc);
            sqlite3_close_v2(Db);
            throw std::runtime_error(erro);
        }
        sqlite3_busy_timeout(Db, 2000);
        if (VersaoDe(Db) < AVersao) {
            // A file the writer has not migrated yet has no campaigns.
            sqlite3_close_v2(Db);
            Db = nullptr;
            throw std::runtime_error("o historico ainda nao foi atualizado por esta versao");
        }
    }
    ~TLeitura() { sqlite3_close_v2(Db); }
    TLeitura(const TLeitura&) = delete;
    TLeitura& operator=(const TLeitura&) = delete;
};

// The columns LerColunas reads; a file not yet migrated by the writer (a
// report run while the programme is closed) lacks the newer ones.
std::string ColunasLinha(sqlite3* ADb) {
    return SqlListaColunas(false, VersaoDe(ADb));
}

}  // namespace

std::vector<TVeiculacao> ConsultarHistorico(const std::string& AArquivo,
                                            const TFiltroHistorico& AFiltro) {
    std::vector<TVeiculacao> r;
    TLeitura banco(AArquivo);
    if (banco.Db == nullptr) {
        return r;
    }
    std::string sql =
        "SELECT " + ColunasLinha(banco.Db) + " FROM veiculacoes WHERE inicio >= ? AND inicio < ?";
    sql += SqlGrupo(AFiltro.Grupo);
    if (!AFiltro.Campanha.empty()) {
        sql += " AND campanha = ?";
    }
    sql += " ORDER BY inicio, id";
    TComando c(banco.Db, sql.c_str());
    c.Real(1, AFiltro.De > 0 ? SoData(AFiltro.De) : -1e9);
    c.Real(2, AFiltro.Ate > 0 ? SoData(AFiltro.Ate) + 1 : 1e9);
    if (!AFiltro.Campanha.empty()) {
        c.Texto(3, AFiltro.Campanha);
    }
    int rc = 0;
    while ((rc = sqlite3_step(*c)) == SQLITE_ROW) {
        r.push_back(LerColunas(*c, 0));
    }
    if (rc != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errmsg(banco.Db));
    }
    return r;
}

std::vector<TVeiculacao> LinhasParaEnviar(const std::string& AArquivo,
                                          std::int64_t ADepoisDe,
                                          std::size_t ALimite) {
    std::vector<TVeiculacao> r;
    TLeitura banco(AArquivo, 3);
    if (banco.Db == nullptr) {
        return r;
    }
    const std::string sql =
        "SELECT " + ColunasLinha(banco.Db) + " FROM veiculacoes WHERE id > ? ORDER BY id LIMIT ?";
    TComando c(banco.Db, sql.c_str());
    c.Inteiro(1, ADepoisDe);
    c.Inteiro(2, static_cast<std::int64_t>(ALimite));
    int rc = 0;
    while ((rc = sqlite3_step(*c)) == SQLITE_ROW) {
        TVeiculacao v = LerColunas(*c, 0);
        if (!v.Fim) {
            break;  // in order: nothing after a row still on air
        }
        r.push_back(std::move(v));
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(banco.Db));
    }
    return r;
}

std::int64_t LerMarcaEnvio(const std::string& AArquivo) {
    TLeitura banco(AArquivo, 3);
    if (banco.Db == nullptr) {
        return 0;
    }
    TComando c(banco.Db, "SELECT ate FROM envio WHERE id = 1");
    return sqlite3_step(*c) == SQLITE_ROW ? sqlite3_column_int64(*c, 0) : 0;
}

std::int64_t GravarMarcaEnvioSemEscritor(const std::string& AArquivo, std::int64_t AAte) {
    TLeitura banco(AArquivo, 3, true);
    if (banco.Db == nullptr) {
        throw std::runtime_error("historico inexistente");
    }
    TComando c(banco.Db, kSqlMarca);
    c.Inteiro(1, AAte);
    if (sqlite3_step(*c) != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(banco.Db));
    }
    return sqlite3_column_int64(*c, 0);
}

std::map<std::string, std::vector<double>> ContarDesde(const std::string& AArquivo, double ADesde) {
    std::map<std::string, std::vector<double>> r;
    TLeitura banco(AArquivo);
    if (banco.Db == nullptr) {
        return r;
    }
    TComando c(banco.Db,
               "SELECT tipo, arquivo, inicio FROM veiculacoes WHERE inicio >= ? AND tipo IN "
               "('propaganda', 'mensagem') AND motivo <> 'erro de leitura' ORDER BY inicio");
    c.Real(1, ADesde);
    while (sqlite3_step(*c) == SQLITE_ROW) {
        r[Texto(*c, 0) + ":" + Texto(*c, 1)].push_back(sqlite3_column_double(*c, 2));
    }
    return r;
}

}  // namespace ljsn
