#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ljsn {

// The command-string interface the player is written against: "open", "set",
// "status", "play", "pause", "resume", "stop", "close", "seek", "setaudio" on
// named aliases. No value means the command failed; an empty text is success
// without a reply.
class IDispositivoMidia {
  public:
    virtual ~IDispositivoMidia() = default;
    // Main thread.
    virtual std::optional<std::string> Enviar(std::string_view AComando) = 0;
    // Main thread: true when "open" returns before a slow file has opened
    // ("status ALIAS ready" then tells when it has), so a file can be
    // opened ahead of its turn without holding the caller.
    virtual bool AbreEmSegundoPlano() const { return false; }
};

}  // namespace ljsn
