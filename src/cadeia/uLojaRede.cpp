/*
 * Runs a shop's side of the network link: it publishes its ledger rows, its state and its online
 * flag, and receives commands and agendas addressed to it or to every shop. The client's callbacks
 * only record flags and ids under FTrava and notify FSinal. The worker in Trabalhar does the
 * subscribing and publishing, so FEmVoo, FEnviadas and FConfirmadas are used only on that thread.
 * Rows go out in order after a persisted mark, with at most JanelaLinhas unacknowledged at once.
 * The mark moves only over rows whose acknowledgements are contiguous from the oldest one sent, so
 * after a drop or a restart sending resumes from the last row known to have arrived.
 */
#include "cadeia/uLojaRede.h"

#include <algorithm>

#include "ambiente/uHistorico.h"
#include "ambiente/uLog.h"
#include "comum/uJson.h"
#include "comum/uRelogio.h"

namespace ljsn {

namespace {

// The keys match what LinhaDoHistorico reads. A missing end becomes the start, because the
// collector refuses rows without fim. The shop's name travels in the topic, not the body.
TJson JsonDaLinha(const TVeiculacao& AV) {
    TJson j;
    j["id"] = AV.Id;
    j["tipo"] = AV.Tipo;
    j["arquivo"] = AV.Arquivo;
    j["campanha"] = AV.Campanha;
    j["inicio"] = AV.Inicio;
    j["fim"] = AV.Fim.value_or(AV.Inicio);
    j["duracao_ms"] = AV.DuracaoMs;
    j["ouvido_ms"] = AV.OuvidoMs;
    j["motivo"] = AV.Motivo;
    j["ganho_db"] = AV.GanhoDb;
    j["volume"] = AV.Volume;
    j["titulo"] = AV.Titulo;
    j["artista"] = AV.Artista;
    j["album"] = AV.Album;
    j["isrc"] = AV.Isrc;
    return j;
}

}  // namespace

// The trailing "/" lets callers append the kind directly.
std::string TopicoLoja(const std::string& ARede, const std::string& ALoja) {
    return "ljsn/" + ARede + "/" + ALoja + "/";
}

// Allows 1 to 64 ASCII letters, digits, '-' or '_', except "todas". This keeps '/', '+' and '#'
// out of a topic segment.
bool NomeDeRedeValido(const std::string& ANome) {
    return !ANome.empty() && ANome.size() <= 64 && ANome != "todas" &&
           std::all_of(ANome.begin(), ANome.end(), [](char C) {
               return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
                      C == '-' || C == '_';
           });
}

// The broker publishes the last-will "0" on the online topic when the link drops without a
// goodbye. Since each session starts clean, Trabalhar subscribes again on every connection.
TLojaRede::TLojaRede(TOpcoes AOpcoes)
    : FOpcoes(std::move(AOpcoes)),
      FBase(TopicoLoja(FOpcoes.Rede, FOpcoes.Loja)),
      FTodas(TopicoLoja(FOpcoes.Rede, "todas")) {
    FOpcoes.Conexao.IdCliente = "ljsn-" + FOpcoes.Rede + "-" + FOpcoes.Loja;
    FOpcoes.Conexao.SessaoLimpa = true;
    FOpcoes.Conexao.TopicoVontade = FBase + "online";
    FOpcoes.Conexao.Vontade = "0";
}

TLojaRede::~TLojaRede() {
    // Announces "offline" itself, since a clean disconnect does not trigger the last will.
    if (FCliente && Conectada()) {
        FCliente->Publicar(FBase + "online", "0", 1, true);
    }
    // The worker is stopped before the client is released because the worker calls FCliente.
    FTrabalhador.request_stop();
    if (FTrabalhador.joinable()) {
        FTrabalhador.join();
    }
    FCliente.reset();
}

std::string TLojaRede::Iniciar() {
    if (!NomeDeRedeValido(FOpcoes.Rede) || !NomeDeRedeValido(FOpcoes.Loja)) {
        return "Rede e Loja: use letras, números, - ou _ (e Loja não pode ser \"todas\")";
    }
    TClienteMqtt::TEventos eventos;
    eventos.Conexao = [this](bool AConectado, const std::string& AMotivo) {
        AoConectar(AConectado, AMotivo);
    };
    eventos.Mensagem = [this](const std::string& ATopico, const std::string& ACorpo) {
        AoReceber(ATopico, ACorpo);
    };
    // Only queues the acknowledged packet id; the worker maps it to a row.
    eventos.Confirmado = [this](int AId) {
        {
            std::lock_guard l(FTrava);
            FConfirmados.push_back(AId);
        }
        FSinal.notify_all();
    };
    FCliente = std::make_unique<TClienteMqtt>(FOpcoes.Conexao, std::move(eventos));
    // The worker first: the connection's callback may come at once.
    FTrabalhador = std::jthread([this](std::stop_token AParar) { Trabalhar(AParar); });
    std::string erro = FCliente->Iniciar();
    if (!erro.empty()) {
        // On failure the worker is stopped first, then the client is dropped, leaving the object
        // as it was before Iniciar.
        FTrabalhador.request_stop();
        FTrabalhador.join();
        FCliente.reset();
        return erro;
    }
    GravarLogFmt("REDE",
                 "conectando a %s:%d como %s/%s%s",
                 FOpcoes.Conexao.Servidor,
                 FOpcoes.Conexao.PortaEfetiva(),
                 FOpcoes.Rede,
                 FOpcoes.Loja,
                 FOpcoes.Conexao.CA.empty() ? " (sem TLS)" : " (TLS)");
    return {};
}

void TLojaRede::AoConectar(bool AConectado, const std::string& AMotivo) {
    {
        std::lock_guard l(FTrava);
        // The same state with the same reason is a repeated retry and changes nothing.
        if (AConectado == FConectada && AMotivo == FMotivo) {
            return;
        }
        if (AConectado != FConectada) {
            FDesde = std::chrono::steady_clock::now();
        }
        // One line per change, not per retry.
        const bool registrar = AConectado != FConectada || FMotivo.empty();
        FConectada = AConectado;
        FMotivo = AMotivo;
        // The worker clears these flags. A drop and a reconnection in quick succession leave both
        // set, and the worker handles both.
        if (AConectado) {
            FNovaConexao = true;
        } else {
            FCaiu = true;
        }
        if (registrar) {
            if (AConectado) {
                GravarLog("REDE", "conectada");
            } else {
                GravarLogFmt("REDE", "desconectada: %s", AMotivo);
            }
        }
    }
    FSinal.notify_all();
}

void TLojaRede::AoReceber(const std::string& ATopico, const std::string& ACorpo) {
    std::string tipo;
    for (const char* t : {"comando", "agenda"}) {
        // Only comando and agenda, on this shop's base or on "todas", are taken; every other topic
        // is ignored.
        if (ATopico == FBase + t || ATopico == FTodas + t) {
            tipo = t;
        }
    }
    if (tipo.empty()) {
        return;
    }
    if (ACorpo.size() > kMaxCorpoRede) {
        GravarLogFmt("REDE",
                     "%s grande demais (%s bytes), ignorado",
                     ATopico,
                     std::to_string(ACorpo.size()));
        // Only commands get an error answer; an oversized agenda is only logged.
        if (tipo == "comando") {
            Responder(TJson{{"ok", false}, {"erro", "comando grande demais"}}.dump());
        }
        return;
    }
    if (FOpcoes.Recebido) {
        FOpcoes.Recebido(tipo, ACorpo);
    }
}

void TLojaRede::Estado(std::string AJson) {
    {
        std::lock_guard l(FTrava);
        // An identical report is not marked new, so it is published only by the periodic
        // repetition.
        if (AJson == FEstado) {
            return;
        }
        FEstado = std::move(AJson);
        FEstadoNovo = true;
    }
    FSinal.notify_all();
}

void TLojaRede::Responder(const std::string& AJson) {
    // Publicar reports failure when there is no link, and the answer is then lost apart from the
    // log line.
    if (FCliente && !FCliente->Publicar(FBase + "resposta", AJson, 1, false)) {
        GravarLog("REDE", "resposta nao enviada: sem conexao");
    }
}

bool TLojaRede::Conectada() const {
    std::lock_guard l(FTrava);
    return FConectada;
}

std::string TLojaRede::Situacao(double AAgora) const {
    std::lock_guard l(FTrava);
    // Converts the steady-clock time since the last change into a wall-clock day fraction. For
    // example, 3600 s offline gives AAgora - 3600/86400, which is AAgora - 0.0417.
    const double segundos =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - FDesde).count();
    return FConectada ? std::string("conectada")
                      : "desconectada desde " + FormatarHoraMinuto(AAgora - segundos / 86400.0);
}

