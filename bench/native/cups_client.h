/* What the CUPS reference programs share: the job attributes, timing, the
 * password from the environment, a connection to a printer URI or to the
 * CUPS server, the bound the module gives a call, one Print-Job, the document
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

/* A connection of its own to the CUPS server (CUPS_SERVER, client.conf),
 * as the module opens one per call. NULL with the reason on stderr. */
http_t *connect_server(void);

/* Bounds every wait on `http` as the module bounds a call: libcups' timeout
 * with a tick of a quarter of `bound_ms` (at most 250 ms) and a callback
 * that gives up once `bound_ms` have passed since bound_restart(). */
void bound_connection(http_t *http, int bound_ms);
void bound_restart(void);

/* One Print-Job to printer `uri` at `resource` carrying `data`, in `format`,
 * answered as cupsDoIORequest answers a 401 or a 426 (the request once
 * more). The job's id, or 0 with "Print-Job failed: <text>" on stderr. */
int print_job(http_t *http, const char *uri, const char *resource,
              const char *format, const char *data, size_t length);

/* The whole of file `path`, its size in `length`; NULL when unreadable. */
char *read_file(const char *path, long *length);

/* Each time in ms on one line starting "times:". */
void print_times(const double *times, int count);

#endif
