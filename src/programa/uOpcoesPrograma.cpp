/*
 * Builds the programme's options from the command line, the reason a run folder was avoided, the
 * executable's path and three LJSN_ environment variables.
 */
#include <cstdlib>
#include <filesystem>

#include "programa/uControle.h"

namespace ljsn {

TOpcoesPrograma OpcoesDoAmbiente(TLinhaComando ALinha, std::string AMotivoPastaExecucao) {
    TOpcoesPrograma r;
    r.Linha = std::move(ALinha);
    r.MotivoPastaExecucao = std::move(AMotivoPastaExecucao);
    std::error_code erro;
    // With the error_code overload a failed read gives an empty path instead of throwing.
    r.CaminhoExecutavel = std::filesystem::read_symlink("/proc/self/exe", erro).string();
    // NOLINTBEGIN(concurrency-mt-unsafe): before any thread
    if (const char* relogio = std::getenv("LJSN_RELOGIO")) {
        r.ValorRelogio = relogio;
    }
    if (const char* historico = std::getenv("LJSN_HISTORICO")) {
        // Only the exact value "0" turns the history off; any other value sets it on.
        r.SemHistorico = std::string(historico) == "0";
    }
    if (const char* sincronia = std::getenv("LJSN_RELOGIO_SINCRONIZADO")) {
        r.RelogioSincronizado = [valor = std::string(sincronia)] { return valor != "0"; };
    }
    // NOLINTEND(concurrency-mt-unsafe)
    return r;
}

}  // namespace ljsn
