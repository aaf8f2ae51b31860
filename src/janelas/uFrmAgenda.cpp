/*
 * Builds the scheduling dialogs and the routines that run them: one advertisement's or message's
 * rule, the weekly opening hours, and the list of advertisements. The routines work on a copy of
 * the agenda read from IConsultas. They reopen their dialog after each invalid entry or failed
 * save, and write through IConfiguracao::SalvarAgenda only when the fields hold a valid value.
 * Weekdays run by index from "seg": index i is bit 1<<i of a rule's Dias, entry i of a THorario's
 * Dias and row i+1 of the hours grid. Times of day are minutes since midnight.
 */
#include "janelas/uFrmAgenda.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "comum/uRelogio.h"

namespace ljsn {

namespace {

// Keeps only the calendar day of the date-time value; the time of day is dropped.
QDate DataQt(double AData) {
    const TDataHora d = DecodificarDataHora(AData);
    return {d.Ano, d.Mes, d.Dia};
}

// The value of the day itself, built from year, month and day, so any time of day in the edit is
// ignored.
double DataDe(const QDate& AData) {
    return CodificarData(AData.year(), AData.month(), AData.day());
}

// Weekday labels. The index order ties together the day checkboxes, the bits of
// TRegraAgenda::Dias, the THorario days and the grid rows.
constexpr std::array<const char*, 7> kDias = {"seg", "ter", "qua", "qui", "sex", "sáb", "dom"};

// ALista is a pointer to a member of TAgenda, so one routine edits either the Propagandas or the
// Mensagens map under AChave.
bool Editar(QWidget* ADono,
            IConfiguracao& AConfiguracao,
            const IConsultas& AConsultas,
            const QString& AItem,
            std::map<std::string, TRegraAgenda> TAgenda::*ALista,
            const std::string& AChave) {
    // A copy: changes to lista stay local until SalvarAgenda succeeds, so a cancel leaves the
    // stored agenda as it was.
    TAgenda agenda = AConsultas.Agenda();
    auto& lista = agenda.*ALista;
    const auto it = lista.find(AChave);
    // A key with no section opens with a default-constructed rule.
    TfrmAgendaItem dialogo(
        ADono, AItem, it != lista.end() ? it->second : TRegraAgenda{}, AConsultas.Agora());
    // The dialog object outlives each exec, so after a warning it reopens with the user's fields
    // as they were; only Cancel leaves the loop with false.
    while (dialogo.exec() == QDialog::Accepted) {
        QString erro;
        const auto regra = dialogo.Regra(&erro);
        if (!regra) {
            QMessageBox::warning(&dialogo, dialogo.windowTitle(), erro);
            continue;
        }
        // A rule equal to the default removes the key rather than storing an empty section.
        if (*regra == TRegraAgenda{}) {
            lista.erase(AChave);  // nothing set: it plays as before
        } else {
            lista[AChave] = *regra;
        }
        // Only TErroComando is caught and shown; any other exception leaves this function.
        try {
            AConfiguracao.SalvarAgenda(agenda);
            return true;
        } catch (const TErroComando& e) {
            QMessageBox::warning(&dialogo, dialogo.windowTitle(), QString::fromStdString(e.what()));
        }
    }
    return false;
}

}  // namespace

// A De or Ate of 0 means no limit: its box starts unchecked while the date edit still shows
// AAgora's day as a starting value.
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
        // Bit i of Dias ticks box i; for example Dias 5 (binary 101) ticks "seg" and "qua".
        FDias[i]->setChecked((ARegra.Dias & (1u << i)) != 0);
        dias->addWidget(FDias[i]);
    }
    // The hours shown as text, read back with LerHoras in Regra.
    FHoras = new QLineEdit(QString::fromStdString(FormatarHoras(ARegra.Horas)), this);
    FHoras->setPlaceholderText(QStringLiteral("o dia todo (ex.: 08:00-12:00,14:00-18:00)"));
    FPorDia = new QSpinBox(this);
    FPorHora = new QSpinBox(this);
    // Value 0 is shown as "sem limite" and is stored as 0; the editors accept up to 999.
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
    // Changes to dates, days and hours refresh the status line; campaign and maxima edits do not
    // trigger it.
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

