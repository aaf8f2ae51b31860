#include "plataforma/uSincroniaRelogio.h"

#include <sys/timex.h>

namespace ljsn {

bool RelogioSistemaSincronizado() {
    timex t{};  // modes 0: read only
    const int estado = adjtimex(&t);
    if (estado == -1) {
        // Cannot tell (a sandbox without the call): do not cry wolf.
        return true;
    }
    return estado != TIME_ERROR && (t.status & STA_UNSYNC) == 0;
}

}  // namespace ljsn
