/*
 * Saves the settings and keeps the last failure in FErro, whose emptiness is the ok-or-failed
 * state. Only the first failure of a run is logged. The first success after it is logged and
 * clears the state.
 */
#include "programa/uSalvamento.h"

#include <exception>

#include "plataforma/uLog.h"

namespace ljsn {

bool TSalvamento::Salvar() {
    try {
        FConfig.Salvar();
    } catch (const std::exception& e) {
        if (FErro.empty()) {
            GravarLogFmt("ERRO",
                         "configuracoes nao salvas: %s (nova tentativa a cada minuto)",
                         std::string(e.what()));
        }
        FErro = e.what();
        // An exception with an empty what() must still mark the failure, since an empty FErro
        // reads as success.
        if (FErro.empty()) {
            FErro = "erro desconhecido";
        }
        return false;
    }
    if (!FErro.empty()) {
        GravarLog("CONFIG", "configuracoes salvas (a falha anterior passou)");
        FErro.clear();
    }
    return true;
}

void TSalvamento::TentarSePendente() {
    if (Falhou()) {
        Salvar();
    }
}

}  // namespace ljsn
