/*
 * Builds the settings dialog: a scroll area holding a tab widget of nine pages, with Salvar and
 * Cancelar below it, all fed from one IConfiguracao. Carregar gives every page the current
 * settings. Salvar builds a copy of the settings through every page's CopiarPara and has
 * IConfiguracao validate it, showing the first problem on its tab; only a valid copy is applied
 * before the dialog accepts. The pages reach the dialog through the IDialogoConfig interface it
 * implements privately, for the shop's name, sample sentences, test playback and the busy cursor.
 * Missing dependencies are filled in before the pages are built, because the pages receive them at
 * construction.
 */
#include "janelas/uFrmConfig.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <algorithm>

#include "comum/uRelogio.h"
#include "falas/uFrases.h"
#include "janelas/uAparencia.h"
#include "programa/uControle.h"

namespace ljsn {

namespace {

QString Q(const std::string& ATexto) {
    return QString::fromStdString(ATexto);
}

// Returns the same pointer with its own type, so a control can be created and named in one
// expression.
template <typename T>
T* Nomear(T* AControle, const char* ANome) {
    AControle->setObjectName(QString::fromLatin1(ANome));
    return AControle;
}

}  // namespace

TfrmConfig::TfrmConfig(QWidget* APai,
                       IConfiguracao& AConfiguracao,
                       const IConsultas& AConsultas,
                       std::string AMusicaAtual,
                       double ALoudnessAtual,
                       TDependenciasConfig ADep)
    : QDialog(APai), FConfiguracao(AConfiguracao), FConsultas(AConsultas), FDep(std::move(ADep)) {
    // These defaults must be set before the pages are built, since TPaginaDatas and
    // TPaginaNoticias receive the function objects as they are at that moment. The clock lambda
    // reads FDep.Relogio on each call.
    if (!FDep.Agora) {
        FDep.Agora = [this] { return FDep.Relogio.Agora(); };
    }
    if (!FDep.BuscarCidade) {
        FDep.BuscarCidade = [](const std::string& ATexto, std::stop_token AParar) {
            return ljsn::BuscarCidade(ATexto, AParar);
        };
    }
    if (!FDep.ObterClima) {
        FDep.ObterClima = [](double ALat, double ALon, double AAgora, std::stop_token AParar) {
            return ljsn::ObterClima(ALat, ALon, AAgora, AParar);
        };
    }
    if (!FDep.BaixarNoticias) {
        FDep.BaixarNoticias =
            [](const std::string& A, bool AFiltrar, double AAgora, std::stop_token AParar) {
                return ljsn::BaixarNoticias(A, AFiltrar, AAgora, AParar);
            };
    }

    setWindowTitle(QStringLiteral("Loja Sonorante - Configurações"));
    setFont(FonteTexto(13));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The tabs scroll inside the dialog when the screen is smaller than
    // they are; "Salvar" and "Cancelar" stay below them, always in view.
    auto* rolagem = Nomear(new QScrollArea(this), "scrConfig");
    rolagem->setFrameShape(QFrame::NoFrame);
    rolagem->setWidgetResizable(true);
    // Made on the dialog, so the pages have its font from the start; it
    // moves into the scroll area once laid out.
    auto* conteudo = new QWidget(this);
    auto* margens = new QVBoxLayout(conteudo);
    margens->setContentsMargins(12, 12, 12, 0);
    FAbas = Nomear(new QTabWidget(conteudo), "pgcConfig");
    margens->addWidget(FAbas);
    // All nine captions in one row, as on the shop's screens.
    FAbas->setUsesScrollButtons(false);
    // Narrow padding lets all nine captions fit without scroll buttons.
    FAbas->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 5px 4px; }"));
    // Inside the class the private base is reachable, so the pages get the dialog as
    // IDialogoConfig without it being public.
    IDialogoConfig& dialogo = *this;
    FMusicas = new TPaginaMusicas(FAbas, dialogo);
    FSom = new TPaginaSom(
        FAbas, std::move(AMusicaAtual), ALoudnessAtual, AConfiguracao.DispositivosSaida());
    FVolumes = new TPaginaVolumes(FAbas, dialogo);
    FLocutor = new TPaginaLocutor(FAbas, dialogo);
    FMensagens = new TPaginaMensagens(FAbas, dialogo);
    FDatas = new TPaginaDatas(FAbas, dialogo, FDep.BuscarCidade, FDep.ObterClima);
    FNoticias = new TPaginaNoticias(FAbas, dialogo, FDep.BaixarNoticias);
    FCelular = new TPaginaCelular(FAbas);
    FRede = new TPaginaRede(FAbas, dialogo);
    // Kept in tab order; Carregar, CopiarPara and Validar all walk this array.
    FPaginas = {FMusicas, FSom, FVolumes, FLocutor, FMensagens, FDatas, FNoticias, FCelular, FRede};
    // Each caption padded.
    for (TPaginaConfig* p : FPaginas) {
        FAbas->addTab(p, QStringLiteral(" %1 ").arg(p->Titulo()));
    }
    FAbas->setCurrentIndex(0);
    // Handed to the scroll area only after the pages exist, so they were built on the dialog with
    // its font.
    rolagem->setWidget(conteudo);

