#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "plataforma/uInicializacao.h"

namespace ljsn {

// --central: the collector on APasta until AEsperarFim returns; exit code.
int FerramentaCentral(const std::string& APasta,
                      double ADeslocamento,
                      const std::function<void()>& AEsperarFim,
                      std::FILE* AErro);
// --rede: the shops as the collector saw them, or --falar / --agenda sent
// through the broker with each shop's answer; exit code.
int FerramentaRede(const TLinhaComando& ALinha,
                   const std::string& APasta,
                   double AAgora,
                   std::FILE* ASaida,
                   std::FILE* AErro);

}  // namespace ljsn
