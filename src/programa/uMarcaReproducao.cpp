/*
 * Keeps reproducao.ini in the data folder with the playback situation (playing, closing or
 * stopped), the music playing, and whether the session ended. Ler reads it back, with defaults for
 * what is missing. Tocando, Parado and Encerrar update FEstado, and each write rebuilds the whole
 * file atomically.
 */
#include "programa/uMarcaReproducao.h"

#include "comum/uArquivoTexto.h"
#include "comum/uIni.h"
#include "plataforma/uLog.h"
#include "plataforma/uPastas.h"

namespace ljsn {

namespace {

constexpr const char* kSecao = "Reproducao";

// Any situation other than playing or closing is written as "parado".
const char* TextoSituacao(TMarcaReproducao::TSituacao ASituacao) {
    switch (ASituacao) {
        case TMarcaReproducao::TSituacao::tsTocando:
            return "tocando";
        case TMarcaReproducao::TSituacao::tsFechamento:
            return "fechamento";
        case TMarcaReproducao::TSituacao::tsParado:
            break;
    }
    return "parado";
}

}  // namespace

std::string TMarcaReproducao::Caminho() {
    return PastaDados() + "reproducao.ini";
}

std::optional<TMarcaReproducao::TEstado> TMarcaReproducao::Ler() {
    const auto bytes = LerArquivoBytes(Caminho());
    if (!bytes) {
        return std::nullopt;
    }
    const TArquivoIni ini = TArquivoIni::Interpretar(*bytes);
    TEstado e;
    const std::string situacao = ini.Ler(kSecao, "Situacao").value_or("");
    // Unknown or missing text reads as stopped.
    e.Situacao = situacao == "tocando"      ? TSituacao::tsTocando
                 : situacao == "fechamento" ? TSituacao::tsFechamento
                                            : TSituacao::tsParado;
    e.Musica = ini.Ler(kSecao, "Musica").value_or("");
    // Only an explicit "0" means the session did not end; a missing key counts as ended.
    e.Encerrado = ini.Ler(kSecao, "Encerrado").value_or("1") != "0";
    return e;
}

void TMarcaReproducao::Tocando(const std::string& AMusica) {
    FEstado.Situacao = TSituacao::tsTocando;
    FEstado.Musica = AMusica;
    FEstado.Encerrado = false;
    Gravar();
}

void TMarcaReproducao::Parado(bool AFechamento) {
    const TSituacao nova = AFechamento ? TSituacao::tsFechamento : TSituacao::tsParado;
    // A repeated stop is written again only until one write has succeeded. Tocando always writes,
    // because the music may have changed.
    if (FGravado && FEstado.Situacao == nova) {
        return;
    }
    FEstado.Situacao = nova;
    FEstado.Encerrado = false;
    Gravar();
}

void TMarcaReproducao::Encerrar() {
    FEstado.Encerrado = true;
    Gravar();
}

void TMarcaReproducao::Gravar() {
    TArquivoIni ini;
    ini.Escrever(kSecao, "Situacao", TextoSituacao(FEstado.Situacao));
    ini.Escrever(kSecao, "Musica", FEstado.Musica);
    ini.Escrever(kSecao, "Encerrado", FEstado.Encerrado ? "1" : "0");
    try {
        GravarArquivoAtomico(Caminho(), ini.Texto());
        // FGravado becomes true only after a successful write, so a failed first write leaves
        // later repeats of the same stop still writing.
        FGravado = true;
    } catch (const std::exception& e) {
        // Playing goes on; only a resume after a crash is lost.
        GravarLogFmt("ERRO", "marca de reproducao nao gravada: %s", std::string(e.what()));
    }
}

}  // namespace ljsn
