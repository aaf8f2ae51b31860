/*
 * Works out a media file's playing length in milliseconds. For a name ending in .mp3, DuracaoMidia
 * first walks the MPEG frame headers itself through a windowed pread reader: it skips leading
 * ID3v2 tags and adds up each frame's samples. When that walk gives up, it falls back to
 * DuracaoPorPacotes, which opens the file with libavformat. For an MP3 stream there it sums the
 * packet durations; for anything else it takes the container's or the stream's duration. Each
 * result goes through LimitarMs, so -1 always means unknown or out of range.
 */
#include "audio/uDuracao.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "comum/uFormato.h"
#include "comum/uMpeg.h"
#include "comum/uTexto.h"

namespace ljsn {

namespace {

// Deleter for unique_ptr; avformat_close_input wants the address of the pointer, so the
// parameter's local copy is passed.
struct TLiberarFormato {
    void operator()(AVFormatContext* AContexto) const { avformat_close_input(&AContexto); }
};
// The same for packets, through av_packet_free.
struct TLiberarPacote {
    void operator()(AVPacket* APacote) const { av_packet_free(&APacote); }
};

// Truncates to whole milliseconds (215999.9 gives 215999); negative values, values above INT32_MAX
// and NaN give -1.
std::int32_t LimitarMs(double AMs) {
    // Written as !(AMs >= 0) so that NaN, which fails every comparison, is also rejected.
    if (!(AMs >= 0) || AMs > std::numeric_limits<std::int32_t>::max()) {
        return -1;
    }
    return static_cast<std::int32_t>(AMs);
}

}  // namespace

namespace {

// An encoder's tag in the first frame (Xing, Info, VBRI): a frame that the
// demuxer reads as a header and never plays.
bool QuadroDeCabecalho(const unsigned char* AQuadro, const TQuadroMpeg& AQ) {
    if (AQ.Camada != 3) {
        return false;
    }
    // Layer III side information length by version and channels.
    const int lado = AQ.Versao == 1 ? (AQ.Mono ? 17 : 32) : (AQ.Mono ? 9 : 17);
    const int xing = 4 + lado;
    // The frame must hold all four tag bytes before they are compared, so memcmp stays inside the
    // frame.
    if (AQ.Tamanho >= xing + 4 && (std::memcmp(AQuadro + xing, "Xing", 4) == 0 ||
                                   std::memcmp(AQuadro + xing, "Info", 4) == 0)) {
        return true;
    }
    // VBRI sits at byte 36 whatever the version or channel count.
    return AQ.Tamanho >= 36 + 4 && std::memcmp(AQuadro + 36, "VBRI", 4) == 0;
}

// Reads a file forwards through a window of its bytes.
class TLeitorSequencial {
  public:
    // The buffer is allocated once at the window size and reused on every refill.
    explicit TLeitorSequencial(int AFd) : FFd(AFd), FBuffer(static_cast<std::size_t>(kJanela)) {}
    // At least AQuantos bytes from AOffset, or nothing at the end of the file.
    const unsigned char* Em(std::int64_t AOffset, std::size_t AQuantos) {
        // A hit needs the whole range [AOffset, AOffset + AQuantos) inside the bytes loaded now.
        // On a miss, the window is reloaded starting at AOffset, so a forward walk rarely misses;
        // a returned pointer is valid only until the next miss.
        if (AOffset < FInicio || AOffset + static_cast<std::int64_t>(AQuantos) > FInicio + FFim) {
            // A request larger than the window could never fit.
            if (static_cast<std::int64_t>(AQuantos) > kJanela) {
                return nullptr;
            }
            FInicio = AOffset;
            FFim = 0;
            // pread may return fewer bytes than asked, so it loops until the window is full, the
            // file ends (0) or a read fails (negative).
            while (FFim < kJanela) {
                const ssize_t n = ::pread(FFd,
                                          FBuffer.data() + FFim,
                                          static_cast<std::size_t>(kJanela - FFim),
                                          FInicio + FFim);
                if (n <= 0) {
                    break;
                }
                FFim += static_cast<std::int64_t>(n);
            }
            // Fewer bytes than asked are left before the end of the file; callers take nullptr as
            // the end.
            if (static_cast<std::int64_t>(AQuantos) > FFim) {
                return nullptr;
            }
        }
        return FBuffer.data() + (AOffset - FInicio);
    }