    auto* salvar = Nomear(new QPushButton(QStringLiteral("Salvar"), this), "btnOK");
    salvar->setFixedSize(94, 32);
    salvar->setDefault(true);
    auto* cancelar = Nomear(new QPushButton(QStringLiteral("Cancelar"), this), "btnCancelar");
    cancelar->setFixedSize(94, 32);
    cancelar->setAutoDefault(false);
    auto* botoes = new QHBoxLayout;
    botoes->setContentsMargins(12, 12, 12, 12);
    botoes->setSpacing(8);
    botoes->addStretch(1);
    botoes->addWidget(salvar);
    botoes->addWidget(cancelar);
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    coluna->addWidget(rolagem, 1);
    coluna->addLayout(botoes);
    connect(salvar, &QPushButton::clicked, this, [this] { Salvar(); });
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);

    // Each tick advances the test playback by the same number of milliseconds as the interval;
    // FalarTeste starts the timer.
    FTimerVoz.setInterval(static_cast<int>(kIntervaloTickMs));
    connect(&FTimerVoz, &QTimer::timeout, this, [this] {
        Escuta().Processar(static_cast<int>(kIntervaloTickMs));
    });

    // Loaded before the size is measured, so the pages are measured with their real content.
    Carregar();

    // The whole dialog on a large screen: every tab at its full height, and
    // room for the vertical bar so a small screen never needs a sideways one.
    ensurePolished();
    // For content hinting 700 wide, heightForWidth(700) = 850, a minimum height of 600, a 15-pixel
    // bar and a 56-pixel button row, the dialog starts at 715 x 906.
    const int barra = rolagem->verticalScrollBar()->sizeHint().width();
    const QSize dica = conteudo->sizeHint().expandedTo(conteudo->minimumSizeHint());
    // Wrapped texts take fewer lines at that width than their own hints
    // assume; the scroll area lays them out by the same measure.
    const int altura =
        conteudo->hasHeightForWidth()
            ? std::max(conteudo->heightForWidth(dica.width()), conteudo->minimumSizeHint().height())
            : dica.height();
    // Kept small so the dialog can shrink on a small screen and let the tabs scroll.
    setMinimumSize(320, 240);
    resize(dica.width() + barra, altura + botoes->sizeHint().height());
}

// The test playback is only silenced if it was created; Escuta() is not called here, so none is
// made just to be stopped.
TfrmConfig::~TfrmConfig() {
    // The pages' look-ups are abandoned with them; their results go nowhere.
    FVolumes->PararTeste();
    if (FEscuta) {
        FEscuta->CalarVoz();
    }
}

