# Sourced by every script: the one way they report a step, a line on stderr named after the
# script that was started, so that a caller's stdout stays its own.
say() { printf '%s: %s\n' "$(basename "$0")" "$*" >&2; }
