#!/usr/bin/env bash
# Stands in for the box's configuration backup script:
#   cfgsave.sh -e FILE        writes a backup to FILE
#   cfgsave.sh -i FILE [-a] [-n]  takes FILE in (copied to /tmp/cfgsave.restored)
# Appends its arguments to $OXA_CFGSAVE_LOG (default /tmp/cfgsave.log), one
# line per call. The backup's bytes come from $OXA_CFGSAVE_DATA when that
# names a file; $OXA_CFGSAVE_RC (default 0) is the exit status.
log=${OXA_CFGSAVE_LOG:-/tmp/cfgsave.log}
printf '%s\n' "$*" >>"$log"
rc=${OXA_CFGSAVE_RC:-0}
case ${1:-} in
  -e)
    if [ -n "${OXA_CFGSAVE_DATA:-}" ]; then
      cat "$OXA_CFGSAVE_DATA" >"$2"
    else
      printf 'backup of the box\n' >"$2"
    fi
    ;;
  -i) cp "$2" /tmp/cfgsave.restored ;;
esac
exit "$rc"
