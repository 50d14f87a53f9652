#!/bin/sh
# Writes the gzipped man page of one tevo7ctl subcommand (tevo7ctl-import.1)
# from the program's own "tevo7ctl help SUBCOMMAND", so the page can never
# disagree with the program.
# usage: subcommand-manpage.sh OUTPUT.1.gz PROGRAM_DIR SUBCOMMAND
set -eu
out=$1 dir=$2 sub=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# help2man runs "NAME --help" and "NAME --version": a stand-in of that name
# answers with the subcommand's help.
cat >"$work/tevo7ctl-$sub" <<SCRIPT
#!/bin/sh
case "\$1" in
--version) exec "$dir/tevo7ctl" --version ;;
*) exec "$dir/tevo7ctl" help "$sub" ;;
esac
SCRIPT
chmod +x "$work/tevo7ctl-$sub"
summary=$("$dir/tevo7ctl" help "$sub" | sed -n 2p | sed 's/\.$//')
version=$("$dir/tevo7ctl" --version | awk '{print $2}')
# The page is named after the stand-in (tevo7ctl-import), not the program.
PATH="$work:$PATH" help2man --no-info --section=1 --no-discard-stderr \
    --version-string="$version" --name="$summary" --output="$work/page" "tevo7ctl-$sub"
gzip -9n -c "$work/page" >"$out"
