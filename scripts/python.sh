# Sourced by the scripts that run the end-to-end tests or the sample's
# server: sets and exports PYTHON, the interpreter they use. An interpreter
# named by the caller (PYTHON=...) wins; otherwise the first python3 on PATH
# that has pytest and pyftpdlib, since the first one on PATH may be a private
# one (pyenv, a virtualenv) without the packages install_deps.sh installs.
if [ -z "${PYTHON:-}" ]; then
  PYTHON=python3
  while read -r candidate; do
    if "$candidate" -c 'import pytest, pyftpdlib' 2>/dev/null; then
      PYTHON=$candidate
      break
    fi
  done < <(type -ap python3)
fi
export PYTHON
