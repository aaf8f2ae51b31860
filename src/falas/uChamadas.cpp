/*
 * Builds the quick-call announcements. Model sentences come from the data folder's chamadas.txt,
 * or from a built-in list while that file is absent. MontarChamada fills a model's markers from
 * the given fields and reports which required ones are blank. Models are read without blank lines
 * when they are to be used, and with them when they are to be edited and written back through
 * SalvarChamadas.
 */
#include "falas/uChamadas.h"

#include "comum/uArquivoTexto.h"
#include "comum/uTexto.h"
#include "falas/uFrases.h"
#include "plataforma/uPastas.h"

namespace ljsn {

namespace {

bool Vazio(const std::string& ATexto) {
    // Blank means nothing is left after Aparar, so a field of spaces counts as missing.
    return Aparar(ATexto).empty();
}

}  // namespace

std::string ArquivoChamadas() {
    return PastaDados() + "chamadas.txt";
}

std::vector<std::string> ChamadasPadrao() {
    return {
        "Gerente, por favor, comparecer ao caixa {caixa}.",
        "Fiscal de caixa, por favor, comparecer ao caixa {caixa}.",
        "Atenção, operador: favor abrir o caixa {caixa}.",
        "Auxiliar de limpeza, por favor, comparecer à frente de loja.",
        "{nome}, por favor, comparecer à frente de loja.",
        "{nome}, por favor, comparecer ao setor {setor}.",
        "Repositor, por favor, comparecer ao setor {setor}.",
        "Segurança, por favor, comparecer à frente de loja.",
        "Cliente {nome}, por favor, comparecer ao balcão de atendimento.",
        "Atenção, colaboradores: reunião rápida na frente de loja em cinco minutos.",
        "Atenção, proprietário do veículo {veiculo}, placa {placa}: favor comparecer ao "
        "estacionamento.",
        "Atenção, proprietário do veículo {veiculo}, placa {placa}: seu veículo está com os faróis "
        "acesos.",
        "Atenção, proprietário de {objeto}: favor comparecer à frente de loja.",
    };
}

std::vector<std::string> CarregarChamadas() {
    const auto texto = LerArquivoTexto(ArquivoChamadas());
    // Only an absent or unreadable file brings back the defaults. A file that exists but holds
    // only blank lines gives an empty list.
    if (!texto) {
        return ChamadasPadrao();
    }
    std::vector<std::string> modelos;
    for (auto& linha : DividirLinhas(ConverterMarcadoresAntigos(*texto))) {
        if (!Vazio(linha)) {
            modelos.push_back(std::move(linha));
        }
    }
    return modelos;
}

std::vector<std::string> LinhasChamadas() {
    const auto texto = LerArquivoTexto(ArquivoChamadas());
    if (!texto) {
        return ChamadasPadrao();
    }
    return DividirLinhas(ConverterMarcadoresAntigos(*texto));
}

void SalvarChamadas(const std::vector<std::string>& ALinhas) {
    GravarArquivoAtomico(ArquivoChamadas(), MontarTextoComBom(ALinhas));
}

std::string NormalizarPlaca(const std::string& APlaca) {
    std::string r;
    // Dashes, spaces and any other characters are dropped, e.g. "abc-1d23" becomes "ABC1D23".
    for (const char c : MaiusculasAZ(APlaca)) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            r += c;
        }
    }
    return r;
}

std::string SoletrarPlaca(const std::string& APlaca) {
    std::string r;
    for (const char c : NormalizarPlaca(APlaca)) {
        if (!r.empty()) {
            r += ", ";
        }
        r += c;
    }
    return r;
}

TChamadaMontada MontarChamada(const std::string& AModelo,
                              const TCamposChamada& ACampos,
                              const std::string& AEmpresa,
                              TGeneroEmpresa AGenero) {
    TCamposChamada campos = ACampos;
    // Text fields are cut to kMaxCampoChamada characters, counted as characters and not bytes,
    // before they are checked and inserted. Caixa is not limited here.
    for (std::string* campo : {&campos.Nome, &campos.Setor, &campos.Placa, &campos.Item}) {
        if (ContarCaracteres(*campo) > kMaxCampoChamada) {
            *campo = PrimeirosCaracteres(*campo, kMaxCampoChamada);
        }
    }
    std::vector<std::string> faltando;
    auto tem = [&](const char* AMarcador) { return AModelo.find(AMarcador) != std::string::npos; };
    if (tem("{nome}") && Vazio(campos.Nome)) {
        faltando.emplace_back("nome");
    }
    if (tem("{setor}") && Vazio(campos.Setor)) {
        faltando.emplace_back("setor");
    }
    if ((tem("{veiculo}") || tem("{objeto}")) && Vazio(campos.Item)) {
        faltando.emplace_back("veículo/objeto");
    }
    // A plate counts as missing unless at least seven letters or digits survive NormalizarPlaca;
    // "AB-12" leaves four and is reported.
    if (tem("{placa}") && NormalizarPlaca(campos.Placa).size() < 7) {
        faltando.emplace_back("placa");
    }
    // The text is built even when fields are missing, with blanks left where they were. Caixa is
    // always inserted.
    std::string t = SubstituirTudoSemCaixaAZ(AModelo, "{caixa}", std::to_string(campos.Caixa));
    t = SubstituirTudoSemCaixaAZ(t, "{nome}", Aparar(campos.Nome));
    t = SubstituirTudoSemCaixaAZ(t, "{setor}", Aparar(campos.Setor));
    // Only text assembled up to here passes through AplicarEmpresa. The plate, vehicle and object
    // go in afterwards, so AplicarEmpresa never alters them.
    t = AplicarEmpresa(t, AEmpresa, AGenero);
    t = SubstituirTudoSemCaixaAZ(t, "{placa}", SoletrarPlaca(campos.Placa));
    t = SubstituirTudoSemCaixaAZ(t, "{veiculo}", Aparar(campos.Item));
    t = SubstituirTudoSemCaixaAZ(t, "{objeto}", Aparar(campos.Item));
    // The missing names are joined with " e ", e.g. "nome e placa", and give an empty string when
    // nothing is missing.
    return {t, Juntar(faltando, " e ")};
}

}  // namespace ljsn
