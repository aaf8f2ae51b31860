#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "comum/uJson.h"

struct sqlite3_stmt;

namespace ljsn {

// The kinds of item that go on air, as the ledger stores them.
inline constexpr const char* kVeicMusica = "música";
inline constexpr const char* kVeicPropaganda = "propaganda";
inline constexpr const char* kVeicVinheta = "vinheta";
inline constexpr const char* kVeicNoticia = "notícia";
inline constexpr const char* kVeicHora = "hora";
inline constexpr const char* kVeicFechamento = "fechamento";
inline constexpr const char* kVeicMensagem = "mensagem";
inline constexpr const char* kVeicData = "data";
inline constexpr const char* kVeicClima = "clima";
inline constexpr const char* kVeicChamada = "chamada";
inline constexpr const char* kVeicFalaLivre = "fala livre";

// How an item left the air.
inline constexpr const char* kFimInteira = "inteira";
inline constexpr const char* kFimParada = "parada";
inline constexpr const char* kFimFechamento = "fechamento";
inline constexpr const char* kFimErroLeitura = "erro de leitura";
inline constexpr const char* kFimInterrompido = "interrompido";
// "pulada (celular)" and so on: who skipped it.
std::string FimPulada(const std::string& AQuem);

// True for the speech kinds (hora, fechamento, mensagem, data, clima,
// chamada, fala livre, notícia).
bool EhFala(const std::string& ATipo);

// One item on air. Times are the program clock's (days since 1899-12-30,
// local time).
struct TVeiculacao {
    std::int64_t Id = 0;
    std::string Tipo;
    std::string Arquivo;  // the path relative to its folder, or the text spoken
    std::string Campanha;
    double Inicio = 0;
    std::optional<double> Fim;  // none while on air
    std::int32_t DuracaoMs = -1;
    std::int32_t OuvidoMs = 0;
    std::string Motivo;  // how it ended; empty while on air
    double GanhoDb = 0;
    std::int32_t Volume = 0;
    std::string Titulo;
    std::string Artista;
    std::string Album;
    std::string Isrc;
    // Milliseconds of speech over this item (an advertisement talked over).
    std::int32_t LocucaoMs = 0;
    // The shop a row came from, in the chain's collector ledger; empty in a
    // shop's own.
    std::string Loja;

    bool Cortada() const { return !Motivo.empty() && Motivo != kFimInteira; }
};

// One column of a row, the same name in both ledgers' SQLite tables and on
// the chain's wire: its type, its default, where TVeiculacao keeps it and
// the version of each ledger that added it. A new column is one entry here
// (and a migration step that adds it in each ledger).
struct TColunaVeiculacao {
    enum class TTipo : std::uint8_t { Inteiro, Real, RealOpcional, Texto };
    const char* Nome;
    TTipo Tipo;
    // The SQL default; nullptr: required (NOT NULL without default, or
    // nullable for an optional real). Required columns must be on the wire.
    const char* Padrao;
    int VersaoLoja;     // historico.db's version that added it (1: the first)
    int VersaoCentral;  // central.db's (0: its first schema)
    std::int64_t TVeiculacao::*Inteiro64 = nullptr;
    std::int32_t TVeiculacao::*Inteiro32 = nullptr;
    double TVeiculacao::*Real = nullptr;
    std::optional<double> TVeiculacao::*RealOpcional = nullptr;
    std::string TVeiculacao::*Texto = nullptr;
};
extern const std::array<TColunaVeiculacao, 16> kColunasVeiculacao;

// The columns a ledger of that kind and version has, as the CREATE TABLE's
// list (without "id", which each ledger declares its own way) for
// AVersao <= the first, and as ALTER TABLE steps for a later one.
std::string SqlColunasIniciais(bool ACentral);
std::string SqlColunasAcrescentadas(bool ACentral, int AVersao);
// "id, tipo, ...": the SELECT list in table order; a column the file's
// version lacks reads as its default.
std::string SqlListaColunas(bool ACentral, int AVersao);
// The row from a statement whose columns from APrimeira on are SqlListaColunas.
TVeiculacao LerColunas(sqlite3_stmt* AComando, int APrimeira);
// Binds every column but id, from parameter APrimeiro on, in table order.
void LigarColunasSemId(sqlite3_stmt* AComando, int APrimeiro, const TVeiculacao& ALinha);
// "tipo, arquivo, ...": every column but id, for an INSERT.
std::string SqlNomesSemId();
// The WHERE part (" AND tipo ...") for a report's group ("musica",
// "propaganda", "fala", "tudo" or empty); throws std::runtime_error on
// another word.
std::string SqlGrupo(const std::string& AGrupo);

// The row on the chain's wire: every column, "fim" as "inicio" while on air.
TJson JsonDaVeiculacao(const TVeiculacao& ALinha);
// Back from the wire: none when a required column is missing or of another
// type, or a text holds a NUL (it would cut the text where SQLite and the
// reports read it). Optional columns of another type or out of their
// range take their default.
std::optional<TVeiculacao> VeiculacaoDoJson(const TJson& AJson);

}  // namespace ljsn
