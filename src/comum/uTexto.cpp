/*
 * Byte-level and UTF-8 text helpers: trimming, A..Z-only and Latin case folding, splitting,
 * replacing, number parsing and printing, and UTF-8 checking and repair. LerCodigo is the decoder
 * they share. It turns a bad byte into U+FFFD and steps one byte, and the counting, folding,
 * checking and repairing functions rely on that to move forward through any input.
 * AcrescentarCodigo is the matching encoder. Every function takes its input by value or view and
 * returns a new result, keeping no state between calls.
 */
#include "comum/uTexto.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace ljsn {

// Every byte up to space counts as blank, so tabs, CR, LF and other control bytes go too. The
// bytes of multi-byte characters are all 0x80 or above and are never cut.
std::string Aparar(std::string_view ATexto) {
    std::size_t inicio = 0;
    std::size_t fim = ATexto.size();
    while (inicio < fim && static_cast<unsigned char>(ATexto[inicio]) <= ' ') {
        ++inicio;
    }
    while (fim > inicio && static_cast<unsigned char>(ATexto[fim - 1]) <= ' ') {
        --fim;
    }
    return std::string(ATexto.substr(inicio, fim - inicio));
}

std::string MaiusculasAZ(std::string_view ATexto) {
    std::string r(ATexto);
    for (char& c : r) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return r;
}

std::string MinusculasAZ(std::string_view ATexto) {
    std::string r(ATexto);
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return r;
}

// Length is compared first, since A..Z folding keeps the byte count.
bool IguaisSemCaixaAZ(std::string_view A, std::string_view B) {
    return A.size() == B.size() && MinusculasAZ(A) == MinusculasAZ(B);
}

namespace {

// Folding covers ASCII, Latin-1 and Latin Extended-A only; any other code point is returned
// unchanged.
char32_t MinusculaCodigo(char32_t c) {
    if (c >= 'A' && c <= 'Z') {
        return c + 32;
    }
    // 0xC0..0xDE move 32 up, skipping 0xD7, which is a sign and not a letter.
    if ((c >= 0xC0 && c <= 0xDE) && c != 0xD7) {
        return c + 32;
    }
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs upper/lower on even/odd code points, except
        // for a few ranges that pair odd/even.
        const bool impar = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (impar) {
            // In these ranges an odd code point is the capital: 0x141 becomes 0x142.
            return (c % 2 == 1) ? c + 1 : c;
        }
        // These code points have no partner one above, so they are kept as they are.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) {
            return c;
        }
        // Elsewhere in the block an even code point is the capital: 0x100 becomes 0x101.
        return (c % 2 == 0) ? c + 1 : c;
    }
    return c;
}

// Base letter of the Latin-1 accented letters, for the sorting key.
char32_t SemAcento(char32_t c) {
    static constexpr std::string_view kBases =
        "aaaaaaaceeeeiiii"   // U+00E0..U+00EF
        "dnooooo/ouuuuyty";  // U+00F0..U+00FF
    // Callers fold case first, so only the lowercase block is mapped. 0xF7 is a sign and keeps
    // itself.
    if (c >= 0xE0 && c <= 0xFF && c != 0xF7) {
        return static_cast<char32_t>(kBases[c - 0xE0]);
    }
    return c;
}

}  // namespace

