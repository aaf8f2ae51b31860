/*
 * Connects the shop to the chain's broker and carries out what the office sends, all on the main
 * thread. Atualizar builds a TLojaRede from the network settings, and rebuilds it only when those
 * settings change. Tick sends the state report and releases held speech. Messages from the broker
 * are posted onto the main queue and reach Tratar, which runs commands through ExecutarComando and
 * applies agendas through AplicarDocumento; an agenda that names files goes through
 * TBaixadorArquivos first. Every queued callback goes through the weak FVivo pointer, and the
 * destructor nulls it, so late callbacks find the object gone.
 */
#include "programa/uLigacaoRede.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "cadeia/loja/uBaixador.h"
#include "cadeia/loja/uDocumentoAgenda.h"
#include "comum/uArquivoTexto.h"
#include "comum/uJson.h"
#include "comum/uTexto.h"
#include "locutor/uLocutor.h"
#include "plataforma/uLog.h"
#include "programa/uComandosJson.h"
#include "veiculacao/uAgenda.h"

namespace ljsn {

TLigacaoRede::TLigacaoRede(TLigacoes ALigacoes) : FLig(std::move(ALigacoes)) {}

TLigacaoRede::~TLigacaoRede() {
    *FVivo = nullptr;
    Parar();
}

void TLigacaoRede::Parar() {
    FRede.reset();
    FBaixador.reset();
    // Clearing the key means a later Atualizar with the same settings rebuilds the link instead of
    // finding the key unchanged.
    FChave.clear();
}

std::string TLigacaoRede::Situacao(double AAgora) const {
    return FRede ? "rede: " + FRede->Situacao(AAgora) : std::string();
}

void TLigacaoRede::Tick() {
    PublicarEstado();
    SoltarFalas();
}

void TLigacaoRede::Atualizar(const TConfiguracoes& c, THistorico* AHistorico) {
    // The key joins every setting that shapes the link with newlines, and it is empty when the
    // network is off. Saving the same settings again gives an equal key and keeps the connection.
    // Switching the network off gives an empty key: the link is dropped and nothing new is built.
    const std::string chave = c.RedeAtiva() ? c.RedeServidor + '\n' + std::to_string(c.RedePorta) +
                                                  '\n' + c.RedeUsuario + '\n' + c.RedeSenha + '\n' +
                                                  c.RedeNome + '\n' + c.RedeLoja + '\n' + c.RedeCA
                                            : std::string();
    if (chave == FChave) {
        return;
    }
    FChave = chave;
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
    // Without a THistorico the ledger path still comes from CaminhoHistorico, but no mark mover is
    // given.
    o.Historico = AHistorico ? AHistorico->Arquivo() : CaminhoHistorico();
    if (AHistorico) {
        // The link goes before the ledger, at every change and at the end.
        o.MoverMarca = [h = AHistorico](std::int64_t AAte,
                                        std::function<void(std::int64_t)> APronta) {
            h->MoverMarca(AAte, std::move(APronta));
        };
    }
    // Copies of the type and body are posted onto the main queue, so Recebido runs on the main
    // thread, and only while this object lives.
    o.Recebido = [vivo = std::weak_ptr<TLigacaoRede*>(FVivo), &fila = FLig.Fila](
                     const std::string& ATipo, const std::string& ACorpo) {
        fila.Postar([vivo, ATipo, ACorpo] {
            if (auto p = vivo.lock(); p && *p != nullptr) {
                (*p)->Recebido(ATipo, ACorpo);
            }
        });
    };
    FRede = std::make_unique<TLojaRede>(std::move(o));
    // The key stays set after a failed start, so the same settings are not tried again until they
    // change or Parar clears the key.
    if (const std::string erro = FRede->Iniciar(); !erro.empty()) {
        GravarLogFmt("ERRO", "rede: %s", erro);
        FRede.reset();
        return;
    }
    // A zero last-report time lets the new link's first report go out on the next tick.
    FUltimoEstado = {};
}

std::function<std::string(std::stop_token)> TLigacaoRede::Testador(const TConfiguracoes& AConfig) {
    TConexaoMqtt c;
    c.Servidor = AConfig.RedeServidor;
    c.Porta = AConfig.RedePorta;
    c.Usuario = AConfig.RedeUsuario;
    c.Senha = AConfig.RedeSenha;
    c.CA = AConfig.RedeCA;
    const std::string rede = AConfig.RedeNome;
    const std::string loja = AConfig.RedeLoja;
    // The settings are copied into the closure so it can run on another thread after the dialog's
    // config is gone. It returns an empty string on success and a message otherwise.
    return [c, rede, loja](std::stop_token AParar) -> std::string {
        if (!NomeDeRedeValido(rede) || !NomeDeRedeValido(loja)) {
            return "Rede e Loja: use letras, números, - ou _ (e Loja não pode ser \"todas\").";
        }
        std::mutex trava;
        std::condition_variable_any sinal;
        int estado = 0;
        std::string motivo;
        TClienteMqtt::TEventos ev;
        // Only the first connection event counts: estado becomes 1 (ok) or -1 (failed, with the
        // reason); later events only wake the waiter.
        ev.Conexao = [&](bool AOk, const std::string& AMotivo) {
            std::lock_guard l(trava);
            if (estado == 0) {
                estado = AOk ? 1 : -1;
                motivo = AMotivo;
            }
            sinal.notify_all();
        };
        TConexaoMqtt teste = c;
        teste.IdCliente = "ljsn-teste-" + rede + "-" + loja;
        // The client is declared after the lock state and before the lock. On return the lock is
        // released first, and then the client is destroyed, while the state its callback touches
        // still exists.
        TClienteMqtt cliente(teste, ev);
        if (std::string erro = cliente.Iniciar(); !erro.empty()) {
            return erro;
        }
        std::unique_lock l(trava);
        // The wait ends on an event, after 10 s, or when stop is requested. The last two leave
        // estado at 0, which gives the no-answer message.
        sinal.wait_for(l, AParar, std::chrono::seconds(10), [&] { return estado != 0; });
        if (estado == 1) {
            return {};
        }
        return estado == 0 ? std::string("sem resposta do servidor em 10 s") : motivo;
    };
}

void TLigacaoRede::PublicarEstado() {
    if (!FRede) {
        return;
    }
    // The report is built at most once a second; the client sends it when
    // it changed, at most every 2 s.
    const auto agora = std::chrono::steady_clock::now();
    // At most one report a second; anything less than a second after the last one returns at once.
    if (agora - FUltimoEstado < std::chrono::seconds(1)) {
        return;
    }
    FUltimoEstado = agora;
    // The third argument makes a parse failure yield a non-object instead of throwing, so a bad
    // report is skipped rather than sent.
    TJson e = TJson::parse(MontarEstado(FLig.Controle, false, std::string()), nullptr, false);
    if (e.is_object()) {
        e["loja"] = FLig.Controle.Config().RedeLoja;
        FRede->Estado(e.dump(-1, ' ', false, TJson::error_handler_t::replace));
    }
}

void TLigacaoRede::SoltarFalas() {
    // Held speech stays queued while an advertisement is on air and is all released on the first
    // tick after it ends.
    if (FFalas.empty() || FLig.PropagandaNoAr()) {
        return;
    }
    std::vector<TFalaDaRede> falas = std::move(FFalas);
    // The clear leaves FFalas certainly empty after the move.
    FFalas.clear();
    for (const TFalaDaRede& f : falas) {
        Tratar("comando", f.Corpo, f.Responder);
    }
}

void TLigacaoRede::Recebido(const std::string& ATipo, const std::string& ACorpo) {
    if (!FRede) {
        return;
    }
    // Applying an agenda's messages may rebuild the link, and an agenda with
    // files is answered once they are in: the answer goes on whatever link
    // there is then.
    Tratar(ATipo, ACorpo, [vivo = std::weak_ptr<TLigacaoRede*>(FVivo)](const std::string& A) {
        // The link is looked up when the answer is sent, so it goes on the current link; if there
        // is none by then, the answer is dropped.
        if (auto p = vivo.lock(); p && *p != nullptr && (*p)->FRede) {
            (*p)->FRede->Responder(A);
        }
    });
}

namespace {

// The answer's frame: the request's id and the shop.
TJson RespostaPara(const TJson& APedido, const std::string& ALoja) {
    TJson resposta = TJson::object();
    // The id is echoed only when it is a string or an integer; any other id leaves the answer
    // without one. The shop is always set.
    if (APedido.is_object() && APedido.contains("id") &&
        (APedido["id"].is_string() || APedido["id"].is_number_integer())) {
        resposta["id"] = APedido["id"];
    }
    resposta["loja"] = ALoja;
    return resposta;
}

std::string Texto(const TJson& AResposta) {
    return AResposta.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

std::int64_t AgoraUnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void TLigacaoRede::Tratar(const std::string& ATipo,
                          const std::string& ACorpo,
                          const TResponder& AResponder) {
    const TConfiguracoes& config = FLig.Controle.Config();
    const TJson pedido = TJson::parse(ACorpo, nullptr, false);
    TJson resposta = RespostaPara(pedido, config.RedeLoja);
    const auto recusar = [&](const std::string& AMotivo) {
        resposta["ok"] = false;
        resposta["erro"] = AMotivo;
        GravarLogFmt("REDE", "%s recusado: %s", ATipo, AMotivo);
        AResponder(Texto(resposta));
    };
    // Parsing does not throw, so bad JSON ends here with a refusal.
    if (!pedido.is_object()) {
        return recusar("JSON invalido");
    }
    if (ATipo == "comando") {
        const auto acao = pedido.find("acao");
        if (acao == pedido.end() || !acao->is_string()) {
            return recusar("falta \"acao\"");
        }
        const std::string a = acao->get<std::string>();
        // A paid advertisement is not talked over unless the office says
        // it is urgent: the text waits for it and is answered when spoken.
        const auto urgente = pedido.find("urgente");
        // Example: with an advertisement on air, a "falar" without urgente true is queued, up to
        // kMaxFila entries. SoltarFalas later passes it back through here as "comando" with the
        // same responder, and it then runs because nothing is on air.
        if (a == "falar" && FLig.PropagandaNoAr() &&
            !(urgente != pedido.end() && urgente->is_boolean() && urgente->get<bool>())) {
            if (FFalas.size() >= TLocutor::kMaxFila) {
                return recusar(kErroFilaCheia);
            }
            GravarLog("REDE", "fala da central espera a propaganda no ar terminar");
            FFalas.push_back({ACorpo, AResponder});
            return;
        }
        // "estado" and "hoje" are the phone's reads; the rest its commands.
        const std::string externa = a == "estado" || a == "hoje" ? a : std::string("comando");
        try {
            const std::string r = ExecutarComando(FLig.Controle, externa, pedido, kOrigemCentral);
            resposta["ok"] = true;
            if (!r.empty()) {
                resposta["resposta"] = TJson::parse(r, nullptr, false);
            }
            GravarLogFmt("REDE", "comando da central: %s", a);
        } catch (const TErroComando& e) {
            return recusar(e.what());
        }
        return AResponder(Texto(resposta));
    }
    // Types other than "comando" and "agenda" are ignored without an answer.
    if (ATipo != "agenda") {
        return;
    }
    auto lido = InterpretarDocumentoAgenda(pedido);
    if (const auto* erro = std::get_if<std::string>(&lido)) {
        return recusar(*erro);
    }
    TDocumentoAgenda doc = std::move(std::get<TDocumentoAgenda>(lido));
    // Refused before any download, since the files would have nowhere to go.
    if (!doc.Arquivos.empty() && config.PastaPropagandas.empty()) {
        return recusar("a loja nao tem pasta de propagandas");
    }
    // The shop's own agenda and the chain's are both retained and come again,
    // in that order, at every reconnection: stamped ones replace only an
    // older one, so neither a shop's own agenda nor a later edit here is
    // undone by a replay.
    if (doc.Enviada) {
        // Example: if the applied stamp is 1000, a replayed 1000 gets no answer, 900 is refused
        // and 1100 goes on. With no stored stamp (-1), any stamp of 0 or more counts as newer.
        if (const std::string erro = ConferirCarimboAgenda(*doc.Enviada, AgoraUnixMs());
            !erro.empty()) {
            return recusar(erro);
        }
        const std::int64_t aplicada = AgendaCentralEnviada();
        if (*doc.Enviada < aplicada) {
            return recusar("agenda mais antiga que a aplicada: ignorada");
        }
        if (*doc.Enviada == aplicada) {
            return;  // the one in force, again
        }
    }
    if (doc.Arquivos.empty()) {
        return AplicarDocumento(doc, resposta, AResponder);
    }
    // Nothing changes until every file is in: a newer agenda arriving
    // meanwhile wins, and this one is answered as replaced.
    const std::uint64_t numero = ++FLoteAgenda;
    if (!FBaixador) {
        FBaixador = std::make_unique<TBaixadorArquivos>(FLig.SegundosDownloadLento);
    }
    GravarLogFmt("REDE", "agenda da central: baixando %d arquivo(s)", doc.Arquivos.size());
    // The list is copied before the document moves into the callback.
    const std::vector<TArquivoRede> arquivos = doc.Arquivos;
    FBaixador->Pedir(
        config.PastaPropagandas,
        arquivos,
        [vivo = std::weak_ptr<TLigacaoRede*>(FVivo),
         &fila = FLig.Fila,
         numero,
         doc = std::make_shared<TDocumentoAgenda>(std::move(doc)),
         resposta,
         AResponder](TLoteBaixado ALote) mutable {
            fila.Postar(
                [vivo, numero, doc, resposta, AResponder, lote = std::move(ALote)]() mutable {
                    auto p = vivo.lock();
                    // With this object gone, the downloaded files are discarded instead of
                    // installed.
                    if (!p || *p == nullptr) {
                        TBaixadorArquivos::Descartar(lote);
                        return;
                    }
                    (*p)->ArquivosDaAgenda(numero, *doc, std::move(lote), resposta, AResponder);
                });
        });
}

void TLigacaoRede::ArquivosDaAgenda(std::uint64_t ANumero,
                                    const TDocumentoAgenda& ADoc,
                                    TLoteBaixado ALote,
                                    TJson AResposta,
                                    const TResponder& AResponder) {
    const auto recusar = [&](const std::string& AMotivo) {
        TBaixadorArquivos::Descartar(ALote);
        AResposta["ok"] = false;
        AResposta["erro"] = AMotivo;
        GravarLogFmt("REDE", "agenda recusada: %s", AMotivo);
        AResponder(Texto(AResposta));
    };
    // Example: agendas 1 and 2 both download. If 1 finishes after 2 was asked, FLoteAgenda is 2,
    // so 1 is refused and its files are discarded.
    if (ANumero != FLoteAgenda) {
        return recusar("substituida por uma agenda mais nova");
    }
    if (!ALote.Erro.empty()) {
        return recusar(ALote.Erro);
    }
    if (const std::string erro = TBaixadorArquivos::Instalar(ALote); !erro.empty()) {
        return recusar(erro);
    }
    // The new files join the rotation.
    FLig.RecarregarListas();
    AplicarDocumento(ADoc, AResposta, AResponder, true);
}

void TLigacaoRede::AplicarDocumento(const TDocumentoAgenda& ADoc,
                                    TJson AResposta,
                                    const TResponder& AResponder,
                                    bool AComArquivos) {
    const auto recusar = [&](const std::string& AMotivo) {
        AResposta["ok"] = false;
        AResposta["erro"] = AMotivo;
        GravarLogFmt("REDE", "agenda recusada: %s", AMotivo);
        AResponder(Texto(AResposta));
    };
    // mudou decides whether an answer is sent at all. A document that has no files, no stamp and
    // no change is left unanswered.
    bool mudou = AComArquivos;
    // A retained agenda comes again at every reconnection: the same one is
    // not written again.
    if (TextoAgenda(ADoc.Agenda) != TextoAgenda(FLig.Controle.Agenda())) {
        try {
            FLig.Controle.SalvarAgenda(ADoc.Agenda);
        } catch (const TErroComando& e) {
            return recusar(e.what());
        }
        mudou = true;
    }
    if (ADoc.Mensagens && *ADoc.Mensagens != FLig.Controle.Config().Mensagens) {
        TConfiguracoes novo = FLig.Controle.Config();
        novo.Mensagens = *ADoc.Mensagens;
        try {
            FLig.Controle.Aplicar(novo);
        } catch (const std::exception& e) {
            return recusar(e.what());
        }
        mudou = true;
    }
    if (ADoc.Enviada) {
        try {
            // The stamp is written as decimal text beside agenda.ini. If the write fails, it is
            // only logged and the cached value still moves, so the check holds in this run but not
            // after a restart.
            GravarArquivoAtomico(CaminhoAgenda() + ".enviada",
                                 std::to_string(*ADoc.Enviada) + "\n");
        } catch (const std::exception& e) {
            GravarLogFmt("ERRO", "rede: data da agenda nao gravada: %s", e.what());
        }
        FAgendaCentralEnviada = ADoc.Enviada;
        mudou = true;
    }
    if (!mudou) {
        return;
    }
    AResposta["ok"] = true;
    GravarLog("REDE", "agenda da central aplicada");
    AResponder(Texto(AResposta));
}

std::int64_t TLigacaoRede::AgendaCentralEnviada() {
    // Read once per object: a missing or unreadable file, or text that is not a whole number,
    // caches -1.
    if (!FAgendaCentralEnviada) {
        std::int64_t lida = -1;
        if (const auto t = LerArquivoTexto(CaminhoAgenda() + ".enviada")) {
            const std::string v = Aparar(*t);
            if (std::from_chars(v.data(), v.data() + v.size(), lida).ec != std::errc{}) {
                lida = -1;
            }
        }
        FAgendaCentralEnviada = lida;
    }
    return *FAgendaCentralEnviada;
}

}  // namespace ljsn
