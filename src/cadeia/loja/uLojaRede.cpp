#include "cadeia/loja/uLojaRede.h"

#include <algorithm>
#include <future>
#include <memory>
#include <stdexcept>

#include "cadeia/uProtocolo.h"
#include "comum/uJson.h"
#include "comum/uRelogio.h"
#include "plataforma/uLog.h"
#include "veiculacao/uHistorico.h"

namespace ljsn {

namespace {

// Each row also says which row came before it ("apos": no row of the shop
// lies between) and the office's mark as the shop knows it ("marca"), so the
// office can tell when it holds every row up to one.
TJson JsonDaLinha(const TVeiculacao& AV, std::int64_t AApos, std::int64_t AMarca) {
    TJson j = JsonDaVeiculacao(AV);
    j["apos"] = AApos;
    j["marca"] = AMarca;
    return j;
}

}  // namespace

TLojaRede::TLojaRede(TOpcoes AOpcoes)
    : FOpcoes(std::move(AOpcoes)),
      FBase(TopicoLoja(FOpcoes.Rede, FOpcoes.Loja)),
      FTodas(TopicoLoja(FOpcoes.Rede, "todas")),
      FEsperaReenvio(FOpcoes.EsperaReenvio) {
    FOpcoes.Conexao.IdCliente = "ljsn-" + FOpcoes.Rede + "-" + FOpcoes.Loja;
    FOpcoes.Conexao.SessaoLimpa = true;
    FOpcoes.Conexao.TopicoVontade = FBase + "online";
    FOpcoes.Conexao.Vontade = "0";
}

TLojaRede::~TLojaRede() {
    if (FCliente && Conectada()) {
        FCliente->Publicar(FBase + "online", "0", 1, true);
    }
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
    // Acknowledgements wake the worker only by the half window: one wake
    // per row would cost more than the row. The rest wait for the ledger's
    // next look.
    eventos.Confirmado = [this](int AId, int ARazao) {
        bool acordar = false;
        {
            std::lock_guard l(FTrava);
            FConfirmados.emplace_back(AId, ARazao);
            acordar = FConfirmados.size() >= LimiarConfirmacoes();
        }
        if (acordar) {
            FSinal.notify_all();
        }
    };
    eventos.Assinado = [this](bool ARecusada) {
        if (ARecusada) {
            AoRecusar(kRazaoNaoAutorizado, true);
        }
    };
    FCliente = std::make_unique<TClienteMqtt>(FOpcoes.Conexao, std::move(eventos));
    // The worker first: the connection's callback may come at once.
    FTrabalhador = std::jthread([this](std::stop_token AParar) { Trabalhar(AParar); });
    std::string erro = FCliente->Iniciar();
    if (!erro.empty()) {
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

void TLojaRede::AoRecusar(int ARazao, bool AAssinatura) {
    std::string texto;
    if (AAssinatura) {
        texto =
            "o servidor recusou as assinaturas da loja: o usuário precisa ser igual a Loja= e "
            "poder ler recebido e todas/escritorio (ACL)";
    } else if (ARazao == kRazaoNaoAutorizado) {
        texto = "o servidor recusou as veiculações: o usuário precisa ser igual a Loja= (ACL)";
    } else {
        texto = "o servidor recusou as veiculações: " + TextoRazao(ARazao);
    }
    std::lock_guard l(FTrava);
    if (FRecusa != texto) {
        FRecusa = texto;
        GravarLog("REDE", texto);
    }
}

void TLojaRede::AoReceber(const std::string& ATopico, const std::string& ACorpo) {
    if (ATopico == FBase + "recebido") {
        const TJson j = TJson::parse(ACorpo, nullptr, false);
        if (!j.is_object() || !j.contains("ate") || !j["ate"].is_number_integer() ||
            j["ate"].get<std::int64_t>() < 0) {
            GravarLog("REDE", "confirmacao invalida do escritorio, ignorada");
            return;
        }
        {
            std::lock_guard l(FTrava);
            FMarcaRecebida = std::max(FMarcaRecebida.value_or(0), j["ate"].get<std::int64_t>());
        }
        FSinal.notify_all();
        return;
    }
    if (ATopico == FTodas + "escritorio") {
        if (ACorpo == "1") {
            {
                std::lock_guard l(FTrava);
                FEscritorioVoltou = true;
            }
            FSinal.notify_all();
        }
        return;
    }
    std::string tipo;
    for (const char* t : {"comando", "agenda"}) {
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
        if (AJson == FEstado) {
            return;
        }
        FEstado = std::move(AJson);
        FEstadoNovo = true;
    }
    FSinal.notify_all();
}

void TLojaRede::Responder(const std::string& AJson) {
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
    const double segundos =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - FDesde).count();
    if (!FConectada) {
        return "desconectada desde " + FormatarHoraMinuto(AAgora - segundos / 86400.0);
    }
    return FRecusa.empty() ? std::string("conectada") : "conectada; " + FRecusa;
}

std::int64_t TLojaRede::Marca() const {
    std::lock_guard l(FTrava);
    return FMarca;
}

std::string TLojaRede::Recusa() const {
    std::lock_guard l(FTrava);
    return FRecusa;
}

unsigned TLojaRede::Tentativas() const {
    return FCliente ? FCliente->Tentativas() : 0;
}

unsigned TLojaRede::Publicacoes() const {
    return FCliente ? FCliente->Publicacoes() : 0;
}

void TLojaRede::TratarConfirmacoes() {
    std::vector<std::pair<int, int>> respostas;
    {
        std::lock_guard l(FTrava);
        respostas.swap(FConfirmados);
    }
    bool aceita = false;
    for (const auto& [id, razao] : respostas) {
        if (FEmVoo.erase(id) == 0) {
            continue;  // not a row, or from before a reconnection
        }
        if (razao >= 0x80) {
            AoRecusar(razao, false);
        } else {
            aceita = true;
        }
    }
    if (aceita) {
        std::lock_guard l(FTrava);
        if (FRecusa.starts_with("o servidor recusou as veiculações")) {
            FRecusa.clear();
            GravarLog("REDE", "o servidor voltou a aceitar as veiculacoes");
        }
    }
}

void TLojaRede::TratarMarca(std::int64_t AAte) {
    if (AAte <= FMarca) {
        return;
    }
    std::int64_t marca = AAte;
    try {
        if (FOpcoes.MoverMarca) {
            // The ledger's writer may be stuck on a bad disk: the mark is
            // then kept in memory and moves again with the next one.
            auto pronta = std::make_shared<std::promise<std::int64_t>>();
            auto futura = pronta->get_future();
            FOpcoes.MoverMarca(AAte, [pronta](std::int64_t AMarca) { pronta->set_value(AMarca); });
            if (futura.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
                throw std::runtime_error("o historico nao respondeu a tempo");
            }
            marca = futura.get();
        } else {
            marca = GravarMarcaEnvioSemEscritor(FOpcoes.Historico, AAte);
        }
        FErroMarca = false;
    } catch (const std::exception& e) {
        // Kept in memory: the rows go again after a restart and the office
        // counts each once.
        if (!FErroMarca) {
            GravarLogFmt("ERRO", "historico: marca de envio nao gravada: %s", e.what());
            FErroMarca = true;
        }
    }
    if (marca <= FMarca) {
        return;
    }
    {
        std::lock_guard l(FTrava);
        FMarca = marca;
    }
    FProxima = std::max(FProxima, marca);
    FUltimoAvanco = std::chrono::steady_clock::now();
    FEsperaReenvio = FOpcoes.EsperaReenvio;
}

void TLojaRede::ReenviarDaMarca() {
    FProxima = FMarca;
    FUltimoAvanco = std::chrono::steady_clock::now();
}

bool TLojaRede::EnviarLinhas() {
    // While the broker refuses the rows, one row at a time probes it.
    const bool recusada = !Recusa().empty();
    const std::size_t janela = recusada ? 1 : FOpcoes.JanelaLinhas;
    const std::int64_t alem = recusada ? 1 : FOpcoes.AlemDaMarca;
    if (FEmVoo.size() >= janela || FProxima - FMarca >= alem) {
        return true;  // more may wait behind the window
    }
    const std::size_t limite =
        std::min(janela - FEmVoo.size(), static_cast<std::size_t>(alem - (FProxima - FMarca)));
    std::vector<TVeiculacao> linhas;
    try {
        linhas = LinhasParaEnviar(FOpcoes.Historico, FProxima, limite);
    } catch (const std::exception&) {
        return false;  // the writer has not opened or migrated the file yet
    }
    for (const TVeiculacao& v : linhas) {
        const auto id = FCliente->Publicar(
            FBase + "historico",
            JsonDaLinha(v, FProxima, FMarca).dump(-1, ' ', false, TJson::error_handler_t::replace),
            1,
            false);
        if (!id) {
            return false;  // the link went; sent again from the mark
        }
        FEmVoo.insert(*id);
        FProxima = v.Id;
    }
    return linhas.size() == limite;
}

void TLojaRede::Trabalhar(std::stop_token AParar) {
    bool marcaLida = false;
    while (!AParar.stop_requested()) {
        if (!marcaLida) {
            try {
                const std::int64_t marca = LerMarcaEnvio(FOpcoes.Historico);
                std::lock_guard l(FTrava);
                FMarca = marca;
                FProxima = marca;
                marcaLida = true;
            } catch (const std::exception&) {
                // Not migrated yet by the ledger's writer: next round.
            }
        }
        bool nova = false;
        bool caiu = false;
        bool conectada = false;
        bool escritorio = false;
        std::optional<std::int64_t> recebida;
        std::string estado;
        {
            std::unique_lock l(FTrava);
            const auto agora = std::chrono::steady_clock::now();
            auto prazo = agora + std::chrono::hours(1);
            if (FConectada) {
                // The ledger's next look; never a deadline in the past.
                prazo = FProximaLeitura > agora ? FProximaLeitura : agora + FOpcoes.EsperaLinhas;
                // No report yet: nothing to repeat (and no deadline in the past).
                if (!FEstado.empty()) {
                    prazo = std::min(prazo,
                                     FUltimoEstado + (FEstadoNovo ? FOpcoes.IntervaloEstado
                                                                  : FOpcoes.RepeticaoEstado));
                }
            } else if (!marcaLida) {
                prazo = agora + FOpcoes.EsperaLinhas;
            }
            FSinal.wait_until(l, AParar, prazo, [this, marcaLida] {
                return FNovaConexao || FCaiu || FConfirmados.size() >= LimiarConfirmacoes() ||
                       (marcaLida && FMarcaRecebida) || FEscritorioVoltou ||
                       (FConectada && FEstadoNovo &&
                        std::chrono::steady_clock::now() >=
                            FUltimoEstado + FOpcoes.IntervaloEstado);
            });
            if (AParar.stop_requested()) {
                return;
            }
            nova = std::exchange(FNovaConexao, false);
            caiu = std::exchange(FCaiu, false);
            escritorio = std::exchange(FEscritorioVoltou, false);
            if (marcaLida) {
                recebida = std::exchange(FMarcaRecebida, std::nullopt);
            }
            conectada = FConectada;
            if (nova) {
                // Refused subscriptions are asked again on this connection.
                if (FRecusa.starts_with("o servidor recusou as assinaturas")) {
                    FRecusa.clear();
                }
            }
            const auto t = std::chrono::steady_clock::now();
            if (conectada && !FEstado.empty() &&
                (nova || (FEstadoNovo && t >= FUltimoEstado + FOpcoes.IntervaloEstado) ||
                 t >= FUltimoEstado + FOpcoes.RepeticaoEstado)) {
                estado = FEstado;
                FEstadoNovo = false;
                FUltimoEstado = t;
            }
        }
        // Answers that came before a drop still count, and the list is
        // emptied even offline (it wakes the wait above).
        TratarConfirmacoes();
        if (recebida) {
            TratarMarca(*recebida);
        }
        if (caiu || nova) {
            // What was in flight goes again from the office's mark.
            FEmVoo.clear();
            ReenviarDaMarca();
            FEsperaReenvio = FOpcoes.EsperaReenvio;
        }
        if (!conectada) {
            continue;
        }
        if (nova) {
            for (const std::string& base : {FBase, FTodas}) {
                FCliente->Assinar(base + "comando", 1);
                FCliente->Assinar(base + "agenda", 1);
            }
            FCliente->Assinar(FBase + "recebido", 1);
            FCliente->Assinar(FTodas + "escritorio", 1);
            FCliente->Publicar(FBase + "online", "1", 1, true);
        }
        if (!estado.empty()) {
            FCliente->Publicar(FBase + "estado", estado, 0, true);
        }
        if (!marcaLida) {
            continue;
        }
        const auto agora = std::chrono::steady_clock::now();
        bool ler = nova || caiu || recebida.has_value() || agora >= FProximaLeitura;
        if (escritorio) {
            // The office's collector (re)started: what it may have missed
            // while away goes now.
            ReenviarDaMarca();
            FEsperaReenvio = FOpcoes.EsperaReenvio;
            ler = true;
        } else if (FProxima > FMarca && agora - FUltimoAvanco >= FEsperaReenvio) {
            // Rows out and the office's mark still: lost on the way (a
            // broker that died before writing them) or the office away.
            ReenviarDaMarca();
            if (Recusa().empty()) {
                FEsperaReenvio = std::min(FEsperaReenvio * 2, FOpcoes.ReenvioMaximo);
            }
            ler = true;
        }
        // The ledger is read on its timer and when something changed, not at
        // every acknowledgement: behind a full window, once half of it is
        // free again.
        ler = ler || (FMaisLinhas && FEmVoo.size() <= FOpcoes.JanelaLinhas / 2);
        if (ler) {
            FMaisLinhas = EnviarLinhas();
            FProximaLeitura = agora + FOpcoes.EsperaLinhas;
        }
    }
}

}  // namespace ljsn