// APos must be below ATexto.size(). On success APos moves past the whole sequence; on any fault it
// moves one byte and U+FFFD comes back, so a scan always advances. Example: C3 A9 gives (0x03 <<
// 6) | 0x29 = 0xE9.
char32_t LerCodigo(std::string_view ATexto, std::size_t& APos) {
    const auto b0 = static_cast<unsigned char>(ATexto[APos]);
    if (b0 < 0x80) {
        ++APos;
        return b0;
    }
    int n = 0;
    char32_t c = 0;
    char32_t minimo = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 1;
        c = b0 & 0x1F;
        minimo = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 2;
        c = b0 & 0x0F;
        minimo = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 3;
        c = b0 & 0x07;
        minimo = 0x10000;
    } else {
        ++APos;
        return 0xFFFD;
    }
    // The last continuation byte would be at APos + n, which must exist.
    if (APos + static_cast<std::size_t>(n) >= ATexto.size()) {
        ++APos;
        return 0xFFFD;
    }
    for (int i = 1; i <= n; ++i) {
        const auto b = static_cast<unsigned char>(ATexto[APos + static_cast<std::size_t>(i)]);
        if ((b & 0xC0) != 0x80) {
            ++APos;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms (below minimo), values past U+10FFFF and UTF-16 surrogates are rejected.
    if (c < minimo || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++APos;
        return 0xFFFD;
    }
    APos += static_cast<std::size_t>(n) + 1;
    return c;
}

// Picks 1 to 4 bytes by the code point's range; the value is expected to be no larger than
// 0x10FFFF.
void AcrescentarCodigo(std::string& ADestino, char32_t c) {
    if (c < 0x80) {
        ADestino += static_cast<char>(c);
    } else if (c < 0x800) {
        ADestino += static_cast<char>(0xC0 | (c >> 6));
        ADestino += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        ADestino += static_cast<char>(0xE0 | (c >> 12));
        ADestino += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        ADestino += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        ADestino += static_cast<char>(0xF0 | (c >> 18));
        ADestino += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        ADestino += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        ADestino += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Invalid bytes come out as U+FFFD, so the result may be longer than the input.
std::string MinusculasUtf8(std::string_view ATexto) {
    std::string r;
    r.reserve(ATexto.size());
    std::size_t i = 0;
    while (i < ATexto.size()) {
        AcrescentarCodigo(r, MinusculaCodigo(LerCodigo(ATexto, i)));
    }
    return r;
}

bool IguaisSemCaixa(std::string_view A, std::string_view B) {
    return MinusculasUtf8(A) == MinusculasUtf8(B);
}

// The result is lowercase and without Latin-1 accents, so "Élan" and "elan" get the same key: C3
// 89 decodes to 0xC9, folds to 0xE9 and becomes 'e'.
std::string ChaveOrdenacao(std::string_view ATexto) {
    std::string r;
    r.reserve(ATexto.size());
    std::size_t i = 0;
    while (i < ATexto.size()) {
        const auto c = static_cast<unsigned char>(ATexto[i]);
        if (c < 0x80) {
            // Most paths are plain ASCII: no decoding needed.
            r.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A'))
                                             : static_cast<char>(c));
            ++i;
            continue;
        }
        AcrescentarCodigo(r, SemAcento(MinusculaCodigo(LerCodigo(ATexto, i))));
    }
    return r;
}

bool ComecaCom(std::string_view ATexto, std::string_view APrefixo) {
    // substr stops at the end of a short text, so a prefix longer than the text compares unequal.
    return ATexto.substr(0, APrefixo.size()) == APrefixo;
}

bool TerminaCom(std::string_view ATexto, std::string_view ASufixo) {
    // The size check comes first because substr throws when its start is past the end.
    return ATexto.size() >= ASufixo.size() &&
           ATexto.substr(ATexto.size() - ASufixo.size()) == ASufixo;
}

// Every separator byte ends a part, so n separators give n + 1 parts: "a,,b" gives "a", "" and
// "b", and an empty text gives one empty part.
std::vector<std::string> Dividir(std::string_view ATexto, std::string_view ASeparadores) {
    std::vector<std::string> partes;
    std::size_t inicio = 0;
    for (std::size_t i = 0; i < ATexto.size(); ++i) {
        if (ASeparadores.find(ATexto[i]) != std::string_view::npos) {
            partes.emplace_back(ATexto.substr(inicio, i - inicio));
            inicio = i + 1;
        }
    }
    partes.emplace_back(ATexto.substr(inicio));
    return partes;
}

std::string Juntar(const std::vector<std::string>& APartes, std::string_view ASeparador) {
    std::string r;
    for (std::size_t i = 0; i < APartes.size(); ++i) {
        if (i > 0) {
            r += ASeparador;
        }
        r += APartes[i];
    }
    return r;
}

std::string SubstituirTudo(std::string_view ATexto, std::string_view ADe, std::string_view APara) {
    // An empty pattern would match at every position and never advance, so the text is returned as
    // it is.
    if (ADe.empty()) {
        return std::string(ATexto);
    }
    std::string r;
    std::size_t inicio = 0;
    while (true) {
        // Matches are taken left to right without overlap: replacing "aa" with "b" in "aaa" gives
        // "ba".
        const std::size_t p = ATexto.find(ADe, inicio);
        if (p == std::string_view::npos) {
            r += ATexto.substr(inicio);
            return r;
        }
        r += ATexto.substr(inicio, p - inicio);
        r += APara;
        inicio = p + ADe.size();
    }
}

std::string SubstituirTudoDobrado(std::string_view ATexto,
                                  std::string_view ADe,
                                  std::string_view APara,
                                  std::string (*ADobrar)(std::string_view)) {
    if (ADe.empty()) {
        return std::string(ATexto);
    }
    // Matching runs on the folded copies, but bytes are copied from ATexto at the same offsets.
    // ADobrar must therefore keep every byte at its position and leave the length unchanged, as
    // MinusculasAZ does.
    const std::string texto = ADobrar(ATexto);
    const std::string de = ADobrar(ADe);
    std::string r;
    std::size_t inicio = 0;
    while (true) {
        const std::size_t p = texto.find(de, inicio);
        if (p == std::string::npos) {
            r += ATexto.substr(inicio);
            return r;
        }
        r += ATexto.substr(inicio, p - inicio);
        r += APara;
        inicio = p + de.size();
    }
}

std::string SubstituirTudoSemCaixaAZ(std::string_view ATexto,
                                     std::string_view ADe,
                                     std::string_view APara) {
    return SubstituirTudoDobrado(ATexto, ADe, APara, &MinusculasAZ);
}

std::optional<std::int32_t> LerInteiro(std::string_view ATexto) {
    std::string_view t = ATexto;
    // std::from_chars takes a '-' but not a '+', so a plus is removed here. "+-5" is refused so it
    // is not read as -5.
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        if (!t.empty() && t.front() == '-') {
            return std::nullopt;
        }
    }
    if (t.empty()) {
        return std::nullopt;
    }
    std::int32_t valor = 0;
    const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), valor, 10);
    // The whole text must be digits: " 5", "5x" and values outside int32 give nothing.
    if (erro != std::errc() || fim != t.data() + t.size()) {
        return std::nullopt;
    }
    return valor;
}

