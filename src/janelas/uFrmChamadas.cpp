/*
 * Runs the quick-calls window: a list of call models read and written through the TArquivoChamadas
 * callbacks, fields for the values a model asks for, a live preview, and buttons to run, add,
 * change and remove models. Mostrar keeps a single window in a function-local QPointer, so later
 * calls reuse it and only refresh the shop's name, gender and callbacks. Changes to the fields,
 * the box number or the selection all go through AtualizarPrevia. AtualizarPrevia fills the
 * selected model with MontarChamada and shows either what is missing or the text to be said.
 * Controls sit at fixed rectangles for a 620 x 620 area, and resizeEvent moves or stretches them
 * from those recorded rectangles by their anchors.
 */
#include "janelas/uFrmChamadas.h"

#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <algorithm>
#include <exception>
#include <optional>

#include "comum/uTexto.h"
#include "falas/uChamadas.h"
#include "falas/uFrases.h"
#include "janelas/uAparencia.h"
#include "janelas/uFrmWidget.h"

namespace ljsn {

namespace {

// The client size that the constructor's fixed rectangles are written for; resizeEvent measures
// growth against these values, not against the previous size.
constexpr int kLarguraBase = 620;
constexpr int kAlturaBase = 620;

QString Q(const std::string& ATexto) {
    return QString::fromStdString(ATexto);
}

// Keeps the family and weight that FonteTexto gives, then replaces its size with APontos.
QFont FontePontos(int APontos, QFont::Weight APeso = QFont::Normal) {
    QFont f = FonteTexto(13, APeso);
    f.setPointSize(APontos);
    return f;
}

// Rows of a fixed height, whatever the font.
class TDelegadoLinha : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Keeps the width the style computes and forces a height of 24 pixels; with
    // setUniformItemSizes the list may take one row's hint for all rows.
    QSize sizeHint(const QStyleOptionViewItem& AOpcao, const QModelIndex& AIndice) const override {
        return {QStyledItemDelegate::sizeHint(AOpcao, AIndice).width(), 24};
    }
};

// The pointer becomes null once the window is destroyed, for example with its owner, so the next
// Mostrar builds a new window.
QPointer<TfrmChamadas>& Unico() {
    static QPointer<TfrmChamadas> unico;
    return unico;
}

}  // namespace

