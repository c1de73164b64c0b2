#!/usr/bin/env bash
# cmake --install into a scratch prefix: the tree a package or a user gets,
# checked file by file and by the freedesktop validators; then the launcher
# that the desktop entry starts.
# usage: check_install.sh BUILD_DIR APP_ID LIBDIR GATEWAY_SIM FULL_LIBDIR LANGUAGES
set -uo pipefail
build=$1
id=$2
libdir=$3
gateway_sim=$4
# The library folder of the prefix the build was configured for, where the
# installed programs take their plugins from.
full_libdir=$5
# The languages of po/, separated by ";": each has its two catalogues.
IFS=';' read -r -a languages <<<"${6:-}"
# ctest counts this status as skipped: only for a validator that is missing.
skip=77

for tool in desktop-file-validate appstreamcli; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/test installs it)"
        exit "$skip"
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
fi

expected=(
    bin/textrel
    bin/textrel-send
    libexec/textrel/textrel-desktop
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$id.svg"
    share/man/man1/textrel.1.gz
    share/man/man1/textrel-send.1.gz
    share/doc/textrel/copyright
    share/doc/textrel/changelog.Debian.gz
    etc/xdg/textrel/gateways.conf
    "$libdir/textrel/textrel-phonenumber.so"
    "$libdir/textrel/textrel-secret.so"
    "$libdir/textrel/textrel-tls.so"
)
for size in 16 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
# The window's Russian plural forms, and each language's texts.
expected+=(share/textrel/translations/textrel_ru.qm)
for language in "${languages[@]}"; do
    expected+=("share/locale/$language/LC_MESSAGES/textrel.mo"
        "share/textrel/translations/textrel_$language.qm")
done
for file in "${expected[@]}"; do
    [ -f "$prefix/$file" ] || fail "missing $file"
done
# Nothing else: no test, tool or library of the build slips into the tree.
(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) >"$work/installed"
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
extra=$(comm -13 "$work/expected" "$work/installed")
[ -z "$extra" ] || fail "unexpected files: $extra"
for program in bin/textrel bin/textrel-send libexec/textrel/textrel-desktop; do
    [ -x "$prefix/$program" ] || fail "$program is not executable"
done

for size in 16 32 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    # Width and height are the big-endian words at bytes 16 and 20.
    dims=$(od -An -tu1 -j16 -N8 "$png" 2>/dev/null | awk '{print $3*256+$4 "x" $7*256+$8}')
    [ "$dims" = "${size}x${size}" ] || fail "icon ${size}x${size} is $dims"
done

desktop="$prefix/share/applications/$id.desktop"
desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1 ||
    fail "desktop-file-validate: $(cat "$work/desktop.log")"
# validate prints hints too; any output beyond success is worth failing on.
if [ -s "$work/desktop.log" ]; then
    fail "desktop-file-validate says: $(cat "$work/desktop.log")"
fi
for line in "Icon=$id" "Exec=$prefix/libexec/textrel/textrel-desktop %u" \
    "TryExec=$prefix/libexec/textrel/textrel-desktop" "Categories=Network;Telephony;Qt;" \
    "StartupWMClass=Quillowind's Textrel" "StartupNotify=true" "Terminal=false" "Name=Textrel" \
    "MimeType=x-scheme-handler/sms;"; do
    grep -Fxq -- "$line" "$desktop" || fail "desktop entry lacks '$line'"
done
grep -q '^Name\[ru\]=.' "$desktop" || fail "desktop entry lacks Name[ru]"
grep -q '^Comment\[ru\]=.' "$desktop" || fail "desktop entry lacks Comment[ru]"

metainfo="$prefix/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/metainfo.log" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/metainfo.log")"
grep -Fq "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -Fq "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch $id.desktop"
[ "$(grep -c '<screenshot' "$metainfo")" -ge 4 ] || fail "metainfo lacks the screenshots"

