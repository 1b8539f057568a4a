# bash completion for quorvane                             -*- shell-script -*-

_quorvane() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W 'code move --help --version' -- "$cur"))
        return
    fi
    case ${COMP_WORDS[1]} in
    code)
        case $prev in
        -p | --prefix | -j | --jobs) return ;;  # a value of the user's
        esac
        local word files=
        for word in "${COMP_WORDS[@]:2:COMP_CWORD-2}"; do
            case $word in -f | --files | -c | --check) files=1 ;; esac
        done
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--prefix --zero --jobs --files --check --quiet --status
                --strict --help' -- "$cur"))
        elif [ -n "$files" ]; then
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            compopt -o filenames 2>/dev/null
        fi
        ;;
    move)
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help' -- "$cur"))
        else
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            compopt -o filenames 2>/dev/null
        fi
        ;;
    esac
}
complete -F _quorvane quorvane
