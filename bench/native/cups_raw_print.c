/* Reference for the CUPS benchmark: sends FILE to the CUPS queue QUEUE as raw
 * jobs with the same libcups calls as the Linux module (a connection, the
 * destination and its information, one job of one document written in
 * 64 KiB chunks), timing each whole job: prints a summary line, then each
 * job's time in ms on a line starting "times:".
 *
 *   cups_raw_print QUEUE FILE [REPEAT]
 *
 * Exit code: 0 all jobs done, 1 a call failed (its name and libcups' text are
 * printed), 2 bad usage or unreadable FILE. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>

#include "cups_client.h"

static int fail(const char *call) {
  printf("%s failed: %s\n", call, cupsLastErrorString());
  return 0;
}

static int print_once(const char *queue, const char *data, size_t length) {
  const char *server = cupsServer();
  int port = ippPort();
  http_t *http = httpConnect2(server, port, NULL, AF_UNSPEC, cupsEncryption(),
                              1, 30000, NULL);
  if (!http) return fail("httpConnect2");
  int ok = 0;
  cups_dest_t *dest = cupsGetNamedDest(http, queue, NULL);
  cups_dinfo_t *info = dest ? cupsCopyDestInfo(http, dest) : NULL;
  int job = 0;
  if (!dest) {
    fail("cupsGetNamedDest");
  } else if (!info) {
    fail("cupsCopyDestInfo");
  } else if (cupsCreateDestJob(http, dest, info, &job, "Raw print document", 0,
                               NULL) > IPP_STATUS_OK_CONFLICTING) {
    fail("cupsCreateDestJob");
  } else if (cupsStartDestDocument(http, dest, info, job, "Raw print document",
                                   CUPS_FORMAT_RAW, 0, NULL,
                                   1) != HTTP_STATUS_CONTINUE) {
    fail("cupsStartDestDocument");
  } else {
    ok = 1;
    for (size_t sent = 0; ok && sent < length;) {
      size_t chunk = length - sent < 65536 ? length - sent : 65536;
      if (cupsWriteRequestData(http, data + sent, chunk) !=
          HTTP_STATUS_CONTINUE)
        ok = fail("cupsWriteRequestData");
      sent += chunk;
    }
    if (ok &&
        cupsFinishDestDocument(http, dest, info) > IPP_STATUS_OK_CONFLICTING)
      ok = fail("cupsFinishDestDocument");
  }
  if (info) cupsFreeDestInfo(info);
  if (dest) cupsFreeDests(1, dest);
  httpClose(http);
  return ok;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: cups_raw_print QUEUE FILE [REPEAT]\n");
    return 2;
  }
  long length;
  char *data = read_file(argv[2], &length);
  if (!data) return 2;
  int repeat = argc > 3 ? atoi(argv[3]) : 1;
  double total = 0;
  double *times = calloc(repeat > 0 ? repeat : 1, sizeof *times);
  if (!times) return 2;
  for (int i = 0; i < repeat; i++) {
    double started = now_ms();
    if (!print_once(argv[1], data, length)) return 1;
    times[i] = now_ms() - started;
    total += times[i];
  }
  printf("%d jobs of %ld bytes, mean %.3f ms per job\n", repeat, length,
         total / repeat);
  print_times(times, repeat);
  free(times);
  free(data);
  return 0;
}
