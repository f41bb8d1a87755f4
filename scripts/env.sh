# Sourced by the other scripts: finds a CPython 3.13+ interpreter, makes the
# project's virtual environment, installs the requirements into it once, and
# builds and installs tarvo-core (and any native helper projects) into it.
#
#   TARVO_PYTHON   the interpreter to use instead of searching for one; it is
#                  an error if it is not a CPython 3.13 or later with venv
#   TARVO_VENV     where the virtual environment lives (default: .venv in the
#                  repository; a relative path is taken from the caller's
#                  directory); one made by another interpreter is rebuilt
#   TARVO_VERBOSE  set to 1 to see pip's, CMake's and the compiler's output
#   TARVO_CMAKE_DEFINE  extra CMake definitions for tarvo-core, "NAME=VALUE;..."
#   TARVO_CMAKE_PRESET  a configure preset of CMakePresets.json for tarvo-core (sanitized, ...)
#
# The development loop is incremental: the requirements (build tools
# included) are installed once per virtual environment and again only when
# pyproject.toml asks for others, and the project is built without build
# isolation in a build tree that lives as long as the virtual environment
# (build/<venv name>/), so an unchanged re-run compiles nothing and a changed
# file recompiles that file alone. Warnings are errors here (TARVO_WERROR=ON).

project_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$project_root/scripts/debian.sh"
source "$project_root/scripts/interpreters.sh"


# Paths the caller gives are the caller's: they are made absolute here, before any script
# changes directory (TARVO_PYTHON only when it is a path, not a command found on PATH).
caller_dir=$PWD
callers_path() {
    local parent
    parent=$(dirname "$1")
    if [ -d "$parent" ]; then
        echo "$(cd "$parent" >/dev/null && pwd)/$(basename "$1")"
    else
        echo "$caller_dir/$1"
    fi
}
case ${TARVO_VENV:-} in
    "" | /*) ;;
    *) TARVO_VENV=$(callers_path "$TARVO_VENV") ;;
esac
case ${TARVO_PYTHON:-} in
    "" | /*) ;;
    */*) TARVO_PYTHON=$(callers_path "$TARVO_PYTHON") ;;
esac

pip_quiet=(-q)
[ -n "${TARVO_VERBOSE:-}" ] && [ "${TARVO_VERBOSE}" != 0 ] && pip_quiet=(-v)

# Prints why the interpreter cannot be used, or nothing if it can.
python_problem() {
    local answer
    answer=$("$1" "$project_root/tools/usable_python.py" 2>/dev/null)
    case $answer in
        usable) ;;
        problem:*) echo "${answer#problem: }" ;;
        *) echo "it does not run as a Python interpreter" ;;
    esac
}

# What identifies an interpreter for its virtual environments: the real path of
# the base interpreter, its version and its ABI flags ("t" when free-threaded).
python_identity() {
    "$1" -c 'import os, sys; print(os.path.realpath(sys._base_executable), sys.version.split()[0], sys.abiflags)' \
        2>/dev/null
}

# "CPython 3.13.0" or "CPython 3.13.0, free-threaded", from python_identity's line.
describe_identity() {
    local version=${1#* }
    case $version in
        *t) echo "CPython ${version% *}, free-threaded" ;;
        *) echo "CPython ${version% *}" ;;
    esac
}

