#!/bin/sh
# Every include of a core header from inside core/ must name the file's own
# room or one that its CMakeLists.txt links: the direction the build states.
set -eu
core="$1/core"
status=0
for dir in "$core"/*/; do
    room=$(basename "$dir")
    allowed=" $room $(sed -n '/target_link_libraries/,/)/p' "$dir/CMakeLists.txt" |
        grep -o 'textrel_[a-z]*' | sed 's/^textrel_//' | tr '\n' ' ')"
    for file in "$dir"*.h "$dir"*.cpp; do
        [ -e "$file" ] || continue
        for used in $(sed -n 's|^#include "core/\([a-z_]*\)/.*|\1|p' "$file" | sort -u); do
            case "$allowed" in
                *" $used "*) ;;
                *) echo "${file#"$1"/} includes core/$used, which room $room may not use" >&2
                   status=1 ;;
            esac
        done
    done
done
exit $status