std::int32_t LerInteiroOu(std::string_view ATexto, std::int32_t APadrao) {
    return LerInteiro(ATexto).value_or(APadrao);
}

std::optional<double> LerDecimal(std::string_view ATexto) {
    std::string_view t = ATexto;
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
    }
    if (t.empty()) {
        return std::nullopt;
    }
    double valor = 0;
    // Fixed format rejects exponents such as "1e3"; infinity and NaN are refused after parsing.
    const auto [fim, erro] =
        std::from_chars(t.data(), t.data() + t.size(), valor, std::chars_format::fixed);
    if (erro != std::errc() || fim != t.data() + t.size() || !std::isfinite(valor)) {
        return std::nullopt;
    }
    return valor;
}

std::string FormatarDecimal(double AValor, int AMinDecimais, int AMaxDecimais) {
    std::array<char, 64> buf{};
    const auto [fim, erro] = std::to_chars(
        buf.data(), buf.data() + buf.size(), AValor, std::chars_format::fixed, AMaxDecimais);
    if (erro != std::errc()) {
        return "0";
    }
    std::string r(buf.data(), fim);
    const std::size_t ponto = r.find('.');
    if (ponto != std::string::npos) {
        std::size_t manter = ponto + 1 + static_cast<std::size_t>(AMinDecimais);
        while (r.size() > manter && r.back() == '0') {
            r.pop_back();
        }
        if (r.back() == '.') {
            r.pop_back();
        }
    }
    // A small negative rounded to zero would otherwise show as "-0": -0.001 with no minimum and
    // two decimals gives "-0.00", which is trimmed to "-0" and then becomes "0".
    if (r == "-0") {
        r = "0";
    }
    return r;
}

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor is -3 and resto
// is 0.5; -3 is odd, so the result is -2.
std::int64_t ArredondarPar(double AValor) {
    const double piso = std::floor(AValor);
    const double resto = AValor - piso;
    auto inteiro = static_cast<std::int64_t>(piso);
    if (resto > 0.5) {
        return inteiro + 1;
    }
    if (resto < 0.5) {
        return inteiro;
    }
    return (inteiro % 2 == 0) ? inteiro : inteiro + 1;
}

