/*
 * Runs the office side of a shop network. An MQTT client takes in each shop's play history, state
 * and online flag, and a writer thread stores them in batches in central.db (SQLite). Receber only
 * filters messages and queues them under FTravaFila. Escrever waits for a batch and hands it to
 * Gravar, which inserts the rows in one transaction, moves each shop's gap-free mark through
 * AvancarMarca and, after the commit, tells each shop up to which id the office holds everything.
 * Iniciar must run first: it opens and migrates the file, loads the marks, and starts the writer
 * before the client. The free functions read the same file read-only for tools.
 */
#include "cadeia/escritorio/uCentral.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include <sqlite3.h>

#include "cadeia/uProtocolo.h"
#include "comum/uArquivoTexto.h"
#include "comum/uIni.h"
#include "comum/uJson.h"
#include "comum/uTexto.h"
#include "plataforma/uConfiguracoes.h"
#include "plataforma/uLog.h"

namespace ljsn {

namespace fs = std::filesystem;

namespace {

// Plays are keyed by shop and the shop's own id, so a row sent twice lands once. lojas keeps one
// row per shop with its online flag, state and times. WAL lets the read-only tools read while the
// writer writes.
std::string Esquema() {
    return "PRAGMA journal_mode = WAL;"
           "PRAGMA synchronous = NORMAL;"
           "CREATE TABLE IF NOT EXISTS veiculacoes ("
           " loja TEXT NOT NULL,"
           " id INTEGER NOT NULL, " +
           SqlColunasIniciais(true) +
           ", recebido REAL NOT NULL,"
           " PRIMARY KEY (loja, id));"
           "CREATE INDEX IF NOT EXISTS veiculacoes_inicio ON veiculacoes(inicio);"
           "CREATE TABLE IF NOT EXISTS lojas ("
           " loja TEXT PRIMARY KEY,"
           " online INTEGER NOT NULL DEFAULT 0,"
           " desde REAL NOT NULL DEFAULT 0,"
           " estado TEXT NOT NULL DEFAULT '',"
           " visto REAL NOT NULL DEFAULT 0);";
}

// Each version's changes, applied in order from the file's user_version;
// the row's own columns come from the table that defines them.
std::string Migracao(int AVersao) {
    // Builds the step to version AVersao: the row's new columns first, then the changes to this
    // file's own tables.
    std::string sql = SqlColunasAcrescentadas(true, AVersao);
    if (AVersao == 1) {
        // The row before each row and the office's marks.
        sql +=
            "ALTER TABLE veiculacoes ADD COLUMN apos INTEGER;"
            "CREATE TABLE IF NOT EXISTS marcas (loja TEXT PRIMARY KEY, ate INTEGER NOT NULL);";
    }
    return sql;
}
// The schema version this code writes. Iniciar migrates a file step by step up to it, tracking
// progress through user_version.
constexpr int kVersaoCentral = 1;

// Owns one prepared statement and finalizes it on scope exit. A failed prepare or step throws with
// SQLite's message, so a caller inside a transaction falls into its rollback.
class TComando {
  public:
    TComando(sqlite3* ABanco, const char* ASql) : FBanco(ABanco) {
        if (sqlite3_prepare_v2(ABanco, ASql, -1, &FComando, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(ABanco));
        }
    }
    ~TComando() { sqlite3_finalize(FComando); }
    TComando(const TComando&) = delete;
    TComando& operator=(const TComando&) = delete;
    TComando& Texto(int AI, const std::string& AV) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go away before the step.
        sqlite3_bind_text(FComando, AI, AV.data(), static_cast<int>(AV.size()), SQLITE_TRANSIENT);
        return *this;
    }
    TComando& Real(int AI, double AV) {
        sqlite3_bind_double(FComando, AI, AV);
        return *this;
    }
    TComando& Inteiro(int AI, std::int64_t AV) {
        sqlite3_bind_int64(FComando, AI, AV);
        return *this;
    }
    // Returns SQLITE_ROW or SQLITE_DONE. Any other code throws, including SQLITE_BUSY once the
    // busy timeout has run out.
    int Passo() {
        const int rc = sqlite3_step(FComando);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(FBanco));
        }
        return rc;
    }
    sqlite3_stmt* operator*() const { return FComando; }

  private:
    sqlite3* FBanco;
    sqlite3_stmt* FComando = nullptr;
};

