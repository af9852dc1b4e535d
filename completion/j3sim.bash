# bash completion for j3sim
# Files and folders one per line, so a name with spaces ("J3 Firmware") stays one candidate,
# and marked as file names so that readline quotes it.
_j3_complete_paths() {
    local IFS=$'\n'
    COMPREPLY=($(compgen "$1" -- "$cur"))
    compopt -o filenames 2>/dev/null
}
_j3sim() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --speed)
            COMPREPLY=($(compgen -W "38400 19200 9600 4800" -- "$cur"))
            return ;;
        --identity)
            COMPREPLY=($(compgen -W "J3 MV3 j3" -- "$cur"))
            return ;;
        --fpga)
            COMPREPLY=($(compgen -W "0= 1= 2= 3= 4=" -- "$cur"))
            compopt -o nospace 2>/dev/null
            return ;;
        --memory|--link)
            _j3_complete_paths -f
            return ;;
        --fault)
            COMPREPLY=($(compgen -W "silent-after= hang-up-after= garble= reset-speed= boot-loader reject= drop-byte= corrupt-byte= lose-ack= final-f hang-up-at=" -- "$cur"))
            compopt -o nospace 2>/dev/null
            return ;;
        --mcu|--svga|--reset-ms|--adapter-latency)
            return ;;
    esac
    COMPREPLY=($(compgen -W "--speed --boot-loader --identity --mcu --svga --no-svga --fpga --ai2 --memory --line-rate --byte-by-byte --adapter-latency --reset-ms --fault --link --verbose --help --version" -- "$cur"))
}
complete -F _j3sim j3sim
