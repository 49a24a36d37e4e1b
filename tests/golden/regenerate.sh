#!/usr/bin/env bash
# Rewrites the golden tag dumps under tests/golden/ from `dorvane-cli tags --strict`
# over the sample corpus, one file per sample (peers/Canon.jpg ->
# tests/golden/peers/Canon.jpg.txt). Review the result with `git diff` before
# committing it: every 36867 line must match reference-dates.tsv.
#
# A sample the reader rejects gets the single line "rejected: RULE". The rule
# is written by hand; a sample that was rejected before keeps its rule, a
# newly rejected one gets a placeholder that the golden test refuses.
#   usage: tests/golden/regenerate.sh [path/to/dorvane-cli]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cli=${1:-$root/build/bin/dorvane-cli}
corpus=${DORVANE_CORPUS:-${DORVANE_CORPUS_DIR:-$root/../shared/corpus}}

if [ ! -x "$cli" ]; then
  echo "regenerate.sh: no dorvane-cli at $cli (build it, or pass its path)" >&2
  exit 2
fi

tail -n +2 "$corpus/reference-dates.tsv" | cut -f1 | while read -r name; do
  out="$here/$name.txt"
  mkdir -p "$(dirname "$out")"
  if "$cli" tags --strict "$corpus/$name" >"$out.new" 2>/dev/null; then
    mv "$out.new" "$out"
  else
    rm -f "$out.new"
    rule="TODO: name the rule that rejects this file"
    if [ -f "$out" ] && head -n 1 "$out" | grep -q '^rejected: '; then
      rule=$(head -n 1 "$out" | sed 's/^rejected: //')
    fi
    printf 'rejected: %s\n' "$rule" >"$out"
  fi
done
echo "regenerate.sh: golden dumps rewritten; review with git diff -- tests/golden"
