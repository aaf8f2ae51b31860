/*
 * Runs the office's network commands: the collector, which keeps a TCentral running until
 * AEsperarFim returns; sending a spoken message or an agenda to one shop or to all; and a status
 * listing read from the collector's database. Sending goes through Enviar, which connects as the
 * tools' user, subscribes to every shop's answer topic, publishes, and then gathers the answers
 * that carry this run's id. The shops it waits for, and whether each is online, come from the
 * collector's file when one exists; without it, whatever answers arrive are printed. Exit codes
 * are 2 for bad input or configuration and 1 for delivery or answer failures.
 */
#include "cadeia/escritorio/uFerramentasRede.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

#include "cadeia/escritorio/uCentral.h"
#include "cadeia/transporte/uMqtt.h"
#include "cadeia/uProtocolo.h"
#include "comum/uArquivoTexto.h"
#include "comum/uJson.h"
#include "comum/uRelogio.h"
#include "plataforma/uConfiguracoes.h"
#include "plataforma/uLog.h"
#include "plataforma/uRede.h"
#include "veiculacao/uAgenda.h"

namespace ljsn {

namespace {

// With AAgora on the same day, only the hour and minute are shown. Otherwise the date comes first,
// so a shop last seen yesterday at 18:05 reads as its date followed by " 18:05".
std::string Momento(double AData, double AAgora) {
    return SoData(AData) == SoData(AAgora)
               ? FormatarHoraMinuto(AData)
               : FormatarDataBr(AData) + " " + FormatarHoraMinuto(AData);
}

// Who a message is for, as the office knows the chain.
struct TDestino {
    std::string Topico;
    std::string Corpo;
    std::string Id;
    bool Agenda = false;
    // The shops that should answer and whether each is online; empty when
    // the office has no collector's file to know them from.
    std::map<std::string, bool> Lojas;
    // The default wait is 15 s. FerramentaRede raises it to 120 s for non-urgent speech and to 300
    // s for an agenda that carries files.
    std::chrono::seconds Espera{15};
};

// Publishes the message and prints each shop's answer as it comes; waits
// until every shop that should answer has, or for the destination's wait.
// Non-zero when the server is out of reach or refuses, or when any shop
// refused or did not answer, each named.
int Enviar(const TConfigCentral& AConfig,
           const TDestino& ADestino,
           std::FILE* ASaida,
           std::FILE* AErro) {
    std::mutex trava;
    std::condition_variable sinal;
    int conexao = 0;  // 1 connected, -1 failed
    std::string motivo;
    std::optional<int> razao;
    std::map<std::string, std::string> respostas;  // shop -> "" ok, else the reason
    TClienteMqtt::TEventos ev;
    ev.Conexao = [&](bool AOk, const std::string& AMotivo) {
        std::lock_guard l(trava);
        // Once a connection has succeeded, a later failure does not overwrite it, but a success
        // always replaces an earlier failure, so a retry that gets through still counts.
        if (conexao == 0 || AOk) {
            conexao = AOk ? 1 : -1;
            motivo = AMotivo;
        }
        sinal.notify_all();
    };
    // Holds the reason code of the publish acknowledgement; the second wait below ends as soon as
    // this is set.
    ev.Confirmado = [&](int, int ARazao) {
        std::lock_guard l(trava);
        razao = ARazao;
        sinal.notify_all();
    };
    ev.Mensagem = [&](const std::string&, const std::string& ACorpoResposta) {
        // Parsing does not throw here: an invalid body yields a non-object value and is dropped by
        // the check below.
        const TJson r = TJson::parse(ACorpoResposta, nullptr, false);
        // Any shop may write its own answers: a field of another type is
        // taken as missing, not thrown out of the client's thread.
        auto texto = [&r](const char* ACampo, const char* APadrao) {
            const auto it = r.find(ACampo);
            return it != r.end() && it->is_string() ? it->get<std::string>() : std::string(APadrao);
        };
        // The subscription covers every shop's answer topic, so answers to other runs, which carry
        // other ids, are ignored.
        if (!r.is_object() || texto("id", "") != ADestino.Id) {
            return;
        }
        std::lock_guard l(trava);
        const auto it = r.find("ok");
        const bool ok = it != r.end() && it->is_boolean() && it->get<bool>();
        const std::string loja = texto("loja", "?");
        const std::string erro = ok ? std::string() : texto("erro", "sem motivo");
        // Only a shop's first answer counts, so a repeated delivery at QoS 1 is neither printed
        // nor counted twice.
        if (respostas.count(loja) > 0) {
            return;
        }
        respostas[loja] = erro;
        const char* recusa = ADestino.Agenda ? "recusada: " : "recusado: ";
        std::fprintf(ASaida, "%s: %s\n", loja.c_str(), ok ? "ok" : (recusa + erro).c_str());
        std::fflush(ASaida);
        sinal.notify_all();
    };
    TConexaoMqtt c = AConfig.ConexaoFerramentas();
    // The process id keeps two tool runs from sharing a client id, since a broker disconnects an
    // older session when a new one connects with the same id.
    c.IdCliente = "ljsn-escritorio-" + std::to_string(::getpid());
    TClienteMqtt cliente(c, ev);
    if (const std::string erro = cliente.Iniciar(); !erro.empty()) {
        std::fprintf(AErro, "lojasonorante: %s\n", erro.c_str());
        return 1;
    }
    // The lock is held while waiting; the event callbacks run on the client's thread and take the
    // same lock before changing the shared state.
    std::unique_lock l(trava);
    // The first failure is told at once, not after a silent wait.
    if (!sinal.wait_for(l, std::chrono::seconds(15), [&] { return conexao != 0; })) {
        // After a timeout, conexao is still 0, so the check below reports this reason.
        motivo = "sem resposta em 15 s";
    }
    if (conexao != 1) {
        std::fprintf(AErro,
                     "lojasonorante: servidor da rede fora do ar (%s:%d): %s\n",
                     c.Servidor.c_str(),
                     c.PortaEfetiva(),
                     motivo.empty() ? "sem motivo" : motivo.c_str());
        return 1;
    }
    l.unlock();
    cliente.Assinar("ljsn/" + AConfig.Rede + "/+/resposta", 1);
    // The subscription is in place before the command leaves: the broker
    // handles one client's packets in order.
    if (!cliente.Publicar(ADestino.Topico, ADestino.Corpo, 1, ADestino.Agenda)) {
        std::fprintf(AErro, "lojasonorante: nao foi possivel publicar\n");
        return 1;
    }
    l.lock();
    if (!sinal.wait_for(l, std::chrono::seconds(15), [&] { return razao.has_value(); })) {
        std::fprintf(AErro, "lojasonorante: o servidor nao confirmou o envio\n");
        return 1;
    }
    // MQTT reason codes of 0x80 and above mean the broker refused the publish.
    if (*razao >= 0x80) {
        std::fprintf(AErro,
                     "lojasonorante: o servidor recusou o envio: %s (o usuario do escritorio "
                     "precisa escrever em ljsn/%s/#)\n",
                     TextoRazao(*razao).c_str(),
                     AConfig.Rede.c_str());
        return 1;
    }
    // Shops known offline cannot answer now: not waited for.
    const auto faltam = [&] {
        for (const auto& [loja, online] : ADestino.Lojas) {
            if (online && respostas.count(loja) == 0) {
                return true;
            }
        }
        // With no known shops, or only offline ones, the wait never ends early: it runs the whole
        // Espera and prints whatever arrives. For example, with Lojas {a: online, b: offline} and
        // an answer from a, nothing is missing and the wait stops.
        return ADestino.Lojas.empty() || std::all_of(ADestino.Lojas.begin(),
                                                     ADestino.Lojas.end(),
                                                     [](const auto& A) { return !A.second; });
    };
    // The wait's result is not checked: shops that did not answer are handled in the loop below.
    sinal.wait_for(l, ADestino.Espera, [&] { return !faltam(); });
    int falhas = 0;
    // Refusals are counted from every shop that answered, including shops the collector's list
    // does not name.
    for (const auto& [loja, erro] : respostas) {
        falhas += erro.empty() ? 0 : 1;
    }
    // Each listed shop without an answer counts as a failure, whether it timed out while online or
    // was already offline.
    for (const auto& [loja, online] : ADestino.Lojas) {
        if (respostas.count(loja) > 0) {
            continue;
        }
        ++falhas;
        std::string porque =
            online ? "sem resposta em " + std::to_string(ADestino.Espera.count()) + " s"
                   : std::string("sem resposta: desconectada");
        if (!online && ADestino.Agenda) {
            porque += " (recebe a agenda ao voltar)";
        }
        std::fprintf(ASaida, "%s: %s\n", loja.c_str(), porque.c_str());
    }
    // With no list of shops and no answers, nothing confirms delivery, so the exit code is 1.
    if (respostas.empty() && ADestino.Lojas.empty()) {
        std::fprintf(ASaida,
                     "enviado; nenhuma loja respondeu em %d s\n",
                     static_cast<int>(ADestino.Espera.count()));
        return 1;
    }
    std::fflush(ASaida);
    return falhas > 0 ? 1 : 0;
}

// The advertisements an agenda names, from APasta, with their digests and
// their addresses under ABase. Empty and AErro set when one cannot be read.
std::vector<TArquivoRede> ArquivosDaAgenda(const TAgenda& AAgenda,
                                           const std::string& APasta,
                                           const std::string& ABase,
                                           std::FILE* ASaida,
                                           std::string& AErro) {
    std::vector<TArquivoRede> r;
    std::string base = ABase;
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    for (const auto& [nome, regra] : AAgenda.Propagandas) {
        // A name containing a folder is skipped with a note instead of stopping the whole send.
        if (!NomeDeArquivoSeguro(nome)) {
            std::fprintf(ASaida, "nao enviado (nome com pasta): %s\n", nome.c_str());
            continue;
        }
        const std::string caminho = (std::filesystem::path(APasta) / nome).string();
        std::error_code ec;
        if (!std::filesystem::exists(caminho, ec)) {
            // Already at the shops, perhaps: the agenda still names it.
            std::fprintf(
                ASaida, "nao enviado (nao esta em %s): %s\n", APasta.c_str(), nome.c_str());
            continue;
        }
        // An empty digest means the file could not be read, is not a regular file, or is larger
        // than kMaxCorpoBaixado; in that case the whole agenda is refused.
        const std::string sha = Sha256DeArquivoRegular(caminho, kMaxCorpoBaixado);
        if (sha.empty()) {
            AErro = "nao foi possivel ler " + caminho + " (um arquivo comum de ate " +
                    std::to_string(kMaxCorpoBaixado / (1024 * 1024)) + " MB)";
            return {};
        }
        // Only the file name is URL-encoded; the base is used as given.
        r.push_back({nome, base + "/" + CodificarURL(nome), sha});
    }
    return r;
}

}  // namespace

// Returns 2 when central.ini cannot be read, 1 when the collector fails to start, and 0 after
// AEsperarFim returns. The TCentral is destroyed when this function returns.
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
    DefinirEcoNaSaida(true);
    GravarLogFmt("INICIO", "central da rede %s em %s", config.Rede, APasta);
    AEsperarFim();
    GravarLogFmt("FIM", "central fechada (%s linhas novas)", std::to_string(central.Novas()));
    return 0;
}

