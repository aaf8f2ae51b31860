#pragma once

#include <QDialog>
#include <string>

#include "programa/uControle.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;

namespace ljsn {

// "Relatório de veiculação": the period, the kind and the campaign, how many
// plays they select, and the proof saved as PDF or CSV (the same code as
// --relatorio). Reads the ledger through the control surface.
class TfrmRelatorio : public QDialog {
  public:
    TfrmRelatorio(QWidget* ADono, const IConsultas& AConsultas);
    // Opens (or raises) the window of this run.
    static TfrmRelatorio* Mostrar(QWidget* ADono, const IConsultas& AConsultas);

    TFiltroHistorico Filtro() const;
    // The preview line from the ledger; the count it shows.
    int AtualizarPrevia();
    // Writes the report; false (with the reason in Erro) when it failed.
    bool SalvarPdf(const std::string& AArquivo);
    bool SalvarCsv(const std::string& AArquivo);
    const std::string& Erro() const { return FErro; }

    QDateEdit* De() const { return FDe; }
    QDateEdit* Ate() const { return FAte; }
    QComboBox* Tipo() const { return FTipo; }
    QComboBox* Campanha() const { return FCampanha; }
    QLabel* Previa() const { return FPrevia; }

  private:
    void Salvar(bool APdf);

    const IConsultas& FConsultas;
    QDateEdit* FDe = nullptr;
    QDateEdit* FAte = nullptr;
    QComboBox* FTipo = nullptr;
    QComboBox* FCampanha = nullptr;
    QLabel* FPrevia = nullptr;
    QPushButton* FBtnPdf = nullptr;
    QPushButton* FBtnCsv = nullptr;
    std::string FErro;
};

}  // namespace ljsn