# The interpreter to build with: TARVO_PYTHON, else the first usable one of pythonSERIES for each
# series of the table (tools/interpreters.toml), newest first, pyenv's (newest first), /usr/bin's
# and /usr/local/bin's of the oldest series, python3. With a series ("3.13"), only an interpreter
# of that series with the GIL counts (a wheel's).
find_python() {
    local series=${1:-}
    if [ -n "${TARVO_PYTHON:-}" ]; then
        local problem
        if ! command -v "$TARVO_PYTHON" >/dev/null 2>&1; then
            problem="there is no such program"
        else
            problem=$(python_problem "$TARVO_PYTHON")
        fi
        if [ -n "$problem" ]; then
            say "error: TARVO_PYTHON=$TARVO_PYTHON cannot be used: $problem"
            return 1
        fi
        command -v "$TARVO_PYTHON"
        return 0
    fi
    local candidates=() table_series oldest
    for table_series in $(interpreter_series); do
        candidates+=("python$table_series")
        oldest=$table_series
    done
    local pyenv_root
    pyenv_root=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
    local found
    # Older ones are refused one by one (python_problem).
    for found in $(ls -d "$pyenv_root"/versions/3.*/bin/python3 2>/dev/null | sort -rV); do
        candidates+=("$found")
    done
    candidates+=("/usr/bin/python$oldest" "/usr/local/bin/python$oldest" python3)
    local candidate
    for candidate in "${candidates[@]}"; do
        if command -v "$candidate" >/dev/null 2>&1 && [ -z "$(python_problem "$candidate")" ] &&
            { [ -z "$series" ] || "$candidate" -c "import sys; sys.exit(f'{sys.version_info[0]}.{sys.version_info[1]}' != '$series' or sys.abiflags != '')" 2>/dev/null; }
        then
            command -v "$candidate"
            return 0
        fi
    done
    say "error: no CPython ${series:-$oldest or later}${series:+ with the GIL} found; set TARVO_PYTHON to one"
    return 1
}

# The path of an interpreter of the table (tools/interpreters.toml) that runs on this machine
# itself: pyenv's of that name (else find_python's of its series, saying so), or the one built
# from Debian's source package. A "debian-root" interpreter runs only inside its root.
host_python() {
    local name=$1 source
    source=$(interpreter_fact "$name" source) || return 1
    case $source in
        pyenv)
            local pyenv_root
            pyenv_root=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
            if [ -z "${TARVO_PYTHON:-}" ] && [ -x "$pyenv_root/versions/$name/bin/python3" ]; then
                echo "$pyenv_root/versions/$name/bin/python3"
                return 0
            fi
            [ -n "${TARVO_PYTHON:-}" ] || say "pyenv has no CPython $name here; taking the first $(interpreter_fact "$name" version) found"
            find_python "$(interpreter_fact "$name" version)"
            ;;
        debian-source) "$project_root/scripts/free-threaded-python.sh" ;;
        *) say "error: CPython $name runs in its Debian root, not on this machine"; return 1 ;;
    esac
}

# The requirements of the given extras ("" for none), with the build
# requirements and the build tools, one a line, read from pyproject.toml.
requirements() {
    "$venv/bin/python" "$project_root/tools/requirements.py" "$1"
}

# What tarvo-core's wheel is made from; a change to any of them rebuilds it.
tarvo_inputs=(CMakeLists.txt pyproject.toml README.md LICENSE cmake include python src stubs)

# The environment that changes what a build makes.
build_settings() {
    printf '%s\n' "$1" "CXX=${CXX:-}" "CXXFLAGS=${CXXFLAGS:-}" "LDFLAGS=${LDFLAGS:-}" \
        "TARVO_CMAKE_DEFINE=${TARVO_CMAKE_DEFINE:-}" "TARVO_CMAKE_PRESET=${TARVO_CMAKE_PRESET:-}"
    env | grep '^SKBUILD_' | sort || true
}

