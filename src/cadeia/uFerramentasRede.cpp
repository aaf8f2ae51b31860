/*
 * Implements the office's command-line tools: a long-running collector, a sender of spoken text or
 * an agenda file to one shop or to all of them, and a status report read from the collector's
 * database. FerramentaCentral keeps a TCentral running until AEsperarFim returns. FerramentaRede
 * builds a JSON command with a fresh id and passes it to Enviar. Enviar connects its own
 * short-lived client, subscribes to the answers, publishes, and prints each answer that carries
 * that id. With no command given, FerramentaRede prints each shop's line and today's ad counts
 * instead. Exit codes are 0 on success, 2 for bad configuration or arguments, and 1 otherwise.
 */
#include "cadeia/uFerramentasRede.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "ambiente/uAgenda.h"
#include "ambiente/uLog.h"
#include "cadeia/uCentral.h"
#include "cadeia/uLojaRede.h"
#include "comum/uArquivoTexto.h"
#include "comum/uJson.h"
#include "comum/uRelogio.h"

namespace ljsn {

namespace {

// Shows the time alone for today and the date plus time for other days.
std::string Momento(double AData, double AAgora) {
    return SoData(AData) == SoData(AAgora)
               ? FormatarHoraMinuto(AData)
               : FormatarDataBr(AData) + " " + FormatarHoraMinuto(AData);
}

// Publishes ACorpo on ATopico and prints each shop's answer as it comes;
// waits for one answer (one shop) or for ASegundos (every shop).
int Enviar(const TConfigCentral& AConfig,
           const std::string& ATopico,
           const std::string& ACorpo,
           const std::string& AId,
           bool UmaLoja,
           std::FILE* ASaida,
           std::FILE* AErro) {
    // Shared between the client thread's callbacks and this thread, and always accessed under
    // trava.
    std::mutex trava;
    std::condition_variable sinal;
    bool conectado = false;
    std::string motivo;
    int respostas = 0;
    int falhas = 0;
    bool confirmado = false;
    TClienteMqtt::TEventos ev;
    ev.Conexao = [&](bool AOk, const std::string& AMotivo) {
        std::lock_guard l(trava);
        conectado = AOk;
        motivo = AMotivo;
        sinal.notify_all();
    };
    // Set by the acknowledgement of any publish; this client publishes only once.
    ev.Confirmado = [&](int, int) {
        std::lock_guard l(trava);
        confirmado = true;
        sinal.notify_all();
    };
    ev.Mensagem = [&](const std::string&, const std::string& ACorpoResposta) {
        const TJson r = TJson::parse(ACorpoResposta, nullptr, false);
        // Any shop may write its own answers: a field of another type is
        // taken as missing, not thrown out of the client's thread.
        auto texto = [&r](const char* ACampo, const char* APadrao) {
            const auto it = r.find(ACampo);
            return it != r.end() && it->is_string() ? it->get<std::string>() : std::string(APadrao);
        };
        // Answers to other commands on the same topics are skipped by comparing the id.
        if (!r.is_object() || texto("id", "") != AId) {
            return;
        }
        std::lock_guard l(trava);
        const auto it = r.find("ok");
        const bool ok = it != r.end() && it->is_boolean() && it->get<bool>();
        // The word for refused agrees in gender with the noun, which is feminine for an agenda and
        // masculine for a command.
        const char* recusa = ATopico.ends_with("/agenda") ? "recusada: " : "recusado: ";
        std::fprintf(ASaida,
                     "%s: %s\n",
                     texto("loja", "?").c_str(),
                     ok ? "ok" : (recusa + texto("erro", "")).c_str());
        std::fflush(ASaida);
        ++respostas;
        // One refusal is enough to make the whole call return 1.
        falhas += ok ? 0 : 1;
        sinal.notify_all();
    };
    TConexaoMqtt c = AConfig.ConexaoFerramentas();
    // The process id keeps two tools running at once from taking over each other's session.
    c.IdCliente = "ljsn-escritorio-" + std::to_string(::getpid());
    TClienteMqtt cliente(c, ev);
    if (const std::string erro = cliente.Iniciar(); !erro.empty()) {
        std::fprintf(AErro, "lojasonorante: %s\n", erro.c_str());
        return 1;
    }
    std::unique_lock l(trava);
    // Waits up to 15 s for the connection. motivo carries the last reason the client reported.
    if (!sinal.wait_for(l, std::chrono::seconds(15), [&] { return conectado; })) {
        std::fprintf(AErro, "lojasonorante: sem conexao com o servidor: %s\n", motivo.c_str());
        return 1;
    }
    // Released so the client's callbacks can take trava while the subscription and the publish go
    // out.
    l.unlock();
    cliente.Assinar("ljsn/" + AConfig.Rede + "/+/resposta", 1);
    // The subscription is in place before the command leaves: the broker
    // handles one client's packets in order.
    if (!cliente.Publicar(ATopico, ACorpo, 1, ATopico.ends_with("/agenda"))) {
        std::fprintf(AErro, "lojasonorante: nao foi possivel publicar\n");
        return 1;
    }
    l.lock();
    if (!sinal.wait_for(l, std::chrono::seconds(15), [&] { return confirmado; })) {
        std::fprintf(AErro, "lojasonorante: o servidor nao confirmou o envio\n");
        return 1;
    }
    // For one shop, returns at its first answer or after 15 s. For every shop the predicate stays
    // false, so it always waits the full 5 s and gathers what comes.
    sinal.wait_for(
        l, std::chrono::seconds(UmaLoja ? 15 : 5), [&] { return UmaLoja && respostas > 0; });
    if (respostas == 0) {
        std::fprintf(ASaida,
                     "enviado; sem resposta de nenhuma loja (as desconectadas recebem %s)\n",
                     ATopico.ends_with("/agenda") ? "ao voltar" : "nada");
    }
    return falhas > 0 ? 1 : 0;
}

}  // namespace

// ADeslocamento is added to each clock reading, which shifts every time stored by the collector.
int FerramentaCentral(const std::string& APasta,
                      double ADeslocamento,
                      const std::function<void()>& AEsperarFim,
                      std::FILE* AErro) {
    TConfigCentral config;
    try {
        config = LerConfigCentral(APasta);
    } catch (const std::exception& e) {
        std::fprintf(AErro, "lojasonorante: %s\n", e.what());
        return 2;
    }
    TRelogioSistema relogio;
    TCentral central(
        config, APasta, [&relogio, ADeslocamento] { return relogio.Agora() + ADeslocamento; });
    if (const std::string erro = central.Iniciar(); !erro.empty()) {
        std::fprintf(AErro, "lojasonorante: %s\n", erro.c_str());
        return 1;
    }
    // From here on, log lines are echoed to standard output while the collector runs.
    DefinirEcoNaSaida(true);
    GravarLogFmt("INICIO", "central da rede %s em %s", config.Rede, APasta);
    AEsperarFim();
    GravarLogFmt("FIM", "central fechada (%s linhas novas)", std::to_string(central.Novas()));
    return 0;
}

int FerramentaRede(const TLinhaComando& ALinha,
                   const std::string& APasta,
                   double AAgora,
                   std::FILE* ASaida,
                   std::FILE* AErro) {
    if (!ALinha.RedeFalar.empty() || !ALinha.RedeAgenda.empty()) {
        TConfigCentral config;
        try {
            config = LerConfigCentral(APasta);
        } catch (const std::exception& e) {
            std::fprintf(AErro, "lojasonorante: %s\n", e.what());
            return 2;
        }
        // With no shop given the command goes to "todas", which every shop subscribes to.
        const std::string loja = ALinha.RedeLoja.empty() ? std::string("todas") : ALinha.RedeLoja;
        if (loja != "todas" && !NomeDeRedeValido(loja)) {
            std::fprintf(AErro, "lojasonorante: loja invalida: %s\n", loja.c_str());
            return 2;
        }
        // Process id plus a steady-clock tick count; Enviar matches answers against it.
        const std::string id =
            std::to_string(::getpid()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        TJson corpo;
        corpo["id"] = id;
        // The topic ends in "/", so the kind is appended directly.
        std::string topico = TopicoLoja(config.Rede, loja);
        if (!ALinha.RedeFalar.empty()) {
            corpo["acao"] = "falar";
            corpo["texto"] = ALinha.RedeFalar;
            topico += "comando";
        } else {
            const auto texto = LerArquivoTexto(ALinha.RedeAgenda);
            if (!texto) {
                std::fprintf(
                    AErro, "lojasonorante: nao foi possivel ler %s\n", ALinha.RedeAgenda.c_str());
                return 2;
            }
            const TAgenda agenda = InterpretarAgenda(*texto);
            // An agenda that produces any warning is not sent, and only the first warning is
            // shown.
            if (!agenda.Avisos.empty()) {
                std::fprintf(
                    AErro, "lojasonorante: agenda invalida: %s\n", agenda.Avisos.front().c_str());
                return 2;
            }
            corpo["agenda"] = *texto;
            // The shop keeps the newest of its own and the chain's agendas,
            // which both come again at each of its reconnections.
            corpo["enviada"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
            topico += "agenda";
        }
        return Enviar(config,
                      topico,
                      corpo.dump(-1, ' ', false, TJson::error_handler_t::replace),
                      id,
                      loja != "todas",
                      ASaida,
                      AErro);
    }

    const std::string banco = CaminhoCentral(APasta);
    std::vector<TLojaCentral> lojas;
    try {
        lojas = LerLojas(banco);
    } catch (const std::exception& e) {
        std::fprintf(AErro, "lojasonorante: %s: %s\n", banco.c_str(), e.what());
        return 1;
    }
    // No shops means central.db is missing or no shop has reported yet.
    if (lojas.empty()) {
        std::fprintf(ASaida, "Nenhuma loja ainda em %s\n", banco.c_str());
        return 0;
    }
    // Asks for today's ads: De and Ate both fall on today's date.
    TFiltroHistorico hoje;
    hoje.De = SoData(AAgora);
    hoje.Ate = SoData(AAgora);
    hoje.Grupo = "propaganda";
    for (const TLojaCentral& l : lojas) {
        const TJson estado = TJson::parse(l.Estado, nullptr, false);
        std::string tocando = "-";
        if (estado.is_object()) {
            const std::string situacao = estado.value("situacao", std::string());
            const std::string faixa = estado.value("faixa", std::string());
            tocando = faixa.empty() ? situacao : situacao + ": " + faixa;
        }
        std::fprintf(ASaida,
                     "%s  %s desde %s  %s\n",
                     l.Loja.c_str(),
                     l.Online ? "online" : "offline",
                     Momento(l.Desde, AAgora).c_str(),
                     tocando.c_str());
        const auto linhas = ConsultarCentral(banco, hoje, l.Loja);
        std::map<std::string, int> porCampanha;
        for (const auto& v : linhas) {
            // Counted per campaign, or per file name for rows without one. The map prints them in
            // alphabetical order.
            ++porCampanha[v.Linha.Campanha.empty() ? v.Linha.Arquivo : v.Linha.Campanha];
        }
        if (!linhas.empty()) {
            // Rows come ordered by inicio, so the last one is the latest ad.
            const TVeiculacao& u = linhas.back().Linha;
            std::fprintf(ASaida,
                         "    ultima propaganda: %s as %s\n",
                         u.Arquivo.c_str(),
                         FormatarHoraMinuto(u.Inicio).c_str());
        }
        for (const auto& [campanha, vezes] : porCampanha) {
            std::fprintf(ASaida, "    hoje: %s: %d\n", campanha.c_str(), vezes);
        }
    }
    return 0;
}

}  // namespace ljsn
