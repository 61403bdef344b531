#!/bin/sh
# Stands in for su in end-to-end runs whose users exist only in a fixture:
# called as "su - USER -c COMMAND", it records "USER COMMAND" in su-calls.log
# beside itself and runs the command as the calling user; with a file
# su-fails beside it, it fails instead.
[ "$1" = "-" ] && shift
user=$1
shift
[ "$1" = "-c" ] || exit 1
printf '%s %s\n' "$user" "$2" >> "$(dirname "$0")/su-calls.log"
[ -e "$(dirname "$0")/su-fails" ] && exit 1
exec /bin/sh -c "$2"