// The dialog lives on the stack and runs modally. std::clamp needs its lower bound not above its
// upper one, so each upper bound is raised to the left or top edge when the dialog is wider or
// taller than the area. With an area 1920 wide, a dialog 800 wide at x = 1500 moves to 1119.
bool TfrmConfig::Executar(QWidget* APai,
                          IConfiguracao& AConfiguracao,
                          const IConsultas& AConsultas,
                          const std::string& AMusicaAtual,
                          double ALoudnessAtual,
                          TDependenciasConfig ADep) {
    TfrmConfig dialogo(
        APai, AConfiguracao, AConsultas, AMusicaAtual, ALoudnessAtual, std::move(ADep));
    if (APai != nullptr) {
        const QRect r = APai->frameGeometry();
        dialogo.move(r.center() - dialogo.rect().center());
    }
    // Shrunk into the screen's work area when it is smaller, and kept in it.
    AjustarJanelaNaTela(dialogo, APai);
    if (const QScreen* tela = QGuiApplication::screenAt(dialogo.geometry().center());
        tela != nullptr) {
        const QRect area = tela->availableGeometry();
        QPoint p = dialogo.pos();
        p.setX(
            std::clamp(p.x(), area.left(), std::max(area.left(), area.right() - dialogo.width())));
        p.setY(
            std::clamp(p.y(), area.top(), std::max(area.top(), area.bottom() - dialogo.height())));
        dialogo.move(p);
    }
    return dialogo.exec() == QDialog::Accepted;
}

// Every page sees the same snapshot; starting with the system is not part of TConfiguracoes and is
// passed separately.
void TfrmConfig::Carregar() {
    const TConfiguracoes& c = FConfiguracao.Config();
    for (TPaginaConfig* p : FPaginas) {
        p->Carregar(c);
    }
    FMusicas->DefinirIniciarComSistema(FConfiguracao.IniciaComSistema());
}

// Fields that no page writes keep the value passed in, which is why callers start from
// FConfiguracao.Config().
void TfrmConfig::CopiarPara(TConfiguracoes& AConfig) const {
    for (const TPaginaConfig* p : FPaginas) {
        p->CopiarPara(AConfig);
    }
}

// The text is recorded before either path, so the test hook and the real box both leave it in
// FUltimoAviso.
void TfrmConfig::MostrarMensagem(QMessageBox::Icon AIcone, const QString& ATexto) {
    FUltimoAviso = ATexto;
    if (FAvisar) {
        FAvisar(ATexto);
        return;
    }
    QMessageBox caixa(AIcone, windowTitle(), ATexto, QMessageBox::Ok, this);
    caixa.exec();
}

// The tab switches first so the warning appears over the right page. Focus moves after the modal
// box closes; a null field leaves focus where it is.
void TfrmConfig::Avisar(TPaginaConfig* APagina, QWidget* AFoco, const QString& ATexto) {
    FAbas->setCurrentWidget(APagina);
    MostrarMensagem(QMessageBox::Warning, ATexto);
    if (AFoco != nullptr) {
        AFoco->setFocus();
    }
}

// The loop does not stop at a match, so if two pages shared a key the later one would win.
bool TfrmConfig::Validar() {
    TConfiguracoes novo = FConfiguracao.Config();
    CopiarPara(novo);
    const auto problemas = FConfiguracao.Validar(novo);
    if (problemas.empty()) {
        return true;
    }
    // The first problem, on its tab (the first tab when it names none we
    // know), with its field in focus.
    const TProblemaConfig& p = problemas.front();
    TPaginaConfig* pagina = FPaginas.front();
    for (TPaginaConfig* candidata : FPaginas) {
        if (candidata->Chave() == p.Aba) {
            pagina = candidata;
        }
    }
    Avisar(pagina, pagina->Campo(p.Campo), Q(p.Mensagem));
    return false;
}

// The copy is rebuilt from the current settings after validation, so what is applied comes from
// the pages as they stand now. Only TErroComando is caught here.
bool TfrmConfig::Salvar() {
    if (!Validar()) {
        return false;
    }
    TConfiguracoes novo = FConfiguracao.Config();
    CopiarPara(novo);
    FConfiguracao.DefinirIniciarComSistema(FMusicas->IniciarComSistema());
    try {
        FConfiguracao.Aplicar(novo);
    } catch (const TErroComando& e) {
        // Nothing changed: the dialog stays open with the user's edits.
        MostrarMensagem(QMessageBox::Critical, QString::fromStdString(e.what()));
        return false;
    }
    accept();
    return true;
}

// Uses the name and gender as edited on the speaker page, not the saved ones, so the sample texts
// follow unsaved edits.
std::string TfrmConfig::ComEmpresa(const std::string& ATexto) const {
    return AplicarEmpresa(ATexto, FLocutor->Empresa(), FLocutor->Genero());
}

