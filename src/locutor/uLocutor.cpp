/*
 * Runs the announcer. Anunciar appends texts to FFila, and Processar, called on a timer with the
 * elapsed milliseconds, moves through four phases: it lowers FFator to the background level,
 * speaks queued texts one by one through IniciarProxima, and raises FFator back to 1. A text is
 * spoken either by the shared TVozEdge bridge (when FUsaEdge holds and no fallback period is
 * running) or by a local IVozSistema that the factory creates on first need. Failures go through
 * AtivarReserva, which switches voices, and FReservaAte measures the fallback period in FRelogio
 * ticks. FNoAr and FAoFalar report each text's start and end.
 */
#include "locutor/uLocutor.h"

#include <algorithm>
#include <set>

#include "comum/uFormato.h"
#include "comum/uTexto.h"
#include "locutor/uVozEdge.h"
#include "plataforma/uLog.h"

namespace ljsn {

namespace {

constexpr std::uint32_t kReservaMs = 300000;  // five minutes of the local voice

// Case-insensitive order that keeps one of each name.
struct TMenorSemCaixa {
    // Both names are lowercased before comparing, so a std::set keeps the spelling inserted first
    // and rejects later ones that differ only in case.
    bool operator()(const std::string& A, const std::string& B) const {
        return MinusculasUtf8(A) < MinusculasUtf8(B);
    }
};

}  // namespace

TLocutor::TLocutor(IFabricaVoz& AFabrica, TRelogio& ARelogio)
    : FFabrica(AFabrica), FRelogio(ARelogio) {}

// Cancelar sends the on-air text's end event with Completa false and discards any speech before
// the members, FVoz among them, are destroyed.
TLocutor::~TLocutor() {
    Cancelar();
}

// These are the types that DescartarAutomaticas removes from the queue and interrupts on air.
bool TLocutor::Automatica(TTipoFala ATipo) {
    return ATipo == TTipoFala::tfMensagem || ATipo == TTipoFala::tfData ||
           ATipo == TTipoFala::tfNoticia;
}

// Bridge voices always count as natural. Otherwise the name is uppercased (A–Z) and searched for
// either marker, so "Voz Online X" counts and "Voz Local" does not.
bool TLocutor::EhVozNatural(const std::string& ANome) {
    if (TVozEdge::EhVozEdge(ANome)) {
        return true;
    }
    const std::string maiusculo = MaiusculasAZ(ANome);
    return maiusculo.find("NATURAL") != std::string::npos ||
           maiusculo.find("ONLINE") != std::string::npos;
}

// A token without a language list is judged by its description alone. Otherwise the list is
// wrapped in semicolons so that 416 matches only as a whole item: "409;416" becomes ";409;416;"
// and matches, while "4160" becomes ";4160;" and does not.
bool TLocutor::EhPortuguesBrasil(const TTokenVoz& AToken) {
    if (AToken.Idioma.empty()) {
        return MaiusculasAZ(AToken.Descricao).find("BRAZIL") != std::string::npos;
    }
    std::string lista = ";";
    lista += MaiusculasAZ(AToken.Idioma);
    lista += ';';
    return lista.find(";416;") != std::string::npos;
}

bool TLocutor::Anunciar(const std::string& ATexto,
                        TTipoFala ATipo,
                        std::optional<TOrigemFala> AOrigem,
                        const std::string& AEtiqueta) {
    // A text that is empty after trimming counts as handled. It returns true and queues nothing,
    // so callers report no refusal.
    if (Aparar(ATexto).empty()) {
        return true;
    }
    // An explicit AOrigem wins. Without it, tfChamada counts as a person's text and every other
    // type as the programme's.
    const TOrigemFala origem = AOrigem.value_or(
        ATipo == TTipoFala::tfChamada ? TOrigemFala::ofPessoa : TOrigemFala::ofPrograma);
    if (origem == TOrigemFala::ofPessoa && !Cabe(1)) {
        // The caller turns the refusal into a message for the staff.
        GravarLog("LOCUTOR",
                  "fila do locutor cheia: fala descartada: " + PrimeirosCaracteres(ATexto, 160));
        return false;
    }
    // The length is counted in characters, not bytes. A longer text is cut at a word boundary by
    // CortarEmPalavra before it is queued.
    FFila.push_back(
        {ContarCaracteres(ATexto) > kMaxTexto ? CortarEmPalavra(ATexto, kMaxTexto) : ATexto,
         ATipo,
         origem,
         AEtiqueta});
    // Cabe reads FDePessoas, so the count is redone after every change to FFila.
    ContarPessoas();
    return true;
}

// The start event is moved out and FNoAr is reset before the callback runs. A second call,
// including one made from inside the callback, then returns early instead of reporting the same
// end twice.
void TLocutor::EncerrarNoAr(bool ACompleta) {
    if (!FNoAr) {
        return;
    }
    TEventoFala fim = std::move(*FNoAr);
    FNoAr.reset();
    fim.Inicio = false;
    fim.Completa = ACompleta;
    if (FAoFalar) {
        FAoFalar(fim);
    }
}

void TLocutor::ContarPessoas() {
    FDePessoas =
        static_cast<std::size_t>(std::count_if(FFila.begin(), FFila.end(), [](const TEntrada& E) {
            return E.Origem == TOrigemFala::ofPessoa;
        }));
}

// Cancelar empties the queue and stops the current speech. The text is then queued and started at
// once, without the flAbaixando phase, so FFator is not lowered first. If nothing can start, the
// phase stays as Cancelar left it.
void TLocutor::FalarImediato(const std::string& ATexto, TTipoFala ATipo) {
    Cancelar();
    if (Aparar(ATexto).empty()) {
        return;
    }
    Anunciar(ATexto, ATipo);
    if (IniciarProxima()) {
        FFase = TFaseLocutor::flFalando;
    }
}

void TLocutor::Processar(int AIntervaloMs) {
    const double fundo = FatorFundo();
    // passo is the share of the range from fundo to 1 covered in one call. With fundo 0.2, a 50 ms
    // interval and a 2000 ms fade, passo is 0.8·50/2000 = 0.02, so 40 calls take FFator from 1.0
    // down to 0.2. A fade time of zero or less gives a jump of 1.0.
    const double passo = FTempoFade > 0 ? (1.0 - fundo) * AIntervaloMs / FTempoFade : 1.0;
    switch (FFase) {
        case TFaseLocutor::flOcioso:
            if (!FFila.empty()) {
                FFase = TFaseLocutor::flAbaixando;
            }
            break;
        case TFaseLocutor::flAbaixando:
            FFator -= passo;
            if (FFator <= fundo) {
                FFator = fundo;
                // When no queued text can start (no voice could be created, or every text failed),
                // the music goes straight back up.
                FFase = IniciarProxima() ? TFaseLocutor::flFalando : TFaseLocutor::flSubindo;
            }
            break;
        case TFaseLocutor::flFalando:
            if (AindaFalando()) {
                break;
            }
            // A fallback is tried only while none is running (FReservaAte is 0) and a text was on
            // air. On success the same text is spoken again with the new voice and the phase stays
            // flFalando.
            if (FReservaAte == 0 && !FTextoAtual.empty() && FalhouVozNatural() && AtivarReserva()) {
                // If the fallback fails at once too (the bridge could not
                // open), one step further down rather than losing the text.
                if (FalarComReserva()) {
                    break;
                }
                FFalaEdge = false;  // nothing was spoken through the bridge
            }
            // A bridge text that ended without a fallback clears FSemVozesAvisado, so a later lack
            // of voices is logged again.
            if (FFalaEdge && !FTextoAtual.empty()) {
                GravarLog("LOCUTOR",
                          "falou com a voz natural: " + TVozEdge::Instancia().VozUsada());
                FSemVozesAvisado = false;
            }
            // The end event is sent before the next text starts. FTextoAtual is cleared only when
            // nothing follows; otherwise IniciarProxima replaces it.
            EncerrarNoAr(true);
            if (!IniciarProxima()) {
                FTextoAtual.clear();
                FFase = TFaseLocutor::flSubindo;
            }
            break;
        case TFaseLocutor::flSubindo:
            FFator += passo;
            if (FFator >= 1.0) {
                FFator = 1.0;
                FFase = TFaseLocutor::flOcioso;
            }
            break;
    }
}

bool TLocutor::IniciarProxima() {
    // Without a voice nothing can be said, so every waiting text is dropped at once instead of
    // holding the music down.
    if (!GarantirVoz()) {
        FFila.clear();
        FDePessoas = 0;
        return false;
    }
    // The tick difference is read as signed 32-bit so that the counter's wrap-around still
    // compares right. For example, FReservaAte 0xFFFFFF00 and tick 0x10 give +0x110, which means
    // the period has ended. AplicarVoz resets FReservaAte to 0 and reselects the configured voice.
    if (FReservaAte != 0 && (static_cast<std::int32_t>(FRelogio.Tique() - FReservaAte) > 0 ||
                             (FReservaSemVozes && !TVozEdge::Instancia().SemVozesOnline()))) {
        AplicarVoz();  // the fallback period is over, or the browser listed voices after all
    }
    // A text that fails even after one fallback step is skipped, and the next one is tried. The
    // method returns false only when the queue runs out.
    while (!FFila.empty()) {
        const TEntrada entrada = FFila.front();
        FFila.pop_front();
        ContarPessoas();
        FTextoAtual = entrada.Texto;
        FTipoAtual = entrada.Tipo;
        FAtualAutomatica = Automatica(entrada.Tipo);
        FVoz->DefinirVolume(VolumeAtual());
        GravarLogFmt("LOCUTOR",
                     "fala (volume %d%%%s): %s",
                     VolumeAtual(),
                     FAtualAutomatica ? ", automatica" : "",
                     PrimeirosCaracteres(FTextoAtual, 160));
        if (FalarComReserva()) {
            // FNoAr keeps the start event so that EncerrarNoAr can report the end of the same text
            // with the same tag.
            FNoAr = TEventoFala{true, FTextoAtual, entrada.Tipo, entrada.Etiqueta, true};
            if (FAoFalar) {
                FAoFalar(*FNoAr);
            }
            return true;
        }
    }
    return false;
}

// There is a single retry, and only when the active voice is natural; a failed local non-natural
// voice is not retried.
bool TLocutor::FalarComReserva() {
    if (FalarTexto(FTextoAtual)) {
        return true;
    }
    RegistrarFalhaDeFala();
    return EhVozNatural(VozAtiva()) && AtivarReserva() && FalarTexto(FTextoAtual);
}

void TLocutor::RegistrarFalhaDeFala() {
    std::string erro = "o locutor nao conseguiu falar com a voz \"" + VozAtiva() + "\"";
    if (FFalaEdge) {
        erro += " (" + TVozEdge::Instancia().UltimoErro() + ")";
    }
    GravarLog("ERRO", erro);
}

// FInicioFala feeds FalhouVozNatural's quick-finish check. The bridge's Falar only posts a
// command, so only an evErro right away (for example, when the browser could not be opened) counts
// as a failure here.
bool TLocutor::FalarTexto(const std::string& ATexto) {
    FInicioFala = FRelogio.Tique();
    FFalaEdge = FUsaEdge && FReservaAte == 0;
    if (FFalaEdge) {
        TVozEdge& ponte = TVozEdge::Instancia();
        ponte.Falar(ATexto, FVozEdge, FVelocidade, FTom, VolumeAtual());
        return ponte.Estado() != TEstadoVozEdge::evErro;
    }
    if (!FVoz) {
        return false;
    }
    // Staff text is spoken as text: the mark-up characters are escaped.
    std::string texto = SubstituirTudo(ATexto, "&", "&amp;");
    texto = SubstituirTudo(texto, "<", "&lt;");
    texto = SubstituirTudo(texto, ">", "&gt;");
    const std::string xml = FormatarOuFormato("<pitch absmiddle=\"%d\">%s</pitch>", FTom, texto);
    // The speech is asynchronous, so Processar learns of its end by polling AindaFalando.
    return FVoz->Falar(xml, kFalaAssincrona | kFalaXml);
}

// For the bridge, Estado turns a wait or a speech that lasts too long into evErro, so this check
// cannot stay true forever.
bool TLocutor::AindaFalando() {
    if (FFalaEdge) {
        const TEstadoVozEdge e = TVozEdge::Instancia().Estado();
        return e == TEstadoVozEdge::evEsperando || e == TEstadoVozEdge::evFalando;
    }
    return FVoz && !FVoz->Terminou();
}

// A bridge error is logged unless it is the lack of online voices and that was already announced.
// The text is prefixed with "voz natural: " only when it does not already start that way.
bool TLocutor::FalhouVozNatural() {
    if (FFalaEdge) {
        TVozEdge& ponte = TVozEdge::Instancia();
        if (ponte.Estado() == TEstadoVozEdge::evErro) {
            if (!ponte.SemVozesOnline() || !FSemVozesAvisado) {
                // The bridge's own text may already say whose error it is.
                std::string erro = ponte.UltimoErro();
                if (!ComecaCom(erro, "voz natural: ")) {
                    erro = "voz natural: " + erro;
                }
                GravarLog("ERRO", erro);
            }
            return true;
        }
        return false;
    }
    // For the local voice, a non-zero last result of the engine counts as a failure.
    if (FVoz && FVoz->UltimoResultado() != 0) {
        return true;
    }
    // A natural voice that "finishes" a real sentence this fast failed silently.
    return EhVozNatural(VozAtiva()) && ContarCaracteres(FTextoAtual) > 15 &&
           FRelogio.Tique() - FInicioFala < 250;
}

// There are two steps. When the bridge is available but unused, a failing local natural voice
// moves to the bridge under the matching name (VozEquivalente), with no time limit because
// FReservaAte stays 0. Otherwise a local non-natural voice is chosen, preferring a Brazilian one,
// for a timed period.
bool TLocutor::AtivarReserva() {
    if (!FUsaEdge && TVozEdge::Disponivel()) {
        const std::string voz = VozAtiva();
        FUsaEdge = true;
        FVozEdge = TVozEdge::VozEquivalente(voz);
        FReservaAte = 0;
        FUltimoErro.clear();
        GravarLog("LOCUTOR", "voz natural \"" + voz + "\" falhou: usando a mesma voz natural");
        // Iniciar opens the server and the browser now, before FalarComReserva speaks through
        // them.
        TVozEdge::Instancia().Iniciar();
        return true;
    }
    if (!GarantirVoz()) {
        return false;
    }
    const auto tokens = ListarTokens();
    const TTokenVoz* escolhido = nullptr;
    for (const auto& t : tokens) {
        if (!EhVozNatural(t.Descricao) && EhPortuguesBrasil(t)) {
            escolhido = &t;
            break;
        }
    }
    if (escolhido == nullptr) {
        for (const auto& t : tokens) {
            if (!EhVozNatural(t.Descricao)) {
                escolhido = &t;
                break;
            }
        }
    }
    // With no non-natural voice, or one the engine refuses, no fallback is possible and the caller
    // goes on without one.
    if (escolhido == nullptr || !FVoz->DefinirVoz(*escolhido)) {
        return false;
    }
    FVoz->DefinirTaxa(FVelocidade);
    FVoz->DefinirVolume(VolumeAtual());
    // A browser without online voices will not have them in five minutes;
    // retrying that often only fills the log. A voice list from its page
    // ends the wait early.
    FReservaSemVozes = FFalaEdge && TVozEdge::Instancia().SemVozesOnline();
    FReservaAte = FRelogio.Tique() + (FReservaSemVozes ? kReservaSemVozesMs : kReservaMs);
    // The tick sum wraps modulo 2^32 and may land exactly on 0, which would read as no fallback at
    // all.
    if (FReservaAte == 0) {
        FReservaAte = 1;  // 0 means "no fallback"
    }
    // The retried text and AindaFalando must now use the local voice, not the bridge.
    FFalaEdge = false;
    if (!FReservaSemVozes) {
        FUltimoErro = "voz natural indisponível (sem internet?); usando a voz do sistema";
        GravarLog("LOCUTOR",
                  "voz natural falhou (sem internet?): usando a voz do sistema \"" +
                      escolhido->Descricao + "\"");
        return true;
    }
    FUltimoErro = "o navegador não tem vozes naturais; usando a voz do sistema";
    // This warning appears once; a bridge text that later ends normally clears FSemVozesAvisado so
    // the warning can appear again.
    if (!FSemVozesAvisado) {
        FSemVozesAvisado = true;
        GravarLog("LOCUTOR",
                  "o navegador nao tem vozes naturais: usando a voz do sistema \"" +
                      escolhido->Descricao + "\" (nova tentativa em 6 horas)");
    }
    return true;
}

// The voice is created on first need, and AplicarVoz runs only on that first creation. A factory
// that returns null makes this false, and the next call tries again.
bool TLocutor::GarantirVoz() {
    if (!FVoz) {
        FVoz = FFabrica.Criar();
        if (FVoz) {
            AplicarVoz();
        }
    }
    return FVoz != nullptr;
}

// Without FVoz, a throwaway voice is created just to read the list, so VozesDisponiveis works
// before anything has been spoken.
std::vector<TTokenVoz> TLocutor::ListarTokens() {
    if (FVoz) {
        return FVoz->ListarTokens();
    }
    auto voz = FFabrica.Criar();
    return voz ? voz->ListarTokens() : std::vector<TTokenVoz>{};
}

// Ends any fallback and chooses a voice. A configured name must match a description exactly,
// ignoring case. With no name, the first natural Brazilian voice wins, otherwise the first
// Brazilian one. If nothing matches, the engine keeps its current voice, but the rate and volume
// are applied anyway.
void TLocutor::AplicarVoz() {
    if (!FVoz) {
        return;
    }
    FReservaAte = 0;
    FReservaSemVozes = false;
    FUltimoErro.clear();
    const TTokenVoz* escolhido = nullptr;
    const auto tokens = ListarTokens();
    for (const auto& t : tokens) {
        if (!FNomeVoz.empty()) {
            if (IguaisSemCaixa(t.Descricao, FNomeVoz)) {
                escolhido = &t;
                break;
            }
        } else if (EhPortuguesBrasil(t)) {
            if (EhVozNatural(t.Descricao)) {
                escolhido = &t;
                break;
            }
            if (escolhido == nullptr) {
                escolhido = &t;
            }
        }
    }
    if (escolhido != nullptr) {
        FVoz->DefinirVoz(*escolhido);
    }
    FVoz->DefinirTaxa(FVelocidade);
    FVoz->DefinirVolume(VolumeAtual());
}

void TLocutor::Repousar() {
    // The browser is put to rest only in bridge mode, while idle and with an empty queue.
    if (FUsaEdge && FFase == TFaseLocutor::flOcioso && FFila.empty()) {
        TVozEdge::Instancia().Repousar();
    }
}

void TLocutor::Despertar() {
    if (FUsaEdge) {
        TVozEdge::Instancia().Iniciar();
    }
}

void TLocutor::DefinirNomeVoz(const std::string& ANome) {
    FNomeVoz = ANome;
    // With no name, the bridge is used whenever it is available. A named voice uses the bridge
    // only if it carries the bridge prefix, and FVozEdge then holds the name without that prefix,
    // after NomeAtual has rewritten any six-character label.
    FUsaEdge = FNomeVoz.empty() ? TVozEdge::Disponivel() : TVozEdge::EhVozEdge(FNomeVoz);
    FVozEdge = TVozEdge::EhVozEdge(FNomeVoz)
                   ? TVozEdge::NomeAtual(FNomeVoz).substr(TVozEdge::kTamanhoPrefixo)
                   : std::string();
    AplicarVoz();
    if (FUsaEdge) {
        TVozEdge::Instancia().Iniciar();
    }
}

void TLocutor::DefinirVelocidade(int AValor) {
    // AplicarVoz also clears FReservaAte, so changing the speed ends a running fallback.
    FVelocidade = std::clamp(AValor, -10, 10);
    AplicarVoz();
}

void TLocutor::DefinirVolume(TTipoFala ATipo, int AValor) {
    // The value is clamped to 0..100 and sent to the engine at once only for the type now
    // speaking. Other types take effect when IniciarProxima starts their next text.
    FVolumes[IndiceFala(ATipo)] = std::clamp(AValor, 0, 100);
    if (ATipo == FTipoAtual && FVoz) {
        FVoz->DefinirVolume(FVolumes[IndiceFala(ATipo)]);
    }
}

void TLocutor::PararFala() {
    if (FFalaEdge) {
        TVozEdge::Instancia().Cancelar();
    } else if (FVoz) {
        // An empty text with the discard flag purges whatever the local engine is saying.
        FVoz->Falar(std::string(), kFalaAssincrona | kFalaDescartar);
    }
}

void TLocutor::Cancelar() {
    // The end event goes out first, while FNoAr still holds the text. A non-idle phase becomes
    // flSubindo so the music comes back up.
    EncerrarNoAr(false);
    FFila.clear();
    FDePessoas = 0;
    if (FFalaEdge) {
        TVozEdge::Instancia().Cancelar();
        FFalaEdge = false;
    }
    if (FVoz) {
        FVoz->Falar(std::string(), kFalaAssincrona | kFalaDescartar);
    }
    FTextoAtual.clear();
    if (FFase != TFaseLocutor::flOcioso) {
        FFase = TFaseLocutor::flSubindo;
    }
}

void TLocutor::DescartarAutomaticas() {
    // Only automatic entries are removed. People's texts stay, and their count is redone.
    std::erase_if(FFila, [](const TEntrada& AEntrada) { return Automatica(AEntrada.Tipo); });
    ContarPessoas();
    // The text on air is cut only when it is automatic and being spoken; FAtualAutomatica is
    // cleared in every case.
    if (FAtualAutomatica && FFase == TFaseLocutor::flFalando && FVoz) {
        PararFala();
        GravarLog("LOCUTOR", "fala automatica interrompida (player pausado ou parado)");
        EncerrarNoAr(false);
        FTextoAtual.clear();
    }
    FAtualAutomatica = false;
}

bool TLocutor::Ocupado() const {
    // Unlike Ativo, flSubindo does not count here: the music may still be rising while nothing is
    // left to say.
    return !FFila.empty() || FFase == TFaseLocutor::flAbaixando || FFase == TFaseLocutor::flFalando;
}

void TLocutor::SemDescida() {
    // With FFator already at the background level, the next flAbaixando step reaches fundo at once
    // and speech starts without a fade.
    FFator = FatorFundo();
}

double TLocutor::FatorFundo() const {
    // A background level beyond 0..100 % (a hand-edited file) would duck
    // below silence or push the music above its own level.
    return std::clamp(FVolumeFundo / 100.0, 0.0, 1.0);
}

// Returns the local description when the bridge is not in use or a fallback is running; this is
// empty when no local voice can be created. Otherwise it returns the prefixed bridge name: the
// voice the page reported, else the configured one, else "automática".
std::string TLocutor::VozAtiva() {
    if (!FUsaEdge || FReservaAte != 0) {
        if (!GarantirVoz()) {
            return {};
        }
        return FVoz->DescricaoVoz();
    }
    std::string voz = FFalaEdge ? TVozEdge::Instancia().VozUsada() : std::string();
    if (voz.empty()) {
        voz = FVozEdge;
    }
    if (voz.empty()) {
        voz = "automática";
    }
    return TVozEdge::kPrefixo + voz;
}

std::vector<std::string> TLocutor::VozesDisponiveis() {
    // Only Brazilian tokens are offered. Bridge voices come first, already sorted, followed by the
    // natural and then the other local voices, each group in case-insensitive order without
    // duplicates.
    std::set<std::string, TMenorSemCaixa> naturais;
    std::set<std::string, TMenorSemCaixa> locais;
    for (const auto& t : ListarTokens()) {
        if (!EhPortuguesBrasil(t)) {
            continue;
        }
        (EhVozNatural(t.Descricao) ? naturais : locais).insert(t.Descricao);
    }
    std::vector<std::string> r = TVozEdge::VozesComPrefixo();
    r.insert(r.end(), naturais.begin(), naturais.end());
    r.insert(r.end(), locais.begin(), locais.end());
    return r;
}

}  // namespace ljsn
