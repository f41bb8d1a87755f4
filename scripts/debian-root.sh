# Sourced by the scripts that run the project inside a Debian root file system: of another suite
# (Debian's unstable suite has CPython 3.14, which this machine's release has not) or of another
# CPU (arm64, s390x), whose programs run under qemu-user. A root is made once with mmdebstrap from
# Debian's packages, kept outside the clone, and entered as often as wanted; the clone is mounted
# in it at its own path, so paths read the same inside and out.
#
#   debian_root [--name NAME] SUITE ARCH PACKAGE...
#                                      makes the root of that suite and Debian architecture with
#                                      the packages, unless it is there, made so; sets
#                                      $debian_root (its path: ARCH-SUITE, or NAME) and $debian_arch
#   debian_root_for_interpreter NAME [ARCH]
#                                      the root of a "debian-root" interpreter of the table
#                                      (tools/interpreters.toml): its suite, and its packages, on
#                                      this CPU or the Debian architecture ARCH (arm64)
#   debian_root_for_cpu CPU            the root for another CPU: aarch64 (arm64) or s390x
#   debian_arch CPU                    the Debian architecture of a CPU as uname -m names it
#   in_debian_root COMMAND...          runs COMMAND in $debian_root, in the caller's directory
#                                      if it is in the clone, else in the clone's top
#   ensure_emulation ARCH              this machine runs that Debian architecture's programs
#                                      (qemu-user through binfmt_misc)
#   emulator_environment ARCH          sets $emulator_environment: what programs of ARCH and their
#                                      emulator are told (TARVO_EMULATED, QEMU_CPU)
#
#   TARVO_ROOTS          where the roots live (default: /var/cache/tarvo/roots)
#   TARVO_DEBIAN_MIRROR  the archive (default: http://deb.debian.org/debian)
#
# Needs root (mmdebstrap, mount, chroot) and Debian's apt on this machine. Inside, the command
# sees a clean environment: the variables the project's scripts read (TARVO_*, PYTHON_GIL) and a
# proxy's pass in, nothing else of the caller's.
#
# Why the clone is mounted rather than copied in: nothing in it is shared between CPUs or
# interpreters unless asked for. Every build tree is named after the virtual environment it
# belongs to (build/<venv name>, scripts/env.sh), and the scripts that enter a root give it a
# virtual environment of its own (.venv-arm64, .venv-py314, ...), so a root's builds never meet
# this machine's.

source "$(dirname "${BASH_SOURCE[0]}")/debian.sh"
source "$(dirname "${BASH_SOURCE[0]}")/interpreters.sh"
project_root=${project_root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}

