#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "comum/uTipos.h"
#include "plataforma/uConfiguracoes.h"
#include "plataforma/uInicializacao.h"
#include "programa/uVisao.h"
#include "veiculacao/uAgenda.h"
#include "veiculacao/uHistorico.h"

namespace ljsn {

inline constexpr const char* kNomePrograma = "Loja Sonorante";
inline constexpr const char* kVersaoPrograma = LJSN_VERSAO;
inline constexpr std::uint32_t kIntervaloTickMs = 100;

// Placeholder glyphs for an item without a cover picture.
inline constexpr char32_t kGlifoMusica = U'\uE8D6';
inline constexpr char32_t kGlifoPropaganda = U'\uE789';
inline constexpr char32_t kGlifoVinheta = U'\uEA8F';
inline constexpr char32_t kGlifoNoticias = U'\uE12A';

// The file name without folder and extension.
std::string NomeExibicao(const std::string& ACaminho);

// The sound output's device, as the programme chooses it. Main thread.
class ISaidaSom {
  public:
    virtual ~ISaidaSom() = default;
    // The output devices the system lists now, by name.
    virtual std::vector<std::string> Dispositivos() = 0;
    // ANome: a name Dispositivos gave; empty for the system's default.
    virtual void EscolherDispositivo(const std::string& ANome) = 0;
};

// What the program was started with.
struct TOpcoesPrograma {
    TLinhaComando Linha;
    std::string CaminhoExecutavel;
    std::string ValorRelogio;  // LJSN_RELOGIO
    // Stands in for the kernel's answer on whether the system clock is
    // synchronised (LJSN_RELOGIO_SINCRONIZADO, "0" or "1"); empty: ask the kernel.
    std::function<bool()> RelogioSincronizado;
    // The device the programme plays on; none on a test's fake device.
    ISaidaSom* Saida = nullptr;
    // Why the runtime folders passed over were unsafe (empty when none was).
    std::string MotivoPastaExecucao;
    // No play ledger (LJSN_HISTORICO=0): the benchmark's comparison run.
    bool SemHistorico = false;
    // How long an agenda's download may run under 1 kB/s before it fails.
    int SegundosDownloadLento = 30;
    // Called by the stop once what must survive it is written (settings
    // saved, ledger closed), before what may wait on storage is let go.
    std::function<void()> AoConcluirParadaDuravel;
};

// The options both front ends start with: the command line, the
// executable's path and the environment's stand-ins (LJSN_RELOGIO,
// LJSN_HISTORICO, LJSN_RELOGIO_SINCRONIZADO). Before any thread.
TOpcoesPrograma OpcoesDoAmbiente(TLinhaComando ALinha, std::string AMotivoPastaExecucao);

// Who gives a command, as the ledger tells who skipped an item.
inline constexpr const char* kOrigemJanela = "janela";
inline constexpr const char* kOrigemCelular = "celular";
inline constexpr const char* kOrigemWidget = "controles rápidos";
inline constexpr const char* kOrigemBandeja = "bandeja";
inline constexpr const char* kOrigemSegundaCopia = "segunda cópia";
inline constexpr const char* kOrigemSilencio = "silêncio";
inline constexpr const char* kOrigemCentral = "central";

// An action the programme refuses, with the message for the user.
class TErroComando : public std::runtime_error {
  public:
    explicit TErroComando(const std::string& AMensagem);
};

inline constexpr const char* kTextoRelogioNaoSincronizado = "relógio não sincronizado";

// What the programme is doing, as every face reports it.
struct TEstadoControle {
    // "tocando", "pausado" or "parado".
    std::string Situacao = "parado";
    // "musica", "propaganda", "vinheta" or "noticias".
    std::string Tipo = "musica";
    std::string Faixa;  // the title line: the item's display name, or a prompt
    std::int32_t Posicao = 0;
    std::int32_t Duracao = 0;
    int Volume = 0;
    std::string Locutor;  // the text being spoken, or empty
    // Why the announcer uses a fallback voice; empty when it does not.
    std::string ErroLocutor;
    std::string ASeguir;  // the next-item text of the status bar
    std::string Info;     // the tag line of the item on air (empty until read)
    int Silencios = 0;
    // Set while the settings could not be saved.
    std::string Aviso;
    bool EmReproducao = false;
    // False while the system clock is not synchronised: the hour announced
    // may be wrong.
    bool RelogioSincronizado = true;
    // "rede: conectada" or "rede: desconectada desde HH:MM"; empty when the
    // shop is not on a chain.
    std::string Rede;
};

// One problem with a settings set: the dialog's tab and field it belongs to
// (the keys of the settings dialog) and what to tell the user.
struct TProblemaConfig {
    std::string Aba;    // "musicas", "locutor", "celular", ...
    std::string Campo;  // "PastaMusicas", "HorarioFechamento", "CelularPorta", ...
    std::string Mensagem;
};

// What a settings change touched, so each face refreshes only its part.
struct TMudancasConfig {
    bool Programacao = false;  // folders, breaks, jingles, news, announcer, weather...
    bool Celular = false;      // phone control: on/off, port, PIN
    bool Aparencia = false;    // theme
    bool Widget = false;       // quick controls: place, on top, in the tray
    bool Volume = false;
    bool Alguma() const { return Programacao || Celular || Aparencia || Widget || Volume; }
};

// An advertisement as its schedule stands now.
struct TSituacaoPropaganda {
    std::string Arquivo;  // relative to the advertisements folder
    std::string Campanha;
    int VezesHoje = 0;
    // "Próxima vez: …", "Encerrada em …", or "Sem agenda: toca no rodízio".
    std::string Situacao;
};

// The settings dialog's test playback: a player and a voice of its own,
// apart from the programme's, so a test never touches what is on air.
class IEscutaTeste {
  public:
    // The voice as the dialog shows it.
    struct TVoz {
        std::string Nome;  // empty: the automatic choice
        int Velocidade = 0;
        int Tom = 0;
        std::array<int, kTiposFala> Volumes{};  // by TTipoFala
    };

