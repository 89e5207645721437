/* Reference for the CUPS job benchmarks: the bare IPP request each job query
 * needs, on a new connection per request (as the module opens one per call),
 * with the attributes the module asks for; times each request from connect
 * to close and prints them in ms on a line starting "times:".
 *
 *   cups_job_requests get QUEUE JOB-ID REPEAT   Get-Job-Attributes
 *   cups_job_requests list QUEUE REPEAT         Get-Jobs, not-completed
 *
 * Exit code: 0 all requests answered, 1 one failed (libcups' text is
 * printed), 2 bad usage. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include "cups_client.h"

/* One request on a connection of its own; the number of jobs answered, or
 * -1. */
static int request_once(const char *queue, int job_id) {
  http_t *http = httpConnect2(cupsServer(), ippPort(), NULL, AF_UNSPEC,
                              cupsEncryption(), 1, 30000, NULL);
  if (!http) return -1;
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", NULL,
                   "localhost", ippPort(), "/printers/%s", queue);
  ipp_t *request =
      ippNewRequest(job_id > 0 ? IPP_OP_GET_JOB_ATTRIBUTES : IPP_OP_GET_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", NULL,
               uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name",
               NULL, cupsUser());
  if (job_id > 0) {
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id",
                  job_id);
  } else {
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs",
                 NULL, "not-completed");
  }
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                "requested-attributes", JOB_ATTRIBUTE_COUNT, NULL,
                job_attributes);
  ipp_t *response = cupsDoRequest(http, request, "/");
  int jobs = -1;
  if (response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
    jobs = 0;
    for (ipp_attribute_t *a =
             ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
         a; a = ippFindNextAttribute(response, "job-id", IPP_TAG_INTEGER))
      jobs++;
  }
  ippDelete(response);
  httpClose(http);
  return jobs;
}

int main(int argc, char **argv) {
  int get = argc == 5 && strcmp(argv[1], "get") == 0;
  int list = argc == 4 && strcmp(argv[1], "list") == 0;
  if (!get && !list) {
    fprintf(stderr,
            "usage: cups_job_requests get QUEUE JOB-ID REPEAT | list QUEUE "
            "REPEAT\n");
    return 2;
  }
  int job_id = get ? atoi(argv[3]) : 0;
  int repeat = atoi(argv[argc - 1]);
  if (repeat < 1 || (get && job_id < 1)) return 2;
  double *times = calloc(repeat, sizeof *times);
  if (!times) return 2;
  int jobs = 0;
  for (int i = 0; i < repeat; i++) {
    double started = now_ms();
    jobs = request_once(argv[2], job_id);
    times[i] = now_ms() - started;
    if (jobs < 0) {
      printf("cupsDoRequest failed: %s\n", cupsLastErrorString());
      return 1;
    }
  }
  printf("%d requests, %d jobs in the last answer\n", repeat, jobs);
  print_times(times, repeat);
  free(times);
  return 0;
}
