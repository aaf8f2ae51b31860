#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ljsn {

inline constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";

// The whole file as bytes; nothing when it cannot be read.
std::optional<std::string> LerArquivoBytes(const std::string& ACaminho);
// At most AMaximo + 1 bytes of a regular file: a longer result says the file
// passed the cap without reading it whole.
std::optional<std::string> LerArquivoLimitado(const std::string& ACaminho, std::size_t AMaximo);

// The file as UTF-8 text. A byte-order mark decides the encoding (UTF-8,
// UTF-16 LE or BE) and is removed; without one, valid UTF-8 is taken as it is
// and anything else is read as Windows-1252.
std::optional<std::string> LerArquivoTexto(const std::string& ACaminho);
std::string DecodificarTexto(std::string_view ABytes);

// Writes a temporary file beside the target, flushes it to disk and renames it
// over the target, so a crash mid-save leaves either the old or the new file.
// Throws std::system_error on failure (the target is then unchanged).
void GravarArquivoAtomico(const std::string& ACaminho, std::string_view ABytes);
// Its two halves: a new temporary file beside ACaminho holding ABytes,
// flushed to disk (its path is returned), and the durable rename of it over
// ACaminho (the temporary is removed if that fails). Both throw
// std::system_error.
std::string GravarTemporarioAoLado(const std::string& ACaminho, std::string_view ABytes);
void RenomearSobre(const std::string& ATemporario, const std::string& ACaminho);
// Writes what the user asked for to ACaminho: a regular file (or a new one,
// or a link to one) is replaced whole through a temporary file; a device,
// a FIFO or a terminal is written in place, never replaced; a folder or a
// socket is refused. Throws std::runtime_error with the reason.
void GravarSaidaDoUsuario(const std::string& ACaminho, std::string_view ABytes);
// Removes the temporary copies GravarArquivoAtomico leaves beside ACaminho
// when the process is killed in the middle of a save. Only for a caller that
// knows no save of that file is under way.
void RemoverTemporariosDe(const std::string& ACaminho);

// UTF-8 with a byte-order mark and CR LF after every line, the last included.
std::string MontarTextoComBom(const std::vector<std::string>& ALinhas);

}  // namespace ljsn
