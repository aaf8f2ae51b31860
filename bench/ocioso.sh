#!/usr/bin/env bash
# Idle cost of the headless program: stopped for the night (phone control on,
# nothing playing) against the same build playing, on SDL's dummy driver.
# After ESPERA seconds (default 40: the output closes after 30 s of silence),
# measures for SEGUNDOS (default 30) the CPU share of one core, the wake-ups
# per second (context switches of every thread) and the thread count.
# Targets stopped: <= 0.1 % CPU and <= 20 wake-ups per second.
set -euo pipefail
construcao=${1:-build-bench}
segundos=${SEGUNDOS:-30}
espera=${ESPERA:-40}
source "$(dirname "$0")/lib/comum.sh"
dados=$(mktemp -d)
trap 'rm -rf "$dados"' EXIT
mkdir -p "$dados/musicas"
cp "$midia/5min.mp3" "$dados/musicas/"
porta=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
configurar() {  # TocarAoIniciar value
    printf '[Geral]\r\nPastaMusicas=%s\r\nTocarAoIniciar=%s\r\nTransicaoSegundos=0\r\nVolumeAutomatico=0\r\n[Celular]\r\nAtivo=1\r\nPorta=%s\r\nPin=123456\r\n[Locutor]\r\nHoraCerta=0\r\n' \
        "$dados/musicas" "$1" "$porta" > "$dados/config.ini"
}
tique=$(getconf CLK_TCK)
trocas() {  # pid: context switches of every thread so far
    cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { s += $2 } END { print s + 0 }'
}
cpu() {  # pid: CPU ticks so far
    cut -d' ' -f14,15 "/proc/$1/stat" | awk '{ print $1 + $2 }'
}
medir() {  # prints "cpu_percent wakeups_per_s threads"
    LJSN_RELOGIO_SINCRONIZADO=1 "$construcao/lojasonorante" --sem-janela --dados "$dados" --driver-audio dummy >/dev/null 2>&1 &
    local pid=$!
    sleep "$espera"
    local c0 t0 c1 t1 n
    c0=$(cpu "$pid")
    t0=$(trocas "$pid")
    sleep "$segundos"
    c1=$(cpu "$pid")
    t1=$(trocas "$pid")
    n=$(ls "/proc/$pid/task" | wc -l)
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v s="$segundos" -v k="$tique" -v n="$n" \
        'BEGIN { printf "%.3f %.1f %d\n", 100 * (c1 - c0) / k / s, (t1 - t0) / s, n }'
}
export SDL_AUDIODRIVER=dummy
configurar 0
parado=$(medir)
configurar 1
tocando=$(medir)
printf "%-10s %10s %14s %9s\n" "" "CPU (%)" "despertares/s" "threads"
printf "%-10s %10s %14s %9s\n" "parado" $parado
printf "%-10s %10s %14s %9s\n" "tocando" $tocando
echo "$parado" | awk '{ printf "parado: %s%% de CPU (alvo <= 0.1), %s despertares/s (alvo <= 20)\n", $1, $2; exit !($1 <= 0.1 && $2 <= 20) }'