man=$(gzip -dc "$prefix/share/man/man1/textrel.1.gz")
for section in NAME SYNOPSIS OPTIONS ENVIRONMENT FILES "EXIT STATUS"; do
    grep -q "^\.SH $section\$" <<<"$man" || fail "man page lacks $section"
done
for word in TEXTREL_FONEX_HOST TEXTREL_MEGACOM_HOST gateways.conf XDG_CONFIG_DIRS SmsLog.dat proxy.ini \
    XDG_DATA_HOME Ctrl+Enter sms: org.textrel.Textrel contacts.vcf Контакты org.textrel.Textrel.Proxy \
    textrel-secret.so; do
    grep -q "$word" <<<"$man" || fail "man page does not mention $word"
done

# The example settings change nothing: every line is blank or a comment.
settings="$prefix/etc/xdg/textrel/gateways.conf"
if [ -f "$settings" ]; then
    live=$(grep -Ev '^[[:space:]]*(#|$)' "$settings")
    [ -z "$live" ] || fail "gateways.conf sets something: $live"
    for word in "fonex = " "megacom = " TEXTREL_FONEX_HOST XDG_CONFIG_DIRS; do
        grep -Fq -- "$word" "$settings" || fail "gateways.conf does not mention $word"
    done
fi

[ "$("$prefix/bin/textrel" --version)" = "Textrel 1.3" ] || fail "installed textrel --version"
[ "$("$prefix/bin/textrel-send" --version)" = "textrel-send 1.3" ] ||
    fail "installed textrel-send --version"
send_man=$(gzip -dc "$prefix/share/man/man1/textrel-send.1.gz")
grep -q '^\.SH "\?EXIT STATUS' <<<"$send_man" || fail "textrel-send's man page lacks EXIT STATUS"
grep -q '^\.SH "\?PROXY PASSWORD' <<<"$send_man" || fail "textrel-send's man page lacks PROXY PASSWORD"
for word in GATEWAYS gateways.conf XDG_CONFIG_DIRS; do
    grep -q "$word" <<<"$send_man" || fail "textrel-send's man page does not mention $word"
done

