# bash completion for j3util
_j3util() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --port|-p)
            local ports
            ports=$(j3cli ports 2>/dev/null | cut -f1,2 | tr '\t' '\n' | grep -v '^-$')
            COMPREPLY=($(compgen -W "$ports" -- "$cur"))
            return ;;
    esac
    COMPREPLY=($(compgen -W "--port --help --help-all --version" -- "$cur"))
}
complete -F _j3util j3util
