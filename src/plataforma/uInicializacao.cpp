/*
 * Parses the command line into TLinhaComando, builds the help text, and manages two per-user files
 * under the XDG config folder: the autostart desktop entry and estado.ini. LerLinhaComando walks
 * the arguments once, pairing each valued switch with the word after it and recording errors
 * instead of failing; ComandoDaLinha runs separately, so an action switch is found wherever it
 * sits. PastaConfigBase resolves the folder that both ArquivoAutoInicio and PastaConfigUsuario
 * build on, and both writers create the folders before writing through GravarArquivoAtomico.
 */
#include "plataforma/uInicializacao.h"

#include <array>
#include <cstdlib>
#include <filesystem>

#include "comum/uArquivoTexto.h"
#include "comum/uIni.h"
#include "comum/uTexto.h"
#include "plataforma/uPastas.h"

namespace ljsn {

// The length check comes first: it rejects an empty ATexto before ATexto[0] is read and allows
// exactly one prefix character, so "-bandeja" matches but "--bandeja" and "//bandeja" do not.
bool EhOpcao(const std::string& ATexto, const std::string& ANome) {
    if (ATexto.size() != ANome.size() + 1 || (ATexto[0] != '/' && ATexto[0] != '-')) {
        return false;
    }
    return IguaisSemCaixaAZ(std::string_view(ATexto).substr(1), ANome);
}

int ComandoDaLinha(const std::vector<std::string>& AArgs) {
    // The table's order sets the result: the outer loop runs over commands, so with both
    // "/horacerta" and "/tocarpausar" present the answer is 1, whatever their positions.
    static constexpr std::array<const char*, 4> kComandos = {
        "tocarpausar", "proxima", "horacerta", "chamadas"};
    for (std::size_t i = 0; i < kComandos.size(); ++i) {
        for (const auto& arg : AArgs) {
            if (EhOpcao(arg, kComandos[i])) {
                return static_cast<int>(i) + 1;
            }
        }
    }
    return 0;
}

TLinhaComando LerLinhaComando(const std::vector<std::string>& AArgs) {
    TLinhaComando r;
    // Example: {"/bandeja", "--dados", "x"} gives " /bandeja --dados x".
    for (const auto& arg : AArgs) {
        r.Argumentos += " " + arg;
    }
    r.Comando = ComandoDaLinha(AArgs);
    // Takes the next argument into ADestino and moves i past it, so the value is not read again as
    // a switch; as the last word, the switch only records an error and ADestino keeps its default.
    auto valor = [&](std::size_t& i, const std::string& ANome, std::string& ADestino) {
        if (i + 1 >= AArgs.size()) {
            r.Erros.push_back(ANome + " precisa de um valor");
            return;
        }
        ADestino = AArgs[++i];
    };
    for (std::size_t i = 0; i < AArgs.size(); ++i) {
        const std::string& arg = AArgs[i];
        // The "--" switches are compared in lower case, so "--DADOS" works as "--dados"; only
        // bandeja goes through EhOpcao and so takes "/" or "-".
        const std::string minusculo = MinusculasAZ(arg);
        if (EhOpcao(arg, "bandeja")) {
            r.Bandeja = true;
        } else if (minusculo == "--sem-janela") {
            r.SemJanela = true;
        } else if (minusculo == "--versao") {
            r.Versao = true;
        } else if (minusculo == "--ajuda" || minusculo == "--help" || minusculo == "-h") {
            r.Ajuda = true;
        } else if (minusculo == "--dados") {
            valor(i, arg, r.Dados);
        } else if (minusculo == "--gravar-saida") {
            valor(i, arg, r.GravarSaida);
        } else if (minusculo == "--driver-audio") {
            valor(i, arg, r.DriverAudio);
        } else if (minusculo == "--dispositivo-audio") {
            valor(i, arg, r.DispositivoAudio);
        } else if (minusculo == "--buscar-cidade") {
            // The request flag is set before the value is taken, so it stays set when the text is
            // missing; an error is recorded then too.
            r.BuscarCidadePedido = true;
            valor(i, arg, r.BuscarCidade);
        } else if (minusculo == "--aceitar-termos") {
            r.AceitarTermos = true;
        } else if (minusculo == "--estado") {
            r.Estado = true;
        } else if (minusculo == "--relatorio") {
            r.Relatorio = true;
        } else if (minusculo == "--de") {
            valor(i, arg, r.RelatorioDe);
        } else if (minusculo == "--ate") {
            valor(i, arg, r.RelatorioAte);
        } else if (minusculo == "--tipo") {
            valor(i, arg, r.RelatorioTipo);
        } else if (minusculo == "--campanha") {
            valor(i, arg, r.RelatorioCampanha);
        } else if (minusculo == "--formato") {
            valor(i, arg, r.RelatorioFormato);
        } else if (minusculo == "--saida") {
            valor(i, arg, r.RelatorioSaida);
        } else if (minusculo == "--central") {
            r.Central = true;
        } else if (minusculo == "--rede") {
            r.Rede = true;
        } else if (minusculo == "--falar") {
            valor(i, arg, r.RedeFalar);
        } else if (minusculo == "--agenda") {
            valor(i, arg, r.RedeAgenda);
        } else if (minusculo == "--loja") {
            valor(i, arg, r.RedeLoja);
        } else if (minusculo == "--urgente") {
            r.RedeUrgente = true;
        } else if (minusculo == "--arquivos") {
            valor(i, arg, r.RedeArquivos);
        } else if (minusculo == "--url") {
            valor(i, arg, r.RedeUrl);
        } else if (minusculo == "--salvar") {
            r.Salvar = true;
        } else if (minusculo == "--tags") {
            r.TagsPedido = true;
            // Every remaining argument is a file name, switches included, and the loop ends here:
            // "--tags a.mp3 --versao" lists "--versao" as a file and leaves Versao false.
            r.Tags.assign(AArgs.begin() + static_cast<std::ptrdiff_t>(i) + 1, AArgs.end());
            break;
        } else if (minusculo == "--medir-loudness") {
            r.MedirLoudnessPedido = true;
            r.MedirLoudness.assign(AArgs.begin() + static_cast<std::ptrdiff_t>(i) + 1, AArgs.end());
            break;
        } else if (ComecaCom(arg, "--")) {
            r.Erros.push_back("opcao desconhecida: " + arg);
        }
        // Other words are ignored, as the shop's own switches always were.
    }
    return r;
}

std::string TextoAjuda() {
    return "Uso: lojasonorante [opcoes]\n"
           "\n"
           "Opcoes da loja (com / ou -, maiusculas ou minusculas):\n"
           "  /bandeja         comeca escondido, so com o icone da bandeja\n"
           "  /tocarpausar     toca ou pausa (na copia que ja esta aberta)\n"
           "  /proxima         passa para o proximo item\n"
           "  /horacerta       anuncia a hora agora\n"
           "  /chamadas        abre as chamadas rapidas\n"
           "\n"
           "Opcoes de suporte:\n"
           "  --sem-janela               roda sem janela (controle pelo celular e pela config)\n"
           "  --dados PASTA              guarda config, mensagens, caches e logs em PASTA\n"
           "  --gravar-saida ARQ.wav     grava em ARQ.wav exatamente o que a loja ouve\n"
           "  --driver-audio NOME        driver de audio do SDL (pulseaudio, alsa, dummy...)\n"
           "  --dispositivo-audio NOME   dispositivo de saida (padrao: o do sistema)\n"
           "  --medir-loudness ARQ...    mede a loudness (LUFS) de cada arquivo e sai\n"
           "  --tags ARQ...              mostra as tags e a capa de cada arquivo e sai\n"
           "  --buscar-cidade TEXTO      procura a cidade do tempo e mostra a previsao;\n"
           "                             com --salvar, grava a cidade no config.ini\n"
           "  --aceitar-termos           registra o aceite dos termos de uso (instaladores)\n"
           "  --estado                   mostra o estado da copia em execucao (JSON); sai com 3\n"
           "                             quando nenhuma copia esta rodando\n"
           "  --relatorio                comprovante de veiculacao do historico e sai:\n"
           "      [--de DD/MM/AAAA] [--ate DD/MM/AAAA] (padrao: o mes atual)\n"
           "      [--tipo propaganda|musica|fala|tudo] [--campanha NOME]\n"
           "      [--formato csv|pdf] [--saida ARQ] (padrao: CSV na saida padrao);\n"
           "      --tipo musica em CSV da as colunas da sociedade arrecadadora\n"
           "  --central --dados PASTA    coletor do escritorio da rede de lojas (central.ini\n"
           "                             e central.db na PASTA); roda ate SIGTERM\n"
           "  --rede [--dados PASTA]     lista as lojas da rede como o coletor as viu;\n"
           "      --falar TEXTO [--urgente] [--loja ID]   fala o texto em uma loja ou em\n"
           "          todas (sem --urgente, espera a propaganda no ar terminar)\n"
           "      --agenda ARQ [--arquivos PASTA --url BASE] [--loja ID]   publica uma\n"
           "          agenda (agenda.ini) para as lojas, com as propagandas que ela cita\n"
           "          tiradas da PASTA e servidas em BASE/<nome>; sai com 1 se alguma loja\n"
           "          recusar, nao responder ou nao existir\n"
           "  --versao                   mostra a versao e sai\n"
           "  --ajuda                    mostra esta ajuda e sai\n"
           "\n"
           "Variaveis de ambiente: LJSN_RELOGIO (H:MM, acerta o relogio mostrado),\n"
           "LJSN_EDGE (navegador das vozes naturais), LJSN_NOTICIAS_URL (feed de noticias),\n"
           "LJSN_CLIMA_URL e LJSN_CIDADES_URL (servicos do tempo), SDL_AUDIODRIVER (driver de\n"
           "audio).\n";
}

namespace {

// An unset variable reads as empty, so callers treat unset and set-to-empty alike and both take
// the fallback.
std::string Variavel(const char* ANome) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the environment is not changed
    const char* v = std::getenv(ANome);
    return v != nullptr ? std::string(v) : std::string();
}

std::string PastaConfigBase() {
    std::string base = Variavel("XDG_CONFIG_HOME");
    // As XDG prescribes, an empty or relative XDG_CONFIG_HOME is ignored; HOME then gives
    // ~/.config/.
    if (base.empty() || base.front() != '/') {
        const std::string casa = Variavel("HOME");
        base = (casa.empty() ? std::string("/tmp") : ComBarra(casa)) + ".config";
    }
    return ComBarra(base);
}

// A path for the Exec key of a desktop entry: quoted, with the quote, the
// backtick, the dollar sign and the backslash escaped, as that key requires.
std::string CitarExec(const std::string& ACaminho) {
    // Example: /opt/a$b becomes "/opt/a\$b", quotes included.
    std::string r = "\"";
    for (const char c : ACaminho) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            r += '\\';
        }
        r += c;
    }
    return r + "\"";
}

}  // namespace