    virtual ~IEscutaTeste() = default;
    virtual std::vector<std::string> VozesDisponiveis() = 0;
    // Speaks ATexto now, cutting what it said before.
    virtual void Falar(const std::string& ATexto, TTipoFala ATipo, const TVoz& AVoz) = 0;
    virtual void DefinirVolumeFala(TTipoFala ATipo, int AVolume) = 0;
    virtual void CalarVoz() = 0;
    // The voice's clock.
    virtual void Processar(int AMs) = 0;
    // The first playable file under APasta (empty when none).
    virtual std::string PrimeiroArquivo(const std::string& APasta) = 0;
    virtual bool TocarArquivo(const std::string& AArquivo, int AVolume) = 0;
    virtual void DefinirVolumeArquivo(int AVolume) = 0;
    virtual bool TocandoArquivo() = 0;
    virtual void PararArquivo() = 0;
};

// What runs the programme: its owner (the main loop, the window that hosts
// it) calls these; no face does. Main thread only.
class IHospedeiro {
  public:
    virtual ~IHospedeiro() = default;
    // The creation steps, then one call per 100 ms tick.
    virtual void Iniciar() = 0;
    virtual void Tick() = 0;
    // Runs AAcao under the application-wide error handler.
    virtual void Protegido(const std::function<void()>& AAcao) = 0;
};

// What a face may do to what is on air. Main thread only; the refusals a
// user must hear about throw TErroComando.
class ITransporte {
  public:
    virtual ~ITransporte() = default;

    // Tocar is the play button: it continues a pause, or starts from the
    // selected row, or the next item; with no music the face is asked to
    // open the settings. Retomar continues a pause or goes on with the
    // programme's next item, and throws when there is no music.
    virtual void Tocar() = 0;
    virtual void Retomar() = 0;
    virtual void Pausar() = 0;
    virtual void Parar() = 0;
    virtual void Proxima() = 0;
    virtual void TocarOuPausar() = 0;
    // The current item to AMs.
    virtual void Posicionar(std::int32_t AMs) = 0;
    // The track list: a row selected, a row played.
    virtual void SelecionarLinha(int ALinha) = 0;
    virtual void TocarLinha(int ALinha) = 0;
    // The private action messages (1 play/pause, 2 next, 3 time now); what
    // has no meaning in the programme is ignored.
    virtual void ExecutarAcao(int AAcao) = 0;
    // Who gives the next command (a kOrigem... text); the window unless
    // said. Holds for one transport command.
    virtual void DefinirOrigem(const std::string& AQuem) = 0;

    // 0..100.
    virtual void DefinirVolume(int AVolume) = 0;
    virtual int Volume() const = 0;

    // The announcer. Each throws TErroComando when it cannot take the text;
    // a repeated call is queued whole or not at all.
    virtual void FalarAgora(const std::string& ATexto) = 0;
    virtual void Chamar(const std::string& ATexto, bool ARepetir) = 0;
    virtual void HoraCerta() = 0;
    // What is said now and what waits.
    virtual void CalarLocutor() = 0;
};

// What a face may read: the state, the lists, the ledger and the agenda.
// Main thread only.
class IConsultas {
  public:
    virtual ~IConsultas() = default;

