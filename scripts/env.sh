# Sourced by the other scripts: finds a CPython 3.13+ interpreter, makes the
# project's virtual environment and installs the project into it.
#
#   TARVO_PYTHON  an interpreter to use instead of searching for one
#   TARVO_VENV    where the virtual environment lives (default: .venv)

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

is_usable_python() {
    "$1" -c 'import sys, venv; sys.exit(sys.version_info < (3, 13))' >/dev/null 2>&1
}

find_python() {
    local candidates=()
    [ -n "${TARVO_PYTHON:-}" ] && candidates+=("$TARVO_PYTHON")
    candidates+=(python3.15 python3.14 python3.13)
    local pyenv_root
    pyenv_root=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
    local found
    for found in $(ls -d "$pyenv_root"/versions/3.1[3-9]*/bin/python3 2>/dev/null | sort -rV); do
        candidates+=("$found")
    done
    candidates+=(/usr/bin/python3.13 /usr/local/bin/python3.13 python3)
    local candidate
    for candidate in "${candidates[@]}"; do
        if command -v "$candidate" >/dev/null 2>&1 && is_usable_python "$candidate"; then
            command -v "$candidate"
            return 0
        fi
    done
    echo "error: no CPython 3.13 or later found; set TARVO_PYTHON to one" >&2
    return 1
}

# Makes the virtual environment if needed and installs the project with the
# given extras ("" for none). Prints nothing but errors unless TARVO_VERBOSE is set.
prepare_venv() {
    local extras=$1
    local python
    python=$(find_python) || return 1
    venv=${TARVO_VENV:-$project_root/.venv}
    if [ ! -x "$venv/bin/python" ] || ! is_usable_python "$venv/bin/python"; then
        rm -rf "$venv"
        "$python" -m venv "$venv" || return 1
    fi
    local quiet=(-q)
    [ -n "${TARVO_VERBOSE:-}" ] && quiet=()
    "$venv/bin/python" -m pip install "${quiet[@]}" --disable-pip-version-check --upgrade pip \
        || return 1
    # Wheels over newer source releases: a free-threaded interpreter may have
    # no wheel of a dependency's latest release, and its source may need a
    # toolchain (Rust, say) that this machine cannot fetch crates for.
    local target="$project_root"
    [ -n "$extras" ] && target="$project_root[$extras]"
    "$venv/bin/python" -m pip install "${quiet[@]}" --disable-pip-version-check --prefer-binary \
        "$target" \
        || return 1
}
