#!/usr/bin/env bash
# Makes sure a CPython linked against musl (the C library of Alpine and of the musllinux wheels)
# is installed for an interpreter of the table (tools/interpreters.toml) on the CPU of a musl
# platform of the table, and prints the path of its interpreter as the last line of stdout;
# everything else goes to stderr:
#
#   py=$(scripts/musl-python.sh 3.13t musllinux-x86_64)
#
# Built here, once, with Debian's musl-gcc (musl-tools: musl 1.2.3, the oldest musl the
# musllinux_1_2 tag allows, so a wheel tested on it runs on every musl of the tag), from the
# upstream tarball of the same Debian source package the table's "debian-source" interpreter of
# that series comes from. zlib, libffi, OpenSSL and SQLite, which pip, ctypes and the tests need
# and of which Debian has no musl build, are built beside it from their Debian source packages,
# static, into the interpreter's own modules. The build lives outside the clone, like the
# free-threaded interpreter's, and takes a second on re-runs; about two minutes the first time.
#
# For another CPU (aarch64) all of it is cross-compiled with Debian 12's cross gcc of that CPU,
# and so is the musl itself: musl-tools' own version, from this machine's Debian source package
# (Debian has musl for another CPU only as a package of that architecture), wrapped as
# musl-tools wraps it (musl-gcc). CPython's own build steps run on this machine's musl CPython of
# the same name, built first. The interpreter runs under qemu-user (musl_emulation,
# scripts/musl-toolchain.sh). About five minutes the first time.
#
#   TARVO_MUSL_ROOT  where the interpreters go (default: /var/cache/tarvo/musl-CPU)
set -euo pipefail

# The one line a caller reads goes to the original stdout; every other line goes to stderr.
exec 3>&1 1>&2

source "$(dirname "$0")/log.sh"
source "$(dirname "$0")/debian.sh"
source "$(dirname "$0")/debian-source.sh"
source "$(dirname "$0")/debian-root.sh"
source "$(dirname "$0")/musl-toolchain.sh"
die() { say "error: $*"; exit 1; }