// Every control is placed through Colocar so resizeEvent knows its base rectangle; only the list
// grows in both directions, and the rest follow the bottom edge.
TfrmChamadas::TfrmChamadas(QWidget* AOwner)
    : QDialog(AOwner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Chamadas rápidas"));
    setFont(FontePontos(10));
    setSizeGripEnabled(false);
    resize(kLarguraBase, kAlturaBase);
    setMinimumSize(560, 560);

    // The label is sized to its text before being recorded, so its base rectangle is the text's
    // natural size in the dialog's font.
    const auto rotulo = [this](const QString& ATexto, int AX, int AY, unsigned AAncoras) {
        auto* r = new QLabel(ATexto, this);
        r->setTextFormat(Qt::PlainText);
        r->adjustSize();
        Colocar(r, QRect(QPoint(AX, AY), r->size()), AAncoras);
        return r;
    };
    // Each line edit refreshes the preview on every keystroke.
    const auto campo = [this](const QString& ADica, const QRect& AGeometria, unsigned AAncoras) {
        auto* e = new QLineEdit(this);
        e->setPlaceholderText(ADica);
        Colocar(e, AGeometria, AAncoras);
        connect(e, &QLineEdit::textChanged, this, [this] { AtualizarPrevia(); });
        return e;
    };

    rotulo(
        QStringLiteral("Escolha a chamada e clique em Executar (ou dê dois cliques):"), 16, 12, 0);
    FLista = new QListWidget(this);
    FLista->setFont(FontePontos(11));
    FLista->setItemDelegate(new TDelegadoLinha(FLista));
    FLista->setSelectionMode(QAbstractItemView::SingleSelection);
    FLista->setUniformItemSizes(true);
    Colocar(FLista, QRect(16, 34, 588, 250), anCresceLargura | anCresceAltura);

    rotulo(QStringLiteral("Preencha o que a chamada pede:"), 16, 296, anBaixo);
    rotulo(QStringLiteral("Caixa nº"), 16, 322, anBaixo);
    FCaixa = new QSpinBox(this);
    // Box numbers run from 1 to 99; the spin box cannot be left empty, so the box is never
    // reported missing by an empty control.
    FCaixa->setRange(1, 99);
    FCaixa->setValue(1);
    Colocar(FCaixa, QRect(16, 342, 80, 28), anBaixo);
    rotulo(QStringLiteral("Nome"), 112, 322, anBaixo);
    FNome = campo(QStringLiteral("Ex.: Maria"), QRect(112, 342, 170, 28), anBaixo);
    rotulo(QStringLiteral("Setor"), 298, 322, anBaixo);
    FSetor = campo(QStringLiteral("Ex.: hortifrúti"), QRect(298, 342, 170, 28), anBaixo);
    rotulo(QStringLiteral("Placa"), 484, 322, anBaixo);
    FPlaca = campo(QStringLiteral("ABC1D23"), QRect(484, 342, 120, 28), anBaixo);
    FPlaca->setMaxLength(8);
    FPlaca->setValidator(new TValidadorMaiusculas(FPlaca));
    rotulo(
        QStringLiteral("Veículo ou objeto (ex.: Gol prata, uma carteira preta)"), 16, 376, anBaixo);
    // Follows the bottom edge and also stretches with the window's width.
    FItem =
        campo(QStringLiteral("Ex.: Gol prata"), QRect(16, 396, 588, 28), anBaixo | anCresceLargura);

    FRepetir = new QCheckBox(QStringLiteral("Repetir a chamada (falar duas vezes)"), this);
    FRepetir->setChecked(true);
    Colocar(FRepetir, QRect(16, 434, 400, 24), anBaixo);
    FPrevia = new QLabel(this);
    FPrevia->setTextFormat(Qt::PlainText);
    FPrevia->setWordWrap(true);
    QFont italico = font();
    italico.setItalic(true);
    FPrevia->setFont(italico);
    FPrevia->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Colocar(FPrevia, QRect(16, 464, 440, 44), anBaixo);
    FExecutar = new QPushButton(QStringLiteral("Executar"), this);
    QFont negrito = font();
    negrito.setBold(true);
    FExecutar->setFont(negrito);
    // Enter runs Executar; the editing buttons turn autoDefault off so Enter does not go to them.
    FExecutar->setDefault(true);
    Colocar(FExecutar, QRect(464, 466, 140, 42), anBaixo | anDireita);

    rotulo(QStringLiteral("Texto (marcadores: {caixa} {nome} {setor} {placa} {veiculo} {objeto} "
                          "{a empresa}):"),
           16,
           520,
           anBaixo);
    FModelo = new QLineEdit(this);
    FModelo->setPlaceholderText(
        QStringLiteral("Ex.: Gerente, por favor, comparecer ao caixa {caixa}."));
    Colocar(FModelo, QRect(16, 542, 588, 28), anBaixo);
    const auto botao = [this](const QString& ATexto, int AX) {
        auto* b = new QPushButton(ATexto, this);
        b->setAutoDefault(false);
        Colocar(b, QRect(AX, 576, 110, 32), anBaixo);
        return b;
    };
    QPushButton* adicionar = botao(QStringLiteral("Adicionar"), 16);
    QPushButton* alterar = botao(QStringLiteral("Alterar"), 134);
    QPushButton* remover = botao(QStringLiteral("Remover"), 252);

    connect(FCaixa, &QSpinBox::valueChanged, this, [this] { AtualizarPrevia(); });
    // A row of -1 comes when the list is cleared or emptied; then only the preview is refreshed,
    // and it clears because nothing is selected. The cursor goes to position 0 so a long model
    // shows its start.
    connect(FLista, &QListWidget::currentRowChanged, this, [this](int ALinha) {
        if (ALinha >= 0) {
            FModelo->setText(FLista->item(ALinha)->text());
            FModelo->setCursorPosition(0);
        }
        AtualizarPrevia();
    });
    connect(FLista, &QListWidget::itemDoubleClicked, this, [this] { Executar(); });
    connect(FExecutar, &QPushButton::clicked, this, [this] { Executar(); });
    connect(adicionar, &QPushButton::clicked, this, [this] { Adicionar(); });
    connect(alterar, &QPushButton::clicked, this, [this] { Alterar(); });
    connect(remover, &QPushButton::clicked, this, [this] { Remover(); });
}

