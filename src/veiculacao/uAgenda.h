#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ljsn {

// A window of the day in minutes, [De, Ate).
struct TJanelaHoras {
    int De = 0;
    int Ate = 24 * 60;
    bool operator==(const TJanelaHoras&) const = default;
};

// When one advertisement or message may play. Every field is optional.
struct TRegraAgenda {
    std::string Campanha;
    double De = 0;   // first day (a date); 0: open
    double Ate = 0;  // last day, inclusive; 0: open
    // Weekdays allowed, bit 0 Monday .. bit 6 Sunday.
    std::uint8_t Dias = 0x7F;
    std::vector<TJanelaHoras> Horas;  // empty: all day
    int MaximoPorDia = 0;             // 0: no limit
    int MaximoPorHora = 0;

    bool operator==(const TRegraAgenda&) const = default;
};

// One weekday's opening hours.
struct THorarioDia {
    bool Definido = false;  // the agenda says something about this day
    bool Fechado = false;
    int Abre = 0;  // minutes of the day
    int Fecha = 0;
    bool operator==(const THorarioDia&) const = default;
};

struct THorario {
    std::array<THorarioDia, 7> Dias{};          // Monday .. Sunday
    std::vector<std::pair<int, int>> Feriados;  // (day, month)
    bool Algum() const;
    bool operator==(const THorario&) const = default;
};

// agenda.ini: the opening hours and the schedules of advertisements (keyed by
// the file's name relative to the advertisements folder) and messages (keyed
// by the start of their text).
struct TAgenda {
    THorario Horario;
    std::map<std::string, TRegraAgenda> Propagandas;
    std::map<std::string, TRegraAgenda> Mensagens;
    // What could not be read, one line each, for the log.
    std::vector<std::string> Avisos;
    bool Vazia() const { return !Horario.Algum() && Propagandas.empty() && Mensagens.empty(); }
};

inline constexpr const char* kPrefixoPropaganda = "propaganda:";
inline constexpr const char* kPrefixoMensagem = "mensagem:";
// Characters of a message's text its key keeps.
inline constexpr std::size_t kTamanhoChaveMensagem = 40;

// agenda.ini in the data folder.
std::string CaminhoAgenda();

// The most an agenda may hold, whether read from agenda.ini or sent by the
// office: larger ones are refused whole and the one in force stays.
inline constexpr std::size_t kMaxBytesAgenda = std::size_t{1024} * 1024;
inline constexpr std::size_t kMaxItensAgenda = 5000;
// Why an agenda of ABytes with these rules is refused; empty when it is not.
std::string ExcessoAgenda(std::size_t ABytes, const TAgenda& AAgenda);

TAgenda InterpretarAgenda(const std::string& ATexto);
// A missing file is an empty agenda.
TAgenda LerAgenda(const std::string& AArquivo);
std::string TextoAgenda(const TAgenda& AAgenda);
// Written whole or not at all; throws std::runtime_error with the reason.
void SalvarAgenda(const std::string& AArquivo, const TAgenda& AAgenda);

// The key a message's section takes: the start of its text, without the
// characters a section name cannot hold.
std::string ChaveMensagem(const std::string& ATexto);
// The rule of a message (its key is a prefix of its text, compared without
// case, accents or repeated spaces); none when no section names it.
const TRegraAgenda* RegraDaMensagem(const TAgenda& AAgenda, const std::string& ATexto);

// "01/12/2026" -> date; none when not a valid date.
std::optional<double> LerDataBr(const std::string& ATexto);
std::string FormatarDataBr(double AData);
// "seg-sex,sab" -> bits; none when unreadable.
std::optional<std::uint8_t> LerDias(const std::string& ATexto);
std::string FormatarDias(std::uint8_t ADias);
// "08:00-12:00,14:00-18:00"; none when unreadable.
std::optional<std::vector<TJanelaHoras>> LerHoras(const std::string& ATexto);
std::string FormatarHoras(const std::vector<TJanelaHoras>& AHoras);

// Why an item may or may not play now.
enum class TSituacaoRegra : std::uint8_t {
    srValida,
    srAntesDoInicio,
    srEncerrada,
    srForaDoDia,
    srForaDaHora,
    srMaximoDia,
    srMaximoHora
};
// AInicios: when the item played, at least today's plays.
TSituacaoRegra AvaliarRegra(const TRegraAgenda& ARegra,
                            double AAgora,
                            const std::vector<double>& AInicios);
// The first moment from AAgora on when the rule allows a play (counting the
// maxima of today's plays); none when it never will again.
std::optional<double> ProximaVez(const TRegraAgenda& ARegra,
                                 double AAgora,
                                 const std::vector<double>& AInicios);
// "Próxima vez: agora", "Próxima vez: 12/12/2026 às 08:00", "Encerrada em 24/12/2026".
std::string TextoSituacao(const TRegraAgenda& ARegra,
                          double AAgora,
                          const std::vector<double>& AInicios);

// The opening hours of ADia's date: a holiday is closed; none when the
// agenda says nothing for that weekday.
std::optional<THorarioDia> HorarioDoDia(const THorario& AHorario, double ADia);

}  // namespace ljsn
