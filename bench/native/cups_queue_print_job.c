/* Reference for the CUPS benchmark of a small job: the least a client can do
 * to print to a queue of the CUPS server (CUPS_SERVER), one Print-Job
 * carrying the document, on a connection of its own per job, as the module
 * sends a job. Times each whole job: prints a summary line, then each job's
 * time in ms on a line starting "times:".
 *
 *   cups_queue_print_job QUEUE FILE [REPEAT]
 *
 * Exit code: 0 all jobs accepted, 1 one was not (libcups' text on stderr),
 * 2 bad usage or unreadable FILE. */
#include <stdio.h>
#include <stdlib.h>

#include "cups_client.h"

static int print_once(const char *queue, const char *data, size_t length) {
  http_t *http = connect_server();
  if (!http) return 0;
  char uri[HTTP_MAX_URI], resource[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", NULL,
                   "localhost", ippPort(), "/printers/%s", queue);
  snprintf(resource, sizeof resource, "/printers/%s", queue);
  int job_id = print_job(http, uri, resource, CUPS_FORMAT_RAW, data, length);
  httpClose(http);
  return job_id;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: cups_queue_print_job QUEUE FILE [REPEAT]\n");
    return 2;
  }
  long length;
  char *data = read_file(argv[2], &length);
  if (!data) return 2;
  int repeat = argc > 3 ? atoi(argv[3]) : 1;
  if (repeat < 1) return 2;
  double total = 0;
  double *times = calloc(repeat, sizeof *times);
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