// Entries are only ever added, so each control passed here must live as long as the dialog; a
// control never passed here keeps its first geometry on resize.
void TfrmChamadas::Colocar(QWidget* AControle, const QRect& AGeometria, unsigned AAncoras) {
    AControle->setGeometry(AGeometria);
    FColocacoes.push_back({AControle, AGeometria, AAncoras});
}

// For a 700 x 660 window, dx = 80 and dy = 40: the list (16,34,588,250) becomes 668 x 290, and
// Executar moves from (464,466) to (544,506). The max with 0 keeps shrunken sizes from going
// negative.
void TfrmChamadas::resizeEvent(QResizeEvent* AEvento) {
    QDialog::resizeEvent(AEvento);
    const int dx = width() - kLarguraBase;
    const int dy = height() - kAlturaBase;
    for (const TColocacao& c : FColocacoes) {
        QRect g = c.Geometria;
        if ((c.Ancoras & anCresceLargura) != 0) {
            g.setWidth(std::max(0, g.width() + dx));
        }
        if ((c.Ancoras & anCresceAltura) != 0) {
            g.setHeight(std::max(0, g.height() + dy));
        }
        if ((c.Ancoras & anBaixo) != 0) {
            g.moveTop(g.top() + dy);
        }
        if ((c.Ancoras & anDireita) != 0) {
            g.moveLeft(g.left() + dx);
        }
        c.Controle->setGeometry(g);
    }
}

TfrmChamadas* TfrmChamadas::Atual() {
    return Unico().data();
}

// The file callbacks are stored before CarregarLista reads through them. On later calls they are
// replaced, but the list is not reloaded. The window is centred on its owner only when created, so
// one the user has moved stays where it is. The preview is refreshed last because the shop's name
// and gender may have changed.
TfrmChamadas* TfrmChamadas::Mostrar(QWidget* AOwner,
                                    const std::string& AEmpresa,
                                    TGeneroEmpresa AGenero,
                                    TProcFalar AFalar,
                                    TArquivoChamadas AArquivo) {
    QPointer<TfrmChamadas>& janela = Unico();
    const bool nova = !janela;
    if (nova) {
        janela = new TfrmChamadas(AOwner);
    }
    janela->FArquivo = std::move(AArquivo);
    if (nova) {
        janela->CarregarLista();
        if (AOwner != nullptr) {
            const QRect dono = AOwner->frameGeometry();
            janela->move(dono.center() - janela->rect().center());
        }
    }
    janela->FEmpresa = AEmpresa;
    janela->FGenero = AGenero;
    janela->FFalar = std::move(AFalar);
    AjustarJanelaNaTela(*janela, AOwner);
    janela->show();
    janela->raise();
    janela->activateWindow();
    janela->AtualizarPrevia();
    return janela;
}

// Without a Ler callback the list stays empty; with an empty list, FModelo keeps whatever text it
// had.
void TfrmChamadas::CarregarLista() {
    FLista->clear();
    // Every line, blank ones too, so the file comes back as it was.
    if (FArquivo.Ler) {
        for (const std::string& linha : FArquivo.Ler()) {
            FLista->addItem(Q(linha));
        }
    }
    if (FLista->count() > 0) {
        FLista->setCurrentRow(0);
        FModelo->setText(FLista->item(0)->text());
        FModelo->setCursorPosition(0);
    }
}

// In list order, exactly as shown; this is what SalvarLista hands to Gravar.
std::vector<std::string> TfrmChamadas::Linhas() const {
    std::vector<std::string> r;
    for (int i = 0; i < FLista->count(); ++i) {
        r.push_back(FLista->item(i)->text().toStdString());
    }
    return r;
}