debian_root() {
    local name=
    if [ "$1" = --name ]; then
        name=$2
        shift 2
    fi
    local suite=$1 arch=$2
    shift 2
    name=${name:-$arch-$suite}
    if [ "$(id -u)" -ne 0 ]; then
        say "error: needs root: it makes and enters a Debian $suite $arch root file system" \
            "(mmdebstrap, mount, chroot)"
        return 1
    fi
    local roots=${TARVO_ROOTS:-/var/cache/tarvo/roots}
    local mirror=${TARVO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
    debian_root=$roots/$name
    debian_arch=$arch
    emulator_environment "$arch"
    debian_root_emulator=("${emulator_environment[@]}")
    [ "$arch" = "$(dpkg --print-architecture)" ] || ensure_emulation "$arch" || return 1
    # What the root was made from, kept beside it: a root made from anything else is made again.
    local recipe="$suite $arch $mirror $*"
    [ -f "$debian_root.made" ] && [ "$(cat "$debian_root.made")" = "$recipe" ] && return 0

    ensure_debian_packages mmdebstrap || return 1
    mkdir -p "$roots"
    # Two runs at once (CI and a developer) must not make the same root together: the second
    # waits, then finds the first one's.
    (
        flock 9
        [ -f "$debian_root.made" ] && [ "$(cat "$debian_root.made")" = "$recipe" ] && exit 0
        local how_long="a minute or two"
        [ "$arch" = "$(dpkg --print-architecture)" ] || how_long="20 to 30 minutes under emulation"
        say "making the Debian $suite $arch root $debian_root with $* ($how_long)"
        local started=$SECONDS packages
        packages=$(IFS=,; echo "$*")
        rm -rf "$debian_root" "$debian_root.new" "$debian_root.made"
        # A moving suite's Release file may be past its Valid-Until on a mirror that lags; the
        # signatures are still checked. On another CPU the packages' own scripts run emulated.
        # Built beside its place and renamed only once whole, so that an interrupted run is never
        # taken for a root.
        if ! env "${debian_root_emulator[@]}" mmdebstrap --variant=apt --architectures="$arch" \
            --aptopt='Acquire::Check-Valid-Until "false"' \
            --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/man/*' \
            --dpkgopt='path-exclude=/usr/share/locale/*' --include="$packages" \
            "$suite" "$debian_root.new" "$mirror" >"$debian_root.log" 2>&1; then
            tail -n 30 "$debian_root.log" >&2
            rm -rf "$debian_root.new"
            say "error: mmdebstrap failed (full log: $debian_root.log)"
            exit 1
        fi
        mv "$debian_root.new" "$debian_root"
        printf '%s\n' "$recipe" >"$debian_root.made"
        say "made $debian_root in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
    ) 9>"$debian_root.lock"
}

# What every root holds beside its interpreter: what the project's scripts and tests build with
# (g++, and clang with libc++ for the second test helper) and the CA certificates pip checks with.
debian_root_common=(g++ clang libc++-dev libc++abi-dev ca-certificates)

# The root of an interpreter that a Debian suite packages, on this machine's CPU or on the Debian
# architecture given: one root for each interpreter and architecture (amd64-unstable-python3.14,
# arm64-unstable-python3.14, ...), so that adding one never remakes another's.
debian_root_for_interpreter() {
    local suite packages arch=${2:-$(dpkg --print-architecture)}
    suite=$(interpreter_fact "$1" debian_suite) && packages=$(interpreter_fact "$1" debian_packages) ||
        return 1
    # shellcheck disable=SC2086 # one package a word
    debian_root --name "$arch-$suite-$(interpreter_fact "$1" command)" "$suite" "$arch" $packages \
        "${debian_root_common[@]}"
}

# The Debian architecture of a CPU as uname -m names it, of those the project runs on.
debian_arch() {
    case $1 in
        x86_64) echo amd64 ;;
        aarch64) echo arm64 ;;
        s390x) echo s390x ;;
        *)
            say "error: no Debian architecture of the CPU '$1' is known here: x86_64, aarch64 or s390x"
            return 1
            ;;
    esac
}

# Another CPU, with Debian's CPython of the table's oldest series, CMake and Ninja. arm64 is Debian
# 13 (trixie). Debian 13's s390x archive is not whole on the mirrors this project can reach, so
# s390x takes the testing suite (forky), which still has the oldest series.
debian_root_for_cpu() {
    local suite arch
    case $1 in
        aarch64 | arm64) suite=trixie arch=arm64 ;;
        s390x) suite=forky arch=s390x ;;
        *)
            say "error: no Debian root for the CPU '$1': aarch64 (arm64) or s390x"
            return 1
            ;;
    esac
    local python
    python=python$(interpreter_series | tail -n 1)
    debian_root "$suite" "$arch" "$python" "$python-dev" "$python-venv" cmake ninja-build \
        "${debian_root_common[@]}"
}

# What the emulator and the programs it runs are told, for a Debian architecture (arm64); sets
# $emulator_environment (VARIABLE=VALUE words, none for this machine's own). A cortex-a72 has no
# pointer authentication, which qemu is slow to emulate: arm64 programs run about ten times faster
# than on its default CPU. TARVO_EMULATED tells the tests that they run under qemu-user.
emulator_environment() {
    emulator_environment=()
    [ "$1" = "$(dpkg --print-architecture)" ] && return 0
    emulator_environment=(TARVO_EMULATED=qemu-user)
    [ "$1" = arm64 ] && emulator_environment+=(QEMU_CPU=cortex-a72)
    return 0
}

# The kernel runs another CPU's programs through qemu-user once a handler is registered with
# binfmt_misc; the F in the handler's flags opens the emulator at registration, so it works inside
# a chroot that has no qemu of its own. mmdebstrap checks with arch-test that it does.
ensure_emulation() {
    local qemu_name
    case $1 in
        arm64) qemu_name=aarch64 ;;
        *) qemu_name=$1 ;;
    esac
    ensure_debian_packages qemu-user-static arch-test || return 1
    if [ ! -f /proc/sys/fs/binfmt_misc/register ]; then
        say "mounting binfmt_misc"
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || return 1
    fi
    if [ ! -f "/proc/sys/fs/binfmt_misc/qemu-$qemu_name" ]; then
        say "registering qemu-$qemu_name with binfmt_misc"
        cat "/usr/lib/binfmt.d/qemu-$qemu_name.conf" >/proc/sys/fs/binfmt_misc/register || return 1
    fi
    arch-test "$1" >/dev/null || {
        say "error: this machine cannot run $1 programs (arch-test $1)"
        return 1
    }
}

in_debian_root() {
    local inside=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
        LANG=C.UTF-8 TERM="${TERM:-dumb}" PIP_DISABLE_PIP_VERSION_CHECK=1
        SSL_CERT_FILE=/etc/ssl/certs/ca-certificates.crt PIP_CERT=/etc/ssl/certs/ca-certificates.crt
        "${debian_root_emulator[@]}")
    local name
    for name in $(compgen -e); do
        case $name in
            TARVO_* | PYTHON_GIL | [Hh][Tt][Tt][Pp]*_[Pp][Rr][Oo][Xx][Yy] | [Nn][Oo]_[Pp][Rr][Oo][Xx][Yy])
                inside+=("$name=${!name}") ;;
        esac
    done
    local directory=$PWD
    case $directory in
        "$project_root" | "$project_root"/*) ;;
        *) directory=$project_root ;;
    esac
    # A private mount namespace, and a PID namespace: every mount below goes when the command
    # ends, however it ends, and so does every process it left running. The machine's name
    # service and CA bundle go in over the root's, so that pip goes through whatever this
    # machine trusts (a proxy may have a certificate of its own).
    unshare --mount --pid --fork --propagation private -- \
        /bin/bash -euc '
            root=$1 project=$2
            shift 2
            mount --rbind /dev "$root/dev"
            mount --rbind /sys "$root/sys"
            mount -t proc proc "$root/proc"
            for file in /etc/resolv.conf /etc/hosts /etc/ssl/certs/ca-certificates.crt; do
                [ -f "$file" ] || continue
                # A link in the root would lead the mount out of it: a plain file takes its place.
                if [ -L "$root$file" ] || [ ! -f "$root$file" ]; then
                    rm -f "$root$file"
                    mkdir -p "$(dirname "$root$file")"
                    : >"$root$file"
                fi
                mount --bind -o ro "$file" "$root$file"
            done
            mkdir -p "$root$project"
            mount --bind "$project" "$root$project"
            exec chroot "$root" /usr/bin/env -i "$@"
        ' in_debian_root "$debian_root" "$project_root" "${inside[@]}" \
        /bin/sh -c 'cd "$0" && exec "$@"' "$directory" "$@"
}
