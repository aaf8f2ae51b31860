// Weather: the place search, the forecast reduced to one record, and the
// sentence the announcer says after the time.
#include "falas/uClima.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>

#include <nlohmann/json.hpp>

#include "comum/uFormato.h"
#include "comum/uRelogio.h"
#include "comum/uTexto.h"
#include "plataforma/uRede.h"

namespace ljsn {

namespace {

using TJsonClima = nlohmann::json;

constexpr std::string_view kBaseClima = "https://api.met.no";
constexpr std::string_view kBaseCidades = "https://nominatim.openstreetmap.org";

// A temperature beyond this is a broken document, not weather.
constexpr double kGrausPlausiveis = 150.0;

// An environment variable overrides the base address. An empty value counts as unset, and trailing
// slashes are removed so that paths starting with '/' do not produce a double slash.
std::string Ambiente(const char* ANome, std::string_view APadrao) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing here sets the environment
    const char* valor = std::getenv(ANome);
    std::string r =
        (valor != nullptr && *valor != '\0') ? std::string(valor) : std::string(APadrao);
    while (!r.empty() && r.back() == '/') {
        r.pop_back();
    }
    return r;
}

// The value at a dotted path, or null when a step is missing, not an object,
// or null.
const TJsonClima* Caminho(const TJsonClima& AJson, std::string_view ACaminho) {
    const TJsonClima* atual = &AJson;
    for (const auto& parte : Dividir(ACaminho, ".")) {
        if (!atual->is_object()) {
            return nullptr;
        }
        const auto it = atual->find(parte);
        if (it == atual->end() || it->is_null()) {
            return nullptr;
        }
        atual = &*it;
    }
    return atual;
}

// Numbers come back as their JSON text, e.g. -23.5 gives "-23.5". Booleans, arrays and objects
// give an empty string.
std::string TextoEm(const TJsonClima& AJson, std::string_view ACaminho) {
    const TJsonClima* v = Caminho(AJson, ACaminho);
    if (v == nullptr) {
        return {};
    }
    if (v->is_string()) {
        return v->get<std::string>();
    }
    if (v->is_number()) {
        return v->dump();
    }
    return {};
}

// A number, or a text holding only a number (some proxies and old services
// quote them); ADefault otherwise.
double NumeroEm(const TJsonClima& AJson, std::string_view ACaminho, double APadrao) {
    const TJsonClima* v = Caminho(AJson, ACaminho);
    if (v == nullptr) {
        return APadrao;
    }
    if (v->is_number()) {
        const double d = v->get<double>();
        return std::isfinite(d) ? d : APadrao;
    }
    if (v->is_string()) {
        // Quoted numbers are trimmed before they are read, e.g. " 2.5 " gives 2.5. Unreadable text
        // gives APadrao.
        return LerDecimal(Aparar(v->get<std::string>())).value_or(APadrao);
    }
    return APadrao;
}

double Temperatura(const TJsonClima& AJson, std::string_view ACaminho) {
    const double t = NumeroEm(AJson, ACaminho, -999);
    // -999 is the "no reading" value used throughout. A reading beyond ±kGrausPlausiveis is turned
    // into it, e.g. 400 gives -999.
    return std::abs(t) > kGrausPlausiveis && t != -999 ? -999 : t;
}

// "2024-05-16T13:00:00Z" (UTC, or with an offset) as local date-time.
std::optional<double> LerHoraIso(std::string_view ATexto) {
    // Reads a fixed-width integer at a fixed offset. It fails when the text is too short, and also
    // when the field starts with a sign, so "-5" cannot pass as a two-digit field.
    const auto campo = [&](std::size_t AInicio, std::size_t ATamanho) -> std::optional<int> {
        if (AInicio + ATamanho > ATexto.size()) {
            return std::nullopt;
        }
        const auto v = LerInteiro(ATexto.substr(AInicio, ATamanho));
        if (!v || ATexto[AInicio] == '-' || ATexto[AInicio] == '+') {
            return std::nullopt;
        }
        return *v;
    };
    const auto ano = campo(0, 4);
    const auto mes = campo(5, 2);
    const auto dia = campo(8, 2);
    const auto hora = campo(11, 2);
    const auto minuto = campo(14, 2);
    // Indexing [4], [7] and [10] is in range here, because the minute field at offset 14 was read
    // and so the text has at least 16 characters.
    if (!ano || !mes || !dia || !hora || !minuto || ATexto[4] != '-' || ATexto[7] != '-' ||
        (ATexto[10] != 'T' && ATexto[10] != ' ') || !DataValida(*ano, *mes, *dia) || *hora > 23 ||
        *minuto > 59) {
        return std::nullopt;
    }
    int segundo = 0;
    std::size_t p = 16;
    // Seconds are optional. Without them p stays at 16, where a fraction or a zone may begin.
    if (p < ATexto.size() && ATexto[p] == ':') {
        const auto s = campo(17, 2);
        if (!s || *s > 59) {
            return std::nullopt;
        }
        segundo = *s;
        p = 19;
    }
    while (p < ATexto.size() && (ATexto[p] == '.' || (ATexto[p] >= '0' && ATexto[p] <= '9'))) {
        ++p;  // fractions of a second
    }
    int leste = 0;  // minutes east of UTC
    // The offset hours are read right after the sign and the minutes three places later, skipping
    // whatever separates them; "-03:00" gives leste = -180. A trailing "Z" matches neither sign,
    // so leste stays 0 and the time is taken as UTC.
    if (p < ATexto.size() && (ATexto[p] == '+' || ATexto[p] == '-')) {
        const auto h = campo(p + 1, 2);
        const auto m = campo(p + 4, 2);
        if (!h || !m) {
            return std::nullopt;
        }
        leste = (*h * 60 + *m) * (ATexto[p] == '-' ? -1 : 1);
    }
    std::tm utc{};
    utc.tm_year = *ano - 1900;
    utc.tm_mon = *mes - 1;
    utc.tm_mday = *dia;
    utc.tm_hour = *hora;
    utc.tm_min = *minuto;
    utc.tm_sec = segundo;
    // timegm reads the fields as UTC, and the offset is then removed: 13:00 at -03:00 becomes
    // 16:00 UTC. DataHoraDeTempoSistema turns that into the local date-time.
    const std::time_t t = ::timegm(&utc) - static_cast<std::time_t>(leste) * 60;
    return DataHoraDeTempoSistema(t);
}

}  // namespace