# Whether a project is installed in the virtual environment, with these
# settings, and none of its inputs changed since the install began.
is_up_to_date() {
    local stamp=$1 settings=$2 distribution=$3
    shift 3
    [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$settings" ] || return 1
    compgen -G "$venv/lib/python3*/site-packages/${distribution}-*.dist-info" >/dev/null || return 1
    # -L: a helper may link to a source it shares with another (tests/native_libcxx).
    [ -z "$(find -L "$@" -path '*/build' -prune -o -newer "$stamp" -print -quit 2>/dev/null)" ]
}

# Builds and installs the given projects into the virtual environment without
# build isolation, each in its own build tree under $build_root, unless it is
# up to date: then not even pip is started, which keeps an unchanged re-run to
# a second or two before the tests start.
install_projects() {
    local project name distribution stamp settings inputs tree
    for project in "$@"; do
        name=$(basename "$project")
        distribution=$(sed -n 's/^name = "\(.*\)"$/\1/p' "$project/pyproject.toml" | head -n 1)
        distribution=${distribution//-/_}
        if [ "$project" = "$project_root" ]; then
            name=tarvo-core
            inputs=("${tarvo_inputs[@]/#/$project_root/}")
        else
            # A native helper is built against tarvo-core's headers and CMake
            # package, which come from these (the version from pyproject.toml).
            inputs=("$project" "$project_root/include" "$project_root/cmake"
                    "$project_root/pyproject.toml")
        fi
        stamp=$build_root/$name.installed
        settings=$(build_settings "$project")
        if is_up_to_date "$stamp" "$settings" "$distribution" "${inputs[@]}"; then
            say "$name is up to date"
            continue
        fi
        say "building and installing $name (build tree ${build_root#"$project_root"/}/$name)"
        # CMake keeps the compiler and its flags from a tree's first configure:
        # other settings need a tree of their own.
        tree=$build_root/$name
        if [ -f "$tree/.tarvo-settings" ] && [ "$(cat "$tree/.tarvo-settings")" != "$settings" ]; then
            say "the build settings changed; starting ${tree#"$project_root"/} afresh"
            rm -rf "$tree"
        fi
        mkdir -p "$tree"
        printf '%s\n' "$settings" >"$tree/.tarvo-settings"
        # Stamped from the start, so that an edit made during the build counts.
        rm -f "$stamp"
        printf '%s\n' "$settings" >"$stamp.started"
        # Through the environment, so that each project gets its own build tree
        # (pip would hand one -C value to every project it builds); a preset is tarvo-core's.
        local preset=()
        [ "$project" != "$project_root" ] || [ -z "${TARVO_CMAKE_PRESET:-}" ] ||
            preset=("SKBUILD_CMAKE_ARGS=--preset=$TARVO_CMAKE_PRESET")
        env "${preset[@]}" SKBUILD_BUILD_DIR="$tree" \
            SKBUILD_CMAKE_DEFINE="TARVO_WERROR=ON${TARVO_CMAKE_DEFINE:+;$TARVO_CMAKE_DEFINE}" \
            "$venv/bin/python" -m pip install "${pip_quiet[@]}" --disable-pip-version-check \
            --no-deps --no-build-isolation "$project" || return 1
        mv "$stamp.started" "$stamp"
    done
}

# Whether clang++ builds and links a program against libc++ (LLVM's C++ standard library).
can_build_with_libcxx() {
    command -v clang++ >/dev/null 2>&1 || return 1
    local probe status=0
    probe=$(mktemp -d)
    printf '#include <version>\n#ifndef _LIBCPP_VERSION\n#error not libc++\n#endif\nint main() {}\n' \
        >"$probe/probe.cpp"
    clang++ -std=c++20 -stdlib=libc++ "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1 || status=$?
    rm -rf "$probe"
    return "$status"
}

# The Debian packages that give clang++ and libc++.
libcxx_packages=(clang libc++-dev libc++abi-dev)

# What the test suite needs beside tarvo: records are made by native code only, so the tests
# make theirs with a helper module built against the installed headers twice (g++ with
# libstdc++, clang++ with libc++: records must be laid out alike whichever toolchain made the
# code that fills them), and run the demo with its feed. The libc++ build needs clang and
# libc++: installed when this runs as root on Debian, otherwise skipped, and with it the tests
# that use it.
install_test_helpers() {
    local helpers=("$project_root/tests/native" "$project_root/examples/feed")
    if ! can_build_with_libcxx && can_install_debian_packages; then
        ensure_debian_packages "${libcxx_packages[@]}" || return 1
    fi
    # pkg-config reads the pkg-config file of a plain install (tests/packaging), as a user's
    # build with no CMake would.
    if ! command -v pkg-config >/dev/null 2>&1 && can_install_debian_packages; then
        ensure_debian_packages pkgconf || return 1
    fi
    if can_build_with_libcxx; then
        helpers+=("$project_root/tests/native_libcxx")
    else
        say "skipping the libc++ test helper (tests/native_libcxx) and the tests that use it:" \
            "clang++ cannot build with libc++ here; install clang and libc++ (on Debian:" \
            "apt-get install ${libcxx_packages[*]}) or run as root on Debian to have them installed"
        # One built on an earlier run could no longer follow the headers: the tests skip instead.
        if compgen -G "$venv/lib/python3*/site-packages/tarvo_testkit_libcxx-*.dist-info" >/dev/null
        then
            say "removing the libc++ test helper an earlier run installed"
            "$venv/bin/python" -m pip uninstall "${pip_quiet[@]}" -y tarvo-testkit-libcxx || return 1
        fi
    fi
    install_projects "${helpers[@]}"
}

# The arguments for pytest, which runs in the caller's directory ($caller_dir, where this is
# called), into the array pytest_args: the script's own, whose paths are then the caller's,
# and the whole suite when none of them names an existing path (a file, a directory, or a test
# in one: path::name).
set_pytest_args() {
    pytest_args=("$@")
    local argument
    for argument in "$@"; do
        case $argument in
            -*) ;;
            *) if [ -e "${argument%%::*}" ]; then return 0; fi ;;
        esac
    done
    pytest_args+=("$project_root/tests")
}