// A NULL column reads as an empty string.
std::string Coluna(sqlite3_stmt* AC, int AI) {
    const auto* t = sqlite3_column_text(AC, AI);
    return t != nullptr ? std::string(reinterpret_cast<const char*>(t)) : std::string();
}

// Opens a file for reading only. A missing file gives nullptr, so readers return empty results
// rather than creating a database. A file that exists but fails to open throws. Readers wait up to
// 2 s for a busy file.
sqlite3* AbrirLeitura(const std::string& AArquivo) {
    std::error_code ec;
    if (!fs::exists(AArquivo, ec)) {
        return nullptr;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(AArquivo.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const std::string erro = db != nullptr ? sqlite3_errmsg(db) : "sem memoria";
        sqlite3_close_v2(db);
        throw std::runtime_error(erro);
    }
    sqlite3_busy_timeout(db, 2000);
    return db;
}

// A file the collector has not migrated yet (read by a tool) lacks the
// newer columns.
bool TemColuna(sqlite3* ADb, const char* ATabela, const char* AColuna) {
    // Gives non-OK when either the table or the column is missing.
    return sqlite3_table_column_metadata(
               ADb, nullptr, ATabela, AColuna, nullptr, nullptr, nullptr, nullptr, nullptr) ==
           SQLITE_OK;
}

// Closes the handle on every exit path, including a throw from a statement. Closing a null handle
// does nothing in SQLite.
struct TFechar {
    sqlite3* Db;
    ~TFechar() { sqlite3_close_v2(Db); }
};

}  // namespace

// Turns one message body into a play row, or nullopt when the row is unreadable or fails the
// checks below. When AApos and AMarca are given, they receive the row before it and the shop's
// mark.
std::optional<TVeiculacao> LinhaDoHistorico(const std::string& ACorpo,
                                            std::int64_t* AApos,
                                            std::int64_t* AMarca) {
    const TJson j = TJson::parse(ACorpo, nullptr, false);
    std::optional<TVeiculacao> linha = VeiculacaoDoJson(j);
    if (!linha) {
        return std::nullopt;
    }
    TVeiculacao& v = *linha;
    // Days since 1899-12-30: a play from 2000 to 2200 that lasted under a
    // day, and an id a shop can reach (well inside what a JSON number holds
    // exactly).
    constexpr double kDia2000 = 36526;
    constexpr double kDia2200 = 109575;
    constexpr std::int64_t kMaiorId = 1'000'000'000'000;
    const auto dia = [&](double AValor) { return AValor >= kDia2000 && AValor <= kDia2200; };
    // For example, id 57 with start 45000.90 and end 45001.10 passes, being 0.2 days apart. An end
    // 1.5 days after the start, an id of 0, or an empty type rejects the row.
    if (v.Id <= 0 || v.Id > kMaiorId || v.Tipo.empty() || !dia(v.Inicio) || !dia(*v.Fim) ||
        std::abs(*v.Fim - v.Inicio) > 1) {
        return std::nullopt;
    }
    // A negative LocucaoMs is stored as 0.
    v.LocucaoMs = std::max(0, v.LocucaoMs);
    // The row before it and the shop's mark are below the row's own id.
    const auto anterior = [&](const char* AChave, std::int64_t APadrao) {
        const auto it = j.find(AChave);
        return it != j.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0 &&
                       it->get<std::int64_t>() < v.Id
                   ? it->get<std::int64_t>()
                   : APadrao;
    };
    if (AApos != nullptr) {
        *AApos = anterior("apos", -1);
    }
    if (AMarca != nullptr) {
        *AMarca = anterior("marca", 0);
    }
    return linha;
}

std::string CaminhoCentral(const std::string& APasta) {
    return (fs::path(APasta) / "central.db").string();
}

