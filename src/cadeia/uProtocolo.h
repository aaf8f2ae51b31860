#pragma once

#include <cstddef>
#include <string>

// What the shops and the office agree on: the topics, the size of a body,
// and how a file is named and checked on both sides.
namespace ljsn {

// Bodies above this from the broker are dropped unread.
inline constexpr std::size_t kMaxCorpoRede = std::size_t{256} * 1024;

// "ljsn/<rede>/<loja>/" and "ljsn/<rede>/todas/".
std::string TopicoLoja(const std::string& ARede, const std::string& ALoja);

// One advertisement file an agenda from the office names.
struct TArquivoRede {
    std::string Nome;    // a file name in the advertisements folder
    std::string Url;     // http or https
    std::string Sha256;  // 64 hex digits
};

// Whether ANome may be written in a folder: a plain file name (no folder
// part, no "..", not hidden), so nothing lands outside the folder whatever
// links its subfolders hold.
bool NomeDeArquivoSeguro(const std::string& ANome);
// The SHA-256 of ADados as 64 lowercase hex digits.
std::string Sha256Hex(const std::string& ADados);
// The SHA-256 of the regular file at ACaminho, read without following a
// link and only up to AMaximo bytes; empty when it is missing, a link, a
// device, a FIFO, a folder or larger.
std::string Sha256DeArquivoRegular(const std::string& ACaminho, std::size_t AMaximo);

}  // namespace ljsn
