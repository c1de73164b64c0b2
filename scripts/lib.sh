# Shared by the scripts: installs the Debian packages the project needs.

# Everything a build, the tests and the program need.
TEXTREL_PACKAGES=(
    g++ cmake ninja-build git
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev fonts-dejavu-core fonts-dejavu-extra
    locales libc-l10n  # libc-l10n: the system's error reasons in the user's language
    pkg-config libpsl-dev
    libidn2-dev  # gateway names in another script, in their ASCII form
    libphonenumber-dev  # the numbers of the address book
    libssl-dev  # HTTPS posts
    libacl1-dev  # a replaced data file keeps its ACL
    nlohmann-json3-dev  # the outbox's journal of JSON lines (headers only)
    libsecret-1-dev  # the proxy password in the desktop keyring
    libdbus-1-dev  # whether the session bus answers, asked before Qt's D-Bus
    qt6-translations-l10n
    # The catalogues: msgfmt and xgettext (core, textrel-send), Qt's
    # lupdate and lrelease and their CMake functions (the window).
    gettext qt6-l10n-tools qt6-tools-dev
    python3
)

# What ./scripts/test needs beyond them: the validators of the installed tree;
# openssl for the proxy password file and squid, the real proxy the HTTPS
# tests start on a free port of their own (its service is never started);
# dbus-daemon for a private session bus, on which a link is handed over and
# gnome-keyring, the real Secret Service, keeps the proxy password; Xvfb,
# openbox and XTest (libxtst-dev) for the clicks an X server delivers.
TEXTREL_TEST_PACKAGES=(desktop-file-utils appstream openssl squid dbus-daemon gnome-keyring xvfb openbox libxtst-dev)

# What ./scripts/screenshots and ./scripts/icons need: an X server with a
# window manager, xprop, and an SVG renderer.
TEXTREL_PICTURE_PACKAGES=(xvfb openbox x11-utils librsvg2-bin)

# What ./scripts/package needs: dpkg-shlibdeps (and the file it runs), lintian.
TEXTREL_PACKAGE_PACKAGES=(dpkg-dev file lintian)

# What ./scripts/bench needs beyond them: libcurl and the curl program,
# baselines of the post figures; valgrind, whose callgrind counts the
# start-up's instructions.
TEXTREL_BENCH_PACKAGES=(
    libcurl4-openssl-dev
    curl
    valgrind
)

# What the libFuzzer targets of scripts/fuzz need beyond that.
TEXTREL_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# Installs the named packages that are missing, showing apt's progress; quick
# and silent when none is.
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root apt-get update
    # No installed service may start (squid's would take port 3128): the
    # tests start their own. A policy the machine already has is left alone.
    local policy=/usr/sbin/policy-rc.d made="" status=0
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\n# Left by the Textrel scripts while apt-get runs.\nexit 101\n' |
            as_root tee "$policy" >/dev/null
        as_root chmod 755 "$policy"
        made=1
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" || status=$?
    [ -z "$made" ] || as_root rm -f "$policy"
    return "$status"
}

# Makes the UTF-8 locales of the named languages (ru_RU: our users') where the
# machine lacks them, so that the tests run in them for real rather than in C.
ensure_locales() {
    local name
    for name in "$@"; do
        locale -a 2>/dev/null | grep -qx "$name.utf8" && continue
        echo "Making the locale $name.UTF-8"
        as_root localedef -i "$name" -c -f UTF-8 "$name.UTF-8"
    done
}
