/* Reference for the print-server benchmarks: one Get-Job-Attributes request
 * for a job of PRINTER-URI, on a connection of its own, asking for what the
 * module asks for. ipps:// asks for TLS; ipp:// follows CUPS_ENCRYPTION. The
 * user is CUPS_USER (else the login name) and the password CUPS_PASSWORD;
 * without one a server that asks for it is refused, never prompted for.
 *
 *   cups_get_job [-r REPEAT] PRINTER-URI JOB-ID
 *
 * Prints the job's state and reasons ("pending job-incoming"); with -r, the
 * last answer's, then each request's time in ms on a line starting "times:".
 * Exit code: 0 answered, 1 failed (libcups' text on stderr), 2 bad usage. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "cups_client.h"

static int usage(void) {
  fprintf(stderr, "usage: cups_get_job [-r REPEAT] PRINTER-URI JOB-ID\n");
  return 2;
}

/* One request; 1 with the state written to `state`, or 0 with libcups' text
 * on stderr. */
static int get_once(const char *uri, int job_id, char *state, size_t size) {
  char resource[1024];
  http_t *http = connect_printer_uri(uri, resource, sizeof resource);
  if (!http) return 0;
  ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", NULL,
               uri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name",
               NULL, cupsUser());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                "requested-attributes", JOB_ATTRIBUTE_COUNT, NULL,
                job_attributes);
  /* cupsDoRequest answers a 401 or a 426 itself by sending it again. */
  ipp_t *response = cupsDoRequest(http, request, resource);
  int ok = response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
  if (ok) {
    ipp_attribute_t *a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
    int n = snprintf(state, size, "%s",
                     a ? ippEnumString("job-state", ippGetInteger(a, 0)) : "?");
    a = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD);
    for (int i = 0; a && i < ippGetCount(a) && n > 0 && (size_t)n < size; i++)
      n += snprintf(state + n, size - n, " %s", ippGetString(a, i, NULL));
  } else {
    fprintf(stderr, "Get-Job-Attributes failed: %s\n", cupsLastErrorString());
  }
  ippDelete(response);
  httpClose(http);
  return ok;
}

int main(int argc, char **argv) {
  int repeat = 0;
  for (int opt; (opt = getopt(argc, argv, "r:")) != -1;) {
    if (opt != 'r' || (repeat = atoi(optarg)) <= 0) return usage();
  }
  if (argc - optind != 2) return usage();
  const char *uri = argv[optind];
  int job_id = atoi(argv[optind + 1]);
  if (job_id <= 0) return usage();
  use_password_from_env();

  int requests = repeat ? repeat : 1;
  double *times = calloc(requests, sizeof *times);
  if (!times) return 2;
  char state[512] = "";
  for (int i = 0; i < requests; i++) {
    double started = now_ms();
    if (!get_once(uri, job_id, state, sizeof state)) return 1;
    times[i] = now_ms() - started;
  }
  printf("%s\n", state);
  if (repeat) print_times(times, requests);
  free(times);
  return 0;
}
