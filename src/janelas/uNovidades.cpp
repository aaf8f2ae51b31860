/*
 * Reads the bundled release notes, parses them into versions with typed notes, and shows them in a
 * dialog with a version list on the left and formatted text on the right. LerNotas turns the text
 * from TextoNovidades into TVersaoNotas entries. The dialog's constructor fills the list from
 * them, and each change of row calls MostrarVersoes to rebuild the text. Mostrar runs the dialog
 * modally and then stores the programme's version as seen, which is the value NotasPendentes
 * compares against.
 */
#include "janelas/uNovidades.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <functional>

#include "comum/uTexto.h"
#include "janelas/uAparencia.h"
#include "janelas/uTemas.h"
#include "plataforma/uInicializacao.h"
#include "programa/uControle.h"

namespace ljsn {

// Works line by line: a line starting with '=' opens a new version, a line starting with '+', '~'
// or '!' adds a note of that kind to the open version, and any other line is ignored. The first
// character is taken from the untrimmed line, so an indented line matches no marker.
std::vector<TVersaoNotas> LerNotas(std::string_view ATexto) {
    std::vector<TVersaoNotas> r;
    bool aberta = false;
    TVersaoNotas atual;
    for (const std::string& linha : DividirLinhas(ATexto)) {
        // Blank lines, '#' comment lines and lines under three characters are dropped, so a bare
        // "=" or "+x" never opens a version or adds a note.
        if (Aparar(linha).empty() || ComecaCom(linha, "#") || ContarCaracteres(linha) < 3) {
            continue;
        }
        const char primeiro = linha[0];
        if (primeiro == '=') {
            // The version being filled is pushed when the next one starts; the last one is pushed
            // after the loop.
            if (aberta) {
                r.push_back(std::move(atual));
            }
            atual = TVersaoNotas();
            aberta = true;
            // The text after '=' is split on '|' into number, date and title, each trimmed.
            // Missing parts stay empty and extra parts are ignored, e.g. "=2.0 | abc" gives number
            // "2.0", date "abc" and an empty title.
            const auto partes = Dividir(std::string_view(linha).substr(1), "|");
            const auto parte = [&](std::size_t AI) {
                return AI < partes.size() ? Aparar(partes[AI]) : std::string();
            };
            atual.Numero = parte(0);
            atual.Data = parte(1);
            atual.Titulo = parte(2);
        } else if (primeiro == '+' || primeiro == '~' || primeiro == '!') {
            // A note before the first '=' line has no version to join and is dropped.
            if (aberta) {
                atual.Notas.push_back({primeiro, Aparar(std::string_view(linha).substr(1))});
            }
        }
    }
    if (aberta) {
        r.push_back(std::move(atual));
    }
    return r;
}

// Reads the notes from the Qt resource; when the resource cannot be opened the result is an empty
// string, which LerNotas turns into an empty list.
std::string TextoNovidades() {
    QFile f(QStringLiteral(":/ljsn/novidades.txt"));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.readAll().toStdString();
}

bool NotasPendentes() {
    // True when no seen version is stored or the stored one differs from the running version, so
    // each new version shows its notes once.
    return LerEstadoUsuario("Novidades", "VersaoVista").value_or("") != kVersaoPrograma;
}

void MarcarNotasVistas() {
    GravarEstadoUsuario("Novidades", "VersaoVista", kVersaoPrograma);
}

TfrmNovidades::TfrmNovidades(QWidget* ADono) : QDialog(ADono) {
    FVersoes = LerNotas(TextoNovidades());
    std::size_t notas = 0;
    for (const auto& v : FVersoes) {
        notas += v.Notas.size();
    }
    setWindowTitle(QStringLiteral("Notas de versão - Loja Sonorante"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setFont(FonteTexto(13));
    setMinimumSize(480, 320);
    resize(820, 600);
    auto* titulo = new QLabel(QStringLiteral("Notas de versão"), this);
    QFont negrito = FonteTexto(20, QFont::Bold);
    negrito.setPointSize(15);
    titulo->setFont(negrito);
    titulo->move(20, 14);
    auto* resumo = new QLabel(
        QStringLiteral("Versão instalada: %1   ·   %2 versões   ·   %3 novidades, melhorias e "
                       "correções")
            .arg(QString::fromUtf8(kVersaoPrograma))
            .arg(FVersoes.size())
            .arg(notas),
        this);
    resumo->move(20, 46);
    FLista = new QListWidget(this);
    // Row 0 is the "all versions" entry, so version k of FVersoes sits on row k + 1;
    // MostrarVersoes relies on that offset.
    FLista->addItem(QStringLiteral("Todas as versões"));
    for (const auto& v : FVersoes) {
        FLista->addItem(QString::fromStdString(v.Numero + "     " + v.Data));
    }
    for (int i = 0; i < FLista->count(); ++i) {
        FLista->item(i)->setSizeHint(QSize(200, 26));
    }
    FTexto = new QTextBrowser(this);
    FTexto->setReadOnly(true);
    auto* fechar = new QPushButton(QStringLiteral("Fechar"), this);
    fechar->setDefault(true);
    connect(fechar, &QPushButton::clicked, this, &QDialog::accept);
    connect(FLista, &QListWidget::currentRowChanged, this, [this](int ALinha) {
        MostrarVersoes(ALinha);
    });
    // The geometry hangs off the dialog's current width and height. It runs once now and again on
    // every resize through the filter below.
    const auto posicionar = [this, fechar] {
        FLista->setGeometry(20, 76, 210, height() - 140);
        FTexto->setGeometry(240, 76, width() - 260, height() - 140);
        fechar->setGeometry(width() - 140, height() - 48, 120, 34);
    };
    posicionar();
    // Made after the connect, so a change to row 0 reaches MostrarVersoes and fills the text with
    // every version.
    FLista->setCurrentRow(0);
    // Keeps the controls anchored as the window is resized.
    struct TFiltro : QObject {
        std::function<void()> F;
        // Returning false lets the resize event carry on to the dialog itself.
        bool eventFilter(QObject*, QEvent* AEvento) override {
            if (AEvento->type() == QEvent::Resize) {
                F();
            }
            return false;
        }
    };
    auto* filtro = new TFiltro;
    filtro->F = posicionar;
    // Parented to the dialog, so the filter and the lambda it holds go away with it.
    filtro->setParent(this);
    installEventFilter(filtro);
}

void TfrmNovidades::Mostrar(QWidget* ADono) {
    {
        // The inner scope destroys the dialog before the notes are marked seen; they are marked
        // however the dialog was closed.
        TfrmNovidades janela(ADono);
        AjustarJanelaNaTela(janela, ADono);
        janela.exec();
    }
    MarcarNotasVistas();
}

void TfrmNovidades::MostrarVersoes(int ALinha) {
    // Repaints are off while the document is rebuilt run by run, and back on at the end.
    FTexto->setUpdatesEnabled(false);
    FTexto->clear();
    QTextCursor c(FTexto->document());
    const QPalette& pal = palette();
    const QColor texto = pal.color(QPalette::Text);
    const QColor cinza = CorTextoCinza(pal);
    bool primeiraLinha = true;
    // Inserts one run of text at the cursor: sets the current block's left margin, then a font
    // size, weight, slant and colour that apply to this run only.
    const auto run = [&](const QString& AT,
                         const QColor& ACor,
                         int APontos,
                         bool ANegrito,
                         bool AItalico,
                         int ARecuo) {
        QTextBlockFormat bloco = c.blockFormat();
        bloco.setLeftMargin(ARecuo);
        bloco.setTextIndent(0);
        c.setBlockFormat(bloco);
        QTextCharFormat f;
        QFont fonte = FonteTexto(13);
        fonte.setPointSize(APontos);
        fonte.setBold(ANegrito);
        fonte.setItalic(AItalico);
        f.setFont(fonte);
        f.setForeground(ACor);
        c.insertText(AT, f);
    };
    const auto versao = [&](const TVersaoNotas& V) {
        // A small blank line separates versions, but none goes before the first.
        if (!primeiraLinha) {
            run(QStringLiteral("\n"), texto, 8, false, false, 0);
        }
        primeiraLinha = false;
        run(QStringLiteral("Versão ") + QString::fromStdString(V.Numero),
            texto,
            14,
            true,
            false,
            0);
        run(QStringLiteral("   ") + QString::fromStdString(V.Data) + QStringLiteral("\n"),
            cinza,
            10,
            false,
            false,
            0);
        if (!V.Titulo.empty()) {
            run(QString::fromStdString(V.Titulo) + QStringLiteral("\n"), cinza, 11, false, true, 0);
        }
        for (const TNota& n : V.Notas) {
            // '+' becomes NOVO in green, '~' becomes MELHORIA in blue, and any other type, which
            // LerNotas limits to '!', becomes CORREÇÃO in orange.
            QString rotulo = QStringLiteral("CORREÇÃO");
            QColor cor(235, 140, 30);
            if (n.Tipo == '+') {
                rotulo = QStringLiteral("NOVO");
                cor = QColor(60, 170, 90);
            } else if (n.Tipo == '~') {
                rotulo = QStringLiteral("MELHORIA");
                cor = QColor(60, 140, 235);
            }
            // Both the label and the note text are indented 16 px.
            run(QStringLiteral("  ") + rotulo + QStringLiteral("   "), cor, 9, true, false, 16);
            run(QString::fromStdString(n.Texto) + QStringLiteral("\n"),
                texto,
                10,
                false,
                false,
                16);
        }
    };
    // Row 0, or no row (-1), shows every version; rows 1 to n show that one version; a row past
    // the list leaves the text empty.
    if (ALinha <= 0) {
        for (const auto& v : FVersoes) {
            versao(v);
        }
    } else if (ALinha <= static_cast<int>(FVersoes.size())) {
        versao(FVersoes[static_cast<std::size_t>(ALinha - 1)]);
    }
    // The view goes back to the top after each rebuild.
    FTexto->moveCursor(QTextCursor::Start);
    FTexto->ensureCursorVisible();
    FTexto->setUpdatesEnabled(true);
}

}  // namespace ljsn