std::string ArquivoAutoInicio() {
    return PastaConfigBase() + "autostart/lojasonorante.desktop";
}

std::string ComandoInicio(const std::string& AExecutavel) {
    // The /bandeja switch is what IniciarNaBandeja reads at that start, so the automatic start
    // comes up hidden.
    return CitarExec(AExecutavel) + " /bandeja";
}

bool IniciaComWindows() {
    // No file, or one that cannot be read, means the automatic start is off.
    const auto texto = LerArquivoTexto(ArquivoAutoInicio());
    if (!texto) {
        return false;
    }
    const TArquivoIni ini = TArquivoIni::Interpretar(*texto);
    // A desktop that hid the entry (its own autostart settings) counts as off.
    return !IguaisSemCaixaAZ(ini.Ler("Desktop Entry", "Hidden").value_or(""), "true");
}

bool DefinirIniciarComWindows(bool ALigar, const std::string& AExecutavel) {
    const std::string arquivo = ArquivoAutoInicio();
    std::error_code erro;
    if (!ALigar) {
        // Turning off removes the file; for a file that is not there remove returns false without
        // setting erro, so switching off when already off still succeeds.
        std::filesystem::remove(arquivo, erro);
        return !erro;
    }
    const std::string texto =
        "[Desktop Entry]\nType=Application\nName=Loja Sonorante\n"
        "Comment=Música, propaganda e locução automática\nExec=" +
        ComandoInicio(AExecutavel) +
        "\nIcon=lojasonorante\nTerminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    // The whole text is compared, so an entry with another executable path, or one a desktop
    // marked Hidden, is rewritten, which also turns it back on.
    if (LerArquivoTexto(arquivo).value_or("") == texto) {
        return true;  // already on, with the same command
    }
    // Its error is not checked: if the folder could not be made, the write below fails and false
    // is returned there.
    std::filesystem::create_directories(std::filesystem::path(arquivo).parent_path(), erro);
    try {
        // Write failures come as exceptions here; each becomes false.
        GravarArquivoAtomico(arquivo, texto);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool IniciarNaBandeja(const TLinhaComando& ALinha) {
    return ALinha.Bandeja;
}

std::string PastaConfigUsuario() {
    return PastaConfigBase() + "LojaSonorante/";
}

// Reads the file anew on each call; a missing file and a missing key both give nothing.
std::optional<std::string> LerEstadoUsuario(const std::string& ASecao, const std::string& AChave) {
    const auto texto = LerArquivoTexto(PastaConfigUsuario() + "estado.ini");
    if (!texto) {
        return std::nullopt;
    }
    return TArquivoIni::Interpretar(*texto).Ler(ASecao, AChave);
}

bool GravarEstadoUsuario(const std::string& ASecao,
                         const std::string& AChave,
                         const std::string& AValor) {
    const std::string arquivo = PastaConfigUsuario() + "estado.ini";
    // Read, change one key, write back: the other sections and keys of estado.ini are kept, and an
    // absent or unreadable file starts empty.
    TArquivoIni ini = TArquivoIni::Interpretar(LerArquivoTexto(arquivo).value_or(""));
    ini.Escrever(ASecao, AChave, AValor);
    std::error_code erro;
    // Created on each call, since the first write may come before the folder exists; its error is
    // left to the write below.
    std::filesystem::create_directories(PastaConfigUsuario(), erro);
    try {
        GravarArquivoAtomico(arquivo, ini.Texto());
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace ljsn
