#include "programa/uPrincipal.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <typeinfo>
#include <utility>

#include <cxxabi.h>

#include "audio/uDuracao.h"
#include "comum/uArquivoTexto.h"
#include "comum/uTexto.h"
#include "falas/uFrases.h"
#include "locutor/uVozEdge.h"
#include "plataforma/uLog.h"
#include "plataforma/uPastas.h"
#include "plataforma/uServico.h"
#include "programa/uComandosJson.h"

namespace ljsn {

namespace {

std::string NomeDoTipo(const std::exception& AErro) {
    const char* bruto = typeid(AErro).name();
    int estado = 0;
    std::unique_ptr<char, void (*)(void*)> nome(
        abi::__cxa_demangle(bruto, nullptr, nullptr, &estado), std::free);
    return (estado == 0 && nome) ? std::string(nome.get()) : std::string(bruto);
}

}  // namespace

double CalcularDeslocamentoRelogio(const std::string& AValor, double AAgoraSistema) {
    const std::size_t doisPontos = AValor.find(':');
    if (doisPontos == std::string::npos) {
        return 0;
    }
    const int hora = std::clamp(LerInteiroOu(AValor.substr(0, doisPontos), 0), 0, 23);
    // "H:MM" has two parts; anything after a second ":" is not the minute.
    const std::string resto = AValor.substr(doisPontos + 1);
    const int minuto = std::clamp(LerInteiroOu(resto.substr(0, resto.find(':')), 0), 0, 59);
    return SoData(AAgoraSistema) + CodificarHora(hora, minuto) - AAgoraSistema;
}

TPrograma::TPrograma(TRelogio& ARelogio,
                     TFilaPrincipal& AFila,
                     IVisao& AVisao,
                     IDispositivoMidia& ADispositivo,
                     IFabricaVoz& AFabricaVoz,
                     TOpcoesPrograma AOpcoes)
    : FDep{ARelogio, AFila, AVisao, ADispositivo, AFabricaVoz},
      FSonda(ADispositivo),
      FOpcoes(std::move(AOpcoes)),
      FGuardas(ARelogio),
      FRegras(AFila) {
    FLigacao = std::make_unique<TLigacaoRede>(
        TLigacaoRede::TLigacoes{*this,
                                FDep.Fila,
                                [this] { return FVeiculacoes && FVeiculacoes->PropagandaNoAr(); },
                                [this] { RecarregarListas(); },
                                FOpcoes.SegundosDownloadLento});
}

void TPrograma::Iniciar() {
    VERIFICAR_OU(FDono.NaThreadDona() && !FExec.Iniciado) {
        return;
    }
    FExec.Iniciado = true;
    // Seeded from the clock, once.
    FFilaProg = TFilaProgramacao(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    FExec.DeslocamentoRelogio =
        CalcularDeslocamentoRelogio(FOpcoes.ValorRelogio, FDep.Relogio.Agora());
    FLeitorTags = std::make_unique<TLeitorTags>(
        FDep.Fila, [this](const std::string& AArquivo, const TTagsAudio& ATags) {
            if (FVeiculacoes) {
                FVeiculacoes->Etiquetar(AArquivo, ATags);
            }
            FMostrado.Info = LinhaInfo(ATags, NomeExibicao(AArquivo));
            FDep.Visao.MostrarTags(ATags, FMostrado.Info);
        });
    FCelular = std::make_unique<TControleRemoto>(FDep.Fila, FDep.Relogio);
    FCelular->DefinirOnComando([this](const std::string& AAcao, const TJson& ADados) {
        return ExecutarComando(*this, AAcao, ADados);
    });

    InstalarRelatorDeFalhas();
    LimparLogsAntigos();
    GravarLogFmt("INICIO",
                 "%s %s aberto em %s%s",
                 kNomePrograma,
                 kVersaoPrograma,
                 FOpcoes.CaminhoExecutavel,
                 FOpcoes.Linha.Argumentos);
    if (!FOpcoes.MotivoPastaExecucao.empty()) {
        GravarLogFmt(
            "INICIO", "pasta de execucao insegura, evitada: %s", FOpcoes.MotivoPastaExecucao);
    }
    // Copies left half-written by a process killed in the middle of a save;
    // only one programme runs on a data folder, so none is being written now.
    for (const char* nome :
         {"config.ini", "mensagens.txt", "chamadas.txt", "volumes.ini", "reproducao.ini"}) {
        RemoverTemporariosDe(PastaDados() + nome);
    }
    FLocutor = std::make_unique<TLocutor>(FDep.FabricaVoz, FDep.Relogio);
    FVolumeAuto =
        std::make_unique<TVolumeAuto>(nullptr,
                                      [vivo = std::weak_ptr<TPrograma*>(FVivo), &fila = FDep.Fila](
                                          const std::string& AArquivo, double ALoudness) {
                                          fila.Postar([vivo, AArquivo, ALoudness] {
                                              if (auto p = vivo.lock(); p && *p != nullptr) {
                                                  (*p)->GanhoMedido(AArquivo, ALoudness);
                                              }
                                          });
                                      });

    std::error_code erro;
    FExec.PrimeiraExecucao = !std::filesystem::exists(TConfiguracoes::CaminhoConfig(), erro);
    FConfig = std::make_unique<TConfiguracoes>();
    TConversoresConfig conversores;
    conversores.Mensagens = [](const std::string& ATexto) {
        return ConverterMarcadoresAntigos(ATexto);
    };
    conversores.Voz = [](const std::string& ANome) { return TVozEdge::NomeAtual(ANome); };
    FConfig->Carregar(conversores);
    FSalvamento = std::make_unique<TSalvamento>(*FConfig);
    IniciarHistorico();
    CarregarAgenda();
    FNiveis = std::make_unique<TNiveis>(FDep.Relogio, FDep.Dispositivo, *FConfig);
    FDuracoes = std::make_unique<TLeitorDuracoes>(
        FDep.Fila,
        [](const std::string& AArquivo) { return DuracaoMidia(AArquivo); },
        [this](bool AMusicas) { DuracoesLidas(AMusicas); });
    FBuscaClima = std::make_unique<TBuscaClima>(FDep.Relogio, FDep.Fila, *FConfig);
    FBuscaNoticias = std::make_unique<TBuscaNoticias>(FDep.Relogio, FDep.Fila, *FConfig);
    FBuscaNoticias->DefinirAoConcluir([this] { AtualizarStatus(); });
    FNiveis->DefinirVolume(std::clamp(FConfig->Volume, 0, 100));
    AplicarConfiguracoes();

    // The phones are served before the folders are listed: a huge or stalled
    // folder must not keep them out. The first listing's answer logs the
    // counts, then runs the command line's switch and the first play.
    if (FConfig->PinRecusado) {
        GerarPinSeFaltar();  // saves it and starts the server
    }
    AtualizarControleRemoto();
    AtualizarRede();
    FListador = std::make_unique<TListador>(
        FDep.Fila, [this](TListasLidas AListas) { ListasLidas(std::move(AListas)); });
    PedirListas(false);
    FRodizio.AdiantarDatas(FConfig->DatasMinutos / 2);
    FBuscaClima->AtualizarClima();
    FBuscaNoticias->AtualizarNoticias();
    ConferirRelogio();
    AtualizarStatus();
    FArranque.AcaoInicial = FOpcoes.Linha.Comando;
    FArranque.AutoTocar = FConfig->TocarAoIniciar;
    FArranque.Retomar = MusicaParaRetomar();
    Tick();
}

void TPrograma::TocarOuPausar() {
    if (FNiveis->Atual().Estado() == TEstadoPlayer::epTocando || Bloco().NoAr || Bloco().Pausado) {
        Pausar();
    } else {
        Tocar();
    }
}

void TPrograma::ExecutarAcao(int AAcao) {
    struct TVolta {
        std::string& Origem;
        ~TVolta() { Origem = kOrigemJanela; }
    } volta{FExec.Origem};
    switch (AAcao) {
        case 1:
            TocarOuPausar();
            break;
        case 2:
            Proxima();
            break;
        case 3: {
            const TDataHora d = DecodificarDataHora(Agora());
            AnunciarHoraCerta(d.Hora, d.Minuto, TOrigemFala::ofPessoa);
            break;
        }
        default:
            break;
    }
}

TPrograma::~TPrograma() {
    if (!FExec.Iniciado) {
        return;
    }
    *FVivo = nullptr;
    FVeiculacoes->AguardarSemeador();
    // The settings first: nothing below may cost them.
    FConfig->Volume = FNiveis->Volume();
    FSalvamento->Salvar();
    // What is on air when the program closes was stopped; the ledger writes
    // what waits before it closes.
    FLocutor->DefinirAoFalar(nullptr);
    // Says "offline" to the office before the ledger closes.
    FLigacao->Parar();
    FVeiculacoes->FecharTudo(kFimParada);
    FHistorico.reset();
    // A clean stop: the next start does not resume as after a crash.
    FMarca.Encerrar();
    if (FOpcoes.AoConcluirParadaDuravel) {
        FOpcoes.AoConcluirParadaDuravel();
    }
    // The durations readers stop after the file each is on.
    FDuracoes.reset();
    // Downloads under way are abandoned; their results would find no one.
    FListador.reset();
    FBuscaClima.reset();
    FLeitorTags.reset();
    FCelular.reset();
    FNiveis.reset();
    FVolumeAuto.reset();
    FLocutor.reset();
    FBuscaNoticias.reset();
    // The bridge (and its browser) lives outside the programme's tree.
    TVozEdge::Finalizar();
    // The last line: whatever the shutdown had to say came before it.
    EscreverFim("programa fechado");
}

void TPrograma::IniciarHistorico() {
    if (!FOpcoes.SemHistorico) {
        THistorico::TOpcoes opcoes;
        opcoes.Arquivo = CaminhoHistorico();
        opcoes.DiasGuardados = FConfig->DiasGuardados;
        FHistorico = std::make_unique<THistorico>(std::move(opcoes));
        // Opens the file now: rows a crash left open are closed before this
        // run's first heartbeat.
        FHistorico->Pulsar(Agora());
    }
    FVeiculacoes = std::make_unique<TVeiculacoes>(FHistorico.get(), [this] { return Agora(); });
    if (FHistorico) {
        // Today's plays count towards the schedules' maxima after a restart.
        FVeiculacoes->SemearDoHistorico(SoData(Agora()) - 1.0 / 24.0, FDep.Fila);
    }
    FLocutor->DefinirAoFalar([this](const TLocutor::TEventoFala& AEvento) {
        if (!AEvento.Inicio) {
            FVeiculacoes->FalaTerminou(AEvento.Completa);
            return;
        }
        TVeiculacao v;
        v.Tipo = TipoVeiculacaoFala(AEvento.Tipo, AEvento.Etiqueta);
        v.Arquivo = AEvento.Texto;
        v.Inicio = Agora();
        if (ComecaCom(AEvento.Etiqueta, kEtiquetaCampanha)) {
            v.Campanha = AEvento.Etiqueta.substr(std::string_view(kEtiquetaCampanha).size());
        }
        v.Volume = FLocutor->Volume(AEvento.Tipo);
        FVeiculacoes->FalaComecou(std::move(v));
    });
}

void TPrograma::AplicarConfiguracoes() {
    FLocutor->DefinirNomeVoz(FConfig->Voz);
    FLocutor->DefinirVelocidade(FConfig->VelocidadeVoz);
    FLocutor->DefinirTom(FConfig->TomVoz);
    for (std::size_t i = 0; i < kTiposFala; ++i) {
        FLocutor->DefinirVolume(static_cast<TTipoFala>(i), FConfig->VolumesFala[i]);
    }
    FLocutor->DefinirVolumeFundo(FConfig->VolumeFundo);
    // A device named on the command line wins over the settings.
    if (FOpcoes.Saida != nullptr && FOpcoes.Linha.DispositivoAudio.empty()) {
        FOpcoes.Saida->EscolherDispositivo(FConfig->DispositivoSaida);
    }
}

double TPrograma::Agora() const {
    return FDep.Relogio.Agora() + FExec.DeslocamentoRelogio;
}

void TPrograma::Tick() {
    Protegido([this] { ExecutarTick(); });
}

void TPrograma::ExecutarTick() {
    const double agora = Agora();
    FDep.Visao.MostrarRelogio(FormatarHoraMinutoSegundo(agora), FormatarDataPorExtenso(agora));
    VerificarMinuto();
    FLigacao->Tick();
    SalvarVolumeSePendente();

    TocarAoComecar();

    if (!EstaTocando()) {
        FLocutor->DescartarAutomaticas();
    }
    // Stopped for a while, the natural voice's browser rests; playing
    // again wakes it ahead of the next announcement.
    if (FGuardas.Repousar(EstaTocando())) {
        FLocutor->Repousar();
    } else if (FGuardas.Despertar()) {
        FLocutor->Despertar();
    }
    FLocutor->Processar(static_cast<int>(kIntervaloTickMs));
    AtualizarNiveis(FLocutor->Fator());
    if (!FLocutor->TextoAtual().empty()) {
        FDep.Visao.MostrarLocutor(
            FLocutor->TextoAtual(), !FLocutor->UltimoErro().empty(), FLocutor->UltimoErro());
    } else {
        FDep.Visao.MostrarLocutor(std::string(), false, FLocutor->UltimoErro());
    }
    if (FExec.PararAposLocutor && !FLocutor->Ativo()) {
        FExec.PararAposLocutor = false;
        FExec.Fechando = true;
        Parar();
        FExec.Fechando = false;
        FMarca.Parado(true);  // the closing stop ends the day: a restart stays quiet
    }

    VigiarSilencio();
    VigiarReproducao();
    FVeiculacoes->Acompanhar();
    if (FHistorico) {
        FHistorico->Pulsar(Agora());
    }

    AnteciparProxima();
    // The end of the current item.
    TPlayer& player = FNiveis->Atual();
    if (FExec.EmReproducao && player.Estado() == TEstadoPlayer::epParado && !Bloco().Pausado) {
        if (const std::string erro = player.ErroLeitura();
            !erro.empty() && FGuardas.RegistrarFalha(player.Arquivo())) {
            // A damaged file ends like any other, but the shop should know.
            const auto espaco = erro.find(' ');
            GravarLogFmt("ERRO",
                         "leitura interrompida em %s: %s | %s",
                         FormatarDuracao(LerInteiroOu(erro.substr(0, espaco), 0)),
                         espaco == std::string::npos ? erro : erro.substr(espaco + 1),
                         player.Arquivo());
        }
        if (!Bloco().NoAr) {
            if (!FGuardas.EsperandoMusicas()) {
                TocarProxima();
                // An item skipped for stalling ahead: the one after it at
                // once, with no gap.
                for (int i = 0; i < 3 && FSonda.PulouTravado() && !Bloco().NoAr &&
                                FNiveis->Atual().Estado() == TEstadoPlayer::epParado;
                     ++i) {
                    TocarProxima();
                }
            } else if (FGuardas.TentarDeNovo()) {
                // Songs failed in a row: the folder is looked at again (on
                // the worker) and one song tried, not the list at tick speed.
                PedirListas(true);
            }
        } else {
            EncerrarNoticiasSeAcabou();
        }
    } else {
        FMostrado.Duracao = player.Duracao();
        FMostrado.Posicao = player.Posicao();
        FDep.Visao.MostrarTempos(FMostrado.Posicao, FMostrado.Duracao);
    }
    FDuracoes->Recolher();
}

std::string TPrograma::MusicaParaRetomar() const {
    const auto marca = TMarcaReproducao::Ler();
    if (!marca || marca->Encerrado || marca->Situacao != TMarcaReproducao::TSituacao::tsTocando ||
        marca->Musica.empty()) {
        return {};
    }
    // Past the closing stop the shop is closed: no music until someone asks.
    const int fechamento = FConfig->MinutoFechamento();
    const TDataHora agora = DecodificarDataHora(FDep.Relogio.Agora());
    if (FConfig->AvisoFechamento && FConfig->PararNoFechamento && fechamento != -1 &&
        agora.Hora * 60 + agora.Minuto >= fechamento) {
        GravarLog("INICIO",
                  "o programa parou de forma inesperada, mas a loja ja fechou: nao retoma");
        return {};
    }
    return marca->Musica;
}

void TPrograma::TocarAoComecar() {
    if (!FArranque.ListasProntas) {
        return;
    }
    const auto& musicas = FFilaProg.Musicas();
    if (!FArranque.Retomar.empty()) {
        const std::string musica = std::exchange(FArranque.Retomar, std::string());
        FArranque.AutoTocar = false;
        const auto it = std::find(musicas.begin(), musicas.end(), musica);
        if (!FExec.EmReproducao && !musicas.empty()) {
            GravarLogFmt("INICIO",
                         "o programa parou de forma inesperada: retomando %s",
                         it != musicas.end() ? NomeExibicao(musica) : std::string("a programacao"));
            if (it != musicas.end()) {
                TocarMusica(static_cast<int>(it - musicas.begin()));
            } else {
                Tocar();
            }
        }
        return;
    }
    if (FArranque.AutoTocar) {
        FArranque.AutoTocar = false;
        if (!musicas.empty() && !FExec.EmReproducao) {
            Tocar();
        }
    }
}

void TPrograma::Protegido(const std::function<void()>& AAcao) {
    try {
        AAcao();
    } catch (const std::exception& e) {
        RegistrarErro(e);
    }
}

void TPrograma::RegistrarErro(const std::exception& AErro) {
    GravarLogFmt("ERRO", "%s: %s", NomeDoTipo(AErro), AErro.what());
    FDep.Visao.MostrarErro(AErro.what());
}

void TPrograma::DefinirVolume(int AVolume) {
    const int volume = std::clamp(AVolume, 0, 100);
    FGuardas.VolumeMudou(volume != FNiveis->Volume());
    FNiveis->DefinirVolume(volume);
}

void TPrograma::SalvarVolumeSePendente() {
    if (!FGuardas.SalvarVolumeAgora()) {
        return;
    }
    FConfig->Volume = FNiveis->Volume();
    FSalvamento->Salvar();
}

void TPrograma::VigiarReproducao() {
    const auto tocando = [](TPlayer* AP) {
        return AP != nullptr && AP->Estado() == TEstadoPlayer::epTocando && AP->Posicao() > 0;
    };
    const auto noAr = FNiveis->NoAr();
    if (FGuardas.Vigiar(tocando(noAr[0]) || tocando(noAr[1]), EstaTocando() && !Bloco().NoAr)) {
        RegistrarEspera();
    }
    if (FGuardas.Voltou()) {
        GravarLog("INICIO", "as musicas voltaram a abrir: a programacao continua");
    }
}

void TPrograma::VigiarSilencio() {
    // The mixer's peak since the last tick; a device that cannot tell says
    // nothing and is never judged.
    const auto resposta = FDep.Dispositivo.Enviar("status saida level");
    const bool vigiar =
        EstaTocando() && !Bloco().NoAr && FNiveis->Atual().Estado() == TEstadoPlayer::epTocando;
    if (!FGuardas.Silencio(resposta ? std::optional<int>(LerInteiroOu(*resposta, 0)) : std::nullopt,
                           vigiar,
                           FConfig->SilencioMaximo,
                           kIntervaloTickMs)) {
        return;
    }
    GravarLogFmt("SILENCIO",
                 "%d s sem som: pulando %s",
                 FConfig->SilencioMaximo,
                 std::filesystem::path(FNiveis->Atual().Arquivo()).filename().string());
    FExec.Origem = kOrigemSilencio;
    Proxima();
}

}  // namespace ljsn
