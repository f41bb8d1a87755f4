#!/usr/bin/env bash
# Makes sure the free-threaded CPython (built with --disable-gil) of the table of interpreters
# (tools/interpreters.toml: the one whose source is "debian-source") is installed and prints
# the path of its interpreter as the last line of stdout; everything else goes to stderr, so a
# caller can write
#
#   py=$(scripts/free-threaded-python.sh)           # for this machine
#   py=$(scripts/free-threaded-python.sh aarch64)   # for another CPU
#
# This machine's Debian ships no such Python, so the source comes from the Debian suite the table
# names (deb-src only: no binary package of that suite is ever installed, the system stays as it
# is). The build lives outside the clone so that it survives fresh checkouts and takes a second
# on re-runs.
#
# For another CPU (aarch64 is the one the release needs) the interpreter is
# cross-compiled here, about ten times faster than building under emulation,
# and installed in /opt/pythonVERSIONt of that CPU's Debian root
# (scripts/debian-root.sh), whose libraries and headers it is built against;
# the path printed is the one inside the root. The build's own Python steps
# run on this machine's free-threaded interpreter, which is made first. About
# eight minutes.
#
#   TARVO_FT_PREFIX  where this machine's interpreter is installed
#                    (default: /var/cache/tarvo/pythonVERSIONt)
set -euo pipefail

# The one line a caller reads goes to the original stdout; every other line,
# ours and the tools', goes to stderr.
exec 3>&1 1>&2

source "$(dirname "$0")/log.sh"
source "$(dirname "$0")/debian.sh"
source "$(dirname "$0")/debian-source.sh"
source "$(dirname "$0")/interpreters.sh"
die() { say "error: $*"; exit 1; }

# The interpreter the table builds from a Debian source package: its series and its suite.
name=$(interpreters names --source debian-source | head -n 1)
[ -n "$name" ] || die "tools/interpreters.toml names no interpreter built from a Debian source package"
version=$(interpreter_fact "$name" version)
suite=$(interpreter_fact "$name" debian_suite)
command=$(interpreter_fact "$name" command)

# What the build needs on this machine, and the libraries that the standard
# library's modules link with (on this machine, or in the other CPU's root).
build_deps=(build-essential dpkg-dev pkg-config xz-utils)
library_deps=(
    libssl-dev libffi-dev zlib1g-dev libbz2-dev liblzma-dev libsqlite3-dev
    libreadline-dev libncurses-dev uuid-dev libgdbm-dev libgdbm-compat-dev
    libexpat1-dev
)

# $prefix is where the interpreter lives as it sees itself, $installed where
# that is from here, and run what runs a program there.
cpu=${1:-}
if [ -z "$cpu" ]; then
    prefix=${TARVO_FT_PREFIX:-/var/cache/tarvo/$command}
    prefix=${prefix%/}
    installed=$prefix
    run=()
    build_deps+=("${library_deps[@]}")
else
    source "$(dirname "$0")/debian-root.sh"
    debian_root_for_cpu "$cpu" || exit 1
    prefix=/opt/$command
    installed=$debian_root$prefix
    run=(in_debian_root)
    host=$(dpkg-architecture -a "$debian_arch" -q DEB_HOST_GNU_TYPE 2>/dev/null)
    build_deps+=("gcc-$host")
fi
py=$prefix/bin/$command
marker=$installed/.complete

# A prefix counts only once the marker says the install finished; a build
# that was cut off half way leaves an interpreter that may start yet lack
# half of its library. -I and an unset PYTHON_GIL keep the caller's
# environment from turning the GIL back on and fooling the check.
is_ready() {
    [ -f "$marker" ] && [ -x "$installed/bin/$command" ] &&
        "${run[@]}" env -u PYTHON_GIL "$py" -I -c '
import sys, sysconfig
assert "%d.%d" % sys.version_info[:2] == sys.argv[1]
assert sysconfig.get_config_var("Py_GIL_DISABLED") == 1
assert not sys._is_gil_enabled()
' "$version" >/dev/null 2>&1
}

if is_ready; then
    echo "$py" >&3
    exit 0
fi

[ "$(id -u)" -eq 0 ] || die "building needs root (apt-get); run as root once, later runs only read $installed"

# Cross-compiling runs the build's own Python steps on this machine's.
[ -z "$cpu" ] || build_python=$("$0")

