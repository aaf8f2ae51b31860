/*
 * Describes each column of a ledger row once, in kColunasVeiculacao, and derives everything else
 * by walking that one array in order. From it come the CREATE TABLE and ALTER TABLE text for a
 * shop or central ledger of a given version, the SELECT and INSERT column lists, the reading of a
 * result row, the binding of INSERT parameters, and the conversion to and from JSON. Because every
 * function walks the same array in the same order, a SELECT built from SqlListaColunas lines up
 * with LerColunas, and an INSERT built from SqlNomesSemId lines up with LigarColunasSemId. Each
 * entry's one non-null member pointer decides which TVeiculacao field, and which SQLite or JSON
 * type, is used.
 */
#include "veiculacao/uLinhaVeiculacao.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <type_traits>

#include <sqlite3.h>

namespace ljsn {

namespace {

using T = TColunaVeiculacao::TTipo;

// A column kept in AMembro; its type follows the member's.
template <typename TValor>
constexpr TColunaVeiculacao Coluna(
    const char* ANome, const char* APadrao, int ALoja, int ACentral, TValor TVeiculacao::*AMembro) {
    // Starts as an Inteiro column with every member pointer null; exactly one pointer is set
    // below, and the readers and writers later use it to pick the field and its type. Both int64
    // and int32 members keep the Inteiro kind.
    TColunaVeiculacao c{
        ANome, T::Inteiro, APadrao, ALoja, ACentral, nullptr, nullptr, nullptr, nullptr, nullptr};
    if constexpr (std::is_same_v<TValor, std::int64_t>) {
        c.Inteiro64 = AMembro;
    } else if constexpr (std::is_same_v<TValor, std::int32_t>) {
        c.Inteiro32 = AMembro;
    } else if constexpr (std::is_same_v<TValor, double>) {
        c.Tipo = T::Real;
        c.Real = AMembro;
    } else if constexpr (std::is_same_v<TValor, std::optional<double>>) {
        c.Tipo = T::RealOpcional;
        c.RealOpcional = AMembro;
    } else {
        // Any other member type stops the build here, so a new field type needs its own branch and
        // its own pointer in TColunaVeiculacao.
        static_assert(std::is_same_v<TValor, std::string>);
        c.Tipo = T::Texto;
        c.Texto = AMembro;
    }
    return c;
}

bool TemColuna(const TColunaVeiculacao& AColuna, bool ACentral, int AVersao) {
    // True when the ledger's version is at or above the column's. For example, locucao_ms (shop 4,
    // central 1) exists in historico.db version 4 but not in version 2, and in central.db from
    // version 1 on.
    return (ACentral ? AColuna.VersaoCentral : AColuna.VersaoLoja) <= AVersao;
}

// The version of each ledger's first schema. Columns added at this version go in the CREATE TABLE;
// later ones go in ALTER TABLE steps.
int VersaoInicial(bool ACentral) {
    return ACentral ? 0 : 1;
}

// Builds a clause such as "campanha TEXT NOT NULL DEFAULT ''" or "fim REAL". Only RealOpcional
// columns are nullable.
std::string Definicao(const TColunaVeiculacao& AColuna) {
    std::string r = AColuna.Nome;
    switch (AColuna.Tipo) {
        case T::Inteiro:
            r += " INTEGER NOT NULL";
            break;
        case T::Real:
            r += " REAL NOT NULL";
            break;
        case T::RealOpcional:
            r += " REAL";
            break;
        case T::Texto:
            r += " TEXT NOT NULL";
            break;
    }
    if (AColuna.Padrao != nullptr) {
        r += std::string(" DEFAULT ") + AColuna.Padrao;
    }
    return r;
}

// The speech kinds that EhFala accepts and that the "fala" report group selects; música,
// propaganda and vinheta are not among them.
constexpr std::array<const char*, 8> kFalas = {kVeicHora,
                                               kVeicFechamento,
                                               kVeicMensagem,
                                               kVeicData,
                                               kVeicClima,
                                               kVeicChamada,
                                               kVeicFalaLivre,
                                               kVeicNoticia};

// Finds the id column by its member pointer rather than its name, for the functions that leave id
// out of column lists and bindings.
bool EhId(const TColunaVeiculacao& AColuna) {
    return AColuna.Inteiro64 == &TVeiculacao::Id;
}

}  // namespace

// In the shop's table order. Versions: historico.db 2 added the campaign and
// the recording code, 4 the speech over an item; central.db 1 the speech.
const std::array<TColunaVeiculacao, 16> kColunasVeiculacao = {
    Coluna("id", nullptr, 1, 0, &TVeiculacao::Id),
    Coluna("tipo", nullptr, 1, 0, &TVeiculacao::Tipo),
    Coluna("arquivo", nullptr, 1, 0, &TVeiculacao::Arquivo),
    Coluna("campanha", "''", 2, 0, &TVeiculacao::Campanha),
    Coluna("inicio", nullptr, 1, 0, &TVeiculacao::Inicio),
    Coluna("fim", nullptr, 1, 0, &TVeiculacao::Fim),
    Coluna("duracao_ms", "-1", 1, 0, &TVeiculacao::DuracaoMs),
    Coluna("ouvido_ms", "0", 1, 0, &TVeiculacao::OuvidoMs),
    Coluna("motivo", "''", 1, 0, &TVeiculacao::Motivo),
    Coluna("ganho_db", "0", 1, 0, &TVeiculacao::GanhoDb),
    Coluna("volume", "0", 1, 0, &TVeiculacao::Volume),
    Coluna("titulo", "''", 1, 0, &TVeiculacao::Titulo),
    Coluna("artista", "''", 1, 0, &TVeiculacao::Artista),
    Coluna("album", "''", 1, 0, &TVeiculacao::Album),
    Coluna("isrc", "''", 2, 0, &TVeiculacao::Isrc),
    Coluna("locucao_ms", "0", 4, 1, &TVeiculacao::LocucaoMs),
};

std::string FimPulada(const std::string& AQuem) {
    return "pulada (" + AQuem + ")";
}

bool EhFala(const std::string& ATipo) {
    for (const char* t : kFalas) {
        if (ATipo == t) {
            return true;
        }
    }
    return false;
}

std::string SqlColunasIniciais(bool ACentral) {
    std::string r;
    for (const auto& c : kColunasVeiculacao) {
        // Takes every column present at the ledger's first version except id. For central.db
        // (version 0) that is all but locucao_ms; for historico.db (version 1) it also leaves out
        // campanha and isrc.
        if (!EhId(c) && TemColuna(c, ACentral, VersaoInicial(ACentral))) {
            r += (r.empty() ? "" : ", ") + Definicao(c);
        }
    }
    return r;
}

std::string SqlColunasAcrescentadas(bool ACentral, int AVersao) {
    std::string r;
    for (const auto& c : kColunasVeiculacao) {
        // Only columns added exactly at AVersao, and never at the first version, since those are
        // already in the CREATE TABLE. So historico.db 2 gives two ALTER statements (campanha,
        // isrc), 3 gives an empty string, and central.db 0 gives none.
        if ((ACentral ? c.VersaoCentral : c.VersaoLoja) == AVersao &&
            AVersao > VersaoInicial(ACentral)) {
            r += "ALTER TABLE veiculacoes ADD COLUMN " + Definicao(c) + ";";
        }
    }
    return r;
}

std::string SqlListaColunas(bool ACentral, int AVersao) {
    std::string r;
    for (const auto& c : kColunasVeiculacao) {
        r += r.empty() ? "" : ", ";
        // A column the file lacks is replaced by its SQL default literal, so the list always has
        // one item per table entry, 16 in all, and LerColunas can read them by position. For
        // historico.db 2, the last item is 0 instead of locucao_ms.
        r += TemColuna(c, ACentral, AVersao) ? c.Nome : c.Padrao;
    }
    return r;
}

std::string SqlNomesSemId() {
    std::string r;
    for (const auto& c : kColunasVeiculacao) {
        // Uses the same order that LigarColunasSemId binds, so an INSERT naming these columns with
        // 15 parameters from 1 on fills each column with its field.
        if (!EhId(c)) {
            r += (r.empty() ? "" : ", ") + std::string(c.Nome);
        }
    }
    return r;
}

TVeiculacao LerColunas(sqlite3_stmt* AComando, int APrimeira) {
    TVeiculacao v;
    // Consumes 16 consecutive result columns from APrimeira on, id included, one per table entry.
    int i = APrimeira;
    for (const auto& c : kColunasVeiculacao) {
        if (c.Inteiro64 != nullptr) {
            v.*c.Inteiro64 = sqlite3_column_int64(AComando, i);
        } else if (c.Inteiro32 != nullptr) {
            v.*c.Inteiro32 = sqlite3_column_int(AComando, i);
        } else if (c.Real != nullptr) {
            v.*c.Real = sqlite3_column_double(AComando, i);
        } else if (c.RealOpcional != nullptr) {
            // A NULL leaves Fim empty, the state of an item still on air.
            if (sqlite3_column_type(AComando, i) != SQLITE_NULL) {
                v.*c.RealOpcional = sqlite3_column_double(AComando, i);
            }
        } else {
            const auto* t = sqlite3_column_text(AComando, i);
            // A NULL text reads as an empty string.
            v.*c.Texto = t != nullptr ? reinterpret_cast<const char*>(t) : "";
        }
        ++i;
    }
    return v;
}

void LigarColunasSemId(sqlite3_stmt* AComando, int APrimeiro, const TVeiculacao& ALinha) {
    int i = APrimeiro;
    for (const auto& c : kColunasVeiculacao) {
        // id is skipped without advancing i, so the parameter numbers stay contiguous.
        if (EhId(c)) {
            continue;
        }
        if (c.Inteiro64 != nullptr) {
            sqlite3_bind_int64(AComando, i, ALinha.*c.Inteiro64);
        } else if (c.Inteiro32 != nullptr) {
            sqlite3_bind_int(AComando, i, ALinha.*c.Inteiro32);
        } else if (c.Real != nullptr) {
            sqlite3_bind_double(AComando, i, ALinha.*c.Real);
        } else if (c.RealOpcional != nullptr) {
            if (const auto& r = ALinha.*c.RealOpcional) {
                sqlite3_bind_double(AComando, i, *r);
            } else {
                sqlite3_bind_null(AComando, i);
            }
        } else {
            const std::string& t = ALinha.*c.Texto;
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the binding does not depend on
            // ALinha outliving the statement.
            sqlite3_bind_text(AComando, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        }
        ++i;
    }
}

std::string SqlGrupo(const std::string& AGrupo) {
    // The report word "musica" is unaccented, while the stored kind is kVeicMusica. The filter
    // only ever embeds these constants, never AGrupo itself.
    if (AGrupo == "musica") {
        return std::string(" AND tipo = '") + kVeicMusica + "'";
    }
    if (AGrupo == "propaganda") {
        return std::string(" AND tipo = '") + kVeicPropaganda + "'";
    }
    if (AGrupo == "fala") {
        std::string r;
        for (const char* t : kFalas) {
            // For "fala" this yields " AND tipo IN ('hora', 'fechamento', 'mensagem', 'data',
            // 'clima', 'chamada', 'fala livre', 'notícia')".
            r += (r.empty() ? " AND tipo IN ('" : ", '") + std::string(t) + "'";
        }
        return r + ")";
    }
    // "tudo" and the empty word mean no filter: the caller appends an empty string.
    if (AGrupo != "tudo" && !AGrupo.empty()) {
        throw std::runtime_error("tipo desconhecido: " + AGrupo);
    }
    return {};
}

TJson JsonDaVeiculacao(const TVeiculacao& ALinha) {
    TJson j = TJson::object();
    // Loja has no entry in the table, so it never goes on the wire and comes back empty from
    // VeiculacaoDoJson.
    for (const auto& c : kColunasVeiculacao) {
        if (c.Inteiro64 != nullptr) {
            j[c.Nome] = ALinha.*c.Inteiro64;
        } else if (c.Inteiro32 != nullptr) {
            j[c.Nome] = ALinha.*c.Inteiro32;
        } else if (c.Real != nullptr) {
            j[c.Nome] = ALinha.*c.Real;
        } else if (c.RealOpcional != nullptr) {
            // A row still on air has no Fim, so the wire carries Inicio instead. That way "fim" is
            // always a number, and VeiculacaoDoJson, which requires it, accepts the row.
            j[c.Nome] = (ALinha.*c.RealOpcional).value_or(ALinha.Inicio);
        } else {
            j[c.Nome] = ALinha.*c.Texto;
        }
    }
    return j;
}

std::optional<TVeiculacao> VeiculacaoDoJson(const TJson& AJson) {
    if (!AJson.is_object()) {
        return std::nullopt;
    }
    TVeiculacao v;
    for (const auto& c : kColunasVeiculacao) {
        const auto it = AJson.find(c.Nome);
        const bool tem = it != AJson.end();
        // Required means no SQL default: id, tipo, arquivo, inicio and fim. The other columns fall
        // back to their default or to the struct's initial value.
        const bool obrigatoria = c.Padrao == nullptr;
        // A NaN or infinite value counts as no number, so it takes an optional column's default or
        // rejects a required one.
        const bool numero = tem && it->is_number() && std::isfinite(it->get<double>());
        if (c.Inteiro64 != nullptr) {
            if (!tem || !it->is_number_integer()) {
                return std::nullopt;  // the id: always required
            }
            v.*c.Inteiro64 = it->get<std::int64_t>();
        } else if (c.Inteiro32 != nullptr) {
            // Kept to what the column holds: a cast out of range is undefined.
            const bool cabe =
                numero && it->get<double>() >= -2147483648.0 && it->get<double>() <= 2147483647.0;
            // The cast truncates toward zero. For example, duracao_ms 1500.7 becomes 1500, while
            // "x" or 3e9 becomes atoi("-1") = -1.
            v.*c.Inteiro32 = cabe ? static_cast<std::int32_t>(it->get<double>())
                                  : static_cast<std::int32_t>(std::atoi(c.Padrao));
        } else if (c.Real != nullptr || c.RealOpcional != nullptr) {
            if (!numero && obrigatoria) {
                return std::nullopt;
            }
            // Reached only with a number or a default; a missing ganho_db gives atof("0") = 0.
            // Because fim is required, a row read from the wire always has Fim set.
            const double valor = numero ? it->get<double>() : std::atof(c.Padrao);
            if (c.Real != nullptr) {
                v.*c.Real = valor;
            } else {
                v.*c.RealOpcional = valor;
            }
        } else {
            if (!tem || !it->is_string()) {
                if (obrigatoria) {
                    return std::nullopt;
                }
                // An optional text that is missing or not a string keeps TVeiculacao's empty
                // initial value.
                continue;
            }
            std::string texto = it->get<std::string>();
            if (texto.find('\0') != std::string::npos) {
                return std::nullopt;
            }
            v.*c.Texto = std::move(texto);
        }
    }
    return v;
}

}  // namespace ljsn
