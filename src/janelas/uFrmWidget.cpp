/*
 * Shows a frameless, always-on-top tool window of quick controls for play/pause, next, stop, time
 * announcement, volume, typed speech and canned calls. Every action passes through Comandar, which
 * calls IControlesRapidos, turns exceptions into an orange notice, fires AoComandar and refreshes
 * the state. Mostrar starts a 500 ms timer, and each tick polls Estado and clears notices older
 * than five seconds. Hiding the window stops the timer. Controls sit at fixed pixel positions. The
 * call fields depend on the markers in the chosen template, so MontarCampos rebuilds them and
 * AjustarAltura restacks everything below them and resizes the window. The title strip drags the
 * window through eventFilter.
 */
#include "janelas/uFrmWidget.h"

#include <QComboBox>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <limits>

#include "comum/uTexto.h"
#include "janelas/uAparencia.h"
#include "janelas/uComponentes.h"
#include "janelas/uTemas.h"

namespace ljsn {

namespace {

// The fixed window width. Children are placed at x 12 to 308 inside it, and the title strip spans
// 1 to 319.
constexpr int kLargura = 320;
constexpr int kCantos = 14;  // the corner ellipse's width and height
// Posicionar treats this value in either coordinate as "no saved position" and uses the
// bottom-right corner of the primary screen instead.
constexpr int kNuncaPosicionado = -99999;
// Compared with DecorridoMs in PassoTimer, so a notice lasts at least five seconds and is cleared
// on the first tick after that.
constexpr std::uint32_t kDuracaoAvisoMs = 5000;
constexpr int kIntervaloEstadoMs = 500;

// DefinirPorCima swaps the pin button between the fixed and loose glyphs. The open and close
// glyphs never change.
constexpr char32_t kGlifoFixado = U'\uE718';
constexpr char32_t kGlifoSolto = U'\uE77A';
constexpr char32_t kGlifoAbrir = U'\uE8A7';
constexpr char32_t kGlifoFechar = U'\uE8BB';

// Green marks something on air. Orange marks hover, a speaking announcer and error notices.
const QColor kVerdeNoAr{61, 220, 132};
const QColor kLaranja{255, 180, 0};
const QColor kBorda{80, 80, 80};
const QColor kTrilhaTempo{64, 64, 64};
const QColor kTempoCheio{0, 120, 215};

QString Q(const std::string& ATexto) {
    return QString::fromStdString(ATexto);
}

// Starts from FonteTexto to get its family and weight, then overrides the size. The 12 passed in
// never survives.
QFont FontePontos(int APontos, bool ANegrito = false) {
    QFont f = FonteTexto(12, ANegrito ? QFont::Bold : QFont::Normal);
    f.setPointSize(APontos);
    return f;
}

QFont FonteIconesPontos(int APontos) {
    QFont f = FonteIcones(16);
    f.setPointSize(APontos);
    return f;
}

void Colorir(QWidget* AWidget, const QColor& ACor) {
    QPalette p = AWidget->palette();
    p.setColor(QPalette::WindowText, ACor);
    AWidget->setPalette(p);
}

// A plain child QWidget only paints its Window colour when autoFillBackground is on, so the time
// bar's track and fill need it.
void Pintar(QWidget* AWidget, const QColor& ACor) {
    QPalette p = AWidget->palette();
    p.setColor(QPalette::Window, ACor);
    AWidget->setPalette(p);
    AWidget->setAutoFillBackground(true);
}

// TabFocus lets the button take focus from the keyboard but not from a click, so clicking it does
// not pull focus away from the text field.
QPushButton* BotaoGlifo(QWidget* APai, char32_t AGlifo, const QString& ADica) {
    auto* b = new QPushButton(Glifo(AGlifo), APai);
    b->setFont(FonteIconesPontos(13));
    b->setToolTip(ADica);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// Marcador is looked for in the lower-cased template. Nome becomes the edt_<Nome> object name that
// Campo and ValorCampo look up. Dica is the placeholder text.
struct TCampoChamada {
    const char* Marcador;
    const char* Nome;
    const char* Dica;
};

// In this order; "{veiculo}" and "{objeto}" both fill "item".
constexpr TCampoChamada kCamposChamada[] = {
    {"{caixa}", "caixa", "Número do caixa"},
    {"{nome}", "nome", "Nome"},
    {"{setor}", "setor", "Setor"},
    {"{veiculo}", "item", "Veículo (ex.: Gol prata)"},
    {"{objeto}", "item", "Objeto (ex.: uma carteira preta)"},
    {"{placa}", "placa", "Placa"},
};

// The screen nearest to APonto: the one holding it, else the one whose
// geometry is closest.
QScreen* TelaMaisProxima(const QPoint& APonto) {
    // Starting from the primary screen covers an empty screen list. The strict "<" keeps the first
    // screen on ties. For a point at x 2000 and a screen spanning x 0 to 1919 with y inside, dx =
    // 81 and the distance is 6561. A screen that holds the point scores 0.
    QScreen* melhor = QGuiApplication::primaryScreen();
    long long menor = std::numeric_limits<long long>::max();
    for (QScreen* tela : QGuiApplication::screens()) {
        const QRect g = tela->geometry();
        const long long dx = APonto.x() < g.left()    ? g.left() - APonto.x()
                             : APonto.x() > g.right() ? APonto.x() - g.right()
                                                      : 0;
        const long long dy = APonto.y() < g.top()      ? g.top() - APonto.y()
                             : APonto.y() > g.bottom() ? APonto.y() - g.bottom()
                                                       : 0;
        const long long d = dx * dx + dy * dy;
        if (d < menor) {
            menor = d;
            melhor = tela;
        }
    }
    return melhor;
}

}  // namespace

// The label height for a font size: 8 pt gives lround(17.6) = 18, 9 pt gives 20 and 11 pt gives
// 24.
int AlturaRotulo(int APontos) {
    return static_cast<int>(std::lround(APontos * 2.2));
}

// Upper-cases the text in place and accepts every input. The length limit comes from setMaxLength
// on the field.
QValidator::State TValidadorMaiusculas::validate(QString& ATexto, int&) const {
    ATexto = ATexto.toUpper();
    return Acceptable;
}

// Replaces each {marker} with a readable placeholder and copies the text between markers
// unchanged. "Cliente {Nome} ao caixa {caixa}" becomes "Cliente (nome) ao caixa (nº)", and any
// marker containing "empresa" becomes "a loja". Marker names are lower-cased before they are
// compared.
QString ModeloLegivel(const QString& AModelo) {
    static const QRegularExpression marcador(QStringLiteral("\\{([^}]+)\\}"));
    QString r;
    qsizetype ultimo = 0;
    auto it = marcador.globalMatch(AModelo);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        r += AModelo.mid(ultimo, m.capturedStart() - ultimo);
        const QString nome = m.captured(1).toLower();
        if (nome.contains(QStringLiteral("empresa"))) {
            r += QStringLiteral("a loja");
        } else if (nome == QStringLiteral("caixa")) {
            r += QStringLiteral("(nº)");
        } else if (nome == QStringLiteral("veiculo")) {
            r += QStringLiteral("(veículo)");
        } else {
            r += QLatin1Char('(') + nome + QLatin1Char(')');
        }
        ultimo = m.capturedEnd();
    }
    r += AModelo.mid(ultimo);
    return r;
}

// A painted glyph rather than a QPushButton. It has no focus or frame, turns orange on hover and
// calls AoClicar on a left release.
TBotaoIcone::TBotaoIcone(QWidget* APai, char32_t AGlifo, const QString& ADica)
    : QWidget(APai), FGlifo(AGlifo) {
    setFont(FonteIconesPontos(11));
    setCursor(Qt::PointingHandCursor);
    setToolTip(ADica);
}

void TBotaoIcone::DefinirGlifo(char32_t AGlifo) {
    FGlifo = AGlifo;
    update();
}

QColor TBotaoIcone::CorAtual() const {
    return FSobre ? kLaranja : palette().color(QPalette::WindowText);
}

void TBotaoIcone::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(CorAtual());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, Glifo(FGlifo));
    if (GlifoRiscado(FGlifo)) {
        // The stroke has a gap of the background on each side, so it reads
        // as crossing the glyph rather than touching it.
        const QFontMetrics m(font());
        // The diagonal runs from top-left to bottom-right of the centre, with each half 0.42 of
        // the font's line height. The wide background-coloured pen is drawn first and the thin pen
        // in the current colour on top of it.
        const qreal lado = m.height() * 0.42;
        const QPointF centro = QRectF(rect()).center();
        const QLineF risco(centro + QPointF(-lado, -lado), centro + QPointF(lado, lado));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Window), 4.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(risco);
        p.setPen(QPen(CorAtual(), 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(risco);
    }
}

