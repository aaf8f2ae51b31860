/*
 * Looks for the guide's folder and shows its README.md as Markdown in a dialog that is not modal.
 * PastaGuia checks a fixed list of candidate folders. Mostrar keeps one dialog it opened in a
 * static guarded pointer: it raises that dialog instead of creating another, or shows a message
 * when no folder has the guide.
 */
#include "janelas/uAjuda.h"

#include <QMessageBox>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

#include "plataforma/uPastas.h"

namespace ljsn {

std::string PastaGuia() {
    // The error_code overload does not throw, so an unreadable or missing folder simply fails the
    // test and the search moves on.
    std::error_code e;
    // The order sets the priority: a copy beside the program wins over the installed share folder,
    // and both win over the source tree.
    for (const std::string& pasta : {PastaPrograma() + "guia/",
                                     PastaPrograma() + "../share/lojasonorante/guia/",
                                     std::string(LJSN_GUIA_FONTE) + "/"}) {
        if (std::filesystem::is_regular_file(pasta + "README.md", e)) {
            return pasta;
        }
    }
    return {};
}

TfrmAjuda::TfrmAjuda(QWidget* ADono, const std::string& APasta) : QDialog(ADono) {
    setObjectName(QStringLiteral("frmAjuda"));
    setWindowTitle(QStringLiteral("Loja Sonorante - Ajuda"));
    // Closing deletes the dialog, which nulls the QPointer in Mostrar, so the next call builds a
    // fresh window.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, 0);
    FNavegador = new QTextBrowser(this);
    FNavegador->setObjectName(QStringLiteral("navAjuda"));
    // Pages of the guide open here; addresses outside it go to the browser.
    FNavegador->setOpenExternalLinks(true);
    // Relative names in the pages, such as pictures, are looked up in the guide's folder.
    FNavegador->setSearchPaths({QString::fromStdString(APasta)});
    FNavegador->setSource(QUrl::fromLocalFile(QString::fromStdString(APasta + "README.md")),
                          QTextDocument::MarkdownResource);
    coluna->addWidget(FNavegador);
    resize(860, 640);
}

void TfrmAjuda::Mostrar(QWidget* ADono) {
    // Static, so it outlives each call and remembers the single window Mostrar opened.
    static QPointer<TfrmAjuda> aberta;
    if (aberta) {
        aberta->raise();
        aberta->activateWindow();
        return;
    }
    const std::string pasta = PastaGuia();
    if (pasta.empty()) {
        QMessageBox::information(ADono,
                                 QStringLiteral("Loja Sonorante - Ajuda"),
                                 QStringLiteral("O guia não foi encontrado nesta instalação."));
        return;
    }
    aberta = new TfrmAjuda(ADono, pasta);
    aberta->show();
}

}  // namespace ljsn
