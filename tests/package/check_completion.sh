#!/usr/bin/env bash
# The bash completion parses, offers every subcommand the program's own help
# lists (and no other), and completes "help" with the subcommands.
# usage: check_completion.sh TEVO7CTL COMPLETION_FILE
set -uo pipefail
ctl=$1 completion=$2
bash -n "$completion" || { echo "the completion does not parse"; exit 1; }
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "bash-completion missing"; exit 77; }
# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$completion"

complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tevo7ctl
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

listed=$("$ctl" --help | sed -n '/^Commands:/,/^$/p' | sed -n 's/^  \([a-z][a-z0-9-]*\).*/\1/p' | sort -u)
[ -n "$listed" ] || { echo "no commands in tevo7ctl --help"; exit 1; }
status=0
offered=$(complete_words tevo7ctl "")
if [ "$offered" != "$(printf '%s\nhelp\n' "$listed" | sort)" ]; then
    echo "tevo7ctl <TAB> offers:"; echo "$offered"; echo "the help lists:"; echo "$listed"
    status=1
fi
offered=$(complete_words tevo7ctl help "")
if [ "$offered" != "$listed" ]; then
    echo "tevo7ctl help <TAB> offers:"; echo "$offered"
    status=1
fi
offered=$(complete_words tevo7ctl set-baud "")
if [ "$offered" != "$(printf '%s\n' 115200 19200 38400 57600 9600 | sort)" ]; then
    echo "tevo7ctl set-baud <TAB> offers:"; echo "$offered"
    status=1
fi
[ $status -eq 0 ] && echo "completion offers the $(echo "$listed" | wc -l) subcommands"
exit $status
