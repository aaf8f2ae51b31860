#pragma once

#include <string>

#include "comum/uJson.h"
#include "programa/uControle.h"

namespace ljsn {

// The phone's and the quick controls' JSON, turned into typed calls on the
// control surface and back: "estado" and "comando" give the state report,
// any other action gives empty. Refusals throw TErroComando.
// AOrigem: who sends it (the ledger's "pulada (...)").
std::string ExecutarComando(IControle& AControle,
                            const std::string& AAcao,
                            const TJson& ADados,
                            const std::string& AOrigem = kOrigemCelular);

// "hoje": what went on air today, latest first (at most kMaxLinhasHoje),
// and each advertisement's plays today and schedule.
inline constexpr std::size_t kMaxLinhasHoje = 300;
std::string MontarHoje(const IControle& AControle);

// The state report; ACompleto adds the quick-call models, AMensagem (when
// not empty) the outcome of the command just run.
std::string MontarEstado(const IControle& AControle, bool ACompleto, const std::string& AMensagem);

}  // namespace ljsn
