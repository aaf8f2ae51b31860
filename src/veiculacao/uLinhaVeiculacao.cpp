#include "veiculacao/uLinhaVeiculacao.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include <sqlite3.h>

namespace ljsn {

namespace {

using T = TColunaVeiculacao::TTipo;

constexpr TColunaVeiculacao Inteiro64(const char* ANome,
                                      const char* APadrao,
                                      int ALoja,
                                      int ACentral,
                                      std::int64_t TVeiculacao::*AMembro) {
    TColunaVeiculacao c{
        ANome, T::Inteiro, APadrao, ALoja, ACentral, nullptr, nullptr, nullptr, nullptr, nullptr};
    c.Inteiro64 = AMembro;
    return c;
}
constexpr TColunaVeiculacao Inteiro32(const char* ANome,
                                      const char* APadrao,
                                      int ALoja,
                                      int ACentral,
                                      std::int32_t TVeiculacao::*AMembro) {
    TColunaVeiculacao c{
        ANome, T::Inteiro, APadrao, ALoja, ACentral, nullptr, nullptr, nullptr, nullptr, nullptr};
    c.Inteiro32 = AMembro;
    return c;
}
constexpr TColunaVeiculacao Real(
    const char* ANome, const char* APadrao, int ALoja, int ACentral, double TVeiculacao::*AMembro) {
    TColunaVeiculacao c{
        ANome, T::Real, APadrao, ALoja, ACentral, nullptr, nullptr, nullptr, nullptr, nullptr};
    c.Real = AMembro;
    return c;
}
constexpr TColunaVeiculacao RealOpcional(const char* ANome,
                                         int ALoja,
                                         int ACentral,
                                         std::optional<double> TVeiculacao::*AMembro) {
    TColunaVeiculacao c{ANome,
                        T::RealOpcional,
                        nullptr,
                        ALoja,
                        ACentral,
                        nullptr,
                        nullptr,
                        nullptr,
                        nullptr,
                        nullptr};
    c.RealOpcional = AMembro;
    return c;
}
constexpr TColunaVeiculacao Texto(const char* ANome,
                                  const char* APadrao,
                                  int ALoja,
                                  int ACentral,
                                  std::string TVeiculacao::*AMembro) {
    TColunaVeiculacao c{
        ANome, T::Texto, APadrao, ALoja, ACentral, nullptr, nullptr, nullptr, nullptr, nullptr};
    c.Texto = AMembro;
    return c;
}

bool TemColuna(const TColunaVeiculacao& AColuna, bool ACentral, int AVersao) {
    return (ACentral ? AColuna.VersaoCentral : AColuna.VersaoLoja) <= AVersao;
}

int VersaoInicial(bool ACentral) {
    return ACentral ? 0 : 1;
}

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

constexpr std::array<const char*, 8> kFalas = {kVeicHora,
                                               kVeicFechamento,
                                               kVeicMensagem,
                                               kVeicData,
                                               kVeicClima,
                                               kVeicChamada,
                                               kVeicFalaLivre,
                                               kVeicNoticia};

bool EhId(const TColunaVeiculacao& AColuna) {
    return AColuna.Inteiro64 == &TVeiculacao::Id;
}

}  // namespace

// In the shop's table order. Versions: historico.db 2 added the campaign and
// the recording code, 4 the speech over an item; central.db 1 the speech.
const std::array<TColunaVeiculacao, 16> kColunasVeiculacao = {
    Inteiro64("id", nullptr, 1, 0, &TVeiculacao::Id),
    Texto("tipo", nullptr, 1, 0, &TVeiculacao::Tipo),
    Texto("arquivo", nullptr, 1, 0, &TVeiculacao::Arquivo),
    Texto("campanha", "''", 2, 0, &TVeiculacao::Campanha),
    Real("inicio", nullptr, 1, 0, &TVeiculacao::Inicio),
    RealOpcional("fim", 1, 0, &TVeiculacao::Fim),
    Inteiro32("duracao_ms", "-1", 1, 0, &TVeiculacao::DuracaoMs),
    Inteiro32("ouvido_ms", "0", 1, 0, &TVeiculacao::OuvidoMs),
    Texto("motivo", "''", 1, 0, &TVeiculacao::Motivo),
    Real("ganho_db", "0", 1, 0, &TVeiculacao::GanhoDb),
    Inteiro32("volume", "0", 1, 0, &TVeiculacao::Volume),
    Texto("titulo", "''", 1, 0, &TVeiculacao::Titulo),
    Texto("artista", "''", 1, 0, &TVeiculacao::Artista),
    Texto("album", "''", 1, 0, &TVeiculacao::Album),
    Texto("isrc", "''", 2, 0, &TVeiculacao::Isrc),
    Inteiro32("locucao_ms", "0", 4, 1, &TVeiculacao::LocucaoMs),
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
        if (!EhId(c) && TemColuna(c, ACentral, VersaoInicial(ACentral))) {
            r += (r.empty() ? "" : ", ") + Definicao(c);
        }
    }
    return r;
}

