// Takes the guide's pictures from the real windows, with the real programme
// playing on a data folder the caller prepared (tools/gerar_guia.sh runs it
// under Xvfb). Usage: ljsn-guia SAIDA DADOS [NAVEGADOR]
// Writes guia-*.png into SAIDA; with NAVEGADOR (a Chromium), also the phone
// page as a phone shows it. Exit 0 when every picture was written.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comum/uFilaPrincipal.h"
#include "comum/uRelogio.h"
#include "janelas/uFilaQt.h"
#include "janelas/uFrmConfig.h"
#include "janelas/uFrmPrincipal.h"
#include "janelas/uTemas.h"
#include "janelas/uTermosJanela.h"
#include "plataforma/uInicializacao.h"
#include "plataforma/uPastas.h"
#include "programa/uPrincipal.h"
#include "programa/uSom.h"

using namespace ljsn;

namespace {

// Drives the real terms window, main window, settings dialog and quick-control windows through a
// timed script on the Qt event loop, grabbing each one into a PNG. main builds the sound output,
// the programme factory and the main window, then queues steps in a TRoteiro. Each step starts
// only after the previous one has run, so later steps depend on objects made by earlier ones:
// termos, programa and config. Salvar and the browser's finished handler count each missing
// picture in GFalhas, and that count decides the exit code after a step calls QApplication::exit.
int GFalhas = 0;

// grab() renders the widget into a pixmap. A null window, such as one JanelaComTitulo did not
// find, counts as a failure just like a failed save. On success the path is flushed to stdout at
// once.
void Salvar(QWidget* AJanela, const QString& ASaida, const QString& ANome) {
    const QString caminho = QDir(ASaida).filePath(ANome);
    if (AJanela == nullptr || !AJanela->grab().save(caminho)) {
        std::fprintf(stderr, "ljsn-guia: %s nao gravada\n", ANome.toUtf8().constData());
        ++GFalhas;
        return;
    }
    std::printf("%s\n", caminho.toUtf8().constData());
    std::fflush(stdout);
}

// Returns the first visible top-level window whose title matches exactly, or null when none does.
QWidget* JanelaComTitulo(const QString& ATitulo) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == ATitulo) {
            return w;
        }
    }
    return nullptr;
}

// Runs the steps one after another, each after AMs of the event loop.
class TRoteiro {
  public:
    void Depois(int AMs, std::function<void()> APasso) {
        FPassos.push_back({AMs, std::move(APasso)});
    }
    void Iniciar() { Proximo(); }

  private:
    // The next step is scheduled only after the current one has run, so delays add up. For
    // example, steps of 0, 800, 4000 and 5000 ms fire at 0, 800, 4800 and 9800 ms. The step is
    // copied into the lambda because erase removes it from FPassos.
    void Proximo() {
        if (FPassos.empty()) {
            return;
        }
        auto passo = FPassos.front();
        FPassos.erase(FPassos.begin());
        QTimer::singleShot(passo.first, [this, passo] {
            passo.second();
            Proximo();
        });
    }
    // Each entry pairs a delay in milliseconds with its step, kept in the order given to Depois.
    std::vector<std::pair<int, std::function<void()>>> FPassos;
};

}  // namespace

