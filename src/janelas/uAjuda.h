#pragma once

#include <QDialog>
#include <string>

class QTextBrowser;

namespace ljsn {

// The shop's guide (Markdown with its pictures): installed under
// share/lojasonorante/guia, beside a portable copy in guia/, or in the
// source tree for a developer's build. Empty when none is found.
std::string PastaGuia();

// The guide in a window of its own, its pages linked as in the files. Not
// modal: the staff can keep it open beside the program.
class TfrmAjuda : public QDialog {
  public:
    explicit TfrmAjuda(QWidget* ADono, const std::string& APasta);
    QTextBrowser* Navegador() const { return FNavegador; }
    // Opens (or raises) the guide; a message when it is not installed.
    static void Mostrar(QWidget* ADono);

  private:
    QTextBrowser* FNavegador = nullptr;
};

}  // namespace ljsn
