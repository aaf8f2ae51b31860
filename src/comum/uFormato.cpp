/*
 * Turns a printf-style format and a list of variant arguments into text, giving nothing rather
 * than guessing when the two do not match. FormatarLista walks the format once. It copies literal
 * bytes and, for each placeholder, reads the flags, width and precision, takes the next argument
 * in order and builds its body. Preencher then pads that body to the width. Formatar and
 * FormatarOuFormato in the header feed FormatarLista, and FormatarDuracao builds on
 * FormatarOuFormato.
 */
#include "comum/uFormato.h"

#include <array>
#include <charconv>
#include <cmath>

#include "comum/uTexto.h"

namespace ljsn {

namespace {

// Width counts code points, not bytes, so a text with accented letters is padded to as many
// columns as it shows. With zero padding a leading sign stays first: "-42" at width 6 gives
// "-00042".
std::string Preencher(std::string ACorpo, std::size_t ALargura, bool AEsquerda, bool AZeros) {
    const std::size_t n = ContarCaracteres(ACorpo);
    if (n >= ALargura) {
        return ACorpo;
    }
    const std::size_t falta = ALargura - n;
    if (AEsquerda) {
        return ACorpo + std::string(falta, ' ');
    }
    if (AZeros && !ACorpo.empty() && (ACorpo[0] == '-' || ACorpo[0] == '+')) {
        return ACorpo.substr(0, 1) + std::string(falta, '0') + ACorpo.substr(1);
    }
    return std::string(falta, AZeros ? '0' : ' ') + ACorpo;
}

}  // namespace

// Arguments left over after the last placeholder are ignored; only too few arguments makes the
// result fail.
std::optional<std::string> FormatarLista(std::string_view AFormato,
                                         const std::vector<TArgFormato>& AArgs) {
    std::string r;
    std::size_t proximo = 0;
    std::size_t i = 0;
    while (i < AFormato.size()) {
        const char c = AFormato[i];
        if (c != '%') {
            r += c;
            ++i;
            continue;
        }
        ++i;
        // A lone '%' at the end of the format has no type letter, so the whole result fails.
        if (i >= AFormato.size()) {
            return std::nullopt;
        }
        if (AFormato[i] == '%') {
            r += '%';
            ++i;
            continue;
        }
        bool esquerda = false;
        bool zeros = false;
        // Flags may repeat in any order, and a '0' here is a flag: in "%010d" the first '0' sets
        // zero padding and "10" is the width.
        while (i < AFormato.size() && (AFormato[i] == '-' || AFormato[i] == '0')) {
            (AFormato[i] == '-' ? esquerda : zeros) = true;
            ++i;
        }
        std::size_t largura = 0;
        while (i < AFormato.size() && AFormato[i] >= '0' && AFormato[i] <= '9') {
            largura = largura * 10 + static_cast<std::size_t>(AFormato[i] - '0');
            ++i;
        }
        std::optional<std::size_t> precisao;
        if (i < AFormato.size() && AFormato[i] == '.') {
            ++i;
            std::size_t p = 0;
            while (i < AFormato.size() && AFormato[i] >= '0' && AFormato[i] <= '9') {
                p = p * 10 + static_cast<std::size_t>(AFormato[i] - '0');
                ++i;
            }
            precisao = p;
        }
        // Widths and precisions above 1000 are refused, so a format cannot ask for a huge string;
        // a missing type letter after them also fails.
        if (i >= AFormato.size() || largura > 1000 || precisao.value_or(0) > 1000) {
            return std::nullopt;
        }
        const char tipo = AFormato[i++];
        if (proximo >= AArgs.size()) {
            return std::nullopt;
        }
        const TArgFormato& arg = AArgs[proximo++];
        std::string corpo;
        switch (tipo) {
            case 's': {
                const auto* texto = std::get_if<std::string>(&arg);
                if (texto == nullptr) {
                    return std::nullopt;
                }
                corpo = precisao ? PrimeirosCaracteres(*texto, *precisao) : *texto;
                // Zero padding is never applied to text.
                zeros = false;
                break;
            }
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X': {
                const auto* inteiro = std::get_if<std::int64_t>(&arg);
                if (inteiro == nullptr) {
                    return std::nullopt;
                }
                std::int64_t v = *inteiro;
                const bool hexa = (tipo == 'x' || tipo == 'X');
                if (hexa && v < 0) {
                    // Hexadecimal shows a negative value as its low 32 bits: -1 gives "ffffffff".
                    v = static_cast<std::int64_t>(static_cast<std::uint32_t>(v));
                }
                const bool negativo = v < 0;
                std::array<char, 32> buf{};
                // Negating v + 1 before adding one keeps the most negative int64 from overflowing
                // when its magnitude is taken.
                const std::uint64_t magnitude = negativo ? static_cast<std::uint64_t>(-(v + 1)) + 1
                                                         : static_cast<std::uint64_t>(v);
                auto [fim, erro] =
                    std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, hexa ? 16 : 10);
                (void)erro;
                std::string digitos(buf.data(), fim);
                if (tipo == 'X') {
                    digitos = MaiusculasAZ(digitos);
                }
                // Precision is a minimum digit count: "%.2d" of 7 gives "07", which
                // FormatarDuracao relies on for seconds and minutes.
                if (precisao && digitos.size() < *precisao) {
                    digitos = std::string(*precisao - digitos.size(), '0') + digitos;
                }
                corpo = (negativo ? "-" : "") + digitos;
                // An explicit precision cancels the '0' flag for integers, as in printf.
                if (precisao) {
                    zeros = false;
                }
                break;
            }
            case 'f': {
                double v = 0;
                if (const auto* d = std::get_if<double>(&arg)) {
                    v = *d;
                } else if (const auto* n = std::get_if<std::int64_t>(&arg)) {
                    v = static_cast<double>(*n);
                } else {
                    return std::nullopt;
                }
                // Non-finite values skip the precision and are written as nan, inf or -inf, still
                // padded to the width afterwards.
                if (!std::isfinite(v)) {
                    corpo = std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
                    break;
                }
                std::array<char, 400> buf{};
                // Default precision is six decimals; a value whose fixed form does not fit in 400
                // bytes fails the whole format.
                auto [fim, erro] = std::to_chars(buf.data(),
                                                 buf.data() + buf.size(),
                                                 v,
                                                 std::chars_format::fixed,
                                                 static_cast<int>(precisao.value_or(6)));
                if (erro != std::errc()) {
                    return std::nullopt;
                }
                corpo.assign(buf.data(), fim);
                break;
            }
            default:
                return std::nullopt;
        }
        // The '-' flag wins over '0', so left-aligned bodies are always padded with spaces.
        r += Preencher(std::move(corpo), largura, esquerda, zeros && !esquerda);
    }
    return r;
}

// Milliseconds are cut to whole seconds. Under an hour the result is minutes:seconds, e.g. 187000
// gives s = 187 and "3:07"; otherwise hours are added, e.g. 3900000 gives "1:05:00".
std::string FormatarDuracao(std::int64_t AMilissegundos) {
    const std::int64_t s = AMilissegundos / 1000;
    if (s < 3600) {
        return FormatarOuFormato("%d:%.2d", s / 60, s % 60);
    }
    return FormatarOuFormato("%d:%.2d:%.2d", s / 3600, (s % 3600) / 60, s % 60);
}

}  // namespace ljsn
