#!/usr/bin/env bash
# A chain of LOJAS (default 200) simulated shops on one mosquitto with the
# real client code, and the real collector (lojasonorante --central): rows
# drained after 8 hours offline (160 a shop), state every 2 s and a row every
# 3 minutes from each shop, commands to every shop. Then the physical limit:
# the same number of QoS 1 messages with mosquitto_pub and mosquitto_sub alone.
# Targets: a command to every shop with p99 under 500 ms; 32 000 rows drained
# in under 60 s.
set -euo pipefail
construcao=${1:-build-bench}
lojas=${LOJAS:-200}
segundos=${SEGUNDOS:-30}
pasta=$(mktemp -d)
broker=
coletor=
trap '[ -n "$coletor" ] && kill "$coletor" 2>/dev/null; [ -n "$broker" ] && kill "$broker" 2>/dev/null; wait 2>/dev/null; rm -rf "$pasta"' EXIT
porta=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
{
    echo "listener $porta 127.0.0.1"
    echo "allow_anonymous true"
    echo "persistence false"
    echo "max_queued_messages 100000"
    echo "max_connections -1"
    [ "$(id -u)" = 0 ] && echo "user root"
} > "$pasta/mosquitto.conf"
/usr/sbin/mosquitto -c "$pasta/mosquitto.conf" 2>/dev/null &
broker=$!
until (exec 3<>"/dev/tcp/127.0.0.1/$porta") 2>/dev/null; do sleep 0.05; done
mkdir -p "$pasta/central"
printf '[Rede]\nServidor=127.0.0.1\nPorta=%s\nRede=bench\n' "$porta" > "$pasta/central/central.ini"
"$construcao/lojasonorante" --central --dados "$pasta/central" > "$pasta/coletor.log" 2>&1 &
coletor=$!
until grep -q "central conectada" "$pasta/coletor.log"; do sleep 0.05; done
ulimit -n 4096
"$construcao/bench/ljsn-rede-carga" "$porta" "$pasta" "$broker" "$coletor" "$lojas" "$segundos"

# The same number of messages with the broker's own tools: publish and
# subscribe at QoS 1, one message a line.
n=$((lojas * 160))
linha='{"id":123,"tipo":"música","arquivo":"faixa12.mp3","campanha":"","inicio":46367.3375,"fim":46367.3396,"duracao_ms":180000,"ouvido_ms":180000,"motivo":"inteira","ganho_db":-3.2,"volume":80,"titulo":"","artista":"","album":"","isrc":""}'
awk -v n="$n" -v l="$linha" 'BEGIN { for (i = 0; i < n; i++) print l }' > "$pasta/linhas"
mosquitto_sub -p "$porta" -h 127.0.0.1 -q 1 -t 'base/#' -C "$n" > /dev/null &
sub=$!
sleep 0.5  # the subscription is in place before the first message
t0=$(date +%s.%N)
mosquitto_pub -p "$porta" -h 127.0.0.1 -q 1 -t base/x -l < "$pasta/linhas"
wait "$sub"
t1=$(date +%s.%N)
awk -v a="$t0" -v b="$t1" -v n="$n" 'BEGIN { printf "limite fisico: %d mensagens QoS 1 com mosquitto_pub/mosquitto_sub em %.1f s (%.0f/s)\n", n, b - a, n / (b - a) }'

# The collector on its own with the same tool: the rows of one shop published
# by mosquitto_pub straight to its topic; the time until central.db holds
# them all, next to mosquitto_pub's own time.
awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "{\"id\":%d,\"tipo\":\"música\",\"arquivo\":\"faixa12.mp3\",\"campanha\":\"\",\"inicio\":46367.3375,\"fim\":46367.3396,\"duracao_ms\":180000,\"ouvido_ms\":180000,\"motivo\":\"inteira\",\"ganho_db\":-3.2,\"volume\":80,\"titulo\":\"\",\"artista\":\"\",\"album\":\"\",\"isrc\":\"\",\"locucao_ms\":0,\"apos\":%d,\"marca\":0}\n", i, i - 1 }' > "$pasta/linhas-loja"
contar='import sqlite3, sys
c = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True, timeout=5)
print(c.execute("SELECT count(*) FROM veiculacoes WHERE loja = ?", ("medida",)).fetchone()[0])'
t0=$(date +%s.%N)
mosquitto_pub -p "$porta" -h 127.0.0.1 -q 1 -t ljsn/bench/medida/historico -l < "$pasta/linhas-loja"
t1=$(date +%s.%N)
until [ "$(python3 -c "$contar" "$pasta/central/central.db")" -ge "$n" ]; do sleep 0.02; done
t2=$(date +%s.%N)
awk -v a="$t0" -v b="$t1" -v c="$t2" -v n="$n" 'BEGIN { printf "coletor: %d linhas de mosquitto_pub no central.db em %.2f s; mosquitto_pub sozinho %.2f s (%.2fx)\n", n, c - a, b - a, (c - a) / (b - a) }'
