/*
 * Downloads web resources through libcurl and gathers the box's network facts: its local IPv4
 * addresses, the address a phone opens, whether a port is taken, and a random PIN. libcurl is
 * loaded with dlopen on the first download and kept for the life of the process. Baixar takes the
 * function table from Curl and streams the body into a TRecebido through Receber, which enforces
 * the size cap. Progresso lets a stop request cut the transfer short. Unless raw mode is asked
 * for, the body and its Content-Type then go to CorpoParaUtf8, which picks a decoding and strips
 * control codes. EnderecoCelular uses IPLocalPrincipal and falls back to IPsLocais.
 */
#include "plataforma/uRede.h"

#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <arpa/inet.h>
// The functions are reached through pointers, so curl's type-checking macros
// have nothing to check.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include "comum/uArquivoTexto.h"
#include "comum/uFormato.h"
#include "comum/uTexto.h"

namespace ljsn {

namespace {

// libcurl and the TLS libraries it pulls in are loaded on the first download:
// a box without news or weather never pays their memory.
struct TCurl {
    // Each pointer is typed from curl.h's own declaration of the entry point it holds, so a call
    // through it has that function's signature.
    decltype(&curl_global_init) GlobalInit = nullptr;
    decltype(&curl_easy_init) EasyInit = nullptr;
    decltype(&curl_easy_setopt) EasySetopt = nullptr;
    decltype(&curl_easy_perform) EasyPerform = nullptr;
    decltype(&curl_easy_cleanup) EasyCleanup = nullptr;
    decltype(&curl_easy_getinfo) EasyGetinfo = nullptr;
    decltype(&curl_slist_append) SlistAppend = nullptr;
    decltype(&curl_slist_free_all) SlistFreeAll = nullptr;
};

// Looks ANome up in the opened library and stores it cast to ADestino's pointer type; false when
// the symbol is absent, so the && chain in AbrirCurl stops at the first missing one.
template <typename F>
bool Carregar(void* ABiblioteca, const char* ANome, F& ADestino) {
    ADestino = reinterpret_cast<F>(::dlsym(ABiblioteca, ANome));
    return ADestino != nullptr;
}

std::optional<TCurl> AbrirCurl() {
    // RTLD_NOW resolves every symbol at load, so a broken library fails here and not in the middle
    // of a transfer; RTLD_LOCAL keeps its symbols out of the global namespace.
    void* biblioteca = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (biblioteca == nullptr) {
        return std::nullopt;
    }
    TCurl f;
    const bool completa = Carregar(biblioteca, "curl_global_init", f.GlobalInit) &&
                          Carregar(biblioteca, "curl_easy_init", f.EasyInit) &&
                          Carregar(biblioteca, "curl_easy_setopt", f.EasySetopt) &&
                          Carregar(biblioteca, "curl_easy_perform", f.EasyPerform) &&
                          Carregar(biblioteca, "curl_easy_cleanup", f.EasyCleanup) &&
                          Carregar(biblioteca, "curl_easy_getinfo", f.EasyGetinfo) &&
                          Carregar(biblioteca, "curl_slist_append", f.SlistAppend) &&
                          Carregar(biblioteca, "curl_slist_free_all", f.SlistFreeAll);
    if (!completa || f.GlobalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return std::nullopt;  // stays loaded: unloading TLS libraries is not safe
    }
    return f;
}

// Null when libcurl is missing or incomplete; the download then fails like
// any other.
const TCurl* Curl() {
    // A function-local static is initialised once, thread-safely, by the first caller. A failed
    // load is remembered too, so later downloads fail at once without trying dlopen again.
    static const std::optional<TCurl> curl = AbrirCurl();
    return curl ? &*curl : nullptr;
}

// Shared between Baixar and Receber through CURLOPT_WRITEDATA: the body collected so far, and the
// flag that tells Baixar a failed transfer was the size cap.
struct TRecebido {
    std::string Corpo;
    bool GrandeDemais = false;
};

// libcurl's write callback receives ATamanho × AQuantos bytes per call; returning anything other
// than n makes libcurl end the transfer with an error. Example: with 10 bytes short of the cap
// already held, a 16-byte chunk is refused whole and none of it is appended.
std::size_t Receber(char* ADados, std::size_t ATamanho, std::size_t AQuantos, void* AUsuario) {
    auto* recebido = static_cast<TRecebido*>(AUsuario);
    const std::size_t n = ATamanho * AQuantos;
    // A feed or forecast is a few hundred kilobytes; anything far larger is
    // not what was asked for and must not exhaust memory.
    if (recebido->Corpo.size() + n > kMaxCorpoBaixado) {
        recebido->GrandeDemais = true;
        return 0;  // aborts the transfer
    }
    recebido->Corpo.append(ADados, n);
    return n;
}

// The charset a Content-Type or an XML declaration names, in lower case;
// empty when none.
std::string CharsetDeclarado(std::string_view ACorpo, std::string_view ATipoConteudo) {
    // Searches an ASCII-lowercased copy for AChave, skips the spaces, quotes and '=' after it, and
    // takes the following run of letters, digits, '-' and '_'. Example: text/xml;
    // Charset="ISO-8859-1" gives iso-8859-1. Only the first occurrence of the key is used.
    const auto depoisDe = [](std::string_view ATexto, std::string_view AChave) -> std::string {
        const std::string minusculo = MinusculasAZ(ATexto);
        const std::size_t p = minusculo.find(AChave);
        if (p == std::string::npos) {
            return {};
        }
        std::size_t i = p + AChave.size();
        while (i < minusculo.size() && (minusculo[i] == ' ' || minusculo[i] == '"' ||
                                        minusculo[i] == '\'' || minusculo[i] == '=')) {
            ++i;
        }
        std::size_t fim = i;
        while (fim < minusculo.size() &&
               (std::isalnum(static_cast<unsigned char>(minusculo[fim])) || minusculo[fim] == '-' ||
                minusculo[fim] == '_')) {
            ++fim;
        }
        return minusculo.substr(i, fim - i);
    };
    // The header's charset wins; the body is searched only when the header names none.
    std::string charset = depoisDe(ATipoConteudo, "charset");
    if (charset.empty()) {
        // Only the first 256 bytes are examined, since an XML declaration must open the document;
        // a UTF-8 byte-order mark answers at once.
        std::string_view inicio = ACorpo.substr(0, 256);
        if (ComecaCom(inicio, "\xEF\xBB\xBF")) {
            return "utf-8";
        }
        const std::size_t fim = inicio.find("?>");
        // The search for 'encoding' is limited to the declaration up to its '?>', so the word
        // appearing later in the document is never taken.
        if (ComecaCom(inicio, "<?xml") && fim != std::string_view::npos) {
            charset = depoisDe(inicio.substr(0, fim), "encoding");
        }
    }
    return charset;
}

// libcurl's transfer-info callback: a non-zero return aborts the transfer, so a stop request ends
// it on the next call rather than when the data runs out.
int Progresso(void* AUsuario, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* parar = static_cast<const std::stop_token*>(AUsuario);
    return parar->stop_requested() ? 1 : 0;
}

}  // namespace

// The checks run in order: a UTF-16 byte-order mark first, then a body that is already valid
// UTF-8, copied as it is, and only otherwise the declared or guessed charset. A declared charset
// other than utf-8 or utf8, e.g. iso-8859-1, sends the body to the Windows-1252 reading.
std::string CorpoParaUtf8(std::string_view ACorpo, std::string_view ATipoConteudo) {
    std::string texto;
    if (ComecaCom(ACorpo, "\xFF\xFE") || ComecaCom(ACorpo, "\xFE\xFF")) {
        // The byte-order mark says UTF-16, whatever the header says.
        texto = DecodificarTexto(ACorpo);
    } else if (Utf8Valido(ACorpo)) {
        texto = std::string(ACorpo);
    } else {
        const std::string charset = CharsetDeclarado(ACorpo, ATipoConteudo);
        const bool utf8 =
            charset.empty() ? PareceUtf8(ACorpo) : (charset == "utf-8" || charset == "utf8");
        texto = utf8 ? RepararUtf8(ACorpo) : Cp1252ParaUtf8(ACorpo);
    }
    // Control codes and the replacement character say nothing a listener
    // could use: dropped, never read aloud.
    std::string limpo;
    limpo.reserve(texto.size());
    // LerCodigo advances i past one code point, so each kept code point is copied as its original
    // bytes from inicio to i. Tab, newline and carriage return stay; other C0 codes, DEL, C1 codes
    // and U+FFFD are dropped.
    std::size_t i = 0;
    while (i < texto.size()) {
        const std::size_t inicio = i;
        const char32_t c = LerCodigo(texto, i);
        const bool controle = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F ||
                              (c >= 0x80 && c <= 0x9F) || c == 0xFFFD;
        if (!controle) {
            limpo.append(texto, inicio, i - inicio);
        }
    }
    return limpo;
}

// The failure reason is discarded: the caller sees only an empty string.
std::string BaixarTexto(std::string_view AUrl,
                        std::string_view AAgente,
                        const TOpcoesBaixar& AOpcoes) {
    return Baixar(AUrl, AAgente, AOpcoes).Texto;
}

// Each call makes its own easy handle, freed by the unique_ptr on every return path, so calls on
// different threads share only the loaded function table.
TBaixado Baixar(std::string_view AUrl, std::string_view AAgente, const TOpcoesBaixar& AOpcoes) {
    // The result for every failure that has no more specific reason.
    const TBaixado rede{{}, TFalhaBaixar::fbRede};
    // A stop requested before the start costs no connection.
    if (AOpcoes.Parar.stop_requested()) {
        return {{}, TFalhaBaixar::fbInterrompida};
    }
    const TCurl* f = Curl();
    if (f == nullptr) {
        return rede;
    }
    const auto liberarCurl = [f](CURL* ACurl) { f->EasyCleanup(ACurl); };
    std::unique_ptr<CURL, decltype(liberarCurl)> curl(f->EasyInit(), liberarCurl);
    if (!curl) {
        return rede;
    }
    // Kept as std::string because setopt needs NUL-terminated strings, which a string_view does
    // not guarantee, and they stay alive until after EasyPerform.
    const std::string url(AUrl);
    const std::string agente(AAgente);
    TRecebido recebido;
    // The no-cache headers ask caches along the way for a fresh copy. The list stays alive until
    // the handle is done, because cabecalhos is declared after curl and is therefore destroyed
    // first.
    curl_slist* bruta = f->SlistAppend(nullptr, "Cache-Control: no-cache");
    bruta = f->SlistAppend(bruta, "Pragma: no-cache");
    const auto liberarLista = [f](curl_slist* ALista) { f->SlistFreeAll(ALista); };
    std::unique_ptr<curl_slist, decltype(liberarLista)> cabecalhos(bruta, liberarLista);
    CURL* c = curl.get();
    f->EasySetopt(c, CURLOPT_URL, url.c_str());
    f->EasySetopt(c, CURLOPT_USERAGENT, agente.c_str());
    f->EasySetopt(c, CURLOPT_HTTPHEADER, cabecalhos.get());
    f->EasySetopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    f->EasySetopt(c, CURLOPT_MAXREDIRS, 10L);
    f->EasySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    // No data for 5 s (fewer than 1 byte/s) ends the transfer, unless the
    // caller asks for more.
    f->EasySetopt(c, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, AOpcoes.BytesPorSegundoMinimo));
    f->EasySetopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, AOpcoes.SegundosLentos));
    // Keeps libcurl from using signals for its timeouts, which matters because downloads may run
    // on any thread.
    f->EasySetopt(c, CURLOPT_NOSIGNAL, 1L);
    // An empty string lets libcurl offer every encoding it supports and decode the body, so
    // Receber counts and caps decoded bytes.
    f->EasySetopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // Only http and https are allowed, both for the first URL and for any redirect target.
    f->EasySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    f->EasySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    f->EasySetopt(c, CURLOPT_WRITEFUNCTION, &Receber);
    f->EasySetopt(c, CURLOPT_WRITEDATA, &recebido);
    // This bounds the whole transfer, redirects included; a value of 0 would mean no limit at all.
    f->EasySetopt(c, CURLOPT_TIMEOUT, static_cast<long>(AOpcoes.LimiteTotalSegundos));
    // Progress callbacks are off by default; turning them on is what makes Progresso run.
    f->EasySetopt(c, CURLOPT_NOPROGRESS, 0L);
    f->EasySetopt(c, CURLOPT_XFERINFOFUNCTION, &Progresso);
    f->EasySetopt(c, CURLOPT_XFERINFODATA, &AOpcoes.Parar);
    // Order matters: the size cap and a stop both show up as plain errors from libcurl, so they
    // are told apart by GrandeDemais and the stop token first. Only a failure that is neither
    // keeps fbRede, with TempoEsgotado set when libcurl reports a time limit.
    if (const CURLcode codigo = f->EasyPerform(c); codigo != CURLE_OK) {
        if (recebido.GrandeDemais) {
            return {{}, TFalhaBaixar::fbGrandeDemais};
        }
        if (AOpcoes.Parar.stop_requested()) {
            return {{}, TFalhaBaixar::fbInterrompida};
        }
        TBaixado falha = rede;
        falha.TempoEsgotado = codigo == CURLE_OPERATION_TIMEDOUT;
        return falha;
    }
    // Only raw mode reads the HTTP status. A status of 400 or above becomes an fbRede failure
    // carrying that status; e.g. 200 returns the untouched bytes together with the status.
    if (AOpcoes.Bruto) {
        long status = 0;
        f->EasyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 400) {
            TBaixado falha = rede;
            falha.Status = status;
            return falha;
        }
        return {std::move(recebido.Corpo), TFalhaBaixar::fbNenhuma, status, false};
    }
    // CURLINFO_CONTENT_TYPE gives null when the server sent none. The pointer belongs to the
    // handle, and it is used inside the return expression, before the handle is freed.
    char* tipo = nullptr;
    f->EasyGetinfo(c, CURLINFO_CONTENT_TYPE, &tipo);
    return {CorpoParaUtf8(recebido.Corpo, tipo != nullptr ? tipo : ""), TFalhaBaixar::fbNenhuma};
}

