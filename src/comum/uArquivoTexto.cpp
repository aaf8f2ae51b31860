/*
 * Reads files whole or capped at a size, turns their bytes into UTF-8 text by their byte-order
 * mark, and writes files so a reader sees either the old or the new content. An atomic save is two
 * steps: GravarTemporarioAoLado writes and syncs a mkstemp copy named ".NAME.XXXXXX" beside the
 * target, then RenomearSobre renames it over the target and syncs the folder. Copies left behind
 * by a crash between the two share that prefix, which is what RemoverTemporariosDe looks for.
 * GravarSaidaDoUsuario picks between that save and an in-place write depending on what the path
 * names.
 */
#include "comum/uArquivoTexto.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "comum/uTexto.h"

namespace ljsn {

std::optional<std::string> LerArquivoBytes(const std::string& ACaminho) {
    std::error_code erro;
    // The check follows links, so a link to a regular file is read; a missing path or any error
    // gives no value.
    if (!std::filesystem::is_regular_file(ACaminho, erro)) {
        return std::nullopt;
    }
    std::ifstream arquivo(ACaminho, std::ios::binary);
    if (!arquivo) {
        return std::nullopt;
    }
    std::ostringstream conteudo;
    conteudo << arquivo.rdbuf();
    if (arquivo.bad()) {
        return std::nullopt;
    }
    return std::move(conteudo).str();
}

std::optional<std::string> LerArquivoLimitado(const std::string& ACaminho, std::size_t AMaximo) {
    std::error_code erro;
    if (!std::filesystem::is_regular_file(ACaminho, erro)) {
        return std::nullopt;
    }
    std::ifstream arquivo(ACaminho, std::ios::binary);
    if (!arquivo) {
        return std::nullopt;
    }
    std::string r;
    char bloco[65536];
    // Asks for one byte more than AMaximo, so a result longer than AMaximo shows the file is
    // larger: with AMaximo 10 and a 100-byte file, falta is 11, eleven bytes come back and the
    // loop stops.
    while (r.size() <= AMaximo && arquivo) {
        const std::size_t falta = AMaximo + 1 - r.size();
        arquivo.read(bloco, static_cast<std::streamsize>(std::min(falta, sizeof bloco)));
        r.append(bloco, static_cast<std::size_t>(arquivo.gcount()));
    }
    // A short read at end of file sets only eof and fail, so just bad() marks a real read error.
    if (arquivo.bad()) {
        return std::nullopt;
    }
    return r;
}

namespace {

std::string Utf16ParaUtf8(std::string_view ABytes, bool ABigEndian) {
    std::string r;
    std::size_t i = 0;
    auto unidade = [&](std::size_t p) -> char16_t {
        const auto a = static_cast<unsigned char>(ABytes[p]);
        const auto b = static_cast<unsigned char>(ABytes[p + 1]);
        return static_cast<char16_t>(ABigEndian ? (a << 8) | b : (b << 8) | a);
    };
    // Works on pairs of bytes; a trailing odd byte is dropped.
    while (i + 1 < ABytes.size()) {
        char32_t c = unidade(i);
        i += 2;
        // A high surrogate followed by a low one makes one code point: D83D then DE00 give 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < ABytes.size()) {
            const char16_t baixo = unidade(i);
            if (baixo >= 0xDC00 && baixo <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (baixo - 0xDC00);
                i += 2;
            } else {
                // The unit after a lone high surrogate is not consumed, so it is decoded on its
                // own in the next turn.
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A low surrogate on its own, or a high one in the last pair, becomes U+FFFD.
            c = 0xFFFD;
        }
        AcrescentarCodigo(r, c);
    }
    return r;
}

}  // namespace

std::string DecodificarTexto(std::string_view ABytes) {
    // The UTF-8 mark is stripped before the rest goes to GarantirUtf8; text with no mark goes to
    // it whole.
    if (ComecaCom(ABytes, kBomUtf8)) {
        return GarantirUtf8(ABytes.substr(3));
    }
    if (ComecaCom(ABytes, "\xFF\xFE")) {
        return Utf16ParaUtf8(ABytes.substr(2), false);
    }
    if (ComecaCom(ABytes, "\xFE\xFF")) {
        return Utf16ParaUtf8(ABytes.substr(2), true);
    }
    return GarantirUtf8(ABytes);
}

std::optional<std::string> LerArquivoTexto(const std::string& ACaminho) {
    auto bytes = LerArquivoBytes(ACaminho);
    if (!bytes) {
        return std::nullopt;
    }
    return DecodificarTexto(*bytes);
}

namespace {
// The save's temporary copies: ".NAME." and six characters from mkstemp.
std::string PrefixoTemporario(const std::filesystem::path& ADestino) {
    // For "/dados/config.ini" this gives ".config.ini.", to which mkstemp adds six characters.
    return "." + ADestino.filename().string() + ".";
}
}  // namespace

std::string GravarTemporarioAoLado(const std::string& ACaminho, std::string_view ABytes) {
    const std::filesystem::path destino(ACaminho);
    // The copy goes in the target's own folder so the later rename stays on one file system, where
    // it replaces the target in one step.
    std::filesystem::path pasta = destino.parent_path();
    if (pasta.empty()) {
        pasta = ".";
    }
    std::string temporario = PrefixoTemporario(destino) + "XXXXXX";
    std::string modelo = (pasta / temporario).string();
    // mkstemp creates with O_EXCL: a link planted under the name is not followed.
    const int fd = ::mkstemp(modelo.data());
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "criar " + modelo);
    }
    auto falhar = [&](const char* AOperacao) {
        // errno is taken before close and unlink can overwrite it.
        const int codigo = errno;
        ::close(fd);
        ::unlink(modelo.c_str());
        throw std::system_error(
            codigo, std::generic_category(), std::string(AOperacao) + " " + ACaminho);
    };
    std::size_t escrito = 0;
    while (escrito < ABytes.size()) {
        const ssize_t n = ::write(fd, ABytes.data() + escrito, ABytes.size() - escrito);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            falhar("gravar");
        }
        escrito += static_cast<std::size_t>(n);
    }
    // Keep the permissions of the regular file being replaced; anything
    // else (a new file, a link, a device) gives 0644.
    struct stat info {};
    const mode_t modo = (::lstat(ACaminho.c_str(), &info) == 0 && S_ISREG(info.st_mode))
                            ? (info.st_mode & 07777)
                            : 0644;
    // mkstemp creates the file readable by its owner only; without this the saved file would lose
    // the old file's mode.
    if (::fchmod(fd, modo) != 0) {
        falhar("permissoes");
    }
    // Syncing before the rename keeps a crash from leaving the new name on a file whose data never
    // reached the disk.
    if (::fsync(fd) != 0) {
        falhar("sincronizar");
    }
    if (::close(fd) != 0) {
        const int codigo = errno;
        ::unlink(modelo.c_str());
        throw std::system_error(codigo, std::generic_category(), "fechar " + ACaminho);
    }
    // The caller owns this copy and must rename it over the target or remove it.
    return modelo;
}