std::string BaseClima() {
    return Ambiente("LJSN_CLIMA_URL", kBaseClima);
}

std::string BaseCidades() {
    return Ambiente("LJSN_CIDADES_URL", kBaseCidades);
}

std::string UrlPrevisao(double ALatitude, double ALongitude) {
    return BaseClima() + FormatarOuFormato("/weatherapi/locationforecast/2.0/compact?lat=%s&lon=%s",
                                           FormatarDecimal(ALatitude, 0, 4),
                                           FormatarDecimal(ALongitude, 0, 4));
}

std::string UrlBuscaCidade(std::string_view ATexto) {
    // The search text is trimmed and URL-encoded. The query asks for one result within Brazil, in
    // Portuguese, with address details.
    return BaseCidades() + "/search?q=" + CodificarURL(Aparar(ATexto)) +
           "&format=json&limit=1&countrycodes=br&accept-language=pt-BR&addressdetails=1";
}

TCidade LerCidade(std::string_view AJson) {
    TCidade c;
    // Parsing with exceptions off: malformed JSON gives a discarded value, and this returns an
    // empty TCidade that is not Encontrada.
    const TJsonClima doc = TJsonClima::parse(AJson, nullptr, false);
    if (doc.is_discarded() || !doc.is_array() || doc.empty() || !doc[0].is_object()) {
        return c;
    }
    const TJsonClima& primeiro = doc[0];
    // Coordinates go through TextoEm and then LerNumero, so both quoted and bare numbers are read;
    // anything unreadable becomes 0.
    c.Latitude = LerNumero(TextoEm(primeiro, "lat"));
    c.Longitude = LerNumero(TextoEm(primeiro, "lon"));
    c.Nome = TextoEm(primeiro, "name");
    if (const TJsonClima* endereco = Caminho(primeiro, "address");
        endereco != nullptr && endereco->is_object()) {
        // The first non-empty key in this order replaces the generic "name".
        for (const char* chave : {"city", "town", "municipality", "village"}) {
            const std::string nome = TextoEm(*endereco, chave);
            if (!nome.empty()) {
                c.Nome = nome;
                break;
            }
        }
        c.Estado = TextoEm(*endereco, "state");
    }
    c.Exibicao = c.Estado.empty() ? c.Nome : c.Nome + ", " + c.Estado;
    // Coordinates that are both exactly 0 count as not found, as does a place with no name.
    c.Encontrada = !c.Exibicao.empty() && (c.Latitude != 0 || c.Longitude != 0);
    return c;
}

TCidade BuscarCidade(std::string_view ATexto, std::stop_token AParar) {
    TOpcoesBaixar opcoes;
    opcoes.Parar = std::move(AParar);
    return LerCidade(BaixarTexto(UrlBuscaCidade(ATexto), kAgenteUsuario, opcoes));
}