std::int64_t TLojaRede::Marca() const {
    std::lock_guard l(FTrava);
    return FMarca;
}

void TLojaRede::TratarConfirmacoes() {
    std::vector<int> ids;
    {
        std::lock_guard l(FTrava);
        // The swap empties FConfirmados, which stops it from waking the worker's wait again.
        ids.swap(FConfirmados);
    }
    for (int id : ids) {
        const auto it = FEmVoo.find(id);
        if (it != FEmVoo.end()) {
            FConfirmadas.insert(it->second);
            FEmVoo.erase(it);
        }
    }
    std::int64_t marca = -1;
    // The mark moves only across the oldest rows sent that are confirmed. For example, with 5, 6
    // and 7 sent and 6 and 7 confirmed, the mark stays put, and when 5 is confirmed it jumps to 7.
    while (!FEnviadas.empty() && FConfirmadas.count(FEnviadas.front()) > 0) {
        marca = FEnviadas.front();
        FConfirmadas.erase(marca);
        FEnviadas.pop_front();
    }
    if (marca < 0) {
        return;
    }
    try {
        GravarMarcaEnvio(FOpcoes.Historico, marca);
        FErroMarca = false;
    } catch (const std::exception& e) {
        // The rows go again after a restart; the office counts each once.
        if (!FErroMarca) {
            GravarLogFmt("ERRO", "historico: marca de envio nao gravada: %s", e.what());
            FErroMarca = true;
        }
    }
    std::lock_guard l(FTrava);
    // max keeps the mark from going back if an older value is computed.
    FMarca = std::max(FMarca, marca);
}

