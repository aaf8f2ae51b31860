/*
 * Builds and runs the main window of a shop music player: it lays out the header, the now-playing
 * panel, the transport and volume controls, the announcer row and the song list, then forwards
 * clicks, the tray menu and another copy's requests to the programme object. The window creates
 * that programme in Iniciar through the injected factory and becomes its IVisao, so the programme
 * pushes the clock, titles, times, cover, tags, status and announcer text back through the
 * Mostrar* methods. A QTimer drives the programme's Tick, and each tick and most commands end by
 * refreshing the tray menu and tooltip. The constructor only builds widgets; Iniciar must run
 * before any input or tick, because almost every handler dereferences FPrograma. Closing either
 * hides the window to the tray or quits, and the quick-controls widget is created on first show
 * and hands its position back to the settings.
 */
#include "janelas/uFrmPrincipal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QUrl>

#include <QtConcurrent/QtConcurrentRun>

#include "comum/uTexto.h"
#include "janelas/uAjuda.h"
#include "janelas/uAparencia.h"
#include "janelas/uFrmChamadas.h"
#include "janelas/uFrmConfig.h"
#include "janelas/uFrmRelatorio.h"
#include "janelas/uNovidades.h"
#include "janelas/uTemas.h"
#include "plataforma/uLog.h"
#include "plataforma/uPastas.h"
#include "programa/uComandosRapidos.h"

