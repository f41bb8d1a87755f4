# Sourced by scripts that run the project inside a Debian root file system of another suite
# (Debian's unstable suite has interpreters that this machine's release does not): makes the
# root once with mmdebstrap, keeps it outside the clone, and runs commands in it with the
# clone mounted at its own path, so that paths read the same inside and out.
#
#   debian_root NAME SUITE PACKAGE...  makes the root NAME of the suite, with the packages, if
#                                      it is missing or was made with others; sets
#                                      $debian_root to it
#   debian_root_for_python314          the same for the root with Debian's CPython 3.14
#   in_debian_root COMMAND...          runs COMMAND in $debian_root, in the clone
#
#   TARVO_ROOTS          where the roots live (default: /var/cache/tarvo/roots)
#   TARVO_DEBIAN_MIRROR  the archive (default: http://deb.debian.org/debian)
#
# Needs root (mmdebstrap, mounts, chroot) and Debian's apt on the machine. Variables that the
# project's scripts read (TARVO_*, PYTHON_GIL) and a proxy's variables pass into the root;
# nothing else of the caller's environment does.

source "$(dirname "${BASH_SOURCE[0]}")/debian.sh"

debian_root() {
    local name=$1 suite=$2
    shift 2
    local cache=${TARVO_ROOTS:-/var/cache/tarvo/roots}
    local mirror=${TARVO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
    debian_root=$cache/$name
    local recipe="$suite $mirror $*"
    [ -f "$debian_root.made" ] && [ "$(cat "$debian_root.made")" = "$recipe" ] && return 0

    if [ "$(id -u)" -ne 0 ]; then
        echo "error: making the Debian $suite root $debian_root needs root (mmdebstrap)" >&2
        return 1
    fi
    ensure_debian_packages mmdebstrap || return 1
    mkdir -p "$cache"
    # Two runs at once (CI and a developer) must not make the same root together: the second
    # waits, then finds the first one's.
    (
        flock 9
        [ -f "$debian_root.made" ] && [ "$(cat "$debian_root.made")" = "$recipe" ] && exit 0
        echo "making a Debian $suite root in $debian_root with $* (a minute or two)" >&2
        rm -rf "$debian_root" "$debian_root.new" "$debian_root.made"
        local packages
        packages=$(IFS=,; echo "$*")
        # A moving suite's Release file may be past its Valid-Until when the archive is a
        # mirror frozen in time; the signatures are still checked.
        if ! mmdebstrap --variant=apt --aptopt='Acquire::Check-Valid-Until "false"' \
            --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/man/*' \
            --dpkgopt='path-exclude=/usr/share/locale/*' --include="$packages" \
            "$suite" "$debian_root.new" "$mirror" >"$debian_root.log" 2>&1; then
            tail -n 30 "$debian_root.log" >&2
            echo "error: mmdebstrap failed (full log: $debian_root.log)" >&2
            exit 1
        fi
        mv "$debian_root.new" "$debian_root"
        printf '%s\n' "$recipe" >"$debian_root.made"
    ) 9>"$debian_root.lock"
}

# Debian's unstable suite, on this machine's CPU: CPython 3.14 as Debian packages it, and what
# the project's scripts and tests build with there (g++, and clang with libc++ for the second
# test helper), and g++-12 for the cp314 wheel (scripts/wheel says why).
debian_root_for_python314() {
    debian_root "$(dpkg --print-architecture)-sid" sid python3.14 python3.14-dev python3.14-venv \
        g++ g++-12 clang libc++-dev libc++abi-dev ca-certificates
}

in_debian_root() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "error: running $1 in the Debian root $debian_root needs root (mount, chroot)" >&2
        return 1
    fi
    local inside=(PATH=/usr/local/bin:/usr/bin:/bin HOME=/root LANG=C.UTF-8)
    local name
    for name in $(compgen -e); do
        case $name in
            TARVO_* | PYTHON_GIL | [Hh][Tt][Tt][Pp]*_[Pp][Rr][Oo][Xx][Yy] | [Nn][Oo]_[Pp][Rr][Oo][Xx][Yy])
                inside+=("$name=${!name}") ;;
        esac
    done
    # A private mount namespace: every mount below goes when the command ends, however it
    # ends. The machine's CA bundle goes in too, for a proxy that has a certificate of its own.
    unshare --mount --pid --fork --propagation private -- \
        /bin/bash -euc '
            root=$1 project=$2
            shift 2
            mount --rbind /dev "$root/dev"
            mount -t proc proc "$root/proc"
            mount --bind /etc/resolv.conf "$root/etc/resolv.conf"
            bundle=/etc/ssl/certs/ca-certificates.crt
            [ -f "$bundle" ] && mount --bind -o ro "$bundle" "$root$bundle"
            mkdir -p "$root$project"
            mount --bind "$project" "$root$project"
            exec chroot "$root" /usr/bin/env -i "$@"
        ' in_debian_root "$debian_root" "$project_root" "${inside[@]}" \
        /bin/sh -c 'cd "$0" && exec "$@"' "$project_root" "$@"
}
