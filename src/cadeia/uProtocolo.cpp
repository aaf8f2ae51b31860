/*
 * Builds topic prefixes, checks file names and takes SHA-256 digests through OpenSSL's EVP calls,
 * either of a string in one call or of a file streamed in 64 KiB blocks; both digest paths end in
 * Hex, so equal bytes give equal text.
 */
#include "cadeia/uProtocolo.h"

#include <cerrno>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ljsn {

std::string TopicoLoja(const std::string& ARede, const std::string& ALoja) {
    return "ljsn/" + ARede + "/" + ALoja + "/";
}

namespace {

// Each byte becomes two lowercase digits, high nibble first: 0xA7 gives 10 then 7, so "a7", and a
// 32-byte SHA-256 digest gives 64 characters.
std::string Hex(const unsigned char* AResumo, unsigned int ATamanho) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string r;
    for (unsigned int i = 0; i < ATamanho; ++i) {
        r += kHex[AResumo[i] >> 4];
        r += kHex[AResumo[i] & 15];
    }
    return r;
}

}  // namespace

bool NomeDeArquivoSeguro(const std::string& ANome) {
    // A leading dot rules out hidden names as well as "." and "..", and the three-character view
    // keeps the NUL among the searched characters.
    return !ANome.empty() && ANome.size() <= 255 && ANome.front() != '.' &&
           ANome.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

std::string Sha256Hex(const std::string& ADados) {
    unsigned char resumo[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    EVP_Digest(ADados.data(), ADados.size(), resumo, &tamanho, EVP_sha256(), nullptr);
    return Hex(resumo, tamanho);
}

std::string Sha256DeArquivoRegular(const std::string& ACaminho, std::size_t AMaximo) {
    // O_NONBLOCK: a FIFO planted at the name must not hold the thread.
    const int fd = ::open(ACaminho.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    // Checking type and size with fstat on the open descriptor looks at the very file that will be
    // read, not at whatever the name points to later.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::size_t>(info.st_size) > AMaximo) {
        ::close(fd);
        return {};
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    char bloco[65536];
    std::size_t lido = 0;
    for (;;) {
        const ssize_t n = ::read(fd, bloco, sizeof bloco);
        // An interrupted read is retried rather than taken as a failure.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            if (n < 0) {
                return {};
            }
            break;
        }
        lido += static_cast<std::size_t>(n);
        if (lido > AMaximo) {  // grew while read
            ::close(fd);
            return {};
        }
        EVP_DigestUpdate(ctx.get(), bloco, static_cast<std::size_t>(n));
    }
    unsigned char resumo[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    EVP_DigestFinal_ex(ctx.get(), resumo, &tamanho);
    return Hex(resumo, tamanho);
}

}  // namespace ljsn
