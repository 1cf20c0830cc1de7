# bash completion for cloudthin: the options, the choices of --sample-mode and --format, LAS and
# LAZ files (and folders) for the input, any file for the output.

# The long option that WORD names, abbreviations included; nothing when it names none or several.
_cloudthin_long_option() {
    local word=$1 option named=()
    [[ $word == --?* ]] || return 0
    for option in --help --sample-mode --sample-param --format; do
        [[ $option == "$word"* ]] && named+=("$option")
    done
    [[ ${#named[@]} -eq 1 ]] && printf '%s\n' "${named[0]}"
    return 0
}

_cloudthin() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev='' option
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    # bash splits "--format=as" into "--format" "=" "as".
    if [[ $cur == = ]]; then
        cur=''
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    # Which positional the word is: options and their values do not count, nor does anything
    # after "--" look like an option.
    local i word positionals=0 options_end=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((options_end)); then
            ((++positionals))
        elif [[ $word == -- ]]; then
            options_end=1
        elif [[ $word == = ]]; then
            ((i++)) # the value after "--option="
        elif [[ $word == -?* && ! $word =~ ^-[0-9]*\.?[0-9]*$ ]]; then
            option=$(_cloudthin_long_option "$word")
            case $option in
            --sample-mode | --sample-param | --format)
                [[ ${COMP_WORDS[i + 1]-} == = ]] || ((i++)) ;;
            esac
        else
            ((++positionals))
        fi
    done

    if ((!options_end)); then
        case $(_cloudthin_long_option "$prev") in
        --sample-mode)
            mapfile -t COMPREPLY < <(compgen -W 'uniform random voxel' -- "$cur")
            return ;;
        --format)
            mapfile -t COMPREPLY < <(compgen -W 'ascii binary' -- "$cur")
            return ;;
        --sample-param)
            return ;;
        esac
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W '-h --help --sample-mode --sample-param --format --' -- "$cur")
            return
        fi
    fi

    compopt -o filenames 2>/dev/null || true
    if ((positionals == 0)); then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.[lL][aA][sSzZ]' -- "$cur")
    elif ((positionals == 1)); then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}
complete -F _cloudthin cloudthin
