/* Reference for the CUPS printer-list benchmark: the one CUPS-Get-Printers
 * request GetPrinters needs, for the attributes it reports (printer-name,
 * printer-type), on a new connection per request (as the module opens one
 * per call); times each request from connect to close and prints them in ms
 * on a line starting "times:".
 *
 *   cups_printer_list REPEAT
 *
 * Exit code: 0 all requests answered, 1 one failed (libcups' text is
 * printed), 2 bad usage. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>

#include "cups_client.h"

static const char *const printer_attributes[] = {"printer-name",
                                                 "printer-type"};

/* One request on a connection of its own; the number of queues answered, or
 * -1. */
static int request_once(void) {
  http_t *http = httpConnect2(cupsServer(), ippPort(), NULL, AF_UNSPEC,
                              cupsEncryption(), 1, 30000, NULL);
  if (!http) return -1;
  ipp_t *request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                "requested-attributes", 2, NULL, printer_attributes);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name",
               NULL, cupsUser());
  ipp_t *response = cupsDoRequest(http, request, "/");
  int queues = -1;
  if (response && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
    queues = 0;
    for (ipp_attribute_t *a =
             ippFindAttribute(response, "printer-name", IPP_TAG_NAME);
         a; a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME))
      queues++;
  }
  ippDelete(response);
  httpClose(http);
  return queues;
}

int main(int argc, char **argv) {
  int repeat = argc == 2 ? atoi(argv[1]) : 0;
  if (repeat < 1) {
    fprintf(stderr, "usage: cups_printer_list REPEAT\n");
    return 2;
  }
  double *times = calloc(repeat, sizeof *times);
  if (!times) return 2;
  int queues = 0;
  for (int i = 0; i < repeat; i++) {
    double started = now_ms();
    queues = request_once();
    times[i] = now_ms() - started;
    if (queues < 0) {
      printf("cupsDoRequest failed: %s\n", cupsLastErrorString());
      return 1;
    }
  }
  printf("%d requests, %d queues in the last answer\n", repeat, queues);
  print_times(times, repeat);
  free(times);
  return 0;
}
