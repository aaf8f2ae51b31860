#pragma once

namespace ljsn {

// Whether the kernel keeps the system clock synchronised to a time source
// (NTP, chrony, systemd-timesyncd), read with adjtimex: no daemon of our own.
// A box without a clock battery or a time service drifts, and the announcer
// would speak the wrong hour.
bool RelogioSistemaSincronizado();

}  // namespace ljsn
