#!/bin/sh
# Usage: help_manpage.sh TOOL MANPAGE
# Fails unless the man page and the tool's --help texts (its own and each
# command's) name the same commands and the same options.
set -eu
tool=$1
manpage=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Option names (-x, --long) in a text, one per line, sorted.
options() {
    grep -oE '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[^-]*//' | sort -u
}

"$tool" --help >"$work/help"
# The command names are the first words of the lines under "Commands:".
sed -n '/^Commands:$/,/^$/p' "$work/help" | awk 'NR > 1 && NF { print $1 }' | sort -u >"$work/help-commands"
[ -s "$work/help-commands" ] || { echo "quorvane --help lists no commands"; exit 1; }
while read -r command; do
    "$tool" "$command" --help >>"$work/help"
done <"$work/help-commands"
options <"$work/help" >"$work/help-options"

# The man page as plain text: escapes for hyphens, fonts and quotes removed.
sed -e '/^\.\\"/d' -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\([a-z][a-z]//g' "$manpage" >"$work/man"
# Each command is a tagged paragraph (.TP, then .B NAME) under COMMANDS.
awk '/^\.SH / { inside = ($2 == "COMMANDS") }
     inside && tag && /^\.B / { print $2 }
     { tag = /^\.TP/ }' "$work/man" | sort -u >"$work/man-commands"
options <"$work/man" >"$work/man-options"

status=0
compare() {  # compare WHAT HELP-LIST MAN-LIST
    for name in $(comm -23 "$2" "$3"); do
        echo "--help names $1 '$name', the man page does not"
        status=1
    done
    for name in $(comm -13 "$2" "$3"); do
        echo "the man page names $1 '$name', --help does not"
        status=1
    done
}
compare command "$work/help-commands" "$work/man-commands"
compare option "$work/help-options" "$work/man-options"
exit $status
