#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comum/uTipos.h"

namespace ljsn {

// A chain's or a shop's name as a topic level: letters, digits, "-" and "_";
// "todas" is taken.
bool NomeDeRedeValido(const std::string& ANome);

// Text rewrites the settings reader borrows from the layers above it: the old
// company markers of the messages, and the renamed natural voices.
struct TConversoresConfig {
    std::function<std::string(const std::string&)> Mensagens;
    std::function<std::string(const std::string&)> Voz;
};

// Every user setting, read from config.ini and mensagens.txt in the data
// folder and written back to them. Main thread.
class TConfiguracoes {
  public:
    std::string PastaMusicas;
    std::string PastaPropagandas;
    int MusicasEntrePropagandas = 3;
    int PropagandasPorIntervalo = 1;
    bool IncluirSubpastas = true;
    bool Aleatorio = false;
    int Volume = 80;
    std::string Tema = "Windows10 Dark";
    bool TocarAoIniciar = false;
    bool FecharParaBandeja = true;
    bool WidgetNaBandeja = true;
    bool WidgetPorCima = true;
    int WidgetX = -99999;
    int WidgetY = -99999;
    bool VolumeAutomatico = true;
    int TransicaoSegundos = 8;
    std::string VinhetaAntes;
    std::string VinhetaDepois;
    std::string DatasAtivas = "*";
    int DatasDiasAntes = 7;
    int DatasMinutos = 60;
    std::string Aniversario;
    bool ClimaAtivo = false;
    std::string ClimaCidade;
    double ClimaLat = 0;
    double ClimaLon = 0;
    bool NoticiasAtivas = false;
    std::string NoticiasAssuntos = "economia,esportes,saude,educacao,cultura,meio-ambiente";
    int NoticiasCadaMusicas = 4;
    int NoticiasQuantidade = 2;
    bool NoticiasResumo = true;
    bool NoticiasFiltrar = true;
    bool NoticiasRepetir = true;
    bool CelularAtivo = false;
    int CelularPorta = 8090;
    std::string CelularPin;
    // Read only: the file's PIN was too short and a new one is due.
    bool PinRecusado = false;
    double ReferenciaVolume = -999;
    std::string ReferenciaNome;
    // The output device by the name the system lists; empty: the default.
    std::string DispositivoSaida;
    std::string NomeEmpresa;
    TGeneroEmpresa GeneroEmpresa = TGeneroEmpresa::geFeminino;
    std::string Voz;
    int VelocidadeVoz = 0;
    int TomVoz = 0;
    int VolumeVoz = 100;
    bool HoraCerta = true;
    bool AvisoFechamento = false;
    std::string HorarioFechamento = "18:00";
    std::string AvisosFechamento = "30,15,5";
    bool PararNoFechamento = true;
    int VolumeFundo = 20;
    int VolumePropagandas = 80;
    int VolumeVinhetas = 80;
    std::array<int, kTiposFala> VolumesFala = {80, 80, 80, 80, 80, 80, 80};
    std::vector<std::string> Mensagens;
    int MinutosEntreMensagens = 15;
    // Seconds of output below -60 dBFS while playing before the item is
    // skipped (dead air); 0 = never.
    int SilencioMaximo = 20;
    // Days of plays the ledger keeps (a year of proof for supplier contracts).
    int DiasGuardados = 400;
    // The chain's broker; off while Servidor, Rede or Loja is empty.
    std::string RedeServidor;
    int RedePorta = 0;  // 0: 8883 with a CA, 1883 without
    std::string RedeUsuario;
    std::string RedeSenha;
    std::string RedeNome;  // the chain
    std::string RedeLoja;  // this shop
    std::string RedeCA;    // the broker's CA certificate; TLS when set
    // Names that cannot be topic levels leave the chain off (the log says
    // which key held what).
    bool RedeAtiva() const {
        return !RedeServidor.empty() && NomeDeRedeValido(RedeNome) && NomeDeRedeValido(RedeLoja);
    }

    // Reads config.ini and mensagens.txt from PastaDados. Never fails: what
    // cannot be read keeps its current value.
    void Carregar(const TConversoresConfig& AConversores = {});
    // Writes both files, each through a temporary file renamed over the old
    // one. Throws std::system_error when a file cannot be written.
    void Salvar() const;

    // Closing time in minutes since midnight, or -1 when not a valid "H:MM".
    int MinutoFechamento() const;
    // The positive warning minutes of AvisosFechamento, in order.
    std::vector<int> ListaAvisos() const;

    static std::string CaminhoConfig();
    static std::string CaminhoMensagens();

    bool operator==(const TConfiguracoes&) const = default;
};

// What a change re-applies, as flags: each key of config.ini belongs to one
// group. Everything but the volume, the quick controls, the theme and the
// phone also re-applies the programme's settings (gcProgramacao).
enum TGrupoConfig : unsigned {
    gcProgramacao = 1u << 0,  // breaks, announcer, crossfade, dates...
    gcListas = 1u << 1,       // folders, jingles, shuffle, automatic volume: relisted
    gcClima = 1u << 2,        // fetched again
    gcNoticias = 1u << 3,     // fetched again
    gcRede = 1u << 4,         // the chain's link rebuilt
    gcCelular = 1u << 5,      // the phone server restarted
    gcAparencia = 1u << 6,
    gcWidget = 1u << 7,
    gcVolume = 1u << 8,
};
// The groups whose keys differ, compared key by key as config.ini writes
// them; a difference outside config.ini (the messages) is gcProgramacao.
unsigned GruposMudados(const TConfiguracoes& AAntes, const TConfiguracoes& ADepois);
// The range config.ini takes for an integer key (what the settings pages'
// spin boxes offer); none for a key that is not a number or not known.
std::optional<std::pair<int, int>> FaixaDaChave(std::string_view ASecao, std::string_view AChave);
// How the settings pages show an integer key: its caption, range, step and
// what a change to it re-applies; none for a key that is not a number or
// not known.
struct TDescricaoChave {
    std::string Rotulo;
    int Minimo = 0;
    int Maximo = 0;
    int Passo = 1;
    unsigned Grupo = gcProgramacao;
};
std::optional<TDescricaoChave> DescricaoDaChave(std::string_view ASecao, std::string_view AChave);

}  // namespace ljsn
