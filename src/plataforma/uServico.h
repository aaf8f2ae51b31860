#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace ljsn {

// The service manager's notification protocol, for a headless shop box run
// as a systemd unit: one datagram to $NOTIFY_SOCKET per state. Without that
// variable (not started by systemd) nothing is sent.
bool NotificarServico(const std::string& AEstado);

// How often the watchdog wants to hear from us, in milliseconds: half of
// $WATCHDOG_USEC when it is meant for this process, else 0.
int IntervaloWatchdogMs();

// The stop's one exception to "every thread joined". A thread held in the
// kernel by storage that stopped answering (a dead share) cannot be joined,
// and the service manager kills a stop that outlasts its timeout before the
// closing line is written. Armed once the stop's durable work is done
// (settings saved, ledger closed), the process leaves with _exit at
// AAte, writing the closing line first when the stop has not written it.
void ArmarSaidaGarantida(std::chrono::steady_clock::time_point AAte);
// Called off when the stop ended by itself (the thread is joined).
void DesarmarSaidaGarantida();
// The log's closing line (category FIM): written once, here or by the armed
// exit, whichever comes first.
void EscreverFim(std::string_view ATexto);

}  // namespace ljsn
