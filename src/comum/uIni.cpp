/*
 * Reads, edits and writes an INI document while keeping its layout. Interpretar splits the text
 * into lines and sorts each one into a section's entries, either as a key=value pair or as a raw
 * line kept verbatim. Lookups go through the section index and then the per-section key index.
 * Every edit keeps those indexes matching the positions in FSecoes and Entradas. Texto puts the
 * entries back in order, moving the trailing comments of a section next to the header that
 * follows.
 */
#include "comum/uIni.h"

#include <algorithm>
#include <iterator>

#include "comum/uTexto.h"

namespace ljsn {

// With case-blind keys only A..Z are folded, so "Chave" and "CHAVE" match but accented letters of
// different case do not.
std::string TArquivoIni::ChaveIndice(std::string_view AChave) const {
    return FChavesComCaixa ? std::string(AChave) : MinusculasAZ(AChave);
}

std::optional<std::size_t> TArquivoIni::IndiceSecao(std::string_view ANome) const {
    const auto it = FIndiceSecoes.find(MinusculasAZ(ANome));
    if (it == FIndiceSecoes.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Appending keeps earlier section positions valid, and FIndiceChaves grows with FSecoes so the two
// stay parallel. The stored name keeps its case; only the index key has A..Z lowered.
TArquivoIni::TSecao& TArquivoIni::SecaoOuNova(std::string_view ANome) {
    if (const auto i = IndiceSecao(ANome)) {
        return FSecoes[*i];
    }
    FIndiceSecoes.emplace(MinusculasAZ(ANome), FSecoes.size());
    FSecoes.push_back({std::string(ANome), {}});
    FIndiceChaves.emplace_back();
    return FSecoes.back();
}

// Raw lines take positions in Entradas but get no index entry.
void TArquivoIni::Reindexar(std::size_t ASecao) {
    TIndice& indice = FIndiceChaves[ASecao];
    indice.clear();
    const auto& entradas = FSecoes[ASecao].Entradas;
    for (std::size_t k = 0; k < entradas.size(); ++k) {
        if (!entradas[k].Bruta) {
            indice.emplace(ChaveIndice(entradas[k].Chave), k);
        }
    }
}

TArquivoIni TArquivoIni::Interpretar(std::string_view ATexto, bool AChavesComCaixa) {
    TArquivoIni ini(AChavesComCaixa);
    // atual is kNenhuma before any usable header and after a broken one; keys read while it is
    // kNenhuma are dropped.
    constexpr std::size_t kNenhuma = static_cast<std::size_t>(-1);
    std::size_t atual = kNenhuma;  // the section lines belong to
    bool vistaSecao = false;
    std::string_view texto = ATexto;
    if (ComecaCom(texto, "\xEF\xBB\xBF")) {
        texto.remove_prefix(3);
    }
    for (const std::string& bruta : DividirLinhas(texto)) {
        // An overlong line or one containing a NUL byte is dropped before any decoding.
        if (bruta.size() > kMaxLinha || bruta.find('\0') != std::string::npos) {
            continue;
        }
        // A stray byte-order mark (U+FEFF) means nothing inside the file.
        const std::string utf8 = SubstituirTudo(GarantirUtf8(bruta), "\xEF\xBB\xBF", "");
        const std::string linha = Aparar(utf8);
        if (linha.empty()) {
            continue;
        }
        const bool comentario = linha[0] == ';' || linha[0] == '#';
        // vistaSecao becomes true at the first line starting with '[', even a broken header, so
        // capture of the preamble stops there.
        if (!vistaSecao && linha[0] != '[') {
            // Before the first section nothing is read, but it stays as written.
            if (ini.FSecoes.empty()) {
                ini.SecaoOuNova("");
            }
            // The raw text keeps its own spacing (utf8, not the trimmed linha), so it is written
            // back as it was read.
            ini.FSecoes.front().Entradas.push_back({std::string(), utf8, true});
            continue;
        }
        if (comentario) {
            // Comments that follow a broken or empty header are lost, since no section holds them.
            if (atual != kNenhuma) {
                ini.FSecoes[atual].Entradas.push_back({std::string(), utf8, true});
            }
            continue;
        }
        if (linha[0] == '[') {
            vistaSecao = true;
            const std::size_t fecha = linha.find(']');
            if (fecha == std::string::npos) {
                // Half a header: what follows cannot be trusted to belong anywhere.
                atual = kNenhuma;
                continue;
            }
            // Anything after the first ']' is ignored: "[Geral] ; x" names the section Geral.
            const std::string nome = Aparar(std::string_view(linha).substr(1, fecha - 1));
            if (nome.empty()) {
                // "[]" names nothing: what follows belongs nowhere.
                atual = kNenhuma;
                continue;
            }
            // A repeated header returns the existing section, so its later keys join the first
            // one's entries.
            atual = static_cast<std::size_t>(&ini.SecaoOuNova(nome) - ini.FSecoes.data());
            continue;
        }
        const std::size_t igual = linha.find('=');
        // A line without '=' or starting with '=' has no key and is skipped.
        if (igual == std::string::npos || igual == 0 || atual == kNenhuma) {
            continue;
        }
        TEntrada entrada{Aparar(std::string_view(linha).substr(0, igual)),
                         Aparar(std::string_view(linha).substr(igual + 1))};
        if (entrada.Chave.empty()) {
            continue;
        }
        auto& entradas = ini.FSecoes[atual].Entradas;
        // The first of duplicate keys wins, as it is the one read.
        if (ini.FIndiceChaves[atual]
                .emplace(ini.ChaveIndice(entrada.Chave), entradas.size())
                .second) {
            // A later duplicate is neither stored nor kept as a raw line, so Texto does not write
            // it back.
            entradas.push_back(std::move(entrada));
        }
    }
    return ini;
}

const TArquivoIni::TSecao* TArquivoIni::Secao(std::string_view ANome) const {
    const auto i = IndiceSecao(ANome);
    return i ? &FSecoes[*i] : nullptr;
}

std::optional<std::string> TArquivoIni::Ler(std::string_view ASecao,
                                            std::string_view AChave) const {
    const auto i = IndiceSecao(ASecao);
    if (!i) {
        return std::nullopt;
    }
    const auto& indice = FIndiceChaves[*i];
    const auto it = indice.find(ChaveIndice(AChave));
    if (it == indice.end()) {
        return std::nullopt;
    }
    // Values come back trimmed, as Interpretar stored them.
    return FSecoes[*i].Entradas[it->second].Valor;
}

bool TArquivoIni::Existe(std::string_view ASecao, std::string_view AChave) const {
    return Ler(ASecao, AChave).has_value();
}

void TArquivoIni::Escrever(std::string_view ASecao,
                           std::string_view AChave,
                           std::string_view AValor) {
    TSecao& s = SecaoOuNova(ASecao);
    // SecaoOuNova may have appended to FSecoes and moved it, so the position is taken only after
    // the call.
    const std::size_t indiceSecao = static_cast<std::size_t>(&s - FSecoes.data());
    // Line breaks would split the entry into lines read back differently.
    std::string valor = SubstituirTudo(SubstituirTudo(AValor, "\r", " "), "\n", " ");
    TIndice& indice = FIndiceChaves[indiceSecao];
    const std::string chave = ChaveIndice(AChave);
    // An existing key keeps its original spelling and place; only the value changes.
    if (const auto it = indice.find(chave); it != indice.end()) {
        s.Entradas[it->second].Valor = std::move(valor);
        return;
    }
    // After the section's last key: comments that close a section usually
    // speak of the next one. Only raw lines, which are not indexed, move.
    auto fim = s.Entradas.end();
    while (fim != s.Entradas.begin() && std::prev(fim)->Bruta) {
        --fim;
    }
    const auto posicao = static_cast<std::size_t>(fim - s.Entradas.begin());
    // Inserting before raw lines shifts only raw lines, which the index does not hold, so the
    // positions of existing keys stay right. Example: with entries k1, k2 and ;c1, the new key
    // goes in at position 2, before ;c1.
    s.Entradas.insert(fim, {std::string(AChave), std::move(valor)});
    indice.emplace(chave, posicao);
}

void TArquivoIni::RemoverChave(std::string_view ASecao, std::string_view AChave) {
    const auto i = IndiceSecao(ASecao);
    if (!i) {
        return;
    }
    const auto it = FIndiceChaves[*i].find(ChaveIndice(AChave));
    if (it == FIndiceChaves[*i].end()) {
        return;
    }
    auto& entradas = FSecoes[*i].Entradas;
    // Later entries move down one place, so the section's whole key index is rebuilt.
    entradas.erase(entradas.begin() + static_cast<std::ptrdiff_t>(it->second));
    Reindexar(*i);
}

void TArquivoIni::RemoverSecao(std::string_view ASecao) {
    const auto i = IndiceSecao(ASecao);
    if (!i) {
        return;
    }
    // Both vectors lose the same position to stay parallel. Every later section's position drops
    // by one, which is why FIndiceSecoes is rebuilt in full.
    FSecoes.erase(FSecoes.begin() + static_cast<std::ptrdiff_t>(*i));
    FIndiceChaves.erase(FIndiceChaves.begin() + static_cast<std::ptrdiff_t>(*i));
    FIndiceSecoes.clear();
    for (std::size_t k = 0; k < FSecoes.size(); ++k) {
        FIndiceSecoes.emplace(MinusculasAZ(FSecoes[k].Nome), k);
    }
}

std::string TArquivoIni::Texto() const {
    std::string r;
    // The comment lines that end a section go after the blank line, next to
    // the header they were written above.
    std::string antesDoCabecalho;
    for (std::size_t i = 0; i < FSecoes.size(); ++i) {
        const TSecao& secao = FSecoes[i];
        if (i > 0) {
            r += "\r\n";
        }
        r += antesDoCabecalho;
        antesDoCabecalho.clear();
        // The preamble section has an empty name and no header line.
        if (!secao.Nome.empty()) {
            r += "[" + secao.Nome + "]\r\n";
        }
        std::size_t corpo = secao.Entradas.size();
        // Only named sections give their trailing raw lines away; the preamble writes all of its
        // lines before the first header.
        while (!secao.Nome.empty() && corpo > 0 && secao.Entradas[corpo - 1].Bruta) {
            --corpo;
        }
        for (std::size_t k = 0; k < secao.Entradas.size(); ++k) {
            const TEntrada& e = secao.Entradas[k];
            // Example: "[a]", "k=1", ";about b", then section b becomes "[a]\r\nk=1\r\n\r\n;about
            // b\r\n[b]\r\n".
            std::string& destino = k < corpo ? r : antesDoCabecalho;
            destino += e.Bruta ? e.Valor + "\r\n" : e.Chave + "=" + e.Valor + "\r\n";
        }
    }
    // Raw lines that trail the last section have no next header, so they end the text.
    return r + antesDoCabecalho;
}

}  // namespace ljsn
