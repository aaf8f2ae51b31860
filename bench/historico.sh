#!/usr/bin/env bash
# What the play ledger costs the playing programme: the same headless build
# playing short items (a row every 10 s, five times a shop's rate), measured
# for SEGUNDOS (default 60) with the ledger on and off (LJSN_HISTORICO=0),
# RODADAS times each (default 3, alternating). Target: the ledger adds under
# 1 % of a core.
set -euo pipefail
construcao=${1:-build-bench}
segundos=${SEGUNDOS:-60}
rodadas=${RODADAS:-3}
source "$(dirname "$0")/lib/comum.sh"
dados=$(mktemp -d)
trap 'rm -rf "$dados"' EXIT
mkdir -p "$dados/musicas" "$dados/propagandas"
for i in 1 2 3 4 5 6; do
    [ -f "$midia/10s-$i.mp3" ] || "${ffmpeg_quieto[@]}" -ss $((i * 20)) -t 10 -i "$midia/5min.mp3" \
        -c:a libmp3lame -b:a 192k "$midia/10s-$i.mp3"
    cp "$midia/10s-$i.mp3" "$dados/musicas/"
done
cp "$midia/10s-1.mp3" "$dados/propagandas/anuncio.mp3"
printf '[Geral]\r\nPastaMusicas=%s\r\nPastaPropagandas=%s\r\nMusicasEntrePropagandas=2\r\nTocarAoIniciar=1\r\nTransicaoSegundos=0\r\nVolumeAutomatico=0\r\n[Locutor]\r\nHoraCerta=0\r\n' \
    "$dados/musicas" "$dados/propagandas" > "$dados/config.ini"
printf '[propaganda:anuncio.mp3]\r\nCampanha=Bench\r\nMaximoPorHora=100\r\n' > "$dados/agenda.ini"
tique=$(getconf CLK_TCK)
cpu() { cut -d' ' -f14,15 "/proc/$1/stat" | awk '{ print $1 + $2 }'; }
medir() {  # LJSN_HISTORICO value: prints the CPU share of one core
    LJSN_HISTORICO=$1 LJSN_RELOGIO_SINCRONIZADO=1 "$construcao/lojasonorante" --sem-janela \
        --dados "$dados" --driver-audio dummy >/dev/null 2>&1 &
    local pid=$! c0 c1
    sleep 5
    c0=$(cpu "$pid")
    sleep "$segundos"
    c1=$(cpu "$pid")
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v a="$c0" -v b="$c1" -v s="$segundos" -v k="$tique" 'BEGIN { printf "%.3f\n", 100 * (b - a) / k / s }'
}
export SDL_AUDIODRIVER=dummy
com=()
sem=()
for _ in $(seq "$rodadas"); do
    com+=("$(medir 1)")
    sem+=("$(medir 0)")
done
mcom=$(printf '%s\n' "${com[@]}" | mediana)
msem=$(printf '%s\n' "${sem[@]}" | mediana)
linhas=$(python3 -c "import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute('select count(*) from veiculacoes').fetchone()[0])" "$dados/historico.db")
printf "%-16s %10s\n" "" "CPU (%)"
printf "%-16s %10s   (rodadas: %s)\n" "com historico" "$mcom" "${com[*]}"
printf "%-16s %10s   (rodadas: %s)\n" "sem historico" "$msem" "${sem[*]}"
echo "linhas gravadas nas rodadas com historico: $linhas"
awk -v a="$mcom" -v b="$msem" 'BEGIN { d = a - b; printf "o historico custa %.3f%% de um nucleo; alvo < 1%%\n", d; exit !(d < 1) }'
