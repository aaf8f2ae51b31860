/*
 * A fake media device for tests that answers the engine's text commands with time taken from a
 * fake clock. Enviar parses and records each command, opens aliases with a preset or measured
 * length, and updates each alias's state, position base, start tick and volume. Posicao derives
 * the current position from that state. Tests can fill DuracoesConhecidas or Falhar before the
 * programme opens files, and read Aliases, Abertos and Comandos afterwards.
 */
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "apoio/uRelogioFalso.h"
#include "audio/motor/uComandoMidia.h"
#include "audio/motor/uDispositivoMidia.h"
#include "audio/uDuracao.h"

namespace ljsn::teste {

// A device that plays by the fake clock: a file's length is its real
// duration, its position runs with the clock while playing, and it reads
// "stopped" once the length is reached. Records what was opened and every
// volume each alias was given.
class TDispositivoFalso final : public IDispositivoMidia {
  public:
    explicit TDispositivoFalso(TRelogioFalso& ARelogio) : FRelogio(ARelogio) {}

    // While playing, position is Base plus the ticks since Inicio. Base holds the position frozen
    // by the last pause, stop or seek.
    struct TAliasFalso {
        std::string Arquivo;
        std::int64_t Duracao = 0;
        std::int64_t Base = 0;
        std::uint32_t Inicio = 0;
        int Estado = 0;  // 0 stopped, 1 playing, 2 paused
        int Volume = 1000;
        std::vector<int> Volumes;
    };

    // Returns nullopt for a command that does not parse, an unknown alias or a refused open. Other
    // handled commands return a status text or an empty string.
    std::optional<std::string> Enviar(std::string_view AComando) override {
        Comandos.emplace_back(AComando);
        const auto c = InterpretarComando(AComando);
        if (!c) {
            return std::nullopt;
        }
        using V = TComandoTexto::TVerbo;
        if (c->Verbo == V::cvAbrir) {
            // Reopening an alias that is still open fails and keeps the old one. Files listed in
            // Falhar always fail to open.
            if (Aliases.contains(c->Alias) || Falhar.contains(c->Arquivo)) {
                return std::nullopt;
            }
            // A test that holds a file's reads tells its length instead.
            const auto conhecida = DuracoesConhecidas.find(c->Arquivo);
            const std::int32_t d = conhecida != DuracoesConhecidas.end() ? conhecida->second
                                                                         : DuracaoMidia(c->Arquivo);
            // A length of zero or less, such as from an unreadable file, refuses the open.
            if (d <= 0) {
                return std::nullopt;
            }
            // A new alias starts stopped at position 0, with volume 1000.
            TAliasFalso a;
            a.Arquivo = c->Arquivo;
            a.Duracao = d;
            Aliases[c->Alias] = a;
            Abertos.push_back(c->Arquivo);
            return std::string();
        }
        auto it = Aliases.find(c->Alias);
        if (it == Aliases.end()) {
            return std::nullopt;
        }
        TAliasFalso& a = it->second;
        switch (c->Verbo) {
            case V::cvStatus:
                switch (c->Status) {
                    case TComandoTexto::TStatus::stDuracao:
                        return std::to_string(a.Duracao);
                    case TComandoTexto::TStatus::stPosicao:
                        return std::to_string(Posicao(a));
                    case TComandoTexto::TStatus::stModo:
                        if (a.Estado == 2) {
                            return std::string("paused");
                        }
                        // Reaching the length reads as "stopped" even though Estado stays 1. With
                        // a 10000 ms file started at tick 5000, tick 15000 gives position 10000
                        // and so "stopped".
                        return std::string(a.Estado == 1 && Posicao(a) < a.Duracao ? "playing"
                                                                                   : "stopped");
                    case TComandoTexto::TStatus::stErro:
                        return std::string();  // files here never break
                    case TComandoTexto::TStatus::stNivel:
                        // This device never reports a level.
                        return std::nullopt;
                    case TComandoTexto::TStatus::stPronto:
                        return std::string("true");
                }
                break;
            case V::cvTocar:
                // Play while already playing keeps Inicio, so the position runs on. After a stop
                // or pause it resumes from Base.
                if (a.Estado != 1) {
                    a.Estado = 1;
                    a.Inicio = FRelogio.Tique();
                }
                break;
            case V::cvPausar:
                if (a.Estado == 1) {
                    a.Base = Posicao(a);
                    a.Estado = 2;
                }
                break;
            case V::cvParar:
                // Stop keeps the reached position in Base, so a later play continues from it
                // rather than from 0.
                if (a.Estado == 1) {
                    a.Base = Posicao(a);
                }
                a.Estado = 0;
                break;
            case V::cvContinuar:
                if (a.Estado == 2) {
                    a.Estado = 1;
                    a.Inicio = FRelogio.Tique();
                }
                break;
            case V::cvFechar:
                Aliases.erase(it);
                break;
            case V::cvPosicionar:
                // A seek also stops the alias, and the next play starts from the new Base.
                a.Base = c->Numero;
                a.Estado = 0;
                break;
            case V::cvVolume:
                a.Volume = static_cast<int>(c->Numero);
                a.Volumes.push_back(a.Volume);
                break;
            default:
                break;
        }
        return std::string();
    }

    std::int64_t Posicao(const TAliasFalso& A) const {
        std::int64_t p = A.Base;
        if (A.Estado == 1) {
            p += FRelogio.Tique() - A.Inicio;
        }
        // Clamped to the length, so a finished alias keeps reporting its full duration.
        return std::min(p, A.Duracao);
    }
    // The pointer stays valid only until that alias is closed or replaced.
    const TAliasFalso* Alias(const std::string& ANome) const {
        auto it = Aliases.find(ANome);
        return it == Aliases.end() ? nullptr : &it->second;
    }

    std::map<std::string, TAliasFalso> Aliases;
    std::map<std::string, std::int32_t> DuracoesConhecidas;
    std::set<std::string> Falhar;
    std::vector<std::string> Abertos;
    std::vector<std::string> Comandos;

  private:
    TRelogioFalso& FRelogio;
};

}  // namespace ljsn::teste