mkdir -p "$(dirname "$installed")"
# Two callers at once (CI and a developer) must not build into the same
# prefix together: the second waits and then finds the first one's result.
exec 9>"$installed.lock"
if ! flock -n 9; then
    say "another run is building $installed; waiting for it"
    flock 9
fi
if is_ready; then
    echo "$py" >&3
    exit 0
fi

export DEBIAN_FRONTEND=noninteractive
ensure_debian_packages "${build_deps[@]}"
if [ -n "$cpu" ]; then
    missing=()
    for pkg in "${library_deps[@]}"; do
        dpkg-query --admindir="$debian_root/var/lib/dpkg" -W -f='${Status}\n' "$pkg" 2>/dev/null |
            grep -q '^install ok installed$' || missing+=("$pkg")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        say "installing in $debian_root (emulated, a few minutes): ${missing[*]}"
        in_debian_root /bin/sh -c 'export DEBIAN_FRONTEND=noninteractive
            apt-get -q update && apt-get -y -q install --no-install-recommends "$@"' sh "${missing[@]}"
    fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-ft-python.XXXXXX")
trap 'rm -rf "$work"' EXIT
debian_sources "$suite" "$work" "python$version"
source_tree=$(debian_upstream "$work" "python$version")
# pip is installed by the new interpreter itself, once it is in place (below): a cross build's
# own ensurepip step runs on this machine's interpreter, finds pip in that one's site-packages
# and installs nothing.
configure=(./configure --disable-gil --prefix="$prefix" --without-ensurepip)
install=(make install)
how_long="about five minutes"
if [ -n "$cpu" ]; then
    # Debian 12's cross compiler with the root as its system root. It finds its
    # own copy of Debian 12's C library (headers and library) before the
    # root's, which the root's libraries are too new for: -isystem and -L put
    # the root's first. Configure cannot run a program of the other CPU to find
    # the last three answers out.
    libdir=$debian_root/usr/lib/$host
    configure+=(--build="$(dpkg-architecture -q DEB_BUILD_GNU_TYPE 2>/dev/null)" --host="$host"
        --with-build-python="$build_python" CC="$host-gcc --sysroot=$debian_root"
        CPPFLAGS="-isystem $debian_root/usr/include/$host -isystem $debian_root/usr/include"
        LDFLAGS="-L$libdir -Wl,-rpath-link=$libdir"
        ac_cv_buggy_getaddrinfo=no ac_cv_file__dev_ptmx=yes ac_cv_file__dev_ptc=no)
    export PKG_CONFIG_LIBDIR=$libdir/pkgconfig:$debian_root/usr/share/pkgconfig
    export PKG_CONFIG_SYSROOT_DIR=$debian_root
    install+=(DESTDIR="$debian_root")
    how_long="about eight minutes"
fi

build_log=$installed.build.log
say "building into $installed ($how_long; full log: $build_log)"
# Whatever an earlier, interrupted run left behind goes, so no stale file
# from it can mix into this install.
rm -rf "$installed"
jobs=$(nproc 2>/dev/null || echo 2)
if ! (
    cd "$source_tree"
    "${configure[@]}"
    make -j"$jobs"
    "${install[@]}"
) >"$build_log" 2>&1; then
    tail -n 60 "$build_log" >&2
    die "build failed; see $build_log"
fi

# pip needs ssl and zlib to install from PyPI; the rest are modules whose
# absence the build only warns about, so a missing -dev package shows up
# here rather than in some later test.
say "checking the new interpreter"
"${run[@]}" env -u PYTHON_GIL "$py" -I -c '
import sys, sysconfig
assert sysconfig.get_config_var("Py_GIL_DISABLED") == 1, "not a free-threaded build"
assert not sys._is_gil_enabled(), "GIL is enabled"
import ssl, ctypes, zlib, sqlite3, lzma, bz2, readline, curses, uuid, _uuid
import dbm.gnu, pyexpat, hashlib, decimal, venv, ensurepip
print(sys.version, file=sys.stderr)
' || die "the new interpreter lacks a module or has the GIL on; see $build_log"
say "installing pip with the new interpreter"
"${run[@]}" env -u PYTHON_GIL "$py" -I -m ensurepip >>"$build_log" 2>&1 ||
    die "ensurepip failed; see $build_log"
"${run[@]}" env -u PYTHON_GIL "$py" -I -m pip --version >&2 || die "pip did not install"

touch "$marker"
say "done"
echo "$py" >&3
