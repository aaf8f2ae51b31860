// Tags and cover art: our own ID3v2 and ID3v1 reader, and TagLib for the
// files it does not cover.
#include "audio/uTags.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include <dlfcn.h>

#include "audio/uTagsModulo.h"
#include "comum/uTexto.h"
#include "plataforma/uLog.h"

namespace ljsn {

namespace {

// ID3v1 genre names indexed by genre number 0 to 79; NomeGeneroId3v1 gives an empty name for any
// other number.
constexpr std::array<const char*, 80> kGeneros = {"Blues",
                                                  "Classic Rock",
                                                  "Country",
                                                  "Dance",
                                                  "Disco",
                                                  "Funk",
                                                  "Grunge",
                                                  "Hip-Hop",
                                                  "Jazz",
                                                  "Metal",
                                                  "New Age",
                                                  "Oldies",
                                                  "Other",
                                                  "Pop",
                                                  "R&B",
                                                  "Rap",
                                                  "Reggae",
                                                  "Rock",
                                                  "Techno",
                                                  "Industrial",
                                                  "Alternative",
                                                  "Ska",
                                                  "Death Metal",
                                                  "Pranks",
                                                  "Soundtrack",
                                                  "Euro-Techno",
                                                  "Ambient",
                                                  "Trip-Hop",
                                                  "Vocal",
                                                  "Jazz+Funk",
                                                  "Fusion",
                                                  "Trance",
                                                  "Classical",
                                                  "Instrumental",
                                                  "Acid",
                                                  "House",
                                                  "Game",
                                                  "Sound Clip",
                                                  "Gospel",
                                                  "Noise",
                                                  "AlternRock",
                                                  "Bass",
                                                  "Soul",
                                                  "Punk",
                                                  "Space",
                                                  "Meditative",
                                                  "Instrumental Pop",
                                                  "Instrumental Rock",
                                                  "Ethnic",
                                                  "Gothic",
                                                  "Darkwave",
                                                  "Techno-Industrial",
                                                  "Electronic",
                                                  "Pop-Folk",
                                                  "Eurodance",
                                                  "Dream",
                                                  "Southern Rock",
                                                  "Comedy",
                                                  "Cult",
                                                  "Gangsta",
                                                  "Top 40",
                                                  "Christian Rap",
                                                  "Pop/Funk",
                                                  "Jungle",
                                                  "Native American",
                                                  "Cabaret",
                                                  "New Wave",
                                                  "Psychadelic",
                                                  "Rave",
                                                  "Showtunes",
                                                  "Trailer",
                                                  "Lo-Fi",
                                                  "Tribal",
                                                  "Acid Punk",
                                                  "Acid Jazz",
                                                  "Polka",
                                                  "Retro",
                                                  "Musical",
                                                  "Rock & Roll",
                                                  "Hard Rock"};

using TBytes = std::span<const std::uint8_t>;

// Decodes a 28-bit ID3v2 syncsafe integer from four bytes; example: 00 00 02 01 gives 2 × 128 + 1
// = 257. AB must hold at least four bytes.
std::uint32_t Sincronizado(TBytes AB) {
    // Seven bits per byte; a stray high bit is ignored rather than trusted.
    return (std::uint32_t{AB[0] & 0x7Fu} << 21) | (std::uint32_t{AB[1] & 0x7Fu} << 14) |
           (std::uint32_t{AB[2] & 0x7Fu} << 7) | std::uint32_t{AB[3] & 0x7Fu};
}

// Big-endian 32-bit value, used for ID3v2.3 sizes; AB must hold at least four bytes.
std::uint32_t Grande32(TBytes AB) {
    return (std::uint32_t{AB[0]} << 24) | (std::uint32_t{AB[1]} << 16) |
           (std::uint32_t{AB[2]} << 8) | std::uint32_t{AB[3]};
}

// Every 0x00 that follows a 0xFF removed.
std::vector<std::uint8_t> DesfazerSincronizacao(TBytes AB) {
    // Example: FF 00 E0 becomes FF E0, and FF 00 00 becomes FF 00, because only the one zero right
    // after each FF is dropped.
    std::vector<std::uint8_t> r;
    r.reserve(AB.size());
    for (std::size_t i = 0; i < AB.size(); ++i) {
        r.push_back(AB[i]);
        if (AB[i] == 0xFF && i + 1 < AB.size() && AB[i + 1] == 0x00) {
            ++i;
        }
    }
    return r;
}

// The first reader to supply a field wins; the later ones (ID3v1, then the tag module) only fill
// fields still empty.
void Preencher(std::string& ACampo, const std::string& AValor) {
    if (ACampo.empty()) {
        ACampo = AValor;
    }
}

// Each byte is taken as the code point of the same value (U+0000 to U+00FF) and appended through
// AcrescentarCodigo.
std::string Latin1(TBytes AB) {
    std::string r;
    r.reserve(AB.size());
    for (const std::uint8_t b : AB) {
        AcrescentarCodigo(r, b);
    }
    return r;
}

// Up to the first character 0, trimmed.
std::string CortarEAparar(const std::string& ATexto) {
    // When there is no 0, find gives npos and substr keeps the whole text.
    return Aparar(std::string_view(ATexto).substr(0, ATexto.find('\0')));
}

// Tipo is the frame's picture-type byte, 3 being the front cover; -1 until read.
struct TFigura {
    std::vector<std::uint8_t> Dados;
    std::string Mime;
    int Tipo = -1;
};

// The picture of an APIC (or v2.2 PIC) frame, or nothing.
std::optional<TFigura> LerFigura(TBytes ADados, bool APic) {
    // The encoding byte is read before any size check; LerId3v2 only passes frames of two bytes or
    // more.
    const int codificacao = ADados[0];
    std::size_t p = 1;
    TFigura f;
    // v2.2 PIC has a three-letter image format in place of a MIME string; six bytes are the least
    // it can hold with any picture.
    if (APic) {
        if (ADados.size() < 6) {
            return std::nullopt;
        }
        const std::string formato = MinusculasAZ(Latin1(ADados.subspan(1, 3)));
        // jpg and png become their MIME types; any other format is kept as given, in lower case.
        f.Mime = formato == "jpg" ? "image/jpeg" : formato == "png" ? "image/png" : formato;
        p = 4;
    } else {
        // In APIC the MIME type is a zero-terminated Latin-1 string after the encoding byte.
        while (p < ADados.size() && ADados[p] != 0) {
            ++p;
        }
        f.Mime = MinusculasAZ(Latin1(ADados.subspan(1, p - 1)));
        ++p;  // the 0
    }
    // p must point at the picture-type byte inside the data; a MIME string with no terminator
    // leaves p at the end, so nothing is returned.
    if (p >= ADados.size()) {
        return std::nullopt;
    }
    f.Tipo = ADados[p];
    const std::size_t descricao = p + 1;
    std::size_t fim = std::string::npos;
    // The UTF-16 encodings end the description with two zero bytes found at even steps from its
    // start; the others end it with a single zero.
    if (codificacao == 1 || codificacao == 2) {
        for (std::size_t i = descricao; i + 1 < ADados.size(); i += 2) {
            if (ADados[i] == 0 && ADados[i + 1] == 0) {
                fim = i + 2;
                break;
            }
        }
    } else {
        for (std::size_t i = descricao; i < ADados.size(); ++i) {
            if (ADados[i] == 0) {
                fim = i + 1;
                break;
            }
        }
    }
    // Without a terminator, or with no picture bytes after it, there is no picture.
    if (fim == std::string::npos || fim >= ADados.size()) {
        return std::nullopt;
    }
    f.Dados.assign(ADados.begin() + static_cast<std::ptrdiff_t>(fim), ADados.end());
    return f;
}

}  // namespace

std::string NomeGeneroId3v1(int ANumero) {
    if (ANumero < 0 || ANumero >= static_cast<int>(kGeneros.size())) {
        return {};
    }
    return kGeneros[static_cast<std::size_t>(ANumero)];
}

// Examples: "(17)" gives "Rock"; "(17)Rock and Roll" gives the text after the parenthesis; "17"
// gives "Rock"; a number outside the table gives ""; any other text comes back unchanged.
std::string NomeGenero(std::string_view ATexto) {
    if (ComecaCom(ATexto, "(")) {
        const std::size_t fecha = ATexto.find(')');
        if (fecha != std::string_view::npos) {
            if (const auto n = LerInteiro(ATexto.substr(1, fecha - 1))) {
                const std::string resto = Aparar(ATexto.substr(fecha + 1));
                return resto.empty() ? NomeGeneroId3v1(*n) : resto;
            }
        }
    }
    if (const auto n = LerInteiro(ATexto)) {
        return NomeGeneroId3v1(*n);
    }
    return std::string(ATexto);
}

// ID3v2 text encodings: 0 Latin-1, 1 UTF-16 with byte-order mark, 2 UTF-16 big-endian, 3 UTF-8;
// any other code is read as Latin-1.
std::string DecodificarTextoId3(TBytes ADados, int ACodificacao) {
    if (ACodificacao == 3) {
        // Invalid sequences become U+FFFD, never raw bytes.
        std::string r;
        const std::string_view t(reinterpret_cast<const char*>(ADados.data()), ADados.size());
        std::size_t i = 0;
        while (i < t.size()) {
            // LerCodigo advances i past each sequence it reads.
            AcrescentarCodigo(r, LerCodigo(t, i));
        }
        return r;
    }
    if (ACodificacao != 1 && ACodificacao != 2) {
        return Latin1(ADados);
    }
    bool grande = ACodificacao == 2;
    std::size_t p = 0;
    // A byte-order mark overrides the encoding byte; without one, encoding 1 is read little-endian
    // and 2 big-endian.
    if (ADados.size() >= 2 && ADados[0] == 0xFF && ADados[1] == 0xFE) {
        grande = false;
        p = 2;
    } else if (ADados.size() >= 2 && ADados[0] == 0xFE && ADados[1] == 0xFF) {
        grande = true;
        p = 2;
    }
    const auto unidade = [&](std::size_t AI) -> char32_t {
        return grande ? static_cast<char32_t>((ADados[AI] << 8) | ADados[AI + 1])
                      : static_cast<char32_t>((ADados[AI + 1] << 8) | ADados[AI]);
    };
    std::string r;
    // An odd trailing byte is ignored.
    for (; p + 1 < ADados.size(); p += 2) {
        char32_t c = unidade(p);
        // A high surrogate followed by a low one is joined. Example: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        if (c >= 0xD800 && c < 0xDC00 && p + 3 < ADados.size()) {
            const char32_t baixo = unidade(p + 2);
            if (baixo >= 0xDC00 && baixo < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (baixo - 0xDC00);
                p += 2;
            }
        }
        if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate
        }
        AcrescentarCodigo(r, c);
    }
    return r;
}