// AAgora is a date-time counted in days. The first series entry supplies the current temperature,
// condition and rain flag, and every entry dated today adds to the maximum.
TClima LerClima(std::string_view AJson, double AAgora) {
    TClima r;
    const TJsonClima doc = TJsonClima::parse(AJson, nullptr, false);
    if (doc.is_discarded()) {
        return r;
    }
    const TJsonClima* serie = Caminho(doc, "properties.timeseries");
    if (serie == nullptr || !serie->is_array() || serie->empty()) {
        return r;
    }
    const double hoje = SoData(AAgora);
    bool primeiro = true;
    for (const TJsonClima& entrada : *serie) {
        // The flag is taken before the checks, so when the first entry is malformed no entry is
        // ever treated as current, and the result ends up invalid.
        const bool eraPrimeiro = primeiro;
        primeiro = false;
        if (!entrada.is_object()) {
            continue;
        }
        const std::optional<double> hora = LerHoraIso(TextoEm(entrada, "time"));
        const TJsonClima* dados = Caminho(entrada, "data");
        if (dados == nullptr || !dados->is_object()) {
            continue;
        }
        const double t = Temperatura(*dados, "instant.details.air_temperature");
        if (eraPrimeiro) {
            // The age check needs a readable time. A first entry without one is accepted as
            // current.
            if (hora && *hora < AAgora - kIdadeMaximaPrevisaoDias) {
                // A document hours old (a stale cache): its "now" is not now.
                return TClima();
            }
            r.Temperatura = t;
            std::string codigo = TextoEm(*dados, "next_1_hours.summary.symbol_code");
            if (codigo.empty()) {
                codigo = TextoEm(*dados, "next_6_hours.summary.symbol_code");
            }
            r.Condicao = CondicaoTempo(codigo);
            // Rain is flagged from 0.5 mm over the next six hours; a missing amount counts as 0.
            r.Chuva = NumeroEm(*dados, "next_6_hours.details.precipitation_amount", 0) >= 0.5;
            r.Valido = t > -999;
        }
        // Only entries whose local date is today's and whose temperature is valid can raise the
        // maximum.
        if (hora && SoData(*hora) == hoje && t > -999) {
            r.Maxima = std::max(r.Maxima, t);
        }
    }
    // An invalid current temperature throws away the whole record, including any maximum already
    // gathered.
    if (!r.Valido) {
        return TClima();
    }
    r.Consultado = AAgora;
    return r;
}

TClima ObterClima(double ALatitude, double ALongitude, double AAgora, std::stop_token AParar) {
    TOpcoesBaixar opcoes;
    opcoes.Parar = std::move(AParar);
    return LerClima(BaixarTexto(UrlPrevisao(ALatitude, ALongitude), kAgenteUsuario, opcoes),
                    AAgora);
}

std::string CondicaoTempo(std::string_view ACodigo) {
    // Only the part before the first underscore is used, lower-cased: "lightrainshowers_day" gives
    // "lightrainshowers", which gives "chuva fraca". Thunder is checked first, so codes that
    // mention thunder win over plain rain. Unknown codes give an empty string, and the sentence
    // then leaves the condition out.
    const std::string c = MinusculasAZ(ACodigo.substr(0, ACodigo.find('_')));
    if (c.find("thunder") != std::string::npos) {
        return "chuva com trovoadas";
    }
    if (ComecaCom(c, "heavyrain")) {
        return "chuva forte";
    }
    if (ComecaCom(c, "lightrain")) {
        return "chuva fraca";
    }
    if (ComecaCom(c, "rain")) {
        return "chuva";
    }
    if (c.find("sleet") != std::string::npos || c.find("snow") != std::string::npos) {
        return "neve";
    }
    if (c == "clearsky") {
        return "céu limpo";
    }
    if (c == "fair") {
        return "poucas nuvens";
    }
    if (c == "partlycloudy") {
        return "céu parcialmente nublado";
    }
    if (c == "cloudy") {
        return "céu nublado";
    }
    if (c == "fog") {
        return "neblina";
    }
    return {};
}

std::string TextoGraus(double AGraus) {
    // The value is clamped before rounding so the integer conversion cannot overflow. 1 and -1
    // take the singular "grau"; negatives are spoken as "menos" followed by the magnitude.
    const std::int64_t n = ArredondarPar(std::clamp(AGraus, -1e6, 1e6));
    if (n == 1) {
        return "1 grau";
    }
    if (n == -1) {
        return "menos 1 grau";
    }
    if (n < 0) {
        return FormatarOuFormato("menos %d graus", -n);
    }
    return FormatarOuFormato("%d graus", n);
}

std::string FraseClima(const TClima& AClima, std::string_view ACidade, bool AManha) {
    if (!AClima.Valido) {
        return {};
    }
    std::string nome = Aparar(ACidade);
    // Only the part before the first comma is spoken: "Campinas, São Paulo" gives "Campinas".
    if (const std::size_t virgula = nome.find(','); virgula != std::string::npos) {
        nome = Aparar(nome.substr(0, virgula));
    }
    std::string t = "Agora faz " + TextoGraus(AClima.Temperatura);
    if (!nome.empty()) {
        t += " em " + nome;
    }
    if (!AClima.Condicao.empty()) {
        t += ", com " + AClima.Condicao;
    }
    t += ".";
    // The maximum and the rain notice are added only in the morning sentence.
    if (AManha) {
        if (AClima.Maxima > -999) {
            t += " A máxima hoje é de " + TextoGraus(AClima.Maxima) + ".";
        }
        // The rain notice is skipped when the condition already mentions chuva, so rain is not
        // announced twice.
        if (AClima.Chuva && MinusculasUtf8(AClima.Condicao).find("chuva") == std::string::npos) {
            t += " Há previsão de chuva nas próximas horas.";
        }
    }
    return t;
}

double LerNumero(std::string_view ATexto) {
    // Unreadable text gives 0, which LerCidade treats as a missing coordinate.
    return LerDecimal(Aparar(ATexto)).value_or(0);
}

}  // namespace ljsn
