#pragma once

#include <QDialog>
#include <array>
#include <string>

#include "programa/uControle.h"
#include "veiculacao/uAgenda.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTimeEdit;

namespace ljsn {

// One advertisement's or message's schedule: campaign, first and last day,
// weekdays, hours, maxima, and when it plays next as the fields stand.
class TfrmAgendaItem : public QDialog {
  public:
    TfrmAgendaItem(QWidget* ADono, const QString& AItem, const TRegraAgenda& ARegra, double AAgora);
    // The rule the fields hold; none (with the reason) when the hours cannot
    // be read.
    std::optional<TRegraAgenda> Regra(QString* AErro = nullptr) const;
    // "Próxima vez: …" or "Encerrada em …".
    QLabel* Situacao() const { return FSituacao; }
    QLineEdit* Campanha() const { return FCampanha; }
    QCheckBox* UsarAte() const { return FUsarAte; }
    QDateEdit* Ate() const { return FAte; }
    QLineEdit* Horas() const { return FHoras; }
    QSpinBox* MaximoPorDia() const { return FPorDia; }
    void AtualizarSituacao();

  private:
    double FAgora;
    QLineEdit* FCampanha = nullptr;
    QCheckBox* FUsarDe = nullptr;
    QDateEdit* FDe = nullptr;
    QCheckBox* FUsarAte = nullptr;
    QDateEdit* FAte = nullptr;
    std::array<QCheckBox*, 7> FDias{};
    QLineEdit* FHoras = nullptr;
    QSpinBox* FPorDia = nullptr;
    QSpinBox* FPorHora = nullptr;
    QLabel* FSituacao = nullptr;
};

// Edits the schedule of AChave (an advertisement's file or a message's key)
// and saves agenda.ini at once; false when cancelled or not saved (the user
// was told why).
bool EditarAgendaPropaganda(QWidget* ADono,
                            IConfiguracao& AConfiguracao,
                            const IConsultas& AConsultas,
                            const std::string& AArquivo);
bool EditarAgendaMensagem(QWidget* ADono,
                          IConfiguracao& AConfiguracao,
                          const IConsultas& AConsultas,
                          const std::string& ATexto);

// The opening hours of each weekday and the closed dates. A day left "sem
// horário próprio" keeps the single closing time and no automatic start.
class TfrmHorario : public QDialog {
  public:
    enum TModo { mdSemHorario, mdAberto, mdFechado };
    TfrmHorario(QWidget* ADono, const THorario& AHorario);
    // The hours the fields hold; none (with the reason) when they cannot be
    // read.
    std::optional<THorario> Horario(QString* AErro = nullptr) const;
    QComboBox* Modo(int ADia) const { return FModo[static_cast<std::size_t>(ADia)]; }
    QTimeEdit* Abre(int ADia) const { return FAbre[static_cast<std::size_t>(ADia)]; }
    QTimeEdit* Fecha(int ADia) const { return FFecha[static_cast<std::size_t>(ADia)]; }
    QLineEdit* Feriados() const { return FFeriados; }

  private:
    std::array<QComboBox*, 7> FModo{};
    std::array<QTimeEdit*, 7> FAbre{};
    std::array<QTimeEdit*, 7> FFecha{};
    QLineEdit* FFeriados = nullptr;
};

// One line for the page that holds the closing time: each day's hours, or
// that the single closing time holds every day.
QString ResumoHorario(const THorario& AHorario, const QString& AFechamento);

// Edits the opening hours and saves agenda.ini at once; false when cancelled
// or not saved (the user was told why).
bool EditarHorario(QWidget* ADono, IConfiguracao& AConfiguracao, const IConsultas& AConsultas);

// The advertisements of the folder with their plays today and their
// schedule's state; "Agenda..." edits the selected one.
class TfrmAgendaPropagandas : public QDialog {
  public:
    TfrmAgendaPropagandas(QWidget* ADono,
                          IConfiguracao& AConfiguracao,
                          const IConsultas& AConsultas);
    void Atualizar();
    QListWidget* Lista() const { return FLista; }

  private:
    IConfiguracao& FConfiguracao;
    const IConsultas& FConsultas;
    QListWidget* FLista = nullptr;
};

}  // namespace ljsn