std::string SqlColunasAcrescentadas(bool ACentral, int AVersao) {
    std::string r;
    for (const auto& c : kColunasVeiculacao) {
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
        r += TemColuna(c, ACentral, AVersao) ? c.Nome : c.Padrao;
    }
    return r;
}

std::string SqlNomesSemId() {
    std::string r;
    for (const auto& c : kColunasVeiculacao) {
        if (!EhId(c)) {
            r += (r.empty() ? "" : ", ") + std::string(c.Nome);
        }
    }
    return r;
}

TVeiculacao LerColunas(sqlite3_stmt* AComando, int APrimeira) {
    TVeiculacao v;
    int i = APrimeira;
    for (const auto& c : kColunasVeiculacao) {
        if (c.Inteiro64 != nullptr) {
            v.*c.Inteiro64 = sqlite3_column_int64(AComando, i);
        } else if (c.Inteiro32 != nullptr) {
            v.*c.Inteiro32 = sqlite3_column_int(AComando, i);
        } else if (c.Real != nullptr) {
            v.*c.Real = sqlite3_column_double(AComando, i);
        } else if (c.RealOpcional != nullptr) {
            if (sqlite3_column_type(AComando, i) != SQLITE_NULL) {
                v.*c.RealOpcional = sqlite3_column_double(AComando, i);
            }
        } else {
            const auto* t = sqlite3_column_text(AComando, i);
            v.*c.Texto = t != nullptr ? reinterpret_cast<const char*>(t) : "";
        }
        ++i;
    }
    return v;
}

void LigarColunasSemId(sqlite3_stmt* AComando, int APrimeiro, const TVeiculacao& ALinha) {
    int i = APrimeiro;
    for (const auto& c : kColunasVeiculacao) {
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
            sqlite3_bind_text(AComando, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        }
        ++i;
    }
}

std::string SqlGrupo(const std::string& AGrupo) {
    if (AGrupo == "musica") {
        return std::string(" AND tipo = '") + kVeicMusica + "'";
    }
    if (AGrupo == "propaganda") {
        return std::string(" AND tipo = '") + kVeicPropaganda + "'";
    }
    if (AGrupo == "fala") {
        std::string r;
        for (const char* t : kFalas) {
            r += (r.empty() ? " AND tipo IN ('" : ", '") + std::string(t) + "'";
        }
        return r + ")";
    }
    if (AGrupo != "tudo" && !AGrupo.empty()) {
        throw std::runtime_error("tipo desconhecido: " + AGrupo);
    }
    return {};
}

TJson JsonDaVeiculacao(const TVeiculacao& ALinha) {
    TJson j = TJson::object();
    for (const auto& c : kColunasVeiculacao) {
        if (c.Inteiro64 != nullptr) {
            j[c.Nome] = ALinha.*c.Inteiro64;
        } else if (c.Inteiro32 != nullptr) {
            j[c.Nome] = ALinha.*c.Inteiro32;
        } else if (c.Real != nullptr) {
            j[c.Nome] = ALinha.*c.Real;
        } else if (c.RealOpcional != nullptr) {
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
        const bool obrigatoria = c.Padrao == nullptr;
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
            v.*c.Inteiro32 = cabe ? static_cast<std::int32_t>(it->get<double>())
                                  : static_cast<std::int32_t>(std::atoi(c.Padrao));
        } else if (c.Real != nullptr || c.RealOpcional != nullptr) {
            if (!numero && obrigatoria) {
                return std::nullopt;
            }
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
