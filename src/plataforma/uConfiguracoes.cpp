/*
 * Reads and writes the shop's settings in config.ini through one table of key descriptions. Each
 * entry pairs a section and key with a reader that turns the file's text into a field of
 * TConfiguracoes, correcting and logging bad values, and a writer that turns the field back into
 * text. Carregar seeds defaults on a first run, then runs every reader over the parsed file and
 * loads mensagens.txt. Salvar runs every writer over the file as it stands on disk. The same
 * writers let GruposMudados find which change groups differ, and DescricaoDaChave gives the
 * settings pages each integer key's caption, range, step and group.
 */
#include "plataforma/uConfiguracoes.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>

#include "comum/uArquivoTexto.h"
#include "comum/uIni.h"
#include "comum/uTexto.h"
#include "plataforma/uLog.h"
#include "plataforma/uPastas.h"
#include "plataforma/uRede.h"

namespace fs = std::filesystem;

namespace ljsn {

// Accepts 1 to 64 characters, each an ASCII letter, digit, "-" or "_", and refuses the word
// "todas". For example "loja-1" passes, while "loja 1" (a space) and "" fail.
bool NomeDeRedeValido(const std::string& ANome) {
    return !ANome.empty() && ANome.size() <= 64 && ANome != "todas" &&
           std::all_of(ANome.begin(), ANome.end(), [](char C) {
               return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
                      C == '-' || C == '_';
           });
}

namespace {

using TConf = TConfiguracoes;

// One key of config.ini: where it lives, how it is read into its field and
// how the field is written. The table below is the file's order.
struct TChave {
    // Section and key are string literals from the table, compared by text in DescricaoDaChave.
    const char* Secao;
    const char* Chave;
    // Receives the field owner, the file's value (empty optional when the file gives none) and the
    // whole file, so a reader can look at other keys, as TransicaoSegundos does.
    std::function<void(TConf&, const std::optional<std::string>&, const TArquivoIni&)> Ler;
    // The text saved for the field; GruposMudados also compares it to detect a change.
    std::function<std::string(const TConf&)> Escrever;
    // Bits OR-ed into GruposMudados' result when this key's written text changes.
    unsigned Grupo = gcProgramacao;
    // Only keys with a range are described by DescricaoDaChave; for the others it returns nothing.
    std::optional<std::pair<int, int>> Faixa = std::nullopt;  // integer keys
    // How the settings pages show it: the caption beside its control and
    // the spin box's step.
    const char* Rotulo = nullptr;
    // Step of the settings page's spin box; 1 unless Rotulada passes another.
    int Passo = 1;
};

// A key with its caption on the settings pages (and the spin box's step).
TChave Rotulada(const char* ARotulo, TChave AChave, int APasso = 1) {
    AChave.Rotulo = ARotulo;
    AChave.Passo = APasso;
    return AChave;
}

// An integer key's range, for the pages' spin boxes.
TChave ComFaixa(int AMinimo, int AMaximo, TChave AChave) {
    // Only records the range for the pages; the reader clamps with its own bounds.
    AChave.Faixa = std::pair{AMinimo, AMaximo};
    return AChave;
}

// A key whose change re-applies more (or less) than the programme's settings.
TChave Grupo(unsigned AGrupo, TChave AChave) {
    // Replaces the default group rather than adding to it, which is why the combined masks below
    // repeat gcProgramacao.
    AChave.Grupo = AGrupo;
    return AChave;
}
// Each mask keeps gcProgramacao alongside its own bit, so a key in these groups also counts as a
// change to the programme's settings.
constexpr unsigned kListas = gcProgramacao | gcListas;
constexpr unsigned kClima = gcProgramacao | gcClima;
constexpr unsigned kNoticias = gcProgramacao | gcNoticias;
constexpr unsigned kRede = gcProgramacao | gcRede;

// A value the file holds but the program will not take as it stands: one line
// per key, so whoever edited config.ini by hand can see what was used.
void AvisarCorrigida(const char* ASecao,
                     const char* AChave,
                     const std::string& ALido,
                     const std::string& AMotivo,
                     const std::string& AUsado) {
    // An empty value used is logged as "nada" instead of leaving the message's end blank.
    GravarLogFmt("CONFIG",
                 "config.ini [%s] %s=%s %s: usando %s",
                 ASecao,
                 AChave,
                 ALido,
                 AMotivo,
                 AUsado.empty() ? std::string("nada") : AUsado);
}

// An integer key: the file's value within AMinimo..AMaximo (the settings
// dialog's range), else corrected and logged.
int LerFaixa(const char* ASecao,
             const char* AChave,
             const std::optional<std::string>& AValor,
             int AAtual,
             int AMinimo,
             int AMaximo) {
    // The file gives no value: the current field is kept, clamped, and nothing is logged.
    if (!AValor) {
        return std::clamp(AAtual, AMinimo, AMaximo);
    }
    // Spaces around the number are trimmed first, so " 12 " reads as 12.
    const auto lido = LerInteiro(Aparar(*AValor));
    // Text that is not an integer keeps the current value, clamped into range, and is logged.
    if (!lido) {
        const int usado = std::clamp(AAtual, AMinimo, AMaximo);
        AvisarCorrigida(ASecao, AChave, *AValor, "nao e um numero", std::to_string(usado));
        return usado;
    }
    // Example with range 1..100: "250" becomes 100 and the log reads "fora da faixa 1 a 100:
    // usando 100"; "0" becomes 1.
    const int usado = std::clamp(*lido, AMinimo, AMaximo);
    if (usado != *lido) {
        AvisarCorrigida(ASecao,
                        AChave,
                        *AValor,
                        FormatarOuFormato("fora da faixa %d a %d", AMinimo, AMaximo),
                        std::to_string(usado));
    }
    return usado;
}

// Pseudo-filesystems hold devices and kernel files, never a shop's audio: a
// jingle of /dev/zero loops in silence, a music folder of /proc lists the disk.
bool CaminhoDeSistema(const std::string& ACaminho) {
    // The normalization is only textual and does not follow links, so "/dev/../dev/zero" is caught
    // as /dev/zero.
    const std::string normal = fs::path(ACaminho).lexically_normal().string();
    for (const char* raiz : {"/proc", "/sys", "/dev"}) {
        // Matching the root itself or the root plus "/" refuses "/dev" and "/dev/zero" but not
        // "/devices/musicas".
        if (normal == raiz || ComecaCom(normal, std::string(raiz) + "/")) {
            return true;
        }
    }
    return false;
}

// A path key: a missing value leaves the field as it was, such as the Exemplos folders Carregar
// sets on a first run.
TChave Caminho(const char* ASecao, const char* AChave, std::string TConf::*ACampo) {
    return {ASecao,
            AChave,
            [ACampo, ASecao, AChave](
                TConf& c, const std::optional<std::string>& v, const TArquivoIni&) {
                if (!v) {
                    return;
                }
                // A system path empties the field instead of keeping the old value, and the log
                // says "usando nada".
                if (CaminhoDeSistema(*v)) {
                    AvisarCorrigida(ASecao, AChave, *v, "recusado (arquivo do sistema)", "");
                    (c.*ACampo).clear();
                    return;
                }
                c.*ACampo = *v;
            },
            [ACampo](const TConf& c) { return c.*ACampo; }};
}

// Free text taken exactly as read, with no trimming; a missing key leaves the field unchanged.
TChave Texto(const char* ASecao, const char* AChave, std::string TConf::*ACampo) {
    return {ASecao,
            AChave,
            [ACampo](TConf& c, const std::optional<std::string>& v, const TArquivoIni&) {
                if (v) {
                    c.*ACampo = *v;
                }
            },
            [ACampo](const TConf& c) { return c.*ACampo; }};
}

// A chain name: kept as read (nothing typed is lost), but one that cannot
// be a topic level leaves the chain off, and the log says so. A ";" after
// the value is part of it: comments start a line.
TChave NomeRede(const char* AChave, std::string TConf::*ACampo) {
    // Keys in section "Rede" whose value is stored even when invalid, so the text the shop typed
    // is saved back unchanged.
    return {"Rede",
            AChave,
            [ACampo, AChave](TConf& c, const std::optional<std::string>& v, const TArquivoIni&) {
                if (!v) {
                    return;
                }
                c.*ACampo = *v;
                // An empty name is taken without a log line; only a non-empty invalid name is
                // reported.
                if (!v->empty() && !NomeDeRedeValido(*v)) {
                    GravarLogFmt("CONFIG",
                                 "config.ini [Rede] %s=%s recusado (use so letras, numeros, - e _; "
                                 "um ; no meio da linha nao e comentario): a rede fica desligada",
                                 AChave,
                                 *v);
                }
            },
            [ACampo](const TConf& c) { return c.*ACampo; }};
}

// Without a range the bounds are the whole int range, so the clamp never changes a value that
// parses.
TChave Inteiro(const char* ASecao,
               const char* AChave,
               int TConf::*ACampo,
               std::pair<int, int> AFaixa = {std::numeric_limits<int>::min(),
                                             std::numeric_limits<int>::max()}) {
    TChave chave{ASecao,
                 AChave,
                 [ACampo, AFaixa, ASecao, AChave](
                     TConf& c, const std::optional<std::string>& v, const TArquivoIni&) {
                     c.*ACampo =
                         LerFaixa(ASecao, AChave, v, c.*ACampo, AFaixa.first, AFaixa.second);
                 },
                 [ACampo](const TConf& c) { return std::to_string(c.*ACampo); }};
    // Recorded even for the default full range, so keys such as Widget X and Y are still described
    // by DescricaoDaChave.
    chave.Faixa = AFaixa;
    return chave;
}

// Any integer reads as a flag: "0" is false and "1" or "2" is true.
TChave Booleano(const char* ASecao, const char* AChave, bool TConf::*ACampo) {
    return {ASecao,
            AChave,
            [ACampo](TConf& c, const std::optional<std::string>& v, const TArquivoIni&) {
                if (v) {
                    // Text that is not an integer leaves the flag as it was.
                    if (auto n = LerInteiro(*v)) {
                        c.*ACampo = *n != 0;
                    }
                }
            },
            [ACampo](const TConf& c) { return std::string(c.*ACampo ? "1" : "0"); }};
}

// A decimal key that, unlike the others, falls back to 0.0 when the value is missing or does not
// parse, instead of keeping the current one.
TChave Coordenada(const char* ASecao, const char* AChave, double TConf::*ACampo) {
    return {ASecao,
            AChave,
            [ACampo](TConf& c, const std::optional<std::string>& v, const TArquivoIni&) {
                c.*ACampo = v ? LerDecimal(*v).value_or(0.0) : 0.0;
            },
            [ACampo](const TConf& c) { return FormatarDecimal(c.*ACampo, 0, 4); }};
}

// The writer and reader address one slot of VolumesFala, chosen once from the speech type when the
// table is built.
TChave VolumeFala(const char* AChave, TTipoFala ATipo) {
    const std::size_t i = IndiceFala(ATipo);
    return ComFaixa(
        0,
        100,
        {"Volumes",
         AChave,
         [i, AChave](TConf& c, const std::optional<std::string>& v, const TArquivoIni&) {
             c.VolumesFala[i] = LerFaixa("Volumes", AChave, v, c.VolumesFala[i], 0, 100);
         },
         [i](const TConf& c) { return std::to_string(c.VolumesFala[i]); }});
}

// Built once, on first use, as a function-local static; its order is the order readers run in
// Carregar and writers in Salvar.
const std::vector<TChave>& TabelaChaves() {
    static const std::vector<TChave> tabela = [] {
        std::vector<TChave> t;
        t.push_back(Grupo(kListas, Caminho("Geral", "PastaMusicas", &TConf::PastaMusicas)));
        t.push_back(Grupo(kListas, Caminho("Geral", "PastaPropagandas", &TConf::PastaPropagandas)));
        t.push_back(Rotulada(
            "Tocar propaganda a cada (músicas)",
            Inteiro(
                "Geral", "MusicasEntrePropagandas", &TConf::MusicasEntrePropagandas, {1, 100})));
        t.push_back(Rotulada(
            "Quantidade de propagandas por intervalo",
            Inteiro("Geral", "PropagandasPorIntervalo", &TConf::PropagandasPorIntervalo, {1, 20})));
        t.push_back(
            Grupo(kListas, Booleano("Geral", "IncluirSubpastas", &TConf::IncluirSubpastas)));
        t.push_back(Grupo(kListas, Booleano("Geral", "Aleatorio", &TConf::Aleatorio)));
        t.push_back(Grupo(gcVolume, Inteiro("Geral", "Volume", &TConf::Volume, {0, 100})));
        t.push_back(Grupo(gcAparencia, Texto("Geral", "Tema", &TConf::Tema)));
        t.push_back(Booleano("Geral", "TocarAoIniciar", &TConf::TocarAoIniciar));
        t.push_back(Booleano("Geral", "FecharParaBandeja", &TConf::FecharParaBandeja));
        t.push_back(Grupo(gcWidget, Booleano("Widget", "NaBandeja", &TConf::WidgetNaBandeja)));
        t.push_back(Grupo(gcWidget, Booleano("Widget", "PorCima", &TConf::WidgetPorCima)));
        t.push_back(Grupo(gcWidget, Inteiro("Widget", "X", &TConf::WidgetX)));
        t.push_back(Grupo(gcWidget, Inteiro("Widget", "Y", &TConf::WidgetY)));
        t.push_back(
            Grupo(kListas, Booleano("Geral", "VolumeAutomatico", &TConf::VolumeAutomatico)));
        // A key with its range and caption given inline, because its reader needs more than a
        // plain clamp.
        t.push_back(Rotulada(
            "Duração da transição, em segundos (0 = sem transição)",
            ComFaixa(0,
                     10,
                     {"Geral",
                      "TransicaoSegundos",
                      [](TConf& c, const std::optional<std::string>& v, const TArquivoIni& ini) {
                          // First clamped to 0..10 like any integer key.
                          int valor =
                              LerFaixa("Geral", "TransicaoSegundos", v, c.TransicaoSegundos, 0, 10);
                          // Files from before the default became 8 s hold the old 4.
                          if (valor == 4 && !ini.Existe("Geral", "TransicaoPadrao8")) {
                              // Example: a file with TransicaoSegundos=4 and no TransicaoPadrao8
                              // loads as 8; once saved, the marker exists and a chosen 4 stays 4.
                              valor = 8;
                          }
                          c.TransicaoSegundos = valor;
                      },
                      [](const TConf& c) { return std::to_string(c.TransicaoSegundos); }})));
        // A marker key with no field: nothing is read, "1" is always written, and since its text
        // never changes it never marks a group as changed.
        t.push_back({"Geral",
                     "TransicaoPadrao8",
                     [](TConf&, const std::optional<std::string>&, const TArquivoIni&) {},
                     [](const TConf&) { return std::string("1"); }});
        t.push_back(Grupo(kListas, Caminho("Geral", "VinhetaAntes", &TConf::VinhetaAntes)));
        t.push_back(Grupo(kListas, Caminho("Geral", "VinhetaDepois", &TConf::VinhetaDepois)));
        t.push_back(Texto("Datas", "Ativas", &TConf::DatasAtivas));
        t.push_back(Rotulada("Lembrar quantos dias antes",
                             Inteiro("Datas", "DiasAntes", &TConf::DatasDiasAntes, {0, 30})));
        t.push_back(Rotulada("Falar a cada (minutos)",
                             Inteiro("Datas", "Minutos", &TConf::DatasMinutos, {5, 240})));
        t.push_back(Texto("Datas", "Aniversario", &TConf::Aniversario));
        t.push_back(Grupo(kClima, Booleano("Clima", "Ativo", &TConf::ClimaAtivo)));
        t.push_back(Grupo(kClima, Texto("Clima", "Cidade", &TConf::ClimaCidade)));
        t.push_back(Grupo(kClima, Coordenada("Clima", "Lat", &TConf::ClimaLat)));
        t.push_back(Grupo(kClima, Coordenada("Clima", "Lon", &TConf::ClimaLon)));
        t.push_back(Grupo(kNoticias, Booleano("Noticias", "Ativas", &TConf::NoticiasAtivas)));
        t.push_back(Grupo(kNoticias, Texto("Noticias", "Assuntos", &TConf::NoticiasAssuntos)));
        t.push_back(Inteiro("Noticias", "CadaMusicas", &TConf::NoticiasCadaMusicas, {1, 20}));
        t.push_back(Grupo(kNoticias,
                          Inteiro("Noticias", "Quantidade", &TConf::NoticiasQuantidade, {1, 5})));
        t.push_back(Grupo(kNoticias, Booleano("Noticias", "Resumo", &TConf::NoticiasResumo)));
        t.push_back(Grupo(kNoticias, Booleano("Noticias", "Filtrar", &TConf::NoticiasFiltrar)));
        t.push_back(Booleano("Noticias", "RepetirAteNovas", &TConf::NoticiasRepetir));
        t.push_back(Grupo(gcCelular, Booleano("Celular", "Ativo", &TConf::CelularAtivo)));
        t.push_back(
            Grupo(gcCelular, Inteiro("Celular", "Porta", &TConf::CelularPorta, {1024, 65535})));
        t.push_back(Grupo(gcCelular,
                          {"Celular",
                           "Pin",
                           [](TConf& c, const std::optional<std::string>& v, const TArquivoIni&) {
                               // A missing Pin keeps the current one.
                               if (!v) {
                                   return;
                               }
                               // The dialog only makes six-digit PINs; a shorter one
                               // (typed into the file) falls in days to guessing. An
                               // empty PIN gets a new one at the start.
                               if (!v->empty() && v->size() < kDigitosPin) {
                                   AvisarCorrigida("Celular",
                                                   "Pin",
                                                   std::string(v->size(), '*'),
                                                   "curto demais (minimo 6 digitos)",
                                                   "um PIN novo");
                                   c.CelularPin.clear();
                                   // PinRecusado records that the file's PIN was dropped, apart
                                   // from an empty Pin, which is taken as it stands.
                                   c.PinRecusado = true;
                                   return;
                               }
                               // A PIN of six or more characters is taken as read; no digit check
                               // is made here.
                               c.CelularPin = *v;
                           },
                           [](const TConf& c) { return c.CelularPin; }}));
        // -999 stands for no reference: a missing or unparsable value reads as -999 and is written
        // as an empty value.
        t.push_back({"Geral",
                     "ReferenciaVolume",
                     [](TConf& c, const std::optional<std::string>& v, const TArquivoIni&) {
                         c.ReferenciaVolume = v ? LerDecimal(*v).value_or(-999.0) : -999.0;
                     },
                     [](const TConf& c) {
                         // Any value at or below -999 is written as empty text, and otherwise with
                         // two decimals.
                         return c.ReferenciaVolume <= -999
                                    ? std::string()
                                    : FormatarDecimal(c.ReferenciaVolume, 2, 2);
                     }});
        t.push_back(Texto("Geral", "ReferenciaNome", &TConf::ReferenciaNome));
        t.push_back(Texto("Som", "Dispositivo", &TConf::DispositivoSaida));
        t.push_back(Inteiro("Geral", "SilencioMaximo", &TConf::SilencioMaximo, {0, 3600}));
        t.push_back(Inteiro("Historico", "DiasGuardados", &TConf::DiasGuardados, {1, 3650}));
        t.push_back(Grupo(kRede, Texto("Rede", "Servidor", &TConf::RedeServidor)));
        t.push_back(Grupo(kRede, Inteiro("Rede", "Porta", &TConf::RedePorta, {0, 65535})));
        t.push_back(Grupo(kRede, Texto("Rede", "Usuario", &TConf::RedeUsuario)));
        t.push_back(Grupo(kRede, Texto("Rede", "Senha", &TConf::RedeSenha)));
        t.push_back(Grupo(kRede, NomeRede("Rede", &TConf::RedeNome)));
        t.push_back(Grupo(kRede, NomeRede("Loja", &TConf::RedeLoja)));
        t.push_back(Grupo(kRede, Texto("Rede", "CA", &TConf::RedeCA)));
        t.push_back(Texto("Locutor", "NomeEmpresa", &TConf::NomeEmpresa));
        t.push_back(
            {"Locutor",
             "GeneroEmpresa",
             [](TConf& c, const std::optional<std::string>& v, const TArquivoIni&) {
                 // The enum is read as an integer clamped to 0..2, so an out-of-range number
                 // becomes 0 or 2 and is logged.
                 c.GeneroEmpresa = static_cast<TGeneroEmpresa>(LerFaixa(
                     "Locutor", "GeneroEmpresa", v, static_cast<int>(c.GeneroEmpresa), 0, 2));
             },
             [](const TConf& c) { return std::to_string(static_cast<int>(c.GeneroEmpresa)); }});
        t.push_back(Texto("Locutor", "Voz", &TConf::Voz));
        t.push_back(Rotulada(
            "Velocidade", Inteiro("Locutor", "VelocidadeVoz", &TConf::VelocidadeVoz, {-10, 10})));
        t.push_back(Rotulada("Tom", Inteiro("Locutor", "TomVoz", &TConf::TomVoz, {-10, 10})));
        t.push_back(Inteiro("Locutor", "VolumeVoz", &TConf::VolumeVoz, {0, 100}));
        t.push_back(Booleano("Locutor", "HoraCerta", &TConf::HoraCerta));
        t.push_back(Booleano("Locutor", "AvisoFechamento", &TConf::AvisoFechamento));
        t.push_back({"Locutor",
                     "HorarioFechamento",
                     [](TConf& c, const std::optional<std::string>& v, const TArquivoIni&) {
                         if (!v) {
                             return;
                         }
                         // The text is checked on a scratch object with MinutoFechamento, so an
                         // invalid time never touches the real field.
                         TConf lido;
                         lido.HorarioFechamento = Aparar(*v);
                         // Example: "18:45" passes (1125); "24:00" or "6h" is logged and the
                         // previous time kept.
                         if (lido.MinutoFechamento() < 0) {
                             AvisarCorrigida("Locutor",
                                             "HorarioFechamento",
                                             *v,
                                             "nao e uma hora (HH:MM, 00:00 a 23:59)",
                                             c.HorarioFechamento);
                             return;
                         }
                         c.HorarioFechamento = lido.HorarioFechamento;
                     },
                     [](const TConf& c) { return c.HorarioFechamento; }});
        t.push_back(Texto("Locutor", "AvisosFechamento", &TConf::AvisosFechamento));
        t.push_back(Booleano("Locutor", "PararNoFechamento", &TConf::PararNoFechamento));
        // The spin box for this percentage moves in steps of 5.
        t.push_back(Rotulada("Volume da música enquanto o locutor fala (%)",
                             Inteiro("Locutor", "VolumeFundo", &TConf::VolumeFundo, {0, 100}),
                             5));
        t.push_back(Rotulada(
            "Falar uma mensagem a cada (minutos, 0 = desligado)",
            Inteiro("Locutor", "MinutosEntreMensagens", &TConf::MinutosEntreMensagens, {0, 240})));
        t.push_back(Inteiro("Volumes", "Propagandas", &TConf::VolumePropagandas, {0, 100}));
        t.push_back(Inteiro("Volumes", "Vinhetas", &TConf::VolumeVinhetas, {0, 100}));
        t.push_back(VolumeFala("HoraCerta", TTipoFala::tfHoraCerta));
        t.push_back(VolumeFala("Clima", TTipoFala::tfClima));
        t.push_back(VolumeFala("Fechamento", TTipoFala::tfFechamento));
        t.push_back(VolumeFala("Mensagens", TTipoFala::tfMensagem));
        t.push_back(VolumeFala("Datas", TTipoFala::tfData));
        t.push_back(VolumeFala("Noticias", TTipoFala::tfNoticia));
        t.push_back(VolumeFala("Chamadas", TTipoFala::tfChamada));
        return t;
    }();
    return tabela;
}

// A missing or unreadable file gives an empty file, so every reader sees no value and keeps its
// default.
TArquivoIni LerIniDoDisco() {
    auto bytes = LerArquivoBytes(TConfiguracoes::CaminhoConfig());
    return bytes ? TArquivoIni::Interpretar(*bytes) : TArquivoIni();
}

}  // namespace

std::string TConfiguracoes::CaminhoConfig() {
    return PastaDados() + "config.ini";
}

std::string TConfiguracoes::CaminhoMensagens() {
    return PastaDados() + "mensagens.txt";
}

// Returns no status; problems with single values are written to the log instead.
void TConfiguracoes::Carregar(const TConversoresConfig& AConversores) {
    std::error_code erro;
    // The error_code overloads keep filesystem failures from throwing; a failed check counts as no
    // file, which is treated as a first run.
    if (!fs::exists(CaminhoConfig(), erro)) {
        // Beside a portable copy; under share/ for an installed one.
        std::string exemplos = PastaPrograma() + "Exemplos/";
        // A copy run from its own folder keeps Exemplos beside itself; otherwise the installed
        // share/ folder is tried.
        if (!fs::is_directory(exemplos, erro)) {
            exemplos = PastaPrograma() + "../share/lojasonorante/Exemplos/";
        }
        // Each sample folder is taken only if it exists, else the path stays as it was.
        if (fs::is_directory(exemplos + "Musicas", erro)) {
            PastaMusicas = exemplos + "Musicas";
        }
        if (fs::is_directory(exemplos + "Propagandas", erro)) {
            PastaPropagandas = exemplos + "Propagandas";
        }
        NomeEmpresa = "nossa loja";
    }
    // Every table entry's reader runs, even for keys absent from the file, so each key's
    // missing-value rule applies.
    const TArquivoIni ini = LerIniDoDisco();
    for (const TChave& chave : TabelaChaves()) {
        chave.Ler(*this, ini.Ler(chave.Secao, chave.Chave), ini);
    }
    // The voice converter runs after the file is read, on whatever voice the file left.
    if (AConversores.Voz) {
        Voz = AConversores.Voz(Voz);
    }

    if (auto texto = LerArquivoTexto(CaminhoMensagens())) {
        Mensagens = DividirLinhas(*texto);
        if (AConversores.Mensagens) {
            // Each message is followed by "\n", so 3 messages give "a\nb\nc\n" and splitting gives
            // 4 pieces, the last empty.
            std::string todas;
            for (std::size_t i = 0; i < Mensagens.size(); ++i) {
                todas += Mensagens[i];
                todas += '\n';
            }
            const std::string convertido = AConversores.Mensagens(todas);
            std::vector<std::string> linhas = Dividir(convertido, "\n");
            linhas.pop_back();  // the piece after the last line break
            // The converted text is used only if it keeps the same number of lines; otherwise the
            // messages stay as read.
            if (linhas.size() == Mensagens.size()) {
                Mensagens = std::move(linhas);
            }
        }
    } else {
        // With no mensagens.txt, three sample messages are used; Salvar later writes them to that
        // file.
        Mensagens = {"Bem-vindo {à empresa}! Aproveite as ofertas do dia.",
                     "{A empresa} aceita cartões de crédito, débito e Pix.",
                     "Siga {a empresa} nas redes sociais e fique por dentro das novidades!"};
    }
}

// Re-reading the file from disk keeps lines edited there since Carregar, for keys outside the
// table.
void TConfiguracoes::Salvar() const {
    // Written over the file as it stands: sections, keys and comments this
    // version does not know stay where the shop put them.
    TArquivoIni novo = LerIniDoDisco();
    // Every table key is written, including ones the file did not have, in table order.
    for (const TChave& chave : TabelaChaves()) {
        novo.Escrever(chave.Secao, chave.Chave, chave.Escrever(*this));
    }
    // Each file is replaced atomically, config.ini first and mensagens.txt second.
    GravarArquivoAtomico(CaminhoConfig(), novo.Texto());
    GravarArquivoAtomico(CaminhoMensagens(), MontarTextoComBom(Mensagens));
}

// Gives minutes since midnight, or -1 when the text is not a valid time.
int TConfiguracoes::MinutoFechamento() const {
    const auto partes = Dividir(HorarioFechamento, ":");
    // Exactly one ":" is required, so "18:45:00" or "1845" gives -1.
    if (partes.size() != 2) {
        return -1;
    }
    const int hora = LerInteiroOu(Aparar(partes[0]), -1);
    const int minuto = LerInteiroOu(Aparar(partes[1]), -1);
    if (hora < 0 || hora > 23 || minuto < 0 || minuto > 59) {
        return -1;
    }
    // Example: "18:45" gives 18 * 60 + 45 = 1125.
    return hora * 60 + minuto;
}

// Pieces that do not parse read as 0 and, like negatives, are dropped; order and repeats are kept
// as written.
std::vector<int> TConfiguracoes::ListaAvisos() const {
    std::vector<int> avisos;
    for (const auto& parte : Dividir(AvisosFechamento, ",; ")) {
        const int v = LerInteiroOu(Aparar(parte), 0);
        if (v > 0) {
            avisos.push_back(v);
        }
    }
    return avisos;
}

// Compares each key's written text, so two values that write the same text count as unchanged.
unsigned GruposMudados(const TConfiguracoes& AAntes, const TConfiguracoes& ADepois) {
    unsigned grupos = 0;
    for (const TChave& chave : TabelaChaves()) {
        if (chave.Escrever(AAntes) != chave.Escrever(ADepois)) {
            grupos |= chave.Grupo;
        }
    }
    // The only setting kept outside config.ini (mensagens.txt).
    if (AAntes.Mensagens != ADepois.Mensagens) {
        grupos |= gcProgramacao;
    }
    return grupos;
}

// Empty for a key that is unknown or has no range, the same cases as DescricaoDaChave.
std::optional<std::pair<int, int>> FaixaDaChave(std::string_view ASecao, std::string_view AChave) {
    const auto descricao = DescricaoDaChave(ASecao, AChave);
    if (!descricao) {
        return std::nullopt;
    }
    return std::pair{descricao->Minimo, descricao->Maximo};
}

// Linear search through the table; the first entry with the same section and key decides.
std::optional<TDescricaoChave> DescricaoDaChave(std::string_view ASecao, std::string_view AChave) {
    for (const TChave& chave : TabelaChaves()) {
        if (chave.Secao == ASecao && chave.Chave == AChave) {
            if (!chave.Faixa) {
                return std::nullopt;
            }
            // A key with a range but no caption gets an empty caption.
            return TDescricaoChave{chave.Rotulo != nullptr ? chave.Rotulo : "",
                                   chave.Faixa->first,
                                   chave.Faixa->second,
                                   chave.Passo,
                                   chave.Grupo};
        }
    }
    return std::nullopt;
}

}  // namespace ljsn