// Reads central.ini's [Rede] section. It throws when the file cannot be read, when Servidor is
// blank, when the network name is invalid, or when Porta is outside 0..65535. A missing or
// non-numeric Porta reads as 0 through atoi. Servidor, CA and Rede are trimmed, while user names
// and passwords are taken exactly as written.
TConfigCentral LerConfigCentral(const std::string& APasta) {
    const std::string arquivo = (fs::path(APasta) / "central.ini").string();
    const auto texto = LerArquivoTexto(arquivo);
    if (!texto) {
        throw std::runtime_error("nao foi possivel ler " + arquivo);
    }
    const TArquivoIni ini = TArquivoIni::Interpretar(*texto);
    TConfigCentral c;
    c.Conexao.Servidor = Aparar(ini.Ler("Rede", "Servidor").value_or(""));
    c.Conexao.Porta = std::atoi(ini.Ler("Rede", "Porta").value_or("0").c_str());
    c.Conexao.Usuario = ini.Ler("Rede", "Usuario").value_or("");
    c.Conexao.Senha = ini.Ler("Rede", "Senha").value_or("");
    c.Conexao.CA = Aparar(ini.Ler("Rede", "CA").value_or(""));
    c.Rede = Aparar(ini.Ler("Rede", "Rede").value_or(""));
    c.UsuarioFerramentas = ini.Ler("Rede", "UsuarioFerramentas").value_or("");
    c.SenhaFerramentas = ini.Ler("Rede", "SenhaFerramentas").value_or("");
    if (c.Conexao.Servidor.empty() || !NomeDeRedeValido(c.Rede)) {
        throw std::runtime_error(arquivo + ": [Rede] precisa de Servidor e Rede");
    }
    if (c.Conexao.Porta < 0 || c.Conexao.Porta > 65535) {
        throw std::runtime_error(arquivo + ": Porta invalida");
    }
    return c;
}

// Tools get their own user and password when UsuarioFerramentas is set, and the office's
// otherwise.
TConexaoMqtt TConfigCentral::ConexaoFerramentas() const {
    TConexaoMqtt c = Conexao;
    if (!UsuarioFerramentas.empty()) {
        c.Usuario = UsuarioFerramentas;
        c.Senha = SenhaFerramentas;
    }
    return c;
}

TCentral::TCentral(TConfigCentral AConfig, std::string APasta, std::function<double()> AAgora)
    : FConfig(std::move(AConfig)), FPasta(std::move(APasta)), FAgora(std::move(AAgora)) {}

TCentral::~TCentral() {
    // The writer stores what is queued and says so while the client still
    // runs; what arrives after that is not acknowledged, so the shops send
    // it again.
    FEscritor.request_stop();
    if (FEscritor.joinable()) {
        FEscritor.join();
    }
    // "0" on the office topic is published only while the session is counted as connected.
    if (FCliente && FConectada) {
        FCliente->Publicar("ljsn/" + FConfig.Rede + "/todas/escritorio", "0", 1, true);
    }
    FCliente.reset();  // joins the network thread before the file closes
    // The file is closed last, after every thread that writes to it has stopped.
    sqlite3_close_v2(FBanco);
}

unsigned TCentral::Tentativas() const {
    return FCliente ? FCliente->Tentativas() : 0;
}

unsigned TCentral::Publicacoes() const {
    return FCliente ? FCliente->Publicacoes() : 0;
}

