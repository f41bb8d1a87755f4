# Sourced by the scripts that run tarvo on another CPU (scripts/test-arch,
# scripts/wheel-aarch64): makes a Debian root file system of that CPU from
# Debian's packages with mmdebstrap, and runs commands inside it under
# qemu-user. Needs root (mount, chroot) and Debian (the packages below).
#
#   TARVO_ROOTS  where the root file systems are kept between runs
#                (default: /var/cache/tarvo/roots); each takes 20 to 30 minutes
#                to make under emulation, and seconds to reuse
#
# The suites: arm64 is Debian 13 (trixie), which has python3.13. Debian 13's
# s390x archive is not whole on the mirrors this project can reach, so s390x
# takes the testing suite (forky), which still has python3.13; its Release
# file may be past its Valid-Until on a mirror that lags, hence the option.

roots_dir=${TARVO_ROOTS:-/var/cache/tarvo/roots}

# What every root holds: the interpreter and what the project's scripts and
# tests build with (g++, clang with libc++ for the second test helper, CMake
# and Ninja for the core test, binutils' nm for the symbol checks).
root_packages=(python3.13 python3.13-dev python3.13-venv g++ cmake ninja-build clang libc++-dev
    libc++abi-dev ca-certificates)

# Sets debian_arch, qemu_arch and suite for a CPU named as uname -m or Debian does.
choose_arch() {
    case $1 in
        aarch64 | arm64) debian_arch=arm64 qemu_arch=aarch64 suite=trixie ;;
        s390x) debian_arch=s390x qemu_arch=s390x suite=forky ;;
        *)
            say "error: no emulated root for '$1': aarch64 (arm64) or s390x"
            return 1
            ;;
    esac
}

# The kernel runs the other CPU's programs through qemu-user once a handler is
# registered with binfmt_misc; F in the handler's flags opens the emulator at
# registration, so it works inside a chroot that has no qemu of its own.
ensure_emulation() {
    ensure_debian_packages mmdebstrap qemu-user-static arch-test || return 1
    if [ ! -f /proc/sys/fs/binfmt_misc/register ]; then
        say "mounting binfmt_misc"
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || return 1
    fi
    if [ ! -f "/proc/sys/fs/binfmt_misc/qemu-$qemu_arch" ]; then
        say "registering qemu-$qemu_arch with binfmt_misc"
        cat "/usr/lib/binfmt.d/qemu-$qemu_arch.conf" >/proc/sys/fs/binfmt_misc/register || return 1
    fi
    arch-test "$debian_arch" >/dev/null || {
        say "error: this machine cannot run $debian_arch programs (arch-test $debian_arch)"
        return 1
    }
}

# Makes the root file system for $debian_arch unless one with the same
# packages is there; sets $root. Built beside its final place and renamed
# only once whole, so an interrupted build is never taken for a root.
ensure_root() {
    root=$roots_dir/$debian_arch-$suite
    local wanted
    wanted=$(printf '%s\n' "${root_packages[@]}")
    mkdir -p "$roots_dir"
    # Two runs at once must not make the same root together: the second waits for the
    # first's. The lock is let go once the root is there, so runs can share it.
    exec 8>"$root.making"
    flock 8
    if [ -f "$root/.tarvo-packages" ] && [ "$(cat "$root/.tarvo-packages")" = "$wanted" ]; then
        exec 8>&-
        say "reusing the $debian_arch root ${root}"
        return 0
    fi
    local started=$SECONDS
    say "making the $debian_arch root (Debian $suite) in $root: 20 to 30 minutes under emulation"
    rm -rf "$root" "$root.new"
    local quiet=(--quiet)
    [ "${pip_quiet[0]}" = -v ] && quiet=(--verbose)
    local packages
    packages=$(IFS=,; echo "${root_packages[*]}")
    # Every program the packages' scripts run is emulated; see run_in_root for QEMU_CPU.
    local cpu=()
    [ "$qemu_arch" = aarch64 ] && cpu=(QEMU_CPU=cortex-a72)
    env "${cpu[@]}" mmdebstrap "${quiet[@]}" --mode=root --variant=apt --architectures="$debian_arch" \
        --aptopt='Acquire::Check-Valid-Until "false"' --include="$packages" \
        "$suite" "$root.new" http://deb.debian.org/debian >&2 || {
        rm -rf "$root.new"
        exec 8>&-
        say "error: mmdebstrap could not make the $debian_arch root"
        return 1
    }
    printf '%s\n' "$wanted" >"$root.new/.tarvo-packages"
    mv "$root.new" "$root"
    exec 8>&-
    say "made the $debian_arch root in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
}

# Copies the project's files (tracked, and new ones git does not ignore) to
# DIR inside the root, keeping what an earlier run built there (.venv, build/)
# so that a re-run compiles only what changed.
copy_project_into_root() {
    local inside=$root$1
    mkdir -p "$inside"
    # One run at a time in a directory: a second would pull the files from under the first.
    # The lock lasts as long as this script and what it starts.
    exec 7>"$inside.lock"
    flock -n 7 || {
        say "error: another run is using $1 in the $debian_arch root"
        return 1
    }
    find "$inside" -mindepth 1 -maxdepth 1 ! -name .venv ! -name build -exec rm -rf {} +
    (cd "$project_root" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 tar -c --no-recursion -f -) | tar -x -C "$inside"
}

# Runs a command inside the root as root, with a clean environment, the
# machine's name service and certificate authorities (pip goes through
# whatever the machine trusts), and /proc, /dev and /sys mounted in a mount
# namespace of its own, so nothing stays mounted when it ends.
#
#   run_in_root [NAME=VALUE...] -- command...
run_in_root() {
    local environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
        HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" PIP_CERT=/etc/ssl/certs/tarvo-host.crt
        SSL_CERT_FILE=/etc/ssl/certs/tarvo-host.crt PIP_DISABLE_PIP_VERSION_CHECK=1
        TARVO_VERBOSE="${TARVO_VERBOSE:-}")
    # A cortex-a72 has no pointer authentication, which qemu is slow to emulate.
    [ "$qemu_arch" = aarch64 ] && environment+=(QEMU_CPU=cortex-a72)
    while [ "$1" != -- ]; do
        environment+=("$1")
        shift
    done
    shift
    cp /etc/resolv.conf /etc/hosts "$root/etc/"
    cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/tarvo-host.crt"
    unshare --mount --propagation private --fork -- /bin/sh -c '
        root=$1
        shift
        mount -t proc proc "$root/proc" &&
            mount --rbind /dev "$root/dev" &&
            mount --rbind /sys "$root/sys" &&
            exec chroot "$root" "$@"' sh "$root" /usr/bin/env -i "${environment[@]}" "$@"
}
