#include "cadeia/uBaixador.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include <openssl/evp.h>

#include "ambiente/uLog.h"
#include "ambiente/uRede.h"
#include "comum/uArquivoTexto.h"
#include "comum/uTexto.h"

namespace ljsn {

namespace fs = std::filesystem;

bool NomeDeArquivoSeguro(const std::string& ANome) {
    if (ANome.empty() || ANome.size() > 255 || ANome.front() == '/' ||
        ANome.find('\0') != std::string::npos || ANome.find('\\') != std::string::npos) {
        return false;
    }
    for (const auto& parte : Dividir(ANome, "/")) {
        if (parte.empty() || parte.front() == '.') {
            return false;
        }
    }
    return ANome.back() != '/';
}

std::string Sha256Hex(const std::string& ADados) {
    unsigned char resumo[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    EVP_Digest(ADados.data(), ADados.size(), resumo, &tamanho, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string r;
    for (unsigned int i = 0; i < tamanho; ++i) {
        r += kHex[resumo[i] >> 4];
        r += kHex[resumo[i] & 15];
    }
    return r;
}

TBaixadorArquivos::TBaixadorArquivos(std::function<void(const std::string&)> AConcluido)
    : FConcluido(std::move(AConcluido)),
      FTrabalhador([this](std::stop_token AParar) { Trabalhar(AParar); }) {}

TBaixadorArquivos::~TBaixadorArquivos() {
    FTrabalhador.request_stop();
}

void TBaixadorArquivos::Pedir(const std::string& APasta, const TArquivoRede& AArquivo) {
    {
        std::lock_guard l(FTrava);
        // A retained agenda asks again at every reconnection: a file already
        // waiting is not queued twice.
        for (const auto& [pasta, a] : FFila) {
            if (pasta == APasta && a.Nome == AArquivo.Nome && a.Url == AArquivo.Url &&
                a.Sha256 == AArquivo.Sha256) {
                return;
            }
        }
        FFila.emplace_back(APasta, AArquivo);
    }
    FSinal.notify_all();
}

void TBaixadorArquivos::Esperar() {
    std::unique_lock l(FTrava);
    FVazio.wait(l, [this] { return FFila.empty() && !FOcupado; });
}

void TBaixadorArquivos::Trabalhar(std::stop_token AParar) {
    while (!AParar.stop_requested()) {
        std::pair<std::string, TArquivoRede> pedido;
        {
            std::unique_lock l(FTrava);
            if (!FSinal.wait(l, AParar, [this] { return !FFila.empty(); })) {
                return;
            }
            pedido = std::move(FFila.front());
            FFila.pop_front();
            FOcupado = true;
        }
        const auto& [pasta, a] = pedido;
        const fs::path destino = fs::path(pasta) / a.Nome;
        std::string motivo;
        std::string atual;
        if (std::ifstream f(destino, std::ios::binary); f) {
            atual.assign(std::istreambuf_iterator<char>(f), {});
        }
        if (!atual.empty() && Sha256Hex(atual) == a.Sha256) {
            // Already in place.
        } else {
            TOpcoesBaixar opcoes;
            opcoes.Parar = AParar;
            opcoes.Bruto = true;
            opcoes.LimiteTotalSegundos = 600;
            const TBaixado b = Baixar(a.Url, kAgenteUsuario, opcoes);
            if (b.Falha != TFalhaBaixar::fbNenhuma || b.Texto.empty()) {
                motivo =
                    b.Falha == TFalhaBaixar::fbGrandeDemais ? "grande demais" : "falha na rede";
            } else if (Sha256Hex(b.Texto) != a.Sha256) {
                motivo = "SHA-256 nao confere";
            } else {
                std::error_code ec;
                fs::create_directories(destino.parent_path(), ec);
                // Flushed to disk before the rename: a power cut leaves the
                // old advertisement or the new one, never a cut one.
                try {
                    GravarArquivoAtomico(destino.string(), b.Texto);
                } catch (const std::system_error& e) {
                    motivo = std::string("nao foi possivel gravar: ") + e.what();
                }
            }
            if (motivo.empty()) {
                GravarLogFmt("REDE", "arquivo baixado: %s", a.Nome);
                if (FConcluido) {
                    FConcluido(a.Nome);
                }
            } else {
                GravarLogFmt("REDE", "download de %s: %s; o arquivo anterior fica", a.Nome, motivo);
            }
        }
        {
            std::lock_guard l(FTrava);
            FOcupado = false;
        }
        FVazio.notify_all();
    }
}

}  // namespace ljsn
