/*
 * Checks an agenda request from the office as a whole. It returns either a complete
 * TDocumentoAgenda or the first reason to refuse it, never a partly filled document. The agenda
 * text is checked and parsed first, then the optional messages, files and send stamp.
 * ConferirCarimboAgenda is a separate check of that stamp against the shop's clock.
 */
#include "cadeia/loja/uDocumentoAgenda.h"

#include "cadeia/uProtocolo.h"
#include "comum/uTexto.h"

namespace ljsn {

namespace {

// Gives nothing both when the key is absent and when its value is not a string, so a number under
// "nome" fails like a missing name.
std::optional<std::string> TextoDe(const TJson& AObjeto, const char* AChave) {
    const auto it = AObjeto.find(AChave);
    if (it == AObjeto.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// Only lowercase hex passes, so a digest written in uppercase is refused rather than folded.
bool Sha256Valido(const std::string& ASha) {
    return ASha.size() == 64 && ASha.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

std::variant<TDocumentoAgenda, std::string> InterpretarDocumentoAgenda(const TJson& APedido) {
    if (!APedido.is_object()) {
        return std::string("JSON invalido");
    }
    const auto agendaTexto = APedido.find("agenda");
    if (agendaTexto == APedido.end() || !agendaTexto->is_string()) {
        return std::string("falta \"agenda\"");
    }
    TDocumentoAgenda doc;
    const std::string& texto = agendaTexto->get_ref<const std::string&>();
    // The size limit is applied before parsing, so an oversized text is never parsed;
    // ExcessoAgenda then sees only an empty agenda.
    if (texto.size() > kMaxBytesAgenda) {
        return ExcessoAgenda(texto.size(), TAgenda{});
    }
    doc.Agenda = InterpretarAgenda(texto);
    // Checked again after parsing, now with the agenda's content.
    if (std::string excesso = ExcessoAgenda(texto.size(), doc.Agenda); !excesso.empty()) {
        return excesso;
    }
    if (!doc.Agenda.Avisos.empty()) {
        return "agenda invalida: " + doc.Agenda.Avisos.front();
    }
    if (const auto it = APedido.find("mensagens"); it != APedido.end()) {
        if (!it->is_array() || it->size() > 200) {
            return std::string("\"mensagens\" deve ser uma lista de ate 200 textos");
        }
        // A present but empty list still sets Mensagens, which empties the shop's messages; only
        // an absent key keeps them.
        doc.Mensagens.emplace();
        for (const auto& m : *it) {
            // Emptiness is judged after trimming, but the 1000 limit applies to the untrimmed
            // text.
            if (!m.is_string() || Aparar(m.get<std::string>()).empty() ||
                m.get<std::string>().size() > 1000) {
                return std::string("mensagem invalida (texto de 1 a 1000 caracteres)");
            }
            doc.Mensagens->push_back(Aparar(m.get<std::string>()));
        }
    }
    if (const auto it = APedido.find("arquivos"); it != APedido.end()) {
        if (!it->is_array() || it->size() > 100) {
            return std::string("\"arquivos\" deve ser uma lista de ate 100 arquivos");
        }
        for (const auto& x : *it) {
            const auto nome = x.is_object() ? TextoDe(x, "nome") : std::nullopt;
            const auto url = x.is_object() ? TextoDe(x, "url") : std::nullopt;
            const auto sha = x.is_object() ? TextoDe(x, "sha256") : std::nullopt;
            if (!nome || !NomeDeArquivoSeguro(*nome) || !url ||
                !(url->starts_with("https://") || url->starts_with("http://")) || !sha ||
                !Sha256Valido(*sha)) {
                return std::string(
                    "arquivo invalido: cada um precisa de nome (sem pasta), url (http/https) e "
                    "sha256 (64 hexadecimais minusculos)");
            }
            // A linear scan is enough: with at most 100 files this is at most 4950 comparisons.
            for (const auto& a : doc.Arquivos) {
                if (a.Nome == *nome) {
                    return "arquivo repetido: " + *nome;
                }
            }
            doc.Arquivos.push_back({*nome, *url, *sha});
        }
    }
    if (const auto it = APedido.find("enviada"); it != APedido.end()) {
        if (!it->is_number_integer()) {
            return std::string("\"enviada\" deve ser um numero inteiro (milissegundos)");
        }
        doc.Enviada = it->get<std::int64_t>();
    }
    return doc;
}

std::string ConferirCarimboAgenda(std::int64_t AEnviada, std::int64_t AAgoraMs) {
    constexpr std::int64_t kDiaMs = std::int64_t{24} * 3600 * 1000;
    // Only a stamp ahead of the shop's clock is limited: with now at 0, 86,400,000 passes and
    // 86,400,001 is refused.
    if (AEnviada > AAgoraMs && AEnviada - AAgoraMs > kDiaMs) {
        return "agenda com data mais de 24 h a frente do relogio da loja: confira o relogio do "
               "escritorio e o da loja";
    }
    return {};
}

}  // namespace ljsn
