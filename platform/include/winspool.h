// The print spooler records and calls that brindlecot uses, declared for the
// Linux test build and implemented by the simulated spooler in platform/sim.
#pragma once

#include <windows.h>

#define PRINTER_ACCESS_USE 0x00000008u

typedef struct _devicemodeW DEVMODEW, *LPDEVMODEW;  // never looked into

typedef struct _PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  LPDEVMODEW pDevMode;
  ACCESS_MASK DesiredAccess;
} PRINTER_DEFAULTSW, *LPPRINTER_DEFAULTSW;

typedef struct _DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
} DOC_INFO_1W;

typedef struct _DRIVER_INFO_2W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
} DRIVER_INFO_2W;

extern "C" {

BOOL WINAPI OpenPrinterW(LPWSTR printerName, LPHANDLE printer,
                         LPPRINTER_DEFAULTSW defaults);
BOOL WINAPI GetPrinterDriverW(HANDLE printer, LPWSTR environment, DWORD level,
                              LPBYTE driverInfo, DWORD size, LPDWORD needed);
DWORD WINAPI StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo);
BOOL WINAPI WritePrinter(HANDLE printer, LPVOID data, DWORD size,
                         LPDWORD written);
BOOL WINAPI EndDocPrinter(HANDLE printer);
BOOL WINAPI ClosePrinter(HANDLE printer);

}  // extern "C"
