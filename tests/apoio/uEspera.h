#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace ljsn::teste {

// Polls ACondicao every 20 ms until it holds or ASegundos of real time pass:
// for a broker, another process or threads that give no signal to wait on.
inline bool Ate(const std::function<bool()>& ACondicao, int ASegundos = 60) {
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(ASegundos);
    while (!ACondicao()) {
        if (std::chrono::steady_clock::now() > prazo) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace ljsn::teste
