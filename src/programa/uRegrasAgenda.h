#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "comum/uFilaPrincipal.h"
#include "programa/uLeitorAgenda.h"
#include "veiculacao/uAgenda.h"

namespace ljsn {

// The schedules and opening hours in force (agenda.ini): read in place at
// start, read again on a worker when the file changes, and asked what they
// allow now given when an item already went on air. A campaign found ended
// is logged once per agenda. Main thread.
class TRegrasAgenda {
  public:
    using TInicios = std::function<std::vector<double>()>;

    explicit TRegrasAgenda(TFilaPrincipal& AFila);

    const TAgenda& Agenda() const { return FAgenda; }
    // agenda.ini read in place (start-up, after a save). AMensagens: the
    // shop's messages, to say which sections match none.
    void Carregar(const std::vector<std::string>& AMensagens);
    // agenda.ini looked at again on the worker; AForcar: read even when unchanged.
    void Conferir(const std::vector<std::string>& AMensagens, bool AForcar);
    // Written and in force at once; throws std::exception with the reason.
    void Salvar(const TAgenda& AAgenda, const std::vector<std::string>& AMensagens);

    // AChave: the advertisement's path relative to its folder; AInicios:
    // when it went on air (asked only when a rule names it).
    bool PropagandaPermitida(const std::string& AChave, double AAgora, const TInicios& AInicios);
    bool MensagemPermitida(const std::string& ATexto, double AAgora, const TInicios& AInicios);
    // The campaign naming an advertisement, else empty.
    std::string CampanhaDe(const std::string& AChave) const;

  private:
    void Lida(TAgendaLida ALida);

    TAgenda FAgenda;
    std::filesystem::file_time_type FData{};
    std::set<std::string> FEncerradasAvisadas;
    std::unique_ptr<TLeitorAgenda> FLeitor;
};

}  // namespace ljsn
