/*
 * Provides scripted speech voices timed by a fake clock instead of audio. The factory owns one
 * TRoteiroVoz and gives each voice it creates a reference to it. A test therefore sets failures
 * and timing there and reads back, in the same place, every text spoken, the voice used for it and
 * the purge count. A voice counts as speaking from Falar until the fake clock has advanced by the
 * text's duration, which Terminou checks.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "apoio/uRelogioFalso.h"
#include "comum/uTexto.h"
#include "locutor/voz/uVozSapi.h"

namespace ljsn::teste {

// What the scripted voices do, shared by the factory and every voice it made:
// each text "speaks" for MsPorCaractere per character of fake time.
struct TRoteiroVoz {
    // The voices ListarTokens offers. Each new voice starts with the first one, so the list must
    // not be empty.
    std::vector<TTokenVoz> Tokens = {
        {"Microsoft Maria - Portuguese (Brazil)", "416", "maria"},
        {"Microsoft Daniel - Portuguese (Brazil)", "416;409", "daniel"},
        {"Microsoft Zira - English (United States)", "409", "zira"},
    };
    bool Indisponivel = false;     // the factory cannot create a voice
    bool FalharFalar = false;      // Falar refuses every request
    long ResultadoAoTerminar = 0;  // LastHResult after a text ends
    int MsPorCaractere = 50;
    int MsFixos = -1;                  // when >= 0, every text lasts exactly this
    std::vector<std::string> Falados;  // every Falar request (XML as sent)
    std::vector<std::string> Vozes;    // the voice selected for each request
    int Paradas = 0;                   // purge requests
};

class TVozFalsa final : public IVozSistema {
  public:
    TVozFalsa(TRoteiroVoz& ARoteiro, TRelogioFalso& ARelogio)
        : FRoteiro(ARoteiro), FRelogio(ARelogio), FToken(ARoteiro.Tokens.front()) {}
    std::vector<TTokenVoz> ListarTokens() override { return FRoteiro.Tokens; }
    bool DefinirVoz(const TTokenVoz& AToken) override {
        FToken = AToken;
        return true;
    }
    std::string DescricaoVoz() override { return FToken.Descricao; }
    void DefinirTaxa(int ATaxa) override { Taxa = ATaxa; }
    void DefinirVolume(int AVolume) override { Volume = AVolume; }
    bool Falar(const std::string& ATexto, int AFlags) override {
        // A purge drops the current text before anything else. A call with kFalaDescartar and an
        // empty text therefore just stops speech and counts one purge.
        if ((AFlags & kFalaDescartar) != 0) {
            FFalando = false;
            ++FRoteiro.Paradas;
        }
        if (ATexto.empty()) {
            return true;
        }
        // A refused request is recorded in neither Falados nor Vozes.
        if (FRoteiro.FalharFalar) {
            return false;
        }
        FRoteiro.Falados.push_back(ATexto);
        FRoteiro.Vozes.push_back(FToken.Descricao);
        FFalando = true;
        FInicio = FRelogio.Tique();
        // For example, with the defaults a text that ContarCaracteres counts as 12 lasts 600 ms.
        // MsFixos 0 makes every text end at the first Terminou.
        FDuracao = FRoteiro.MsFixos >= 0 ? static_cast<std::uint32_t>(FRoteiro.MsFixos)
                                         : static_cast<std::uint32_t>(ContarCaracteres(ATexto)) *
                                               static_cast<std::uint32_t>(FRoteiro.MsPorCaractere);
        FResultado = 0;
        return true;
    }
    bool Terminou() override {
        // The scripted result appears only once the text ends; until then UltimoResultado stays 0.
        if (FFalando && FRelogio.Tique() - FInicio >= FDuracao) {
            FFalando = false;
            FResultado = FRoteiro.ResultadoAoTerminar;
        }
        return !FFalando;
    }
    long UltimoResultado() override { return FResultado; }

    int Taxa = 0;
    int Volume = 100;

  private:
    TRoteiroVoz& FRoteiro;
    TRelogioFalso& FRelogio;
    TTokenVoz FToken;
    bool FFalando = false;
    std::uint32_t FInicio = 0;
    std::uint32_t FDuracao = 0;
    long FResultado = 0;
};

class TFabricaVozFalsa final : public IFabricaVoz {
  public:
    explicit TFabricaVozFalsa(TRelogioFalso& ARelogio) : FRelogio(ARelogio) {}
    std::unique_ptr<IVozSistema> Criar() override {
        // Lets a test exercise the path where no voice can be created.
        if (Roteiro.Indisponivel) {
            return nullptr;
        }
        return std::make_unique<TVozFalsa>(Roteiro, FRelogio);
    }
    // Voices hold references to this field and to the clock, so the factory and the clock must
    // outlive every voice made here.
    TRoteiroVoz Roteiro;

  private:
    TRelogioFalso& FRelogio;
};

}  // namespace ljsn::teste
