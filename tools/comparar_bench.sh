#!/usr/bin/env bash
# The core's benchmarks, an older revision against this tree, alternated in
# the same run: the tick with 20 000 tracks, the mixer's 10 ms block, and the
# month's ledger query and PDF. Each side is built in its own folder with the
# same build type.
#   tools/comparar_bench.sh REVISAO [RODADAS]
set -euo pipefail
revisao=${1:?"uso: $0 REVISAO [RODADAS]"}
rodadas=${2:-3}
raiz=$(cd "$(dirname "$0")/.." && pwd)
antes=$(mktemp -d /tmp/ljsn-antes.XXXXXX)
trap 'git -C "$raiz" worktree remove --force "$antes/fonte" >/dev/null 2>&1 || true' EXIT
git -C "$raiz" worktree add --detach "$antes/fonte" "$revisao" >/dev/null
alvos=(bench_programa bench_motor bench_historico)
for lado in "$antes/fonte" "$raiz"; do
    cmake -S "$lado" -B "$lado/build-comparar" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DLJSN_TESTES=ON >/dev/null
    cmake --build "$lado/build-comparar" -j2 --target "${alvos[@]}" >/dev/null
done
cd /tmp
for ((r = 1; r <= rodadas; r++)); do
    for lado in "$antes/fonte" "$raiz"; do
        nome=$([ "$lado" = "$raiz" ] && echo depois || echo "antes ($revisao)")
        b=$lado/build-comparar/bench
        echo "== $nome, rodada $r"
        "$b/bench_programa" --benchmark_filter=BM_TickCom20000Faixas --benchmark_min_time=2 |
            grep '^BM_'
        "$b/bench_motor" --benchmark_min_time=2 | grep '^BM_'
        "$b/bench_historico" | grep '^BM_'
    done
done
