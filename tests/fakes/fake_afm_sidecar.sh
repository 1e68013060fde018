#!/bin/sh
# Stands in for the on-device model's sidecar; it answers from files its test wrote beside it:
#   <command>.reply  what it prints for "availability" or "generate" (nothing when missing)
#   delay            seconds it waits before answering
#   status           its exit status (0 when missing)
# It notes its process id in "pid" and, for "generate", the whole request it read in "request".
here=$(dirname "$0")
if [ "$1" = generate ]; then cat > "$here/request"; fi
echo $$ > "$here/pid"
if [ -f "$here/delay" ]; then sleep "$(cat "$here/delay")"; fi
cat "$here/$1.reply" 2>/dev/null
exit "$(cat "$here/status" 2>/dev/null || echo 0)"
