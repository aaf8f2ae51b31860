#!/usr/bin/env python3
"""The install script waits while another program holds the package lock."""
import fcntl
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "aguardar-dpkg.sh")
falhas = []


def confere(condicao, texto):
    if not condicao:
        falhas.append(texto)


with tempfile.TemporaryDirectory() as pasta:
    trava = os.path.join(pasta, "lock-frontend")
    outra = os.path.join(pasta, "lock")
    open(trava, "w").close()
    open(outra, "w").close()

    # Free: no message, no wait.
    r = subprocess.run([SCRIPT, trava, outra], capture_output=True, text=True, timeout=30)
    confere(r.returncode == 0 and r.stdout == "", f"livre: {r.returncode} {r.stdout!r}")

    # Held, then released once the script has said it waits.
    with open(outra, "r+") as f:
        fcntl.lockf(f, fcntl.LOCK_EX)
        p = subprocess.Popen([SCRIPT, trava, outra], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ, LJSN_ESPERA_DPKG="120"))
        primeira = p.stdout.readline()
        confere("Aguardando o gerenciador de pacotes" in primeira, f"aviso: {primeira!r}")
        confere(p.poll() is None, "terminou com a trava ainda presa")
        fcntl.lockf(f, fcntl.LOCK_UN)
        resto, _ = p.communicate(timeout=30)
        confere(p.returncode == 0 and "livre" in resto, f"depois de soltar: {p.returncode} {resto!r}")

    # Held for longer than the limit: a clear failure, not a hang.
    with open(trava, "r+") as f:
        fcntl.lockf(f, fcntl.LOCK_EX)
        r = subprocess.run([SCRIPT, trava], capture_output=True, text=True, timeout=60,
                           env=dict(os.environ, LJSN_ESPERA_DPKG="2"))
        confere(r.returncode == 1 and "continua ocupado" in r.stderr, f"limite: {r.returncode} {r.stderr!r}")

# The real locks of this machine are free while the tests run.
r = subprocess.run([SCRIPT], capture_output=True, text=True, timeout=30)
confere(r.returncode == 0, f"travas reais: {r.returncode} {r.stderr!r}")

for f in falhas:
    print("FALHA:", f)
sys.exit(1 if falhas else 0)
