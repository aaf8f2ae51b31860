/*
 * Runs the real headless program against a local HTTP fixture server that serves a news feed, a
 * forecast and a place search, then checks its log, its phone API answers, its recorded output and
 * its config.ini. The first test makes three tone songs, turns on news every two songs, weather
 * and the phone API, and polls the phone API and the log in real time. It then checks the order of
 * events on air, the spoken texts, and the fades measured in 100 ms windows of the recording. The
 * other tests run --buscar-cidade alone, with --salvar, with no reachable search, and beside a
 * running copy that takes and saves the place.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "apoio/uMidia.h"
#include "apoio/uPastaTemporaria.h"
#include "apoio/uProcesso.h"
#include "apoio/uServidorFixtures.h"
#include "apoio/uSinais.h"
#include "comum/uFormato.h"
#include "comum/uTexto.h"

using namespace ljsn;
using namespace ljsn::teste;

namespace {

// Dates in GMT, as many feeds write them.
std::string DataGmt(std::time_t AQuando) {
    // gmtime_r breaks the time down in UTC, which is what makes the literal "GMT" suffix in the
    // format true; the text is returned from the zeroed buffer.
    std::tm t{};
    ::gmtime_r(&AQuando, &t);
    std::array<char, 64> b{};
    std::strftime(b.data(), b.size(), "%a, %d %b %Y %H:%M:%S GMT", &t);
    return b.data();
}

// Minutes and seconds are written as zeros, so 14:37:12 UTC becomes "...T14:00:00Z", the start of
// the current hour, used as the forecast's only time step.
std::string HoraIso(std::time_t AQuando) {
    std::tm t{};
    ::gmtime_r(&AQuando, &t);
    std::array<char, 32> b{};
    std::strftime(b.data(), b.size(), "%Y-%m-%dT%H:00:00Z", &t);
    return b.data();
}

// The texts the announcer started, in order.
std::vector<std::string> Falas(const std::string& ALog) {
    std::vector<std::string> r;
    for (const auto& l : DividirLinhas(ALog)) {
        // The search for "): " starts at the marker, so an earlier "): " on the line is never
        // taken. When the marker is missing, q is searched from 0, but the line is skipped anyway.
        const auto p = l.find("[LOCUTOR]  fala (");
        const auto q = l.find("): ", p == std::string::npos ? 0 : p);
        if (p != std::string::npos && q != std::string::npos) {
            // q + 3 skips the "): " itself, leaving only the spoken text.
            r.push_back(l.substr(q + 3));
        }
    }
    return r;
}

}  // namespace

// The real headless program with a local feed, forecast and the phone API:
// news every 2 songs; the log has the block in its place, the recording has
// the music fading out, the speech, and the next song fading in; the phone
// sees "noticias" during the block; the time is followed by the weather.
TEST(BinarioNoticias, BlocoDeNoticiasEClimaDeVerdade) {
    TPastaTemporaria dados;
    const std::string musicas = dados / "musicas";
    // Each song gets its own tone, so the recording can tell m2 (660 Hz) from m3 (990 Hz) by
    // frequency alone.
    const int frequencias[] = {440, 660, 990};
    for (int i = 0; i < 3; ++i) {
        GerarTom(musicas + "/m" + std::to_string(i + 1) + ".wav",
                 4,
                 frequencias[i],
                 0.4,
                 {"-c:a", "pcm_s16le"},
                 44100);
    }
    const std::time_t agora = std::time(nullptr);
    // Two items, published 10 and 20 minutes ago; the first title is in CDATA and the second is
    // plain, so both forms must come through as the "lendo:" lines checked below.
    const std::string feed =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel>"
        "<item><title><![CDATA[Feira de livros abre hoje]]></title><link>https://n.br/1</link>"
        "<pubDate>" +
        DataGmt(agora - 600) +
        "</pubDate></item>"
        "<item><title>Chuva volta no fim de semana</title><link>https://n.br/2</link>"
        "<pubDate>" +
        DataGmt(agora - 1200) + "</pubDate></item></channel></rss>";
    // 24.6 degrees and clearsky_day are what the expected sentence "Agora faz 25 graus em
    // Campinas, com céu limpo." is built from.
    const std::string previsao =
        R"({"properties":{"timeseries":[{"time":")" + HoraIso(agora) +
        R"(","data":{"instant":{"details":{"air_temperature":24.6}},)"
        R"("next_1_hours":{"summary":{"symbol_code":"clearsky_day"}}}}]}})";
    TServidorFixtures servidor;
    // Atomic because the handler runs on the server's thread while the test loop reads the count.
    std::atomic<int> previsoes{0};
    servidor.Servidor().Get("/rss/geral/feed.xml",
                            [&](const httplib::Request&, httplib::Response& AResp) {
                                AResp.set_content(feed, "application/rss+xml");
                            });
    servidor.Servidor().Get("/weatherapi/locationforecast/2.0/compact",
                            [&](const httplib::Request&, httplib::Response& AResp) {
                                AResp.set_content(previsao, "application/json");
                                ++previsoes;
                            });
    servidor.Iniciar();

    const int porta = PortaLivre();
    // CadaMusicas=2 and Quantidade=2 are what the log markers "regra: a cada 2" and "2 para ler"
    // below depend on; the phone API listens on the free port with the pin sent in X-Pin.
    EscreverArquivo(dados / "config.ini",
                    "[Geral]\r\nPastaMusicas=" + musicas +
                        "\r\nTransicaoSegundos=1\r\nTransicaoPadrao8=1\r\nTocarAoIniciar=1\r\n"
                        "VolumeAutomatico=0\r\nVolume=100\r\n"
                        "[Locutor]\r\nHoraCerta=0\r\n"
                        "[Datas]\r\nAtivas=\r\n"
                        "[Noticias]\r\nAtivas=1\r\nAssuntos=geral\r\nCadaMusicas=2\r\n"
                        "Quantidade=2\r\nResumo=0\r\n"
                        "[Clima]\r\nAtivo=1\r\nCidade=Campinas, São Paulo\r\nLat=-22.9056\r\n"
                        "Lon=-47.0608\r\n"
                        "[Celular]\r\nAtivo=1\r\nPin=246810\r\nPorta=" +
                        std::to_string(porta) + "\r\n");
    // The program's own output is written to saida.wav for the analysis below. The %s in the news
    // URL must become the subject "geral" to reach the fixture's route.
    TProcesso programa({LJSN_BINARIO,
                        "--sem-janela",
                        "--dados",
                        dados.Caminho(),
                        "--gravar-saida",
                        dados / "saida.wav",
                        "--driver-audio",
                        "dummy"},
                       {"LJSN_NOTICIAS_URL=" + servidor.Url("/rss/%s/feed.xml"),
                        "LJSN_CLIMA_URL=" + servidor.Url(""),
                        "LJSN_CIDADES_URL=http://127.0.0.1:1",
                        "LJSN_EDGE=" + (dados / "sem-navegador")});
    ASSERT_NE(programa.LerAte("rodando sem janela").find("rodando sem janela"), std::string::npos);
    // Re-read on each call, since the program keeps appending to its logs.
    const auto log = [&] { return LerLogs(dados.Caminho()); };
    httplib::Client celular("127.0.0.1", porta);
    const httplib::Headers pin = {{"X-Pin", "246810"}};

    // Polls the phone API while real time passes, until the news are read.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string estadoNoticias;
    bool pediuHora = false;
    int previsoesAoPedir = 0;
    // A default time point means the third song has not been seen yet.
    std::chrono::steady_clock::time_point terceira{};
    while (std::chrono::steady_clock::now() < limite) {
        // Only the first state that reports news is kept; later polls skip the request.
        if (estadoNoticias.empty()) {
            if (auto r = celular.Get("/api/estado", pin);
                r && r->body.find("\"tipo\":\"noticias\"") != std::string::npos) {
                estadoNoticias = r->body;
            }
        }
        // The time is asked for once the third song has risen, so no
        // ducking disturbs the fades measured below; the forecast was
        // served long before.
        const std::string texto = log();
        if (terceira == std::chrono::steady_clock::time_point{} &&
            texto.find("musica 3/3") != std::string::npos) {
            terceira = std::chrono::steady_clock::now();
        }
        // 1.5 s after "musica 3/3" appears, the forecast count is saved and the time is asked for
        // once.
        if (!pediuHora && terceira != std::chrono::steady_clock::time_point{} &&
            std::chrono::steady_clock::now() - terceira > std::chrono::milliseconds(1500)) {
            previsoesAoPedir = previsoes.load();
            celular.Post("/api/comando", pin, R"({"acao":"horacerta"})", "application/json");
            pediuHora = true;
        }
        // "Agora faz" opens the weather sentence, the last thing awaited; without it, the loop
        // stops at the 60 s limit.
        if (texto.find("Agora faz") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    programa.Sinalizar(SIGTERM);
    ASSERT_EQ(programa.Esperar(), 0);
    const std::string texto = log();
    // Fails when the third song never started, so no time was asked for.
    ASSERT_TRUE(pediuHora) << "the third song never rose\n" << texto;
    EXPECT_GT(previsoesAoPedir, 0) << "the forecast was not served before the time was asked";

    // The order on air: the second song, the news entry, the block, the
    // third song.
    const std::vector<std::string> marcos = {
        "[NOTICIAS] busca: 2 noticia(s) baixada(s), 2 para ler",
        "[TOCANDO]  musica 2/3: m2.wav",
        "[FILA]     noticias depois de 2 musica(s) (regra: a cada 2)",
        "[NOTICIAS] lendo: Feira de livros abre hoje",
        "[NOTICIAS] lendo: Chuva volta no fim de semana",
        "[NOTICIAS] fim da leitura",
        "[TOCANDO]  musica 3/3: m3.wav"};
    // Each search starts where the last marker was found, so the markers must appear in this
    // order. A FILA line logged before "musica 2/3" would not be found.
    std::size_t antes = 0;
    for (const auto& m : marcos) {
        const std::size_t p = texto.find(m, antes);
        ASSERT_NE(p, std::string::npos) << m << "\n" << texto;
        antes = p;
    }
    EXPECT_NE(estadoNoticias.find("\"situacao\":\"tocando\""), std::string::npos) << estadoNoticias;
    EXPECT_NE(estadoNoticias.find("\"faixa\":\"Notícias · Agência Brasil\""), std::string::npos);

    const auto falas = Falas(texto);
    const auto noticias =
        std::find(falas.begin(), falas.end(), "Agora, as notícias, com a Agência Brasil.");
    ASSERT_NE(noticias, falas.end()) << texto;
    const std::string clima = "Agora faz 25 graus em Campinas, com céu limpo.";
    const auto hora = std::find_if(falas.begin(), falas.end(), [](const std::string& AF) {
        return AF.find("ora certa") != std::string::npos;
    });
    ASSERT_NE(hora, falas.end()) << texto;
    // The weather must be the very next speech after the time, so there must be one.
    ASSERT_NE(hora + 1, falas.end()) << texto;
    // Earlier in the day the forecast adds the day's maximum.
    EXPECT_TRUE(ComecaCom(*(hora + 1), clima)) << *(hora + 1);

    // The recording, in 100 ms windows: m2 at full level, then fading to
    // nothing, then speech over silence, then m3 rising back.
    const TWav wav = LerWav(dados / "saida.wav");
    ASSERT_EQ(wav.Taxa, 44100);
    // 4410 frames at 44100 Hz is 100 ms per window.
    const std::size_t janela = 4410;
    std::vector<double> a660;
    std::vector<double> a990;
    std::vector<double> resto;
    // A final partial window is dropped.
    for (std::size_t i = 0; i + janela <= wav.Quadros(); i += janela) {
        a660.push_back(AmplitudeFrequencia(wav.Amostras, 2, 0, i, janela, 660, 44100));
        a990.push_back(AmplitudeFrequencia(wav.Amostras, 2, 0, i, janela, 990, 44100));
        // RMS of the first channel of the interleaved stereo samples, index q * 2. Unlike the tone
        // measures, it counts any sound, speech included.
        double soma = 0;
        for (std::size_t q = i; q < i + janela; ++q) {
            soma += wav.Amostras[q * 2] * wav.Amostras[q * 2];
        }
        resto.push_back(std::sqrt(soma / janela));
    }
    // The last window of m2 at full level.
    std::size_t fimCheio = 0;
    // The last window with 660 Hz above 0.35 marks the end of m2 at full level; m1's 440 Hz is not
    // counted.
    for (std::size_t i = 0; i < a660.size(); ++i) {
        if (a660[i] > 0.35) {
            fimCheio = i;
        }
    }
    // Zero means m2 was never found at full level.
    ASSERT_GT(fimCheio, 0u);
    // The fade: within 1.3 s m2 falls below a tenth, passing through the middle.
    std::size_t silencio = fimCheio;
    bool meio = false;
    // Walks forward until 660 Hz drops below 0.04, noting whether some window lay between 0.1 and
    // 0.3. At most 13 windows (1.3 s) may pass.
    while (silencio < a660.size() && a660[silencio] > 0.04) {
        meio = meio || (a660[silencio] > 0.1 && a660[silencio] < 0.3);
        ++silencio;
    }
    EXPECT_TRUE(meio);
    EXPECT_LE(silencio - fimCheio, 13u);
    // Speech while no song sounds, then m3 rising from nothing to full in
    // about a second.
    // (Speech has a little energy at 990 Hz too: the song starts where the
    // tone stays up.)
    std::size_t inicio990 = silencio;
    // Four windows in a row above 0.03 (400 ms) count as m3 having started, so short bursts of 990
    // Hz inside speech are not taken for the song.
    const auto sustentado = [&](std::size_t AI) {
        return AI + 3 < a990.size() && a990[AI] > 0.03 && a990[AI + 1] > 0.03 &&
               a990[AI + 2] > 0.03 && a990[AI + 3] > 0.03;
    };
    while (inicio990 < a990.size() && !sustentado(inicio990)) {
        ++inicio990;
    }
    ASSERT_LT(inicio990, a990.size());
    // Between m2's silence and m3's start, more than 10 windows (over a second) must carry sound,
    // which is the speech.
    const auto comFala = std::count_if(resto.begin() + static_cast<std::ptrdiff_t>(silencio),
                                       resto.begin() + static_cast<std::ptrdiff_t>(inicio990),
                                       [](double ARms) { return ARms > 0.02; });
    EXPECT_GT(comFala, 10) << "no speech between the songs";
    // The rise: the fade-in under the announcer's own return to full level.
    std::size_t cheio990 = inicio990;
    bool subindo = true;
    // The level may dip by at most 0.01 from one window to the next while rising; the last window
    // has no successor and is not checked.
    while (cheio990 < a990.size() && a990[cheio990] < 0.35) {
        subindo =
            subindo && (cheio990 + 1 >= a990.size() || a990[cheio990 + 1] >= a990[cheio990] - 0.01);
        ++cheio990;
    }
    ASSERT_LT(cheio990, a990.size());
    EXPECT_TRUE(subindo);
    // The rise to full level must take between 6 and 25 windows, 0.6 to 2.5 s.
    EXPECT_GE(cheio990 - inicio990, 6u);
    EXPECT_LE(cheio990 - inicio990, 25u);
}

// "--buscar-cidade" for a shop without the dialog: the place and the
// weather printed; with "--salvar" the city stored as the dialog stores it.
TEST(BinarioNoticias, BuscarCidadePelaLinhaDeComando) {
    TPastaTemporaria dados;
    TServidorFixtures servidor;
    std::string busca;
    servidor.Servidor().Get("/search", [&](const httplib::Request& AReq, httplib::Response& AResp) {
        // Records the query the program sent, to check that the typed name reached the search
        // unchanged.
        busca = AReq.get_param_value("q");
        AResp.set_content(LerFixture("nominatim/campinas.json"), "application/json");
    });
    servidor.Servidor().Get(
        "/weatherapi/locationforecast/2.0/compact",
        [&](const httplib::Request&, httplib::Response& AResp) {
            // No next_1_hours summary, so the expected sentence ends after the city; -0.6 must be
            // spoken as "menos 1 grau".
            AResp.set_content(
                R"({"properties":{"timeseries":[{"time":")" + HoraIso(std::time(nullptr)) +
                    R"(","data":{"instant":{"details":{"air_temperature":-0.6}}}}]}})",
                "application/json");
        });
    servidor.Iniciar();
    const std::vector<std::string> ambiente = {"LJSN_CIDADES_URL=" + servidor.Url(""),
                                               "LJSN_CLIMA_URL=" + servidor.Url("")};
    {
        TProcesso so({LJSN_BINARIO, "--dados", dados.Caminho(), "--buscar-cidade", "campinas"},
                     ambiente);
        EXPECT_EQ(so.LerLinha(), "Cidade: Campinas");
        EXPECT_EQ(so.LerLinha(), "Estado: São Paulo");
        EXPECT_EQ(so.LerLinha(), "Latitude: -22.9056391");
        EXPECT_EQ(so.LerLinha(), "Longitude: -47.0608");
        const std::string clima = so.LerLinha();
        EXPECT_TRUE(ComecaCom(clima, "Agora faz menos 1 grau em Campinas.")) << clima;
        EXPECT_EQ(so.Esperar(), 0);
        EXPECT_EQ(busca, "campinas");
        // Without --salvar the search only prints; no config.ini may be created.
        EXPECT_FALSE(std::filesystem::exists(dados / "config.ini"));
    }
    {
        TProcesso salvar(
            {LJSN_BINARIO, "--dados", dados.Caminho(), "--buscar-cidade", "Campinas", "--salvar"},
            ambiente);
        // Drains the output until the program closes it.
        while (!salvar.LerLinha().empty()) {
        }
        EXPECT_EQ(salvar.Esperar(), 0);
        const std::string config = LerArquivo(dados / "config.ini");
        // The printed latitude -22.9056391 is stored as -22.9056.
        EXPECT_NE(config.find("[Clima]\r\nAtivo=1\r\nCidade=Campinas, São Paulo\r\n"
                              "Lat=-22.9056\r\nLon=-47.0608\r\n"),
                  std::string::npos)
            << config;
    }
    // No forecast URL is given, and the city search points at a port where the test expects no
    // answer, so the program must print the message and exit with 1.
    TProcesso semInternet({LJSN_BINARIO, "--dados", dados.Caminho(), "--buscar-cidade", "X"},
                          {"LJSN_CIDADES_URL=http://127.0.0.1:1"});
    EXPECT_EQ(semInternet.LerLinha(),
              "Cidade não encontrada (ou sem internet). Confira o nome e tente de novo.");
    EXPECT_EQ(semInternet.Esperar(), 1);
}

// "--buscar-cidade --salvar" beside a running copy: that copy, which writes
// config.ini at exit, takes the place, applies and saves it, and still has
// it after it ended.
TEST(BinarioNoticias, BuscarCidadeComUmaCopiaRodando) {
    TPastaTemporaria dados;
    TServidorFixtures servidor;
    servidor.Servidor().Get("/search", [&](const httplib::Request&, httplib::Response& AResp) {
        AResp.set_content(LerFixture("nominatim/campinas.json"), "application/json");
    });
    servidor.Servidor().Get(
        "/weatherapi/locationforecast/2.0/compact",
        [&](const httplib::Request&, httplib::Response& AResp) {
            AResp.set_content(R"({"properties":{"timeseries":[{"time":")" +
                                  HoraIso(std::time(nullptr)) +
                                  R"(","data":{"instant":{"details":{"air_temperature":21}}}}]}})",
                              "application/json");
        });
    servidor.Iniciar();
    const std::vector<std::string> ambiente = {"LJSN_CIDADES_URL=" + servidor.Url(""),
                                               "LJSN_CLIMA_URL=" + servidor.Url(""),
                                               "LJSN_EDGE=" + (dados / "sem-navegador")};
    TProcesso programa({LJSN_BINARIO, "--sem-janela", "--dados", dados.Caminho()}, ambiente);
    bool rodando = false;
    bool listas = false;
    // Waits for both the running line and the music list, in either order.
    while (!rodando || !listas) {
        const std::string linha = programa.LerLinha();
        ASSERT_FALSE(linha.empty()) << "the program ended while starting";
        rodando = rodando || linha.find("rodando sem janela") != std::string::npos;
        listas = listas || linha.find("[INICIO]   musicas: ") != std::string::npos;
    }
    {
        TProcesso salvar(
            {LJSN_BINARIO, "--dados", dados.Caminho(), "--buscar-cidade", "Campinas", "--salvar"},
            ambiente);
        std::string ultima;
        // Only the last line printed matters: it says whether the running copy took the place.
        for (std::string l = salvar.LerLinha(); !l.empty(); l = salvar.LerLinha()) {
            ultima = l;
        }
        EXPECT_EQ(salvar.Esperar(), 0);
        EXPECT_TRUE(ComecaCom(ultima, "Enviado ao programa aberto, que salvou")) << ultima;
    }
    // Checked before and after SIGTERM, because the running copy writes config.ini again at exit
    // and must keep the place.
    const std::string esperado =
        "[Clima]\r\nAtivo=1\r\nCidade=Campinas, São Paulo\r\nLat=-22.9056\r\nLon=-47.0608\r\n";
    EXPECT_NE(LerArquivo(dados / "config.ini").find(esperado), std::string::npos)
        << LerArquivo(dados / "config.ini");
    programa.Sinalizar(SIGTERM);
    EXPECT_EQ(programa.Esperar(), 0);
    EXPECT_NE(LerArquivo(dados / "config.ini").find(esperado), std::string::npos)
        << LerArquivo(dados / "config.ini");
    // The log line shows that the running copy received the city itself.
    EXPECT_NE(LerLogs(dados.Caminho())
                  .find("cidade do tempo recebida da linha de comando: "
                        "Campinas, São Paulo"),
              std::string::npos);
}