void TBotaoIcone::enterEvent(QEnterEvent* AEvento) {
    QWidget::enterEvent(AEvento);
    FSobre = true;
    update();
}

void TBotaoIcone::leaveEvent(QEvent* AEvento) {
    QWidget::leaveEvent(AEvento);
    FSobre = false;
    update();
}

void TBotaoIcone::mousePressEvent(QMouseEvent* AEvento) {
    // Taken here, so a press on a glyph never starts moving the window.
    AEvento->accept();
}

// Fires only when the left button is released inside the rect, so dragging off the glyph cancels
// the click. An empty AoClicar does nothing.
void TBotaoIcone::mouseReleaseEvent(QMouseEvent* AEvento) {
    AEvento->accept();
    if (AEvento->button() == Qt::LeftButton && rect().contains(AEvento->position().toPoint()) &&
        AoClicar) {
        AoClicar();
    }
}

TfrmWidget::TfrmWidget(IControlesRapidos& AComandos, const TRelogio& ARelogio)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FComandos(AComandos),
      FRelogio(ARelogio) {
    // No owner: it stays on screen while the main window is minimised or in the tray.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Loja Sonorante - controles rápidos"));
    setWindowIcon(IconePrograma());
    setFont(FontePontos(9));
    setAutoFillBackground(true);
    // CriarControles must run first, because DefinirPorCima writes to FFixar and AjustarAltura
    // reads the child positions. The timer is only configured here. Mostrar starts it.
    CriarControles();
    DefinirPorCima(true);
    AjustarAltura();
    FTimer.setInterval(kIntervaloEstadoMs);
    connect(&FTimer, &QTimer::timeout, this, [this] { PassoTimer(); });
}

