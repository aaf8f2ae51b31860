/*
 * Builds the veiculação report dialog and writes the selected plays to PDF or CSV. The date range,
 * kind and campaign widgets feed Filtro. AtualizarPrevia and both writers call
 * FConsultas.Veiculacoes with that filter. Any change to a widget recounts the plays, and the
 * count enables or disables the save buttons. Salvar asks for a path and calls SalvarPdf or
 * SalvarCsv. Those methods leave the failure text in FErro and do not throw. Mostrar keeps one
 * instance per run through a shared QPointer.
 */
#include "janelas/uFrmRelatorio.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <set>

#include "comum/uArquivoTexto.h"
#include "comum/uRelogio.h"
#include "janelas/uAparencia.h"
#include "relatorio/uRelatorio.h"

namespace ljsn {

namespace {

// Decodes the program's double date and keeps only year, month and day, so any time of day is
// lost.
QDate DataQt(double AData) {
    const TDataHora d = DecodificarDataHora(AData);
    return {d.Ano, d.Mes, d.Dia};
}

// Encodes only the calendar day, so every date taken from a QDateEdit is the start of that day.
double DataDe(const QDate& AData) {
    return CodificarData(AData.year(), AData.month(), AData.day());
}

// All Mostrar calls share this function-local pointer. QPointer becomes null once the window is
// deleted, which happens on close because of WA_DeleteOnClose, so the next Mostrar builds a new
// dialog.
QPointer<TfrmRelatorio>& Janela() {
    static QPointer<TfrmRelatorio> janela;
    return janela;
}

}  // namespace

TfrmRelatorio::TfrmRelatorio(QWidget* ADono, const IConsultas& AConsultas)
    : QDialog(ADono), FConsultas(AConsultas) {
    setWindowTitle(QStringLiteral("Relatório de veiculação"));
    // The default period runs from day 1 of the current month to today. On day 17 of a month, De
    // shows day 1 of that month and Ate shows day 17.
    const double agora = FConsultas.Agora();
    const TDataHora hoje = DecodificarDataHora(agora);
    FDe = new QDateEdit(DataQt(CodificarData(hoje.Ano, hoje.Mes, 1)), this);
    FAte = new QDateEdit(DataQt(agora), this);
    for (QDateEdit* d : {FDe, FAte}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    FTipo = new QComboBox(this);
    FTipo->addItem(QStringLiteral("Tudo o que foi ao ar"), QStringLiteral("tudo"));
    FTipo->addItem(QStringLiteral("Propagandas"), QStringLiteral("propaganda"));
    FTipo->addItem(QStringLiteral("Músicas (para a sociedade arrecadadora)"),
                   QStringLiteral("musica"));
    FTipo->addItem(QStringLiteral("Falas do locutor"), QStringLiteral("fala"));
    FCampanha = new QComboBox(this);
    FCampanha->addItem(QStringLiteral("Todas"), QString());
    // The std::set removes duplicates and sorts the campaign names taken from both Propagandas and
    // Mensagens, skipping empty ones. The "Todas" item carries empty data, so Filtro sends an
    // empty Campanha for it.
    std::set<std::string> campanhas;
    for (const auto& [arquivo, regra] : FConsultas.Agenda().Propagandas) {
        if (!regra.Campanha.empty()) {
            campanhas.insert(regra.Campanha);
        }
    }
    for (const auto& [chave, regra] : FConsultas.Agenda().Mensagens) {
        if (!regra.Campanha.empty()) {
            campanhas.insert(regra.Campanha);
        }
    }
    for (const auto& c : campanhas) {
        FCampanha->addItem(QString::fromStdString(c), QString::fromStdString(c));
    }
    FPrevia = new QLabel(this);
    FPrevia->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("De:"), FDe);
    form->addRow(QStringLiteral("Até:"), FAte);
    form->addRow(QStringLiteral("Tipo:"), FTipo);
    form->addRow(QStringLiteral("Campanha:"), FCampanha);
    auto* botoes = new QDialogButtonBox(this);
    FBtnPdf = botoes->addButton(QStringLiteral("Salvar PDF"), QDialogButtonBox::AcceptRole);
    FBtnCsv = botoes->addButton(QStringLiteral("Salvar CSV"), QDialogButtonBox::ActionRole);
    botoes->addButton(QStringLiteral("Fechar"), QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(FPrevia);
    layout->addWidget(botoes);

    // The PDF button has AcceptRole, but only the rejected signal is connected to a slot. Saving
    // therefore never closes the dialog, and only "Fechar" does.
    connect(FBtnPdf, &QPushButton::clicked, this, [this] { Salvar(true); });
    connect(FBtnCsv, &QPushButton::clicked, this, [this] { Salvar(false); });
    connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Every change to the dates, kind or campaign runs the count query again and updates the
    // button states.
    for (QDateEdit* d : {FDe, FAte}) {
        connect(d, &QDateEdit::dateChanged, this, [this] { AtualizarPrevia(); });
    }
    for (QComboBox* c : {FTipo, FCampanha}) {
        connect(c, &QComboBox::currentIndexChanged, this, [this] { AtualizarPrevia(); });
    }
    // Run once before the first show, so the label and the buttons match the default filter.
    AtualizarPrevia();
    resize(440, sizeHint().height());
}

// A dialog that is already open is reused with the owner and consultas it was built with. Only its
// preview is recounted, and then it is shown, raised and activated.
TfrmRelatorio* TfrmRelatorio::Mostrar(QWidget* ADono, const IConsultas& AConsultas) {
    QPointer<TfrmRelatorio>& janela = Janela();
    if (janela == nullptr) {
        janela = new TfrmRelatorio(ADono, AConsultas);
        janela->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        janela->AtualizarPrevia();
    }
    janela->show();
    janela->raise();
    janela->activateWindow();
    return janela;
}

// Each combo item's data string, not its visible label, becomes Grupo or Campanha.
TFiltroHistorico TfrmRelatorio::Filtro() const {
    TFiltroHistorico f;
    f.De = DataDe(FDe->date());
    f.Ate = DataDe(FAte->date());
    f.Grupo = FTipo->currentData().toString().toStdString();
    f.Campanha = FCampanha->currentData().toString().toStdString();
    return f;
}

int TfrmRelatorio::AtualizarPrevia() {
    const TFiltroHistorico f = Filtro();
    // The encoded days are compared directly. A reversed range disables both save buttons and
    // skips the query entirely.
    if (f.Ate < f.De) {
        FPrevia->setText(QStringLiteral("A data final vem antes da inicial."));
        FBtnPdf->setEnabled(false);
        FBtnCsv->setEnabled(false);
        return 0;
    }
    try {
        const int n = static_cast<int>(FConsultas.Veiculacoes(f).size());
        FPrevia->setText(n == 0   ? QStringLiteral("Nenhuma veiculação no período.")
                         : n == 1 ? QStringLiteral("1 veiculação no período.")
                                  : QStringLiteral("%1 veiculações no período.").arg(n));
        FBtnPdf->setEnabled(true);
        FBtnCsv->setEnabled(true);
        return n;
    } catch (const TErroComando& e) {
        FPrevia->setText(QString::fromStdString(e.what()));
        return 0;
    }
}

// The header repeats the filter and adds the company name and the generation time, both read from
// FConsultas. Any std::exception, from the query or the writer, ends up in FErro.
bool TfrmRelatorio::SalvarPdf(const std::string& AArquivo) {
    try {
        const TFiltroHistorico f = Filtro();
        TCabecalhoRelatorio c;
        c.Loja = FConsultas.Config().NomeEmpresa;
        c.De = f.De;
        c.Ate = f.Ate;
        c.Grupo = f.Grupo;
        c.Campanha = f.Campanha;
        c.GeradoEm = FConsultas.Agora();
        PdfVeiculacoes(AArquivo, FConsultas.Veiculacoes(f), c);
        return true;
    } catch (const std::exception& e) {
        FErro = e.what();
        return false;
    }
}

bool TfrmRelatorio::SalvarCsv(const std::string& AArquivo) {
    try {
        const TFiltroHistorico f = Filtro();
        // GravarArquivoAtomico receives the whole CSV text built from the queried plays, and
        // CsvVeiculacoes also receives the selected kind.
        GravarArquivoAtomico(AArquivo, CsvVeiculacoes(FConsultas.Veiculacoes(f), f.Grupo));
        return true;
    } catch (const std::exception& e) {
        FErro = e.what();
        return false;
    }
}

// The suggested file name follows the pattern comprovante-<De>-a-<Ate> with yyyy-MM-dd dates and a
// pdf or csv extension. A cancelled dialog returns an empty path and nothing is written.
void TfrmRelatorio::Salvar(bool APdf) {
    const QString nome = QStringLiteral("comprovante-%1-a-%2.%3")
                             .arg(FDe->date().toString(QStringLiteral("yyyy-MM-dd")),
                                  FAte->date().toString(QStringLiteral("yyyy-MM-dd")),
                                  APdf ? QStringLiteral("pdf") : QStringLiteral("csv"));
    const QString arquivo = QFileDialog::getSaveFileName(
        this,
        APdf ? QStringLiteral("Salvar PDF") : QStringLiteral("Salvar CSV"),
        nome,
        APdf ? QStringLiteral("PDF (*.pdf)") : QStringLiteral("Planilha CSV (*.csv)"));
    if (arquivo.isEmpty()) {
        return;
    }
    const bool ok = APdf ? SalvarPdf(arquivo.toStdString()) : SalvarCsv(arquivo.toStdString());
    // FErro holds the message left by whichever writer just failed.
    if (!ok) {
        QMessageBox::warning(this,
                             windowTitle(),
                             QStringLiteral("Não foi possível salvar o relatório:\n%1")
                                 .arg(QString::fromStdString(FErro)));
    }
}

}  // namespace ljsn
