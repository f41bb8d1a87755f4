# Sourced by scripts that need tools from Debian's packages: installs those that are missing.
#
#   ensure_debian_packages clang libc++-dev
#
# A fresh machine has empty package lists, so a failed install refreshes them once and retries.

ensure_debian_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "error: needs Debian packages ${missing[*]} (install them, or run as root)" >&2
        return 1
    fi
    echo "installing ${missing[*]} from Debian's packages" >&2
    export DEBIAN_FRONTEND=noninteractive
    local apt=(apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends)
    "${apt[@]}" "${missing[@]}" >/dev/null ||
        { apt-get update -qq -o DPkg::Lock::Timeout=600 && "${apt[@]}" "${missing[@]}" >/dev/null; }
}
