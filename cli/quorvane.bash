# bash completion for quorvane                             -*- shell-script -*-

# Splits the command line up to the cursor into the words the shell will
# pass on, with their quotes and backslashes removed: _quorvane_words, the
# last one being the word to complete. Readline replaces only the part of
# that word after its last unquoted character of COMP_WORDBREAKS (such as
# ':' or '='); _quorvane_skip is how many bytes of the word lie before it.
_quorvane_split() {
    local line=${COMP_LINE:0:COMP_POINT} word= quote= started= c i
    _quorvane_words=()
    _quorvane_skip=0
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [ -n "$quote" ]; then
            if [ "$c" = "$quote" ]; then
                quote=
            elif [ "$quote$c" = '"\' ] && [[ ${line:i+1:1} == [\$\`\"\\] ]]; then
                word+=${line:i+1:1}
                ((i++))
            else
                word+=$c
            fi
        elif [ "$c" = '\' ]; then
            word+=${line:i+1:1}
            ((i++))
            started=1
        elif [ "$c" = "'" ] || [ "$c" = '"' ]; then
            quote=$c started=1 _quorvane_skip=${#word}
        elif [[ $c == [[:space:]] ]]; then
            [ -n "$started" ] && _quorvane_words+=("$word")
            word= started= _quorvane_skip=0
        else
            word+=$c started=1
            [[ $COMP_WORDBREAKS == *"$c"* ]] && _quorvane_skip=${#word}
        fi
    done
    _quorvane_words+=("$word")
}

# _quorvane_long WORD OPTION...: the OPTION that WORD (up to any '=')
# names in full or by an unambiguous abbreviation, as the tool takes it.
_quorvane_long() {
    local word=${1%%=*} option found=
    shift
    for option; do
        [ "$option" = "$word" ] && { echo "$option"; return; }
        if [[ $option == "$word"* ]]; then
            [ -n "$found" ] && return
            found=$option
        fi
    done
    echo "$found"
}

# COMPREPLY: the files and folders whose names start with the word to
# complete, as readline takes them.
_quorvane_files() {
    local i
    mapfile -t COMPREPLY < <(compgen -f -- "$1")
    for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=${COMPREPLY[i]:_quorvane_skip}; done
    compopt -o filenames 2>/dev/null
}

_quorvane() {
    local _quorvane_words _quorvane_skip
    _quorvane_split
    local n=${#_quorvane_words[@]}
    local cur=${_quorvane_words[n-1]} i k word name value= ended= files= operands=0 options
    COMPREPLY=()
    if [ "$n" -eq 2 ]; then
        COMPREPLY=($(compgen -W 'code move --help --version' -- "$cur"))
        return
    fi
    case ${_quorvane_words[1]} in
    code) options='--prefix --zero --jobs --files --check --ignore-missing --quiet --status --strict
        --warn --help --version' ;;
    move) options='--help --version' ;;
    *) return ;;
    esac
    # The words between the command and the one to complete.
    for ((i = 2; i < n - 1; i++)); do
        word=${_quorvane_words[i]}
        if [ -n "$value" ]; then
            value=
        elif [ -n "$ended" ] || [[ $word != -?* ]]; then
            ((operands++))
        elif [ "$word" = -- ]; then
            ended=1
        elif [[ $word == --* ]]; then
            name=$(_quorvane_long "$word" $options)
            case $name in
            --files | --check) files=1 ;;
            --prefix | --jobs) [[ $word == *=* ]] || value=1 ;;
            esac
        else  # bundled short options, up to one that takes the rest as its value
            for ((k = 1; k < ${#word}; k++)); do
                case ${word:k:1} in
                f | c) files=1 ;;
                p | j)
                    [ $((k + 1)) -eq ${#word} ] && value=1
                    break
                    ;;
                esac
            done
        fi
    done
    [ -n "$value" ] && return  # the value of an option is the user's
    if [ -z "$ended" ] && [[ $cur == -* ]]; then
        [[ $cur == --*=* ]] && return
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [ "${_quorvane_words[1]}" = move ]; then
        [ "$operands" -lt 2 ] && _quorvane_files "$cur"
    elif [ -n "$files" ]; then
        _quorvane_files "$cur"
    fi
}
complete -F _quorvane quorvane
