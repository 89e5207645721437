/* Reference for the CUPS job benchmarks: the bare IPP request each job query
 * needs, on a new connection per request (as the module opens one per call),
 * with the attributes the module asks for; times each request from connect
 * to close and prints them in ms on a line starting "times:".
 *
 *   cups_job_requests [-m] [-b BOUND] get QUEUE JOB-ID REPEAT
 *       Get-Job-Attributes
 *   cups_job_requests [-m] [-b BOUND] list QUEUE REPEAT
 *       Get-Jobs, not-completed
 *
 * -m: the requests the module's GetJob and GetJobs make, no fewer: the job
 * attributes they ask for, then, when a job waits (pending, held, stopped),
 * Get-Printer-Attributes for the queue's state on the same connection.
 * -b: every wait bounded as the module bounds a call of BOUND ms (libcups'
 * timeout and its callback); without it, as libcups waits by itself.
 *
 * Exit code: 0 all requests answered, 1 one failed (libcups' text is
 * printed), 2 bad usage. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cups_client.h"

/* What the module's GetJob and GetJobs ask for, and of a queue whose job
 * waits. */
static const char *const module_job_attributes[] = {"job-id",
                                                    "job-state",
                                                    "job-state-reasons",
                                                    "job-name",
                                                    "job-printer-uri",
                                                    "job-printer-state-reasons",
                                                    "job-printer-state-message",
                                                    "job-state-message",
                                                    "time-at-completed",
                                                    "date-time-at-completed"};
static const char *const queue_attributes[] = {
    "printer-state", "printer-state-reasons", "printer-is-accepting-jobs",
    "printer-state-message"};

static int as_module;
static int bound_ms;

static ipp_t *printer_request(ipp_op_t operation, const char *uri) {
  ipp_t *request = ippNewRequest(operation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", NULL,
               uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name",
               NULL, cupsUser());
  return request;
}

/* True when a job of the answer waits: its printer's state is asked then. */
static int a_job_waits(ipp_t *response) {
  for (ipp_attribute_t *a =
           ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
       a; a = ippFindNextAttribute(response, "job-state", IPP_TAG_ENUM)) {
    int state = ippGetInteger(a, 0);
    if (state != IPP_JSTATE_PROCESSING && state < IPP_JSTATE_CANCELED) return 1;
  }
  return 0;
}

/* The request (or, with -m, the requests) on a connection of its own; the
 * number of jobs answered, or -1. */
static int request_once(const char *queue, int job_id) {
  http_t *http = connect_server();
  if (!http) return -1;
  if (bound_ms) bound_connection(http, bound_ms);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", NULL,
                   "localhost", ippPort(), "/printers/%s", queue);
  ipp_t *request = printer_request(
      job_id > 0 ? IPP_OP_GET_JOB_ATTRIBUTES : IPP_OP_GET_JOBS, uri);
  if (job_id > 0) {
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id",
                  job_id);
  } else {
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs",
                 NULL, "not-completed");
  }
  if (as_module) {
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                  "requested-attributes",
                  sizeof module_job_attributes / sizeof *module_job_attributes,
                  NULL, module_job_attributes);
  } else {
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                  "requested-attributes", JOB_ATTRIBUTE_COUNT, NULL,
                  job_attributes);
  }
  ipp_t *response = cupsDoRequest(http, request, "/");
  int jobs = -1;
  if (response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
    jobs = 0;
    for (ipp_attribute_t *a =
             ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
         a; a = ippFindNextAttribute(response, "job-id", IPP_TAG_INTEGER))
      jobs++;
    if (as_module && a_job_waits(response)) {
      request = printer_request(IPP_OP_GET_PRINTER_ATTRIBUTES, uri);
      ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                    "requested-attributes",
                    sizeof queue_attributes / sizeof *queue_attributes, NULL,
                    queue_attributes);
      bound_restart();
      ipp_t *state = cupsDoRequest(http, request, "/");
      if (!state || cupsLastError() > IPP_STATUS_OK_CONFLICTING) jobs = -1;
      ippDelete(state);
    }
  }
  ippDelete(response);
  httpClose(http);
  return jobs;
}

static int usage(void) {
  fprintf(stderr,
          "usage: cups_job_requests [-m] [-b BOUND] get QUEUE JOB-ID REPEAT | "
          "list QUEUE REPEAT\n");
  return 2;
}

int main(int argc, char **argv) {
  for (int opt; (opt = getopt(argc, argv, "mb:")) != -1;) {
    if (opt == 'm')
      as_module = 1;
    else if (opt == 'b' && (bound_ms = atoi(optarg)) > 0)
      continue;
    else
      return usage();
  }
  argc -= optind;
  argv += optind;
  int get = argc == 4 && strcmp(argv[0], "get") == 0;
  int list = argc == 3 && strcmp(argv[0], "list") == 0;
  if (!get && !list) return usage();
  int job_id = get ? atoi(argv[2]) : 0;
  int repeat = atoi(argv[argc - 1]);
  if (repeat < 1 || (get && job_id < 1)) return usage();
  double *times = calloc(repeat, sizeof *times);
  if (!times) return 2;
  int jobs = 0;
  for (int i = 0; i < repeat; i++) {
    double started = now_ms();
    jobs = request_once(argv[1], job_id);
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
