// The control surface's state snapshot, settings, and the control server's
// start and stop.
#include <algorithm>
#include <filesystem>

#include "comum/uTexto.h"
#include "falas/uChamadas.h"
#include "plataforma/uInicializacao.h"
#include "plataforma/uLog.h"
#include "plataforma/uPastas.h"
#include "programa/uEscutaTeste.h"
#include "programa/uPrincipal.h"

namespace ljsn {

TErroComando::TErroComando(const std::string& AMensagem) : std::runtime_error(AMensagem) {}

// `Situacao` keeps its default unless the programme is paused or playing. "Playing" needs the run
// flag together with either the current player playing or the news block on air. For `Tipo`, news
// wins over vinheta, and vinheta wins over advertisement.
TEstadoControle TPrograma::Estado() const {
    TEstadoControle e;
    if (EstaPausado()) {
        e.Situacao = "pausado";
    } else if (FExec.EmReproducao &&
               (FNiveis->Atual().Estado() == TEstadoPlayer::epTocando || Bloco().NoAr)) {
        e.Situacao = "tocando";
    }
    if (Bloco().NoAr) {
        e.Tipo = "noticias";
    } else if (FFilaProg.TocandoVinheta()) {
        e.Tipo = "vinheta";
    } else if (FFilaProg.TocandoIntervalo()) {
        e.Tipo = "propaganda";
    }
    e.Faixa = FMostrado.Titulo;
    e.Posicao = FMostrado.Posicao;
    e.Duracao = FMostrado.Duracao;
    e.Volume = FNiveis->Volume();
    e.Locutor = FLocutor->TextoAtual();
    e.ErroLocutor = FLocutor->UltimoErro();
    // Slot 3 of the status texts holds the next item, or the phone server's start error while that
    // is shown there.
    e.ASeguir = FMostrado.TextosStatus[3];
    e.Info = FMostrado.Info;
    e.Silencios = FGuardas.Silencios();
    if (FSalvamento->Falhou()) {
        e.Aviso = "As configurações não puderam ser salvas (" + FSalvamento->Erro() +
                  "). O programa tenta de novo a cada minuto.";
    }
    e.EmReproducao = FExec.EmReproducao;
    e.RelogioSincronizado = FGuardas.RelogioSincronizado();
    // `Rede` is set only when the connection reports a non-empty status.
    if (std::string rede = FLigacao->Situacao(Agora()); !rede.empty()) {
        e.Rede = std::move(rede);
    }
    return e;
}

void TPrograma::AtualizarRede() {
    FLigacao->Atualizar(*FConfig, FHistorico.get());
}

std::function<std::string(std::stop_token)> TPrograma::TestadorRede(
    const TConfiguracoes& AConfig) const {
    return TLigacaoRede::Testador(AConfig);
}

// Stops the phone server and clears its error when phone control is off or has no PIN. A server
// that is already running is left alone, so a new port or PIN only takes effect after `Parar`,
// which `Aplicar` calls first. `Iniciar` returns error text, which is empty on success.
void TPrograma::AtualizarControleRemoto() {
    if (!FConfig->CelularAtivo || FConfig->CelularPin.empty()) {
        FCelular->Parar();
        FMostrado.ErroCelular.clear();
        return;
    }
    if (!FCelular->Ativo()) {
        FMostrado.ErroCelular = FCelular->Iniciar(FConfig->CelularPorta, FConfig->CelularPin);
        if (!FMostrado.ErroCelular.empty()) {
            // Shown where the next-item text is, until the status texts are rebuilt.
            FMostrado.TextosStatus[3] = FMostrado.ErroCelular;
            FDep.Visao.MostrarStatus(FMostrado.TextosStatus);
            GravarLog("ERRO", FMostrado.ErroCelular);
        }
    }
}

// Returns true only when a PIN was created: phone control must be on and the PIN empty.
bool TPrograma::GerarPinSeFaltar() {
    if (!FConfig->CelularAtivo || !FConfig->CelularPin.empty()) {
        return false;
    }
    FConfig->CelularPin = GerarPin();
    GravarLog("CELULAR", "PIN gerado para o controle pelo celular");
    // Until a save works, the PIN holds for this run only.
    FSalvamento->Salvar();
    AtualizarControleRemoto();
    return true;
}

// Checks a configuration without applying it. Each problem names its section, its field and a
// message for the user; an empty list means nothing was found. The `error_code` overloads turn an
// unreadable path into "missing" rather than an exception.
std::vector<TProblemaConfig> TPrograma::Validar(const TConfiguracoes& ANovo) const {
    std::vector<TProblemaConfig> problemas;
    const auto pastaExiste = [](const std::string& ACaminho) {
        std::error_code erro;
        return !ACaminho.empty() && std::filesystem::is_directory(ACaminho, erro);
    };
    if (!pastaExiste(ANovo.PastaMusicas)) {
        problemas.push_back({"musicas", "PastaMusicas", "A pasta de músicas não existe."});
    }
    // The advertisement folder is optional: left empty, it is not checked.
    if (!ANovo.PastaPropagandas.empty() && !pastaExiste(ANovo.PastaPropagandas)) {
        problemas.push_back({"musicas", "PastaPropagandas", "A pasta de propagandas não existe."});
    }
    // The closing time is checked only when the closing warning is on. A negative minute means the
    // text did not parse as HH:MM.
    if (ANovo.AvisoFechamento && ANovo.MinutoFechamento() < 0) {
        problemas.push_back({"locutor",
                             "HorarioFechamento",
                             "Informe o horário de fechamento no formato HH:MM (ex.: 18:00)."});
    }
    // Network name and CA checks apply only when a server is set.
    if (!ANovo.RedeServidor.empty() &&
        (!NomeDeRedeValido(ANovo.RedeNome) || !NomeDeRedeValido(ANovo.RedeLoja))) {
        problemas.push_back({"rede",
                             "RedeLoja",
                             "Rede e Loja: use letras, números, - ou _ (Loja não pode ser "
                             "\"todas\")."});
    }
    if (!ANovo.RedeServidor.empty() && !ANovo.RedeCA.empty()) {
        std::error_code erro;
        if (!std::filesystem::is_regular_file(ANovo.RedeCA, erro)) {
            problemas.push_back(
                {"rede", "RedeCA", "O certificado da CA não foi encontrado: " + ANovo.RedeCA});
        }
    }
    // A port another program holds would only fail later, in the status bar.
    if (ANovo.CelularAtivo && ANovo.CelularPorta != PortaCelular() &&
        PortaEmUso(ANovo.CelularPorta)) {
        problemas.push_back({"celular",
                             "CelularPorta",
                             "A porta " + std::to_string(ANovo.CelularPorta) +
                                 " já está em uso por outro programa. Escolha outra porta para "
                                 "o controle pelo celular."});
    }
    return problemas;
}

// Applies and saves a new configuration, and reports which groups of settings changed. Nothing in
// memory changes unless the file is written.
TMudancasConfig TPrograma::Aplicar(const TConfiguracoes& ANovo) {
    TConfiguracoes novo = ANovo;
    TMudancasConfig m;
    // A volume the caller left as stored is the live one, which reaches the
    // disk on its own delay.
    m.Volume = novo.Volume != FConfig->Volume;
    if (!m.Volume) {
        novo.Volume = FNiveis->Volume();
    }
    // Compared key by key: each key says what its change re-applies.
    const unsigned grupos = GruposMudados(*FConfig, novo);
    m.Widget = (grupos & gcWidget) != 0;
    m.Aparencia = (grupos & gcAparencia) != 0;
    m.Celular = (grupos & gcCelular) != 0;
    m.Programacao = (grupos & gcProgramacao) != 0;
    // Written from the copy: a failed write leaves everything as it was.
    try {
        novo.Salvar();
    } catch (const std::exception& e) {
        GravarLog("ERRO", std::string("configuracoes nao salvas: ") + e.what());
        throw TErroComando("Não foi possível salvar as configurações (" + std::string(e.what()) +
                           "). Nada foi alterado; confira o espaço em disco e a permissão da "
                           "pasta " +
                           PastaDados() + " e tente de novo.");
    }
    *FConfig = novo;
    // The whole file was written: whatever failed before is saved now.
    FSalvamento->TentarSePendente();
    if (m.Volume) {
        FGuardas.VolumeSalvo();
        // The volume is clamped to 0–100, so 120 plays at 100.
        FNiveis->DefinirVolume(std::clamp(novo.Volume, 0, 100));
    }
    if (m.Programacao) {
        AplicarProgramacao(grupos);
    }
    if (m.Celular) {
        FCelular->Parar();
        AtualizarControleRemoto();
    }
    if ((grupos & gcRede) != 0) {
        AtualizarRede();
    }
    return m;
}

std::unique_ptr<IEscutaTeste> TPrograma::CriarEscutaTeste() {
    return std::make_unique<TEscutaTeste>(FDep.Dispositivo, FDep.FabricaVoz, FDep.Relogio);
}

bool TPrograma::IniciaComSistema() const {
    return IniciaComWindows();
}

// Returns false and logs the startup entry's path when the setting could not be written.
bool TPrograma::DefinirIniciarComSistema(bool ALigar) {
    if (DefinirIniciarComWindows(ALigar, FOpcoes.CaminhoExecutavel)) {
        return true;
    }
    GravarLog("INICIO", "iniciar com o computador: não foi possível gravar " + ArquivoAutoInicio());
    return false;
}

// Returns 0 when there is no phone server or it is not running.
int TPrograma::PortaCelular() const {
    return FCelular && FCelular->Ativo() ? FCelular->Porta() : 0;
}

// Logs the new rules, re-applies the configuration, restarts the message rotation and forces a new
// schedule check. It then redoes only the reloads whose group bit is set.
void TPrograma::AplicarProgramacao(unsigned AGrupos) {
    const TConfiguracoes& c = *FConfig;
    GravarLogFmt("CONFIG",
                 "configuracoes salvas | propagandas a cada %d | noticias: %s a cada %d | "
                 "transicao %d s",
                 c.MusicasEntrePropagandas,
                 c.NoticiasAtivas ? "ligadas" : "desligadas",
                 c.NoticiasCadaMusicas,
                 c.TransicaoSegundos);
    AplicarConfiguracoes();
    FRodizio.ReiniciarMensagens();
    // The messages' links to their schedules are checked again.
    ConferirAgenda(true);
    // Only what a change touches is redone: a new crossfade length does not
    // relist the folders or fetch the news and the weather again.
    if ((AGrupos & gcListas) != 0) {
        RecarregarListas();
    }
    if ((AGrupos & gcClima) != 0) {
        // Each cache is emptied before its fetch, so data fetched under the old settings is
        // dropped.
        FBuscaClima->Esvaziar();
        FBuscaClima->AtualizarClima();
    }
    if ((AGrupos & gcNoticias) != 0) {
        FBuscaNoticias->Esvaziar();
        FBuscaNoticias->AtualizarNoticias();
    }
}

// Returns the display name only for a song that is playing or paused on the current player. During
// a break, during news, or with no song, it returns empty.
std::string TPrograma::MusicaAtualParaConfig() const {
    const std::string musica = FFilaProg.MusicaAtual();
    if (!FNiveis || FFilaProg.TocandoIntervalo() || Bloco().NoAr || musica.empty()) {
        return {};
    }
    const TEstadoPlayer estado = FNiveis->Atual().Estado();
    if (estado != TEstadoPlayer::epTocando && estado != TEstadoPlayer::epPausado) {
        return {};
    }
    return NomeExibicao(musica);
}

// Returns empty when the phone server is absent or stopped.
std::string TPrograma::TextoCelular() const {
    if (!FCelular || !FCelular->Ativo()) {
        return {};
    }
    return EnderecoCelular(FCelular->Porta());
}

std::vector<std::string> TPrograma::LinhasChamadas() const {
    return ::ljsn::LinhasChamadas();
}

// The error is logged and rethrown as `TErroComando` with the library's message unchanged.
void TPrograma::SalvarChamadas(const std::vector<std::string>& ALinhas) {
    try {
        ::ljsn::SalvarChamadas(ALinhas);
    } catch (const std::exception& e) {
        GravarLogFmt("ERRO", "chamadas.txt nao foi salvo: %s", e.what());
        throw TErroComando(e.what());
    }
}

}  // namespace ljsn
