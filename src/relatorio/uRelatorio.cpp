/*
 * Turns rows of the broadcast ledger into a semicolon-separated spreadsheet or an A4 PDF proof of
 * broadcast, and runs the command-line tool that chooses between them. FerramentaRelatorio checks
 * the dates, kind and format, builds a filter, gets rows from a supplied query or from the ledger
 * file, and passes them to CsvVeiculacoes or PdfVeiculacoes. The PDF is drawn through TPaginas,
 * which keeps a vertical cursor and a page number, starts a page when a block would not fit, and
 * stamps a footer on each page. PdfVeiculacoes calls the sections in a fixed order (header, per
 * day, each play, totals) and then Terminar. The PDF bytes collect in memory and reach the file
 * only after cairo reports success.
 */
#include "relatorio/uRelatorio.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include "comum/uArquivoTexto.h"
#include "comum/uFormato.h"
#include "comum/uRelogio.h"
#include "comum/uTexto.h"
#include "plataforma/uConfiguracoes.h"
#include "veiculacao/uAgenda.h"

namespace ljsn {

namespace {

// Zero-padded day and month, then the four-digit year, separated by slashes; the PDF period, the
// table rows and the CSV Data column all use it.
std::string DataBr(double AData) {
    const TDataHora d = DecodificarDataHora(AData);
    return FormatarOuFormato("%02d/%02d/%04d", d.Dia, d.Mes, d.Ano);
}

// Short form without the year, used for each day in the per-day table.
std::string DiaMes(double AData) {
    const TDataHora d = DecodificarDataHora(AData);
    return FormatarOuFormato("%02d/%02d", d.Dia, d.Mes);
}

// A field as a spreadsheet reads it: quoted when it holds the separator, a
// quote or a line break; a leading = + - @ TAB CR made inert.
std::string Campo(std::string_view ATexto) {
    std::string t(ATexto);
    // Numbers stay numbers ("-0,8"); text cannot start a formula.
    const bool numero = LerDecimal(SubstituirTudo(t, ",", ".")).has_value();
    // Only non-numbers get the apostrophe: "-0,8" parses once its comma becomes a dot and stays as
    // typed, while "-x" becomes "'-x" and an empty field is left alone.
    if (!numero && !t.empty() && std::string_view("=+-@\t\r").find(t[0]) != std::string::npos) {
        t.insert(t.begin(), '\'');
    }
    // A comma does not trigger quoting, because the separator is ';' and decimals use the comma.
    if (t.find_first_of(";\"\r\n") == std::string::npos) {
        return t;
    }
    // Inner quotes are doubled, so a"b is written as "a""b".
    return "\"" + SubstituirTudo(t, "\"", "\"\"") + "\"";
}

// Joins fields with ';' and no trailing separator, and ends every line with CRLF; an empty list
// gives just "\r\n".
std::string Linha(const std::vector<std::string>& ACampos) {
    std::string r;
    for (std::size_t i = 0; i < ACampos.size(); ++i) {
        if (i > 0) {
            r += ';';
        }
        r += Campo(ACampos[i]);
    }
    return r + "\r\n";
}

std::string Ouvido(const TVeiculacao& V) {
    return FormatarDuracaoRelatorio(V.OuvidoMs);
}

// An empty reason means the row was never closed, so it is shown as still on air.
std::string Situacao(const TVeiculacao& V) {
    return V.Motivo.empty() ? std::string("no ar") : V.Motivo;
}

// The PDF's end column: how it ended, and speech heard over it.
std::string SituacaoPdf(const TVeiculacao& V) {
    // Appends the speech time only when some was recorded; zero or negative LocucaoMs leaves the
    // plain situation.
    return V.LocucaoMs > 0 ? Situacao(V) + ", com locução por cima (" +
                                 FormatarDuracaoRelatorio(V.LocucaoMs) + ")"
                           : Situacao(V);
}

// "shop: " before a row's file in the chain's report.
std::string DaLoja(const TVeiculacao& V) {
    // Rows without a shop get no prefix, so a single shop's report shows the bare file.
    return V.Loja.empty() ? std::string() : V.Loja + ": ";
}

// What a summary groups a row under: its campaign (across every shop), else
// its file or text.
std::string Grupo(const TVeiculacao& V) {
    // The campaign name carries no shop prefix, so one campaign's plays in every shop fall into a
    // single group.
    if (!V.Campanha.empty()) {
        return V.Campanha;
    }
    // Speech is grouped by its kind and first 60 characters, so texts that share that start merge
    // into one group.
    if (EhFala(V.Tipo)) {
        return DaLoja(V) + V.Tipo + ": " + PrimeirosCaracteres(V.Arquivo, 60);
    }
    return DaLoja(V) + V.Arquivo;
}

std::string Escapar(std::string_view ATexto) {
    // Passing the size lets a string_view that is not NUL-terminated be escaped; GLib's buffer is
    // copied and then released with g_free.
    char* t = g_markup_escape_text(ATexto.data(), static_cast<gssize>(ATexto.size()));
    std::string r(t);
    g_free(t);
    return r;
}

// A4 page size and a 42-point margin; the usable width used everywhere below is 595.28 - 84 =
// 511.28 points.
constexpr double kLargura = 595.28;  // A4 in points
constexpr double kAltura = 841.89;
constexpr double kMargem = 42;

// X is the offset from the left margin and Largura the wrapping width, both in points; Direita
// right-aligns the cell.
struct TColuna {
    double X;
    double Largura;
    bool Direita = false;
};

// Lays text out top to bottom, starting a page when the next block does not fit.
class TPaginas {
  public:
    // Does not take ownership of ACr; the caller destroys the context after this object is gone.
    TPaginas(cairo_t* ACr, std::string ARodape) : FCr(ACr), FRodape(std::move(ARodape)) {
        FLayout = pango_cairo_create_layout(FCr);
        // Sizes in the page's points, not at the screen's 96 dpi.
        pango_cairo_context_set_resolution(pango_layout_get_context(FLayout), 72);
        pango_layout_context_changed(FLayout);
        FFonte = pango_font_description_from_string("DejaVu Sans 8.5");
        // Starts the first page: cursor at the top margin and the source colour black.
        Comecar();
    }
    // Frees the shared font, the free-text layout and every per-column layout that LinhaTabela
    // created.
    ~TPaginas() {
        pango_font_description_free(FFonte);
        g_object_unref(FLayout);
        for (PangoLayout* l : FColunas) {
            g_object_unref(l);
        }
    }