// All five fields are read every time, whatever the model uses; MontarChamada decides what is
// missing.
std::optional<TChamadaMontada> TfrmChamadas::MontarSelecionada() const {
    // The model of the list, not the text being edited below it.
    const QListWidgetItem* item = FLista->currentItem();
    if (item == nullptr) {
        return std::nullopt;
    }
    TCamposChamada campos;
    campos.Caixa = FCaixa->value();
    campos.Nome = FNome->text().toStdString();
    campos.Setor = FSetor->text().toStdString();
    campos.Placa = FPlaca->text().toStdString();
    campos.Item = FItem->text().toStdString();
    return MontarChamada(item->text().toStdString(), campos, FEmpresa, FGenero);
}

// Three outcomes: blank with no selection, the missing fields, or the text in quotes.
void TfrmChamadas::AtualizarPrevia() {
    const auto chamada = MontarSelecionada();
    if (!chamada) {
        FPrevia->clear();
    } else if (!chamada->Faltando.empty()) {
        FPrevia->setText(Q("Preencha: " + chamada->Faltando + "."));
    } else {
        FPrevia->setText(Q("Vai falar: \"" + chamada->Texto + "\""));
    }
}

// The preview is refreshed first, so the label matches what is checked. When something is missing,
// focus goes to the field named at the start of Faltando; a text starting with "setor" focuses
// FSetor. Anything not starting with nome, setor or placa focuses FItem.
void TfrmChamadas::Executar() {
    AtualizarPrevia();
    const auto chamada = MontarSelecionada();
    if (!chamada) {
        return;
    }
    if (!chamada->Faltando.empty()) {
        QWidget* campo = FItem;
        if (ComecaCom(chamada->Faltando, "nome")) {
            campo = FNome;
        } else if (ComecaCom(chamada->Faltando, "setor")) {
            campo = FSetor;
        } else if (ComecaCom(chamada->Faltando, "placa")) {
            campo = FPlaca;
        }
        campo->setFocus();
        return;
    }
    if (FFalar) {
        // One call: a repeat is queued whole or not at all.
        FFalar(chamada->Texto, FRepetir->isChecked());
    }
}

// The trimmed text is added even if an equal model already exists; selecting the new row copies it
// back into FModelo through currentRowChanged, and the list is saved at once.
void TfrmChamadas::Adicionar() {
    const std::string texto = Aparar(FModelo->text().toStdString());
    if (texto.empty()) {
        return;
    }
    FLista->addItem(Q(texto));
    FLista->setCurrentRow(FLista->count() - 1);
    SalvarLista();
    AtualizarPrevia();
}

// Needs both a selection and non-blank text; only the selected row's text changes, and its
// position is kept.
void TfrmChamadas::Alterar() {
    QListWidgetItem* item = FLista->currentItem();
    const std::string texto = Aparar(FModelo->text().toStdString());
    if (item == nullptr || texto.empty()) {
        return;
    }
    item->setText(Q(texto));
    SalvarLista();
    AtualizarPrevia();
}

// With three rows, removing row 2 leaves two, so nova = min(2, 1) = 1. Removing the only row gives
// min(0, -1) = -1, which clears the selection and leaves the removed text in FModelo.
void TfrmChamadas::Remover() {
    const int linha = FLista->currentRow();
    if (linha < 0) {
        return;
    }
    delete FLista->takeItem(linha);
    // The model now at the same place, or the previous one when the last went.
    const int nova = std::min(linha, FLista->count() - 1);
    FLista->setCurrentRow(nova);
    SalvarLista();
    if (nova >= 0) {
        FModelo->setText(FLista->item(nova)->text());
        FModelo->setCursorPosition(0);
    }
    AtualizarPrevia();
}

// The whole list is written each time. Only std::exception is caught, and the box is parented to
// the window and deletes itself when closed.
void TfrmChamadas::SalvarLista() {
    try {
        if (FArquivo.Gravar) {
            FArquivo.Gravar(Linhas());
        }
    } catch (const std::exception& e) {
        // Not modal: the list stays as edited and the user can try again.
        auto* caixa = new QMessageBox(QMessageBox::Warning,
                                      QStringLiteral("Chamadas rápidas"),
                                      QStringLiteral("Não foi possível gravar as chamadas: %1")
                                          .arg(QString::fromUtf8(e.what())),
                                      QMessageBox::Ok,
                                      this);
        caixa->setAttribute(Qt::WA_DeleteOnClose);
        caixa->open();
    }
}

}  // namespace ljsn
