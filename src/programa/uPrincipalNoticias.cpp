// The news block: when it is due, starting it, reading it and its end.
#include <algorithm>

#include "plataforma/uLog.h"
#include "programa/uPrincipal.h"

namespace ljsn {

std::vector<TNoticia> TPrograma::NoticiasParaLer() const {
    return FBuscaNoticias ? FBuscaNoticias->NoticiasParaLer() : std::vector<TNoticia>();
}

bool TPrograma::NoticiasProntas() const {
    return FFilaProg.NoticiasDevidas(*FConfig) && !NoticiasParaLer().empty();
}

bool TPrograma::IniciarNoticias() {
    const std::vector<TNoticia> lista = NoticiasParaLer();
    if (lista.empty()) {
        return false;
    }
    // The music stops (it is not paused); the block is the item on air.
    FNiveis->EncerrarSaida();
    FNiveis->Atual().Parar();
    FFilaProg.ZerarNoticias();
    FFilaProg.NadaNoAr();
    Bloco().NoAr = true;
    FExec.EmReproducao = true;

    FLocutor->Anunciar(kAberturaNoticias, TTipoFala::tfNoticia);
    const std::size_t quantas =
        std::min(static_cast<std::size_t>(std::max(FConfig->NoticiasQuantidade, 0)), lista.size());
    for (std::size_t i = 0; i < quantas; ++i) {
        const TNoticia& n = lista[i];
        if (!FLocutor->Anunciar(TextoNoticia(n, FConfig->NoticiasResumo), TTipoFala::tfNoticia)) {
            continue;
        }
        GravarLog("NOTICIAS",
                  (FBuscaNoticias->FoiLida(n.Link) ? "relendo (as novas acabaram): " : "lendo: ") +
                      n.Titulo);
        // Read once queued, even if the block is interrupted later.
        FBuscaNoticias->MarcarLida(n.Link);
    }
    FLocutor->Anunciar(kFechoNoticias, TTipoFala::tfNoticia);
    // The music is silent already: nothing to lower before the first text.
    FLocutor->SemDescida();
    FBuscaNoticias->BuscarSeAcabaram();

    FMostrado.Posicao = 0;
    FMostrado.Duracao = 0;
    FMostrado.Info.clear();
    FLeitorTags->Esquecer();
    DefinirTitulo(kLegendaNoticias);
    FDep.Visao.MostrarCapa(std::string(), kGlifoNoticias);
    FDep.Visao.MostrarTemposVazios();
    AtualizarTipo();
    FDep.Visao.AtualizarLista();
    AtualizarStatus();
    return true;
}

void TPrograma::InterromperNoticias() {
    if (Bloco().NoAr) {
        Bloco().NoAr = false;
        FLocutor->Cancelar();
    }
}

void TPrograma::EncerrarNoticiasSeAcabou() {
    if (FLocutor->Ocupado()) {
        return;
    }
    Bloco().NoAr = false;
    GravarLog("NOTICIAS", "fim da leitura");
    if (FConfig->TransicaoSegundos > 0) {
        IniciarEntrada();
    }
    TocarProxima();
}

}  // namespace ljsn