  private:
    static constexpr std::int64_t kJanela = 256 * 1024;
    int FFd;
    std::vector<unsigned char> FBuffer;
    std::int64_t FInicio = 0;
    std::int64_t FFim = 0;
};

}  // namespace

std::optional<std::int32_t> DuracaoMp3PorQuadros(const std::string& ACaminho) {
    const int fd = ::open(ACaminho.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    // Closes the descriptor on every return path below.
    struct TFechar {
        int Fd;
        ~TFechar() { ::close(Fd); }
    } fechar{fd};
    TLeitorSequencial leitor(fd);
    std::int64_t pos = 0;
    // ID3v2 tags at the start (size in syncsafe bytes, plus an optional footer).
    while (const unsigned char* p = leitor.Em(pos, 10)) {
        if (std::memcmp(p, "ID3", 3) != 0) {
            break;
        }
        // Several tags in a row are skipped one after another; a tag whose size cannot be read
        // fails the whole count.
        const auto tamanho = TamanhoId3v2(p);
        if (!tamanho) {
            return std::nullopt;
        }
        pos += *tamanho;
    }
    // The first frame fixes the sample rate and layer that every later frame must match.
    std::int64_t amostras = 0;
    int taxa = 0;
    int camada = 0;
    int quadros = 0;
    for (;;) {
        const unsigned char* p = leitor.Em(pos, 4);
        if (p == nullptr) {
            // The end, exactly after a whole frame (or 1 to 3 stray bytes).
            break;
        }
        const auto q = LerCabecalhoMpeg(p);
        if (!q) {
            // Only the tags that end a file may follow the last frame.
            const unsigned char* fim = leitor.Em(pos, 8);
            const bool id3v1 = std::memcmp(p, "TAG", 3) == 0;
            const bool ape = fim != nullptr && std::memcmp(fim, "APETAGEX", 8) == 0;
            const bool lyrics = fim != nullptr && std::memcmp(fim, "LYRICSBE", 8) == 0;
            // A trailing tag is accepted only after at least one frame; any other junk makes the
            // file go to FFmpeg.
            if (quadros > 0 && (id3v1 || ape || lyrics)) {
                break;
            }
            return std::nullopt;
        }
        // A change of rate or layer means a false sync. A size under 4 would not carry pos past
        // the header, so the loop could not advance.
        if ((taxa != 0 && (q->Taxa != taxa || q->Camada != camada)) || q->Tamanho < 4) {
            return std::nullopt;
        }
        taxa = q->Taxa;
        camada = q->Camada;
        const unsigned char* quadro = leitor.Em(pos, static_cast<std::size_t>(q->Tamanho));
        if (quadro == nullptr) {
            return std::nullopt;  // a cut last frame: the demuxer decides what it counts
        }
        // Only the very first frame can be an encoder's tag frame; its samples are left out.
        if (quadros > 0 || !QuadroDeCabecalho(quadro, *q)) {
            amostras += q->Amostras;
        }
        ++quadros;
        pos += q->Tamanho;
    }
    if (amostras <= 0 || taxa <= 0) {
        return std::nullopt;
    }
    // Example: 10000 frames of 1152 samples at 44100 Hz give 11,520,000 × 1000 / 44100 =
    // 261224.49, so 261224 ms.
    return LimitarMs(static_cast<double>(amostras) * 1000.0 / taxa);
}

std::int32_t DuracaoMidia(const std::string& ACaminho) {
    // The extension is compared without regard to case; a name shorter than four characters
    // compares as "" and goes straight to FFmpeg.
    if (IguaisSemCaixa(ACaminho.size() >= 4 ? ACaminho.substr(ACaminho.size() - 4) : "", ".mp3")) {
        if (const auto ms = DuracaoMp3PorQuadros(ACaminho)) {
            return *ms;
        }
    }
    return DuracaoPorPacotes(ACaminho);
}

std::int32_t DuracaoPorPacotes(const std::string& ACaminho) {
    static std::once_flag silenciar;
    // call_once silences FFmpeg's logging once per process, even when several threads get here
    // together.
    std::call_once(silenciar, [] { av_log_set_level(AV_LOG_QUIET); });

    AVFormatContext* bruto = nullptr;
    if (avformat_open_input(&bruto, ACaminho.c_str(), nullptr, nullptr) < 0) {
        return -1;
    }
    std::unique_ptr<AVFormatContext, TLiberarFormato> formato(bruto);
    if (avformat_find_stream_info(formato.get(), nullptr) < 0) {
        return -1;
    }
    // The best audio stream's index, or negative when the file has no audio.
    const int indice = av_find_best_stream(formato.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (indice < 0) {
        return -1;
    }
    const AVStream* fluxo = formato->streams[indice];
    // Only an MP3 stream read by the raw mp3 demuxer is counted; MP3 audio inside another
    // container uses the container's duration.
    const bool mp3 = fluxo->codecpar->codec_id == AV_CODEC_ID_MP3 &&
                     std::string_view(formato->iformat->name) == "mp3";
    if (mp3) {
        // The container guesses an MP3's length from its first frames or a
        // header; counting the packets is exact and still cheap (no decoding).
        std::unique_ptr<AVPacket, TLiberarPacote> pacote(av_packet_alloc());
        if (!pacote) {
            return -1;
        }
        std::int64_t soma = 0;
        while (av_read_frame(formato.get(), pacote.get()) >= 0) {
            if (pacote->stream_index == indice && pacote->duration > 0) {
                soma += pacote->duration;
            }
            // Each packet is unreferenced before av_read_frame reuses it, or its buffers would
            // pile up.
            av_packet_unref(pacote.get());
        }
        if (soma > 0) {
            // Durations are in the stream's time_base: with 1/44100, a sum of 441000 is 10 s, so
            // 10000 ms.
            return LimitarMs(static_cast<double>(soma) * av_q2d(fluxo->time_base) * 1000.0);
        }
        return -1;
    }
    if (formato->duration != AV_NOPTS_VALUE && formato->duration > 0) {
        // The container duration is in AV_TIME_BASE units (microseconds), so 215,000,000 gives
        // 215000 ms.
        return LimitarMs(static_cast<double>(formato->duration) / (AV_TIME_BASE / 1000));
    }
    if (fluxo->duration != AV_NOPTS_VALUE && fluxo->duration > 0) {
        return LimitarMs(static_cast<double>(fluxo->duration) * av_q2d(fluxo->time_base) * 1000.0);
    }
    return -1;
}

}  // namespace ljsn
