#!/bin/sh
# Every include of a core header from inside core/ must name the file's own
# room or one that its CMakeLists.txt links: the direction the build states.
# A room whose CMakeLists.txt names a FILE_SET HEADERS (a plugin's boundary)
# may be included from another room through those headers alone. Any room
# may include core/text/translate.h, which is header-only.
set -eu
core="$1/core"
status=0

# What a CMakeLists.txt says from each start to the parenthesis that closes
# it, however many lines it takes.
after() {
    awk -v start="$1" '
        !inside && index($0, start) { inside = 1; $0 = substr($0, index($0, start)) }
        inside { print; if (index($0, ")")) inside = 0 }
    ' "$2"
}

for dir in "$core"/*/; do
    room=$(basename "$dir")
    allowed=" $room $(after 'target_link_libraries(' "$dir/CMakeLists.txt" |
        grep -o 'textrel_[a-z]*' | sed 's/^textrel_//' | tr '\n' ' ')"
    for file in "$dir"*.h "$dir"*.cpp; do
        [ -e "$file" ] || continue
        for header in $(sed -n 's|^#include "core/\([a-z_]*/[^"]*\)".*|\1|p' "$file" | sort -u); do
            used=${header%%/*}
            # The texts in the user's language: header-only, no code of the
            # text room behind it, so that the TLS plugin too may take it.
            [ "$header" != "text/translate.h" ] || continue
            case "$allowed" in
                *" $used "*) ;;
                *) echo "${file#"$1"/} includes core/$used, which room $room may not use" >&2
                   status=1
                   continue ;;
            esac
            [ "$used" != "$room" ] || continue
            boundary=$(after 'FILE_SET HEADERS' "$core/$used/CMakeLists.txt" |
                grep -o '[A-Za-z0-9_.]*\.h' | tr '\n' ' ')
            [ -n "$boundary" ] || continue
            boundary=${boundary% }
            case " $boundary " in
                *" ${header#*/} "*) ;;
                *) echo "${file#"$1"/} includes core/$header, which is not a boundary header of" \
                        "core/$used ($boundary)" >&2
                   status=1 ;;
            esac
        done
    done
done
exit $status
