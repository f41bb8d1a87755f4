# Sourced by scripts/wheel and scripts/test-wheel (after scripts/env.sh): the wheels tarvo-core
# is released as, by tag, and the interpreter each is built and tested with.
#
#   cp313    CPython 3.13 with the GIL: TARVO_PYTHON if it is one, else the first found
#            (python3.13, pyenv's 3.13, /usr/bin, /usr/local/bin)
#   cp313t   the free-threaded CPython 3.13 that scripts/free-threaded-python.sh builds
#   cp314    Debian's python3.14, inside the Debian unstable root (scripts/debian-root.sh),
#            where this machine's release has no such interpreter

wheel_tags=(cp313 cp313t cp314)

# Prints the interpreter for a cp313 or cp313t wheel.
wheel_python() {
    case $1 in
        cp313t) "$project_root/scripts/free-threaded-python.sh" ;;
        cp313)
            local candidates=(python3.13) pyenv_root found candidate
            [ -n "${TARVO_PYTHON:-}" ] && candidates=("$TARVO_PYTHON")
            pyenv_root=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
            for found in $(ls -d "$pyenv_root"/versions/3.13*/bin/python3.13 2>/dev/null | sort -rV); do
                candidates+=("$found")
            done
            candidates+=(/usr/bin/python3.13 /usr/local/bin/python3.13)
            for candidate in "${candidates[@]}"; do
                command -v "$candidate" >/dev/null 2>&1 && [ -z "$(python_problem "$candidate")" ] &&
                    "$candidate" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 13) or sys.abiflags != "")' \
                        2>/dev/null && { command -v "$candidate"; return 0; }
            done
            say "error: no CPython 3.13 with the GIL found for the cp313 wheel; set TARVO_PYTHON to one"
            return 1
            ;;
        *) say "error: no interpreter on this machine for a $1 wheel"; return 1 ;;
    esac
}
