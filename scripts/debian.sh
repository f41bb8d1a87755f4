# Sourced by scripts that use tools from Debian's packages.
#
#   can_install_debian_packages          true when this run may install them: root, with apt-get
#   ensure_debian_packages clang cmake   installs those that are missing, saying so, or fails
#                                        with a line naming them when this run cannot
#
# Nothing is ever installed without a line on stderr saying what. A fresh machine has empty
# package lists, so a failed install refreshes them once and retries; the first attempt is
# quiet, since its failure ("has no installation candidate") is the expected one there.

source "$(dirname "${BASH_SOURCE[0]}")/log.sh"

can_install_debian_packages() {
    [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1 &&
        command -v dpkg-query >/dev/null 2>&1
}

ensure_debian_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if ! can_install_debian_packages; then
        say "error: needs ${missing[*]} from Debian's packages, or the same tools installed" \
            "another way; as root on Debian this script installs them itself"
        return 1
    fi
    say "installing ${missing[*]} from Debian's packages"
    export DEBIAN_FRONTEND=noninteractive
    local apt=(apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends)
    "${apt[@]}" "${missing[@]}" >/dev/null 2>&1 ||
        { apt-get update -qq -o DPkg::Lock::Timeout=600 && "${apt[@]}" "${missing[@]}" >/dev/null; }
}