    // The program clock (days, local time).
    virtual double Agora() const = 0;
    // The settings in force.
    virtual const TConfiguracoes& Config() const = 0;
    virtual TEstadoControle Estado() const = 0;
    virtual const std::vector<std::string>& Musicas() const = 0;
    virtual const std::vector<std::int32_t>& Duracoes() const = 0;
    virtual int LinhaSelecionada() const = 0;
    // The row played now (-1 when a break, a jingle or the news is on air).
    virtual int LinhaAtual() const = 0;
    // The phone addresses while the control server listens, else empty.
    virtual std::string TextoCelular() const = 0;
    // The control server's port while it listens, else 0.
    virtual int PortaCelular() const = 0;
    virtual bool PrimeiraExecucao() const = 0;

    // The play ledger's rows a filter selects (oldest first); throws
    // TErroComando when the ledger cannot be read.
    virtual std::vector<TVeiculacao> Veiculacoes(const TFiltroHistorico& AFiltro) const = 0;
    // Every advertisement of the folder with its schedule's state.
    virtual std::vector<TSituacaoPropaganda> SituacaoPropagandas() const = 0;
    // The schedules and opening hours in force.
    virtual const TAgenda& Agenda() const = 0;
};

// What the settings dialogs change. Main thread only.
class IConfiguracao {
  public:
    virtual ~IConfiguracao() = default;

    // Validar lists every problem (empty: none). Aplicar saves the whole set
    // at once, takes it and applies what changed; a failed save throws
    // TErroComando and changes nothing.
    virtual const TConfiguracoes& Config() const = 0;
    virtual std::vector<TProblemaConfig> Validar(const TConfiguracoes& ANovo) const = 0;
    virtual TMudancasConfig Aplicar(const TConfiguracoes& ANovo) = 0;
    // A job that tries the chain's broker with AConfig's [Rede] and returns
    // empty when it connected, else why not. Runs on any thread, needs
    // nothing of the programme.
    virtual std::function<std::string(std::stop_token)> TestadorRede(
        const TConfiguracoes& AConfig) const = 0;
    // The music the settings dialog may take as the loudness reference, and
    // the loudness of the item on air.
    virtual std::string MusicaAtualParaConfig() const = 0;
    virtual double LoudnessAtual() const = 0;

    // Starting with the computer (the user's autostart entry). False, with a
    // log line, when the entry could not be written.
    virtual bool IniciaComSistema() const = 0;
    virtual bool DefinirIniciarComSistema(bool ALigar) = 0;

    // The output devices the system lists now (the settings' choice), by
    // name; empty when the programme plays on no real device.
    virtual std::vector<std::string> DispositivosSaida() const = 0;

    // agenda.ini written whole and applied, or TErroComando and nothing
    // changes.
    virtual void SalvarAgenda(const TAgenda& AAgenda) = 0;

    // The quick-call models as chamadas.txt keeps them, blank lines too;
    // the defaults when there is no file.
    virtual std::vector<std::string> LinhasChamadas() const = 0;
    // chamadas.txt written whole, or TErroComando and nothing changes.
    virtual void SalvarChamadas(const std::vector<std::string>& ALinhas) = 0;

    // A test playback of the dialog's own.
    virtual std::unique_ptr<IEscutaTeste> CriarEscutaTeste() = 0;
};

// A quick call as a face fills it in: the model's row and its fields.
struct TPedidoChamada {
    int Indice = -1;  // in ModelosChamada()
    int Caixa = 1;
    std::string Nome;
    std::string Setor;
    std::string Placa;
    std::string Item;
    bool Repetir = false;
};

// What the quick controls and the phone may do, as typed calls: each
// command is logged and carried out in the sender's name, and a refusal
// throws TErroComando with the message for the user. Main thread only.
class IControlesRapidos {
  public:
    virtual ~IControlesRapidos() = default;
    // The state as the small faces show it (nothing on the title line while
    // stopped).
    virtual TEstadoControle Estado() const = 0;
    // The shop's quick-call models.
    virtual std::vector<std::string> ModelosChamada() const = 0;
    // Continues a pause or goes on with the programme's next item.
    virtual void Tocar() = 0;
    // Pauses what plays; nothing when nothing does.
    virtual void Pausar() = 0;
    virtual void Proxima() = 0;
    virtual void Parar() = 0;
    virtual void HoraCerta() = 0;
    virtual void DefinirVolume(int AVolume) = 0;
    // ATexto trimmed and cut to 500 characters; refused when empty.
    virtual void Falar(const std::string& ATexto) = 0;
    virtual void Chamar(const TPedidoChamada& APedido) = 0;
    virtual void Calar() = 0;
};

// The whole programme as its host and the in-process command handlers (the
// phone's JSON, a second copy's requests, the chain's office) see it. The
// windows' dialogs get the narrow faces above.
class IControle : public IHospedeiro, public ITransporte, public IConsultas, public IConfiguracao {
  public:
    using IConsultas::Config;
};

}  // namespace ljsn
