# Sourced by the scripts that build for musl on this machine (scripts/wheel, scripts/test-wheel,
# scripts/musl-python.sh), after scripts/debian-root.sh.
#
#   musl_toolchain CPU
#                    makes the directory build/musl-toolchain-CPU/bin and puts it first on PATH:
#                    c++, g++, clang++, cc and gcc that build for musl on that CPU, with zig's clang
#                    and its libc++, and zig's archiver; and this machine's CMake and Ninja. Sets
#                    $musl_toolchain (the directory) and $musl_cxx_library (the C++ library those
#                    compilers link). For another CPU than this machine's, musl_emulation too.
#   musl_emulation CPU
#                    for another CPU than this machine's, makes sure qemu-user runs its programs
#                    (scripts/debian-root.sh) and exports what they and their emulator are told
#   musl_root CPU    where the musl CPythons of that CPU and what builds them live
#                    (TARVO_MUSL_ROOT, default: /var/cache/tarvo/musl-CPU)
#
# Every name a build or a test may call a compiler by builds for musl, so that nothing it makes
# links glibc's C library or libstdc++, which a musl interpreter cannot load. The tools are those
# of tools/release-tools.txt (scripts/release-tools), where the reasons for each are written.

musl_root() { echo "${TARVO_MUSL_ROOT:-/var/cache/tarvo/musl-$1}"; }

# A musl program names its loader /lib/ld-musl-CPU.so.1, which this machine has for its own CPU
# alone. qemu-user looks for every file a program opens under QEMU_LD_PREFIX first: a directory
# that holds only that loader, the musl scripts/musl-python.sh builds for the CPU, gives it to
# every program of the CPU started here, and leaves this machine's /lib as it is.
musl_emulation() {
    local cpu=$1 arch
    [ "$cpu" != "$(uname -m)" ] || return 0
    arch=$(debian_arch "$cpu") || return 1
    ensure_emulation "$arch" || return 1
    emulator_environment "$arch"
    export "${emulator_environment[@]}" QEMU_LD_PREFIX="$(musl_root "$cpu")/loader"
}

musl_toolchain() {
    local tools cpu=$1 zig cmake_dir ninja_dir link_lock
    musl_emulation "$cpu" || return 1
    tools=$("$project_root/scripts/release-tools" | tail -n 1) || return 1
    zig=$(ls "$tools"/lib/python3*/site-packages/ziglang/zig)
    # A link is the step at which zig builds the C and C++ libraries of a target into its global
    # cache, the first time each is wanted; two at once can each hold a lock of that cache the
    # other waits for, and then both wait for ever. Links go one at a time, every clone's.
    link_lock=$("$zig" env | sed -n 's/^ *\.global_cache_dir = "\(.*\)",$/\1/p')/tarvo-link.lock
    # PYTHON_GIL=0, meant for a free-threaded interpreter, stops an ordinary one from starting.
    cmake_dir=$(env -u PYTHON_GIL "$tools/bin/python" -c 'import cmake; print(cmake.CMAKE_BIN_DIR)')
    ninja_dir=$(env -u PYTHON_GIL "$tools/bin/python" -c 'import ninja; print(ninja.BIN_DIR)')
    musl_toolchain=$project_root/build/musl-toolchain-$cpu/bin
    musl_cxx_library=libc++
    mkdir -p "$musl_toolchain"
    local name
    local name language source_language no_standard frontend
    for name in c++ g++ clang++ cc gcc; do
        language=c++ source_language=c++ no_standard="-nostdinc -nostdinc++"
        case $name in cc | gcc) language=cc source_language=c no_standard=-nostdinc ;; esac
        # zig cannot check syntax alone (-fsyntax-only, which clang's AST dumps need too): it
        # then looks for an object file that was never written. Those runs go to its clang
        # itself, with the headers and the libc++ configuration zig would give it.
        frontend=$(: | "$zig" "$language" -target "$cpu-linux-musl" -x "$source_language" -c - -o /dev/null -### 2>&1 |
            grep -- '"-cc1"' | tr ' ' '\n' | tr -d '"' |
            awk 'previous == "-isystem" || previous == "-D" { printf " %s%s", previous, $0 } { previous = $0 }')
        # zig's UBSan runtime, on by default without optimisation, calls statx, which musl 1.2.3
        # lacks: undefined behaviour traps instead. An executable is linked statically unless
        # asked otherwise, and one that loads an extension module must be linked dynamically.
        # zig always uses its own libc++, so -stdlib=libc++ is said already and would only be
        # warned about. zig's stub of the C library is named libc.so, where auditwheel's
        # musllinux policy wants musl's own soname, libc.musl-CPU.so.1 (musl's loader takes any
        # libc.* for itself).
        cat >"$musl_toolchain/$name.new" <<WRAPPER
#!/bin/sh
output= linking=1 previous= syntax=
for argument; do
    shift
    case \$argument in
        -stdlib=libc++) continue ;;
        -fsyntax-only) syntax=1 ;;
        -c | -S | -E | -M | -MM) linking= ;;
    esac
    [ "\$previous" = -o ] && output=\$argument
    previous=\$argument
    set -- "\$@" "\$argument"
done
[ -z "\$syntax" ] || exec "$zig" clang -target $cpu-unknown-linux-musl $no_standard$frontend "\$@"
if [ -n "\$linking" ]; then
    exec 9>"$link_lock"
    flock 9
fi
"$zig" $language -target $cpu-linux-musl -fno-sanitize=undefined -dynamic "\$@" -fsanitize-trap=undefined ||
    exit
[ -z "\$linking" ] || [ -z "\$output" ] ||
    "$tools/bin/patchelf" --replace-needed libc.so libc.musl-$cpu.so.1 "\$output"
WRAPPER
        chmod +x "$musl_toolchain/$name.new"
        mv -f "$musl_toolchain/$name.new" "$musl_toolchain/$name"
    done
    # zig's clang writes LLVM bitcode for link-time optimisation, which only its own archiver
    # reads (CMake would take this machine's older llvm-ar).
    for name in ar ranlib llvm-ar llvm-ranlib; do
        printf '#!/bin/sh\nexec "%s" %s "$@"\n' "$zig" "${name#llvm-}" >"$musl_toolchain/$name.new"
        chmod +x "$musl_toolchain/$name.new"
        mv -f "$musl_toolchain/$name.new" "$musl_toolchain/$name"
    done
    ln -sfn "$cmake_dir/cmake" "$musl_toolchain/cmake"
    ln -sfn "$ninja_dir/ninja" "$musl_toolchain/ninja"
    export PATH="$musl_toolchain:$PATH" CC="$musl_toolchain/cc" CXX="$musl_toolchain/c++"
}
