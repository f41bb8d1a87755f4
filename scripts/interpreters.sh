# Sourced by the scripts that read the table of interpreters (tools/interpreters.toml, loaded
# by tools/interpreters.py, which says what each key means).
#
#   interpreter_fact NAME KEY   one fact of an interpreter: a key of the table, or a derived one
#                               (command, venv, debian_packages)
#   interpreter_names [--wheel] [--ci] [--release] [--source SOURCE] [--platform PLATFORM]
#                               the names, one a line
#   wheel_builder ABI [PLATFORM]   the name of the interpreter that builds that wheel (on another
#                               platform than this machine's: whose series and kind builds it)
#   platform_fact NAME KEY      one fact of a platform of the table (cpu, libc, tag, is_host, ...)
#   interpreter_series          the table's series, newest first (3.15, 3.14, 3.13)

project_root=${project_root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}

# Any Python 3.11 or later reads the table (tomllib); it need not be the one tarvo is built for.
# The table cannot name them before it is read: every python3.N on PATH is tried, newest first.
# PYTHON_GIL=0, meant for a free-threaded interpreter the caller runs, stops an ordinary one.
table_python() {
    local candidate
    for candidate in python3 $(compgen -c python3. | grep -E '^python3\.[0-9]+$' | sort -urV) \
        /usr/bin/python3; do
        if env -u PYTHON_GIL "$candidate" -c 'import tomllib' >/dev/null 2>&1; then
            echo "$candidate"
            return 0
        fi
    done
    say "error: no Python 3.11 or later to read tools/interpreters.toml with"
    return 1
}

interpreters() {
    local python
    python=$(table_python) || return 1
    (cd "$project_root" && env -u PYTHON_GIL "$python" -m tools.interpreters "$@")
}
interpreter_fact() { interpreters get "$1" "$2"; }
interpreter_names() { interpreters names "$@"; }
wheel_builder() { interpreters wheel "$@"; }
platform_fact() { interpreters platform "$1" "$2"; }
interpreter_series() { interpreters series; }