[ $# -eq 2 ] || die "usage: scripts/musl-python.sh NAME PLATFORM (an interpreter and a musl platform of tools/interpreters.toml)"
name=$1 platform=$2
[ "$(platform_fact "$platform" libc)" = musl ] || die "$platform is no musl platform"
version=$(interpreter_fact "$name" version)
free_threaded=$(interpreter_fact "$name" free_threaded)
command=$(interpreter_fact "$name" command)
# The series' Debian source package comes from the suite of the table's debian-source row.
suite=
for source_row in $(interpreter_names --source debian-source); do
    [ "$(interpreter_fact "$source_row" version)" = "$version" ] &&
        suite=$(interpreter_fact "$source_row" debian_suite)
done
[ -n "$suite" ] || die "tools/interpreters.toml builds no $version interpreter from a Debian source package"

cpu=$(platform_fact "$platform" cpu)
build_cpu=$(uname -m)
root=$(musl_root "$cpu")
musl_emulation "$cpu"
prefix=$root/$command
py=$prefix/bin/$command
marker=$prefix/.complete

# A prefix counts only once the marker says the install finished. -I and an unset PYTHON_GIL keep
# the caller's environment from fooling the check.
is_asked_for() {
    [ -x "$py" ] && env -u PYTHON_GIL "$py" -I -c '
import sys, sysconfig
assert "%d.%d" % sys.version_info[:2] == sys.argv[1]
assert bool(sysconfig.get_config_var("Py_GIL_DISABLED")) == (sys.argv[2] == "True")
assert sysconfig.get_config_var("SOABI").endswith("-linux-musl")
' "$version" "$free_threaded" >/dev/null 2>&1
}
is_ready() { [ -f "$marker" ] && is_asked_for; }
if is_ready; then
    echo "$py" >&3
    exit 0
fi
[ "$(id -u)" -eq 0 ] || die "building needs root (apt-get); run as root once, later runs only read $prefix"

mkdir -p "$root"
# Two callers at once must not build into the same prefix together: the second waits, then
# finds the first one's result.
exec 9>"$prefix.lock"
if ! flock -n 9; then
    say "another run is building $prefix; waiting for it"
    flock 9
fi
if is_ready; then
    echo "$py" >&3
    exit 0
fi

# autoconf, automake and libtool: libffi's upstream tarball has no configure script. tcl: SQLite's
# canonical source tree generates its amalgamation with tclsh.
ensure_debian_packages build-essential dpkg-dev pkg-config xz-utils musl-tools musl-dev \
    autoconf automake libtool tcl
cross_configure=() cross_tools=()
if [ "$cpu" != "$build_cpu" ]; then
    build_platform=
    for row in $(interpreters platforms); do
        [ "$(platform_fact "$row" libc)" = musl ] && [ "$(platform_fact "$row" cpu)" = "$build_cpu" ] &&
            build_platform=$row
    done
    [ -n "$build_platform" ] || die "cross-compiling needs a musl platform of this CPU ($build_cpu) in the table"
    build_python=$("$0" "$name" "$build_platform")
    ensure_debian_packages "gcc-$cpu-linux-gnu"
    cross_configure=(--build="$(gcc -dumpmachine)" --host="$cpu-linux-musl")
    cross_tools=(AR="$cpu-linux-gnu-ar" RANLIB="$cpu-linux-gnu-ranlib")
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-musl-python.XXXXXX")
trap 'rm -rf "$work"' EXIT
debian_sources "$suite" "$work" "python$version" zlib libffi openssl sqlite3

# The compiler, kept beside the interpreters, since the interpreter's own configuration names it.
# CPython's configure asks the compiler for its multiarch triplet and refuses a compiler whose
# answer differs from the platform it detects; Debian's musl-gcc passes the question to gcc,
# which answers for glibc. musl-gcc sees musl's headers alone, and libffi and CPython need the
# kernel's (linux/, asm/), which Debian keeps among glibc's: they come in by themselves.
# Written in place of the old, never removed: another interpreter's build may be using it.
toolchain=$root/toolchain
musl_gcc=musl-gcc kernel_headers=/usr/include asm_headers=/usr/include/$cpu-linux-gnu/asm
# gcc's aarch64 atomics call helpers of libgcc that ask glibc's __getauxval, which musl lacks,
# whether the CPU has the newer atomic instructions; inline, they need nothing.
cpu_flags=
[ "$cpu" = aarch64 ] && cpu_flags=" -mno-outline-atomics"
jobs=$(nproc 2>/dev/null || echo 2)
if [ "$cpu" != "$build_cpu" ]; then
    # The musl, once for every interpreter of the CPU; the link to its loader (--syslibdir) goes
    # where musl_emulation has qemu look for it.
    musl=$toolchain/musl
    musl_gcc=$musl/bin/musl-gcc
    kernel_headers=/usr/$cpu-linux-gnu/include asm_headers=/usr/$cpu-linux-gnu/include/asm
    mkdir -p "$toolchain"
    exec 8>"$toolchain/musl.lock"
    flock 8
    if [ ! -f "$musl/.complete" ]; then
        codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
        debian_sources "$codename" "$work" musl
        say "building the musl of Debian $codename for $cpu into $musl"
        rm -rf "$musl"
        (cd "$(debian_upstream "$work" musl)" &&
            ./configure --prefix="$musl" --syslibdir="$root/loader/lib" --target="$cpu-linux-musl" \
                CROSS_COMPILE="$cpu-linux-gnu-" &&
            make -j"$jobs" && make install) >"$musl.build.log" 2>&1 ||
            { tail -n 30 "$musl.build.log" >&2; die "musl failed; see $musl.build.log"; }
        touch "$musl/.complete"
    fi
    flock -u 8
fi
mkdir -p "$toolchain/kernel-include"
ln -sfn "$kernel_headers/linux" "$toolchain/kernel-include/linux"
ln -sfn "$kernel_headers/asm-generic" "$toolchain/kernel-include/asm-generic"
ln -sfn "$asm_headers" "$toolchain/kernel-include/asm"
cat >"$toolchain/musl-cc.$$" <<EOF
#!/bin/sh
[ "\$1" = --print-multiarch ] && { echo $cpu-linux-musl; exit 0; }
exec $musl_gcc "\$@"$cpu_flags -isystem $toolchain/kernel-include
EOF
chmod +x "$toolchain/musl-cc.$$"
mv -f "$toolchain/musl-cc.$$" "$toolchain/musl-cc"
cc=$toolchain/musl-cc
deps=$work/deps
build_log=$prefix.build.log
: >"$build_log"
# Static and position-independent: the libraries go into the interpreter's shared modules, so
# the interpreter needs nothing of musl's but the C library.
static=(CC="$cc" CFLAGS="-O2 -fPIC")

# build_step WHAT COMMAND...: runs in the current directory, output to the log.
build_step() {
    local what=$1
    shift
    if ! "$@" >>"$build_log" 2>&1; then
        tail -n 40 "$build_log" >&2
        die "$what failed; see $build_log"
    fi
}

say "building zlib, libffi, OpenSSL and SQLite for musl (full log: $build_log)"
(cd "$(debian_upstream "$work" zlib)" &&
    build_step zlib env "${static[@]}" "${cross_tools[@]}" ./configure --static --prefix="$deps" &&
    build_step zlib make -j"$jobs" install)
# Debian 12's libtool (2.4.7) lacks LT_SYS_SYMBOL_USCORE, which only asks whether C symbols take
# a leading underscore: on Linux they never do.
(cd "$(debian_upstream "$work" libffi)" &&
    sed -i 's/^LT_SYS_SYMBOL_USCORE$/sys_symbol_underscore=no/' configure.ac &&
    build_step "libffi's autoreconf" autoreconf -fi &&
    build_step libffi ./configure --prefix="$deps" --libdir="$deps/lib" --disable-shared \
        --with-pic --disable-docs --disable-multi-os-directory "${static[@]}" \
        "${cross_configure[@]}" "${cross_tools[@]}" &&
    build_step libffi make -j"$jobs" install)
# OpenSSL looks for its CA certificates where Debian keeps them (/etc/ssl/certs), so pip checks
# the index's certificate as the system's own programs do.
(cd "$(debian_upstream "$work" openssl)" &&
    build_step OpenSSL ./Configure "linux-$cpu" no-shared no-tests no-docs no-afalgeng -fPIC \
        --prefix="$deps" --libdir=lib --openssldir=/etc/ssl CC="$cc" "${cross_tools[@]}" &&
    build_step OpenSSL make -j"$jobs" build_libs &&
    build_step OpenSSL make install_dev)
(cd "$(debian_upstream "$work" sqlite3)" &&
    build_step SQLite ./configure --prefix="$deps" --disable-shared --enable-static --with-pic \
        --disable-tcl --disable-readline "${static[@]}" "${cross_configure[@]}" "${cross_tools[@]}" &&
    build_step SQLite make -j"$jobs" install)

say "building CPython $version$([ "$free_threaded" = True ] && echo ", free-threaded") for musl into $prefix"
rm -rf "$prefix"
source_tree=$(debian_upstream "$work" "python$version")
configure=(./configure --prefix="$prefix" --without-ensurepip --enable-shared
    --with-openssl="$deps" CC="$cc" LDFLAGS="-L$deps/lib -Wl,-rpath,$prefix/lib"
    CPPFLAGS="-I$deps/include")
[ "$free_threaded" = True ] && configure+=(--disable-gil)
# Configure cannot run a program of the other CPU to find the last three answers out.
[ "$cpu" = "$build_cpu" ] || configure+=("${cross_configure[@]}" "${cross_tools[@]}"
    --with-build-python="$build_python" ac_cv_file__dev_ptmx=yes ac_cv_file__dev_ptc=no
    ac_cv_buggy_getaddrinfo=no)
# Only the libraries built above: none of this machine's (glibc's) may be found.
(cd "$source_tree" &&
    build_step CPython env PKG_CONFIG_LIBDIR="$deps/lib/pkgconfig" "${configure[@]}" &&
    build_step CPython make -j"$jobs" &&
    build_step CPython make install)

say "checking the new interpreter"
env -u PYTHON_GIL "$py" -I -c '
import sys, sysconfig
import ssl, ctypes, zlib, sqlite3, hashlib, decimal, venv, ensurepip
print(sys.version, sysconfig.get_config_var("SOABI"), file=sys.stderr)
' || die "the new interpreter lacks a module; see $build_log"
is_asked_for || die "the new interpreter is not the one asked for; see $build_log"
say "installing pip with the new interpreter"
env -u PYTHON_GIL "$py" -I -m ensurepip >>"$build_log" 2>&1 || die "ensurepip failed; see $build_log"
touch "$marker"
say "done"
echo "$py" >&3
