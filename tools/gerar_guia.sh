#!/usr/bin/env bash
# The guide's pictures from the real windows: the programme plays the example
# music on a data folder of its own under a virtual display (Xvfb), and
# ljsn-guia takes each screen; the phone page comes from a headless Chromium.
# Usage: tools/gerar_guia.sh [BUILD] [SAIDA]   (defaults: build, docs/guia)
set -euo pipefail
construcao=$(realpath "${1:-build}")
saida=$(realpath "${2:-docs/guia}")
mkdir -p "$saida"
dados=$(mktemp -d)
xvfb=
limpar() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$dados"
}
trap limpar EXIT

versao=$(sed -n 's/^project(LojaSonorante VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")
porta=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
exemplos="$construcao/Exemplos"
[ -d "$exemplos/Musicas" ] || { echo "sem $exemplos: rode a construcao (ninja exemplos)" >&2; exit 1; }
mkdir -p "$dados/config/LojaSonorante"
printf '[Novidades]\r\nVersaoVista=%s\r\n[Termos]\r\nVersao=1\r\n' "$versao" \
    > "$dados/config/LojaSonorante/estado.ini"
printf '[Geral]\r\nPastaMusicas=%s\r\nPastaPropagandas=%s\r\nTocarAoIniciar=0\r\n[Locutor]\r\nNomeEmpresa=Padaria Pão Quente\r\nGeneroEmpresa=1\r\nHoraCerta=1\r\nAvisoFechamento=1\r\nHorarioFechamento=20:00\r\nMinutosEntreMensagens=15\r\n[Celular]\r\nAtivo=1\r\nPin=482913\r\nPorta=%s\r\n' \
    "$exemplos/Musicas" "$exemplos/Propagandas" "$porta" > "$dados/config.ini"
printf 'Aproveite as ofertas do dia na {empresa}!\r\nPão quentinho saindo a cada hora.\r\nAceitamos cartões e Pix.\r\n' \
    > "$dados/mensagens.txt"

# A free display of our own.
for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.1
    done
    tela=":$n"
    break
done
[ -n "${tela:-}" ] || { echo "sem tela livre para o Xvfb" >&2; exit 1; }

navegador=$(command -v chromium || true)
env DISPLAY="$tela" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$dados/config" \
    XDG_RUNTIME_DIR="$dados" LJSN_EDGE="$dados/sem-navegador" SDL_AUDIODRIVER=dummy \
    "$construcao/ljsn-guia" "$saida" "$dados/" $navegador