// Checks the tag header, undoes tag-wide unsynchronisation when flagged, skips an extended header,
// then walks the frames until padding, a bad size or the end of the body. Text frames fill the
// fields that are still empty, and picture frames the cover.
void LerId3v2(TBytes ATag, TTagsAudio& ATags) {
    if (ATag.size() < 10 || ATag[0] != 'I' || ATag[1] != 'D' || ATag[2] != '3') {
        return;
    }
    const int versao = ATag[3];
    const int flags = ATag[5];
    // Only versions 2 to 4 are read; v2.2 with flag 0x40, its compression flag, is skipped whole.
    if (versao < 2 || versao > 4 || (versao == 2 && (flags & 0x40) != 0)) {
        return;
    }
    const std::size_t tamanho = Sincronizado(ATag.subspan(6, 4));
    // The body is limited to the bytes actually passed, since a caller may hand over a tag cut
    // short.
    TBytes corpo = ATag.subspan(10, std::min(tamanho, ATag.size() - 10));
    std::vector<std::uint8_t> dessincronizado;
    // Up to v2.3, unsynchronisation covers the whole body; in v2.4 it is undone frame by frame
    // further down.
    if ((flags & 0x80) != 0 && versao < 4) {
        dessincronizado = DesfazerSincronizacao(corpo);
        corpo = dessincronizado;
    }
    std::uint64_t pos = 0;  // 64 bits: an extended header may claim 4 GiB
    // The v2.3 extended-header size counts the bytes after its own four-byte size field, hence +
    // 4; the v2.4 syncsafe size includes those bytes.
    if (versao >= 3 && (flags & 0x40) != 0 && corpo.size() >= 4) {
        pos = versao == 3 ? std::uint64_t{Grande32(corpo.first(4))} + 4
                          : std::uint64_t{Sincronizado(corpo.first(4))};
    }
    // v2.2 frame headers are a 3-byte ID and a 3-byte size; v2.3 and v2.4 use a 4-byte ID, a
    // 4-byte size and 2 flag bytes.
    const std::size_t cabecalho = versao == 2 ? 6 : 10;
    bool capaDaFrente = false;
    bool temCapa = false;
    while (pos + cabecalho <= corpo.size()) {
        const TBytes h = corpo.subspan(static_cast<std::size_t>(pos), cabecalho);
        if (h[0] == 0) {
            break;  // padding
        }
        const std::string id(reinterpret_cast<const char*>(h.data()), versao == 2 ? 3 : 4);
        std::uint64_t t = 0;
        int formato = 0;
        if (versao == 2) {
            t = (std::uint64_t{h[3]} << 16) | (std::uint64_t{h[4]} << 8) | h[5];
        } else {
            const std::uint32_t bruto =
                versao == 3 ? Grande32(h.subspan(4, 4)) : Sincronizado(h.subspan(4, 4));
            // A size that is zero or has the top bit set stops the walk.
            if (static_cast<std::int32_t>(bruto) <= 0) {
                break;
            }
            t = bruto;
            formato = h[9];
        }
        // A frame running past the body ends the walk instead of being read beyond it.
        if (t == 0 || pos + cabecalho + t > corpo.size()) {
            break;
        }
        TBytes dados =
            corpo.subspan(static_cast<std::size_t>(pos) + cabecalho, static_cast<std::size_t>(t));
        // pos moves on before the flags are handled, so each continue below goes straight to the
        // next frame.
        pos += cabecalho + t;

        std::vector<std::uint8_t> quadroDessincronizado;
        if (versao == 3) {
            // v2.3 format flags: 0x80 compressed and 0x40 encrypted frames are skipped; 0x20 adds
            // a group byte in front of the data, which is dropped.
            if ((formato & 0xC0) != 0) {
                continue;  // compressed or encrypted
            }
            if ((formato & 0x20) != 0) {
                dados = dados.subspan(std::min<std::size_t>(1, dados.size()));
            }
        } else if (versao == 4) {
            // v2.4 format flags: 0x08 compressed and 0x04 encrypted frames are skipped; 0x40 adds
            // a group byte and 0x01 a 4-byte data length, both dropped; 0x02, or the tag-wide
            // flag, means the frame is unsynchronised.
            if ((formato & 0x0C) != 0) {
                continue;
            }
            if ((formato & 0x40) != 0) {
                dados = dados.subspan(std::min<std::size_t>(1, dados.size()));
            }
            if ((formato & 0x01) != 0) {
                dados = dados.subspan(std::min<std::size_t>(4, dados.size()));
            }
            if ((formato & 0x02) != 0 || (flags & 0x80) != 0) {
                quadroDessincronizado = DesfazerSincronizacao(dados);
                dados = quadroDessincronizado;
            }
        }
        // A frame needs its encoding byte and at least one byte after it.
        if (dados.size() < 2) {
            continue;
        }
        const int codificacao = dados[0];
        if (id[0] == 'T') {
            // The text is cut at the first 0, so a frame holding several values keeps only the
            // first.
            const std::string texto =
                CortarEAparar(DecodificarTextoId3(dados.subspan(1), codificacao));
            if (id == "TIT2" || id == "TT2") {
                Preencher(ATags.Titulo, texto);
            } else if (id == "TPE1" || id == "TP1") {
                Preencher(ATags.Artista, texto);
            } else if (id == "TALB" || id == "TAL") {
                Preencher(ATags.Album, texto);
            } else if (id == "TYER" || id == "TYE" || id == "TDRC") {
                // Only the first four characters are kept, so a full TDRC timestamp gives just its
                // year.
                Preencher(ATags.Ano, PrimeirosCaracteres(texto, 4));
            } else if (id == "TCON" || id == "TCO") {
                Preencher(ATags.Genero, NomeGenero(texto));
            } else if (id == "TSRC" || id == "TRC") {
                Preencher(ATags.Isrc, PrimeirosCaracteres(texto, 12));
            }
        } else if ((id == "APIC" || id == "PIC") && !capaDaFrente) {
            auto figura = LerFigura(dados, id == "PIC");
            // The first readable picture is taken; a later one replaces it only when it is a front
            // cover (type 3).
            if (figura && (!temCapa || figura->Tipo == 3)) {
                ATags.Capa = std::move(figura->Dados);
                ATags.CapaMime = std::move(figura->Mime);
                temCapa = true;
                capaDaFrente = figura->Tipo == 3;
            }
        }
    }
}

