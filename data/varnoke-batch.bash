# SPDX-License-Identifier: GPL-2.0-or-later
# bash completion for varnoke-batch: subcommands, each one's own options,
# and file names.
_varnoke_batch() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    local run="--recursive --quiet --verbose --jobs --pin-file --pin-fd --help"
    local outputs="--all-outputs --result-only --force --output"
    local i command="" after_dashes=0 options
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            encrypt|decrypt|rekey|find-pin) [[ -z $command ]] && command=${COMP_WORDS[i]} ;;
            --) [[ -n $command ]] && after_dashes=1 ;;
        esac
    done
    COMPREPLY=()
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "encrypt decrypt rekey find-pin --help --version" -- "$cur"))
        return
    fi
    case $command in
        encrypt) options="$run $outputs --allow-loss --include-outputs" ;;
        decrypt) options="$run $outputs --no-pin-check" ;;
        rekey) options="$run --no-pin-check --new-pin-file --new-pin-fd" ;;
        find-pin) options="--help" ;;
    esac
    if ((!after_dashes)); then
        case $prev in
            -j|--jobs|--pin-fd|--new-pin-fd) return ;;
            --pin-file|--new-pin-file|-o|--output) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); return ;;
        esac
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$options" -- "$cur"))
            return
        fi
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _varnoke_batch varnoke-batch
