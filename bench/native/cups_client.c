#include "cups_client.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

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

char *read_file(const char *path, long *length) {
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  *length = ftell(f);
  rewind(f);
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
