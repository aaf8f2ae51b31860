#!/usr/bin/env python3
"""The guide names only pictures it has, and `make guia` makes every one of them."""
import os
import re
import subprocess
import sys
import tempfile

construcao = sys.argv[1]
raiz = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
guia = os.path.join(raiz, "docs", "guia")
falhas = []

citadas = set()
paginas = [p for p in os.listdir(guia) if p.endswith(".md")]
if "README.md" not in paginas:
    falhas.append("docs/guia/README.md falta")
for p in paginas:
    texto = open(os.path.join(guia, p), encoding="utf-8").read()
    for alvo in re.findall(r"!\[[^\]]*\]\(([^)\s]+)\)", texto):
        citadas.add(alvo)
    # Links between the guide's pages lead somewhere.
    for alvo in re.findall(r"(?<!!)\[[^\]]*\]\(([^)#\s]+\.md)(?:#[^)]*)?\)", texto):
        if not os.path.exists(os.path.join(guia, alvo)):
            falhas.append(f"{p}: link para {alvo}, que não existe")
for alvo in sorted(citadas):
    if not os.path.exists(os.path.join(guia, alvo)):
        falhas.append(f"figura {alvo} citada e ausente em docs/guia")
if not citadas:
    falhas.append("o guia não cita figura nenhuma")

with tempfile.TemporaryDirectory() as saida:
    r = subprocess.run([os.path.join(raiz, "tools", "gerar_guia.sh"), construcao, saida],
                       capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        falhas.append(f"gerar_guia.sh saiu com {r.returncode}: {r.stderr[-2000:]}")
    feitas = set(os.listdir(saida))
    for alvo in sorted(citadas):
        nome = os.path.basename(alvo)
        if nome not in feitas:
            falhas.append(f"{nome} não foi gerada")
            continue
        with open(os.path.join(saida, nome), "rb") as f:
            cabeca = f.read(24)
        if cabeca[:8] != b"\x89PNG\r\n\x1a\n":
            falhas.append(f"{nome} não é PNG")
        elif int.from_bytes(cabeca[16:20], "big") < 200:
            falhas.append(f"{nome} estreita demais")
    for nome in sorted(feitas - {os.path.basename(a) for a in citadas}):
        falhas.append(f"{nome} gerada e não citada no guia")

for f in falhas:
    print("FALHA:", f)
sys.exit(1 if falhas else 0)