bool Utf8Valido(std::string_view ATexto) {
    std::size_t i = 0;
    while (i < ATexto.size()) {
        const std::size_t antes = i;
        const char32_t c = LerCodigo(ATexto, i);
        // U+FFFD is accepted only when the bytes really are its three-byte encoding EF BF BD.
        if (c == 0xFFFD && !(i - antes == 3 && ATexto.substr(antes, 3) == "\xEF\xBF\xBD")) {
            return false;
        }
    }
    return true;
}

std::string Cp1252ParaUtf8(std::string_view ATexto) {
    // 0x80..0x9F of Windows-1252; undefined positions map to their C1 code.
    static constexpr std::array<char16_t, 32> kAltos = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string r;
    // Leaves room for some two- and three-byte expansions.
    r.reserve(ATexto.size() + ATexto.size() / 4);
    for (char ch : ATexto) {
        const auto b = static_cast<unsigned char>(ch);
        // Only 0x80..0x9F differ from Latin-1; every other byte becomes the code point of the same
        // value.
        if (b >= 0x80 && b <= 0x9F) {
            AcrescentarCodigo(r, kAltos[b - 0x80]);
        } else {
            AcrescentarCodigo(r, b);
        }
    }
    return r;
}

std::string GarantirUtf8(std::string_view ATexto) {
    // All or nothing: a single invalid byte makes the whole text read as Windows-1252, valid
    // multi-byte sequences included.
    if (Utf8Valido(ATexto)) {
        return std::string(ATexto);
    }
    return Cp1252ParaUtf8(ATexto);
}

namespace {

// The length of the valid UTF-8 sequence at APos, or 0 when none starts there.
std::size_t SequenciaUtf8(std::string_view ATexto, std::size_t APos) {
    std::size_t i = APos;
    const auto primeiro = static_cast<unsigned char>(ATexto[i]);
    // An ASCII byte is a one-byte sequence and needs no decoding.
    if (primeiro < 0x80) {
        return 1;
    }
    const char32_t c = LerCodigo(ATexto, i);
    // LerCodigo gives U+FFFD for a bad byte; a real U+FFFD is three bytes.
    if (c == 0xFFFD && !(i - APos == 3 && ATexto.substr(APos, 3) == "\xEF\xBF\xBD")) {
        return 0;
    }
    return i - APos;
}

}  // namespace