// Checks run in order (hours, then weekdays, then date order), and only the first failure's reason
// is returned. The maxima are read only once every check has passed.
std::optional<TRegraAgenda> TfrmAgendaItem::Regra(QString* AErro) const {
    TRegraAgenda r;
    r.Campanha = FCampanha->text().trimmed().toStdString();
    // An unchecked box gives 0, the no-limit value.
    r.De = FUsarDe->isChecked() ? DataDe(FDe->date()) : 0;
    r.Ate = FUsarAte->isChecked() ? DataDe(FAte->date()) : 0;
    r.Dias = 0;
    for (std::size_t i = 0; i < FDias.size(); ++i) {
        if (FDias[i]->isChecked()) {
            r.Dias = static_cast<std::uint8_t>(r.Dias | (1u << i));
        }
    }
    const std::string horas = FHoras->text().trimmed().toStdString();
    // An empty field leaves Horas as default-constructed and is not read.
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
    // Without any weekday the rule could never play, so it is refused.
    if (r.Dias == 0) {
        if (AErro != nullptr) {
            *AErro = QStringLiteral("Marque pelo menos um dia da semana.");
        }
        return std::nullopt;
    }
    // Compared only when both ends are set; the same day for both is allowed.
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

// FAgora is the time passed at construction and is not refreshed while the dialog stays open. When
// the rule is invalid, the reason takes the place of the status.
void TfrmAgendaItem::AtualizarSituacao() {
    QString erro;
    const auto regra = Regra(&erro);
    FSituacao->setText(regra ? QString::fromStdString(TextoSituacao(*regra, FAgora, {})) : erro);
}

// The file name serves both as the dialog title and as the key in Propagandas.
bool EditarAgendaPropaganda(QWidget* ADono,
                            IConfiguracao& AConfiguracao,
                            const IConsultas& AConsultas,
                            const std::string& AArquivo) {
    return Editar(ADono,
                  AConfiguracao,
                  AConsultas,
                  QString::fromStdString(AArquivo),
                  &TAgenda::Propagandas,
                  AArquivo);
}

// An empty key returns false at once, without showing a dialog.
bool EditarAgendaMensagem(QWidget* ADono,
                          IConfiguracao& AConfiguracao,
                          const IConsultas& AConsultas,
                          const std::string& ATexto) {
    const std::string chave = ChaveMensagem(ATexto);
    if (chave.empty()) {
        return false;
    }
    // A section whose key starts this text already (written by hand, or
    // before an edit of the end) is the one edited.
    std::string existente = chave;
    // Each section is tested alone by wrapping it in a one-entry TAgenda and asking
    // RegraDaMensagem whether it applies to ATexto. The first match in key order is edited; with
    // none, the new key is used.
    for (const auto& [k, regra] : AConsultas.Agenda().Mensagens) {
        TAgenda so;
        so.Mensagens[k] = regra;
        if (RegraDaMensagem(so, ATexto) != nullptr) {
            existente = k;
            break;
        }
    }
    // The title always shows the computed key, even when an older section under another key is the
    // one edited.
    return Editar(ADono,
                  AConfiguracao,
                  AConsultas,
                  QString::fromStdString(chave),
                  &TAgenda::Mensagens,
                  existente);
}

namespace {

// Hours wrap modulo 24, so 1500 minutes gives 01:00 and 1440 gives 00:00.
QTime HoraQt(int AMinutos) {
    return {AMinutos / 60 % 24, AMinutos % 60};
}

// Zero-padded "HH:MM" without wrapping: 1440 gives "24:00" and 65 gives "01:05".
QString Minuto(int AMinutos) {
    return QStringLiteral("%1:%2")
        .arg(AMinutos / 60, 2, 10, QLatin1Char('0'))
        .arg(AMinutos % 60, 2, 10, QLatin1Char('0'));
}

QString TextoDia(const THorarioDia& ADia) {
    return ADia.Fechado ? QStringLiteral("fechado")
                        : QStringLiteral("%1-%2").arg(Minuto(ADia.Abre), Minuto(ADia.Fecha));
}

}  // namespace

// Row 0 holds the column headings and rows 1 to 7 the days. The combo's item order matches the
// TModo values, which is why currentIndex is compared with them directly. A day not set to open
// shows 08:00 and 18:00 as starting times.
TfrmHorario::TfrmHorario(QWidget* ADono, const THorario& AHorario) : QDialog(ADono) {
    setWindowTitle(QStringLiteral("Horário de funcionamento"));
    auto* grade = new QGridLayout;
    grade->addWidget(new QLabel(QStringLiteral("Abre"), this), 0, 2);
    grade->addWidget(new QLabel(QStringLiteral("Fecha"), this), 0, 3);
    for (std::size_t i = 0; i < FModo.size(); ++i) {
        const THorarioDia& dia = AHorario.Dias[i];
        FModo[i] = new QComboBox(this);
        FModo[i]->addItems({QStringLiteral("sem horário próprio"),
                            QStringLiteral("aberto"),
                            QStringLiteral("fechado")});
        FModo[i]->setCurrentIndex(!dia.Definido ? mdSemHorario
                                  : dia.Fechado ? mdFechado
                                                : mdAberto);
        FAbre[i] = new QTimeEdit(HoraQt(dia.Definido && !dia.Fechado ? dia.Abre : 8 * 60), this);
        FFecha[i] = new QTimeEdit(HoraQt(dia.Definido && !dia.Fechado ? dia.Fecha : 18 * 60), this);
        for (QTimeEdit* t : {FAbre[i], FFecha[i]}) {
            t->setDisplayFormat(QStringLiteral("HH:mm"));
        }
        // Captures i by value, so each combo enables only its own day's time edits. It runs once
        // straight away to set the starting state.
        const auto ajustar = [this, i] {
            const bool aberto = FModo[i]->currentIndex() == mdAberto;
            FAbre[i]->setEnabled(aberto);
            FFecha[i]->setEnabled(aberto);
        };
        connect(FModo[i], &QComboBox::currentIndexChanged, this, ajustar);
        ajustar();
        const int linha = static_cast<int>(i) + 1;
        grade->addWidget(new QLabel(QString::fromUtf8(kDias[i]), this), linha, 0);
        grade->addWidget(FModo[i], linha, 1);
        grade->addWidget(FAbre[i], linha, 2);
        grade->addWidget(FFecha[i], linha, 3);
    }
    // Written as comma-joined DD/MM, the same form that Horario reads back; for example
    // "25/12,01/01".
    QStringList feriados;
    for (const auto& [d, m] : AHorario.Feriados) {
        feriados << QStringLiteral("%1/%2")
                        .arg(d, 2, 10, QLatin1Char('0'))
                        .arg(m, 2, 10, QLatin1Char('0'));
    }
    FFeriados = new QLineEdit(feriados.join(QLatin1Char(',')), this);
    FFeriados->setPlaceholderText(QStringLiteral("ex.: 25/12,01/01"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Feriados (fechado):"), FFeriados);
    auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    auto* explicacao = new QLabel(
        QStringLiteral("Num dia aberto a música começa sozinha na abertura e para no fechamento "
                       "daquele dia. Num dia fechado nada toca sozinho. Sem horário próprio, vale "
                       "o horário de fechamento da aba Locutor, sem início automático."),
        this);
    explicacao->setWordWrap(true);
    layout->addWidget(explicacao);
    layout->addLayout(grade);
    layout->addLayout(form);
    layout->addWidget(botoes);
    connect(botoes, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Each day's combo index is mapped back to a THorarioDia. A "sem horário próprio" day stays as
// default-constructed. The first day that fails stops the scan with its reason.
std::optional<THorario> TfrmHorario::Horario(QString* AErro) const {
    const auto falha = [AErro](const QString& AMotivo) -> std::optional<THorario> {
        if (AErro != nullptr) {
            *AErro = AMotivo;
        }
        return std::nullopt;
    };
    THorario h;
    for (std::size_t i = 0; i < FModo.size(); ++i) {
        THorarioDia& dia = h.Dias[i];
        switch (FModo[i]->currentIndex()) {
            case mdAberto: {
                const QTime abre = FAbre[i]->time();
                const QTime fecha = FFecha[i]->time();
                dia.Definido = true;
                dia.Abre = abre.hour() * 60 + abre.minute();
                dia.Fecha = fecha.hour() * 60 + fecha.minute();
                // A day cannot run past midnight: 22:00 to 02:00, or equal times, is refused.
                if (dia.Fecha <= dia.Abre) {
                    return falha(QStringLiteral("%1: o fechamento deve vir depois da abertura.")
                                     .arg(QString::fromUtf8(kDias[i])));
                }
                break;
            }
            case mdFechado:
                dia.Definido = true;
                dia.Fechado = true;
                break;
            default:
                break;
        }
    }
    // The same reader as agenda.ini's, so a date the file would refuse is
    // refused here.
    const std::string feriados = FFeriados->text().trimmed().toStdString();
    if (!feriados.empty()) {
        // For example "25/12,01/01" becomes the text "[Horario]\nFeriados=25/12,01/01\n". Any
        // warning at all refuses the whole field.
        const TAgenda lida = InterpretarAgenda("[Horario]\nFeriados=" + feriados + "\n");
        if (!lida.Avisos.empty()) {
            return falha(QStringLiteral("Feriados inválidos: use DD/MM, separados por vírgula."));
        }
        h.Feriados = lida.Horario.Feriados;
    }
    return h;
}

// Adjacent days that compare equal are merged into one run. With seg to sex open 08:00-18:00, sáb
// closed and dom not set, the result is "seg-sex 08:00-18:00 · sáb fechado · dom fecha às
// AFechamento". Runs never wrap from dom back to seg.
QString ResumoHorario(const THorario& AHorario, const QString& AFechamento) {
    // When Algum reports nothing set, one sentence covers the whole week.
    if (!AHorario.Algum()) {
        return QStringLiteral(
                   "Sem horário por dia: fecha às %1 todos os dias e não começa sozinha.")
            .arg(AFechamento);
    }
    QStringList partes;
    std::size_t i = 0;
    while (i < AHorario.Dias.size()) {
        std::size_t fim = i;
        // Each day is compared with the run's first day, not with its neighbour.
        while (fim + 1 < AHorario.Dias.size() && AHorario.Dias[fim + 1] == AHorario.Dias[i]) {
            ++fim;
        }
        const THorarioDia& dia = AHorario.Dias[i];
        // A run of one day shows that single label with no dash.
        const QString dias = fim > i ? QStringLiteral("%1-%2").arg(QString::fromUtf8(kDias[i]),
                                                                   QString::fromUtf8(kDias[fim]))
                                     : QString::fromUtf8(kDias[i]);
        partes << QStringLiteral("%1 %2").arg(
            dias, dia.Definido ? TextoDia(dia) : QStringLiteral("fecha às %1").arg(AFechamento));
        i = fim + 1;
    }
    if (!AHorario.Feriados.empty()) {
        QStringList datas;
        for (const auto& [d, m] : AHorario.Feriados) {
            datas << QStringLiteral("%1/%2")
                         .arg(d, 2, 10, QLatin1Char('0'))
                         .arg(m, 2, 10, QLatin1Char('0'));
        }
        partes << QStringLiteral("fechado em %1").arg(datas.join(QStringLiteral(", ")));
    }
    return partes.join(QStringLiteral(" · "));
}

// Same loop as Editar, but only Horario is replaced in the copy; the rules and the other sections
// are saved as they were read.
bool EditarHorario(QWidget* ADono, IConfiguracao& AConfiguracao, const IConsultas& AConsultas) {
    TAgenda agenda = AConsultas.Agenda();
    TfrmHorario dialogo(ADono, agenda.Horario);
    while (dialogo.exec() == QDialog::Accepted) {
        QString erro;
        const auto horario = dialogo.Horario(&erro);
        if (!horario) {
            QMessageBox::warning(&dialogo, dialogo.windowTitle(), erro);
            continue;
        }
        agenda.Horario = *horario;
        try {
            AConfiguracao.SalvarAgenda(agenda);
            return true;
        } catch (const TErroComando& e) {
            QMessageBox::warning(&dialogo, dialogo.windowTitle(), QString::fromStdString(e.what()));
        }
    }
    return false;
}

TfrmAgendaPropagandas::TfrmAgendaPropagandas(QWidget* ADono,
                                             IConfiguracao& AConfiguracao,
                                             const IConsultas& AConsultas)
    : QDialog(ADono), FConfiguracao(AConfiguracao), FConsultas(AConsultas) {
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
    // The file name comes from the item's UserRole data, not from its shown text, which also holds
    // the count and the status. The list is rebuilt only after a successful save.
    const auto editar = [this] {
        if (QListWidgetItem* item = FLista->currentItem()) {
            if (EditarAgendaPropaganda(this,
                                       FConfiguracao,
                                       FConsultas,
                                       item->data(Qt::UserRole).toString().toStdString())) {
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

// Rebuilds every row from SituacaoPropagandas and then restores the earlier row, clamped to the
// new count: row 5 with 3 items now selects row 2, and no selection (-1) selects row 0.
void TfrmAgendaPropagandas::Atualizar() {
    const int linha = FLista->currentRow();
    FLista->clear();
    for (const auto& p : FConsultas.SituacaoPropagandas()) {
        // Two lines: "file (campaign) · N hoje", with the parenthesis only when a campaign is set,
        // then the schedule's state.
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
    // The message row gets no UserRole data.
    if (FLista->count() == 0) {
        FLista->addItem(QStringLiteral("Nenhuma propaganda na pasta."));
    }
    FLista->setCurrentRow(std::max(0, std::min(linha, FLista->count() - 1)));
}

}  // namespace ljsn