# The launcher: the data folder by XDG_DATA_HOME, made private, as the current
# directory of the program it starts (which --help names).
launcher="$prefix/libexec/textrel/textrel-desktop"
home="$work/home"
mkdir -p "$home"
cases=(
    # XDG_DATA_HOME | folder expected
    "$work/data|$work/data/textrel"
    "|$home/.local/share/textrel"
    "relative/data|$home/.local/share/textrel"
)
for entry in "${cases[@]}"; do
    data=${entry%%|*}
    folder=${entry#*|}
    rm -rf "$home/.local" "$work/data"
    out=$(cd "$work" && HOME="$home" XDG_DATA_HOME="$data" "$launcher" --help 2>&1) ||
        fail "launcher with XDG_DATA_HOME='$data' failed: $out"
    [ -d "$folder" ] || { fail "launcher with XDG_DATA_HOME='$data' made no $folder"; continue; }
    mode=$(stat -c %a "$folder")
    [ "$mode" = 700 ] || fail "$folder has mode $mode"
    grep -Fq "сейчас $folder." <<<"$out" || fail "the program did not run in $folder: $out"
done
# A folder the user made keeps its mode; the launcher only makes a missing one.
mkdir -p -m 0750 "$work/data/textrel"
(HOME="$home" XDG_DATA_HOME="$work/data" "$launcher" --version >/dev/null) ||
    fail "launcher with an existing folder"
[ "$(stat -c %a "$work/data/textrel")" = 750 ] || fail "launcher changed an existing folder's mode"
# The link a browser hands the entry (%u) reaches the program: beside it,
# --version still answers, where a lost or refused argument would not.
out=$(cd "$work" && HOME="$home" XDG_DATA_HOME="$work/data" "$launcher" 'sms:+996543123456?body=a%20b' --version 2>&1)
[ "$out" = "Textrel 1.3" ] || fail "launcher with a link: $out"
out=$(cd "$work" && HOME="$home" XDG_DATA_HOME="$work/data" "$launcher" 'sms:1' 'sms:2' 2>&1)
grep -Fq "«sms:2»" <<<"$out" || fail "launcher passed on two links as one: $out"

# TLS and the keyring are the plugins' alone: the programs link no OpenSSL
# and no libsecret, nor libpsl, libidn2 and libacl, which they load at their
# first use; each plugin shows nothing but its entry point.
plugins="$prefix/$libdir/textrel"
for program in bin/textrel bin/textrel-send; do
    needed=$(readelf -d "$prefix/$program" | grep NEEDED)
    grep -Eq 'libssl|libcrypto' <<<"$needed" && fail "$program links OpenSSL"
    grep -Eq 'libsecret' <<<"$needed" && fail "$program links libsecret"
    grep -Eq 'libpsl|libidn2|libacl' <<<"$needed" && fail "$program links libpsl, libidn2 or libacl"
done
readelf -d "$plugins/textrel-tls.so" | grep -q 'NEEDED.*libssl\.so' ||
    fail "the TLS plugin does not link libssl"
readelf -d "$plugins/textrel-secret.so" | grep -q 'NEEDED.*libsecret-1\.so' ||
    fail "the keyring plugin does not link libsecret"
for entry in textrel-tls.so:textrel_tls_plugin textrel-phonenumber.so:textrel_phone_plugin \
    textrel-secret.so:textrel_secret_plugin; do
    exported=$(nm -D --defined-only "$plugins/${entry%%:*}" | awk '{print $3}')
    [ "$exported" = "${entry#*:}" ] || fail "${entry%%:*} exports: $exported"
done

"$gateway_sim" 0 --port-file "$work/port" >/dev/null 2>&1 &
simulator=$!
for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.05
done
gateway="127.0.0.1:$(cat "$work/port" 2>/dev/null)"
send() {
    TEXTREL_FONEX_HOST="$1" "$prefix/bin/textrel-send" --dir "$work" fonex 123456 privet 2>&1
}
# The tree lies elsewhere than the prefix it was built for, so its programs
# never take the plugins beside them: HTTPS says where it looked, and a
# plain post still goes.
if [ ! -e "$full_libdir/textrel" ]; then
    out=$(send "https://$gateway")
    grep -Fq "HTTPS недоступен: не установлен модуль TLS программы («$full_libdir/textrel/textrel-tls.so»); установите программу заново" <<<"$out" ||
        fail "an https send from a tree elsewhere said: $out"
    out=$(send "$gateway") || fail "a plain send without the plugin failed: $out"
fi
# Put in its place (in a mount namespace of its own, as root), the tree's
# textrel-send loads the tree's plugin: a TLS hello to a plain HTTP gateway
# gets the TLS layer's verdict, and a contact's number reads.
if [ "$(id -u)" -eq 0 ] && [ -d "$full_libdir" ] && unshare --mount true 2>/dev/null; then
    in_place() {
        unshare --mount --propagation private sh -c '
            mount -t tmpfs -o mode=0755 tmpfs "$1" && cp -a "$2" "$1/" && shift 2 && exec "$@"' \
            sh "$full_libdir" "$plugins" "$@"
    }
    out=$(TEXTREL_FONEX_HOST="https://$gateway" in_place "$prefix/bin/textrel-send" --dir "$work" \
        fonex 123456 privet 2>&1)
    grep -Fq "сервер отвечает не по TLS" <<<"$out" || fail "an https send in place said: $out"
    printf 'BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ivan\r\nTEL:0543 123456\r\nEND:VCARD\r\n' \
        >"$work/contacts.vcf"
    out=$(in_place "$prefix/bin/textrel-send" --dir "$work" contacts 2>&1)
    [ "$out" = "$(printf 'Ivan\t0543 123456\tFONEX 123456')" ] || fail "contacts in place said: $out"
else
    echo "not checked: the tree's programs in its configured place (needs root and unshare)"
fi
kill "$simulator" 2>/dev/null
wait "$simulator" 2>/dev/null

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed tree checked: ${#expected[@]} files, both validators passed"
