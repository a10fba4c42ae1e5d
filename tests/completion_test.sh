#!/usr/bin/env bash
# The bash completion loads in a plain bash (without the bash-completion package) and completes
# the options, the commands, send's words and device paths of both programs (the serial ones,
# not the virtual consoles).
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/com1" "$work/com2" "$work/other"

# completions WORD...: what completing the last word gives after the words before it, sorted,
# one line; `--com1=PATH` is written as readline splits it: "--com1" "=" "PATH".
out=$(WORK=$work bash --norc --noprofile -c '
    set -u
    source "$1/completion/frg9600.bash"
    complete -p frg9600 frg9600-sim >/dev/null
    completions() {
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMPREPLY=()
        local name=_frg9600
        [ "$1" = frg9600-sim ] && name=_frg9600_sim
        "$name"
        printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " " | sed "s/ $//"
        echo
    }
    while IFS="|" read -r words expected; do
        # shellcheck disable=SC2086
        got=$(eval completions $words)
        eval "expected=\"$expected\""
        [ "$got" = "$expected" ] || echo "completing [$words]: got [$got], expected [$expected]"
    done' _ "$source" <<'EOF2'
frg9600 ''|ports report scan send serve
frg9600 s|scan send serve
frg9600 ser|serve
frg9600 --c|--com1 --com2
frg9600 --|--com1 --com2 --help --no-handshake --version
frg9600 --no-handshake p|ports
frg9600 send --r|--range
frg9600 send --|--com1 --com2 --dry-run --help --no-handshake --port --range --verbose --version
frg9600 send --port ''|1 2
frg9600 send --range 2 --port 1 ''|mode tune
frg9600 send --range ''|1 2 3
frg9600 send --range = ''|1 2 3
frg9600 send --range = 2 m|mode
frg9600 send mode ''|am-narrow am-wide fm-narrow fm-wide lsb usb
frg9600 send --port 1 mode am|am-narrow am-wide
frg9600 send tune ''|
frg9600 send tune 14.2 mode f|fm-narrow fm-wide
frg9600 --com1 $WORK/co|$WORK/com1 $WORK/com2
frg9600 --com2 = $WORK/o|$WORK/other
frg9600 --com1 $WORK/com1 s|scan send serve
frg9600 r|report
frg9600 --com1 = $WORK/com1 send --d|--dry-run
frg9600 serve --|--com1 --com2 --dwell --help --http --http-host --listen --lockouts --log --max-clients --mode --no-handshake --on-close --on-open --port --priority --priority-interval --priority-mode --range --resume --scan --search --settle --squelch-line --squelch-open --store --tune --verbose --version
frg9600 serve --port 1 --mode f|fm-narrow fm-wide
frg9600 serve --mode = am|am-narrow am-wide
frg9600 serve --range ''|1 2 3
frg9600 serve --listen ''|127.0.0.1:4532 [::1]:4532
frg9600 serve --tune ''|
frg9600 serve --port 1 ''|
frg9600 ports --|--com1 --com2 --help --no-handshake --version
frg9600-sim --|--baud --busy --count-file --device --help --link --squelch-state --version
frg9600-sim --baud ''|4800
frg9600-sim --baud 4800 --count-file = $WORK/com|$WORK/com1 $WORK/com2
frg9600-sim --link $WORK/c|$WORK/com1 $WORK/com2
frg9600-sim --device = $WORK/oth|$WORK/other
frg9600 scan --sq|--squelch-line --squelch-open
frg9600 scan --squelch-line ''|cts dcd dsr none ri
frg9600 scan --squelch-open n|negated
frg9600 scan --port 1 --search 144 146 0.0125 --mode fm-n|fm-narrow
frg9600 scan --port 1 $WORK/ot|$WORK/other
frg9600 scan --log $WORK/o|$WORK/other
frg9600 scan --pri|--priority --priority-interval --priority-mode
frg9600 scan --priority-mode a|am-narrow am-wide
frg9600 scan --lockouts $WORK/o|$WORK/other
frg9600 scan --on-|--on-close --on-open
frg9600-sim --busy $WORK/o|$WORK/other
frg9600 report --|--chirp --com1 --com2 --format --help --list --no-handshake --rtl-power --since --svg --until --version
frg9600 report --format ''|text tsv
frg9600 report --svg = $WORK/o|$WORK/other
frg9600 report --since ''|
frg9600 report --format tsv $WORK/oth|$WORK/other
frg9600 report $WORK/other --rt|--rtl-power
frg9600-sim ''|
EOF2
) || { echo "completion: the script does not load: $out"; exit 1; }
[ -z "$out" ] || { echo "$out"; exit 1; }

# /dev/tty offers the serial ports, each once, and neither the virtual consoles (/dev/tty0 to
# /dev/tty63) nor the controlling terminal (/dev/tty), which are no receiver's line.
got=$(bash --norc --noprofile -c '
    source "$1/completion/frg9600.bash"
    COMP_WORDS=(frg9600 --com1 /dev/tty)
    COMP_CWORD=2
    _frg9600
    printf "%s\n" "${COMPREPLY[@]}"' _ "$source")
consoles=$(grep -xE '/dev/tty[0-9]*' <<<"$got" || true)
[ -z "$consoles" ] || { echo "completion: /dev/tty offers $(tr '\n' ' ' <<<"$consoles")"; exit 1; }
twice=$(sort <<<"$got" | uniq -d)
[ -z "$twice" ] || { echo "completion: /dev/tty offers twice: $twice"; exit 1; }
for port in /dev/ttyS0 /dev/ttyS1; do
    [ ! -e "$port" ] || grep -qxF "$port" <<<"$got" || { echo "completion: /dev/tty lacks $port"; exit 1; }
done
echo "completion: ok"