TfrmWidget::~TfrmWidget() = default;

void TfrmWidget::CriarControles() {
    const auto rotulo = [this](QWidget* APai, int APontos, bool ANegrito) {
        auto* r = new TRotuloReticente(APai);
        r->setFont(FontePontos(APontos, ANegrito));
        return r;
    };

    // The title strip and the title label are the drag handles. Both route their mouse events to
    // eventFilter.
    FTopo = new QWidget(this);
    FTopo->setGeometry(1, 1, 318, 34);
    FTopo->setCursor(Qt::SizeAllCursor);
    FTopo->installEventFilter(this);
    auto* titulo = rotulo(FTopo, 9, true);
    titulo->setGeometry(4, 0, 180, 34);
    titulo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titulo->DefinirTexto(QStringLiteral("  Loja Sonorante"));
    titulo->setCursor(Qt::SizeAllCursor);
    titulo->installEventFilter(this);
    FTitulo = titulo;
    // Its tooltip starts empty, and DefinirPorCima fills it in right after construction.
    FFixar = new TBotaoIcone(FTopo, kGlifoFixado, QString());
    FFixar->setGeometry(216, 0, 34, 34);
    FAbrir = new TBotaoIcone(FTopo, kGlifoAbrir, QStringLiteral("Abrir o programa"));
    FAbrir->setGeometry(250, 0, 34, 34);
    FFechar = new TBotaoIcone(
        FTopo,
        kGlifoFechar,
        QStringLiteral("Fechar os controles rápidos (voltam pelo menu do ícone perto do relógio)"));
    FFechar->setGeometry(284, 0, 34, 34);

    FSituacao = rotulo(this, 8, true);
    FSituacao->setGeometry(12, 44, 296, AlturaRotulo(8));
    FFaixa = rotulo(this, 11, true);
    FFaixa->setGeometry(12, 62, 296, AlturaRotulo(11));
    // FTempo is the 296 px track. AplicarEstado sets the width of the FTempoCheio fill inside it.
    FTempo = new QWidget(this);
    FTempo->setGeometry(12, 90, 296, 4);
    Pintar(FTempo, kTrilhaTempo);
    FTempoCheio = new QWidget(FTempo);
    FTempoCheio->setGeometry(0, 0, 0, 4);
    Pintar(FTempoCheio, kTempoCheio);

    FTocar = BotaoGlifo(this, kGlifoTocar, QStringLiteral("Tocar"));
    FTocar->setGeometry(12, 106, 70, 42);
    FProxima = BotaoGlifo(this, kGlifoProxima, QStringLiteral("Próxima música"));
    FProxima->setGeometry(88, 106, 56, 42);
    FParar = BotaoGlifo(this, kGlifoParar, QStringLiteral("Parar"));
    FParar->setGeometry(150, 106, 56, 42);
    FHora = new QPushButton(QStringLiteral("Hora certa"), this);
    FHora->setToolTip(QStringLiteral("O locutor fala a hora certa agora"));
    FHora->setGeometry(212, 106, 96, 42);
    FHora->setFocusPolicy(Qt::TabFocus);

    FIconeVolume = new QLabel(Glifo(kGlifoVolume), this);
    FIconeVolume->setFont(FonteIconesPontos(11));
    FIconeVolume->setAlignment(Qt::AlignCenter);
    FIconeVolume->setGeometry(12, 164, 20, AlturaRotulo(11));
    // The 0 to 100 range is the value sent to DefinirVolume and shown as a percentage next to the
    // slider.
    FVolume = new QSlider(Qt::Horizontal, this);
    FVolume->setRange(0, 100);
    FVolume->setTickPosition(QSlider::NoTicks);
    FVolume->setGeometry(34, 160, 230, 30);
    FRotuloVolume = new QLabel(QStringLiteral("0%"), this);
    FRotuloVolume->setFont(FontePontos(9));
    FRotuloVolume->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FRotuloVolume->setGeometry(268, 166, 40, AlturaRotulo(9));

    FFalar = new QLineEdit(this);
    FFalar->setPlaceholderText(QStringLiteral("Falar agora: digite a frase"));
    FFalar->setMaxLength(500);
    FFalar->setGeometry(12, 200, 212, 28);
    FBtnFalar = new QPushButton(QStringLiteral("Falar"), this);
    FBtnFalar->setToolTip(QStringLiteral("O locutor fala a frase na hora"));
    FBtnFalar->setGeometry(230, 199, 78, 30);
    FBtnFalar->setFocusPolicy(Qt::TabFocus);

    FRotuloChamadas = rotulo(this, 8, true);
    FRotuloChamadas->setGeometry(12, 240, 296, AlturaRotulo(8));
    FRotuloChamadas->DefinirTexto(QStringLiteral("CHAMADAS RÁPIDAS"));
    FChamada = new QComboBox(this);
    FChamada->setEditable(false);
    FChamada->setMaxVisibleItems(14);
    FChamada->setGeometry(12, 260, 296, 26);
    // The fields area starts with zero height at the same y as the "Chamar" button. MontarCampos
    // gives it height, and AjustarAltura moves the button and the notice below it.
    FCampos = new QWidget(this);
    FCampos->setGeometry(12, 292, 296, 0);
    FChamar = new QPushButton(QStringLiteral("Chamar"), this);
    FChamar->setToolTip(QStringLiteral("O locutor faz a chamada"));
    FChamar->setGeometry(12, 292, 296, 32);
    FChamar->setFocusPolicy(Qt::TabFocus);
    FAviso = new QLabel(this);
    FAviso->setTextFormat(Qt::PlainText);
    FAviso->setFont(FontePontos(9));
    FAviso->setWordWrap(true);
    FAviso->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FAviso->setGeometry(12, 330, 296, 34);

    // Toggles on-top and then tells the owner through AoMudarPorCima, which may be empty.
    FFixar->AoClicar = [this] {
        DefinirPorCima(!FPorCima);
        if (AoMudarPorCima) {
            AoMudarPorCima(*this);
        }
    };
    FAbrir->AoClicar = [this] {
        if (AoAbrirPrograma) {
            AoAbrirPrograma(*this);
        }
    };
    // Stops polling before hiding. AoFecharWidget lets the owner react to the close.
    FFechar->AoClicar = [this] {
        FTimer.stop();
        hide();
        if (AoFecharWidget) {
            AoFecharWidget(*this);
        }
    };
    connect(FTocar, &QPushButton::clicked, this, [this] { ClicarTocar(); });
    connect(FProxima, &QPushButton::clicked, this, [this] {
        Comandar([](IControlesRapidos& c) { c.Proxima(); });
    });
    connect(FParar, &QPushButton::clicked, this, [this] {
        Comandar([](IControlesRapidos& c) { c.Parar(); });
    });
    connect(FHora, &QPushButton::clicked, this, [this] {
        if (Comandar([](IControlesRapidos& c) { c.HoraCerta(); })) {
            Avisar(QStringLiteral("O locutor vai falar a hora certa."), false);
        }
    });
    // The label always follows the slider. A command is sent only for changes made by the user,
    // because FAtualizando is true while AplicarEstado moves the slider, so polling never echoes
    // the volume back.
    connect(FVolume, &QSlider::valueChanged, this, [this](int AValor) {
        FRotuloVolume->setText(QStringLiteral("%1%").arg(AValor));
        if (!FAtualizando) {
            Comandar([AValor](IControlesRapidos& c) { c.DefinirVolume(AValor); });
        }
    });
    connect(FBtnFalar, &QPushButton::clicked, this, [this] { ClicarFalar(); });
    connect(FFalar, &QLineEdit::returnPressed, this, [this] { ClicarFalar(); });
    // Choosing another call template rebuilds the input fields for its markers.
    connect(FChamada, &QComboBox::currentIndexChanged, this, [this] { MontarCampos(); });
    connect(FChamar, &QPushButton::clicked, this, [this] { ClicarChamar(); });
}