std::string TfrmConfig::PastaPropagandas() const {
    return FMusicas->PastaPropagandas();
}

std::string TfrmConfig::VinhetaDeTeste() const {
    return FSom->VinhetaDeTeste();
}

double TfrmConfig::Agora() const {
    return FDep.Agora();
}

// Any volume test is stopped first. The voice comes from the speaker page and its volumes from the
// volumes page, both unsaved.
void TfrmConfig::FalarTeste(const std::string& ATexto, TTipoFala ATipo) {
    PararTeste();
    FTimerVoz.start();
    IEscutaTeste::TVoz voz = FLocutor->Voz();
    voz.Volumes = FVolumes->VolumesFala();
    Escuta().Falar(ATexto, ATipo, voz);
}

void TfrmConfig::TestarVoz() {
    FLocutor->TestarVoz();
}

// Fixed sample texts: the time one uses the dialog's clock, the weather one falls back to "nossa
// cidade" without a city, and the message one uses the first message or a default. The return
// after the switch covers values outside the listed cases.
std::string TfrmConfig::FraseExemplo(TTipoFala ATipo) const {
    const std::string empresa = FLocutor->Empresa();
    const TGeneroEmpresa genero = FLocutor->Genero();
    switch (ATipo) {
        case TTipoFala::tfHoraCerta: {
            const TDataHora agora = DecodificarDataHora(Agora());
            return FraseHoraCerta(empresa, genero, agora.Hora, agora.Minuto);
        }
        case TTipoFala::tfClima: {
            const std::string& cidade = FDatas->ClimaCidade();
            return "Agora faz 28 graus em " +
                   (cidade.empty() ? std::string("nossa cidade") : cidade) +
                   ", com céu parcialmente nublado.";
        }
        case TTipoFala::tfFechamento:
            return FraseAvisoFechamento(empresa, genero, 15);
        case TTipoFala::tfMensagem:
            return AplicarEmpresa(FMensagens->PrimeiraMensagem().value_or(
                                      "Bem-vindo {à empresa}! Aproveite as ofertas do dia."),
                                  empresa,
                                  genero);
        case TTipoFala::tfData:
            return "Faltam 5 dias para o Dia das Mães. Venha escolher o presente!";
        case TTipoFala::tfNoticia:
            return kAberturaNoticias;
        case TTipoFala::tfChamada:
            return "Atenção, cliente Maria, compareça ao caixa 1, por favor.";
    }
    return {};
}

// From here on, each action forwards to the page that holds its controls.
void TfrmConfig::MostrarReferencia() {
    FSom->MostrarReferencia();
}

void TfrmConfig::OuvirVolume(int ALinha) {
    FVolumes->OuvirVolume(ALinha);
}

void TfrmConfig::PassoTeste() {
    FVolumes->PassoTeste();
}

void TfrmConfig::PararTeste() {
    FVolumes->PararTeste();
}

// Created through the programme on first use and owned here until the dialog goes.
IEscutaTeste& TfrmConfig::Escuta() {
    if (!FEscuta) {
        FEscuta = FConfiguracao.CriarEscutaTeste();
    }
    return *FEscuta;
}

// Only these three pages run slow look-ups.
bool TfrmConfig::Ocupado() const {
    return FDatas->Ocupado() || FNoticias->Ocupado() || FRede->Ocupado();
}

// Called by the pages when a look-up starts or ends; the cursor shows busy while any of them is
// still running.
void TfrmConfig::OcupacaoMudou() {
    if (Ocupado()) {
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
}

void TfrmConfig::BuscarCidadeAgora() {
    FDatas->BuscarCidadeAgora();
}

// The callback moves to the news page, which decides when to call it.
void TfrmConfig::VerNoticias(std::function<void(bool)> AAoTerminar) {
    FNoticias->VerNoticias(std::move(AAoTerminar));
}

void TfrmConfig::OuvirNoticia() {
    FNoticias->OuvirNoticia();
}

void TfrmConfig::GerarNovoPin() {
    FCelular->GerarNovoPin();
}

void TfrmConfig::AtualizarCelular() {
    FCelular->AtualizarCelular();
}

}  // namespace ljsn
