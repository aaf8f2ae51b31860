// Command-line tools that answer without starting the programme.
#include "programa/uFerramentas.h"

#include <filesystem>

#include "audio/uTags.h"
#include "comum/uQRCode.h"
#include "comum/uRelogio.h"
#include "comum/uTexto.h"
#include "falas/uClima.h"
#include "plataforma/uConfiguracoes.h"
#include "plataforma/uInstancia.h"
#include "plataforma/uLog.h"
#include "programa/uPedidosInstancia.h"

namespace ljsn {

// Looks up a city, prints its name, state, coordinates and a weather sentence, and with ASalvar
// also stores it as the weather location. It returns 0 on success, 1 for an empty name or a city
// not found, 2 when the save fails, and 4 when the running instance's answer gives 4.
int FerramentaBuscarCidade(const std::string& ATexto,
                           bool ASalvar,
                           std::FILE* ASaida,
                           const std::string& APastaInstancia,
                           const std::string& ANomeInstancia) {
    // A name made only of blanks fails here, before any lookup is tried.
    if (Aparar(ATexto).empty()) {
        std::fprintf(ASaida, "Digite o nome da cidade.\n");
        return 1;
    }
    const TCidade cidade = BuscarCidade(ATexto);
    // Failure is read from Encontrada; the message offers both a wrong name and a missing
    // connection as causes.
    if (!cidade.Encontrada) {
        std::fprintf(ASaida,
                     "Cidade não encontrada (ou sem internet). Confira o nome e tente de novo.\n");
        return 1;
    }
    TRelogioSistema relogio;
    const double agora = relogio.Agora();
    const TClima clima = ObterClima(cidade.Latitude, cidade.Longitude, agora);
    // The sentence uses the morning form when the local hour of the same instant used for the
    // forecast is before 12: 11:59 gives true, 12:00 gives false.
    const std::string frase =
        FraseClima(clima, cidade.Exibicao, DecodificarDataHora(agora).Hora < 12);
    // An empty sentence means no forecast could be had, so a fixed note is printed in its place.
    std::fprintf(ASaida,
                 "Cidade: %s\nEstado: %s\nLatitude: %s\nLongitude: %s\n%s\n",
                 cidade.Nome.c_str(),
                 cidade.Estado.c_str(),
                 FormatarDecimal(cidade.Latitude, 0, 7).c_str(),
                 FormatarDecimal(cidade.Longitude, 0, 7).c_str(),
                 frase.empty() ? "(Previsão indisponível agora.)" : frase.c_str());
    if (!ASalvar) {
        return 0;
    }
    // The running instance, if any, is asked to store the city first, with 5000 passed as the
    // conversation's limit. The code writes config.ini itself only when no instance answered.
    if (!APastaInstancia.empty()) {
        const TConversaInstancia conversa =
            ConversarComInstancia(APastaInstancia,
                                  ANomeInstancia,
                                  PedidoCidade(cidade.Exibicao, cidade.Latitude, cidade.Longitude),
                                  5000);
        // siNenhuma means no instance was found. Any other situation is final, whether it
        // succeeded or not, and the direct write below is skipped.
        if (conversa.Situacao != TSituacaoInstancia::siNenhuma) {
            std::string mensagem;
            const int codigo = DesfechoDaConversa(conversa, mensagem);
            if (codigo == 0) {
                std::fprintf(ASaida,
                             "Enviado ao programa aberto, que salvou: o tempo de %s vem junto com "
                             "a hora certa.\n",
                             cidade.Exibicao.c_str());
                return 0;
            }
            std::fprintf(ASaida, "Não foi possível salvar: %s\n", mensagem.c_str());
            // Code 4 from the conversation is passed on as is; every other failure becomes 2.
            return codigo == 4 ? 4 : 2;
        }
    }
    // The existing settings are loaded first, so only the four weather fields differ from what was
    // loaded when Salvar writes them.
    TConfiguracoes config;
    config.Carregar();
    config.ClimaCidade = cidade.Exibicao;
    config.ClimaLat = cidade.Latitude;
    config.ClimaLon = cidade.Longitude;
    config.ClimaAtivo = true;
    // A save that throws is reported and turned into exit code 2, so the exception does not leave
    // this function.
    try {
        config.Salvar();
    } catch (const std::exception& e) {
        std::fprintf(ASaida, "Não foi possível salvar o config.ini: %s\n", e.what());
        return 2;
    }
    std::fprintf(ASaida,
                 "Salvo em %s: o tempo de %s vem junto com a hora certa.\n",
                 TConfiguracoes::CaminhoConfig().c_str(),
                 cidade.Exibicao.c_str());
    return 0;
}

// Prints one block per file, each ended by a blank line. A missing file gets an error block and
// sets the result to 1, and the remaining files are still processed.
int FerramentaTags(const std::vector<std::string>& AArquivos, std::FILE* ASaida) {
    int codigo = 0;
    for (const auto& arquivo : AArquivos) {
        // Tags and names are anyone's bytes: escape sequences in them would
        // drive the terminal.
        const auto limpo = [](const std::string& ATexto) { return LimparParaLog(ATexto); };
        std::error_code erro;
        // The error_code overload does not throw; an error while checking counts the same as a
        // file not found.
        if (!std::filesystem::exists(arquivo, erro)) {
            std::fprintf(
                ASaida, "Arquivo: %s\nErro: arquivo nao encontrado\n\n", limpo(arquivo).c_str());
            codigo = 1;
            continue;
        }
        const TTagsAudio t = LerTags(arquivo);
        // The file name without folder or extension goes to LinhaInfo together with the tags.
        const std::string nome = std::filesystem::path(arquivo).stem().string();
        std::fprintf(ASaida,
                     "Arquivo: %s\nTitulo: %s\nArtista: %s\nAlbum: %s\nAno: %s\nGenero: %s\n"
                     "Info: %s\n",
                     limpo(arquivo).c_str(),
                     limpo(t.Titulo).c_str(),
                     limpo(t.Artista).c_str(),
                     limpo(t.Album).c_str(),
                     limpo(t.Ano).c_str(),
                     limpo(t.Genero).c_str(),
                     limpo(LinhaInfo(t, nome)).c_str());
        // The cover is summed up as its MIME type and its size in bytes. With no cover, the Capa
        // line is left bare.
        if (t.Capa.empty()) {
            std::fprintf(ASaida, "Capa:\n\n");
        } else {
            std::fprintf(ASaida, "Capa: %s %zu\n\n", limpo(t.CapaMime).c_str(), t.Capa.size());
        }
    }
    return codigo;
}

// Builds a terminal QR code for the address followed by "/#pin=" and the PIN. It returns empty
// when there is no address or generation fails.
std::string QRCelularTerminal(const std::string& AEndereco, const std::string& APin, bool ACores) {
    // Only the text before the first CR or LF is used, so "host:8080\r\nrest" becomes "host:8080".
    // With no line break the whole string is kept.
    const std::string primeira = AEndereco.substr(0, AEndereco.find_first_of("\r\n"));
    TMatrizQR qr;
    if (primeira.empty() || !GerarQRCode(primeira + "/#pin=" + APin, qr)) {
        return {};
    }
    return QRParaTerminal(qr, ACores);
}

}  // namespace ljsn
