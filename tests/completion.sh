#!/bin/bash
# Usage: completion.sh TOOL SCRIPT
# Fails unless the bash completion SCRIPT offers every command and every
# long option that the tool's --help texts name, and completes file names
# where the tool takes files.
set -eu
tool=$1
# shellcheck source=/dev/null
source "$2"
status=0

complete_words() {  # complete_words WORD... : COMPREPLY for the last word
    local IFS=' '
    COMP_LINE="quorvane $*"
    COMP_POINT=${#COMP_LINE}
    COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
    _quorvane
    printf '%s\n' "${COMPREPLY[@]}" | sort -u
}
expect() {  # expect WHAT WANTED GOT
    if ! grep -qxF -- "$2" <<<"$3"; then
        echo "completion of $1 lacks '$2'"
        status=1
    fi
}

commands=$("$tool" --help | sed -n '/^Commands:$/,/^$/p' | awk 'NR > 1 && NF { print $1 }' | sort -u)
for command in $commands; do
    expect "the command" "$command" "$(complete_words "")"
    for option in $("$tool" "$command" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
        [ "$option" = "--" ] && continue
        expect "options of $command" "$option" "$(complete_words "$command" --)"
    done
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/listed file"
for words in "code -f" "code --check --quiet" "move"; do
    # shellcheck disable=SC2086
    expect "files after '$words'" "$work/listed file" "$(complete_words $words "$work/li")"
done
[ -z "$(complete_words code "$work/li")" ] || { echo "completion offers files as DATA"; status=1; }
exit $status
