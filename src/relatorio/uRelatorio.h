#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "plataforma/uInicializacao.h"
#include "veiculacao/uHistorico.h"

namespace ljsn {

// What heads a report.
struct TCabecalhoRelatorio {
    std::string Loja;  // the shop's name
    double De = 0;     // the period asked for (0: from the first row)
    double Ate = 0;    // (0: to the last row)
    std::string Grupo = "tudo";
    std::string Campanha;
    double GeradoEm = 0;
};

// "3:25"; "1:02:03" past an hour.
std::string FormatarDuracaoRelatorio(std::int32_t AMs);

// A spreadsheet of the rows: UTF-8 with a byte-order mark, ";" between
// fields, CR LF after each line, dates DD/MM/AAAA. The "musica" group gives
// the collecting society's columns (title, artist, album, ISRC, date, time,
// heard length) and leaves every other kind out.
std::string CsvVeiculacoes(const std::vector<TVeiculacao>& ALinhas,
                           const std::string& AGrupo,
                           bool AComLoja = false);

// The proof of play as a printable A4 PDF: the shop and the period, per
// campaign or file its plays per day and total, every play with its date,
// time and heard length (cut plays marked), and a totals table. Throws
// std::runtime_error when the file cannot be written.
void PdfVeiculacoes(const std::string& ASaida,
                    const std::vector<TVeiculacao>& ALinhas,
                    const TCabecalhoRelatorio& ACabecalho);

// Where a report's rows come from when not from this shop's ledger (the
// chain's collector), and the name that heads it.
struct TOrigemRelatorio {
    std::function<std::vector<TVeiculacao>(const TFiltroHistorico&)> Consultar;
    std::string Titulo;
};

// --relatorio: reads the ledger of the data folder (or AOrigem's rows) and
// writes the report to the file named, or the CSV to AStdout. AAgora sets the
// default period (the month so far). The exit code: 0, 1 when the ledger or
// the file failed, 2 for a bad switch.
int FerramentaRelatorio(const TLinhaComando& ALinha,
                        double AAgora,
                        std::FILE* AStdout,
                        std::FILE* AStderr,
                        const TOrigemRelatorio& AOrigem = {});

}  // namespace ljsn
