#!/usr/bin/env bash
# Builds the CUPS reference programs to build-cups/bench/ (cups_raw_print,
# cups_queue_print_job, cups_job_requests, cups_printer_list, cups_print_job,
# cups_get_job) with the machine's compiler, linked to its libcups (libcups2-dev), each with
# cups_client.c, what they share.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
out="$repo/build-cups/bench"
mkdir -p "$out"
for program in cups_raw_print cups_queue_print_job cups_job_requests cups_printer_list cups_print_job \
  cups_get_job; do
  gcc -std=c11 -D_POSIX_C_SOURCE=200809L -O2 -Wall -Wextra \
    -o "$out/$program" "$repo/bench/native/$program.c" "$repo/bench/native/cups_client.c" -lcups
done
echo "$out/cups_raw_print"