# Makes the virtual environment ($TARVO_VENV, default .venv) with the
# interpreter find_python gives, or makes it again if another interpreter made
# it. Sets $venv and $build_root (build/<venv name>, which goes with it).
make_venv() {
    local python
    python=$(find_python) || return 1
    local identity
    identity=$(python_identity "$python")
    say "interpreter: $python ($(describe_identity "$identity"))"

    venv=${TARVO_VENV:-$project_root/.venv}
    local venv_name=${venv##*/}
    build_root=$project_root/build/${venv_name#.}
    if [ -d "$venv" ]; then
        local venv_identity
        venv_identity=$(python_identity "$venv/bin/python")
        if [ "$venv_identity" != "$identity" ]; then
            if [ -n "$venv_identity" ]; then
                say "rebuilding ${venv#"$project_root"/}: it was made by ${venv_identity%% *} ($(describe_identity "$venv_identity"))"
            else
                say "rebuilding ${venv#"$project_root"/}: the interpreter that made it no longer runs"
            fi
            rm -rf "$venv" "$build_root"
        fi
    fi
    if [ ! -d "$venv" ]; then
        say "making ${venv#"$project_root"/}"
        rm -rf "$build_root"
        "$python" -m venv "$venv" || return 1
        "$venv/bin/python" -m pip install "${pip_quiet[@]}" --disable-pip-version-check \
            --upgrade pip || return 1
    fi
}

# Installs the given requirements (one a line) into the virtual environment,
# unless an earlier call there installed the very same list. Each list leaves
# a stamp of its own, so scripts asking for different extras in one virtual
# environment (test, demo) do not undo each other's stamp.
install_requirements() {
    local wanted=$1 stamps=$venv/.tarvo-requirements
    local stamp
    stamp=$stamps/$(printf '%s' "$wanted" | cksum | cut -d ' ' -f 1)
    [ -f "$stamp" ] && return 0
    say "installing requirements: $(echo $wanted)"
    # Wheels over newer source releases: a free-threaded interpreter may have
    # no wheel of a dependency's latest release, and its source may need a
    # toolchain (Rust, say) that this machine cannot fetch crates for.
    # shellcheck disable=SC2086 # one requirement a word
    "$venv/bin/python" -m pip install "${pip_quiet[@]}" --disable-pip-version-check \
        --prefer-binary $wanted || return 1
    mkdir -p "$stamps" && printf '%s\n' "$wanted" >"$stamp"
}

# The extras the suite's environment on the table's interpreter NAME installs: the typing
# extra's checkers too, except on a free-threaded interpreter, where mypy's parser has no wheel
# and its source needs Rust crates; the stubs are checked on the ordinary interpreters.
suite_extras() {
    if [ "$(interpreter_fact "$1" free_threaded)" = True ]; then
        echo test
    else
        echo test,typing
    fi
}

# make_venv, then installs the requirements of the given extras ("" for none)
# and builds and installs tarvo-core.
prepare_venv() {
    make_venv || return 1
    local wanted
    wanted=$(requirements "$1") || return 1
    install_requirements "$wanted" || return 1
    install_projects "$project_root"
}
