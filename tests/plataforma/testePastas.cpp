/*
 * Checks the folder helpers: where the program and its data live, whether a folder can be written,
 * and how MigrarDadosAntigos copies an older installation's files into a new data folder.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "apoio/uPastaTemporaria.h"
#include "plataforma/uPastas.h"

using namespace ljsn;
using namespace ljsn::teste;

TEST(Pastas, ProgramaEDados) {
    // PastaPrograma ends in '/', so a file name is appended to it directly; the test executable
    // itself sits in that folder.
    EXPECT_EQ(PastaPrograma().back(), '/');
    EXPECT_TRUE(std::filesystem::exists(PastaPrograma() + "testes_plataforma"));
    TPastaTemporaria pasta;
    // Caminho ends in '/' here, and the missing levels are created. PastaDados adds a trailing
    // '/', while PastaLogs has none.
    DefinirPastaDados(pasta.Caminho() + "sub/dados");
    EXPECT_EQ(PastaDados(), pasta.Caminho() + "sub/dados/");
    EXPECT_TRUE(std::filesystem::is_directory(PastaDados()));
    EXPECT_EQ(PastaLogs(), pasta.Caminho() + "sub/dados/Logs");
}

TEST(Pastas, PastaGravavel) {
    TPastaTemporaria pasta;
    // Missing levels are created and the probe file is removed afterwards. A path that is a file,
    // or that lies under a file, is not writable.
    EXPECT_TRUE(PastaGravavel(pasta / "nova/funda"));
    EXPECT_FALSE(std::filesystem::exists(pasta / "nova/funda/.teste"));
    EscreverArquivo(pasta / "arquivo", "x");
    EXPECT_FALSE(PastaGravavel(pasta / "arquivo"));
    EXPECT_FALSE(PastaGravavel(pasta / "arquivo/dentro"));
}

class Migracao : public testing::Test {
  protected:
    void SetUp() override {
        // PastaMusicas sits under the old folder's upper-case EXEMPLOS and is rewritten to the
        // program's Exemplos, while PastaPropagandas points elsewhere and stays as it is.
        EscreverArquivo(FAntiga / "config.ini",
                        "[Geral]\r\nPastaMusicas=" + FAntiga.Caminho() +
                            "EXEMPLOS/Musicas\r\nPastaPropagandas=/outra/Exemplos/P\r\n");
        EscreverArquivo(FAntiga / "mensagens.txt", "velhas");
        EscreverArquivo(FAntiga / "volumes.ini", "[v]");
    }
    TPastaTemporaria FAntiga;
    TPastaTemporaria FNova;
    TPastaTemporaria FPrograma;
};

// The older copy's files arrive, and its examples path now points at ours.
TEST_F(Migracao, CopiaEAtualizaOsExemplos) {
    // The empty and missing candidates are skipped, and the real old folder that follows them is
    // used.
    MigrarDadosAntigos(
        FNova.Caminho(), {"", "/nao/existe", FAntiga.Caminho()}, FPrograma.Caminho());
    EXPECT_EQ(LerArquivo(FNova / "config.ini"),
              "[Geral]\r\nPastaMusicas=" + FPrograma.Caminho() +
                  "Exemplos/Musicas\r\nPastaPropagandas=/outra/Exemplos/P\r\n");
    EXPECT_EQ(LerArquivo(FNova / "mensagens.txt"), "velhas");
    EXPECT_EQ(LerArquivo(FNova / "volumes.ini"), "[v]");
    EXPECT_FALSE(std::filesystem::exists(FNova / "chamadas.txt"));
}

TEST_F(Migracao, NadaQuandoJaHaConfig) {
    EscreverArquivo(FNova / "config.ini", "minha");
    MigrarDadosAntigos(FNova.Caminho(), {FAntiga.Caminho()}, FPrograma.Caminho());
    EXPECT_EQ(LerArquivo(FNova / "config.ini"), "minha");
    EXPECT_FALSE(std::filesystem::exists(FNova / "mensagens.txt"));
}

TEST_F(Migracao, NaoCopiaDaPropriaPastaNemSobrescreve) {
    // When the program folder is the old folder itself, nothing is copied. The later run then
    // copies config.ini but keeps the mensagens.txt already there.
    MigrarDadosAntigos(FNova.Caminho(), {FAntiga.Caminho()}, FAntiga.Caminho());
    EXPECT_FALSE(std::filesystem::exists(FNova / "config.ini"));
    EscreverArquivo(FNova / "mensagens.txt", "novas");
    MigrarDadosAntigos(FNova.Caminho(), {FAntiga.Caminho()}, FPrograma.Caminho());
    EXPECT_EQ(LerArquivo(FNova / "mensagens.txt"), "novas");
    EXPECT_TRUE(std::filesystem::exists(FNova / "config.ini"));
}