// Each byte outside the unreserved set becomes '%' plus two upper-case hex digits, high nibble
// first. Example: 'ã' is the UTF-8 bytes C3 A3 and becomes %C3%A3, and a space becomes %20. The
// reserve of three times the size covers the worst case.
std::string CodificarURL(std::string_view ATexto) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string r;
    r.reserve(ATexto.size() * 3);
    for (const char ch : ATexto) {
        const auto b = static_cast<unsigned char>(ch);
        const bool livre = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                           (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
        if (livre) {
            r += ch;
        } else {
            r += '%';
            r += kHex[b >> 4];
            r += kHex[b & 0x0F];
        }
    }
    return r;
}

// Each IPv4 entry is copied into a sockaddr_in and skipped when its first byte is 127, which drops
// the whole loopback block. A failing getifaddrs gives an empty string.
std::string IPsLocais() {
    std::vector<std::string> enderecos;
    ifaddrs* lista = nullptr;
    if (::getifaddrs(&lista) == 0) {
        for (const ifaddrs* i = lista; i != nullptr; i = i->ifa_next) {
            if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) {
                continue;
            }
            sockaddr_in endereco{};
            std::memcpy(&endereco, i->ifa_addr, sizeof endereco);
            if ((ntohl(endereco.sin_addr.s_addr) >> 24) == 127) {
                continue;
            }
            std::array<char, INET_ADDRSTRLEN> texto{};
            if (::inet_ntop(AF_INET, &endereco.sin_addr, texto.data(), texto.size()) != nullptr) {
                enderecos.emplace_back(texto.data());
            }
        }
        ::freeifaddrs(lista);
    }
    return Juntar(enderecos, ", ");
}