// Looks only among the direct children of FCampos. Returns null when the current template has no
// marker for that name.
QLineEdit* TfrmWidget::Campo(const QString& ANome) const {
    return FCampos->findChild<QLineEdit*>(QStringLiteral("edt_") + ANome,
                                          Qt::FindDirectChildrenOnly);
}

// Trims the text with Aparar. A field that does not exist gives an empty string.
QString TfrmWidget::ValorCampo(const QString& ANome) const {
    const QLineEdit* campo = Campo(ANome);
    return campo != nullptr ? Q(Aparar(campo->text().toStdString())) : QString();
}

// Reapplies the on-top flag and the rounded mask before the first full refresh, which also loads
// the call templates, and then starts polling.
void TfrmWidget::Mostrar() {
    if (!isVisible()) {
        show();
    }
    AplicarPorCima();
    AplicarContorno();
    Atualizar(true);
    FTimer.start();
}

// A full refresh also reloads the templates, which rebuilds the call fields and drops whatever was
// typed in them. For that reason timer ticks and command refreshes pass false.
void TfrmWidget::Atualizar(bool ACompleto) {
    try {
        AplicarEstado(FComandos.Estado());
        if (ACompleto) {
            AplicarModelos(FComandos.ModelosChamada());
        }
    } catch (const std::exception&) {
        // The widget keeps showing the last state.
    }
}

