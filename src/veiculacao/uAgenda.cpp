/*
 * Reads, writes and evaluates agenda.ini, which holds the shop's opening hours by weekday and
 * holiday and the play rules of advertisements and messages. InterpretarAgenda walks the INI
 * sections: it sends [Horario] to LerHorario and prefixed sections to LerRegra. Those two parse
 * dates, weekday lists and hour windows with the Ler* helpers and collect every unreadable entry
 * in Avisos instead of failing. TextoAgenda and EscreverRegra run the matching Formatar* helpers
 * back and leave out defaults. At play time AvaliarRegra checks one rule against a moment and the
 * item's past starts, ProximaVez searches forward with it, and TextoSituacao turns the result into
 * a status line, while messages find their rule through RegraDaMensagem by normalized prefix.
 */
#include "veiculacao/uAgenda.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "comum/uArquivoTexto.h"
#include "comum/uFormato.h"
#include "comum/uIni.h"
#include "comum/uRelogio.h"
#include "comum/uTexto.h"
#include "plataforma/uPastas.h"

namespace ljsn {

namespace {

// Index i names weekday bit i of a TRegraAgenda::Dias mask, Monday first; LerDia, FormatarDias and
// TextoAgenda all rely on this order.
constexpr std::array<const char*, 7> kDias = {"seg", "ter", "qua", "qui", "sex", "sab", "dom"};

// "dom" .. "sab" and their accented or long forms -> 0 (Monday) .. 6 (Sunday).
std::optional<int> LerDia(std::string_view ATexto) {
    // Only the first three characters of the folded text are compared, so any longer word that
    // begins with an abbreviation, such as "segunda", reads as that day.
    const std::string t = ChaveOrdenacao(Aparar(ATexto)).substr(0, 3);
    for (std::size_t i = 0; i < kDias.size(); ++i) {
        if (t == kDias[i]) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// "08:00" -> 480; "24:00" is the end of the day.
std::optional<int> LerHora(std::string_view ATexto) {
    const auto partes = Dividir(Aparar(ATexto), ":");
    // Needs exactly one colon, a non-empty hour and two-digit minutes: "8:05" passes, while "08:5"
    // and "08" do not.
    if (partes.size() != 2 || partes[0].empty() || partes[1].size() != 2) {
        return std::nullopt;
    }
    const auto h = LerInteiro(partes[0]);
    const auto m = LerInteiro(partes[1]);
    // Hours run 0..24 and minutes 0..59, with 24 only as "24:00" (1440) so a window can reach
    // midnight; "8:05" gives 485.
    if (!h || !m || *h < 0 || *m < 0 || *m > 59 || *h > 24 || (*h == 24 && *m != 0)) {
        return std::nullopt;
    }
    return *h * 60 + *m;
}

std::string FormatarMinuto(int AMinuto) {
    // Inverse of LerHora: 485 gives "08:05" and 1440 gives "24:00".
    return FormatarOuFormato("%02d:%02d", AMinuto / 60, AMinuto % 60);
}

// Case, accents and runs of spaces do not break a message's link.
std::string Normalizar(std::string_view ATexto) {
    std::string r;
    bool espaco = false;
    // Brackets go because ChaveMensagem strips them from section names. Whitespace runs become one
    // space, written only before a following character, so leading and trailing blanks vanish: "a
    // \t b" gives "a b".
    for (const char c : ChaveOrdenacao(Aparar(ATexto))) {
        if (c == '[' || c == ']') {
            continue;
        }
        if (c == ' ' || c == '\t') {
            espaco = true;
            continue;
        }
        if (espaco && !r.empty()) {
            r += ' ';
        }
        espaco = false;
        r += c;
    }
    return r;
}

int MinutoDoDia(double AAgora) {
    const TDataHora d = DecodificarDataHora(AAgora);
    return d.Hora * 60 + d.Minuto;
}

bool DentroDasHoras(const std::vector<TJanelaHoras>& AHoras, int AMinuto) {
    // No windows means the whole day; windows are half-open, so 18:00 lies outside 08:00-18:00.
    if (AHoras.empty()) {
        return true;
    }
    return std::any_of(AHoras.begin(), AHoras.end(), [&](const TJanelaHoras& J) {
        return AMinuto >= J.De && AMinuto < J.Ate;
    });
}

bool DiaPermitido(const TRegraAgenda& ARegra, double ADia) {
    const double d = SoData(ADia);
    // Both bounds are compared as whole dates, so the Ate day itself is allowed until midnight.
    if ((ARegra.De > 0 && d < SoData(ARegra.De)) || (ARegra.Ate > 0 && d > SoData(ARegra.Ate))) {
        return false;
    }
    // DiaDaSemana's value minus one is used as the bit index, so Monday must count as 1 for bit 0
    // to be Monday.
    return (ARegra.Dias & (1u << (DiaDaSemana(d) - 1))) != 0;
}

// Plays in [ADe, AAte).
int Contar(const std::vector<double>& AInicios, double ADe, double AAte) {
    // Linear scan; the starts need not be sorted.
    return static_cast<int>(std::count_if(
        AInicios.begin(), AInicios.end(), [&](double T) { return T >= ADe && T < AAte; }));
}

TRegraAgenda LerRegra(const TArquivoIni::TSecao& ASecao, std::vector<std::string>& AAvisos) {
    // Each bad value adds one warning and leaves its field at the default, so a rule with a
    // mistyped value stays open rather than disappearing; for a repeated key the last valid value
    // wins.
    TRegraAgenda r;
    const auto aviso = [&](const TArquivoIni::TEntrada& E) {
        AAvisos.push_back("[" + ASecao.Nome + "] " + E.Chave + "=" + E.Valor +
                          ": valor invalido, ignorado");
    };
    for (const auto& e : ASecao.Entradas) {
        // Entries flagged Bruta are skipped without a warning, here and in LerHorario.
        if (e.Bruta) {
            continue;
        }
        // Keys match case-insensitively in A..Z only.
        const std::string chave = MinusculasAZ(e.Chave);
        if (chave == "campanha") {
            r.Campanha = e.Valor;
        } else if (chave == "de" || chave == "ate") {
            const auto data = LerDataBr(e.Valor);
            if (!data) {
                aviso(e);
            } else {
                (chave == "de" ? r.De : r.Ate) = *data;
            }
        } else if (chave == "dias") {
            if (const auto dias = LerDias(e.Valor)) {
                r.Dias = *dias;
            } else {
                aviso(e);
            }
        } else if (chave == "horas") {
            if (auto horas = LerHoras(e.Valor)) {
                r.Horas = std::move(*horas);
            } else {
                aviso(e);
            }
        } else if (chave == "maximopordia" || chave == "maximoporhora") {
            const auto n = LerInteiro(Aparar(e.Valor));
            // Zero is accepted and means no limit; negatives are refused.
            if (!n || *n < 0) {
                aviso(e);
            } else {
                (chave == "maximopordia" ? r.MaximoPorDia : r.MaximoPorHora) = *n;
            }
        } else {
            AAvisos.push_back("[" + ASecao.Nome + "] chave desconhecida: " + e.Chave);
        }
    }
    return r;
}

void LerHorario(const TArquivoIni::TSecao& ASecao,
                THorario& AHorario,
                std::vector<std::string>& AAvisos) {
    for (const auto& e : ASecao.Entradas) {
        if (e.Bruta) {
            continue;
        }
        // Holiday items are day/month, and anything after a second slash is ignored. Each is
        // validated against 2024, a leap year, so 29/02 is accepted; a bad item warns and the rest
        // of the list still loads.
        if (IguaisSemCaixaAZ(e.Chave, "Feriados")) {
            for (const auto& item : Dividir(e.Valor, ",")) {
                const auto partes = Dividir(Aparar(item), "/");
                const auto d = partes.size() >= 2 ? LerInteiro(partes[0]) : std::nullopt;
                const auto m = partes.size() >= 2 ? LerInteiro(partes[1]) : std::nullopt;
                if (!d || !m || !DataValida(2024, *m, *d)) {
                    AAvisos.push_back("[Horario] feriado invalido: " + Aparar(item));
                    continue;
                }
                AHorario.Feriados.emplace_back(*d, *m);
            }
            continue;
        }
        // The value is checked before the day key, so an entry wrong in both warns only about its
        // value.
        const auto dias = LerDias(e.Chave);
        THorarioDia h;
        h.Definido = true;
        const std::string valor = ChaveOrdenacao(Aparar(e.Valor));
        if (valor == "fechado") {
            h.Fechado = true;
        } else if (const auto horas = LerHoras(e.Valor); horas && horas->size() == 1) {
            h.Abre = (*horas)[0].De;
            h.Fecha = (*horas)[0].Ate;
        } else {
            AAvisos.push_back("[Horario] " + e.Chave + "=" + e.Valor +
                              ": valor invalido, ignorado");
            continue;
        }
        if (!dias) {
            AAvisos.push_back("[Horario] dia desconhecido: " + e.Chave);
            continue;
        }
        // Every day the key names gets the same entry; a later key naming the same day replaces
        // it.
        for (int i = 0; i < 7; ++i) {
            if ((*dias & (1u << i)) != 0) {
                AHorario.Dias[static_cast<std::size_t>(i)] = h;
            }
        }
    }
}

void EscreverRegra(TArquivoIni& AIni, const std::string& ASecao, const TRegraAgenda& ARegra) {
    // The section exists even when every key is left open.
    AIni.Escrever(ASecao, "Campanha", ARegra.Campanha);
    if (ARegra.Campanha.empty()) {
        AIni.RemoverChave(ASecao, "Campanha");
    }
    // Fields at their defaults (0 dates and maxima, 0x7F days, no hours) are left out, and reading
    // back restores those same defaults.
    if (ARegra.De > 0) {
        AIni.Escrever(ASecao, "De", FormatarDataBr(ARegra.De));
    }
    if (ARegra.Ate > 0) {
        AIni.Escrever(ASecao, "Ate", FormatarDataBr(ARegra.Ate));
    }
    if (ARegra.Dias != 0x7F) {
        AIni.Escrever(ASecao, "Dias", FormatarDias(ARegra.Dias));
    }
    if (!ARegra.Horas.empty()) {
        AIni.Escrever(ASecao, "Horas", FormatarHoras(ARegra.Horas));
    }
    if (ARegra.MaximoPorDia > 0) {
        AIni.Escrever(ASecao, "MaximoPorDia", std::to_string(ARegra.MaximoPorDia));
    }
    if (ARegra.MaximoPorHora > 0) {
        AIni.Escrever(ASecao, "MaximoPorHora", std::to_string(ARegra.MaximoPorHora));
    }
}

}  // namespace

bool THorario::Algum() const {
    // Any holiday or any weekday the agenda mentions counts, even one marked closed.
    return !Feriados.empty() ||
           std::any_of(Dias.begin(), Dias.end(), [](const THorarioDia& D) { return D.Definido; });
}

std::optional<double> LerDataBr(const std::string& ATexto) {
    const auto partes = Dividir(Aparar(ATexto), "/");
    if (partes.size() != 3) {
        return std::nullopt;
    }
    const auto d = LerInteiro(partes[0]);
    const auto m = LerInteiro(partes[1]);
    const auto a = LerInteiro(partes[2]);
    // The year must be four characters, while day and month may have one or two: "1/2/2026"
    // passes, "01/12/26" does not.
    if (!d || !m || !a || partes[2].size() != 4 || !DataValida(*a, *m, *d)) {
        return std::nullopt;
    }
    return CodificarData(*a, *m, *d);
}

std::string FormatarDataBr(double AData) {
    const TDataHora d = DecodificarDataHora(AData);
    return FormatarOuFormato("%02d/%02d/%04d", d.Dia, d.Mes, d.Ano);
}

std::optional<std::uint8_t> LerDias(const std::string& ATexto) {
    std::uint8_t r = 0;
    const auto partes = Dividir(ATexto, ",");
    if (partes.empty()) {
        return std::nullopt;
    }
    for (const auto& parte : partes) {
        const auto limites = Dividir(parte, "-");
        if (limites.size() == 1) {
            // Example: "seg,qua-sex" sets bits 0, 2, 3 and 4, giving 0x1D; a repeated day is
            // harmless since bits are ORed.
            const auto d = LerDia(limites[0]);
            if (!d) {
                return std::nullopt;
            }
            r |= static_cast<std::uint8_t>(1u << *d);
        } else if (limites.size() == 2) {
            const auto de = LerDia(limites[0]);
            const auto ate = LerDia(limites[1]);
            if (!de || !ate) {
                return std::nullopt;
            }
            // "sab-seg" wraps round the week's end.
            for (int d = *de;; d = (d + 1) % 7) {
                // "sab-seg" sets bits 5, 6 and 0 (0x61), and "seg-seg" is just Monday; stepping
                // mod 7 reaches any end day within seven steps, so the loop always ends.
                r |= static_cast<std::uint8_t>(1u << d);
                if (d == *ate) {
                    break;
                }
            }
        } else {
            return std::nullopt;
        }
    }
    return r;
}

std::string FormatarDias(std::uint8_t ADias) {
    // Runs of three or more days as ranges: "seg-sex,sab".
    std::vector<std::string> partes;
    // Runs never wrap from Sunday to Monday, so 0x61 gives "seg,sab,dom". A two-day run stays as
    // two names: 0x1B gives "seg,ter,qui,sex".
    int i = 0;
    while (i < 7) {
        if ((ADias & (1u << i)) == 0) {
            ++i;
            continue;
        }
        int fim = i;
        while (fim + 1 < 7 && (ADias & (1u << (fim + 1))) != 0) {
            ++fim;
        }
        if (fim - i >= 2) {
            partes.push_back(std::string(kDias[static_cast<std::size_t>(i)]) + "-" +
                             kDias[static_cast<std::size_t>(fim)]);
        } else {
            for (int k = i; k <= fim; ++k) {
                partes.emplace_back(kDias[static_cast<std::size_t>(k)]);
            }
        }
        i = fim + 1;
    }
    return Juntar(partes, ",");
}

std::optional<std::vector<TJanelaHoras>> LerHoras(const std::string& ATexto) {
    std::vector<TJanelaHoras> r;
    for (const auto& parte : Dividir(ATexto, ",")) {
        const auto limites = Dividir(parte, "-");
        // Each comma item must be exactly one "from-to" pair.
        if (limites.size() != 2) {
            return std::nullopt;
        }
        const auto de = LerHora(limites[0]);
        const auto ate = LerHora(limites[1]);
        // An empty or backwards window such as "12:00-08:00" makes the whole text unreadable;
        // overlapping windows are kept as given.
        if (!de || !ate || *ate <= *de) {
            return std::nullopt;
        }
        // "08:00-12:00,14:00-18:00" gives {480,720} and {840,1080}.
        r.push_back({*de, *ate});
    }
    // An empty result is refused too, so a caller never gets a present but empty list, which the
    // rule would take as all day.
    if (r.empty()) {
        return std::nullopt;
    }
    return r;
}

std::string FormatarHoras(const std::vector<TJanelaHoras>& AHoras) {
    std::vector<std::string> partes;
    for (const auto& j : AHoras) {
        partes.push_back(FormatarMinuto(j.De) + "-" + FormatarMinuto(j.Ate));
    }
    return Juntar(partes, ",");
}

std::string ChaveMensagem(const std::string& ATexto) {
    std::string r;
    for (const char c : Aparar(ATexto)) {
        // Line breaks and brackets would break the section header the key becomes.
        if (c != '[' && c != ']' && c != '\r' && c != '\n') {
            r += c;
        }
    }
    // Cut to kTamanhoChaveMensagem as PrimeirosCaracteres counts them, then trimmed again since
    // the cut can end on a space.
    return Aparar(PrimeirosCaracteres(r, kTamanhoChaveMensagem));
}

const TRegraAgenda* RegraDaMensagem(const TAgenda& AAgenda, const std::string& ATexto) {
    // Both sides are normalized on each call, so a key saved from one spelling still matches a
    // text with different spacing.
    const std::string texto = Normalizar(ATexto);
    const TRegraAgenda* melhor = nullptr;
    std::size_t tamanho = 0;
    for (const auto& [chave, regra] : AAgenda.Mensagens) {
        const std::string k = Normalizar(chave);
        // The longest key that starts the text wins.
        if (!k.empty() && ComecaCom(texto, k) && k.size() > tamanho) {
            melhor = &regra;
            tamanho = k.size();
        }
    }
    return melhor;
}

TAgenda InterpretarAgenda(const std::string& ATexto) {
    TAgenda r;
    const TArquivoIni ini = TArquivoIni::Interpretar(ATexto, true);
    for (const auto& secao : ini.Secoes()) {
        // The unnamed section, holding whatever precedes the first header, is ignored.
        if (secao.Nome.empty()) {
            continue;
        }
        if (IguaisSemCaixaAZ(secao.Nome, "Horario")) {
            LerHorario(secao, r.Horario, r.Avisos);
        } else if (const std::string minusculo = MinusculasAZ(secao.Nome);
                   ComecaCom(minusculo, kPrefixoPropaganda)) {
            // The prefix is matched on the A..Z-lowercased name but cut from the original by byte
            // length, which MinusculasAZ leaves unchanged, so the file name keeps its case; a
            // later section with the same name replaces the earlier one.
            const std::string arquivo =
                Aparar(secao.Nome.substr(std::string_view(kPrefixoPropaganda).size()));
            if (!arquivo.empty()) {
                r.Propagandas[arquivo] = LerRegra(secao, r.Avisos);
            }
        } else if (ComecaCom(minusculo, kPrefixoMensagem)) {
            const std::string chave =
                Aparar(secao.Nome.substr(std::string_view(kPrefixoMensagem).size()));
            if (!chave.empty()) {
                r.Mensagens[chave] = LerRegra(secao, r.Avisos);
            }
        } else {
            r.Avisos.push_back("secao desconhecida: [" + secao.Nome + "]");
        }
    }
    return r;
}

std::string ExcessoAgenda(std::size_t ABytes, const TAgenda& AAgenda) {
    // The byte limit is checked first, and only advertisement and message rules count as items,
    // not the opening hours.
    if (ABytes > kMaxBytesAgenda) {
        return "agenda grande demais (mais de 1 MB)";
    }
    if (AAgenda.Propagandas.size() + AAgenda.Mensagens.size() > kMaxItensAgenda) {
        return "agenda grande demais (mais de 5000 itens)";
    }
    return {};
}

std::string CaminhoAgenda() {
    return PastaDados() + "agenda.ini";
}

TAgenda LerAgenda(const std::string& AArquivo) {
    const auto texto = LerArquivoTexto(AArquivo);
    // An unreadable or missing file yields an empty agenda with no warnings; the size limits are
    // not applied here.
    return texto ? InterpretarAgenda(*texto) : TAgenda{};
}

std::string TextoAgenda(const TAgenda& AAgenda) {
    TArquivoIni ini(true);
    const THorario& h = AAgenda.Horario;
    // Equal days written as one range where they follow each other.
    int i = 0;
    while (i < 7) {
        const THorarioDia& dia = h.Dias[static_cast<std::size_t>(i)];
        int fim = i;
        // Runs compare whole THorarioDia values, including Abre and Fecha, and do not wrap past
        // Sunday. Two equal days already become a range: Monday..Friday at 08:00-18:00 gives
        // "seg-sex=08:00-18:00".
        while (fim + 1 < 7 && h.Dias[static_cast<std::size_t>(fim + 1)] == dia) {
            ++fim;
        }
        // A run of days the agenda never mentioned writes nothing, so they read back as undefined.
        if (dia.Definido) {
            const std::string chave = fim > i ? std::string(kDias[static_cast<std::size_t>(i)]) +
                                                    "-" + kDias[static_cast<std::size_t>(fim)]
                                              : std::string(kDias[static_cast<std::size_t>(i)]);
            ini.Escrever("Horario",
                         chave,
                         dia.Fechado ? std::string("fechado")
                                     : FormatarMinuto(dia.Abre) + "-" + FormatarMinuto(dia.Fecha));
        }
        i = fim + 1;
    }
    if (!h.Feriados.empty()) {
        std::vector<std::string> f;
        for (const auto& [d, m] : h.Feriados) {
            // Holidays keep their order and are written as dd/mm with no year, which LerHorario
            // reads back.
            f.push_back(FormatarOuFormato("%02d/%02d", d, m));
        }
        ini.Escrever("Horario", "Feriados", Juntar(f, ","));
    }
    for (const auto& [arquivo, regra] : AAgenda.Propagandas) {
        EscreverRegra(ini, kPrefixoPropaganda + arquivo, regra);
    }
    for (const auto& [chave, regra] : AAgenda.Mensagens) {
        EscreverRegra(ini, kPrefixoMensagem + chave, regra);
    }
    return ini.Texto();
}

void SalvarAgenda(const std::string& AArquivo, const TAgenda& AAgenda) {
    try {
        GravarArquivoAtomico(AArquivo, TextoAgenda(AAgenda));
    } catch (const std::system_error& e) {
        // Only std::system_error becomes std::runtime_error, as declared; other exceptions pass
        // through unchanged.
        throw std::runtime_error(e.what());
    }
}

TSituacaoRegra AvaliarRegra(const TRegraAgenda& ARegra,
                            double AAgora,
                            const std::vector<double>& AInicios) {
    // The checks run in a fixed order and the first failing one names the reason: a rule both past
    // Ate and at its daily maximum reports srEncerrada.
    const double hoje = SoData(AAgora);
    if (ARegra.Ate > 0 && hoje > SoData(ARegra.Ate)) {
        return TSituacaoRegra::srEncerrada;
    }
    if (ARegra.De > 0 && hoje < SoData(ARegra.De)) {
        return TSituacaoRegra::srAntesDoInicio;
    }
    if (!DiaPermitido(ARegra, AAgora)) {
        return TSituacaoRegra::srForaDoDia;
    }
    const int minuto = MinutoDoDia(AAgora);
    if (!DentroDasHoras(ARegra.Horas, minuto)) {
        return TSituacaoRegra::srForaDaHora;
    }
    // The daily count covers midnight to midnight of AAgora's date.
    if (ARegra.MaximoPorDia > 0 && Contar(AInicios, hoje, hoje + 1) >= ARegra.MaximoPorDia) {
        return TSituacaoRegra::srMaximoDia;
    }
    // This is the start of the current clock hour: at 14:37 minuto is 877, and 877 / 60 is 14, so
    // the window is 14:00 to 15:00. The 1e-9-day shift keeps a play stored at 14:00 inside despite
    // rounding.
    const double hora = hoje + (minuto / 60) / 24.0;
    if (ARegra.MaximoPorHora > 0 &&
        Contar(AInicios, hora - 1e-9, hora + 1.0 / 24.0 - 1e-9) >= ARegra.MaximoPorHora) {
        return TSituacaoRegra::srMaximoHora;
    }
    return TSituacaoRegra::srValida;
}

std::optional<double> ProximaVez(const TRegraAgenda& ARegra,
                                 double AAgora,
                                 const std::vector<double>& AInicios) {
    // When the rule already allows now, now is the answer and no scan happens.
    if (AvaliarRegra(ARegra, AAgora, AInicios) == TSituacaoRegra::srValida) {
        return AAgora;
    }
    const double hoje = SoData(AAgora);
    const std::vector<TJanelaHoras> janelas =
        ARegra.Horas.empty() ? std::vector<TJanelaHoras>{{0, 24 * 60}} : ARegra.Horas;
    // A rule allows at most a year ahead of any use to a shop.
    for (int k = 0; k <= 400; ++k) {
        const double dia = hoje + k;
        if (ARegra.Ate > 0 && dia > SoData(ARegra.Ate)) {
            return std::nullopt;
        }
        if (!DiaPermitido(ARegra, dia)) {
            continue;
        }
        // Only today's daily maximum is checked up front. Later days are evaluated with no plays,
        // so past maxima never block them.
        if (k == 0 && ARegra.MaximoPorDia > 0 &&
            Contar(AInicios, hoje, hoje + 1) >= ARegra.MaximoPorDia) {
            continue;
        }
        // The start of each hour inside a window, from now on.
        for (const auto& j : janelas) {
            // Candidates are the window's own start and then each whole hour inside it, the
            // moments an hourly maximum resets: for 08:30-11:00 that is 08:30, 09:00 and 10:00.
            for (int m = j.De; m < j.Ate; m = (m / 60 + 1) * 60) {
                const double t = dia + m / 1440.0;
                // A candidate minute already over is skipped, and one still running is clamped to
                // now, so the result is never before AAgora.
                if (t + 1.0 / 1440.0 <= AAgora) {
                    continue;
                }
                const double candidato = std::max(t, AAgora);
                if (AvaliarRegra(ARegra, candidato, k == 0 ? AInicios : std::vector<double>{}) ==
                    TSituacaoRegra::srValida) {
                    return candidato;
                }
            }
        }
    }
    // Reached when 401 days pass with no allowed moment.
    return std::nullopt;
}

std::string TextoSituacao(const TRegraAgenda& ARegra,
                          double AAgora,
                          const std::vector<double>& AInicios) {
    // Checked before ProximaVez so that an ended rule reads as ended, not as never.
    if (ARegra.Ate > 0 && SoData(AAgora) > SoData(ARegra.Ate)) {
        return "Encerrada em " + FormatarDataBr(ARegra.Ate);
    }
    const auto proxima = ProximaVez(ARegra, AAgora, AInicios);
    if (!proxima) {
        // No next time with an end date set is reported as ending on that date, since nothing is
        // allowed before it.
        return ARegra.Ate > 0 ? "Encerrada em " + FormatarDataBr(ARegra.Ate)
                              : std::string("Próxima vez: nunca (nenhum dia permitido)");
    }
    // The 1e-9-day tolerance treats a result equal to AAgora as now.
    if (*proxima <= AAgora + 1e-9) {
        return "Próxima vez: agora";
    }
    return "Próxima vez: " + FormatarDataBr(*proxima) + " às " + FormatarHoraMinuto(*proxima);
}

std::optional<THorarioDia> HorarioDoDia(const THorario& AHorario, double ADia) {
    const TDataHora d = DecodificarDataHora(ADia);
    // Holidays match on day and month in any year and override the weekday's hours, even for a
    // weekday left undefined.
    for (const auto& [dia, mes] : AHorario.Feriados) {
        if (dia == d.Dia && mes == d.Mes) {
            THorarioDia fechado;
            fechado.Definido = true;
            fechado.Fechado = true;
            return fechado;
        }
    }
    // DiaSemana minus one indexes Dias, Monday first, the same convention DiaPermitido uses for
    // bits.
    const THorarioDia& h = AHorario.Dias[static_cast<std::size_t>(d.DiaSemana - 1)];
    if (!h.Definido) {
        return std::nullopt;
    }
    return h;
}

}  // namespace ljsn
