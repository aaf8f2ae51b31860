#!/usr/bin/env bash
# Idle cost of the headless program: stopped for the night (phone control on,
# nothing playing) against the same build playing, on SDL's dummy driver.
# After ESPERA seconds (default 40: the output closes after 30 s of silence),
# measures for SEGUNDOS (default 30) the CPU share of one core, the wake-ups
# per second (context switches of every thread) and the thread count, of the
# program and of its whole process tree (the natural voice's browser, when
# this machine has one).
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
arvore() {  # pid: it and its descendants
    local p=$1 f
    echo "$p"
    for f in $(ps --ppid "$p" -o pid= 2>/dev/null); do arvore "$f"; done
}
trocas() {  # pids: context switches of every thread so far
    for p in "$@"; do cat /proc/"$p"/task/*/status 2>/dev/null; done |
        awk '/ctxt_switches/ { s += $2 } END { print s + 0 }'
}
cpu() {  # pids: CPU ticks so far
    for p in "$@"; do cut -d' ' -f14,15 "/proc/$p/stat" 2>/dev/null; done |
        awk '{ s += $1 + $2 } END { print s + 0 }'
}
medir() {  # prints "cpu% wakeups/s threads tree_cpu% tree_wakeups/s processes"
    LJSN_RELOGIO_SINCRONIZADO=1 "$construcao/lojasonorante" --sem-janela --dados "$dados" --driver-audio dummy >/dev/null 2>&1 &
    local pid=$!
    sleep "$espera"
    local c0 t0 c1 t1 n todos a0 b0 a1 b1
    todos=$(arvore "$pid")
    c0=$(cpu "$pid")
    t0=$(trocas "$pid")
    a0=$(cpu $todos)
    b0=$(trocas $todos)
    sleep "$segundos"
    c1=$(cpu "$pid")
    t1=$(trocas "$pid")
    a1=$(cpu $todos)
    b1=$(trocas $todos)
    n=$(ls "/proc/$pid/task" | wc -l)
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v s="$segundos" -v k="$tique" -v n="$n" \
        -v a0="$a0" -v a1="$a1" -v b0="$b0" -v b1="$b1" -v p="$(echo $todos | wc -w)" \
        'BEGIN { printf "%.3f %.1f %d %.3f %.1f %d\n", 100 * (c1 - c0) / k / s, (t1 - t0) / s, n,
                 100 * (a1 - a0) / k / s, (b1 - b0) / s, p }'
}
export SDL_AUDIODRIVER=dummy
configurar 0
parado=$(medir)
configurar 1
tocando=$(medir)
printf "%-10s %10s %14s %9s %16s %20s %10s\n" "" "CPU (%)" "despertares/s" "threads" \
    "CPU arvore (%)" "despertares/s arvore" "processos"
printf "%-10s %10s %14s %9s %16s %20s %10s\n" "parado" $parado
printf "%-10s %10s %14s %9s %16s %20s %10s\n" "tocando" $tocando
echo "$parado" | awk '{ printf "parado: %s%% de CPU e %s despertares/s (arvore: %s%% e %s/s); alvo <= 0.1%% e <= 20/s\n", $1, $2, $4, $5
    exit !($1 <= 0.1 && $2 <= 20 && $4 <= 0.1 && $5 <= 20) }'
