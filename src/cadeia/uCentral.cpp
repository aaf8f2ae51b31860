/*
 * Stores the ledger rows, state reports and online flags that shops publish over MQTT in one
 * SQLite file, and reads that file back for the office's reports. TCentral::Iniciar opens the
 * file, applies the schema and starts a client. The client's connection callback subscribes to
 * three topic patterns. Receber then runs on the client's thread for each message: it checks the
 * message (LinhaDoHistorico for rows) and writes it while holding FTrava. LerLojas and
 * ConsultarCentral open the same file read-only on a connection of their own, and the WAL journal
 * lets them read while the collector writes.
 */
#include "cadeia/uCentral.h"

#include <cmath>
#include <filesystem>
#include <stdexcept>

#include <sqlite3.h>

#include "ambiente/uLog.h"
#include "cadeia/uLojaRede.h"
#include "comum/uArquivoTexto.h"
#include "comum/uIni.h"
#include "comum/uJson.h"
#include "comum/uTexto.h"

namespace ljsn {

namespace fs = std::filesystem;

namespace {

// Run as one batch by sqlite3_exec at each start, and the IF NOT EXISTS clauses make repeats
// harmless. The primary key (loja, id) is what makes Receber ignore a row a shop sends twice. The
// index on inicio serves the date range in ConsultarCentral. In lojas, desde is when the online
// flag last changed and visto is when anything was last heard from the shop.
constexpr const char* kEsquema =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "CREATE TABLE IF NOT EXISTS veiculacoes ("
    " loja TEXT NOT NULL,"
    " id INTEGER NOT NULL,"
    " tipo TEXT NOT NULL,"
    " arquivo TEXT NOT NULL,"
    " campanha TEXT NOT NULL DEFAULT '',"
    " inicio REAL NOT NULL,"
    " fim REAL,"
    " duracao_ms INTEGER NOT NULL DEFAULT -1,"
    " ouvido_ms INTEGER NOT NULL DEFAULT 0,"
    " motivo TEXT NOT NULL DEFAULT '',"
    " ganho_db REAL NOT NULL DEFAULT 0,"
    " volume INTEGER NOT NULL DEFAULT 0,"
    " titulo TEXT NOT NULL DEFAULT '',"
    " artista TEXT NOT NULL DEFAULT '',"
    " album TEXT NOT NULL DEFAULT '',"
    " isrc TEXT NOT NULL DEFAULT '',"
    " recebido REAL NOT NULL,"
    " PRIMARY KEY (loja, id));"
    "CREATE INDEX IF NOT EXISTS veiculacoes_inicio ON veiculacoes(inicio);"
    "CREATE TABLE IF NOT EXISTS lojas ("
    " loja TEXT PRIMARY KEY,"
    " online INTEGER NOT NULL DEFAULT 0,"
    " desde REAL NOT NULL DEFAULT 0,"
    " estado TEXT NOT NULL DEFAULT '',"
    " visto REAL NOT NULL DEFAULT 0);";

// Owns one prepared statement for its scope and finalizes it on the way out, also when a later
// step throws. The binders return *this so calls chain, and parameter indexes start at 1 as SQLite
// expects.
class TComando {
  public:
    TComando(sqlite3* ABanco, const char* ASql) : FBanco(ABanco) {
        if (sqlite3_prepare_v2(ABanco, ASql, -1, &FComando, nullptr) != SQLITE_OK) {
            // A failed prepare leaves FComando null, and finalizing null in the destructor is
            // harmless, but here the destructor does not run because the constructor throws.
            throw std::runtime_error(sqlite3_errmsg(ABanco));
        }
    }
    ~TComando() { sqlite3_finalize(FComando); }
    TComando(const TComando&) = delete;
    TComando& operator=(const TComando&) = delete;
    TComando& Texto(int AI, const std::string& AV) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so AV may go away before Passo. Passing
        // the size keeps the whole string instead of stopping at the first NUL.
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
    // Returns SQLITE_ROW while a SELECT has rows and SQLITE_DONE at the end. Any other code,
    // SQLITE_BUSY after the busy timeout among them, throws with the connection's message.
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

// A NULL column gives an empty string. The text is read up to its first NUL, which is why
// LinhaDoHistorico refuses strings that hold one.
std::string Coluna(sqlite3_stmt* AC, int AI) {
    const auto* t = sqlite3_column_text(AC, AI);
    return t != nullptr ? std::string(reinterpret_cast<const char*>(t)) : std::string();
}

// Returns null when the file does not exist yet, so the readers report nothing instead of creating
// an empty database. An existing file that fails to open throws. The 2-second busy timeout lets a
// read wait while the collector holds a write lock.
sqlite3* AbrirLeitura(const std::string& AArquivo) {
    std::error_code ec;
    if (!fs::exists(AArquivo, ec)) {
        return nullptr;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(AArquivo.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // On failure SQLite still hands back a handle that must be closed; db is null only when
        // even that allocation failed.
        const std::string erro = db != nullptr ? sqlite3_errmsg(db) : "sem memoria";
        sqlite3_close_v2(db);
        throw std::runtime_error(erro);
    }
    sqlite3_busy_timeout(db, 2000);
    return db;
}

// Closes the read connection when the reader returns or throws. sqlite3_close_v2 on null does
// nothing, so the early return for a missing file needs no special case.
struct TFechar {
    sqlite3* Db;
    ~TFechar() { sqlite3_close_v2(Db); }
};

}  // namespace

// Parsing with exceptions off turns malformed JSON into a discarded value, which fails is_object
// and gives none.
std::optional<TVeiculacao> LinhaDoHistorico(const std::string& ACorpo) {
    const TJson j = TJson::parse(ACorpo, nullptr, false);
    if (!j.is_object()) {
        return std::nullopt;
    }
    // A NUL would cut the text where SQLite and the reports read it.
    bool comNulo = false;
    // Gives none for an absent key or a non-string value. It also records any NUL seen, even in
    // optional fields.
    const auto texto = [&j, &comNulo](const char* AChave) -> std::optional<std::string> {
        const auto it = j.find(AChave);
        if (it == j.end() || !it->is_string()) {
            return std::nullopt;
        }
        std::string valor = it->get<std::string>();
        comNulo = comNulo || valor.find('\0') != std::string::npos;
        return valor;
    };
    // Gives none for an absent key, a non-number, or an infinite or NaN value.
    const auto numero = [&j](const char* AChave) -> std::optional<double> {
        const auto it = j.find(AChave);
        if (it == j.end() || !it->is_number() || !std::isfinite(it->get<double>())) {
            return std::nullopt;
        }
        return it->get<double>();
    };
    // A whole number kept to what the column holds (a cast out of range is
    // undefined).
    const auto inteiro = [&numero](const char* AChave, int APadrao) {
        const auto n = numero(AChave);
        // Out-of-range or missing values take APadrao: 3e9 gives the default, while -1.7 truncates
        // to -1.
        return n && *n >= -2147483648.0 && *n <= 2147483647.0 ? static_cast<std::int32_t>(*n)
                                                              : APadrao;
    };
    const auto id = j.find("id");
    const auto tipo = texto("tipo");
    const auto arquivo = texto("arquivo");
    const auto inicio = numero("inicio");
    const auto fim = numero("fim");
    // Days since 1899-12-30: a play from 2000 to 2200 that lasted under a
    // day, and an id a shop can reach (well inside what a JSON number holds
    // exactly).
    constexpr double kDia2000 = 36526;
    constexpr double kDia2200 = 109575;
    constexpr std::int64_t kMaiorId = 1'000'000'000'000;
    const auto dia = [&](const std::optional<double>& AValor) {
        return AValor && *AValor >= kDia2000 && *AValor <= kDia2200;
    };
    // id must be a JSON integer (1.0 is refused) in 1..kMaiorId. tipo must be non-empty and
    // arquivo must be present. Both times must fall in the range and lie at most one day apart in
    // either order. For example, inicio 45000.5 with fim 45000.52 passes, and fim 45002 does not.
    if (id == j.end() || !id->is_number_integer() || id->get<std::int64_t>() <= 0 ||
        id->get<std::int64_t>() > kMaiorId || !tipo || tipo->empty() || !arquivo || !dia(inicio) ||
        !dia(fim) || std::abs(*fim - *inicio) > 1) {
        return std::nullopt;
    }
    TVeiculacao v;
    v.Id = id->get<std::int64_t>();
    v.Tipo = *tipo;
    v.Arquivo = *arquivo;
    v.Inicio = *inicio;
    v.Fim = *fim;
    // Optional fields fall back to the same defaults as the table's columns.
    v.Campanha = texto("campanha").value_or("");
    v.DuracaoMs = inteiro("duracao_ms", -1);
    v.OuvidoMs = inteiro("ouvido_ms", 0);
    v.Motivo = texto("motivo").value_or("");
    v.GanhoDb = numero("ganho_db").value_or(0);
    v.Volume = inteiro("volume", 0);
    v.Titulo = texto("titulo").value_or("");
    v.Artista = texto("artista").value_or("");
    v.Album = texto("album").value_or("");
    v.Isrc = texto("isrc").value_or("");
    // Checked only after every texto call, because each of them can set comNulo.
    if (comNulo) {
        return std::nullopt;
    }
    return v;
}

std::string CaminhoCentral(const std::string& APasta) {
    return (fs::path(APasta) / "central.db").string();
}

TConfigCentral LerConfigCentral(const std::string& APasta) {
    const std::string arquivo = (fs::path(APasta) / "central.ini").string();
    const auto texto = LerArquivoTexto(arquivo);
    if (!texto) {
        throw std::runtime_error("nao foi possivel ler " + arquivo);
    }
    const TArquivoIni ini = TArquivoIni::Interpretar(*texto);
    TConfigCentral c;
    c.Conexao.Servidor = Aparar(ini.Ler("Rede", "Servidor").value_or(""));
    // atoi turns a missing or non-numeric Porta into 0, which passes the range check below.
    c.Conexao.Porta = std::atoi(ini.Ler("Rede", "Porta").value_or("0").c_str());
    c.Conexao.Usuario = ini.Ler("Rede", "Usuario").value_or("");
    c.Conexao.Senha = ini.Ler("Rede", "Senha").value_or("");
    c.Conexao.CA = Aparar(ini.Ler("Rede", "CA").value_or(""));
    c.Rede = Aparar(ini.Ler("Rede", "Rede").value_or(""));
    c.UsuarioFerramentas = ini.Ler("Rede", "UsuarioFerramentas").value_or("");
    c.SenhaFerramentas = ini.Ler("Rede", "SenhaFerramentas").value_or("");
    // Rede has to pass NomeDeRedeValido because it becomes a topic segment and part of the client
    // id.
    if (c.Conexao.Servidor.empty() || !NomeDeRedeValido(c.Rede)) {
        throw std::runtime_error(arquivo + ": [Rede] precisa de Servidor e Rede");
    }
    if (c.Conexao.Porta < 0 || c.Conexao.Porta > 65535) {
        throw std::runtime_error(arquivo + ": Porta invalida");
    }
    return c;
}

// Without a tools user the tools log in with the collector's own credentials.
TConexaoMqtt TConfigCentral::ConexaoFerramentas() const {
    TConexaoMqtt c = Conexao;
    if (!UsuarioFerramentas.empty()) {
        c.Usuario = UsuarioFerramentas;
        c.Senha = SenhaFerramentas;
    }
    return c;
}

// Only stores its arguments; nothing is opened until Iniciar. AAgora gives the time written to
// recebido, desde and visto.
TCentral::TCentral(TConfigCentral AConfig, std::string APasta, std::function<double()> AAgora)
    : FConfig(std::move(AConfig)), FPasta(std::move(APasta)), FAgora(std::move(AAgora)) {}

TCentral::~TCentral() {
    FCliente.reset();  // joins the network thread before the file closes
    // Closing after the client is gone means no Receber can still be using the connection. FBanco
    // is null if Iniciar never ran, which close accepts.
    sqlite3_close_v2(FBanco);
}

// Reports failure as returned text instead of throwing. A failed open can still leave a handle in
// FBanco, and the destructor closes it.
std::string TCentral::Iniciar() {
    std::error_code ec;
    fs::create_directories(FPasta, ec);
    if (sqlite3_open_v2(CaminhoCentral(FPasta).c_str(),
                        &FBanco,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        return "nao foi possivel abrir " + CaminhoCentral(FPasta);
    }
    sqlite3_busy_timeout(FBanco, 5000);
    char* erro = nullptr;
    if (sqlite3_exec(FBanco, kEsquema, nullptr, nullptr, &erro) != SQLITE_OK) {
        std::string r = erro != nullptr ? erro : "erro";
        sqlite3_free(erro);
        return CaminhoCentral(FPasta) + ": " + r;
    }
    TConexaoMqtt c = FConfig.Conexao;
    // A fixed id per network together with a persistent session lets the broker recognize the
    // collector across restarts and keep QoS 1 messages for it.
    c.IdCliente = "ljsn-central-" + FConfig.Rede;
    c.SessaoLimpa = false;  // the broker keeps what came while we were away
    TClienteMqtt::TEventos eventos;
    const std::string rede = FConfig.Rede;
    // Connected counts once the broker has taken every subscription: rows
    // published before that would not reach this session.
    eventos.Conexao = [this, rede](bool AConectado, const std::string& AMotivo) {
        if (AConectado) {
            // Reset on every connect, so the three acknowledgements are counted again after each
            // reconnection.
            FAssinaturas = 0;
            for (const char* t : {"historico", "estado", "online"}) {
                FCliente->Assinar("ljsn/" + rede + "/+/" + t, 1);
            }
        } else if (FConectada.exchange(false)) {
            GravarLogFmt("REDE", "central desconectada: %s", AMotivo);
        }
    };
    eventos.Assinado = [this] {
        // Marks the collector connected at the third acknowledgement of a session. exchange keeps
        // the log line to once per change.
        if (++FAssinaturas == 3 && !FConectada.exchange(true)) {
            GravarLog("REDE", "central conectada");
        }
    };
    eventos.Mensagem = [this](const std::string& ATopico, const std::string& ACorpo) {
        Receber(ATopico, ACorpo);
    };
    // FCliente is assigned before Iniciar because the connection callback calls FCliente->Assinar.
    FCliente = std::make_unique<TClienteMqtt>(c, std::move(eventos));
    return FCliente->Iniciar();
}

void TCentral::Receber(const std::string& ATopico, const std::string& ACorpo) {
    // ljsn/<rede>/<loja>/<tipo>
    const auto partes = Dividir(ATopico, "/");
    // The shop segment must be a valid name, so "todas" or an empty segment is dropped rather than
    // stored as a shop. The network segment is not compared with FConfig.Rede here.
    if (partes.size() != 4 || !NomeDeRedeValido(partes[2])) {
        return;
    }
    const std::string& loja = partes[2];
    const std::string& tipo = partes[3];
    if (ACorpo.size() > kMaxCorpoRede) {
        GravarLogFmt("REDE", "%s grande demais, ignorado", ATopico);
        return;
    }
    // Read before taking the lock, so one message gets a single time for all of its columns.
    const double agora = FAgora();
    std::lock_guard l(FTrava);
    try {
        if (tipo == "historico") {
            const auto v = LinhaDoHistorico(ACorpo);
            if (!v) {
                GravarLogFmt("REDE", "linha de historico invalida de %s, ignorada", loja);
                return;
            }
            // A second copy of (loja, id) is ignored and the first one stays. sqlite3_changes then
            // reads 0, and the copy is counted in FRepetidas.
            TComando c(FBanco,
                       "INSERT OR IGNORE INTO veiculacoes (loja, id, tipo, arquivo, campanha, "
                       "inicio, fim, duracao_ms, ouvido_ms, motivo, ganho_db, volume, titulo, "
                       "artista, album, isrc, recebido) VALUES "
                       "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            c.Texto(1, loja).Inteiro(2, v->Id).Texto(3, v->Tipo).Texto(4, v->Arquivo);
            // LinhaDoHistorico sets Fim on every row it returns, so dereferencing it here is safe.
            c.Texto(5, v->Campanha).Real(6, v->Inicio).Real(7, *v->Fim);
            c.Inteiro(8, v->DuracaoMs).Inteiro(9, v->OuvidoMs).Texto(10, v->Motivo);
            c.Real(11, v->GanhoDb).Inteiro(12, v->Volume).Texto(13, v->Titulo);
            c.Texto(14, v->Artista).Texto(15, v->Album).Texto(16, v->Isrc).Real(17, agora);
            c.Passo();
            (sqlite3_changes(FBanco) > 0 ? FNovas : FRepetidas).fetch_add(1);
        } else if (tipo == "online") {
            // Only the exact bodies "0" and "1" count; anything else is dropped without a log
            // line.
            if (ACorpo != "0" && ACorpo != "1") {
                return;
            }
            // desde keeps its old value while the flag repeats. For example, online at 10:00 and
            // "1" again at 10:05 leave desde at 10:00, and "0" at 10:10 sets it to 10:10. visto
            // always moves. A new shop takes agora for both.
            TComando c(FBanco,
                       "INSERT INTO lojas (loja, online, desde, visto) VALUES (?, ?, ?, ?) "
                       "ON CONFLICT(loja) DO UPDATE SET desde = CASE WHEN online = "
                       "excluded.online THEN desde ELSE excluded.desde END, online = "
                       "excluded.online, visto = excluded.visto");
            c.Texto(1, loja).Inteiro(2, ACorpo == "1" ? 1 : 0).Real(3, agora).Real(4, agora);
            c.Passo();
        } else if (tipo == "estado") {
            if (!TJson::parse(ACorpo, nullptr, false).is_object()) {
                GravarLogFmt("REDE", "estado invalido de %s, ignorado", loja);
                return;
            }
            // The report is stored as its raw text once it parses as an object. Other message
            // kinds fall through and are ignored.
            TComando c(FBanco,
                       "INSERT INTO lojas (loja, estado, visto) VALUES (?, ?, ?) "
                       "ON CONFLICT(loja) DO UPDATE SET estado = excluded.estado, "
                       "visto = excluded.visto");
            c.Texto(1, loja).Texto(2, ACorpo).Real(3, agora);
            c.Passo();
        }
    } catch (const std::exception& e) {
        // A failed write is logged and the message is dropped, so the network thread keeps
        // running.
        GravarLogFmt("ERRO", "central: %s", e.what());
    }
}

// Returns an empty list while central.db does not exist, sorted by shop name otherwise.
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

std::vector<TVeiculacaoLoja> ConsultarCentral(const std::string& AArquivo,
                                              const TFiltroHistorico& AFiltro,
                                              const std::string& ALoja) {
    std::vector<TVeiculacaoLoja> r;
    TFechar banco{AbrirLeitura(AArquivo)};
    if (banco.Db == nullptr) {
        return r;
    }
    std::string sql =
        "SELECT loja, id, tipo, arquivo, campanha, inicio, fim, duracao_ms, ouvido_ms, motivo, "
        "ganho_db, volume, titulo, artista, album, isrc FROM veiculacoes WHERE inicio >= ? AND "
        "inicio < ?";
    // "musica" and "propaganda" pick one type, and "fala" keeps every type except music, ads and
    // jingles. An empty group or "tudo" applies no type filter, and any other value throws.
    if (AFiltro.Grupo == "musica") {
        sql += " AND tipo = 'música'";
    } else if (AFiltro.Grupo == "propaganda") {
        sql += " AND tipo = 'propaganda'";
    } else if (AFiltro.Grupo == "fala") {
        sql += " AND tipo NOT IN ('música', 'propaganda', 'vinheta')";
    } else if (AFiltro.Grupo != "tudo" && !AFiltro.Grupo.empty()) {
        throw std::runtime_error("tipo desconhecido: " + AFiltro.Grupo);
    }
    const bool todas = ALoja.empty() || ALoja == "todas";
    // Parameters ?3 and ?4 are always present so their numbers stay fixed. When a filter is off,
    // the query compares the bound empty string with '', which is true for every row.
    sql += AFiltro.Campanha.empty() ? " AND ?3 = ''" : " AND campanha = ?3";
    sql += todas ? " AND ?4 = ''" : " AND loja = ?4";
    sql += " ORDER BY inicio, loja, id";
    TComando c(banco.Db, sql.c_str());
    // De and Ate are day numbers, and the range is [floor(De), floor(Ate)+1), which covers the
    // whole last day. For example, De = Ate = 45000.7 gives [45000, 45001). A value of 0 or less
    // leaves that end open through ±1e9.
    c.Real(1, AFiltro.De > 0 ? std::floor(AFiltro.De) : -1e9);
    c.Real(2, AFiltro.Ate > 0 ? std::floor(AFiltro.Ate) + 1 : 1e9);
    c.Texto(3, AFiltro.Campanha).Texto(4, todas ? std::string() : ALoja);
    while (c.Passo() == SQLITE_ROW) {
        TVeiculacaoLoja l;
        l.Loja = Coluna(*c, 0);
        TVeiculacao& v = l.Linha;
        v.Loja = l.Loja;
        v.Id = sqlite3_column_int64(*c, 1);
        v.Tipo = Coluna(*c, 2);
        v.Arquivo = Coluna(*c, 3);
        v.Campanha = Coluna(*c, 4);
        v.Inicio = sqlite3_column_double(*c, 5);
        v.Fim = sqlite3_column_double(*c, 6);
        v.DuracaoMs = sqlite3_column_int(*c, 7);
        v.OuvidoMs = sqlite3_column_int(*c, 8);
        v.Motivo = Coluna(*c, 9);
        v.GanhoDb = sqlite3_column_double(*c, 10);
        v.Volume = sqlite3_column_int(*c, 11);
        v.Titulo = Coluna(*c, 12);
        v.Artista = Coluna(*c, 13);
        v.Album = Coluna(*c, 14);
        v.Isrc = Coluna(*c, 15);
        r.push_back(std::move(l));
    }
    return r;
}

}  // namespace ljsn
