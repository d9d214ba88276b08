#!/usr/bin/env bash
# check-binary.sh EXE OBJDUMP SOURCE_DIR BINARY_DIR: fails when the PE header has a time
# stamp or the file names the source or build folder.
set -euo pipefail
exe=$1 objdump=$2
stamp=$("$objdump" -p "$exe" | sed -n 's/^Time\/Date[[:space:]]*//p')
status=0
# objdump shows a zero stamp as the start of 1970.
if [[ "$stamp" != *" 1970" ]]; then
  echo "time stamp in the PE header of $exe: $stamp" >&2
  status=1
fi
for dir in "$3" "$4"; do
  if grep -a -q -F "$dir" "$exe"; then
    echo "$exe names the folder $dir" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "$exe: no time stamp, no build folder"
exit $status