// A spoken message or an agenda on the command line makes this a send; otherwise it prints each
// shop known to the collector, with its state and today's advertisement plays.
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
        // With no shop named, the message goes to the topic for "todas", and every known shop is
        // expected to answer.
        const std::string loja = ALinha.RedeLoja.empty() ? std::string("todas") : ALinha.RedeLoja;
        if (loja != "todas" && !NomeDeRedeValido(loja)) {
            std::fprintf(AErro, "lojasonorante: loja invalida: %s\n", loja.c_str());
            return 2;
        }
        TDestino destino;
        // The id combines the process id with the steady clock's tick count, so answers to an
        // earlier run are not mistaken for answers to this one.
        destino.Id = std::to_string(::getpid()) + "-" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        // Who should answer, as the collector last saw the chain.
        std::vector<TLojaCentral> conhecidas;
        try {
            conhecidas = LerLojas(CaminhoCentral(APasta));
        } catch (const std::exception&) {
            // No collector here: the answers that come are printed.
        }
        for (const TLojaCentral& l : conhecidas) {
            if (loja == "todas" || l.Loja == loja) {
                destino.Lojas[l.Loja] = l.Online;
            }
        }
        // A shop the collector does not know is an error only when the collector knows other
        // shops. Without a collector's file, the named shop is assumed online and waited for.
        if (loja != "todas" && destino.Lojas.empty()) {
            if (!conhecidas.empty()) {
                std::string nomes;
                for (const TLojaCentral& l : conhecidas) {
                    nomes += (nomes.empty() ? "" : ", ") + l.Loja;
                }
                std::fprintf(AErro,
                             "lojasonorante: loja desconhecida: %s (lojas da rede: %s)\n",
                             loja.c_str(),
                             nomes.c_str());
                return 1;
            }
            destino.Lojas[loja] = true;  // no collector's file: waited for
        }
        TJson corpo;
        corpo["id"] = destino.Id;
        destino.Topico = TopicoLoja(config.Rede, loja);
        if (!ALinha.RedeFalar.empty()) {
            corpo["acao"] = "falar";
            corpo["texto"] = ALinha.RedeFalar;
            // Urgent speech keeps the default 15 s wait.
            if (ALinha.RedeUrgente) {
                corpo["urgente"] = true;
            } else {
                // Answered once spoken: after the advertisement on air.
                destino.Espera = std::chrono::seconds(120);
            }
            destino.Topico += "comando";
        } else {
            const auto texto = LerArquivoTexto(ALinha.RedeAgenda);
            if (!texto) {
                std::fprintf(
                    AErro, "lojasonorante: nao foi possivel ler %s\n", ALinha.RedeAgenda.c_str());
                return 2;
            }
            const TAgenda agenda = InterpretarAgenda(*texto);
            // Any warning from parsing makes the agenda invalid, and only the first warning is
            // shown.
            if (!agenda.Avisos.empty()) {
                std::fprintf(
                    AErro, "lojasonorante: agenda invalida: %s\n", agenda.Avisos.front().c_str());
                return 2;
            }
            corpo["agenda"] = *texto;
            // The files' folder and the base URL must be given together or not at all.
            if (ALinha.RedeArquivos.empty() != ALinha.RedeUrl.empty()) {
                std::fprintf(AErro, "lojasonorante: --arquivos e --url vao juntos\n");
                return 2;
            }
            if (!ALinha.RedeArquivos.empty()) {
                if (!ALinha.RedeUrl.starts_with("http://") &&
                    !ALinha.RedeUrl.starts_with("https://")) {
                    std::fprintf(AErro,
                                 "lojasonorante: --url deve comecar com http:// ou https://\n");
                    return 2;
                }
                std::string erro;
                const auto arquivos =
                    ArquivosDaAgenda(agenda, ALinha.RedeArquivos, ALinha.RedeUrl, ASaida, erro);
                if (!erro.empty()) {
                    std::fprintf(AErro, "lojasonorante: %s\n", erro.c_str());
                    return 2;
                }
                TJson lista = TJson::array();
                for (const TArquivoRede& a : arquivos) {
                    lista.push_back({{"nome", a.Nome}, {"url", a.Url}, {"sha256", a.Sha256}});
                    std::fprintf(ASaida, "arquivo: %s (%s)\n", a.Nome.c_str(), a.Sha256.c_str());
                }
                // When every named file was skipped, the message carries no "arquivos" key and the
                // wait stays at 15 s.
                if (!arquivos.empty()) {
                    corpo["arquivos"] = lista;
                    // The shops answer once every file is in.
                    destino.Espera = std::chrono::seconds(300);
                }
            }
            // The shop keeps the newest of its own and the chain's agendas,
            // which both come again at each of its reconnections.
            corpo["enviada"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
            destino.Topico += "agenda";
            destino.Agenda = true;
        }
        // Invalid UTF-8 in the text or agenda is replaced during serialisation instead of
        // throwing.
        destino.Corpo = corpo.dump(-1, ' ', false, TJson::error_handler_t::replace);
        return Enviar(config, destino, ASaida, AErro);
    }

    // Status mode: this reads only the collector's database and sends nothing.
    const std::string banco = CaminhoCentral(APasta);
    std::vector<TLojaCentral> lojas;
    try {
        lojas = LerLojas(banco);
    } catch (const std::exception& e) {
        std::fprintf(AErro, "lojasonorante: %s: %s\n", banco.c_str(), e.what());
        return 1;
    }
    if (lojas.empty()) {
        std::fprintf(ASaida, "Nenhuma loja ainda em %s\n", banco.c_str());
        return 0;
    }
    // Today's rows in the "propaganda" group, from midnight to midnight of AAgora's date.
    TFiltroHistorico hoje;
    hoje.De = SoData(AAgora);
    hoje.Ate = SoData(AAgora);
    hoje.Grupo = "propaganda";
    for (const TLojaCentral& l : lojas) {
        const TJson estado = TJson::parse(l.Estado, nullptr, false);
        std::string tocando = "-";
        // A state that is missing or not valid JSON is shown as "-".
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
            // Plays are grouped by campaign, or by file name when a row has no campaign.
            ++porCampanha[v.Linha.Campanha.empty() ? v.Linha.Arquivo : v.Linha.Campanha];
        }
        if (!linhas.empty()) {
            // Rows come oldest first, so the last one is the latest play.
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