// ID3v1 is a fixed 128-byte block: "TAG", then title, artist and album of 30 bytes each, a 4-byte
// year and, in the last byte, the genre number.
void LerId3v1(TBytes AFim, TTagsAudio& ATags) {
    if (AFim.size() != 128 || AFim[0] != 'T' || AFim[1] != 'A' || AFim[2] != 'G') {
        return;
    }
    const auto campo = [&](std::size_t AInicio, std::size_t ATamanho) {
        return CortarEAparar(Latin1(AFim.subspan(AInicio, ATamanho)));
    };
    Preencher(ATags.Titulo, campo(3, 30));
    Preencher(ATags.Artista, campo(33, 30));
    Preencher(ATags.Album, campo(63, 30));
    Preencher(ATags.Ano, campo(93, 4));
    // A genre byte past the table, such as 255, is ignored.
    if (AFim[127] <= 79) {
        Preencher(ATags.Genero, NomeGeneroId3v1(AFim[127]));
    }
}

namespace {

// TagLib lives in a module opened at the first file that needs it: beside an
// installed program in ../lib/lojasonorante, or in the build tree.
TLerPropriedadesModulo AbrirModuloTags() {
    // Tried in order: the path beside the running executable, then the directory fixed at build
    // time in LJSN_DIR_MODULOS.
    std::vector<std::filesystem::path> candidatos;
    std::error_code erro;
    const auto executavel = std::filesystem::read_symlink("/proc/self/exe", erro);
    if (!erro) {
        candidatos.push_back(executavel.parent_path() / ".." / "lib" / "lojasonorante" /
                             kArquivoModuloTags);
    }
    candidatos.push_back(std::filesystem::path(LJSN_DIR_MODULOS) / kArquivoModuloTags);
    for (const auto& c : candidatos) {
        // RTLD_NOW resolves every symbol at load, so a module with a missing dependency fails
        // here; RTLD_LOCAL keeps its symbols out of the global namespace.
        if (void* modulo = ::dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL); modulo != nullptr) {
            if (auto* f = reinterpret_cast<TLerPropriedadesModulo>(
                    ::dlsym(modulo, kFuncaoLerPropriedades));
                f != nullptr) {
                return f;  // stays open for the rest of the run
            }
            ::dlclose(modulo);
        }
    }
    // Logged only once, because the result is kept in the static in LerPropriedades.
    GravarLog("ERRO",
              std::string("modulo de tags nao encontrado: ") + kArquivoModuloTags +
                  " (so as tags ID3 serao lidas)");
    return nullptr;
}

