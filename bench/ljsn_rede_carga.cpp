// A chain of simulated shops on one broker, with the real client code: each
// shop a TLojaRede over its own ledger file. Three phases:
//   drenagem  every shop comes back with 160 unsent rows (8 hours of plays);
//             the time until the collector holds all of them
//   estado    every shop sends its state every 2 s for SEGUNDOS; the broker's
//             and the collector's CPU and memory meanwhile
//   comando   commands to every shop at once; each shop's delay
// Usage: ljsn-rede-carga PORTA PASTA PID_BROKER PID_COLETOR [LOJAS] [SEGUNDOS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "cadeia/escritorio/uCentral.h"
#include "cadeia/loja/uLojaRede.h"
#include "cadeia/transporte/uMqtt.h"
#include "comum/uJson.h"
#include "comum/uRelogio.h"
#include "plataforma/uPastas.h"
#include "veiculacao/uHistorico.h"

using namespace ljsn;
using Relogio = std::chrono::steady_clock;

namespace {

// At 3 minutes apart, 160 plays span 480 minutes, which is 8 hours.
constexpr int kLinhasPorLoja = 160;

// User plus system CPU seconds and resident kB of a process.
std::pair<double, long> Uso(int APid) {
    std::ifstream stat("/proc/" + std::to_string(APid) + "/stat");
    std::string linha;
    std::getline(stat, linha);
    std::istringstream campos(linha.substr(linha.rfind(')') + 2));
    std::string c;
    double tiques = 0;
    for (int i = 3; i <= 15 && campos >> c; ++i) {
        if (i == 14 || i == 15) {
            tiques += std::stod(c);
        }
    }
    std::ifstream status("/proc/" + std::to_string(APid) + "/status");
    long rss = 0;
    while (std::getline(status, linha)) {
        if (linha.rfind("VmRSS:", 0) == 0) {
            rss = std::atol(linha.c_str() + 6);
        }
    }
    return {tiques / static_cast<double>(sysconf(_SC_CLK_TCK)), rss};
}

// Opens read-only with a 1 s busy timeout, so a writer holding the lock delays the count rather
// than failing it. Returns 0 when the file cannot be opened or queried.
long long Contar(const std::string& ABanco) {
    sqlite3* db = nullptr;
    long long n = 0;
    if (sqlite3_open_v2(ABanco.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* c = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM veiculacoes", -1, &c, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(c) == SQLITE_ROW) {
            n = sqlite3_column_int64(c, 0);
        }
        sqlite3_finalize(c);
    }
    sqlite3_close(db);
    return n;
}

// Nearest rank by truncation, index = p × (n - 1). For n = 200 and p = 0.99 that is 197.01, so the
// 198th smallest value; p = 1.0 gives the maximum. The vector is taken by value, so sorting leaves
// the caller's copy untouched.
double Percentil(std::vector<double> AValores, double AP) {
    if (AValores.empty()) {
        return 0;
    }
    std::sort(AValores.begin(), AValores.end());
    const auto i = static_cast<std::size_t>(AP * static_cast<double>(AValores.size() - 1));
    return AValores[i];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(
            stderr, "uso: %s PORTA PASTA PID_BROKER PID_COLETOR [LOJAS] [SEGUNDOS]\n", argv[0]);
        return 2;
    }
    const int porta = std::atoi(argv[1]);
    const std::string pasta = argv[2];
    const int pidBroker = std::atoi(argv[3]);
    const int pidColetor = std::atoi(argv[4]);
    const int lojas = argc > 5 ? std::atoi(argv[5]) : 200;
    const int segundos = argc > 6 ? std::atoi(argv[6]) : 30;
    DefinirPastaDados(pasta + "/log");

    // 8 hours of plays in every shop's ledger, none sent.
    const double dia = CodificarData(2026, 12, 11);
    for (int l = 0; l < lojas; ++l) {
        THistorico::TOpcoes o;
        o.Arquivo = pasta + "/lojas/" + std::to_string(l) + "/historico.db";
        std::filesystem::create_directories(pasta + "/lojas/" + std::to_string(l));
        // Fixed writer clock, half a day past dia.
        o.Agora = [dia] { return dia + 0.5; };
        THistorico h(o);
        for (int i = 0; i < kLinhasPorLoja; ++i) {
            TVeiculacao v;
            v.Tipo = i % 4 == 0 ? kVeicPropaganda : kVeicMusica;
            v.Arquivo = "faixa" + std::to_string(i) + ".mp3";
            v.Campanha = i % 4 == 0 ? "Padaria" : "";
            // Plays start at 8/24 of a day (08:00) and are 3/1440 of a day (3 minutes) apart; i =
            // 159 starts at 08:00 plus 477 minutes, 15:57.
            v.Inicio = dia + 8.0 / 24 + i * 3.0 / 1440;
            v.DuracaoMs = 180000;
            const auto k = h.Abrir(v);
            h.Fechar(k, v.Inicio + 3.0 / 1440, 180000, kFimInteira);
        }
    }