// Unlike GarantirUtf8, this keeps every valid sequence and mends the text byte by byte. Example:
// "caf" followed by E9 at the end is no valid sequence, so 0xE9 is written as C3 A9.
std::string RepararUtf8(std::string_view ATexto) {
    std::string r;
    r.reserve(ATexto.size());
    std::size_t i = 0;
    while (i < ATexto.size()) {
        const std::size_t n = SequenciaUtf8(ATexto, i);
        if (n > 0) {
            r.append(ATexto.substr(i, n));
            i += n;
            continue;
        }
        // A Latin-1 letter in a body mislabelled UTF-8 reads as itself; a
        // byte of 0x80..0x9F is no Latin-1 character (only a Windows guess,
        // read aloud as "euro" and the like) and is dropped.
        const auto b = static_cast<unsigned char>(ATexto[i]);
        if (b >= 0xA0) {
            AcrescentarCodigo(r, b);
        }
        ++i;
    }
    return r;
}

bool PareceUtf8(std::string_view ATexto) {
    std::size_t validas = 0;
    std::size_t invalidos = 0;
    std::size_t i = 0;
    while (i < ATexto.size()) {
        const std::size_t n = SequenciaUtf8(ATexto, i);
        // ASCII counts on neither side, so pure ASCII gives 0 > 0 and false. One é against one
        // stray byte is a tie and also gives false.
        validas += n > 1 ? 1 : 0;
        invalidos += n == 0 ? 1 : 0;
        i += n > 0 ? n : 1;
    }
    return validas > invalidos;
}

std::size_t ContarCaracteres(std::string_view ATexto) {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < ATexto.size()) {
        // Each invalid byte counts as one character.
        LerCodigo(ATexto, i);
        ++n;
    }
    return n;
}

std::string PrimeirosCaracteres(std::string_view ATexto, std::size_t ACaracteres) {
    std::size_t i = 0;
    std::size_t n = 0;
    // Stops on code point boundaries as LerCodigo steps, so a valid sequence is never split;
    // asking for more characters than there are gives the whole text.
    while (i < ATexto.size() && n < ACaracteres) {
        LerCodigo(ATexto, i);
        ++n;
    }
    return std::string(ATexto.substr(0, i));
}

std::string CortarEmPalavra(std::string_view ATexto, std::size_t ACaracteres) {
    const std::string inicio = PrimeirosCaracteres(ATexto, ACaracteres);
    if (inicio.size() == ATexto.size()) {
        return Aparar(inicio);
    }
    // Cut inside a word: back to the space before it.
    const auto c = static_cast<unsigned char>(ATexto[inicio.size()]);
    // Only a cut between two non-blank bytes falls inside a word. "hello world" at 8 gives "hello
    // wo" followed by 'r', so the cut backs up to the space at 5 and gives "hello".
    const bool noMeio =
        c > ' ' && !inicio.empty() && static_cast<unsigned char>(inicio.back()) > ' ';
    const std::size_t espaco = inicio.find_last_of(" \t\r\n");
    // With no blank at all, or one only at position 0, the hard cut stays, so the result is not
    // emptied.
    if (noMeio && espaco != std::string::npos && espaco > 0) {
        return Aparar(inicio.substr(0, espaco));
    }
    return Aparar(inicio);
}

std::vector<std::string> DividirLinhas(std::string_view ATexto) {
    std::vector<std::string> linhas;
    std::size_t inicio = 0;
    std::size_t i = 0;
    while (i < ATexto.size()) {
        const char c = ATexto[i];
        // CR, LF and CR LF each end one line; CR LF is consumed as a pair, so it gives no extra
        // empty line.
        if (c == '\r' || c == '\n') {
            linhas.emplace_back(ATexto.substr(inicio, i - inicio));
            if (c == '\r' && i + 1 < ATexto.size() && ATexto[i + 1] == '\n') {
                ++i;
            }
            ++i;
            inicio = i;
        } else {
            ++i;
        }
    }
    // A final terminator adds no empty line: "a\n" gives one line, "\n" gives one empty line, and
    // an empty text gives none.
    if (inicio < ATexto.size()) {
        linhas.emplace_back(ATexto.substr(inicio));
    }
    return linhas;
}

}  // namespace ljsn
