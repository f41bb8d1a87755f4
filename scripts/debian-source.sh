# Sourced by the scripts that build an interpreter or a library from a Debian suite's source
# packages (deb-src only: no binary package of that suite is ever installed, the system stays as
# it is). Needs root.
#
#   debian_sources SUITE DIR PACKAGE...   downloads the source packages of SUITE into DIR
#   debian_upstream DIR PACKAGE           unpacks PACKAGE's upstream tarball (the .orig one,
#                                         without Debian's patches) into DIR/PACKAGE; prints that
#
# Debian's patches tie a tree to Debian's own packaging (multiarch paths, pip from a Debian wheel
# package), which a plain configure does not want: only the upstream tarballs are built.

source "$(dirname "${BASH_SOURCE[0]}")/log.sh"

debian_source_keyring=/usr/share/keyrings/debian-archive-keyring.gpg
debian_source_apt=(-y -q -o DPkg::Lock::Timeout=600)

# apt-get update takes a lock of its own that DPkg::Lock::Timeout does not cover; other people on
# the machine may be running apt at the same moment.
debian_source_update() {
    local try
    for try in 1 2 3 4 5 6 7 8 9 10; do
        apt-get "${debian_source_apt[@]}" update && return 0
        say "apt-get update failed (try $try); retrying in 30 s"
        sleep 30
    done
    say "error: apt-get update keeps failing"
    return 1
}

# Only the mirror the machine already uses may be reachable, so the suite's entry points at the
# URI of the machine's own Debian entry for its release, whether that is written one-line style
# (.list) or deb822 style (.sources).
debian_source_mirror() {
    local own=$1 codename files=() f
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
    for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && [ "$f" != "$own" ] && files+=("$f")
    done
    [ ${#files[@]} -gt 0 ] || return 0
    awk -v codename="$codename" '
        function flush() {
            if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " codename " ") &&
                tolower(enabled) != "no" && uris != "" && !found) {
                split(uris, u, " "); print u[1]; found = 1
            }
            types = ""; uris = ""; suites = ""; enabled = ""
        }
        FNR == 1 { flush(); deb822 = (FILENAME ~ /\.sources$/) }
        deb822 {
            if ($0 ~ /^[ \t]*$/) { flush(); next }
            if ($0 ~ /^#/) next
            line = $0; key = tolower(line); sub(/:.*/, "", key)
            val = line; sub(/^[^:]*:[ \t]*/, "", val)
            if (key == "types") types = val
            else if (key == "uris") uris = val
            else if (key == "suites") suites = val
            else if (key == "enabled") enabled = val
            next
        }
        $1 == "deb" && !found {
            i = 2
            if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
            if ($(i + 1) == codename) { print $i; found = 1 }
        }
        END { flush() }
    ' "${files[@]}"
}

debian_sources() {
    local suite=$1 into=$2
    shift 2
    local sources_file=/etc/apt/sources.list.d/tarvo-$suite-src.list mirror entry signed_by=
    export DEBIAN_FRONTEND=noninteractive
    mirror=$(debian_source_mirror "$sources_file")
    mirror=${mirror:-http://deb.debian.org/debian}
    mirror=${mirror%/}
    # Bookworm's debian-archive-keyring already carries the newer suites' signing keys, so their
    # source index is checked like any other; no unauthenticated use.
    [ -f "$debian_source_keyring" ] && signed_by="[signed-by=$debian_source_keyring] "
    entry="deb-src ${signed_by}${mirror} $suite main"
    local changed=0
    if [ ! -f "$sources_file" ] || [ "$(cat "$sources_file")" != "$entry" ]; then
        say "adding '$entry' to $sources_file"
        printf '%s\n' "$entry" >"$sources_file"
        changed=1
    fi
    # A fresh machine has empty package lists; a new deb-src entry also needs its index fetched
    # before apt-get source can see the packages.
    if [ "$changed" -eq 1 ] ||
        ! ls /var/lib/apt/lists/*_dists_"$suite"_main_source_Sources* >/dev/null 2>&1; then
        say "apt-get update"
        debian_source_update || return 1
    fi
    mkdir -p "$into"
    # apt downloads as the unprivileged _apt user where it can write.
    chown _apt "$into" 2>/dev/null || true
    chmod 755 "$into"
    say "downloading the source packages $* from $suite"
    # Each from that suite: apt-get source takes the newest version of every suite the machine
    # has a deb-src entry for, and another run may have added a newer suite's.
    local package packages=()
    for package; do packages+=("$package/$suite"); done
    if ! (cd "$into" && apt-get "${debian_source_apt[@]}" source --download-only "${packages[@]}"); then
        say "apt-get source failed; refreshing the package lists and trying again"
        debian_source_update || return 1
        (cd "$into" && apt-get "${debian_source_apt[@]}" source --download-only "${packages[@]}") ||
            return 1
    fi
}

debian_upstream() {
    local from=$1 package=$2 orig
    orig=$(ls "$from/${package}"_*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1)
    [ -n "$orig" ] || { say "error: no upstream tarball in the $package source package"; return 1; }
    rm -rf "${from:?}/$package"
    mkdir "$from/$package"
    tar -xf "$orig" -C "$from/$package" --strip-components=1
    echo "$from/$package"
}
