#!/usr/bin/env bash
# Usage: tests/cases/selfTest/check-runner.sh
# The case runner's own test, as slips.sh is the kernel-object checks': runs each case of
# slips.cases through tests/cases/run.sh over slip-program, the program beside it, in a build
# folder of its own, removed at the end. Each case of the table below must pass (exit 0, nothing
# printed) or fail (exit 1) showing each of its lines: the difference, or why it fails whatever it
# printed; a case of the file the table does not judge is a problem too. Then the runner must
# refuse a case file whose cases it could not judge: a case without the run's exit status as the
# last expected line, or with a pattern there, where a case states one status. Prints each case's
# verdict and a closing line; exits 1 when the runner misjudges anything, 2 on a bad argument.
set -euo pipefail
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/../../../scripts/common.sh"; else source "$(dirname "$(readlink -f "$0")")/../../../scripts/common.sh"; fi
take_arguments none "$@"
here=$root/tests/cases/selfTest
runner=$root/tests/cases/run.sh
work=$(mktemp -d)
on_exit 'rm -rf "$work"'
problems=0
problem() {
    echo "case runner self-test: $1" >&2
    problems=$((problems + 1))
}

# CASE | passes, or a line the runner's report must hold, in part, when the case fails.
declare -A verdict=() shows=()
while IFS='|' read -r name line; do
    if [ "$line" = passes ]; then
        verdict[$name]=passes
    else
        verdict[$name]=fails
        shows[$name]+=$line$'\n'
    fi
done <<'EOF'
holds_0|passes
holds_2|passes
holds_patterns|passes
holds_sigpipe|passes
word_empty|passes
word_a_empty|passes
cell_empty_quoted|passes
cell_a_empty_within|passes
cell_empty_blank|passes
row_one_two|passes
slip_wrong-line|expected line 2: too
slip_wrong-line|output line 2: two
slip_missing-line|expected line 2: two
slip_missing-line|output line 2: three
slip_extra-line|expected line 2: exit status: 0
slip_extra-line|output line 2: two
slip_wrong-pattern|expected line 1: line {{[0-9]+}} of {{[0-9]+}}
slip_wrong-pattern|output line 1: line 2 of three
slip_wrong-status|expected line 2: exit status: 0
slip_wrong-status|output line 2: exit status: 1
slip_crash-after-expected-lines|a command ended by SIGABRT (exit status 134), at
slip_crash-after-expected-lines|: slip-program --abort one two
slip_crash-before-a-later-command|a command ended by SIGABRT (exit status 134), at
slip_crash-before-a-later-command|: slip-program --abort one
slip_crash-in-a-pipeline|a command ended by SIGABRT (exit status 134), at
slip_crash-in-a-pipeline|: slip-program --abort one | sed 's/^/> /'
slip_crash-in-a-substitution|a command ended by SIGABRT (exit status 134), at
slip_crash-in-a-substitution|: lines=$(slip-program --abort one)
slip_crash-in-a-function|a command ended by SIGABRT (exit status 134), at
slip_crash-in-a-function|: quiet slip-program --abort one
slip_sigpipe-alone|a command ended by SIGPIPE (exit status 141), at
slip_sigpipe-alone|: slip-program --pipe one >/dev/null
slip_sigpipe-last-in-pipeline|a command ended by SIGPIPE (exit status 141), at
slip_sigpipe-last-in-pipeline|: echo one | slip-program --pipe two
slip_sigpipe-in-a-function|a command ended by SIGPIPE (exit status 141), at
slip_sigpipe-in-a-function|: quiet() { slip-program --pipe one; }; quiet
slip_sigpipe-in-a-substitution|a command ended by SIGPIPE (exit status 141), at
slip_sigpipe-in-a-substitution|: lines=$(echo one; slip-program --pipe two)
slip_sigpipe-function-in-a-substitution|a command ended by SIGPIPE (exit status 141), at
slip_sigpipe-function-in-a-substitution|: quiet() { slip-program --pipe one; }; lines=$(quiet)
slip_report_address|it printed a sanitizer's report: ==
slip_report_address|==ERROR: AddressSanitizer: heap-use-after-free on address
slip_report_leak|==ERROR: LeakSanitizer: detected memory leaks
slip_report_undefined|it printed a sanitizer's report: slip.cpp:8:55: runtime error: signed integer overflow
slip_report_thread|it printed a sanitizer's report: WARNING: ThreadSanitizer: data race
slip_never|it printed what it must not (one\ntwo): one\x0atwo
row_one_three|expected line 2: two
row_one_three|output line 2: three
slip_setup|its setup failed (exit status 3); what it printed:
EOF

program=(--program "slip-program=$here/slip-program")
listed=$(bash "$runner" --program slip-program --list "$here/slips.cases") || {
    problem "run.sh --list refuses slips.cases"
    exit 1
}
declare -A judged=()
while IFS=$'\t' read -r name file; do
    judged[$name]=1
    if [ -z "${verdict[$name]:-}" ]; then
        problem "$name: a case of slips.cases the table does not judge"
        continue
    fi
    set +e
    report=$(bash "$runner" --build "$work" "${program[@]}" "$file" "$name" 2>&1)
    got=$?
    set -e
    if [ "${verdict[$name]}" = passes ]; then
        if [ "$got" != 0 ] || [ -n "$report" ]; then
            problem "$name: exit $got, where it must pass; the runner printed:"$'\n'"$report"
        else
            echo "$name: passes"
        fi
        continue
    fi
    missing=
    while IFS= read -r line; do
        [ -z "$line" ] || [[ $report = *"$line"* ]] || missing+=$'\n'"  $line"
    done <<<"${shows[$name]}"
    if [ "$got" != 1 ] || [[ $report != "$name ("* ]] || [ -n "$missing" ]; then
        problem "$name: exit $got, where it must fail (exit 1) showing:${missing:- what it shows}"$'\n'"the runner printed:"$'\n'"$report"
    else
        echo "$name: fails, showing why"
    fi
done <<<"$listed"
for name in "${!verdict[@]}"; do
    [ -n "${judged[$name]:-}" ] || problem "$name: judged by the table, and no case of slips.cases"
done

# Case files the runner must refuse, by the line and the reason: FILE'S TEXT | the reason.
while IFS='|' read -r text reason; do
    printf "$text" >"$work/refused.cases"
    set +e
    report=$(bash "$runner" --list "$work/refused.cases" 2>&1)
    got=$?
    set -e
    if [ "$got" != 1 ] || [[ $report != *"refused.cases:$reason"* ]]; then
        problem "run.sh --list of $(shown "$text"): exit $got, where it must fail with \"$reason\"; it printed: $report"
    else
        echo "refused: $reason"
    fi
done <<'EOF'
case no-status\nrun\n    true\nexpect\n    done\n|5: no-status: the expected output ends with the run's exit status, "exit status: N", not: done
case dots\nrun\n    true\nexpect\n    exit status: 0\n    ...\n|6: dots: the expected output ends with the run's exit status, "exit status: N", not: ...
case empty\nrun\n    true\nexpect\n|1: empty: its expect is empty, where its last line is the run's exit status, "exit status: N"
case either\nrun\n    true\nexpect\n    exit status: {{[01]}}\n|5: either: a case states one exit status, a number, not: exit status: {{[01]}}
EOF

if [ "$problems" != 0 ]; then
    echo "case runner self-test: $problems problems" >&2
    exit 1
fi
echo "case runner self-test: every slip failed showing why, every case that must hold held"