void TfrmWidget::Posicionar(int AX, int AY) {
    const int w = width();
    const int h = height();
    // For a 1920x1040 primary available area at the origin and a 320-wide window, AX = 1920 - 320
    // - 16 = 1584, which leaves 16 px from the right edge.
    if (AX == kNuncaPosicionado || AY == kNuncaPosicionado) {
        const QRect primaria = QGuiApplication::primaryScreen()->availableGeometry();
        AX = primaria.x() + primaria.width() - w - 16;
        AY = primaria.y() + primaria.height() - h - 16;
    }
    // The screen is chosen by a point near the top centre of the window, so the title strip
    // decides which screen the window belongs to.
    const QRect area = TelaMaisProxima(QPoint(AX + w / 2, AY + 10))->availableGeometry();
    // Larger than the area: the left and top edges win.
    AX = std::max(area.x(), std::min(AX, area.x() + area.width() - w));
    AY = std::max(area.y(), std::min(AY, area.y() + area.height() - h));
    move(AX, AY);
}

// Records the wish, applies it to the window flags, and updates the pin glyph and its tooltip to
// match.
void TfrmWidget::DefinirPorCima(bool APorCima) {
    FPorCima = APorCima;
    AplicarPorCima();
    FFixar->DefinirGlifo(FPorCima ? kGlifoFixado : kGlifoSolto);
    FFixar->setToolTip(
        FPorCima ? QStringLiteral("Sempre visível por cima das outras janelas (clique para soltar)")
                 : QStringLiteral("Clique para deixar sempre visível por cima das outras janelas"));
}

