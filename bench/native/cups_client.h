/* What the CUPS reference programs share: the job attributes, timing, the
 * password from the environment, a connection to a printer URI, the document
 * file and the "times:" line. Built into each of them by build-cups.sh. */
#ifndef BRINDLECOT_BENCH_CUPS_CLIENT_H
#define BRINDLECOT_BENCH_CUPS_CLIENT_H

#include <cups/cups.h>
#include <stddef.h>

/* The job attributes the module asks for. */
#define JOB_ATTRIBUTE_COUNT 8
extern const char *const job_attributes[JOB_ATTRIBUTE_COUNT];

double now_ms(void);

/* The password is CUPS_PASSWORD; without one a server that asks for it is
 * refused, never prompted for. */
void use_password_from_env(void);

/* A connection of its own to the server of printer URI `uri`, its resource
 * path written to `resource`; ipps:// asks for TLS, ipp:// follows
 * CUPS_ENCRYPTION. NULL with the reason on stderr. */
http_t *connect_printer_uri(const char *uri, char *resource, size_t size);

/* The whole of file `path`, its size in `length`; NULL when unreadable. */
char *read_file(const char *path, long *length);

/* Each time in ms on one line starting "times:". */
void print_times(const double *times, int count);

#endif
