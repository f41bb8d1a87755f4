python3.13 -m venv ~/venvs/tarvo    # or python3.14, or any 3.13+ by its path
. ~/venvs/tarvo/bin/activate        # pip and python are now the environment's
pip install --find-links dist tarvo-core
python -c 'import importlib.metadata as m; print(m.version("tarvo-core"))'
