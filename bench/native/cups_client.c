/*
 * Gives the CUPS benchmark programs their common steps: opening a connection, limiting how long it
 * may wait, sending a document as a print job and reporting timings. A caller connects first,
 * passes that connection to the other calls and closes it itself. The wait limit and its start
 * time are static state read by a libcups callback, so bounded connections in one process share
 * them. Failures come back as NULL or 0.
 */
#include "cups_client.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

/* Callers pass JOB_ATTRIBUTE_COUNT as this array's length, so adding or removing a name means
   changing that count too. */
const char *const job_attributes[JOB_ATTRIBUTE_COUNT] = {
    "job-id",
    "job-state",
    "job-state-reasons",
    "job-name",
    "job-printer-uri",
    "job-printer-state-reasons",
    "job-printer-state-message",
    "time-at-completed"};

double now_ms(void) {
  struct timespec t;
  /* The monotonic clock keeps intervals right when the system time is set; 2 s and 500000 ns give
     2000.5. */
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static const char *password_from_env(const char *prompt, http_t *http,
                                     const char *method, const char *resource,
                                     void *data) {
  (void)prompt, (void)http, (void)method, (void)resource, (void)data;
  return getenv("CUPS_PASSWORD");
}

void use_password_from_env(void) {
  cupsSetPasswordCB2(password_from_env, NULL);
}

http_t *connect_printer_uri(const char *uri, char *resource, size_t size) {
  char scheme[32], userpass[256], host[256];
  int port;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass,
                      sizeof userpass, host, sizeof host, &port, resource,
                      (int)size) < HTTP_URI_STATUS_OK) {
    fprintf(stderr, "bad printer URI %s\n", uri);
    return NULL;
  }
  http_encryption_t encryption =
      strcmp(scheme, "ipps") == 0 ? HTTP_ENCRYPTION_ALWAYS : cupsEncryption();
  http_t *http =
      httpConnect2(host, port, NULL, AF_UNSPEC, encryption, 1, 30000, NULL);
  if (!http)
    fprintf(stderr, "httpConnect2 failed: %s\n", cupsLastErrorString());
  return http;
}

http_t *connect_server(void) {
  http_t *http = httpConnect2(cupsServer(), ippPort(), NULL, AF_UNSPEC,
                              cupsEncryption(), 1, 30000, NULL);
  if (!http)
    fprintf(stderr, "httpConnect2 failed: %s\n", cupsLastErrorString());
  return http;
}

static double bound_started;

/* libcups calls this when a wait has lasted one tick: nonzero goes on waiting, 0 gives up. */
static int within_bound(http_t *http, void *bound_ms) {
  (void)http;
  return now_ms() - bound_started < *(int *)bound_ms;
}

void bound_restart(void) { bound_started = now_ms(); }

void bound_connection(http_t *http, int bound_ms) {
  static int bound;
  /* libcups keeps the pointer after this function returns, so the value needs static storage. */
  bound = bound_ms;
  /* Whole-number division: 1000 gives 250, 100 gives 25, and 3 gives 0, which is raised to 1 ms
     before the conversion to seconds. */
  double tick = bound_ms / 4 < 250 ? bound_ms / 4 : 250;
  httpSetTimeout(http, (tick < 1 ? 1 : tick) / 1000, within_bound, &bound);
  bound_restart();
}

int print_job(http_t *http, const char *uri, const char *resource,
              const char *format, const char *data, size_t length) {
  int job_id = 0;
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
    /* Writing goes on only while the server answers 100 Continue; a 200000-byte document goes out
       as three chunks of 65536 and one of 3392. */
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
      /* An accepted answer without an id becomes -1: nonzero, so the loop does not submit the job
         again, and turned into 0 after it. */
      job_id = id ? ippGetInteger(id, 0) : -1;
    }
    ippDelete(response);
    ippDelete(request);
    /* Only a demand for credentials or for TLS is worth another attempt; any other status is
       final. */
    if (status != HTTP_STATUS_UNAUTHORIZED &&
        status != HTTP_STATUS_UPGRADE_REQUIRED)
      break;
  }
  if (job_id <= 0) {
    fprintf(stderr, "Print-Job failed: %s\n", cupsLastErrorString());
    job_id = 0;
  }
  return job_id;
}

char *read_file(const char *path, long *length) {
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  *length = ftell(f);
  rewind(f);
  /* An empty file still gets one byte, so its result is not NULL and its length is 0. */
  char *data = malloc(*length > 0 ? *length : 1);
  if (!data || fread(data, 1, *length, f) != (size_t)*length) return NULL;
  fclose(f);
  return data;
}

void print_times(const double *times, int count) {
  printf("times:");
  for (int i = 0; i < count; i++) printf(" %.4f", times[i]);
  printf("\n");
}
