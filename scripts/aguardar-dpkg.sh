#!/usr/bin/env bash
# Waits while another program (the system's automatic updates, at boot) holds
# the package manager's lock, saying so, for at most LJSN_ESPERA_DPKG seconds.
# Usage: scripts/aguardar-dpkg.sh [lock file...]
# Exit: 0 when the locks are free, 1 when the wait ran out.
set -euo pipefail

limite=${LJSN_ESPERA_DPKG:-600}
if [ $# -eq 0 ]; then
    set -- /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
fi

# The lock is a POSIX record lock; /proc/locks lists every held one by
# device and inode, readable without root and without extra tools.
trava_ocupada() {
    local arquivo inode
    for arquivo in "$@"; do
        [ -e "$arquivo" ] || continue
        inode=$(stat -L -c %i "$arquivo")
        if awk -v i="$inode" '{ n = split($0, c, " "); for (k = 1; k <= n; k++) if (c[k] ~ /^[0-9a-f]+:[0-9a-f]+:[0-9]+$/) { split(c[k], p, ":"); if (p[3] == i) achou = 1 } } END { exit !achou }' /proc/locks; then
            return 0
        fi
    done
    return 1
}

inicio=$SECONDS
avisou=0
while trava_ocupada "$@"; do
    if [ $avisou -eq 0 ]; then
        echo "Aguardando o gerenciador de pacotes: outro programa (as atualizações automáticas do sistema) está instalando. Espera de até $((limite / 60)) minutos..."
        avisou=1
    fi
    if [ $((SECONDS - inicio)) -ge "$limite" ]; then
        echo "O gerenciador de pacotes continua ocupado depois de $((limite / 60)) minutos; tente de novo mais tarde." >&2
        exit 1
    fi
    sleep 1
done
if [ $avisou -eq 1 ]; then
    echo "Gerenciador de pacotes livre; continuando."
fi