    std::mutex trava;
    // Per command: when it left and when each shop had it.
    std::vector<Relogio::time_point> enviado(64);
    std::vector<std::vector<double>> atrasos(64);
    std::vector<std::unique_ptr<TLojaRede>> rede;
    // Baseline CPU readings taken before any shop connects, for the draining phase.
    const auto [bd0, rbd0] = Uso(pidBroker);
    const auto [cd0, rcd0] = Uso(pidColetor);
    const auto [ld0, rld0] = Uso(static_cast<int>(::getpid()));
    const auto t0 = Relogio::now();
    for (int l = 0; l < lojas; ++l) {
        TLojaRede::TOpcoes o;
        o.Conexao.Servidor = "127.0.0.1";
        o.Conexao.Porta = porta;
        o.Rede = "bench";
        o.Loja = "loja" + std::to_string(l);
        o.Historico = pasta + "/lojas/" + std::to_string(l) + "/historico.db";
        o.EsperaLinhas = std::chrono::milliseconds(500);
        // Takes trava because it reads enviado and appends to atrasos, which the main loop also
        // uses. The delay is the receipt time minus the time that command id was sent.
        o.Recebido = [&](const std::string&, const std::string& ACorpo) {
            const auto agora = Relogio::now();
            const TJson j = TJson::parse(ACorpo, nullptr, false);
            const int k = j.is_object() ? j.value("id", -1) : -1;
            if (k >= 0 && k < 64) {
                std::lock_guard g(trava);
                atrasos[static_cast<std::size_t>(k)].push_back(
                    std::chrono::duration<double, std::milli>(agora -
                                                              enviado[static_cast<std::size_t>(k)])
                        .count());
            }
        };
        rede.push_back(std::make_unique<TLojaRede>(std::move(o)));
        // If any one shop fails to start, the run stops with status 1.
        if (const std::string erro = rede.back()->Iniciar(); !erro.empty()) {
            std::fprintf(stderr, "loja %d: %s\n", l, erro.c_str());
            return 1;
        }
    }
    const long long total = static_cast<long long>(lojas) * kLinhasPorLoja;
    const std::string central = CaminhoCentral(pasta + "/central");
    // Polls the collector's database every 20 ms until it holds lojas × 160 rows, for example 200
    // × 160 = 32 000. It gives up after 10 minutes from t0.
    while (Contar(central) < total) {
        if (Relogio::now() - t0 > std::chrono::minutes(10)) {
            std::fprintf(stderr, "drenagem incompleta: %lld de %lld\n", Contar(central), total);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double drenagem = std::chrono::duration<double>(Relogio::now() - t0).count();
    const auto [bd1, rbd1] = Uso(pidBroker);
    const auto [cd1, rcd1] = Uso(pidColetor);
    const auto [ld1, rld1] = Uso(static_cast<int>(::getpid()));
    std::printf(
        "drenagem: %d lojas, %lld linhas no coletor em %.1f s (%.0f linhas/s); CPU: "
        "broker %.2f s, coletor %.2f s, lojas %.2f s\n",
        lojas,
        total,
        drenagem,
        static_cast<double>(total) / drenagem,
        bd1 - bd0,
        cd1 - cd0,
        ld1 - ld0);

    // Every shop's state every 2 s, as a playing shop sends it, and a row
    // every 3 minutes, the shops spread over those minutes.
    const auto [b0, rb0] = Uso(pidBroker);
    const auto [c0, rc0] = Uso(pidColetor);
    const auto e0 = Relogio::now();
    long long novas = 0;
    for (int s = 0; s < segundos; s += 2) {
        for (int l = 0; l < lojas; ++l) {
            rede[static_cast<std::size_t>(l)]->Estado(
                R"({"situacao":"tocando","faixa":"faixa.mp3","posicao":)" + std::to_string(s) +
                "}");
            // Spreads the shops over 180 one-second slots: with 200 shops, shop 100 gets slot 90.
            // Because s steps by 2, each slot falls in [s % 180, s % 180 + 2) once per 180 s. In a
            // 30 s run, that means only shops with slots under 30 write, which is 34 of 200.
            const int vez = l * 180 / lojas;
            if (vez >= s % 180 && vez < s % 180 + 2) {
                THistorico::TOpcoes o;
                o.Arquivo = pasta + "/lojas/" + std::to_string(l) + "/historico.db";
                o.Agora = [dia] { return dia + 0.7; };
                THistorico h(o);
                TVeiculacao v;
                v.Tipo = kVeicMusica;
                v.Arquivo = "agora.mp3";
                v.Inicio = dia + 0.7;
                v.DuracaoMs = 180000;
                h.Fechar(h.Abrir(v), v.Inicio + 3.0 / 1440, 180000, kFimInteira);
                h.Esvaziar();
                ++novas;
            }
        }
        // Sleeping until e0 + s + 2 keeps the rounds 2 s apart however long the sends took.
        std::this_thread::sleep_until(e0 + std::chrono::seconds(s + 2));
    }
    const double passou = std::chrono::duration<double>(Relogio::now() - e0).count();
    const auto [b1, rb1] = Uso(pidBroker);
    const auto [c1, rc1] = Uso(pidColetor);
    std::printf(
        "estado a cada 2 s por %.0f s: broker %.2f %% de um nucleo, %ld kB; coletor %.2f %%, %ld "
        "kB\n",
        passou,
        100 * (b1 - b0) / passou,
        rb1,
        100 * (c1 - c0) / passou,
        rc1);
    const auto prazoNovas = Relogio::now() + std::chrono::seconds(30);
    // Gives the rows written during the phase up to 30 s to reach the collector before they are
    // counted.
    while (Contar(central) < total + novas && Relogio::now() < prazoNovas) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("linhas tocadas nesse tempo (uma a cada 3 min por loja): %lld de %lld no coletor\n",
                Contar(central) - total,
                novas);

    // Commands to every shop.
    TConexaoMqtt c;
    c.Servidor = "127.0.0.1";
    c.Porta = porta;
    c.IdCliente = "bench-escritorio";
    std::atomic<bool> conectado{false};
    TClienteMqtt::TEventos ev;
    ev.Conexao = [&](bool AOk, const std::string&) { conectado = AOk; };
    TClienteMqtt escritorio(c, ev);
    escritorio.Iniciar();
    // There is no time limit here: the run waits until the office client reports a successful
    // connection.
    while (!conectado) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    constexpr int kComandos = 20;
    for (int k = 0; k < kComandos; ++k) {
        {
            std::lock_guard g(trava);
            enviado[static_cast<std::size_t>(k)] = Relogio::now();
        }
        // The id in the payload is the index the shops' callback uses into enviado and atrasos.
        escritorio.Publicar("ljsn/bench/todas/comando",
                            R"({"id":)" + std::to_string(k) + R"(,"acao":"horacerta"})",
                            1,
                            false);
        // Moves to the next command once every shop has answered or 10 s have passed, so the
        // measured commands never overlap.
        const auto limite = Relogio::now() + std::chrono::seconds(10);
        for (;;) {
            {
                std::lock_guard g(trava);
                if (atrasos[static_cast<std::size_t>(k)].size() >=
                    static_cast<std::size_t>(lojas)) {
                    break;
                }
            }
            if (Relogio::now() > limite) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::vector<double> todos;
    std::size_t recebidos = 0;
    for (int k = 0; k < kComandos; ++k) {
        recebidos += atrasos[static_cast<std::size_t>(k)].size();
        todos.insert(todos.end(),
                     atrasos[static_cast<std::size_t>(k)].begin(),
                     atrasos[static_cast<std::size_t>(k)].end());
    }
    std::printf("comando para todas: %zu de %d entregas; p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                recebidos,
                kComandos * lojas,
                Percentil(todos, 0.5),
                Percentil(todos, 0.99),
                Percentil(todos, 1.0));
    rede.clear();
    // Exits 0 only when every command reached every shop, that is kComandos × lojas deliveries,
    // for example 20 × 200 = 4000.
    return recebidos == static_cast<std::size_t>(kComandos * lojas) ? 0 : 1;
}