// Connecting a UDP socket only fixes its destination, so the kernel chooses the route and source
// address without sending a packet; getsockname then reads that source. An unset (all-zero) source
// gives an empty string, and the socket is closed on every path once it is open.
std::string IPLocalPrincipal() {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0) {
        return {};
    }
    std::string r;
    sockaddr_in destino{};
    destino.sin_family = AF_INET;
    destino.sin_port = htons(53);
    ::inet_pton(AF_INET, "8.8.8.8", &destino.sin_addr);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&destino), sizeof destino) == 0) {
        sockaddr_in local{};
        socklen_t tamanho = sizeof local;
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &tamanho) == 0 &&
            local.sin_addr.s_addr != htonl(INADDR_ANY)) {
            std::array<char, INET_ADDRSTRLEN> texto{};
            if (::inet_ntop(AF_INET, &local.sin_addr, texto.data(), texto.size()) != nullptr) {
                r = texto.data();
            }
        }
    }
    ::close(s);
    return r;
}

// Gives one URL when the routing address is known. Otherwise it gives one URL for every
// non-loopback address from IPsLocais, joined with CRLF, so two interfaces give two lines.
std::string EnderecoCelular(int APorta) {
    const std::string principal = IPLocalPrincipal();
    if (!principal.empty()) {
        return FormatarOuFormato("http://%s:%d", principal, APorta);
    }
    std::vector<std::string> linhas;
    for (const auto& parte : Dividir(IPsLocais(), ",")) {
        const std::string ip = Aparar(parte);
        if (!ip.empty() && !ComecaCom(ip, "127.")) {
            linhas.push_back(FormatarOuFormato("http://%s:%d", ip, APorta));
        }
    }
    return Juntar(linhas, "\r\n");
}

// Tries the bind the server would do, on all IPv4 interfaces. Only EADDRINUSE counts as taken, so
// any other failure, including a socket that cannot be made, reports the port as free. The &&
// reads errno only after bind has failed, and closing the socket releases the port at once.
bool PortaEmUso(int APorta) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return false;
    }
    // As the server binds: address reuse on, so a port in TIME_WAIT is free.
    int sim = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_ANY);
    endereco.sin_port = htons(static_cast<std::uint16_t>(APorta));
    const bool ocupada = ::bind(s, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 &&
                         errno == EADDRINUSE;
    ::close(s);
    return ocupada;
}

// Draws one byte at a time from getrandom, retrying failed reads. Bytes 250 to 255 are discarded
// and another is drawn; a kept byte gives its last decimal digit, e.g. 137 gives 7.
std::string GerarPin() {
    // A PIN guessable from the time it was made would protect nothing.
    std::string pin;
    while (pin.size() < kDigitosPin) {
        unsigned char b = 0;
        if (::getrandom(&b, 1, 0) != 1) {
            continue;
        }
        if (b < 250) {  // 250 = 25 x 10: no bias towards low digits
            pin += static_cast<char>('0' + b % 10);
        }
    }
    return pin;
}

}  // namespace ljsn
