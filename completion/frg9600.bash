# bash completion for frg9600 and frg9600-sim: their options, frg9600's commands and their
# words, and device paths for the options that take one.

# The program's own options, then each command with the options it adds. An option that takes
# a value ends in "="; its values come from _frg9600_values. A new command is one entry here,
# and its words, if it takes any, one case in _frg9600_command_words.
_frg9600_options="--com1= --com2= --no-handshake --help --version"
declare -gA _frg9600_commands=(
    [send]="--port= --range= --dry-run --verbose"
    [scan]="--port= --range= --search= --mode= --squelch-line= --squelch-open= --settle= --resume= --dwell= --passes= --log= --verbose --priority= --priority-mode= --priority-interval= --lockouts= --store= --on-open= --on-close="
    [ports]=""
    [serve]="--port= --range= --listen= --http= --http-host= --max-clients= --tune= --mode= --verbose --scan= --search= --squelch-line= --squelch-open= --settle= --resume= --dwell= --log= --priority= --priority-mode= --priority-interval= --lockouts= --store= --on-open= --on-close="
    [report]="--since= --until= --format= --svg= --rtl-power= --list= --chirp="
)
_frg9600_sim_options="--link= --device= --baud= --count-file= --busy= --squelch-state= --help --version"

# The serial devices a user could mean (links in /dev/serial/by-id first), and any other file,
# for a simulator's link or a pseudo-terminal, each once; never the virtual consoles (/dev/tty0
# to /dev/tty63) or the controlling terminal (/dev/tty), which no receiver hangs on. Nothing is
# opened.
_frg9600_devices() {
    local cur=$1 device
    local -a found=()
    local -A seen=()
    for device in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
        if [[ -e $device && $device == "$cur"* ]]; then
            found+=("$device")
            seen[$device]=1
        fi
    done
    local IFS=$'\n'
    for device in $(compgen -f -- "$cur"); do
        [[ $device =~ ^/dev/tty[0-9]*$ || -n ${seen[$device]:-} ]] || found+=("$device")
    done
    COMPREPLY=("${found[@]}")
    compopt -o filenames 2>/dev/null
}

# _frg9600_values OPTION CURRENT: the values of an option that takes one.
_frg9600_values() {
    case $1 in
    --com1 | --com2 | --device) _frg9600_devices "$2" ;;
    --link | --log | --scan | --busy | --squelch-state | --count-file | --svg | --rtl-power | --list | --chirp | --lockouts | --store)
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$2"))
        compopt -o filenames 2>/dev/null
        ;;
    --port) COMPREPLY=($(compgen -W "1 2" -- "$2")) ;;
    --range) COMPREPLY=($(compgen -W "1 2 3" -- "$2")) ;;
    --baud) COMPREPLY=($(compgen -W "4800" -- "$2")) ;;  # the receiver's line
    --mode | --priority-mode) COMPREPLY=($(compgen -W "usb lsb am-wide am-narrow fm-wide fm-narrow" -- "$2")) ;;
    --listen) COMPREPLY=($(compgen -W "127.0.0.1:4532 [::1]:4532" -- "$2")) ;;
    --squelch-line) COMPREPLY=($(compgen -W "dcd cts dsr ri none" -- "$2")) ;;
    --squelch-open) COMPREPLY=($(compgen -W "asserted negated" -- "$2")) ;;
    --format) COMPREPLY=($(compgen -W "text tsv" -- "$2")) ;;
    --since | --until) ;;  # a date, or a date and time
    esac
}

# _frg9600_command_words COMMAND PREVIOUS CURRENT: the words of a command after its options.
_frg9600_command_words() {
    case $1 in
    send)
        case $2 in
        mode) COMPREPLY=($(compgen -W "usb lsb am-wide am-narrow fm-wide fm-narrow" -- "$3")) ;;
        tune) ;;  # a frequency in MHz
        *) COMPREPLY=($(compgen -W "mode tune" -- "$3")) ;;
        esac
        ;;
    scan | report)
        # scan: a channel list, or after --search its band's TO and STEP, in MHz; report: logs.
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$3"))
        compopt -o filenames 2>/dev/null
        ;;
    esac
}

# _frg9600_complete OPTIONS [COMMANDS]: completes the current word of a command line whose
# options are OPTIONS (and, once one of COMMANDS is given, that command's as well).
_frg9600_complete() {
    local options=$1 commands=${2:-}
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    local command= word value i
    # `--com1=PATH` reaches a completion as three words: the option, "=" and the value.
    if [[ $cur == = ]]; then
        cur=
        prev=${COMP_WORDS[COMP_CWORD - 1]}
    elif ((COMP_CWORD >= 2)) && [[ ${COMP_WORDS[COMP_CWORD - 1]} == = ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    else
        prev=${COMP_WORDS[COMP_CWORD - 1]:-}
    fi
    # The words before the current one: options, their values, the command and its words.
    local last=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -* ]]; then
            if [[ " $options " == *" $word= "* && ${COMP_WORDS[i + 1]:-} != = ]]; then
                ((i++))  # its value is the next word
            fi
        elif [[ $word == = ]]; then
            ((i++))  # the value after `--option=`
        elif [[ -z $command && -n $commands && " $commands " == *" $word "* ]]; then
            command=$word
            options="$options ${_frg9600_commands[$word]}"
        else
            last=$word
        fi
    done
    [[ ${COMP_WORDS[COMP_CWORD]} == = || ${COMP_WORDS[COMP_CWORD - 1]:-} == = ]] && value=1
    if [[ -n ${value:-} || (" $options " == *" $prev= "* && $cur != -*) ]]; then
        _frg9600_values "$prev" "$cur"
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${options//=/}" -- "$cur"))
    elif [[ -z $command && -n $commands ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    elif [[ -n $command ]]; then
        _frg9600_command_words "$command" "$last" "$cur"
    fi
}

_frg9600() {
    _frg9600_complete "$_frg9600_options" "${!_frg9600_commands[*]}"
}
_frg9600_sim() {
    _frg9600_complete "$_frg9600_sim_options"
}
complete -F _frg9600 frg9600
complete -F _frg9600_sim frg9600-sim