    // One table row: each cell laid out once in its column, measured, then
    // drawn; the row as tall as its tallest cell.
    void LinhaTabela(const std::vector<TColuna>& AColunas,
                     const std::vector<std::string>& ACelulas,
                     double ATamanho,
                     bool AFaixa) {
        // Column layouts are created on demand and never removed, so a later row with more cells
        // just adds layouts; AColunas must have at least as many entries as ACelulas.
        while (FColunas.size() < ACelulas.size()) {
            PangoLayout* l = pango_cairo_create_layout(FCr);
            pango_cairo_context_set_resolution(pango_layout_get_context(l), 72);
            pango_layout_context_changed(l);
            pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
            FColunas.push_back(l);
        }
        // FFonte is shared and mutated, so each layout gets it set again below at this row's size.
        pango_font_description_set_size(FFonte, static_cast<gint>(ATamanho * PANGO_SCALE));
        double altura = 0;
        for (std::size_t i = 0; i < ACelulas.size(); ++i) {
            PangoLayout* l = FColunas[i];
            pango_layout_set_font_description(l, FFonte);
            pango_layout_set_width(l, static_cast<int>(AColunas[i].Largura * PANGO_SCALE));
            pango_layout_set_alignment(l,
                                       AColunas[i].Direita ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
            // Most cells are plain text: no markup to parse.
            if (ACelulas[i].find_first_of("<&") == std::string::npos) {
                // Clearing attributes matters because the layout is reused: set_text keeps
                // attributes left by an earlier markup cell, so a plain cell would inherit its
                // bold or colour.
                pango_layout_set_attributes(l, nullptr);
                pango_layout_set_text(l, ACelulas[i].c_str(), -1);
            } else {
                pango_layout_set_markup(l, ACelulas[i].c_str(), -1);
            }
            int largura = 0;
            int a = 0;
            pango_layout_get_size(l, &largura, &a);
            // The row height is the tallest wrapped cell, in points.
            altura = std::max(altura, static_cast<double>(a) / PANGO_SCALE);
        }
        // The fit check comes before drawing, so a row that does not fit moves whole to the next
        // page, stripe included; each row adds 2 points of spacing.
        Garantir(altura + 2);
        if (AFaixa) {
            // The stripe is painted first so the text lands on top of it.
            Faixa(altura);
        }
        for (std::size_t i = 0; i < ACelulas.size(); ++i) {
            cairo_move_to(FCr, kMargem + AColunas[i].X, FY);
            pango_cairo_show_layout(FCr, FColunas[i]);
        }
        Avancar(altura + 2);
    }
    TPaginas(const TPaginas&) = delete;
    TPaginas& operator=(const TPaginas&) = delete;

    // Markup in a box at AX of width ALargura on the current line; the
    // line's height is the tallest box.
    double Medir(const std::string& AMarkup, double ALargura, double ATamanho = 8.5) {
        // Lays out without drawing, so a caller can learn the height, then Escrever and Avancar by
        // it; Escrever itself never moves the cursor.
        Preparar(AMarkup, ALargura, ATamanho);
        int l = 0;
        int a = 0;
        pango_layout_get_size(FLayout, &l, &a);
        return static_cast<double>(a) / PANGO_SCALE;
    }
    void Escrever(const std::string& AMarkup,
                  double AX,
                  double ALargura,
                  double ATamanho = 8.5,
                  bool ADireita = false) {
        Preparar(AMarkup, ALargura, ATamanho);
        pango_layout_set_alignment(FLayout, ADireita ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
        cairo_move_to(FCr, kMargem + AX, FY);
        pango_cairo_show_layout(FCr, FLayout);
        // Reset because Preparar does not set alignment, and a later Medir or Escrever would
        // otherwise inherit right alignment.
        pango_layout_set_alignment(FLayout, PANGO_ALIGN_LEFT);
    }
    // Room for AAltura more, or a new page.
    void Garantir(double AAltura) {
        // Keeps 14 points above the bottom margin for the footer: the limit is 841.89 - 42 - 14 =
        // 785.89, so at FY 780 a 10-point block starts a new page.
        if (FY + AAltura > kAltura - kMargem - 14) {
            NovaPagina();
        }
    }
    // Does not check the page end; callers ask Garantir first.
    void Avancar(double AAltura) { FY += AAltura; }
    void Regua(double AEspessura = 0.5) {
        cairo_set_line_width(FCr, AEspessura);
        cairo_move_to(FCr, kMargem, FY);
        cairo_line_to(FCr, kLargura - kMargem, FY);
        cairo_stroke(FCr);
    }
    // A light grey band across the full text width, 1 point above the cursor and 2 points taller
    // than the row; save and restore keep the black source colour for the text.
    void Faixa(double AAltura) {
        cairo_save(FCr);
        cairo_set_source_rgb(FCr, 0.93, 0.93, 0.93);
        cairo_rectangle(FCr, kMargem, FY - 1, kLargura - 2 * kMargem, AAltura + 2);
        cairo_fill(FCr);
        cairo_restore(FCr);
    }
    // Stamps the footer on the finished page before emitting it, then numbers the next page and
    // returns the cursor to the top.
    void NovaPagina() {
        Rodape();
        cairo_show_page(FCr);
        ++FPagina;
        Comecar();
    }
    // Closes the last page without opening another; PdfVeiculacoes calls it once, after every
    // section.
    void Terminar() {
        Rodape();
        cairo_show_page(FCr);
    }

  private:
    // Always parses markup, so plain text must go through Escapar first.
    void Preparar(const std::string& AMarkup, double ALargura, double ATamanho) {
        pango_font_description_set_size(FFonte, static_cast<gint>(ATamanho * PANGO_SCALE));
        pango_layout_set_font_description(FLayout, FFonte);
        pango_layout_set_width(FLayout, static_cast<int>(ALargura * PANGO_SCALE));
        pango_layout_set_wrap(FLayout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_markup(FLayout, AMarkup.c_str(), -1);
    }
    void Comecar() {
        FY = kMargem;
        cairo_set_source_rgb(FCr, 0, 0, 0);
    }
    void Rodape() {
        const double y = FY;
        // Moves the cursor below the bottom margin for the footer, then puts it back so the
        // content cursor is untouched.
        FY = kAltura - kMargem + 4;
        cairo_set_source_rgb(FCr, 0.35, 0.35, 0.35);
        // Only the footer text is escaped; the page part is built here from digits.
        Escrever(Escapar(FRodape) + "  ·  página " + std::to_string(FPagina),
                 0,
                 kLargura - 2 * kMargem,
                 7,
                 true);
        cairo_set_source_rgb(FCr, 0, 0, 0);
        FY = y;
    }

    cairo_t* FCr;
    PangoLayout* FLayout = nullptr;
    PangoFontDescription* FFonte = nullptr;
    std::vector<PangoLayout*> FColunas;  // one per table column, reused row after row
    std::string FRodape;
    // Distance from the page top, in points, of the next line to draw.
    double FY = kMargem;
    int FPagina = 1;
};

// One table row: each cell's markup in its column, the row as tall as its
// tallest cell.
void LinhaTabela(TPaginas& APaginas,
                 const std::vector<TColuna>& AColunas,
                 const std::vector<std::string>& ACelulas,
                 double ATamanho = 8.5,
                 bool AFaixa = false) {
    // Cells default to 8.5 points and no stripe.
    APaginas.LinhaTabela(AColunas, ACelulas, ATamanho, AFaixa);
}

cairo_status_t GravarNaString(void* AString, const unsigned char* ADados, unsigned int ATamanho) {
    // Appends each chunk cairo emits to the std::string behind the closure and reports success for
    // every chunk.
    static_cast<std::string*>(AString)->append(reinterpret_cast<const char*>(ADados), ATamanho);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// A negative value is an unknown time and prints as "-". Adding 500 ms before formatting turns
// 1500 into 2000 and 1499 into 1999; the 64-bit sum cannot overflow near INT32_MAX.
std::string FormatarDuracaoRelatorio(std::int32_t AMs) {
    // Rounded to the nearest second: a report's column adds up by eye.
    return AMs < 0 ? std::string("-") : FormatarDuracao(std::int64_t{AMs} + 500);
}

std::string CsvVeiculacoes(const std::vector<TVeiculacao>& ALinhas,
                           const std::string& AGrupo,
                           bool AComLoja) {
    // The UTF-8 byte order mark lets spreadsheets read the accented headers correctly.
    std::string r(kBomUtf8);
    // The chain's report starts each line with the shop, a column of its
    // own so a spreadsheet can filter on it.
    const auto linha = [&r, AComLoja](const TVeiculacao* AV, std::vector<std::string> ACampos) {
        if (AComLoja) {
            // The header row has no source row and gets the literal column name "Loja".
            ACampos.insert(ACampos.begin(), AV != nullptr ? AV->Loja : std::string("Loja"));
        }
        r += Linha(ACampos);
    };
    // The music group gets its own seven-column layout and keeps only music rows, with the file
    // standing in for a missing title; every other group uses the full layout with every row
    // passed, whatever its kind.
    if (AGrupo == "musica") {
        linha(nullptr, {"Título", "Artista", "Álbum", "ISRC", "Data", "Hora", "Tempo ouvido"});
        for (const auto& v : ALinhas) {
            if (v.Tipo != kVeicMusica) {
                continue;
            }
            linha(&v,
                  {v.Titulo.empty() ? v.Arquivo : v.Titulo,
                   v.Artista,
                   v.Album,
                   v.Isrc,
                   DataBr(v.Inicio),
                   FormatarHoraMinutoSegundo(v.Inicio),
                   Ouvido(v)});
        }
        return r;
    }
    linha(nullptr,
          {"Data",
           "Hora",
           "Tipo",
           "Campanha",
           "Arquivo ou texto",
           "Duração",
           "Tempo ouvido",
           "Fim",
           "Título",
           "Artista",
           "Álbum",
           "ISRC",
           "Volume",
           "Ganho (dB)",
           "Locução por cima"});
    for (const auto& v : ALinhas) {
        // The gain's dot becomes a comma so Campo sees a number and leaves a negative gain such as
        // "-0,8" without the apostrophe.
        linha(&v,
              {DataBr(v.Inicio),
               FormatarHoraMinutoSegundo(v.Inicio),
               v.Tipo,
               v.Campanha,
               v.Arquivo,
               FormatarDuracaoRelatorio(v.DuracaoMs),
               Ouvido(v),
               Situacao(v),
               v.Titulo,
               v.Artista,
               v.Album,
               v.Isrc,
               std::to_string(v.Volume),
               SubstituirTudo(FormatarDecimal(v.GanhoDb, 1, 1), ".", ","),
               v.LocucaoMs > 0 ? FormatarDuracaoRelatorio(v.LocucaoMs) : std::string()});
    }
    return r;
}

namespace {

// The title and the header: the shop, the period, the campaign and kind
// asked for, and when the proof was issued.
void PdfCabecalho(TPaginas& p, const TCabecalhoRelatorio& ACabecalho, const std::string& APeriodo) {
    const double largura = kLargura - 2 * kMargem;
    // A 20-point title followed by a fixed 28-point advance.
    p.Escrever("<b>Comprovante de veiculação</b>", 0, largura, 20);
    p.Avancar(28);
    std::string cabecalho = "<b>" + Escapar(ACabecalho.Loja.empty() ? "Loja" : ACabecalho.Loja) +
                            "</b>\nPeríodo: " + APeriodo;
    if (!ACabecalho.Campanha.empty()) {
        cabecalho += "\nCampanha: " + Escapar(ACabecalho.Campanha);
    }
    // Known groups get a readable label; any other value is printed as given.
    const std::map<std::string, std::string> grupos = {{"tudo", "tudo o que foi ao ar"},
                                                       {"propaganda", "propagandas"},
                                                       {"musica", "músicas"},
                                                       {"fala", "falas do locutor"}};
    const auto g = grupos.find(ACabecalho.Grupo);
    cabecalho += "\nConteúdo: " + (g != grupos.end() ? g->second : ACabecalho.Grupo);
    cabecalho += "\nEmitido em " + DataBr(ACabecalho.GeradoEm) + " às " +
                 FormatarHoraMinuto(ACabecalho.GeradoEm);
    // Measured at the same width and size as it is written, so the cursor moves exactly past the
    // block plus 10 points.
    const double h = p.Medir(cabecalho, largura, 11);
    p.Escrever(cabecalho, 0, largura, 11);
    p.Avancar(h + 10);
    p.Regua(1);
    p.Avancar(8);
}

// Per campaign or file: plays per day and the total.
void PdfPorDia(TPaginas& p, const std::vector<TVeiculacao>& ALinhas) {
    const double largura = kLargura - 2 * kMargem;
    // Group to (day to count); the std::maps order groups alphabetically and days chronologically.
    // Cut plays are counted per group on the side.
    std::map<std::string, std::map<double, int>> porDia;
    std::map<std::string, int> cortadas;
    for (const auto& v : ALinhas) {
        ++porDia[Grupo(v)][SoData(v.Inicio)];
        if (v.Cortada()) {
            ++cortadas[Grupo(v)];
        }
    }
    // With no rows the whole section, heading included, is skipped.
    if (!porDia.empty()) {
        // Asks for 40 points so the heading starts on the same page as its table when less than
        // that remains.
        p.Garantir(40);
        p.Escrever("<b>Veiculações por dia</b>", 0, largura, 13);
        p.Avancar(19);
        const std::vector<TColuna> colunas = {
            {0, 170}, {175, largura - 175 - 90}, {largura - 85, 85, true}};
        LinhaTabela(p, colunas, {"<b>Campanha ou arquivo</b>", "<b>Por dia</b>", "<b>Total</b>"});
        p.Regua();
        p.Avancar(3);
        bool faixa = false;
        for (const auto& [grupo, dias] : porDia) {
            std::string texto;
            int total = 0;
            for (const auto& [dia, n] : dias) {
                // Days are joined by three spaces, e.g. two days with 4 and 2 plays give "DD/MM: 4
                // DD/MM: 2" and a total of 6.
                texto += (texto.empty() ? "" : "   ") + DiaMes(dia) + ": " + std::to_string(n);
                total += n;
            }
            std::string totalTexto = "<b>" + std::to_string(total) + "</b>";
            // A group with cut plays gets a red count under its total.
            if (const auto c = cortadas.find(grupo); c != cortadas.end()) {
                totalTexto += "\n<span foreground='#b00000'>" + std::to_string(c->second) +
                              " cortada(s)</span>";
            }
            // The group name is escaped because files and campaigns may hold < or &; the stripe
            // alternates row by row, starting unstriped.
            LinhaTabela(p, colunas, {Escapar(grupo), texto, totalTexto}, 8.5, faixa);
            faixa = !faixa;
        }
        p.Avancar(12);
    }
}

// Every play, one row each.
void PdfCadaVeiculacao(TPaginas& p, const std::vector<TVeiculacao>& ALinhas) {
    const double largura = kLargura - 2 * kMargem;
    if (!ALinhas.empty()) {
        p.Garantir(40);
        p.Escrever(
            "<b>Cada veiculação</b>   <span size='small'>(<span foreground='#b00000'>✂</span> "
            "cortada antes do fim)</span>",
            0,
            largura,
            13);
        p.Avancar(19);
        // Seven fixed columns; the item column takes the rest, 511.28 - 372 = 139.28 points wide.
        const std::vector<TColuna> colunas = {{0, 56},
                                              {58, 44},
                                              {104, 62},
                                              {168, largura - 168 - 204},
                                              {largura - 200, 42, true},
                                              {largura - 154, 46, true},
                                              {largura - 100, 100}};
        const auto titulos = std::vector<std::string>{"<b>Data</b>",
                                                      "<b>Hora</b>",
                                                      "<b>Tipo</b>",
                                                      "<b>Campanha / item</b>",
                                                      "<b>Ouvido</b>",
                                                      "<b>Duração</b>",
                                                      "<b>Fim</b>"};
        LinhaTabela(p, colunas, titulos, 8.5);
        p.Regua();
        p.Avancar(3);
        bool faixa = false;
        for (const auto& v : ALinhas) {
            // Speech is cut to 140 characters and files are shown in full; the shop prefix is
            // joined before escaping.
            std::string item = Escapar(
                DaLoja(v) + (EhFala(v.Tipo) ? PrimeirosCaracteres(v.Arquivo, 140) : v.Arquivo));
            if (!v.Campanha.empty()) {
                item = "<b>" + Escapar(v.Campanha) + "</b> · " + item;
            }
            const std::string fim =
                v.Cortada() ? "<span foreground='#b00000'>✂ " + Escapar(SituacaoPdf(v)) + "</span>"
                            : Escapar(SituacaoPdf(v));
            LinhaTabela(p,
                        colunas,
                        {DataBr(v.Inicio),
                         FormatarHoraMinutoSegundo(v.Inicio),
                         Escapar(v.Tipo),
                         item,
                         Ouvido(v),
                         FormatarDuracaoRelatorio(v.DuracaoMs),
                         fim},
                        8.5,
                        faixa);
            faixa = !faixa;
        }
        p.Avancar(12);
    }
}

// Totals by kind, then the grand total.
void PdfTotais(TPaginas& p, const std::vector<TVeiculacao>& ALinhas) {
    const double largura = kLargura - 2 * kMargem;
    struct TTotal {
        int Vezes = 0;
        int Inteiras = 0;
        int Cortadas = 0;
        std::int64_t OuvidoMs = 0;
    };
    std::map<std::string, TTotal> totais;
    TTotal geral;
    for (const auto& v : ALinhas) {
        // Each row counts twice: under its own kind and in the grand total.
        for (TTotal* t : {&totais[v.Tipo], &geral}) {
            ++t->Vezes;
            // Whole and cut come from separate tests, so those two columns are not forced to add
            // up to Veiculações.
            t->Inteiras += v.Motivo == kFimInteira ? 1 : 0;
            t->Cortadas += v.Cortada() ? 1 : 0;
            // Negative heard times count as zero.
            t->OuvidoMs += std::max(0, v.OuvidoMs);
        }
    }
    // Room for the heading, the header row and one line per kind, so the table stays on one page
    // when it fits there.
    p.Garantir(60 + 14.0 * static_cast<double>(totais.size()));
    p.Escrever("<b>Totais</b>", 0, largura, 13);
    p.Avancar(19);
    const std::vector<TColuna> colunas = {
        {0, 150}, {160, 80, true}, {250, 80, true}, {340, 80, true}, {430, largura - 430, true}};
    LinhaTabela(p,
                colunas,
                {"<b>Tipo</b>",
                 "<b>Veiculações</b>",
                 "<b>Inteiras</b>",
                 "<b>Cortadas</b>",
                 "<b>Tempo no ar</b>"});
    p.Regua();
    p.Avancar(3);
    // ANegrito wraps every cell in bold; the heard time is clamped to INT32_MAX because
    // FormatarDuracaoRelatorio takes 32 bits.
    const auto linhaTotal = [&](const std::string& ANome, const TTotal& T, bool ANegrito) {
        const auto n = [&](const std::string& S) { return ANegrito ? "<b>" + S + "</b>" : S; };
        LinhaTabela(p,
                    colunas,
                    {n(Escapar(ANome)),
                     n(std::to_string(T.Vezes)),
                     n(std::to_string(T.Inteiras)),
                     n(std::to_string(T.Cortadas)),
                     n(FormatarDuracaoRelatorio(static_cast<std::int32_t>(
                         std::min<std::int64_t>(T.OuvidoMs, INT32_MAX))))});
    };
    // Kinds appear alphabetically, in the map's order.
    for (const auto& [tipo, t] : totais) {
        linhaTotal(tipo, t, false);
    }
    p.Regua();
    p.Avancar(3);
    linhaTotal("Total", geral, true);
}

}  // namespace

void PdfVeiculacoes(const std::string& ASaida,
                    const std::vector<TVeiculacao>& ALinhas,
                    const TCabecalhoRelatorio& ACabecalho) {
    // Drawn into memory, then written whole: a half-written proof is worse
    // than none.
    std::string bytes;
    cairo_surface_t* superficie =
        cairo_pdf_surface_create_for_stream(GravarNaString, &bytes, kLargura, kAltura);
    cairo_pdf_surface_set_metadata(
        superficie, CAIRO_PDF_METADATA_TITLE, "Comprovante de veiculação");
    cairo_pdf_surface_set_metadata(superficie, CAIRO_PDF_METADATA_CREATOR, "Loja Sonorante");
    cairo_t* cr = cairo_create(superficie);
    // An explicit bound wins when positive; otherwise the first and last rows' starts are used, so
    // rows are expected in start order, and with no rows both ends become the issue time.
    const double de = ACabecalho.De > 0 ? ACabecalho.De
                      : ALinhas.empty() ? ACabecalho.GeradoEm
                                        : ALinhas.front().Inicio;
    const double ate = ACabecalho.Ate > 0 ? ACabecalho.Ate
                       : ALinhas.empty()  ? ACabecalho.GeradoEm
                                          : ALinhas.back().Inicio;
    const std::string periodo = DataBr(de) + " a " + DataBr(ate);
    {
        // Scoped so its Pango layouts are released before cairo_destroy below; the footer repeats
        // the shop and the period on every page.
        TPaginas p(cr, "Comprovante de veiculação · " + ACabecalho.Loja + " · " + periodo);
        const double largura = kLargura - 2 * kMargem;

        PdfCabecalho(p, ACabecalho, periodo);
        // With no rows this notice appears, the per-day and per-play sections skip themselves, and
        // the totals still print a zero Total row.
        if (ALinhas.empty()) {
            p.Escrever("Nenhuma veiculação no período.", 0, largura, 10);
            p.Avancar(20);
        }
        PdfPorDia(p, ALinhas);
        PdfCadaVeiculacao(p, ALinhas);
        PdfTotais(p, ALinhas);
        p.Terminar();
    }
    // The context goes first, then finishing the surface flushes the last bytes into the string;
    // only then is the status final, and a failure throws before any file is touched.
    cairo_destroy(cr);
    cairo_surface_finish(superficie);
    const cairo_status_t estado = cairo_surface_status(superficie);
    cairo_surface_destroy(superficie);
    if (estado != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(cairo_status_to_string(estado));
    }
    try {
        // Write errors are rethrown as runtime_error with the same message.
        GravarSaidaDoUsuario(ASaida, bytes);
    } catch (const std::exception& e) {
        throw std::runtime_error(e.what());
    }
}

// Returns 2 for bad arguments, 1 when the ledger cannot be read or the report cannot be written,
// and 0 on success; each error goes to AStderr as one prefixed line.
int FerramentaRelatorio(const TLinhaComando& ALinha,
                        double AAgora,
                        std::FILE* AStdout,
                        std::FILE* AStderr,
                        const TOrigemRelatorio& AOrigem) {
    const auto erro = [&](const std::string& ATexto, int ACodigo) {
        std::fprintf(AStderr, "lojasonorante: %s\n", ATexto.c_str());
        return ACodigo;
    };
    TFiltroHistorico filtro;
    const TDataHora hoje = DecodificarDataHora(AAgora);
    // Without options the period runs from the first day of the current month to today.
    filtro.De = CodificarData(hoje.Ano, hoje.Mes, 1);
    filtro.Ate = SoData(AAgora);
    if (!ALinha.RelatorioDe.empty()) {
        const auto d = LerDataBr(ALinha.RelatorioDe);
        if (!d) {
            return erro("--de: data invalida (use DD/MM/AAAA): " + ALinha.RelatorioDe, 2);
        }
        filtro.De = *d;
    }
    if (!ALinha.RelatorioAte.empty()) {
        const auto d = LerDataBr(ALinha.RelatorioAte);
        if (!d) {
            return erro("--ate: data invalida (use DD/MM/AAAA): " + ALinha.RelatorioAte, 2);
        }
        filtro.Ate = *d;
    }
    // Checked after both dates are settled, so a single option can clash with the default, such as
    // an --ate before the first of this month.
    if (filtro.Ate < filtro.De) {
        return erro("--ate vem antes de --de", 2);
    }
    // Lowercased so the kind and the format below accept any letter case; only these four groups
    // pass.
    filtro.Grupo = MinusculasAZ(ALinha.RelatorioTipo);
    if (filtro.Grupo != "tudo" && filtro.Grupo != "musica" && filtro.Grupo != "propaganda" &&
        filtro.Grupo != "fala") {
        return erro("--tipo: use propaganda, musica, fala ou tudo", 2);
    }
    filtro.Campanha = ALinha.RelatorioCampanha;
    const std::string formato = MinusculasAZ(ALinha.RelatorioFormato);
    if (formato != "csv" && formato != "pdf") {
        return erro("--formato: use csv ou pdf", 2);
    }
    // A PDF is binary and is only written to a file, never to standard output.
    if (formato == "pdf" && ALinha.RelatorioSaida.empty()) {
        return erro("o PDF precisa de --saida ARQUIVO.pdf", 2);
    }
    // The chain's collector: each row names its shop.
    const bool porLoja = static_cast<bool>(AOrigem.Consultar);
    std::vector<TVeiculacao> linhas;
    try {
        // Any exception from either source ends the tool with code 1 before anything is written.
        linhas = AOrigem.Consultar ? AOrigem.Consultar(filtro)
                                   : ConsultarHistorico(CaminhoHistorico(), filtro);
    } catch (const std::exception& e) {
        return erro(std::string("nao foi possivel ler o historico: ") + e.what(), 1);
    }
    try {
        if (formato == "pdf") {
            TCabecalhoRelatorio cabecalho;
            // The chain's report uses the supplied title as the shop name; a single shop loads its
            // configuration for the company name.
            if (AOrigem.Consultar) {
                cabecalho.Loja = AOrigem.Titulo;
            } else {
                TConfiguracoes config;
                config.Carregar();
                cabecalho.Loja = config.NomeEmpresa;
            }
            cabecalho.De = filtro.De;
            cabecalho.Ate = filtro.Ate;
            cabecalho.Grupo = filtro.Grupo;
            cabecalho.Campanha = filtro.Campanha;
            cabecalho.GeradoEm = AAgora;
            PdfVeiculacoes(ALinha.RelatorioSaida, linhas, cabecalho);
        } else if (!ALinha.RelatorioSaida.empty()) {
            GravarSaidaDoUsuario(ALinha.RelatorioSaida,
                                 CsvVeiculacoes(linhas, filtro.Grupo, porLoja));
        } else {
            const std::string csv = CsvVeiculacoes(linhas, filtro.Grupo, porLoja);
            // The fwrite result is not checked on its own; the flush and error flag below catch a
            // short write.
            std::fwrite(csv.data(), 1, csv.size(), AStdout);
            // A full disk or a closed pipe must not pass for a report.
            if (std::fflush(AStdout) != 0 || std::ferror(AStdout) != 0) {
                return erro("nao foi possivel escrever o relatorio na saida padrao: " +
                                std::string(std::strerror(errno)),
                            1);
            }
        }
    } catch (const std::exception& e) {
        return erro("nao foi possivel gravar o relatorio: " + std::string(e.what()), 1);
    }
    // The summary line is printed only when the report went to a file, so CSV sent to standard
    // output stays pure.
    if (!ALinha.RelatorioSaida.empty()) {
        std::fprintf(AStdout,
                     "%zu veiculacao(oes) de %s a %s em %s\n",
                     linhas.size(),
                     DataBr(filtro.De).c_str(),
                     DataBr(filtro.Ate).c_str(),
                     ALinha.RelatorioSaida.c_str());
        if (std::fflush(AStdout) != 0 || std::ferror(AStdout) != 0) {
            return erro(
                "nao foi possivel escrever na saida padrao: " + std::string(std::strerror(errno)),
                1);
        }
    }
    return 0;
}

}  // namespace ljsn
