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

/* One job: its id, or 0 with libcups' text on stderr. */
static int print_once(const char *uri, const char *format, const char *data,
                      size_t length) {
  char resource[1024];
  http_t *http = connect_printer_uri(uri, resource, sizeof resource);
  if (!http) return 0;
  int job_id = 0;
  /* A 401 or a 426 (upgrade to TLS) is answered by sending the request again,
   * as cupsDoIORequest does. */
  for (int attempt = 0; attempt < 3 && !job_id; attempt++) {
    ipp_t *request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", NULL,
                 uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME,
                 "requesting-user-name", NULL, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", NULL,
                 "Raw print document");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE,
                 "document-format", NULL, format);
    /* The length is the whole body's: the request and the document. */
    http_status_t status =
        cupsSendRequest(http, request, resource, ippLength(request) + length);
    for (size_t sent = 0; status == HTTP_STATUS_CONTINUE && sent < length;) {
      size_t chunk = length - sent < 65536 ? length - sent : 65536;
      status = cupsWriteRequestData(http, data + sent, chunk);
      sent += chunk;
    }
    ipp_t *response = cupsGetResponse(http, resource);
    status = httpGetStatus(http);
    if (response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
      ipp_attribute_t *id =
          ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
      job_id = id ? ippGetInteger(id, 0) : -1;
    }
    ippDelete(response);
    ippDelete(request);
    if (status != HTTP_STATUS_UNAUTHORIZED &&
        status != HTTP_STATUS_UPGRADE_REQUIRED)
      break;
  }
  if (job_id <= 0) {
    fprintf(stderr, "Print-Job failed: %s\n", cupsLastErrorString());
    job_id = 0;
  }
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