void TfrmWidget::AplicarPorCima() {
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != FPorCima) {
        // Qt re-creates the window for new flags and hides it: shown again
        // where it was, still without taking the focus.
        const bool visivel = isVisible();
        const QPoint posicao = pos();
        setWindowFlag(Qt::WindowStaysOnTopHint, FPorCima);
        move(posicao);
        if (visivel) {
            show();
        }
    }
    // Raised on every call while it is on top, so it comes back above windows opened since the
    // last call.
    if (isVisible() && FPorCima) {
        raise();
    }
}

// The window mask follows a rounded rectangle with the same radii as the border drawn in
// paintEvent. resizeEvent reapplies it.
void TfrmWidget::AplicarContorno() {
    QPainterPath caminho;
    caminho.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), kCantos / 2.0, kCantos / 2.0);
    setMask(QRegion(caminho.toFillPolygon().toPolygon()));
}

// With no fields, "Chamar" stays at y 292, the notice sits at 292 + 32 + 6 = 330 and the height is
// 330 + 34 + 4 = 368. With two fields, the area is 56 high, "Chamar" moves to 352, the notice to
// 390 and the height becomes 428.
void TfrmWidget::AjustarAltura() {
    const int campos = FCampos->height();
    FChamar->move(12, FCampos->y() + campos + (campos > 0 ? 4 : 0));
    FAviso->move(12, FChamar->y() + FChamar->height() + 6);
    setFixedSize(kLargura, FAviso->y() + FAviso->height() + 4);
    // No repositioning happens before the native window exists, for example during the
    // constructor's first call.
    if (testAttribute(Qt::WA_WState_Created)) {
        Posicionar(x(), y());  // the taller window stays on screen
    }
}

void TfrmWidget::MontarCampos() {
    // The old fields are deleted immediately, so Campo no longer finds them while the new set is
    // built.
    for (QLineEdit* campo : FCampos->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
        delete campo;
    }
    int n = 0;
    const int linha = FChamada->currentIndex();
    if (linha >= 0 && linha < static_cast<int>(FModelos.size())) {
        // The template is lower-cased, so markers match whatever their case. The fields follow the
        // order of kCamposChamada and are spaced 30 px apart.
        const QString modelo = Q(FModelos[static_cast<std::size_t>(linha)]).toLower();
        for (const TCampoChamada& c : kCamposChamada) {
            const QString nome = QString::fromUtf8(c.Nome);
            // A model with both "{veiculo}" and "{objeto}" gets one "item"
            // field, the first found: the command has only one item anyway.
            if (!modelo.contains(QString::fromUtf8(c.Marcador)) || Campo(nome) != nullptr) {
                continue;
            }
            auto* campo = new QLineEdit(FCampos);
            campo->setObjectName(QStringLiteral("edt_") + nome);
            campo->setPlaceholderText(QString::fromUtf8(c.Dica));
            campo->setGeometry(0, 30 * n, FCampos->width(), 26);
            // The cash-register field accepts up to three digits. The plate field accepts up to
            // eight characters and forces them to capitals.
            if (nome == QStringLiteral("caixa")) {
                campo->setMaxLength(3);
                campo->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral("[0-9]*")), campo));
            } else if (nome == QStringLiteral("placa")) {
                campo->setMaxLength(8);
                campo->setValidator(new TValidadorMaiusculas(campo));
            }
            campo->show();
            ++n;
        }
    }
    // The height is 30 px per field, minus the last gap. Two fields give 56, and none gives 0,
    // which leaves the area collapsed.
    FCampos->setGeometry(12, 292, 296, n > 0 ? 30 * n - 4 : 0);
    AjustarAltura();
}