void TLojaRede::EnviarLinhas() {
    // The window is already full, so nothing more is sent until acknowledgements free room.
    if (FEmVoo.size() >= FOpcoes.JanelaLinhas) {
        return;
    }
    std::vector<TVeiculacao> linhas;
    try {
        // Asks for rows after FProxima, up to the free room in the window.
        linhas =
            LinhasParaEnviar(FOpcoes.Historico, FProxima, FOpcoes.JanelaLinhas - FEmVoo.size());
    } catch (const std::exception&) {
        return;  // the writer has not opened or migrated the file yet
    }
    for (const TVeiculacao& v : linhas) {
        const auto id =
            FCliente->Publicar(FBase + "historico",
                               JsonDaLinha(v).dump(-1, ' ', false, TJson::error_handler_t::replace),
                               1,
                               false);
        if (!id) {
            return;  // the link went; sent again from the mark
        }
        // Packet id to row id for TratarConfirmacoes, and send order for the mark.
        FEmVoo[*id] = v.Id;
        FEnviadas.push_back(v.Id);
        FProxima = v.Id;
    }
}

void TLojaRede::Trabalhar(std::stop_token AParar) {
    bool marcaLida = false;
    while (!AParar.stop_requested()) {
        bool nova = false;
        bool caiu = false;
        bool conectada = false;
        std::string estado;
        {
            std::unique_lock l(FTrava);
            const auto agora = std::chrono::steady_clock::now();
            // Offline, nothing is due, so an hour is only a ceiling: a connection or a stop wakes
            // the wait sooner.
            auto prazo = agora + std::chrono::hours(1);
            if (FConectada) {
                prazo = agora + FOpcoes.EsperaLinhas;
                // No report yet: nothing to repeat (and no deadline in the past).
                if (!FEstado.empty()) {
                    // Connected, it wakes every EsperaLinhas to look for new ledger rows. It wakes
                    // earlier when a new report's interval ends or the old report is due to
                    // repeat.
                    prazo = std::min(prazo,
                                     FUltimoEstado + (FEstadoNovo ? FOpcoes.IntervaloEstado
                                                                  : FOpcoes.RepeticaoEstado));
                }
            }
            FSinal.wait_until(l, AParar, prazo, [this] {
                return FNovaConexao || FCaiu || !FConfirmados.empty() ||
                       (FConectada && FEstadoNovo &&
                        std::chrono::steady_clock::now() >=
                            FUltimoEstado + FOpcoes.IntervaloEstado);
            });
            if (AParar.stop_requested()) {
                return;
            }
            nova = std::exchange(FNovaConexao, false);
            caiu = std::exchange(FCaiu, false);
            conectada = FConectada;
            const auto t = std::chrono::steady_clock::now();
            // The state is published on a new connection, when a changed report has waited
            // IntervaloEstado, or when RepeticaoEstado has passed since the last publish.
            if (conectada && !FEstado.empty() &&
                (nova || (FEstadoNovo && t >= FUltimoEstado + FOpcoes.IntervaloEstado) ||
                 t >= FUltimoEstado + FOpcoes.RepeticaoEstado)) {
                estado = FEstado;
                FEstadoNovo = false;
                FUltimoEstado = t;
            }
        }
        // Acknowledgements that came before a drop still move the mark, and
        // the list is emptied even offline (it wakes the wait above).
        TratarConfirmacoes();
        if (caiu || nova) {
            // What was in flight is sent again from the acknowledged mark.
            FEmVoo.clear();
            FEnviadas.clear();
            FConfirmadas.clear();
            std::lock_guard l(FTrava);
            // Either event invalidates the packet ids in flight, so sending restarts from the
            // persisted mark.
            FProxima = FMarca;
        }
        if (!conectada) {
            continue;
        }
        if (nova) {
            // Subscriptions are renewed on each connection because the session is clean.
            for (const std::string& base : {FBase, FTodas}) {
                FCliente->Assinar(base + "comando", 1);
                FCliente->Assinar(base + "agenda", 1);
            }
            // Retained, so the collector and the tools see "1" until the will or the destructor
            // replaces it.
            FCliente->Publicar(FBase + "online", "1", 1, true);
        }
        if (!marcaLida) {
            try {
                // Read once, after the first connection. Until it has been read, no rows are sent.
                const std::int64_t marca = LerMarcaEnvio(FOpcoes.Historico);
                std::lock_guard l(FTrava);
                FMarca = marca;
                FProxima = marca;
                marcaLida = true;
            } catch (const std::exception&) {
                // Not migrated yet by the ledger's writer: next round.
            }
        }
        if (!estado.empty()) {
            // QoS 0 and retained: a lost report is covered by the next one, and whoever subscribes
            // gets the latest.
            FCliente->Publicar(FBase + "estado", estado, 0, true);
        }
        if (marcaLida) {
            EnviarLinhas();
        }
    }
}

}  // namespace ljsn
