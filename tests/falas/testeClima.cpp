/*
 * Exercises the weather feature from raw input to spoken sentence: symbol codes become Portuguese
 * words, temperatures become spoken degrees, forecast JSON read as of a local moment yields a
 * TClima, and city search answers yield a TCidade. The fixture pins TZ to a fixed zone three hours
 * behind UTC, so forecast times map to known local hours. TearDown drops the URL overrides and the
 * zone. Previsao builds synthetic forecast documents, and the last test runs both lookups against
 * a local HTTP server whose addresses come from environment variables.
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include "apoio/uServidorFixtures.h"
#include "comum/uRelogio.h"
#include "falas/uClima.h"

using namespace ljsn;
using namespace ljsn::teste;

namespace {

// Forecast times are UTC; the shop's clock here is three hours behind.
class Clima : public testing::Test {
  protected:
    // tzset makes the C library reread TZ; without it the new zone may not apply to the time
    // conversions done by the code under test.
    void SetUp() override {
        ::setenv("TZ", "<-03>3", 1);
        ::tzset();
    }
    // Clears the service addresses that ServicosLocais sets, so no later test reaches a server
    // that no longer exists.
    void TearDown() override {
        ::unsetenv("LJSN_CLIMA_URL");
        ::unsetenv("LJSN_CIDADES_URL");
        ::unsetenv("TZ");
        ::tzset();
    }
    // A local moment is the date value plus the time-of-day value, the form LerClima receives as
    // "now".
    static double Local(int AAno, int AMes, int ADia, int AHora, int AMinuto) {
        return CodificarData(AAno, AMes, ADia) + CodificarHora(AHora, AMinuto);
    }
    // Builds a valid TClima directly so FraseClima can be checked without parsing a forecast.
    static TClima Valido(double ATemperatura, const char* ACondicao, double AMaxima, bool AChuva) {
        TClima c;
        c.Valido = true;
        c.Temperatura = ATemperatura;
        c.Condicao = ACondicao;
        c.Maxima = AMaxima;
        c.Chuva = AChuva;
        return c;
    }
};

// A forecast document with one entry per (UTC time, temperature JSON text).
std::string Previsao(const std::vector<std::pair<std::string, std::string>>& AEntradas,
                     const std::string& ASimbolo = "fair_day",
                     const std::string& AChuva = "0.0") {
    // Every entry gets the same symbol and rain amount. The temperature is pasted in raw, so
    // callers can supply null, quoted strings or 1e300.
    std::string serie;
    for (const auto& [hora, temperatura] : AEntradas) {
        // The comma goes only between entries, so one entry gives a one-element array.
        if (!serie.empty()) {
            serie += ",";
        }
        serie += R"({"time":")" + hora + R"(","data":{"instant":{"details":{"air_temperature":)" +
                 temperatura + R"(}},"next_1_hours":{"summary":{"symbol_code":")" + ASimbolo +
                 R"("}},"next_6_hours":{"details":{"precipitation_amount":)" + AChuva + "}}}}";
    }
    return R"({"type":"Feature","properties":{"timeseries":[)" + serie + "]}}";
}

}  // namespace

// The expected words show that matching ignores case and anything after an underscore but needs
// the whole base word ("cloudyish" gives nothing). Sleet is folded into snow, and thunder wins
// over intensity.
TEST_F(Clima, CondicaoDoCeu) {
    struct TCaso {
        const char* Codigo;
        const char* Palavras;
    };
    const TCaso casos[] = {
        {"lightrainshowersandthunder_night", "chuva com trovoadas"},
        {"heavyrainshowers_day", "chuva forte"},
        {"lightrain", "chuva fraca"},
        {"rainshowers_day", "chuva"},
        {"lightsnow", "neve"},
        {"lightsleetshowers_day", "neve"},
        {"clearsky_night", "céu limpo"},
        {"fair_night", "poucas nuvens"},
        {"partlycloudy_day", "céu parcialmente nublado"},
        {"CLOUDY", "céu nublado"},
        {"fog", "neblina"},
        {"cloudy_extra", "céu nublado"},
        {"cloudyish", ""},
        {"", ""},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(CondicaoTempo(c.Codigo), c.Palavras) << c.Codigo;
    }
}

TEST_F(Clima, GrausFalados) {
    struct TCaso {
        double Graus;
        const char* Texto;
    };
    // Rounding is to the nearest value with ties to even: 22.5 gives 22 and 23.5 gives 24. -0.4
    // gives no negative zero, a rounded 1 or -1 takes the singular, and huge values are capped at
    // 1000000.
    const TCaso casos[] = {{0.4, "0 graus"},
                           {-0.6, "menos 1 grau"},
                           {-12.2, "menos 12 graus"},
                           {1.49, "1 grau"},
                           {22.5, "22 graus"},
                           {23.5, "24 graus"},
                           {-0.4, "0 graus"},
                           {1e300, "1000000 graus"}};
    for (const auto& c : casos) {
        EXPECT_EQ(TextoGraus(c.Graus), c.Texto) << c.Graus;
    }
}

// The place is cut at its first comma and trimmed. The maximum (rounded, 28.6 to 29) and the rain
// sentence come only when the third argument is true. -999 means no maximum, a blank place drops
// "em", and an empty condition drops ", com". The rain sentence is also left out when the
// condition already speaks of rain.
TEST_F(Clima, FraseDoTempo) {
    const TClima manha = Valido(23.4, "céu parcialmente nublado", 28.6, true);
    EXPECT_EQ(FraseClima(manha, "Campinas, São Paulo", true),
              "Agora faz 23 graus em Campinas, com céu parcialmente nublado. A máxima hoje é de "
              "29 graus. Há previsão de chuva nas próximas horas.");
    EXPECT_EQ(FraseClima(manha, "Campinas, São Paulo", false),
              "Agora faz 23 graus em Campinas, com céu parcialmente nublado.");
    EXPECT_EQ(FraseClima(Valido(18, "chuva fraca", 20, true), "Curitiba", true),
              "Agora faz 18 graus em Curitiba, com chuva fraca. A máxima hoje é de 20 graus.");
    EXPECT_EQ(FraseClima(Valido(23, "céu limpo", -999, false), "  ", false),
              "Agora faz 23 graus, com céu limpo.");
    EXPECT_EQ(FraseClima(Valido(1, "", -999, true), " Ouro Preto ,MG", true),
              "Agora faz 1 grau em Ouro Preto. Há previsão de chuva nas próximas horas.");
    EXPECT_EQ(FraseClima(TClima(), "Campinas", true), "");
}

// Only a plain dot-decimal number is read; a comma decimal, "nan" and empty text give 0, while
// surrounding spaces are tolerated.
TEST_F(Clima, Numeros) {
    EXPECT_EQ(LerNumero("-22.9056391"), -22.9056391);
    EXPECT_EQ(LerNumero(" 47 "), 47);
    EXPECT_EQ(LerNumero("1,5"), 0);
    EXPECT_EQ(LerNumero("nan"), 0);
    EXPECT_EQ(LerNumero(""), 0);
}

// Real documents of the forecast service, read as of a local moment.
TEST_F(Clima, PrevisoesReais) {
    // At 10:30 local the expected maximum equals the current temperature, and Consultado records
    // the moment passed in.
    const TClima innsbruck =
        LerClima(LerFixture("metno/compact_innsbruck_2024-05-16.json"), Local(2024, 5, 16, 10, 30));
    EXPECT_TRUE(innsbruck.Valido);
    EXPECT_DOUBLE_EQ(innsbruck.Temperatura, 20.2);
    EXPECT_EQ(innsbruck.Condicao, "céu nublado");
    EXPECT_FALSE(innsbruck.Chuva);
    EXPECT_DOUBLE_EQ(innsbruck.Maxima, 20.2);
    EXPECT_DOUBLE_EQ(innsbruck.Consultado, Local(2024, 5, 16, 10, 30));

    // Late evening: today's entries are only the last hours.
    const TClima noruega = LerClima(LerFixture("metno/compact_lat60_lon11_2024-02-04.json"),
                                    Local(2024, 2, 3, 22, 30));
    EXPECT_TRUE(noruega.Valido);
    EXPECT_DOUBLE_EQ(noruega.Temperatura, 0.7);
    EXPECT_EQ(noruega.Condicao, "céu limpo");
    EXPECT_DOUBLE_EQ(noruega.Maxima, 0.7);
    EXPECT_EQ(FraseClima(noruega, "Valestrand", false),
              "Agora faz 1 grau em Valestrand, com céu limpo.");

    // The cache format of a client library is not the service's answer.
    const std::string embrulhado =
        LerFixture("metno/wrapped_lat40.7lon-74.0altitude10_compact.json");
    // The cached wrapper keeps the forecast under "data", so the whole text is rejected;
    // re-serialising just that member makes it readable.
    EXPECT_FALSE(LerClima(embrulhado, Local(2020, 7, 19, 23, 0)).Valido);
    const auto dados = nlohmann::json::parse(embrulhado)["data"].dump();
    const TClima novaYork = LerClima(dados, Local(2020, 7, 19, 23, 0));
    EXPECT_TRUE(novaYork.Valido);
}

// A document whose "now" is two hours past is stale; one hour is normal.
TEST_F(Clima, PrevisaoVelha) {
    const std::string doc = LerFixture("metno/compact_innsbruck_2024-05-16.json");
    // For this fixture the staleness limit falls between 11:59 and 12:01 local.
    EXPECT_TRUE(LerClima(doc, Local(2024, 5, 16, 11, 59)).Valido);
    EXPECT_FALSE(LerClima(doc, Local(2024, 5, 16, 12, 1)).Valido);
}

TEST_F(Clima, DocumentosRuins) {
    const double agora = Local(2026, 12, 9, 9, 30);  // 12:30 UTC
    // At 12:30 UTC an entry stamped 12:00 UTC is half an hour old, so age never decides these
    // cases.
    struct TCaso {
        const char* Nome;
        std::string Json;
        bool Valido;
        double Temperatura;
    };
    // Only the first entry gives the current reading, so a first entry without data fails even
    // though the next one has a temperature. A quoted number is read and a quoted word is not. An
    // unreadable time skips the age check instead of failing.
    const TCaso casos[] = {
        {"paginaHtml", "<html><body>503 Service Unavailable</body></html>", false, 0},
        {"vazio", "", false, 0},
        {"listaVazia", "[]", false, 0},
        {"semTimeseries", R"({"properties":{"meta":{}}})", false, 0},
        {"timeseriesVazia", R"({"properties":{"timeseries":[]}})", false, 0},
        {"timeseriesNaoLista", R"({"properties":{"timeseries":{"a":1}}})", false, 0},
        {"truncado", Previsao({{"2026-12-09T12:00:00Z", "21.5"}}).substr(0, 80), false, 0},
        {"semTemperatura",
         R"({"properties":{"timeseries":[{"time":"2026-12-09T12:00:00Z","data":{"instant":{"details":{}}}}]}})",
         false,
         0},
        {"primeiraSemData",
         R"({"properties":{"timeseries":[{"time":"2026-12-09T12:00:00Z"},)"
         R"({"time":"2026-12-09T13:00:00Z","data":{"instant":{"details":{"air_temperature":20}}}}]}})",
         false,
         0},
        {"temperaturaNula", Previsao({{"2026-12-09T12:00:00Z", "null"}}), false, 0},
        {"temperaturaAbsurda", Previsao({{"2026-12-09T12:00:00Z", "1e300"}}), false, 0},
        {"numeroComoTexto", Previsao({{"2026-12-09T12:00:00Z", "\"21.5\""}}), true, 21.5},
        {"textoQueNaoENumero", Previsao({{"2026-12-09T12:00:00Z", "\"quente\""}}), false, 0},
        {"horaIlegivel", Previsao({{"ontem", "19"}}), true, 19},
        {"normal", Previsao({{"2026-12-09T12:00:00Z", "21.5"}}), true, 21.5},
    };
    for (const auto& c : casos) {
        const TClima r = LerClima(c.Json, agora);
        EXPECT_EQ(r.Valido, c.Valido) << c.Nome;
        // Invalid cases are checked for validity alone.
        if (c.Valido) {
            EXPECT_DOUBLE_EQ(r.Temperatura, c.Temperatura) << c.Nome;
        }
    }
}

// The day's maximum counts only today's local entries; rain is read from
// the next six hours.
TEST_F(Clima, MaximaEChuva) {
    const std::string doc = Previsao({{"2026-12-09T12:00:00Z", "21"},
                                      {"2026-12-09T18:00:00Z", "29.4"},
                                      {"2026-12-10T02:00:00Z", "31"},   // 23:00 local: today
                                      {"2026-12-10T03:00:00Z", "35"}},  // tomorrow
                                     "rain",
                                     "0.5");
    const TClima r = LerClima(doc, Local(2026, 12, 9, 9, 30));
    EXPECT_TRUE(r.Valido);
    // 35 falls after local midnight, so today's maximum is 31.
    EXPECT_DOUBLE_EQ(r.Maxima, 31);
    EXPECT_TRUE(r.Chuva);
    EXPECT_EQ(r.Condicao, "chuva");
    // 0.5 counts as rain and 0.49 does not, so the threshold lies between them.
    EXPECT_FALSE(LerClima(Previsao({{"2026-12-09T12:00:00Z", "21"}}, "rain", "0.49"),
                          Local(2026, 12, 9, 9, 30))
                     .Chuva);
}

TEST_F(Clima, RespostasDaBuscaDeCidade) {
    struct TCaso {
        const char* Arquivo;
        bool Encontrada;
        const char* Exibicao;
        double Latitude;
    };
    // The expected display joins name and state with a comma; an empty answer gives not found and
    // latitude 0.
    const TCaso casos[] = {
        {"nominatim/campinas.json", true, "Campinas, São Paulo", -22.9056391},
        {"nominatim/sao_jose_dos_campos.json", true, "São José dos Campos, São Paulo", -23.1791},
        {"nominatim/povoado.json", true, "Povoado Boa Vista, Alagoas", -9.5},
        {"nominatim/sp_antigo.json", true, "SP, SP", -23.5506507},
        {"nominatim/vazio.json", false, "", 0},
    };
    for (const auto& c : casos) {
        const TCidade r = LerCidade(LerFixture(c.Arquivo));
        EXPECT_EQ(r.Encontrada, c.Encontrada) << c.Arquivo;
        EXPECT_EQ(r.Exibicao, c.Exibicao) << c.Arquivo;
        EXPECT_DOUBLE_EQ(r.Latitude, c.Latitude) << c.Arquivo;
    }
    // Non-JSON text, a bare object instead of a list, the 0,0 point and an entry without a name
    // all count as not found; numeric lat and lon are accepted too.
    EXPECT_FALSE(LerCidade("<html>erro</html>").Encontrada);
    EXPECT_FALSE(LerCidade(R"({"lat":"-22","lon":"-47","name":"X"})").Encontrada);
    EXPECT_FALSE(LerCidade(R"([{"lat":"0","lon":"0","name":"Null Island"}])").Encontrada);
    EXPECT_FALSE(LerCidade(R"([{"lat":"-22","lon":"-47"}])").Encontrada);
    const TCidade numeros = LerCidade(R"([{"lat":-22.5,"lon":-47.25,"name":"Numérica"}])");
    EXPECT_TRUE(numeros.Encontrada);
    EXPECT_DOUBLE_EQ(numeros.Longitude, -47.25);
}

// Both services through a local server: the paths and queries the services
// expect, the user agent, and the answers read.
TEST_F(Clima, ServicosLocais) {
    // Each handler records the request target, and the search handler also records the User-Agent,
    // so the test can check what was sent.
    TServidorFixtures servidor;
    std::string busca;
    std::string previsao;
    std::string agente;
    servidor.Servidor().Get("/search", [&](const httplib::Request& AReq, httplib::Response& AResp) {
        busca = AReq.target;
        agente = AReq.get_header_value("User-Agent");
        AResp.set_content(LerFixture("nominatim/sao_jose_dos_campos.json"), "application/json");
    });
    servidor.Servidor().Get(
        "/weatherapi/locationforecast/2.0/compact",
        [&](const httplib::Request& AReq, httplib::Response& AResp) {
            previsao = AReq.target;
            AResp.set_content(Previsao({{"2026-12-09T12:00:00Z", "27.6"}}), "application/json");
        });
    // The city base ends in a slash and the forecast base does not; both still reach the
    // registered paths.
    servidor.Iniciar();
    ::setenv("LJSN_CIDADES_URL", servidor.Url("/").c_str(), 1);
    ::setenv("LJSN_CLIMA_URL", servidor.Url("").c_str(), 1);

    // The name is trimmed and percent-encoded as UTF-8 with %20 for spaces, then followed by fixed
    // query parameters.
    const TCidade cidade = BuscarCidade("  São José dos Campos ");
    EXPECT_EQ(busca,
              "/search?q=S%C3%A3o%20Jos%C3%A9%20dos%20Campos&format=json&limit=1&countrycodes=br&"
              "accept-language=pt-BR&addressdetails=1");
    EXPECT_EQ(agente, "LojaSonorante (+https://lojasonorante.com.br)");
    ASSERT_TRUE(cidade.Encontrada);
    const TClima clima = ObterClima(cidade.Latitude, cidade.Longitude, Local(2026, 12, 9, 9, 30));
    EXPECT_EQ(previsao, "/weatherapi/locationforecast/2.0/compact?lat=-23.1791&lon=-45.8872");
    EXPECT_TRUE(clima.Valido);
    // 27.6 is spoken as 28, and fair_day as "poucas nuvens".
    EXPECT_EQ(FraseClima(clima, cidade.Exibicao, false),
              "Agora faz 28 graus em São José dos Campos, com poucas nuvens.");
    // -23.55055555 is written with four decimals as -23.5506, and 0.1 without padding zeros.
    EXPECT_EQ(UrlPrevisao(-23.55055555, 0.1),
              servidor.Url("") +
                  "/weatherapi/locationforecast/2.0/"
                  "compact?lat=-23.5506&lon=0.1");

    ::setenv("LJSN_CLIMA_URL", "http://127.0.0.1:1", 1);
    // Nothing listens on port 1 of the loopback, so the failed connection must give an invalid
    // TClima rather than an error.
    EXPECT_FALSE(ObterClima(-23, -45, Local(2026, 12, 9, 9, 30)).Valido);
}
