#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cadeia/loja/uBaixador.h"
#include "comum/uJson.h"
#include "veiculacao/uAgenda.h"

namespace ljsn {

// An agenda from the office, checked whole: nothing of it is applied unless
// every part reads.
struct TDocumentoAgenda {
    TAgenda Agenda;
    // The shop's messages to replace (none: they stay).
    std::optional<std::vector<std::string>> Mensagens;
    // Advertisement files to fetch into the advertisements folder.
    std::vector<TArquivoRede> Arquivos;
    // When the office sent it (its milliseconds), if stamped.
    std::optional<std::int64_t> Enviada;
};

// The checked document, or why it is refused (a sentence for the office).
std::variant<TDocumentoAgenda, std::string> InterpretarDocumentoAgenda(const TJson& APedido);

// Whether a stamp from the office can be trusted against this shop's clock
// (AAgoraMs, Unix milliseconds): more than a day ahead is refused, so a
// wrong clock at the office cannot block every later agenda. Empty: fine.
std::string ConferirCarimboAgenda(std::int64_t AEnviada, std::int64_t AAgoraMs);

}  // namespace ljsn