void RenomearSobre(const std::string& ATemporario, const std::string& ACaminho) {
    // On failure the copy is removed, so nothing stays beside the target.
    if (::rename(ATemporario.c_str(), ACaminho.c_str()) != 0) {
        const int codigo = errno;
        ::unlink(ATemporario.c_str());
        throw std::system_error(codigo, std::generic_category(), "renomear " + ACaminho);
    }
    // Make the rename itself durable.
    std::filesystem::path pasta = std::filesystem::path(ACaminho).parent_path();
    if (pasta.empty()) {
        pasta = ".";
    }
    const int fdPasta = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY);
    // A folder that cannot be opened is skipped and sync errors are ignored: the rename has
    // already happened.
    if (fdPasta >= 0) {
        ::fsync(fdPasta);
        ::close(fdPasta);
    }
}

void GravarArquivoAtomico(const std::string& ACaminho, std::string_view ABytes) {
    RenomearSobre(GravarTemporarioAoLado(ACaminho, ABytes), ACaminho);
}

void GravarSaidaDoUsuario(const std::string& ACaminho, std::string_view ABytes) {
    struct stat info {};
    // stat follows links, so a link to a regular file arrives here too; a path that does not exist
    // yet also takes this branch.
    if (::stat(ACaminho.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
        // A link to a regular file: the file it names is replaced, the link stays.
        std::error_code erro;
        const auto real = std::filesystem::canonical(ACaminho, erro);
        // canonical fails for a path that does not exist, and then the file is created under the
        // name as given.
        GravarArquivoAtomico(erro ? ACaminho : real.string(), ABytes);
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        throw std::runtime_error(ACaminho + " e uma pasta");
    }
    // Only character devices and FIFOs are written in place; sockets, block devices and the like
    // are refused.
    if (!S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode)) {
        throw std::runtime_error(ACaminho + " nao e um arquivo nem um dispositivo");
    }
    // Written in place: renaming over a device would replace the device.
    const int fd = ::open(ACaminho.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "abrir " + ACaminho);
    }
    std::size_t escrito = 0;
    while (escrito < ABytes.size()) {
        const ssize_t n = ::write(fd, ABytes.data() + escrito, ABytes.size() - escrito);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that returns zero is reported as EIO instead of looping forever.
            const int codigo = n < 0 ? errno : EIO;
            ::close(fd);
            throw std::system_error(codigo, std::generic_category(), "gravar " + ACaminho);
        }
        escrito += static_cast<std::size_t>(n);
    }
    // An interrupted close is not reported, as the descriptor cannot be closed again.
    if (::close(fd) != 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "fechar " + ACaminho);
    }
}

void RemoverTemporariosDe(const std::string& ACaminho) {
    const std::filesystem::path destino(ACaminho);
    const std::string prefixo = PrefixoTemporario(destino);
    std::error_code erro;
    std::filesystem::path pasta = destino.parent_path();
    if (pasta.empty()) {
        pasta = ".";
    }
    // With an unreadable folder the error code is set and the loop has nothing to visit.
    for (const auto& e : std::filesystem::directory_iterator(pasta, erro)) {
        const std::string nome = e.path().filename().string();
        // The mkstemp pattern: the prefix and exactly six characters.
        if (nome.size() == prefixo.size() + 6 && nome.compare(0, prefixo.size(), prefixo) == 0 &&
            e.is_regular_file(erro)) {
            std::filesystem::remove(e.path(), erro);
        }
    }
}

std::string MontarTextoComBom(const std::vector<std::string>& ALinhas) {
    std::string r(kBomUtf8);
    // Each line, the last one included, ends in CRLF; an empty list gives only the byte-order
    // mark.
    for (const auto& linha : ALinhas) {
        r += linha;
        r += "\r\n";
    }
    return r;
}

}  // namespace ljsn