// Returns an error text when the file cannot be opened, created or migrated; otherwise it returns
// the client's own start result.
std::string TCentral::Iniciar() {
    std::error_code ec;
    fs::create_directories(FPasta, ec);
    if (sqlite3_open_v2(CaminhoCentral(FPasta).c_str(),
                        &FBanco,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        return "nao foi possivel abrir " + CaminhoCentral(FPasta);
    }
    // The writer waits up to 5 s while another connection holds a lock, before a statement fails.
    sqlite3_busy_timeout(FBanco, 5000);
    const auto executar = [this](const std::string& ASql) -> std::string {
        char* erro = nullptr;
        if (sqlite3_exec(FBanco, ASql.c_str(), nullptr, nullptr, &erro) != SQLITE_OK) {
            std::string r = erro != nullptr ? erro : "erro";
            sqlite3_free(erro);
            return CaminhoCentral(FPasta) + ": " + r;
        }
        return {};
    };
    if (std::string erro = executar(Esquema()); !erro.empty()) {
        return erro;
    }
    int versao = 0;
    {
        TComando c(FBanco, "PRAGMA user_version");
        if (c.Passo() == SQLITE_ROW) {
            versao = sqlite3_column_int(*c, 0);
        }
    }
    // Each step runs in its own transaction together with its user_version. A failed step is
    // rolled back, and the next start retries from the last version that committed. For example, a
    // new file at version 0 runs Migracao(1) and ends at 1.
    for (int v = versao; v < kVersaoCentral; ++v) {
        if (std::string erro = executar("BEGIN;" + Migracao(v + 1) + "PRAGMA user_version = " +
                                        std::to_string(v + 1) + ";COMMIT;");
            !erro.empty()) {
            executar("ROLLBACK");
            return erro;
        }
    }
    {
        // Loads the marks already stored, so AvancarMarca continues from them.
        TComando c(FBanco, "SELECT loja, ate FROM marcas");
        while (c.Passo() == SQLITE_ROW) {
            FMarcas[Coluna(*c, 0)] = sqlite3_column_int64(*c, 1);
        }
    }
    TConexaoMqtt c = FConfig.Conexao;
    c.IdCliente = "ljsn-central-" + FConfig.Rede;
    c.SessaoLimpa = false;  // the broker keeps what came while we were away
    // The shops send again what the office may have missed when it comes
    // back; its will says when it is away.
    const std::string escritorio = "ljsn/" + FConfig.Rede + "/todas/escritorio";
    c.TopicoVontade = escritorio;
    c.Vontade = "0";
    TClienteMqtt::TEventos eventos;
    const std::string rede = FConfig.Rede;
    // Connected counts once the broker has taken every subscription: rows
    // published before that would not reach this session.
    eventos.Conexao = [this, rede](bool AConectado, const std::string& AMotivo) {
        if (AConectado) {
            // The count starts again on every connect, since a reconnect subscribes anew. The +
            // takes every shop's topic of each type, and a refused subscription still counts
            // toward the three.
            FAssinaturas = 0;
            for (const char* t : {"historico", "estado", "online"}) {
                FCliente->Assinar("ljsn/" + rede + "/+/" + t, 1);
            }
        } else if (FConectada.exchange(false)) {
            GravarLogFmt("REDE", "central desconectada: %s", AMotivo);
        }
    };
    eventos.Assinado = [this, escritorio](bool ARecusada) {
        if (ARecusada) {
            GravarLog("REDE", "o servidor recusou uma assinatura da central (ACL)");
        }
        // The third answer marks the office as connected, once per session, and publishes "1" on
        // the office topic, where the will would leave "0".
        if (++FAssinaturas == 3 && !FConectada.exchange(true)) {
            GravarLog("REDE", "central conectada");
            FCliente->Publicar(escritorio, "1", 1, true);
        }
    };
    eventos.Mensagem = [this](const std::string& ATopico, const std::string& ACorpo) {
        Receber(ATopico, ACorpo);
    };
    FCliente = std::make_unique<TClienteMqtt>(c, std::move(eventos));
    // The writer is already running before the client can deliver anything.
    FEscritor = std::jthread([this](std::stop_token AParar) { Escrever(AParar); });
    return FCliente->Iniciar();
}

// Filters by topic shape. For example, "ljsn/net1/loja7/historico" splits into four parts, with
// loja7 as the shop and historico as the type. A topic of any other length, or an invalid shop
// name, is dropped.
void TCentral::Receber(const std::string& ATopico, const std::string& ACorpo) {
    // ljsn/<rede>/<loja>/<tipo>
    const auto partes = Dividir(ATopico, "/");
    if (partes.size() != 4 || !NomeDeRedeValido(partes[2])) {
        return;
    }
    TOperacao op;
    op.Loja = partes[2];
    op.Tipo = partes[3];
    // A body over kMaxCorpoRede is logged and dropped before any parsing.
    if (ACorpo.size() > kMaxCorpoRede) {
        GravarLogFmt("REDE", "%s grande demais, ignorado", ATopico);
        return;
    }
    // The time of receipt, later stored as recebido, desde or visto.
    op.Agora = FAgora();
    // Read on the writer's thread: this one only takes the messages in.
    if (op.Tipo == "online") {
        if (ACorpo != "0" && ACorpo != "1") {
            return;
        }
    } else if (op.Tipo != "historico" && op.Tipo != "estado") {
        return;
    }
    op.Corpo = ACorpo;
    {
        std::lock_guard l(FTravaFila);
        FFila.push_back(std::move(op));
    }
    FSinalFila.notify_all();
}

// Loops until it is stopped with an empty queue. After a stop, the waits return at once, so
// whatever is left is still written in batches before returning.
void TCentral::Escrever(std::stop_token AParar) {
    std::vector<TOperacao> lote;
    for (;;) {
        {
            std::unique_lock l(FTravaFila);
            FSinalFila.wait(l, AParar, [this] { return !FFila.empty(); });
            if (FFila.empty()) {
                return;  // stopped with nothing left
            }
            // A batch closes 50 ms after its first row or at 1 000 rows; a
            // stop closes it at once.
            const auto prazo = std::chrono::steady_clock::now() + kEsperaLote;
            FSinalFila.wait_until(l, AParar, prazo, [this] { return FFila.size() >= kLoteMaximo; });
            // Takes at most kLoteMaximo rows, and the rest waits for the next turn. Writing
            // happens outside FTravaFila, so Receber never waits on the disk.
            const std::size_t n = std::min(FFila.size(), kLoteMaximo);
            lote.assign(std::make_move_iterator(FFila.begin()),
                        std::make_move_iterator(FFila.begin() + static_cast<std::ptrdiff_t>(n)));
            FFila.erase(FFila.begin(), FFila.begin() + static_cast<std::ptrdiff_t>(n));
        }
        Gravar(lote);
        lote.clear();
    }
}

// Writes a batch in one transaction. BEGIN IMMEDIATE takes the write lock up front. A row that
// fails the checks is logged and skipped without failing the batch, while any SQLite error rolls
// back the whole batch.
void TCentral::Gravar(std::vector<TOperacao>& AOps) {
    // The shops with rows in the batch, and the highest mark each said.
    std::map<std::string, std::int64_t> lojas;
    std::map<std::string, std::int64_t> marcas;
    std::size_t novas = 0;
    std::size_t repetidas = 0;
    try {
        TComando inicio(FBanco, "BEGIN IMMEDIATE");
        inicio.Passo();
        // loja, the row's columns in table order, recebido, apos.
        std::string sqlLinha = "INSERT OR IGNORE INTO veiculacoes (loja, id, " + SqlNomesSemId() +
                               ", recebido, apos) "
                               "VALUES (?, ?";
        for (std::size_t i = 1; i < kColunasVeiculacao.size(); ++i) {
            sqlLinha += ", ?";
        }
        // Placeholders run as follows: loja is 1, id is 2, the other columns start at 3, then
        // recebido and apos follow. With 10 columns in kColunasVeiculacao, that is 3..11, recebido
        // 12 and apos 13, which is size + 2 and size + 3.
        TComando linha(FBanco, (sqlLinha + ", ?, ?)").c_str());
        const int kColunaRecebido = static_cast<int>(kColunasVeiculacao.size()) + 2;
        // desde changes only when the flag flips, so a shop saying "1" twice keeps the time of the
        // first. visto always takes the newest time.
        TComando online(FBanco,
                        "INSERT INTO lojas (loja, online, desde, visto) VALUES (?, ?, ?, ?) "
                        "ON CONFLICT(loja) DO UPDATE SET desde = CASE WHEN online = "
                        "excluded.online THEN desde ELSE excluded.desde END, online = "
                        "excluded.online, visto = excluded.visto");
        // The state body is stored as received, replacing the previous one; it is only checked to
        // be a JSON object.
        TComando estado(FBanco,
                        "INSERT INTO lojas (loja, estado, visto) VALUES (?, ?, ?) "
                        "ON CONFLICT(loja) DO UPDATE SET estado = excluded.estado, "
                        "visto = excluded.visto");
        for (TOperacao& op : AOps) {
            if (op.Tipo == "historico") {
                op.Linha = LinhaDoHistorico(op.Corpo, &op.Apos, &op.Marca);
                if (!op.Linha) {
                    GravarLogFmt("REDE", "linha de historico invalida de %s, ignorada", op.Loja);
                    continue;
                }
            } else if (op.Tipo == "estado" && !TJson::parse(op.Corpo, nullptr, false).is_object()) {
                GravarLogFmt("REDE", "estado invalido de %s, ignorado", op.Loja);
                continue;
            }
            if (op.Linha) {
                const TVeiculacao& v = *op.Linha;
                // The statement is reset before each reuse, and every slot is bound again, apos
                // included, so no value from an earlier row remains.
                sqlite3_reset(*linha);
                linha.Texto(1, op.Loja).Inteiro(2, v.Id);
                LigarColunasSemId(*linha, 3, v);
                linha.Real(kColunaRecebido, op.Agora);
                if (op.Apos >= 0) {
                    linha.Inteiro(kColunaRecebido + 1, op.Apos);
                } else {
                    sqlite3_bind_null(*linha, kColunaRecebido + 1);
                }
                linha.Passo();
                // INSERT OR IGNORE leaves a known (loja, id) untouched, and sqlite3_changes tells
                // a new row from a repeat.
                ++(sqlite3_changes(FBanco) > 0 ? novas : repetidas);
                // Repeats count here too, so a shop that only resent known rows still gets an
                // answer.
                marcas[op.Loja] = std::max(marcas[op.Loja], op.Marca);
            } else if (op.Tipo == "online") {
                sqlite3_reset(*online);
                online.Texto(1, op.Loja).Inteiro(2, op.Corpo == "1" ? 1 : 0);
                online.Real(3, op.Agora).Real(4, op.Agora);
                online.Passo();
            } else {
                sqlite3_reset(*estado);
                estado.Texto(1, op.Loja).Texto(2, op.Corpo).Real(3, op.Agora);
                estado.Passo();
            }
        }
        // Marks move inside the transaction, so a later failure also rolls back their rows in
        // marcas.
        for (const auto& [loja, marca] : marcas) {
            lojas[loja] = AvancarMarca(loja, marca);
        }
        TComando fim(FBanco, "COMMIT");
        fim.Passo();
    } catch (const std::exception& e) {
        // Nothing of the batch is kept and no mark moves: the shops send
        // the rows again.
        sqlite3_exec(FBanco, "ROLLBACK", nullptr, nullptr, nullptr);
        // AvancarMarca may already have moved the in-memory marks of this batch, so they are read
        // again from the file to match what the rollback left.
        FMarcas.clear();
        try {
            TComando c(FBanco, "SELECT loja, ate FROM marcas");
            while (c.Passo() == SQLITE_ROW) {
                FMarcas[Coluna(*c, 0)] = sqlite3_column_int64(*c, 1);
            }
        } catch (const std::exception&) {
            // Read again from nothing: the marks only run on from the rows.
        }
        GravarLogFmt("ERRO", "central: %s", e.what());
        return;
    }
    // The counters grow only for committed batches.
    FNovas += novas;
    FRepetidas += repetidas;
    ++FTransacoes;
    // Said after the commit, and again for a shop that only sent rows the
    // office had (its last word may have been lost).
    for (const auto& [loja, ate] : lojas) {
        if (FCliente) {
            FCliente->Publicar(TopicoLoja(FConfig.Rede, loja) + "recebido",
                               "{\"ate\":" + std::to_string(ate) + "}",
                               1,
                               true);
        }
    }
}

// Starts from the larger of the stored mark and the shop's mark. It then walks the shop's later
// rows in id order while each one names a row before it that is no higher than the current mark.
// For example, from 5, rows 6 (apos 5), 7 (apos 6) and 9 (apos 8) move it to 7; row 9 stops the
// walk because 8 is above 7. A row without apos stops it too. The mark never falls below the
// stored one.
std::int64_t TCentral::AvancarMarca(const std::string& ALoja, std::int64_t AMarcaDaLoja) {
    std::int64_t& marca = FMarcas[ALoja];
    const std::int64_t antes = marca;
    // The shop's own mark was said by an office before (a restored
    // central.db): it is not asked for again.
    std::int64_t ate = std::max(marca, AMarcaDaLoja);
    TComando c(FBanco, "SELECT id, apos FROM veiculacoes WHERE loja = ? AND id > ? ORDER BY id");
    c.Texto(1, ALoja).Inteiro(2, ate);
    // Each row names the one before it: the mark runs on while no row is
    // missing in between.
    while (c.Passo() == SQLITE_ROW) {
        if (sqlite3_column_type(*c, 1) == SQLITE_NULL || sqlite3_column_int64(*c, 1) > ate) {
            break;
        }
        ate = sqlite3_column_int64(*c, 0);
    }
    if (ate != antes) {
        TComando g(FBanco,
                   "INSERT INTO marcas (loja, ate) VALUES (?, ?) ON CONFLICT(loja) DO UPDATE SET "
                   "ate = excluded.ate");
        g.Texto(1, ALoja).Inteiro(2, ate);
        g.Passo();
        // The map entry, a reference into FMarcas, changes only after the write to the file
        // succeeded.
        marca = ate;
    }
    return ate;
}

// An absent file, or one without the marcas table or its ate column, gives an empty map.
std::map<std::string, std::int64_t> LerMarcasCentral(const std::string& AArquivo) {
    std::map<std::string, std::int64_t> r;
    TFechar banco{AbrirLeitura(AArquivo)};
    if (banco.Db == nullptr) {
        return r;
    }
    if (!TemColuna(banco.Db, "marcas", "ate")) {
        return r;
    }
    TComando c(banco.Db, "SELECT loja, ate FROM marcas");
    while (c.Passo() == SQLITE_ROW) {
        r[Coluna(*c, 0)] = sqlite3_column_int64(*c, 1);
    }
    return r;
}

// Returns one entry per shop, in name order, and is empty when the file is absent.
std::vector<TLojaCentral> LerLojas(const std::string& AArquivo) {
    std::vector<TLojaCentral> r;
    TFechar banco{AbrirLeitura(AArquivo)};
    if (banco.Db == nullptr) {
        return r;
    }
    TComando c(banco.Db, "SELECT loja, online, desde, estado, visto FROM lojas ORDER BY loja");
    while (c.Passo() == SQLITE_ROW) {
        TLojaCentral l;
        l.Loja = Coluna(*c, 0);
        l.Online = sqlite3_column_int(*c, 1) != 0;
        l.Desde = sqlite3_column_double(*c, 2);
        l.Estado = Coluna(*c, 3);
        l.Visto = sqlite3_column_double(*c, 4);
        r.push_back(std::move(l));
    }
    return r;
}

// Returns the rows of one shop, or of all shops when ALoja is empty or "todas". The rows fall
// within the filter's day range and campaign, ordered by start, shop and id.
std::vector<TVeiculacaoLoja> ConsultarCentral(const std::string& AArquivo,
                                              const TFiltroHistorico& AFiltro,
                                              const std::string& ALoja) {
    std::vector<TVeiculacaoLoja> r;
    TFechar banco{AbrirLeitura(AArquivo)};
    if (banco.Db == nullptr) {
        return r;
    }
    // The columns come from the file's own version, so a file not yet migrated is read without the
    // newer ones.
    int versao = 0;
    {
        TComando v(banco.Db, "PRAGMA user_version");
        if (v.Passo() == SQLITE_ROW) {
            versao = sqlite3_column_int(*v, 0);
        }
    }
    std::string sql = "SELECT loja, " + SqlListaColunas(true, versao) +
                      " FROM veiculacoes WHERE inicio >= ? AND inicio < ?" +
                      SqlGrupo(AFiltro.Grupo);
    const bool todas = ALoja.empty() || ALoja == "todas";
    // ?3 and ?4 always appear, so they are bound the same way in both cases. With no filter, they
    // compare the bound empty text with '' and match every row.
    sql += AFiltro.Campanha.empty() ? " AND ?3 = ''" : " AND campanha = ?3";
    sql += todas ? " AND ?4 = ''" : " AND loja = ?4";
    sql += " ORDER BY inicio, loja, id";
    TComando c(banco.Db, sql.c_str());
    // Bounds are whole days: from De's day start up to the day after Ate. So De 45000.7 and Ate
    // 45002.3 select starts from 45000 up to, but not including, 45003. A zero or negative bound
    // leaves that side open at ±1e9.
    c.Real(1, AFiltro.De > 0 ? std::floor(AFiltro.De) : -1e9);
    c.Real(2, AFiltro.Ate > 0 ? std::floor(AFiltro.Ate) + 1 : 1e9);
    c.Texto(3, AFiltro.Campanha).Texto(4, todas ? std::string() : ALoja);
    while (c.Passo() == SQLITE_ROW) {
        TVeiculacaoLoja l;
        l.Loja = Coluna(*c, 0);
        l.Linha = LerColunas(*c, 1);
        // The shop read from the loja column is also set on the row itself.
        l.Linha.Loja = l.Loja;
        r.push_back(std::move(l));
    }
    return r;
}

}  // namespace ljsn
