/*
 * Probes the next file through the media device's string commands. Acompanhar opens it under a
 * fresh alias within 15 s of its turn; once the device reports ready, it keeps any error and
 * closes the alias. Impedimento, asked when that file's turn comes, reports a failed or overlong
 * opening and then forgets the probe.
 */
#include "programa/uSondaProxima.h"

namespace ljsn {

TSondaProxima::TSondaProxima(IDispositivoMidia& ADispositivo) : FDispositivo(ADispositivo) {}

TSondaProxima::~TSondaProxima() {
    Fechar();
}

void TSondaProxima::Fechar() {
    if (!FAlias.empty()) {
        // Closing an opening under way calls it off; a stalled read is left
        // to the engine's pool.
        FDispositivo.Enviar("close " + FAlias);
        FAlias.clear();
    }
}

void TSondaProxima::Acompanhar(const std::string& AProximo, std::int64_t AFaltamMs) {
    if (!FDispositivo.AbreEmSegundoPlano()) {
        return;
    }
    // A new file inside the window replaces any probe under way. The counter gives each probe its
    // own alias, such as "antecipada1" then "antecipada2".
    if (!AProximo.empty() && AProximo != FArquivo && AFaltamMs <= kAntecedenciaMs) {
        Fechar();
        FArquivo = AProximo;
        FErro.clear();
        FAlias = "antecipada" + std::to_string(++FSeq);
        FInicio = std::chrono::steady_clock::now();
        if (!FDispositivo.Enviar("open \"" + AProximo + "\" type mpegvideo alias " + FAlias)) {
            FAlias.clear();
            FErro = "o arquivo nao abriu";
        }
        return;
    }
    if (FAlias.empty() || FDispositivo.Enviar("status " + FAlias + " ready") != "true") {
        return;
    }
    // "MS TEXT" when the opening was given up.
    const std::string erro = FDispositivo.Enviar("status " + FAlias + " error").value_or("");
    if (!erro.empty()) {
        // Only the text after the first space is kept, so a code followed by a message leaves just
        // the message.
        const auto espaco = erro.find(' ');
        FErro = espaco == std::string::npos ? erro : erro.substr(espaco + 1);
    }
    Fechar();
}

std::string TSondaProxima::Impedimento(const std::string& AArquivo) {
    std::string motivo;
    if (!FArquivo.empty() && AArquivo == FArquivo) {
        if (!FErro.empty()) {
            motivo = FErro;
        } else if (!FAlias.empty() && std::chrono::steady_clock::now() - FInicio > kEsperaMaxima) {
            motivo = "o arquivo nao respondeu ao ser aberto";
        }
    }
    Fechar();
    FArquivo.clear();
    FErro.clear();
    return motivo;
}

}  // namespace ljsn
