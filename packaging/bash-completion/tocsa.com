# bash completion for tocsa.com: its options, the COM slots after --port, the outputs after
# --line, the inputs after --measure.
_tocsa_com() {
  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  case $previous in
    --port) COMPREPLY=($(compgen -W '1 2 3 4' -- "$current")); return ;;
    --line) COMPREPLY=($(compgen -W 'rts dtr pair' -- "$current")); return ;;
    --measure) COMPREPLY=($(compgen -W 'cts dsr dcd ri' -- "$current")); return ;;
    --t1 | --t2 | --count | --seconds) COMPREPLY=(); return ;;
  esac
  COMPREPLY=($(compgen -W '--t1 --t2 --port --line --count --seconds --measure --loopback
    --no-screen --json --help --version -h -V' -- "$current"))
}
complete -F _tocsa_com tocsa.com
