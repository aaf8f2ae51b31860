#include "janelas/uFrmAgenda.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "comum/uRelogio.h"

namespace ljsn {

namespace {

QDate DataQt(double AData) {
    const TDataHora d = DecodificarDataHora(AData);
    return {d.Ano, d.Mes, d.Dia};
}

double DataDe(const QDate& AData) {
    return CodificarData(AData.year(), AData.month(), AData.day());
}

constexpr std::array<const char*, 7> kDias = {"seg", "ter", "qua", "qui", "sex", "sáb", "dom"};

bool Editar(QWidget* ADono,
            IControle& AControle,
            const QString& AItem,
            std::map<std::string, TRegraAgenda> TAgenda::*ALista,
            const std::string& AChave) {
    TAgenda agenda = AControle.Agenda();
    auto& lista = agenda.*ALista;
    const auto it = lista.find(AChave);
    TfrmAgendaItem dialogo(
        ADono, AItem, it != lista.end() ? it->second : TRegraAgenda{}, AControle.Agora());
    while (dialogo.exec() == QDialog::Accepted) {
        QString erro;
        const auto regra = dialogo.Regra(&erro);
        if (!regra) {
            QMessageBox::warning(&dialogo, dialogo.windowTitle(), erro);
            continue;
        }
        if (*regra == TRegraAgenda{}) {
            lista.erase(AChave);  // nothing set: it plays as before
        } else {
            lista[AChave] = *regra;
        }
        try {
            AControle.SalvarAgenda(agenda);
            return true;
        } catch (const TErroComando& e) {
            QMessageBox::warning(&dialogo, dialogo.windowTitle(), QString::fromStdString(e.what()));
        }
    }
    return false;
}

}  // namespace

TfrmAgendaItem::TfrmAgendaItem(QWidget* ADono,
                               const QString& AItem,
                               const TRegraAgenda& ARegra,
                               double AAgora)
    : QDialog(ADono), FAgora(AAgora) {
    setWindowTitle(QStringLiteral("Agenda: %1").arg(AItem));
    FCampanha = new QLineEdit(QString::fromStdString(ARegra.Campanha), this);
    FCampanha->setPlaceholderText(QStringLiteral("anunciante ou campanha"));
    FUsarDe = new QCheckBox(QStringLiteral("A partir de"), this);
    FDe = new QDateEdit(DataQt(ARegra.De > 0 ? ARegra.De : AAgora), this);
    FUsarAte = new QCheckBox(QStringLiteral("Até (inclusive)"), this);
    FAte = new QDateEdit(DataQt(ARegra.Ate > 0 ? ARegra.Ate : AAgora), this);
    FUsarDe->setChecked(ARegra.De > 0);
    FUsarAte->setChecked(ARegra.Ate > 0);
    for (QDateEdit* d : {FDe, FAte}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    auto* dias = new QHBoxLayout;
    for (std::size_t i = 0; i < FDias.size(); ++i) {
        FDias[i] = new QCheckBox(QString::fromUtf8(kDias[i]), this);
        FDias[i]->setChecked((ARegra.Dias & (1u << i)) != 0);
        dias->addWidget(FDias[i]);
    }
    FHoras = new QLineEdit(QString::fromStdString(FormatarHoras(ARegra.Horas)), this);
    FHoras->setPlaceholderText(QStringLiteral("o dia todo (ex.: 08:00-12:00,14:00-18:00)"));
    FPorDia = new QSpinBox(this);
    FPorHora = new QSpinBox(this);
    for (QSpinBox* s : {FPorDia, FPorHora}) {
        s->setRange(0, 999);
        s->setSpecialValueText(QStringLiteral("sem limite"));
    }
    FPorDia->setValue(ARegra.MaximoPorDia);
    FPorHora->setValue(ARegra.MaximoPorHora);
    FSituacao = new QLabel(this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Campanha:"), FCampanha);
    form->addRow(FUsarDe, FDe);
    form->addRow(FUsarAte, FAte);
    form->addRow(QStringLiteral("Dias:"), dias);
    form->addRow(QStringLiteral("Horas:"), FHoras);
    form->addRow(QStringLiteral("Máximo por dia:"), FPorDia);
    form->addRow(QStringLiteral("Máximo por hora:"), FPorHora);
    auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(FSituacao);
    layout->addWidget(botoes);
    connect(botoes, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
    const auto mudou = [this] { AtualizarSituacao(); };
    connect(FUsarDe, &QCheckBox::toggled, this, mudou);
    connect(FUsarAte, &QCheckBox::toggled, this, mudou);
    connect(FDe, &QDateEdit::dateChanged, this, mudou);
    connect(FAte, &QDateEdit::dateChanged, this, mudou);
    for (QCheckBox* c : FDias) {
        connect(c, &QCheckBox::toggled, this, mudou);
    }
    connect(FHoras, &QLineEdit::textChanged, this, mudou);
    AtualizarSituacao();
}

std::optional<TRegraAgenda> TfrmAgendaItem::Regra(QString* AErro) const {
    TRegraAgenda r;
    r.Campanha = FCampanha->text().trimmed().toStdString();
    r.De = FUsarDe->isChecked() ? DataDe(FDe->date()) : 0;
    r.Ate = FUsarAte->isChecked() ? DataDe(FAte->date()) : 0;
    r.Dias = 0;
    for (std::size_t i = 0; i < FDias.size(); ++i) {
        if (FDias[i]->isChecked()) {
            r.Dias = static_cast<std::uint8_t>(r.Dias | (1u << i));
        }
    }
    const std::string horas = FHoras->text().trimmed().toStdString();
    if (!horas.empty()) {
        auto lidas = LerHoras(horas);
        if (!lidas) {
            if (AErro != nullptr) {
                *AErro = QStringLiteral("Horas inválidas: use HH:MM-HH:MM, separadas por vírgula.");
            }
            return std::nullopt;
        }
        r.Horas = std::move(*lidas);
    }
    if (r.Dias == 0) {
        if (AErro != nullptr) {
            *AErro = QStringLiteral("Marque pelo menos um dia da semana.");
        }
        return std::nullopt;
    }
    if (r.De > 0 && r.Ate > 0 && r.Ate < r.De) {
        if (AErro != nullptr) {
            *AErro = QStringLiteral("A data final vem antes da inicial.");
        }
        return std::nullopt;
    }
    r.MaximoPorDia = FPorDia->value();
    r.MaximoPorHora = FPorHora->value();
    return r;
}

void TfrmAgendaItem::AtualizarSituacao() {
    QString erro;
    const auto regra = Regra(&erro);
    FSituacao->setText(regra ? QString::fromStdString(TextoSituacao(*regra, FAgora, {})) : erro);
}

bool EditarAgendaPropaganda(QWidget* ADono, IControle& AControle, const std::string& AArquivo) {
    return Editar(
        ADono, AControle, QString::fromStdString(AArquivo), &TAgenda::Propagandas, AArquivo);
}

bool EditarAgendaMensagem(QWidget* ADono, IControle& AControle, const std::string& ATexto) {
    const std::string chave = ChaveMensagem(ATexto);
    if (chave.empty()) {
        return false;
    }
    // A section whose key starts this text already (written by hand, or
    // before an edit of the end) is the one edited.
    std::string existente = chave;
    for (const auto& [k, regra] : AControle.Agenda().Mensagens) {
        TAgenda so;
        so.Mensagens[k] = regra;
        if (RegraDaMensagem(so, ATexto) != nullptr) {
            existente = k;
            break;
        }
    }
    return Editar(ADono, AControle, QString::fromStdString(chave), &TAgenda::Mensagens, existente);
}

TfrmAgendaPropagandas::TfrmAgendaPropagandas(QWidget* ADono, IControle& AControle)
    : QDialog(ADono), FControle(AControle) {
    setWindowTitle(QStringLiteral("Agenda das propagandas"));
    FLista = new QListWidget(this);
    auto* agenda = new QPushButton(QStringLiteral("Agenda..."), this);
    auto* fechar = new QPushButton(QStringLiteral("Fechar"), this);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(agenda);
    botoes->addStretch(1);
    botoes->addWidget(fechar);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("Cada propaganda toca só nos dias e horas da sua agenda. "
                                  "Sem agenda, toca no rodízio como sempre."),
                   this));
    layout->addWidget(FLista, 1);
    layout->addLayout(botoes);
    const auto editar = [this] {
        if (QListWidgetItem* item = FLista->currentItem()) {
            if (EditarAgendaPropaganda(
                    this, FControle, item->data(Qt::UserRole).toString().toStdString())) {
                Atualizar();
            }
        }
    };
    connect(agenda, &QPushButton::clicked, this, editar);
    connect(FLista, &QListWidget::itemDoubleClicked, this, editar);
    connect(fechar, &QPushButton::clicked, this, &QDialog::accept);
    Atualizar();
    resize(520, 360);
}

void TfrmAgendaPropagandas::Atualizar() {
    const int linha = FLista->currentRow();
    FLista->clear();
    for (const auto& p : FControle.SituacaoPropagandas()) {
        auto* item = new QListWidgetItem(
            QStringLiteral("%1%2 · %3 hoje\n%4")
                .arg(QString::fromStdString(p.Arquivo),
                     p.Campanha.empty()
                         ? QString()
                         : QStringLiteral(" (%1)").arg(QString::fromStdString(p.Campanha)),
                     QString::number(p.VezesHoje),
                     QString::fromStdString(p.Situacao)),
            FLista);
        item->setData(Qt::UserRole, QString::fromStdString(p.Arquivo));
    }
    if (FLista->count() == 0) {
        FLista->addItem(QStringLiteral("Nenhuma propaganda na pasta."));
    }
    FLista->setCurrentRow(std::max(0, std::min(linha, FLista->count() - 1)));
}

}  // namespace ljsn
