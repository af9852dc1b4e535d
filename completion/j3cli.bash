# bash completion for j3cli
# Files and folders one per line, so a name with spaces ("J3 Firmware") stays one candidate,
# and marked as file names so that readline quotes it.
_j3_complete_paths() {
    local IFS=$'\n'
    COMPREPLY=($(compgen "$1" -- "$cur"))
    compopt -o filenames 2>/dev/null
}
_j3cli() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local commands="ports check status capture config load send macro firmware history"
    local common="--port --timeout --wire-log --verbose --trace --history --no-history --require-history --unit-serial --help"
    local command=${words[1]}
    local sub=${words[2]}

    # Values first: what follows an option that takes one.
    case $prev in
        --port|-p)
            local ports
            ports=$(j3cli ports 2>/dev/null | cut -f1,2 | tr '\t' '\n' | grep -v '^-$')
            COMPREPLY=($(compgen -W "$ports" -- "$cur"))
            return ;;
        --timeout|-t|--listen)
            COMPREPLY=($(compgen -W "5 10 20 60" -- "$cur"))
            return ;;
        --out|--wire-log|--mcu|--svga|--history)
            _j3_complete_paths -f
            return ;;
        --folder)
            _j3_complete_paths -d
            return ;;
        --server|--unit|--unit-serial|--since)
            return ;;
        --fpga)
            COMPREPLY=($(compgen -W "0= 1= 2= 3= 4=" -- "$cur"))
            compopt -o nospace 2>/dev/null
            return ;;
    esac

    if [ "$cword" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local options
    case $command in
        ports) options="--find --timeout --json --help" ;;
        check) options="--json --help" ;;
        status) options="--json $common" ;;
        capture) options="--out --json $common" ;;
        config)
            if [ "$cword" -eq 2 ]; then
                COMPREPLY=($(compgen -W "save restore" -- "$cur"))
                return
            fi
            case $sub in
                save) options="--out --json $common" ;;
                restore) options="--force --json $common" ;;
            esac ;;
        load) options="--mcu --svga --fpga --all-ports --json $common" ;;
        send|macro) options="--listen $common" ;;
        history) options="--unit --since --json --csv --history --help" ;;
        firmware)
            if [ "$cword" -eq 2 ]; then
                COMPREPLY=($(compgen -W "fetch status" -- "$cur"))
                return
            fi
            case $sub in
                fetch) options="--folder --server --json --yes --trace --help" ;;
                status) options="--folder --send-new --json $common" ;;
            esac ;;
    esac
    if [[ $cur == -* || ( $command != check && $command != send && $command != macro && ! ( $command == config && $sub == restore ) ) ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        _j3_complete_paths -f
    fi
}
complete -o filenames -F _j3cli j3cli