namespace ljsn {

namespace {

// Converts UTF-8 std::string text from the programme into QString for the widgets.
QString Q(const std::string& ATexto) {
    return QString::fromStdString(ATexto);
}

// Labels use plain text so song titles or tags holding '<' are never read as rich text.
QLabel* Rotulo(QWidget* APai, const QString& ATexto, const QFont& AFonte) {
    auto* r = new QLabel(ATexto, APai);
    r->setTextFormat(Qt::PlainText);
    r->setFont(AFonte);
    return r;
}

// Tool buttons show one character of the icon font at 21 pt as their face. The tooltip carries the
// readable name.
QToolButton* BotaoGlifo(QWidget* APai, char32_t AGlifo, const QString& ADica) {
    auto* b = new QToolButton(APai);
    b->setFont(FonteIcones(21));
    b->setText(Glifo(AGlifo));
    b->setToolTip(ADica);
    b->setAutoRaise(false);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// QLabel draws its text with the WindowText role, so changing that single palette entry recolours
// the label without touching the theme.
void Colorir(QWidget* AWidget, const QColor& ACor) {
    QPalette p = AWidget->palette();
    p.setColor(QPalette::WindowText, ACor);
    AWidget->setPalette(p);
}

}  // namespace

// FPrograma stays empty here; it is created in Iniciar, after the widgets exist to receive its
// first updates.
TfrmPrincipal::TfrmPrincipal(TDependencias ADependencias, TOpcoesPrograma AOpcoes)
    : FDep(std::move(ADependencias)), FOpcoes(std::move(AOpcoes)) {
    setWindowTitle(QStringLiteral("%1 %2").arg(kNomePrograma, kVersaoPrograma));
    setWindowIcon(IconePrograma());
    setFont(FonteTexto(13));
    setMinimumSize(640, 560);
    resize(960, 680);
    CriarControles();
}

// Order matters: the timer stops first so no tick runs mid-teardown, the widget's place is saved
// while the programme still exists, and the widget goes before the programme it calls.
TfrmPrincipal::~TfrmPrincipal() {
    FTimer.stop();
    if (FWidget && FWidget->isVisible() && FPrograma) {
        GuardarPosicaoWidget();
    }
    // It calls the programme: gone before it.
    FWidget.reset();
    if (FBandeja != nullptr) {
        FBandeja->hide();
    }
    // The programme saves the settings and logs "FIM" as it goes.
    FPrograma.reset();
}

void TfrmPrincipal::CriarControles() {
    auto* centro = new QWidget(this);
    setCentralWidget(centro);
    // F1: the shop's guide.
    auto* ajuda = new QShortcut(QKeySequence::HelpContents, this);
    connect(ajuda, &QShortcut::activated, this, [this] { TfrmAjuda::Mostrar(this); });

    FCabecalho = new QWidget(centro);
    FLogo = new QLabel(FCabecalho);
    FLogo->setPixmap(IconePrograma().pixmap(48, 48));
    FLogo->setAlignment(Qt::AlignCenter);
    FTitulo = Rotulo(FCabecalho, QStringLiteral("Loja Sonorante"), FonteTexto(27, QFont::DemiBold));
    FSubtitulo = Rotulo(
        FCabecalho, QStringLiteral("Música, propaganda e locução automática"), FonteTexto(13));
    FRelogio = Rotulo(FCabecalho, QStringLiteral("00:00:00"), FonteTexto(37, QFont::Light));
    FRelogio->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FData = Rotulo(FCabecalho, QStringLiteral("-"), FonteTexto(13));
    FData->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    FPainelTocando = new QWidget(centro);
    FCapa = new TCaixaCapa(FPainelTocando);
    FTipo = Rotulo(FPainelTocando, QStringLiteral("●  PARADO"), FonteTexto(12, QFont::Bold));
    FTocando = new TRotuloReticente(FPainelTocando);
    FTocando->setFont(FonteTexto(29, QFont::DemiBold));
    FTocando->DefinirTexto(QStringLiteral("Pronto para tocar"));
    FInfo = new TRotuloReticente(FPainelTocando);
    FInfo->setFont(FonteTexto(15));
    FProgresso = new TBarraProgresso(FPainelTocando);
    // Dragging the progress bar seeks; Protegido wraps the call so a failed seek goes through the
    // programme's error path instead of escaping the mouse handler.
    FProgresso->AoPosicionar = [this](int AMs) {
        FPrograma->Protegido([&] { FPrograma->Posicionar(AMs); });
    };
    FTempo = Rotulo(FPainelTocando, QStringLiteral("0:00"), FonteTexto(13));
    FDuracao = Rotulo(FPainelTocando, QStringLiteral("0:00"), FonteTexto(13));
    FDuracao->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    FPainelControles = new QWidget(centro);
    FBtnTocar = BotaoGlifo(FPainelControles, kGlifoTocar, QStringLiteral("Tocar"));
    FBtnPausar = BotaoGlifo(FPainelControles, kGlifoPausar, QStringLiteral("Pausar / continuar"));
    FBtnParar = BotaoGlifo(FPainelControles, kGlifoParar, QStringLiteral("Parar"));
    FBtnProxima = BotaoGlifo(FPainelControles, kGlifoProxima, QStringLiteral("Próxima"));
    FBtnConfig = BotaoGlifo(FPainelControles, kGlifoConfig, QStringLiteral("Configurações"));
    FBtnChamadas = BotaoGlifo(FPainelControles,
                              kGlifoChamadas,
                              QStringLiteral("Chamadas rápidas (gerente, caixa, limpeza...)"));
    FBtnRelatorio =
        BotaoGlifo(FPainelControles, kGlifoRelatorio, QStringLiteral("Relatório de veiculação..."));
    FIconeVolume = Rotulo(FPainelControles, Glifo(kGlifoVolume), FonteIcones(16));
    FVolume = new QSlider(Qt::Horizontal, FPainelControles);
    FVolume->setRange(0, 100);
    FVolume->setValue(80);
    FRotuloVolume = Rotulo(FPainelControles, QStringLiteral("80%"), FonteTexto(13));

    FPainelLocutor = new QWidget(centro);
    FIconeLocutor = Rotulo(FPainelLocutor, Glifo(kGlifoMicrofone), FonteIcones(18));
    FLocutor = new TRotuloReticente(FPainelLocutor);
    FLocutor->setFont(FonteTexto(15));
    FLocutor->DefinirTexto(QStringLiteral("Locutor aguardando..."));
    FFalar = new QLineEdit(FPainelLocutor);
    FFalar->setPlaceholderText(QStringLiteral("Digite algo para o locutor falar agora..."));
    FBtnFalar = new QPushButton(QStringLiteral("Falar"), FPainelLocutor);
    FBtnHoraCerta = new QPushButton(QStringLiteral("Hora certa"), FPainelLocutor);
    FBtnHoraCerta->setToolTip(QStringLiteral("Anunciar a hora agora"));

    FModelo = new TModeloMusicas(this);
    FLista = new QListView(centro);
    FLista->setModel(FModelo);
    FLista->setItemDelegate(new TDelegadoMusicas(*FModelo, FLista));
    FLista->setUniformItemSizes(true);
    FLista->setFrameShape(QFrame::NoFrame);
    FLista->setSelectionMode(QAbstractItemView::SingleSelection);
    FLista->setEditTriggers(QAbstractItemView::NoEditTriggers);

    FStatus = new TBarraStatus(centro);
    FStatus->setFont(FonteTexto(12));

    // The buttons drive the programme; any error is logged and shown.
    const auto ligar = [this](QAbstractButton* ABotao, std::function<void()> AAcao) {
        connect(ABotao, &QAbstractButton::clicked, this, [this, AAcao] {
            FPrograma->Protegido(AAcao);
            AtualizarBandeja();
        });
    };
    ligar(FBtnTocar, [this] { FPrograma->Tocar(); });
    ligar(FBtnPausar, [this] { FPrograma->Pausar(); });
    ligar(FBtnParar, [this] { FPrograma->Parar(); });
    ligar(FBtnProxima, [this] { FPrograma->Proxima(); });
    ligar(FBtnConfig, [this] { AbrirConfiguracoes(); });
    ligar(FBtnChamadas, [this] { btnChamadasClick(); });
    ligar(FBtnRelatorio, [this] { TfrmRelatorio::Mostrar(this, *FPrograma); });
    // Action 3 is the same number ExecutarAcaoRemota passes for the tray's and the second copy's
    // hour announcement.
    ligar(FBtnHoraCerta, [this] { FPrograma->ExecutarAcao(3); });
    const auto falar = [this] {
        // Trimmed first, so a box holding only spaces sends nothing and is left as it is.
        const std::string texto = FFalar->text().trimmed().toStdString();
        if (!texto.empty()) {
            // A refused text stays in the box, to be sent again later.
            bool aceito = false;
            FPrograma->Protegido([&] {
                FPrograma->FalarAgora(texto);
                // Set only after FalarAgora returns, so when the call throws the flag stays false
                // and the text is kept.
                aceito = true;
            });
            if (aceito) {
                FFalar->clear();
            }
        }
    };
    connect(FBtnFalar, &QPushButton::clicked, this, falar);
    connect(FFalar, &QLineEdit::returnPressed, this, falar);
    // The slider is set to 80 before this connection exists, so that first value sends no signal;
    // the FPrograma check covers any change made before Iniciar.
    connect(FVolume, &QSlider::valueChanged, this, [this](int AValor) {
        FRotuloVolume->setText(QStringLiteral("%1%").arg(AValor));
        if (FPrograma) {
            FPrograma->DefinirVolume(AValor);
        }
    });
    connect(FLista, &QListView::clicked, this, [this](const QModelIndex& AI) {
        // A single click only moves the programme's selection; it is not wrapped in Protegido,
        // unlike the double click that plays the row.
        FPrograma->SelecionarLinha(AI.row());
    });
    connect(FLista, &QListView::doubleClicked, this, [this](const QModelIndex& AI) {
        FPrograma->Protegido([&] { FPrograma->TocarLinha(AI.row()); });
    });
    connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
}

void TfrmPrincipal::Iniciar(bool AOculta) {
    // The factory receives this window as the view, so the programme can call the Mostrar* methods
    // while it starts below.
    FPrograma = FDep.CriarPrograma(*this, FOpcoes);
    FModelo->DefinirPrograma(FPrograma.get());
    // FIniciada lets changeEvent recolour on palette changes from now on; earlier changes are
    // covered by AplicarTemaEscolhido further down.
    FIniciada = true;
    FPrograma->Iniciar();
    // Setting the stored volume fires valueChanged, which updates the percentage label and sends
    // the same value back to the programme.
    FVolume->setValue(FPrograma->Volume());
    AplicarTemaEscolhido();
    AtualizarLista();
    CriarBandeja();
    if (FPrograma->PrimeiraExecucao()) {
        // On a first run the release notes count as read, so a new install does not open with
        // them.
        MarcarNotasVistas();
    } else if (!AOculta && NotasPendentes()) {
        // Queued so the notes open from the event loop after Iniciar has finished and the window
        // is shown.
        QMetaObject::invokeMethod(
            this, [this] { ExecutarAcaoRemota(5); }, Qt::QueuedConnection);
    }
    // The tick only starts once the programme, list and tray exist, since Tick reaches all three.
    FTimer.start(static_cast<int>(kIntervaloTickMs));
    AjustarLayout();
    if (!AOculta) {
        show();
    } else {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            showMinimized();  // no tray to come back from: never a window out of reach
        }
        // Started hidden (the autostart entry after a reboot): the quick
        // controls come up, as when the window goes to the tray.
        if (FPrograma->Config().WidgetNaBandeja) {
            MostrarWidget();
        }
    }
    // The menu's quick-calls entry started this copy: the programme has no
    // such action, the window does.
    if (FOpcoes.Linha.Comando == 4) {
        // Queued like the notes, so the quick-calls dialog opens over a window that is already
        // laid out and visible.
        QMetaObject::invokeMethod(
            this, [this] { ExecutarAcaoRemota(4); }, Qt::QueuedConnection);
    }
}

// The programme's tick comes first so the AposTick hook and the tray read the state it has just
// produced.
void TfrmPrincipal::Tick() {
    FPrograma->Tick();
    if (FDep.AposTick) {
        FDep.AposTick();
    }
    AtualizarBandeja();
}

void TfrmPrincipal::AplicarTemaEscolhido() {
    // An empty theme name leaves the current theme in place; the colours are still recomputed for
    // it.
    const QString tema = Q(FPrograma->Config().Tema);
    if (!tema.isEmpty()) {
        AplicarTema(tema);
    }
    AtualizarCores();
}

void TfrmPrincipal::AtualizarCores() {
    // Every derived colour is passed through CorLegivel against the button background, so the same
    // fixed hues serve light and dark themes.
    const QColor fundo = palette().color(QPalette::Button);
    const QColor cinza = CorLegivel(CorTextoCinza(palette()), fundo);
    Colorir(FSubtitulo, cinza);
    Colorir(FData, cinza);
    Colorir(FInfo, cinza);
    // FCorTipo holds the last colour asked for by MostrarTipo, so a theme change can repaint the
    // state label without a new call from the programme.
    Colorir(FTipo, CorDaVisao(FCorTipo));
    if (FPrograma) {
        const TEstadoControle e = FPrograma->Estado();
        // The announcer line is rebuilt from the programme's current state, because its colour
        // also depends on the palette.
        MostrarLocutor(e.Locutor, !e.ErroLocutor.empty(), e.ErroLocutor);
    }
    FCapa->DefinirGlifo(FCapa->GlifoAtual(), CorGlifoCapa());
    FProgresso->update();
    FLista->viewport()->update();
}

// Maps the programme's state colour to a theme-readable colour; blue, crimson and amber are fixed
// hues, grey depends on the label.
QColor TfrmPrincipal::CorDaVisao(TCorVisao ACor) const {
    const QColor fundo = palette().color(QPalette::Button);
    switch (ACor) {
        case TCorVisao::cvAzul:
            return CorLegivel(kAzul, fundo);
        case TCorVisao::cvCarmesim:
            return CorLegivel(kCarmesim, fundo);
        case TCorVisao::cvAmbar:
            return CorLegivel(kAmbar, fundo);
        case TCorVisao::cvCinza:
            break;
    }
    // Paused has its own grey; stopped takes the theme's grey text.
    return CorLegivel(
        FTipo->text().startsWith(QStringLiteral("●  PAUSADO")) ? kCinza : CorTextoCinza(palette()),
        fundo);
}

// The cover glyph takes its colour from what is playing: grey when stopped or before Iniciar,
// amber for "noticias", crimson for "propaganda" or "vinheta", blue for anything else.
QColor TfrmPrincipal::CorGlifoCapa() const {
    const QColor fundo = palette().color(QPalette::Button);
    if (!FPrograma) {
        return CorLegivel(CorTextoCinza(palette()), fundo);
    }
    const TEstadoControle e = FPrograma->Estado();
    if (!e.EmReproducao) {
        return CorLegivel(CorTextoCinza(palette()), fundo);
    }
    if (e.Tipo == "noticias") {
        return CorLegivel(kAmbar, fundo);
    }
    if (e.Tipo == "propaganda" || e.Tipo == "vinheta") {
        return CorLegivel(kCarmesim, fundo);
    }
    return CorLegivel(kAzul, fundo);
}

void TfrmPrincipal::CriarBandeja() {
    FMenuBandeja = new QMenu(this);
    // The open entry is bold and is the menu's default action, the one the platform treats as the
    // main choice.
    QAction* abrir = FMenuBandeja->addAction(
        QStringLiteral("Abrir o Loja Sonorante"), this, [this] { MostrarJanela(); });
    QFont negrito = abrir->font();
    negrito.setBold(true);
    abrir->setFont(negrito);
    FMenuBandeja->setDefaultAction(abrir);
    FMenuBandeja->addSeparator();
    // This entry's text is rewritten by AtualizarBandeja to Pausar or Tocar; TocarOuPausar toggles
    // either way.
    FItemTocarPausar = FMenuBandeja->addAction(QStringLiteral("Tocar"), this, [this] {
        FPrograma->Protegido([this] { FPrograma->TocarOuPausar(); });
        AtualizarBandeja();
    });
    FMenuBandeja->addAction(QStringLiteral("Próxima"), this, [this] {
        FPrograma->Protegido([this] {
            // The origin is set before Proxima so the programme can tell the tray apart from the
            // window's own button.
            FPrograma->DefinirOrigem(kOrigemBandeja);
            FPrograma->Proxima();
        });
        AtualizarBandeja();
    });
    FMenuBandeja->addAction(
        QStringLiteral("Hora certa"), this, [this] { FPrograma->ExecutarAcao(3); });
    FMenuBandeja->addAction(
        QStringLiteral("Chamadas rápidas..."), this, [this] { ExecutarAcaoRemota(4); });
    // Checkable so AtualizarBandeja can tick it while the quick-controls widget is visible.
    FItemWidget = FMenuBandeja->addAction(QStringLiteral("Controles rápidos na Área de Trabalho"),
                                          this,
                                          [this] { ExecutarAcaoRemota(6); });
    FItemWidget->setCheckable(true);
    FMenuBandeja->addSeparator();
    FMenuBandeja->addAction(
        QStringLiteral("Notas de versão..."), this, [this] { MostrarNovidades(); });
    FMenuBandeja->addAction(
        QStringLiteral("Abrir os registros (logs)..."), this, [this] { AbrirLogs(); });
    FMenuBandeja->addAction(QStringLiteral("Relatório de veiculação..."), this, [this] {
        TfrmRelatorio::Mostrar(this, *FPrograma);
    });
    FMenuBandeja->addAction(QStringLiteral("Ajuda"), this, [this] { TfrmAjuda::Mostrar(this); });
    FMenuBandeja->addAction(QStringLiteral("Sair"), this, [this] { Sair(); });
    // Refreshed right before the menu opens, so its texts are current even between ticks.
    connect(FMenuBandeja, &QMenu::aboutToShow, this, [this] { AtualizarBandeja(); });

    FBandeja = new QSystemTrayIcon(IconePrograma(), this);
    FBandeja->setToolTip(QStringLiteral("Loja Sonorante"));
    FBandeja->setContextMenu(FMenuBandeja);
    connect(
        FBandeja,
        &QSystemTrayIcon::activated,
        this,
        [this](QSystemTrayIcon::ActivationReason AMotivo) {
            // A single or double left click opens the window; the right click opens the context
            // menu, which Qt handles on its own.
            if (AMotivo == QSystemTrayIcon::Trigger || AMotivo == QSystemTrayIcon::DoubleClick) {
                MostrarJanela();
            }
        });
    FBandeja->show();
    AtualizarBandeja();
}

void TfrmPrincipal::AtualizarBandeja() {
    // Returns without doing anything before CriarBandeja or before the programme exists; ticks and
    // clicks may arrive in either case.
    if (FBandeja == nullptr || !FPrograma) {
        return;
    }
    const TEstadoControle e = FPrograma->Estado();
    // Paused is checked before playing, since a paused item may still report EmReproducao; the
    // menu offers Tocar whenever the state is not actively playing.
    const bool pausado = e.Situacao == "pausado";
    FItemTocarPausar->setText(e.EmReproducao && !pausado ? QStringLiteral("Pausar")
                                                         : QStringLiteral("Tocar"));
    FItemWidget->setChecked(FWidget && FWidget->isVisible());
    QString dica;
    if (pausado) {
        dica = QStringLiteral("Loja Sonorante - pausado");
    } else if (e.EmReproducao) {
        dica = QStringLiteral("Loja Sonorante - ") + Q(e.Faixa);
    } else {
        dica = QStringLiteral("Loja Sonorante - parado");
    }
    // The tooltip is cut to 120 characters, e.g. "Loja Sonorante - " plus a long track name, so
    // long titles do not make an oversized tooltip.
    dica = QString::fromStdString(PrimeirosCaracteres(dica.toStdString(), 120));
    // Set only on change, since this runs on every tick.
    if (FBandeja->toolTip() != dica) {
        FBandeja->setToolTip(dica);
    }
}

void TfrmPrincipal::MostrarJanela() {
    // The window and the quick-controls widget are not shown together: bringing the window up
    // hides the widget and saves its position.
    OcultarWidget();
    show();
    // show() alone does not restore a minimised window, so showNormal brings it back to its normal
    // size.
    if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
}

void TfrmPrincipal::OcultarNaBandeja() {
    if (!QSystemTrayIcon::isSystemTrayAvailable() || FBandeja == nullptr) {
        // Without a tray a hidden window could not be reached again.
        showMinimized();
        if (FPrograma && FPrograma->Config().WidgetNaBandeja) {
            MostrarWidget();
        }
        return;
    }
    hide();
    // The widget replaces the hidden window only when the WidgetNaBandeja setting is on.
    if (FPrograma && FPrograma->Config().WidgetNaBandeja) {
        MostrarWidget();
    }
    // The balloon appears only once per run, the first time the window goes to the tray.
    if (!FAvisouBandeja) {
        FAvisouBandeja = true;
        FBandeja->showMessage(QStringLiteral("Loja Sonorante continua tocando"),
                              QStringLiteral("O programa está aqui, perto do relógio. Para fechar "
                                             "de vez, clique com o botão direito e escolha Sair."),
                              QSystemTrayIcon::Information);
    }
}

void TfrmPrincipal::Sair() {
    // FSaindo makes closeEvent quit even when closing is set to send the window to the tray.
    FSaindo = true;
    close();
}

void TfrmPrincipal::closeEvent(QCloseEvent* AEvento) {
    // The X button only hides the window when FecharParaBandeja is on; the tray's Sair sets
    // FSaindo and always reaches the quit path below.
    if (FPrograma && FPrograma->Config().FecharParaBandeja && !FSaindo) {
        AEvento->ignore();
        OcultarNaBandeja();
        return;
    }
    AEvento->accept();
    FTimer.stop();
    OcultarWidget();
    if (FBandeja != nullptr) {
        FBandeja->hide();
    }
    // quit is queued so the close event finishes being handled before the event loop stops.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// Numbers 1 to 3 are passed on as programme actions, 4 to 6 are handled by the window, and any
// other number, 0 or negative included, just shows the window.
void TfrmPrincipal::ExecutarAcaoRemota(int AAcao) {
    switch (AAcao) {
        case 1:
        case 2:
        case 3:
            // A second copy or the menu entry's action.
            FPrograma->DefinirOrigem(kOrigemSegundaCopia);
            FPrograma->ExecutarAcao(AAcao);
            break;
        case 4:
            btnChamadasClick();
            break;
        case 5:
            MostrarNovidades();
            break;
        case 6:
            AlternarWidget();
            break;
        default:
            MostrarJanela();
            break;
    }
    AtualizarBandeja();
}

void TfrmPrincipal::MostrarWidget() {
    if (!FWidget) {
        // Created once and kept: the commands object speaks to the programme with the widget's
        // origin, and the widget holds a reference to it, so it must exist first.
        FComandosWidget = std::make_unique<TComandosRapidos>(*FPrograma, kOrigemWidget);
        FWidget = std::make_unique<TfrmWidget>(*FComandosWidget, FDep.Relogio);
        // Each callback refreshes the tray, so the tray's checked state and Tocar/Pausar text
        // follow what the widget does.
        FWidget->AoComandar = [this](TfrmWidget&) { AtualizarBandeja(); };
        FWidget->AoAbrirPrograma = [this](TfrmWidget&) { MostrarJanela(); };
        FWidget->AoFecharWidget = [this](TfrmWidget&) {
            GuardarPosicaoWidget();
            AtualizarBandeja();
        };
        FWidget->AoMudarPorCima = [this](TfrmWidget& AWidget) {
            // A copy of the settings with only the pin flag changed; AplicarPreferencia saves it
            // only if it differs.
            TConfiguracoes c = FPrograma->Config();
            c.WidgetPorCima = AWidget.PorCima();
            AplicarPreferencia(c);
        };
        FWidget->DefinirPorCima(FPrograma->Config().WidgetPorCima);
        // winId makes Qt create the native window now, before the widget is filled and placed.
        FWidget->winId();
        // Filled first, so the place counts the height of the call's fields.
        FWidget->Atualizar(true);
        // Placed at the last saved WidgetX/WidgetY only on creation; later shows keep wherever it
        // was.
        FWidget->Posicionar(FPrograma->Config().WidgetX, FPrograma->Config().WidgetY);
    }
    FWidget->Mostrar();
    AtualizarBandeja();
}

void TfrmPrincipal::OcultarWidget() {
    // Hiding an absent or already hidden widget does nothing, so the saved position is not
    // overwritten with a stale place.
    if (!FWidget || !FWidget->isVisible()) {
        return;
    }
    GuardarPosicaoWidget();
    FWidget->hide();
    AtualizarBandeja();
}

void TfrmPrincipal::AlternarWidget() {
    if (FWidget && FWidget->isVisible()) {
        OcultarWidget();
    } else {
        MostrarWidget();
    }
}

void TfrmPrincipal::GuardarPosicaoWidget() {
    if (FWidget) {
        // Only X and Y change on the copy; when the widget has not moved AplicarPreferencia finds
        // it equal and saves nothing.
        TConfiguracoes c = FPrograma->Config();
        c.WidgetX = FWidget->x();
        c.WidgetY = FWidget->y();
        AplicarPreferencia(c);
    }
}

void TfrmPrincipal::AplicarPreferencia(const TConfiguracoes& AConfig) {
    // Equal settings return early, so repeated hides or pin clicks that change nothing do not
    // reach the programme.
    if (AConfig == FPrograma->Config()) {
        return;
    }
    try {
        FPrograma->Aplicar(AConfig);
    } catch (const TErroComando&) {
        // Logged by the programme; a place or a pin is not worth a message box.
    }
}

void TfrmPrincipal::AplicarWidgetAposConfig() {
    // Only hides: turning the setting on does not show the widget, which appears the next time the
    // window goes to the tray.
    if (!FPrograma->Config().WidgetNaBandeja) {
        OcultarWidget();
    }
}

void TfrmPrincipal::btnChamadasClick() {
    // The dialog is parented to this window, so a hidden or minimised window is brought up first.
    if (!isVisible() || isMinimized()) {
        MostrarJanela();
    }
    const TConfiguracoes& c = FPrograma->Config();
    TfrmChamadas::Mostrar(
        this,
        c.NomeEmpresa,
        c.GeneroEmpresa,
        [this](const std::string& ATexto, bool ARepetir) {
            // Sending a call is wrapped in Protegido like the buttons; the two callbacks that read
            // and save the call lines are not.
            FPrograma->Protegido([&] { FPrograma->Chamar(ATexto, ARepetir); });
        },
        TArquivoChamadas{[this] { return FPrograma->LinhasChamadas(); },
                         [this](const std::vector<std::string>& ALinhas) {
                             FPrograma->SalvarChamadas(ALinhas);
                         }});
}

void TfrmPrincipal::MostrarNovidades() {
    MostrarJanela();
    TfrmNovidades::Mostrar(this);
}

void TfrmPrincipal::AbrirLogs() {
    // Opens the log folder with the desktop's default handler for local folders.
    QDesktopServices::openUrl(QUrl::fromLocalFile(Q(PastaLogs())));
}

void TfrmPrincipal::resizeEvent(QResizeEvent* AEvento) {
    // The base class handles the event first; the panels are then laid out again for the new size.
    QMainWindow::resizeEvent(AEvento);
    AjustarLayout();
}

void TfrmPrincipal::changeEvent(QEvent* AEvento) {
    QMainWindow::changeEvent(AEvento);
    // Palette changes before Iniciar are ignored; Iniciar applies the theme and colours itself.
    if (AEvento->type() == QEvent::PaletteChange && FIniciada) {
        AtualizarCores();
    }
    // Without a tray the window is minimised instead of hidden; brought back
    // from the taskbar it takes over from the widget, as MostrarJanela does.
    if (AEvento->type() == QEvent::WindowStateChange && isVisible() && !isMinimized() &&
        (static_cast<QWindowStateChangeEvent*>(AEvento)->oldState() & Qt::WindowMinimized) != 0) {
        // Runs only on a restore from the minimised state to a visible window, not on every state
        // change.
        OcultarWidget();
    }
}

// Fixed horizontal bands: header 0-84, now playing 84-236, controls 236-312, announcer 312-370,
// the status bar in the bottom 23 px and the list between them, from y 378 down to 8 px above the
// status bar. With a 960x660 central area the list is 928x251 at (16, 378).
void TfrmPrincipal::AjustarLayout() {
    QWidget* c = centralWidget();
    const int w = c->width();
    const int h = c->height();
    FCabecalho->setGeometry(0, 0, w, 84);
    FPainelTocando->setGeometry(0, 84, w, 152);
    FPainelControles->setGeometry(0, 236, w, 76);
    FPainelLocutor->setGeometry(0, 312, w, 58);
    FStatus->setGeometry(0, h - 23, w, 23);
    // std::max keeps widths and heights at zero instead of negative when the window is smaller
    // than the fixed bands.
    FLista->setGeometry(16, 370 + 8, std::max(0, w - 32), std::max(0, h - 23 - 370 - 16));

    // Header: the clock and date anchored right; the subtitle and the date
    // give way when the title and the date would touch.
    FLogo->setGeometry(24, 16, 52, 52);
    FTitulo->move(88, 12);
    FTitulo->adjustSize();
    FSubtitulo->move(90, 52);
    FSubtitulo->adjustSize();
    FRelogio->setGeometry(w - 24 - 280, 4, 280, 50);
    FData->setGeometry(w - 24 - 380, 56, 380, 17);
    // The date is right-aligned, so its text starts at direitaData - larguraData; with w 960 and a
    // 200 px date that is 936 - 200 = 736.
    const int larguraData = FData->fontMetrics().horizontalAdvance(FData->text());
    const int direitaData = FData->geometry().right() + 1;
    // The subtitle stays only while its right edge plus a 24 px gap ends left of the date text; at
    // x 90 with 300 px width, 24 + 90 + 300 = 414 < 736, so it stays.
    FSubtitulo->setVisible(24 + FSubtitulo->x() + FSubtitulo->width() < direitaData - larguraData);
    FData->setVisible(24 + FTitulo->x() + FTitulo->width() < direitaData - larguraData);

    // Now playing: an 80 px cover below 760 px of width.
    const int capa = w < 760 ? 80 : 112;
    // The cover is centred in the 152 px band: (152 - 112) / 2 = 20 px from the top, or 36 px for
    // the 80 px cover.
    FCapa->setGeometry(24, (152 - capa) / 2, capa, capa);
    const int x0 = 24 + capa + 16;
    // At least 10 px, so the text fields keep a positive width in very narrow windows.
    const int largura = std::max(10, w - 24 - x0);
    FTipo->setGeometry(x0, 14, std::min(400, largura), 17);
    FTocando->setGeometry(x0, 34, largura, 40);
    FInfo->setGeometry(x0, 74, largura, 20);
    FProgresso->setGeometry(x0, 98, largura, 22);
    FTempo->setGeometry(x0, 124, 100, 17);
    FDuracao->setGeometry(w - 24 - 100, 124, 100, 17);

    // Controls: the transport on the left, settings and calls on the right,
    // the volume slider in between.
    FBtnTocar->setGeometry(24, 14, 60, 48);
    FBtnPausar->setGeometry(92, 14, 60, 48);
    FBtnParar->setGeometry(160, 14, 60, 48);
    FBtnProxima->setGeometry(228, 14, 60, 48);
    FBtnConfig->setGeometry(w - 24 - 60, 14, 60, 48);
    FBtnChamadas->setGeometry(w - 24 - 60 - 8 - 60, 14, 60, 48);
    // The report button is placed from the calls button, and both are kept 8 px apart, counting
    // from the right edge.
    FBtnRelatorio->setGeometry(FBtnChamadas->x() - 8 - 60, 14, 60, 48);
    FIconeVolume->setGeometry(312, 29, 20, 20);
    FRotuloVolume->adjustSize();
    const int larguraVolume =
        std::clamp(FBtnRelatorio->x() - 24 - FRotuloVolume->width() - 8 - 336, 80, 360);
    FVolume->setGeometry(336, 22, larguraVolume, 32);
    FRotuloVolume->move(336 + larguraVolume + 8, 28);

    // Announcer row: the speak box takes 55 % of the room left of "Falar".
    FBtnHoraCerta->setGeometry(w - 24 - 88, 14, 88, 29);
    FBtnFalar->setGeometry(FBtnHoraCerta->x() - 6 - 84, 14, 84, 29);
    FIconeLocutor->setGeometry(24, 18, 24, 24);
    // 55 % of the space between the icon column (54 px) and the Falar button, clamped to 140-290.
    // With w 960 Falar is at x 758, (758 - 60) * 55 / 100 = 383, clamped to 290.
    const int caixa = std::clamp((FBtnFalar->x() - 6 - 54) * 55 / 100, 140, 290);
    FFalar->setGeometry(FBtnFalar->x() - 6 - caixa, 16, caixa, 25);
    // The announcer text takes what is left left of the box, never under 40 px; in the 960 px
    // example 462 - 12 - 54 = 396.
    FLocutor->setGeometry(54, 20, std::max(40, FFalar->x() - 12 - 54), 20);

    FLista->viewport()->update();
}

QString TfrmPrincipal::TextoTipo() const {
    return FTipo->text();
}
QString TfrmPrincipal::TextoTitulo() const {
    return FTocando->TextoCompleto();
}
QString TfrmPrincipal::TextoInfo() const {
    return FInfo->TextoCompleto();
}
QString TfrmPrincipal::TextoLocutor() const {
    return FLocutor->TextoCompleto();
}
QString TfrmPrincipal::TextoTempo() const {
    return FTempo->text();
}
QString TfrmPrincipal::TextoDuracao() const {
    return FDuracao->text();
}

void TfrmPrincipal::MostrarRelogio(const std::string& AHora, const std::string& AData) {
    const QString hora = Q(AHora);
    if (FRelogio->text() != hora) {
        FRelogio->setText(hora);
    }
    const QString textoData = Q(AData);
    if (FData->text() != textoData) {
        FData->setText(textoData);
        // Only a new date text changes its width, which decides whether the subtitle and date fit;
        // the clock alone never needs a new layout.
        AjustarLayout();
    }
}

void TfrmPrincipal::MostrarErro(const std::string& AMensagem) {
    // Not modal: a nested event loop would run the tick inside the handler
    // that failed.
    auto* caixa = new QMessageBox(QMessageBox::Critical,
                                  QStringLiteral("Loja Sonorante"),
                                  Q(AMensagem),
                                  QMessageBox::Ok,
                                  this);
    // The box deletes itself once closed, so each error shown this way leaves nothing behind.
    caixa->setAttribute(Qt::WA_DeleteOnClose);
    caixa->open();
}

void TfrmPrincipal::MostrarTitulo(const std::string& ATitulo) {
    FTocando->DefinirTexto(Q(ATitulo));
}

void TfrmPrincipal::MostrarTipo(const std::string& ATexto, TCorVisao ACor) {
    FTipo->setText(Q(ATexto));
    // Stored so AtualizarCores can paint the same state again after a theme change.
    FCorTipo = ACor;
    Colorir(FTipo, CorDaVisao(ACor));
    // The glyph is recoloured too, since its colour follows the playing state that usually changes
    // together with the label.
    FCapa->DefinirGlifo(FCapa->GlifoAtual(), CorGlifoCapa());
}

void TfrmPrincipal::MostrarTempos(std::int32_t APosicao, std::int32_t ADuracao) {
    const QString tempo = FormatarTempo(APosicao);
    const QString duracao = FormatarTempo(ADuracao);
    if (FTempo->text() != tempo) {
        FTempo->setText(tempo);
    }
    if (FDuracao->text() != duracao) {
        FDuracao->setText(duracao);
    }
    bool intervalo = false;
    if (FPrograma) {
        // The programme's state is read on every call, so the bar turns crimson for "propaganda"
        // or "vinheta" and blue for anything else.
        const std::string tipo = FPrograma->Estado().Tipo;
        intervalo = tipo == "propaganda" || tipo == "vinheta";
    }
    FProgresso->Definir(
        APosicao,
        ADuracao,
        CorLegivel(intervalo ? kCarmesim : kAzul, palette().color(QPalette::Button)));
}

void TfrmPrincipal::MostrarTemposVazios() {
    FTempo->clear();
    FDuracao->clear();
    // 0 of 0 with the theme's highlight colour, so the bar shows no progress.
    FProgresso->Definir(0, 0, FProgresso->palette().color(QPalette::Highlight));
}

void TfrmPrincipal::MostrarCapa(const std::string& AArquivo, char32_t AGlifo) {
    (void)AArquivo;
    // Bumping the generation makes any decode still running for the previous item drop its result
    // when it finishes.
    ++FGeracaoCapa;  // a picture still being decoded is for an older item
    // The old picture and info line are cleared now; MostrarTags fills the info again, and a cover
    // if the tags carry one.
    FCapa->DefinirCapa(QImage());
    FCapa->DefinirGlifo(AGlifo, CorGlifoCapa());
    FInfo->DefinirTexto(QString());
    FInfo->setToolTip(QString());
}

void TfrmPrincipal::MostrarTags(const TTagsAudio& ATags, const std::string& ALinha) {
    FInfo->DefinirTexto(Q(ALinha));
    FInfo->setToolTip(Q(ALinha));
    // Tags without embedded picture bytes leave the glyph that MostrarCapa set.
    if (!ATags.Capa.empty()) {
        DecodificarCapa(ATags.Capa);
    }
}

void TfrmPrincipal::DecodificarCapa(std::vector<std::uint8_t> ABytes) {
    // Large pictures are decoded off the main thread.
    const int geracao = FGeracaoCapa;
    // The palette is read here on the main thread and the colour is copied into the task, so the
    // worker never reads any widget.
    const QColor fundo = palette().color(QPalette::Button);
    auto* vigia = new QFutureWatcher<QImage>(this);
    connect(vigia, &QFutureWatcher<QImage>::finished, this, [this, vigia, geracao] {
        if (geracao == FGeracaoCapa) {
            FCapa->DefinirCapa(vigia->result());
        }
        // deleteLater frees the watcher from the event loop, after this finished handler has
        // returned.
        vigia->deleteLater();
    });
    vigia->setFuture(QtConcurrent::run([bytes = std::move(ABytes), fundo] {
        QImage original;
        // loadFromData guesses the format from the bytes; undecodable data leaves a null image,
        // which is still passed to PrepararCapa.
        original.loadFromData(bytes.data(), static_cast<int>(bytes.size()));
        return PrepararCapa(original, fundo);
    }));
}

void TfrmPrincipal::MostrarStatus(const std::array<std::string, 5>& ATextos) {
    // A copy of the five texts is kept in the window alongside the status bar's own.
    FTextosStatus = ATextos;
    FStatus->DefinirTextos(ATextos);
}

void TfrmPrincipal::AtualizarLista() {
    FModelo->Atualizar();
    // The selection is synchronised after the model refresh, so the row numbers match the new
    // contents.
    SincronizarSelecao();
    FLista->viewport()->update();
}

void TfrmPrincipal::SincronizarSelecao() {
    if (!FPrograma) {
        return;
    }
    // The programme's selected row wins: a negative row clears the list's selection, any other row
    // is made current and scrolled into view.
    const int linha = FPrograma->LinhaSelecionada();
    const QModelIndex atual = FLista->currentIndex();
    if (linha < 0) {
        if (atual.isValid()) {
            FLista->selectionModel()->clear();
        }
        return;
    }
    // Selecting and scrolling happen only when the row differs, so refreshing the list does not
    // scroll away from where the user scrolled.
    if (!atual.isValid() || atual.row() != linha) {
        const QModelIndex i = FModelo->index(linha);
        FLista->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
        FLista->scrollTo(i);
    }
}

void TfrmPrincipal::MostrarLocutor(const std::string& ATexto,
                                   bool AAviso,
                                   const std::string& ADica) {
    const bool falando = !ATexto.empty();
    QString texto = falando ? Q(ATexto) : QStringLiteral("Locutor aguardando...");
    // The system-voice notice is added only while something is being spoken.
    if (falando && AAviso) {
        texto += QStringLiteral("   ⚠ voz do sistema");
    }
    FLocutor->DefinirTexto(texto);
    const QString dica = Q(ADica);
    // The tooltip and the colours are set only when they change, since this is called on every
    // colour refresh and may be called often.
    if (FLocutor->toolTip() != dica) {
        FLocutor->setToolTip(dica);
    }
    if (falando != FLocutorFalando || !FIniciada) {
        FLocutorFalando = falando;
    }
    const QColor fundo = palette().color(QPalette::Button);
    const QColor cor =
        falando ? CorLegivel(kAmbar, fundo) : CorLegivel(CorTextoCinza(palette()), fundo);
    // Amber while speaking, theme grey while waiting; the icon follows the text's colour.
    if (FLocutor->palette().color(QPalette::WindowText) != cor) {
        Colorir(FLocutor, cor);
        Colorir(FIconeLocutor, cor);
    }
}

void TfrmPrincipal::MostrarOcupado(bool AOcupado) {
    if (AOcupado) {
        // Qt keeps override cursors on a stack, so each true must be matched by a false to bring
        // back the normal cursor.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

void TfrmPrincipal::AbrirConfiguracoes() {
    // The dialog runs its own loop with ticks and events inside it, so a second request, such as
    // the button clicked again, would otherwise open a second dialog over the first.
    if (FConfigAberta) {
        return;
    }
    FConfigAberta = true;
    IControle& p = *FPrograma;
    TDependenciasConfig dep{FDep.Relogio, [this] { return FPrograma->Agora(); }, {}, {}, {}};
    // The programme keeps playing: the tick runs inside the dialog's loop.
    const bool salvou = TfrmConfig::Executar(
        this, p, p, p.MusicaAtualParaConfig(), p.LoudnessAtual(), std::move(dep));
    // Cleared before the saved settings are applied, whether or not the dialog saved.
    FConfigAberta = false;
    if (salvou) {
        AplicarConfiguracoesSalvas();
    }
}

void TfrmPrincipal::AplicarConfiguracoesSalvas() {
    // Theme first, then the widget and tray, which read the newly saved settings.
    AplicarTemaEscolhido();
    AplicarWidgetAposConfig();
    AtualizarBandeja();
}

}  // namespace ljsn