using TCamposModulo = std::array<std::string, kCampoGenero + 1>;

// Callback handed to the module: each field is stored by index; out-of-range indices and null text
// are dropped.
void AoLerCampo(void* AUsuario, int ACampo, const char* ATexto) {
    auto& campos = *static_cast<TCamposModulo*>(AUsuario);
    if (ACampo >= 0 && ACampo <= kCampoGenero && ATexto != nullptr) {
        campos[static_cast<std::size_t>(ACampo)] = ATexto;
    }
}

}  // namespace

void LerPropriedades(const std::string& ACaminho, TTagsAudio& ATags) {
    // The function-local static loads the module once, on the first call, with thread-safe
    // initialisation; a failure is kept as well, so there is no retry.
    static const TLerPropriedadesModulo ler = AbrirModuloTags();
    if (ler == nullptr) {
        return;
    }
    TCamposModulo campos;
    // The module fills campos through AoLerCampo before it returns.
    ler(ACaminho.c_str(), &campos, &AoLerCampo);
    const auto texto = [&](int ACampo) { return Aparar(campos[static_cast<std::size_t>(ACampo)]); };
    Preencher(ATags.Titulo, texto(kCampoTitulo));
    Preencher(ATags.Artista, texto(kCampoArtista));
    Preencher(ATags.Album, texto(kCampoAlbum));
    const std::string ano = texto(kCampoAno);
    // The year comes from the year field or, when that is empty, from the first four characters of
    // the date field.
    Preencher(ATags.Ano, !ano.empty() ? ano : PrimeirosCaracteres(texto(kCampoData), 4));
    Preencher(ATags.Genero, texto(kCampoGenero));
}