void TfrmWidget::AplicarEstado(const TEstadoControle& AEstado) {
    // The guard keeps FAtualizando true for the whole update and resets it even if something
    // throws, so the slider's valueChanged does not send a command.
    struct TGuarda {
        bool& F;
        explicit TGuarda(bool& AF) : F(AF) { F = true; }
        ~TGuarda() { F = false; }
    } guarda(FAtualizando);

    FSituacaoAtual = AEstado.Situacao;
    const std::string& tipo = AEstado.Tipo;
    const std::string& faixa = AEstado.Faixa;

    QString texto;
    QColor cor;
    const bool tocando = FSituacaoAtual == "tocando";
    if (tocando) {
        cor = kVerdeNoAr;
        if (tipo == "propaganda") {
            texto = QStringLiteral("●  PROPAGANDA NO AR");
        } else if (tipo == "noticias") {
            texto = QStringLiteral("●  NOTÍCIAS NO AR");
        } else if (tipo == "vinheta") {
            texto = QStringLiteral("●  VINHETA");
        } else {
            texto = QStringLiteral("●  TOCANDO AGORA");
        }
    } else {
        cor = CorTextoCinza(palette());
        texto = FSituacaoAtual == "pausado" ? QStringLiteral("❙❙  PAUSADO")
                                            : QStringLiteral("■  PARADO");
    }
    // A non-empty Locutor overrides every other status, both text and colour.
    if (!AEstado.Locutor.empty()) {
        texto = QStringLiteral("●  LOCUTOR FALANDO");
        cor = kLaranja;
    }
    FSituacao->DefinirTexto(texto);
    // The colour is only set when it differs, so a tick with no change does not reassign the
    // palette.
    if (FSituacao->palette().color(QPalette::WindowText) != cor) {
        Colorir(FSituacao, cor);
    }
    FTocar->setText(Glifo(tocando ? kGlifoPausar : kGlifoTocar));
    FTocar->setToolTip(tocando ? QStringLiteral("Pausar") : QStringLiteral("Tocar"));

    FFaixa->DefinirTexto(faixa.empty() ? QStringLiteral("Nada tocando") : Q(faixa));
    const std::string& info = AEstado.Info;
    FFaixa->setToolTip(info.empty() ? Q(faixa) : Q(faixa + "\n" + info));

    const double duracao = AEstado.Duracao;
    int cheio = 0;
    // A stopped player or an unknown duration shows an empty bar. Position 30 of 120 with the 296
    // px track gives 0.25, which is 74 px. The ratio is clamped so that overruns stay inside the
    // track.
    if (duracao > 0 && FSituacaoAtual != "parado") {
        const double razao = std::clamp(AEstado.Posicao / duracao, 0.0, 1.0);
        cheio = static_cast<int>(std::lround(FTempo->width() * razao));
    }
    FTempoCheio->setGeometry(0, 0, cheio, FTempo->height());

    const int v = AEstado.Volume;
    // Not moved back under the user's hand.
    if (v != FVolume->value() && !FVolume->hasFocus() && !FVolume->isSliderDown()) {
        FVolume->setValue(v);
    }
    FRotuloVolume->setText(QStringLiteral("%1%").arg(FVolume->value()));
}

void TfrmWidget::AplicarModelos(std::vector<std::string> AModelos) {
    // Remembers the text of the selected template and not its row, so the selection survives a
    // reorder. Searching from the end picks the last of any duplicates. Otherwise the first row is
    // selected, or -1 when the list is empty.
    const int linha = FChamada->currentIndex();
    const bool havia = linha >= 0 && linha < static_cast<int>(FModelos.size());
    const std::string lembrado = havia ? FModelos[static_cast<std::size_t>(linha)] : "";
    FModelos = std::move(AModelos);
    {
        // Signals are blocked while the combo is refilled, so MontarCampos runs only once, after
        // the final selection.
        const QSignalBlocker bloqueio(FChamada);
        FChamada->clear();
        for (const auto& m : FModelos) {
            FChamada->addItem(ModeloLegivel(Q(m)));
        }
        FChamada->setCurrentIndex(FModelos.empty() ? -1 : 0);
        if (havia) {
            for (int i = static_cast<int>(FModelos.size()) - 1; i >= 0; --i) {
                if (FModelos[static_cast<std::size_t>(i)] == lembrado) {
                    FChamada->setCurrentIndex(i);
                    break;
                }
            }
        }
    }
    MontarCampos();
}

// On an exception the message becomes an orange notice and false is returned, and neither
// AoComandar nor the refresh runs. On success the owner is told first and then the state is polled
// again.
bool TfrmWidget::Comandar(const std::function<void(IControlesRapidos&)>& AComando) {
    try {
        AComando(FComandos);
    } catch (const std::exception& e) {
        Avisar(QString::fromUtf8(e.what()), true);
        return false;
    }
    if (AoComandar) {
        AoComandar(*this);
    }
    Atualizar(false);
    return true;
}

// Pause or play is decided from the last polled situation, which can be up to one timer interval
// old.
void TfrmWidget::ClicarTocar() {
    if (FSituacaoAtual == "tocando") {
        Comandar([](IControlesRapidos& c) { c.Pausar(); });
    } else {
        Comandar([](IControlesRapidos& c) { c.Tocar(); });
    }
}

