/* Reference for the print-server benchmarks: the least a client can do to
 * print, one Print-Job request carrying the document, on a connection of its
 * own per job. ipps:// asks for TLS; ipp:// follows CUPS_ENCRYPTION. The user
 * is CUPS_USER (else the login name) and the password CUPS_PASSWORD; without
 * one a server that asks for it is refused, never prompted for.
 *
 *   cups_print_job [-f FORMAT] [-r REPEAT] PRINTER-URI FILE
 *
 * FORMAT defaults to application/vnd.cups-raw. Prints each job's id on a line
 * of its own; with -r, then each job's time in ms on a line starting
 * "times:". Exit code: 0 every job accepted, 1 one was not (libcups' text on
 * stderr), 2 bad usage or unreadable FILE. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "cups_client.h"

static int usage(void) {
  fprintf(stderr,
          "usage: cups_print_job [-f FORMAT] [-r REPEAT] PRINTER-URI FILE\n");
  return 2;
}

/* One job on a connection of its own: its id, or 0 with libcups' text on
 * stderr. */
static int print_once(const char *uri, const char *format, const char *data,
                      size_t length) {
  char resource[1024];
  http_t *http = connect_printer_uri(uri, resource, sizeof resource);
  if (!http) return 0;
  int job_id = print_job(http, uri, resource, format, data, length);
  httpClose(http);
  return job_id;
}

int main(int argc, char **argv) {
  const char *format = CUPS_FORMAT_RAW;
  int repeat = 0;
  for (int opt; (opt = getopt(argc, argv, "f:r:")) != -1;) {
    if (opt == 'f')
      format = optarg;
    else if (opt == 'r' && (repeat = atoi(optarg)) > 0)
      continue;
    else
      return usage();
  }
  if (argc - optind != 2) return usage();
  const char *uri = argv[optind];
  long length;
  char *data = read_file(argv[optind + 1], &length);
  if (!data) return 2;
  use_password_from_env();

  int jobs = repeat ? repeat : 1;
  double *times = calloc(jobs, sizeof *times);
  if (!times) return 2;
  for (int i = 0; i < jobs; i++) {
    double started = now_ms();
    int job_id = print_once(uri, format, data, length);
    if (!job_id) return 1;
    times[i] = now_ms() - started;
    printf("%d\n", job_id);
  }
  if (repeat) print_times(times, jobs);
  free(times);
  free(data);
  return 0;
}