TTagsAudio LerTags(const std::string& ACaminho) {
    TTagsAudio tags;
    try {
        // The extension is taken from the last '.', in lower case; with no dot, min gives the full
        // size and ext is empty. A dot in a directory name yields a long piece that never equals
        // ".mp3".
        const std::string ext =
            MinusculasAZ(ACaminho.substr(std::min(ACaminho.size(), ACaminho.find_last_of('.'))));
        if (ext == ".mp3") {
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(ACaminho.c_str(), "rb"),
                                                              &std::fclose);
            if (f) {
                std::vector<std::uint8_t> cabecalho(10);
                if (std::fread(cabecalho.data(), 1, 10, f.get()) == 10) {
                    if (cabecalho[0] == 'I' && cabecalho[1] == 'D' && cabecalho[2] == '3') {
                        const std::size_t tamanho = Sincronizado(TBytes(cabecalho).subspan(6, 4));
                        // The tag's size is checked against kMaxTagId3 before the buffer grows; a
                        // size of 0 skips the tag.
                        if (tamanho > 0 && tamanho <= kMaxTagId3) {
                            cabecalho.resize(10 + tamanho);
                            const std::size_t lidos =
                                std::fread(cabecalho.data() + 10, 1, tamanho, f.get());
                            // A short read shrinks the buffer to what was read; LerId3v2 then
                            // limits the body to it.
                            cabecalho.resize(10 + lidos);
                            LerId3v2(cabecalho, tags);
                        }
                    }
                    // ID3v1 is read even when ID3v2 was found, but Preencher lets the ID3v2 values
                    // win; this runs only when the first 10 bytes could be read.
                    if (std::fseek(f.get(), -128, SEEK_END) == 0) {
                        std::vector<std::uint8_t> fim(128);
                        if (std::fread(fim.data(), 1, 128, f.get()) == 128) {
                            LerId3v1(fim, tags);
                        }
                    }
                }
            }
        }
        // The tag module is consulted for any file, MP3 or not, whenever neither a title nor an
        // artist was found.
        if (tags.Titulo.empty() && tags.Artista.empty()) {
            LerPropriedades(ACaminho, tags);
        }
    } catch (...) {
        // Any exception gives empty tags rather than a partial set.
        return {};
    }
    return tags;
}

std::string LinhaInfo(const TTagsAudio& ATags, std::string_view ANomeExibido) {
    std::vector<std::string> partes;
    // The title is left out when the displayed name already contains it, ignoring case; example:
    // name "01 - Song" with title "song" leaves it out.
    if (!ATags.Titulo.empty() &&
        MinusculasAZ(ANomeExibido).find(MinusculasAZ(ATags.Titulo)) == std::string::npos) {
        partes.push_back(ATags.Titulo);
    }
    for (const std::string* campo : {&ATags.Artista, &ATags.Album, &ATags.Ano, &ATags.Genero}) {
        if (!campo->empty()) {
            partes.push_back(*campo);
        }
    }
    // Only non-empty fields are joined, in the order title, artist, album, year, genre; when every
    // field is empty, the parts list is empty too.
    return Juntar(partes, "  ·  ");
}

}  // namespace ljsn