void TfrmWidget::ClicarFalar() {
    const std::string texto = FFalar->text().toStdString();
    // The text is sent as typed, untrimmed. It is cleared only when the command succeeds, so a
    // failure leaves it for another try.
    if (Comandar([&texto](IControlesRapidos& c) { c.Falar(texto); })) {
        FFalar->clear();
        Avisar(QStringLiteral("Frase enviada ao locutor."), false);
    }
}

void TfrmWidget::ClicarChamar() {
    const int linha = FChamada->currentIndex();
    if (linha < 0) {
        Avisar(QStringLiteral("Escolha uma chamada."), true);
        return;
    }
    TPedidoChamada pedido;
    // The combo row doubles as the template index, because AplicarModelos fills the combo in
    // FModelos order. Missing fields give empty strings, and the cash register falls back to 1
    // through LerInteiroOu.
    pedido.Indice = linha;
    pedido.Caixa = LerInteiroOu(ValorCampo(QStringLiteral("caixa")).toStdString(), 1);
    pedido.Nome = ValorCampo(QStringLiteral("nome")).toStdString();
    pedido.Setor = ValorCampo(QStringLiteral("setor")).toStdString();
    pedido.Placa = ValorCampo(QStringLiteral("placa")).toStdString();
    pedido.Item = ValorCampo(QStringLiteral("item")).toStdString();
    if (Comandar([&pedido](IControlesRapidos& c) { c.Chamar(pedido); })) {
        Avisar(QStringLiteral("Chamada enviada ao locutor."), false);
    }
}

// A new notice replaces the previous one and restarts the five-second countdown.
void TfrmWidget::Avisar(const QString& ATexto, bool AErro) {
    FAviso->setText(ATexto);
    Colorir(FAviso, AErro ? kLaranja : CorTextoCinza(palette()));
    FAvisoDesde = FRelogio.Tique();
    FAvisoPendente = true;
}

// Stops itself when the window is found hidden. Only the light refresh runs here, so the call
// fields keep their text.
void TfrmWidget::PassoTimer() {
    if (!isVisible()) {
        FTimer.stop();
        return;
    }
    Atualizar(false);
    if (FAvisoPendente && DecorridoMs(FAvisoDesde, FRelogio.Tique()) > kDuracaoAvisoMs) {
        FAviso->clear();
        FAvisoPendente = false;
    }
}

// The half-pixel inset puts the 1 px pen on whole pixels, so the border is not cut by the window
// edge.
void TfrmWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kBorda, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), kCantos / 2.0, kCantos / 2.0);
}

void TfrmWidget::resizeEvent(QResizeEvent* AEvento) {
    QWidget::resizeEvent(AEvento);
    AplicarContorno();
}

// Also ends a manual drag, so a press held through a hide does not move the window later.
void TfrmWidget::hideEvent(QHideEvent* AEvento) {
    QWidget::hideEvent(AEvento);
    FTimer.stop();
    FArrastando = false;
}

// Only the title strip and the title label are filtered. Right and middle presses pass through.
// startSystemMove is tried first. Otherwise the press records the pointer and window positions.
// Pressed at (500,300) with the window at (1584,600), a pointer at (520,290) moves the window to
// (1604,590).
bool TfrmWidget::eventFilter(QObject* AObjeto, QEvent* AEvento) {
    if (AObjeto != FTopo && AObjeto != FTitulo) {
        return QWidget::eventFilter(AObjeto, AEvento);
    }
    switch (AEvento->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(AEvento);
            if (e->button() != Qt::LeftButton) {
                return false;
            }
            // The system's move loop where the platform has one; otherwise
            // the window follows the pointer.
            if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
                return true;
            }
            FArrastando = true;
            FArrasteInicio = e->globalPosition().toPoint();
            FArrasteJanela = pos();
            return true;
        }
        case QEvent::MouseMove:
            if (FArrastando) {
                auto* e = static_cast<QMouseEvent*>(AEvento);
                move(FArrasteJanela + (e->globalPosition().toPoint() - FArrasteInicio));
                return true;
            }
            return false;
        case QEvent::MouseButtonRelease:
            if (FArrastando) {
                FArrastando = false;
                return true;
            }
            return false;
        default:
            return false;
    }
}

}  // namespace ljsn
