// The shop on the chain's broker: joining and leaving as the settings say,
// the state report, and the office's commands and agendas.
#include <charconv>
#include <condition_variable>
#include <mutex>

#include "ambiente/uLog.h"
#include "cadeia/uBaixador.h"
#include "comum/uArquivoTexto.h"
#include "comum/uJson.h"
#include "comum/uTexto.h"
#include "programa/uComandosJson.h"
#include "programa/uPrincipal.h"

namespace ljsn {

void TPrograma::AtualizarRede() {
    const TConfiguracoes& c = *FConfig;
    // The key joins every network setting with newlines. It is empty when the network is off, so
    // any changed field, or switching the network off, rebuilds the link.
    const std::string chave = c.RedeAtiva() ? c.RedeServidor + '\n' + std::to_string(c.RedePorta) +
                                                  '\n' + c.RedeUsuario + '\n' + c.RedeSenha + '\n' +
                                                  c.RedeNome + '\n' + c.RedeLoja + '\n' + c.RedeCA
                                            : std::string();
    if (chave == FChaveRede) {
        return;
    }
    FChaveRede = chave;
    // The old link is always dropped before a new one is built, even when the new one then fails.
    FRede.reset();
    if (chave.empty()) {
        return;
    }
    TLojaRede::TOpcoes o;
    o.Conexao.Servidor = c.RedeServidor;
    o.Conexao.Porta = c.RedePorta;
    o.Conexao.Usuario = c.RedeUsuario;
    o.Conexao.Senha = c.RedeSenha;
    o.Conexao.CA = c.RedeCA;
    o.Rede = c.RedeNome;
    o.Loja = c.RedeLoja;
    o.Historico = FHistorico ? FHistorico->Arquivo() : CaminhoHistorico();
    // The callback only posts a job to FFila. The weak_ptr to FVivo makes that job do nothing once
    // the programme is gone or its pointer is cleared.
    o.Recebido = [vivo = std::weak_ptr<TPrograma*>(FVivo), &fila = FFila](
                     const std::string& ATipo, const std::string& ACorpo) {
        fila.Postar([vivo, ATipo, ACorpo] {
            if (auto p = vivo.lock(); p && *p != nullptr) {
                (*p)->RecebidoDaRede(ATipo, ACorpo);
            }
        });
    };
    FRede = std::make_unique<TLojaRede>(std::move(o));
    // On a failed start FChaveRede keeps the new key, so the same settings are not retried until
    // one of them changes.
    if (const std::string erro = FRede->Iniciar(); !erro.empty()) {
        GravarLogFmt("ERRO", "rede: %s", erro);
        FRede.reset();
        return;
    }
    // Clearing the timestamp lets the first state report of the new link go out without waiting
    // out the one-second gap.
    FUltimoEstadoRede = {};
}

// The returned closure checks the names, connects a separate client with its own test id, and
// waits for its first connection event. An empty string means success; any other string is the
// message to show.
std::function<std::string(std::stop_token)> TPrograma::TestadorRede(
    const TConfiguracoes& AConfig) const {
    TConexaoMqtt c;
    c.Servidor = AConfig.RedeServidor;
    c.Porta = AConfig.RedePorta;
    c.Usuario = AConfig.RedeUsuario;
    c.Senha = AConfig.RedeSenha;
    c.CA = AConfig.RedeCA;
    const std::string rede = AConfig.RedeNome;
    const std::string loja = AConfig.RedeLoja;
    return [c, rede, loja](std::stop_token AParar) -> std::string {
        if (!NomeDeRedeValido(rede) || !NomeDeRedeValido(loja)) {
            return "Rede e Loja: use letras, números, - ou _ (e Loja não pode ser \"todas\").";
        }
        std::mutex trava;
        std::condition_variable_any sinal;
        int estado = 0;
        std::string motivo;
        TClienteMqtt::TEventos ev;
        ev.Conexao = [&](bool AOk, const std::string& AMotivo) {
            std::lock_guard l(trava);
            // Only the first connection event counts; later ones only wake the waiter again.
            if (estado == 0) {
                estado = AOk ? 1 : -1;
                motivo = AMotivo;
            }
            sinal.notify_all();
        };
        TConexaoMqtt teste = c;
        teste.IdCliente = "ljsn-teste-" + rede + "-" + loja;
        TClienteMqtt cliente(teste, ev);
        if (std::string erro = cliente.Iniciar(); !erro.empty()) {
            return erro;
        }
        std::unique_lock l(trava);
        // The wait ends after 10 s, on a stop request, or on the first event. If it ended with no
        // event, the state is still 0 and the no-answer message is returned.
        sinal.wait_for(l, AParar, std::chrono::seconds(10), [&] { return estado != 0; });
        if (estado == 1) {
            return {};
        }
        return estado == 0 ? std::string("sem resposta do servidor em 10 s") : motivo;
    };
}

void TPrograma::PublicarEstadoNaRede() {
    if (!FRede) {
        return;
    }
    // The report is built at most once a second; the client sends it when
    // it changed, at most every 2 s.
    const auto agora = std::chrono::steady_clock::now();
    if (agora - FUltimoEstadoRede < std::chrono::seconds(1)) {
        return;
    }
    FUltimoEstadoRede = agora;
    // The state is parsed without exceptions. A parse failure yields a value that is not an
    // object, so nothing is sent.
    TJson e = TJson::parse(MontarEstado(*this, false, std::string()), nullptr, false);
    if (e.is_object()) {
        e["loja"] = FConfig->RedeLoja;
        FRede->Estado(e.dump(-1, ' ', false, TJson::error_handler_t::replace));
    }
}

void TPrograma::RecebidoDaRede(const std::string& ATipo, const std::string& ACorpo) {
    if (!FRede) {
        return;
    }
    // Applying an agenda's messages may rebuild the link; the answer goes
    // on whatever link there is then.
    if (const std::string resposta = TratarDaRede(ATipo, ACorpo); !resposta.empty() && FRede) {
        FRede->Responder(resposta);
    }
}

std::string TPrograma::TratarDaRede(const std::string& ATipo, const std::string& ACorpo) {
    const TJson pedido = TJson::parse(ACorpo, nullptr, false);
    TJson resposta = TJson::object();
    // The request's id is echoed only when it is a string or an integer, and the shop name always
    // goes back with the reply.
    if (pedido.is_object() && pedido.contains("id") &&
        (pedido["id"].is_string() || pedido["id"].is_number_integer())) {
        resposta["id"] = pedido["id"];
    }
    resposta["loja"] = FConfig->RedeLoja;
    const auto texto = [&resposta] {
        return resposta.dump(-1, ' ', false, TJson::error_handler_t::replace);
    };
    const auto recusar = [&](const std::string& AMotivo) {
        resposta["ok"] = false;
        resposta["erro"] = AMotivo;
        GravarLogFmt("REDE", "%s recusado: %s", ATipo, AMotivo);
        return texto();
    };
    if (!pedido.is_object()) {
        return recusar("JSON invalido");
    }
    if (ATipo == "comando") {
        const auto acao = pedido.find("acao");
        if (acao == pedido.end() || !acao->is_string()) {
            return recusar("falta \"acao\"");
        }
        const std::string a = acao->get<std::string>();
        // "estado" and "hoje" are the phone's reads; the rest its commands.
        const std::string externa = a == "estado" || a == "hoje" ? a : std::string("comando");
        try {
            const std::string r = ExecutarComando(*this, externa, pedido, kOrigemCentral);
            resposta["ok"] = true;
            if (!r.empty()) {
                resposta["resposta"] = TJson::parse(r, nullptr, false);
            }
            GravarLogFmt("REDE", "comando da central: %s", a);
        } catch (const TErroComando& e) {
            return recusar(e.what());
        }
        return texto();
    }
    // Unknown types give an empty string, and RecebidoDaRede sends nothing for it.
    if (ATipo != "agenda") {
        return {};
    }
    const auto agendaTexto = pedido.find("agenda");
    if (agendaTexto == pedido.end() || !agendaTexto->is_string()) {
        return recusar("falta \"agenda\"");
    }
    TAgenda agenda = InterpretarAgenda(agendaTexto->get<std::string>());
    // Any warning from InterpretarAgenda refuses the whole agenda; the reply shows the first
    // warning.
    if (!agenda.Avisos.empty()) {
        return recusar("agenda invalida: " + agenda.Avisos.front());
    }
    // Everything is checked before anything changes.
    const auto textoDe = [](const TJson& AObjeto,
                            const char* AChave) -> std::optional<std::string> {
        const auto it = AObjeto.find(AChave);
        if (it == AObjeto.end() || !it->is_string()) {
            return std::nullopt;
        }
        return it->get<std::string>();
    };
    std::optional<std::vector<std::string>> mensagens;
    if (const auto it = pedido.find("mensagens"); it != pedido.end()) {
        if (!it->is_array() || it->size() > 200) {
            return recusar("\"mensagens\" deve ser uma lista de ate 200 textos");
        }
        mensagens.emplace();
        for (const auto& m : *it) {
            // Each message must be non-empty after trimming and at most 1000 characters before it.
            // The trimmed text is what is stored.
            if (!m.is_string() || Aparar(m.get<std::string>()).empty() ||
                m.get<std::string>().size() > 1000) {
                return recusar("mensagem invalida (texto de 1 a 1000 caracteres)");
            }
            mensagens->push_back(Aparar(m.get<std::string>()));
        }
    }
    std::vector<TArquivoRede> arquivos;
    if (const auto it = pedido.find("arquivos"); it != pedido.end()) {
        if (!it->is_array() || it->size() > 100) {
            return recusar("\"arquivos\" deve ser uma lista de ate 100 arquivos");
        }
        for (const auto& x : *it) {
            TArquivoRede a;
            const auto nome = x.is_object() ? textoDe(x, "nome") : std::nullopt;
            const auto url = x.is_object() ? textoDe(x, "url") : std::nullopt;
            const auto sha = x.is_object() ? textoDe(x, "sha256") : std::nullopt;
            // Every file needs a name that NomeDeArquivoSeguro accepts, an http or https URL, and
            // a 64-character lowercase hex sha256. A single bad entry refuses the whole request.
            if (!nome || !NomeDeArquivoSeguro(*nome) || !url ||
                !(url->starts_with("https://") || url->starts_with("http://")) || !sha ||
                sha->size() != 64 ||
                sha->find_first_not_of("0123456789abcdef") != std::string::npos) {
                return recusar(
                    "arquivo invalido: cada um precisa de nome, url (http/https) e "
                    "sha256 (64 hexadecimais minusculos)");
            }
            arquivos.push_back({*nome, *url, *sha});
        }
        if (!arquivos.empty() && FConfig->PastaPropagandas.empty()) {
            return recusar("a loja nao tem pasta de propagandas");
        }
    }
    std::optional<std::int64_t> enviada;
    if (const auto it = pedido.find("enviada"); it != pedido.end()) {
        if (!it->is_number_integer()) {
            return recusar("\"enviada\" deve ser um numero inteiro (milissegundos)");
        }
        enviada = it->get<std::int64_t>();
    }
    // The shop's own agenda and the chain's are both retained and come again,
    // in that order, at every reconnection: stamped ones replace only an
    // older one, so neither a shop's own agenda nor a later edit here is
    // undone by a replay. The files are asked for again all the same (a
    // failed download gets another try; one in place is only checked).
    const std::string caminhoEnviada = CaminhoAgenda() + ".enviada";
    // The last applied stamp is read from its file only once per run. An unreadable file or a
    // non-number becomes -1.
    if (enviada && !FAgendaCentralEnviada) {
        std::int64_t lida = -1;
        if (const auto t = LerArquivoTexto(caminhoEnviada)) {
            const std::string v = Aparar(*t);
            if (std::from_chars(v.data(), v.data() + v.size(), lida).ec != std::errc{}) {
                lida = -1;
            }
        }
        FAgendaCentralEnviada = lida;
    }
    // For example, with 1000 stored: 900 is ignored, 1000 is a repeat (nothing is rewritten, but
    // its files are still asked for), and 1100 is applied. A request with no stamp is never a
    // repeat.
    const bool repetida = enviada && *enviada <= *FAgendaCentralEnviada;
    if (enviada && *enviada < *FAgendaCentralEnviada) {
        GravarLog("REDE", "agenda da central mais antiga que a aplicada: ignorada");
        return {};
    }
    bool mudou = false;
    // A retained agenda comes again at every reconnection: the same one is
    // not written again.
    if (!repetida && TextoAgenda(agenda) != TextoAgenda(Agenda())) {
        try {
            SalvarAgenda(agenda);
        } catch (const TErroComando& e) {
            return recusar(e.what());
        }
        mudou = true;
    }
    if (!repetida && mensagens && *mensagens != FConfig->Mensagens) {
        TConfiguracoes novo = *FConfig;
        novo.Mensagens = *mensagens;
        try {
            Aplicar(novo);
        } catch (const std::exception& e) {
            return recusar(e.what());
        }
        mudou = true;
    }
    // A failed write is only logged; the in-memory stamp still moves on, so this run keeps the
    // newer one.
    if (enviada && !repetida) {
        try {
            GravarArquivoAtomico(caminhoEnviada, std::to_string(*enviada) + "\n");
        } catch (const std::exception& e) {
            GravarLogFmt("ERRO", "rede: data da agenda nao gravada: %s", e.what());
        }
        FAgendaCentralEnviada = enviada;
    }
    // The downloader is created once, on the first request with files. Each file it finishes posts
    // a list reload through FFila.
    if (!arquivos.empty() && !FBaixador) {
        FBaixador = std::make_unique<TBaixadorArquivos>(
            [vivo = std::weak_ptr<TPrograma*>(FVivo), &fila = FFila](const std::string&) {
                // The new file joins the rotation.
                fila.Postar([vivo] {
                    if (auto p = vivo.lock(); p && *p != nullptr) {
                        (*p)->RecarregarListas();
                    }
                });
            });
    }
    for (const TArquivoRede& a : arquivos) {
        FBaixador->Pedir(FConfig->PastaPropagandas, a);
    }
    // A repeat or unchanged agenda with no files sends no reply.
    if (!mudou && arquivos.empty()) {
        return {};
    }
    resposta["ok"] = true;
    GravarLog("REDE", "agenda da central aplicada");
    return texto();
}

}  // namespace ljsn