int main(int argc, char** argv) {
    // Bad usage returns 2, which keeps it apart from exit code 1, used when sound fails or a
    // picture is missing.
    if (argc < 3) {
        std::fprintf(stderr, "uso: ljsn-guia SAIDA DADOS [NAVEGADOR]\n");
        return 2;
    }
    const QString saida = QString::fromLocal8Bit(argv[1]);
    const std::string dados = argv[2];
    const QString navegador = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    DefinirPastaDados(dados);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Loja Sonorante"));
    // Without this, closing or destroying the windows could end the loop early, so only the
    // explicit QApplication::exit calls finish the run.
    QApplication::setQuitOnLastWindowClosed(false);
    AplicarTema(QString::fromUtf8(kTemaPadrao));

    std::string erro;
    auto som = TSom::Criar({"dummy", "", ""}, &erro);
    // Without sound output no picture is taken and the tool returns 1.
    if (!som) {
        std::fprintf(stderr, "ljsn-guia: sem som: %s\n", erro.c_str());
        return 1;
    }
    TOpcoesPrograma opcoes;
    opcoes.CaminhoExecutavel = "/usr/bin/lojasonorante";
    opcoes.Linha = LerLinhaComando({"--dados", dados});
    opcoes.RelogioSincronizado = [] { return true; };
    opcoes.Saida = som.get();
    TRelogioSistema relogio;
    TFilaPrincipalQt fila(app);
    // Stays null until the main window calls the factory below. Every step that uses programa runs
    // after janela.Iniciar at the 800 ms step.
    TPrograma* programa = nullptr;
    TfrmPrincipal janela(
        {relogio,
         fila,
         [&] { som->Manter(relogio.Tique()); },
         [&](IVisao& AVisao, TOpcoesPrograma AOpcoes) {
             auto p = std::make_unique<TPrograma>(
                 relogio, fila, AVisao, som->Motor(), som->FabricaVoz(), std::move(AOpcoes));
             // Non-owning: ownership passes to the window as an IControle.
             programa = p.get();
             return std::unique_ptr<IControle>(std::move(p));
         }},
        std::move(opcoes));

    TRoteiro roteiro;
    std::unique_ptr<TfrmTermos> termos;
    std::unique_ptr<TfrmConfig> config;
    QProcess celular;
    // The terms window is shown first and given 800 ms to paint before it is grabbed. It is
    // destroyed before the main window starts.
    roteiro.Depois(0, [&] {
        termos = std::make_unique<TfrmTermos>();
        termos->show();
    });
    roteiro.Depois(800, [&] {
        Salvar(termos.get(), saida, QStringLiteral("guia-termos.png"));
        termos.reset();
        janela.Iniciar(false);
        janela.resize(960, 680);
    });
    // Playing for a few seconds: the title, the tags and the progress show.
    roteiro.Depois(4000, [&] { programa->Tocar(); });
    // Grabbed 5 s after Tocar, about 9.8 s into the run.
    roteiro.Depois(5000, [&] { Salvar(&janela, saida, QStringLiteral("guia-janela.png")); });
    roteiro.Depois(0, [&] {
        // Agora is read through a lambda, so the dialog asks the live programme each time.
        config = std::make_unique<TfrmConfig>(
            &janela,
            janela.Programa(),
            janela.Programa(),
            std::string(),
            -999,
            TDependenciasConfig{relogio, [&] { return programa->Agora(); }, {}, {}, {}});
        config->show();
    });
    const std::vector<QString> abas = {QStringLiteral("musicas"),
                                       QStringLiteral("som"),
                                       QStringLiteral("volumes"),
                                       QStringLiteral("locutor"),
                                       QStringLiteral("mensagens"),
                                       QStringLiteral("datas"),
                                       QStringLiteral("noticias"),
                                       QStringLiteral("celular")};
    // Each tab takes two 600 ms steps, one to switch and one to grab, so the eight tabs take 9.6
    // s. File names follow the order of abas, so they assume that order matches the tab order in
    // pgcConfig. If that tab widget is not found, the current page is saved under every name.
    for (int i = 0; i < static_cast<int>(abas.size()); ++i) {
        roteiro.Depois(600, [&, i] {
            auto* paginas = config->findChild<QTabWidget*>(QStringLiteral("pgcConfig"));
            if (paginas != nullptr) {
                paginas->setCurrentIndex(i);
            }
        });
        roteiro.Depois(600, [&, i] {
            Salvar(config.get(), saida, QStringLiteral("guia-config-%1.png").arg(abas[i]));
        });
    }
    // The dialog is destroyed before the quick-controls window is shown.
    roteiro.Depois(0, [&] {
        config.reset();
        janela.MostrarWidget();
    });
    roteiro.Depois(1200, [&] {
        Salvar(JanelaComTitulo(QStringLiteral("Loja Sonorante - controles rápidos")),
               saida,
               QStringLiteral("guia-widget.png"));
        // The next step expects a window titled "Chamadas rápidas" to be visible 1200 ms later.
        janela.ExecutarAcaoRemota(4);
    });
    roteiro.Depois(1200, [&] {
        Salvar(JanelaComTitulo(QStringLiteral("Chamadas rápidas")),
               saida,
               QStringLiteral("guia-chamadas.png"));
        if (navegador.isEmpty()) {
            QApplication::exit(0);  // quit() asks the windows, and the main one hides to the tray
            return;
        }
        // The page as a phone shows it, opened with the PIN as the QR code does.
        const QString endereco = QStringLiteral("http://127.0.0.1:%1/#pin=%2")
                                     .arg(programa->PortaCelular())
                                     .arg(QString::fromStdString(programa->Config().CelularPin));
        // Connected before start so the exit is not missed. Success is judged by whether the
        // screenshot file exists, not by Chromium's exit status.
        QObject::connect(&celular, &QProcess::finished, &app, [&] {
            if (!QFileInfo::exists(QDir(saida).filePath(QStringLiteral("guia-celular.png")))) {
                std::fprintf(stderr, "ljsn-guia: guia-celular.png nao gravada\n");
                ++GFalhas;
            } else {
                std::printf("%s\n", QDir(saida).filePath("guia-celular.png").toUtf8().constData());
                std::fflush(stdout);
            }
            QApplication::exit(0);  // quit() asks the windows, and the main one hides to the tray
        });
        // A 390x844 window at scale factor 2 gives a 780x1688 pixel picture. The virtual time
        // budget lets the page's scripts run for 4 s before the shot. The profile folder is named
        // after this process id.
        celular.start(navegador,
                      {QStringLiteral("--headless=new"),
                       QStringLiteral("--no-sandbox"),
                       QStringLiteral("--disable-gpu"),
                       QStringLiteral("--hide-scrollbars"),
                       QStringLiteral("--force-device-scale-factor=2"),
                       QStringLiteral("--window-size=390,844"),
                       QStringLiteral("--virtual-time-budget=4000"),
                       QStringLiteral("--user-data-dir=%1")
                           .arg(QDir::temp().filePath(
                               QStringLiteral("ljsn-guia-%1").arg(QApplication::applicationPid()))),
                       QStringLiteral("--screenshot=%1")
                           .arg(QDir(saida).filePath(QStringLiteral("guia-celular.png"))),
                       endereco});
    });
    // Only schedules the first step; nothing runs until exec starts the loop.
    roteiro.Iniciar();
    QApplication::exec();
    // Returns 1 when any picture was not written.
    return GFalhas == 0 ? 0 : 1;
}
