// The print spooler records and calls that brindlecot uses, declared for the
// Linux test build and implemented by the simulated spooler in platform/sim.
#pragma once

#include <windows.h>

#define PRINTER_ACCESS_USE 0x00000008u
#define SERVER_ACCESS_ADMINISTER 0x00000001u
#define SERVER_ACCESS_ENUMERATE 0x00000002u

// These flags combine with |. PRINTER_ENUM_NAME makes EnumPrintersW take its name argument into
// account.
#define PRINTER_ENUM_LOCAL 0x00000002u
#define PRINTER_ENUM_CONNECTIONS 0x00000004u
#define PRINTER_ENUM_NAME 0x00000008u
#define PRINTER_ENUM_REMOTE 0x00000010u
#define PRINTER_ENUM_SHARED 0x00000020u
#define PRINTER_ENUM_ICON8 0x00800000u

#define PRINTER_ATTRIBUTE_QUEUED 0x00000001u
#define PRINTER_ATTRIBUTE_DEFAULT 0x00000004u
#define PRINTER_ATTRIBUTE_SHARED 0x00000008u
#define PRINTER_ATTRIBUTE_NETWORK 0x00000010u
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040u
#define PRINTER_ATTRIBUTE_WORK_OFFLINE 0x00000400u

// Each state is a separate bit, so several can hold at once: paused and out of paper is 0x11. Zero
// means that no condition is reported.
#define PRINTER_STATUS_PAUSED 0x00000001u
#define PRINTER_STATUS_ERROR 0x00000002u
#define PRINTER_STATUS_PAPER_OUT 0x00000010u
#define PRINTER_STATUS_OFFLINE 0x00000080u
#define PRINTER_STATUS_BUSY 0x00000200u
#define PRINTER_STATUS_NOT_AVAILABLE 0x00001000u
#define PRINTER_STATUS_TONER_LOW 0x00020000u
#define PRINTER_STATUS_POWER_SAVE 0x01000000u

// Unlike the status values, these are plain numbers and must not be combined: PAUSE | RESUME would
// equal CANCEL.
#define JOB_CONTROL_PAUSE 1u
#define JOB_CONTROL_RESUME 2u
#define JOB_CONTROL_CANCEL 3u
#define JOB_CONTROL_RESTART 4u
#define JOB_CONTROL_DELETE 5u

// Bits again, and a different set from the printer's: 0x10 is printing for a job but out of paper
// for a printer. Test a status with the constants of its own record.
#define JOB_STATUS_PAUSED 0x00000001u
#define JOB_STATUS_ERROR 0x00000002u
#define JOB_STATUS_DELETING 0x00000004u
#define JOB_STATUS_SPOOLING 0x00000008u
#define JOB_STATUS_PRINTING 0x00000010u
#define JOB_STATUS_OFFLINE 0x00000020u
#define JOB_STATUS_PAPEROUT 0x00000040u
#define JOB_STATUS_PRINTED 0x00000080u
#define JOB_STATUS_DELETED 0x00000100u
#define JOB_STATUS_BLOCKED_DEVQ 0x00000200u
#define JOB_STATUS_USER_INTERVENTION 0x00000400u
#define JOB_STATUS_RESTART 0x00000800u
#define JOB_STATUS_COMPLETE 0x00001000u

typedef struct _devicemodeW DEVMODEW, *LPDEVMODEW;  // never looked into
typedef void* PSECURITY_DESCRIPTOR;                 // never looked into

// Passed to OpenPrinterW to ask for particular access or a datatype. The pointer itself may be
// null, which differs from a record with null members.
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

// The level 2 record of GetPrinterDriverW. Its strings lie in the same caller buffer as the
// record, so the pointers die with that buffer and copying the struct does not copy the text.
typedef struct _DRIVER_INFO_2W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
} DRIVER_INFO_2W;

typedef struct _PRINTER_INFO_1W {
  DWORD Flags;
  LPWSTR pDescription;
  LPWSTR pName;
  LPWSTR pComment;
} PRINTER_INFO_1W;

// The level 2 record for both GetPrinterW and EnumPrintersW. In an enumeration the records stand
// in a row at the start of the buffer and their strings follow, so the buffer is larger than count
// times sizeof.
typedef struct _PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPDEVMODEW pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
} PRINTER_INFO_2W;

// The level 2 record of GetJobW and EnumJobsW. Text in pStatus, when not null, describes the state
// in place of the Status bits, so look at it first.
typedef struct _JOB_INFO_2W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pNotifyName;
  LPWSTR pDatatype;
  LPWSTR pPrintProcessor;
  LPWSTR pParameters;
  LPWSTR pDriverName;
  LPDEVMODEW pDevMode;
  LPWSTR pStatus;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD TotalPages;
  DWORD Size;
  SYSTEMTIME Submitted;
  DWORD Time;
  DWORD PagesPrinted;
} JOB_INFO_2W;

typedef struct _DATATYPES_INFO_1W {
  LPWSTR pName;
} DATATYPES_INFO_1W;

// The level 4 record, which holds far less than level 2. The level argument and the type the
// buffer is cast to must agree, since the calls see just bytes.
typedef struct _PRINTER_INFO_4W {
  LPWSTR pPrinterName;
  LPWSTR pServerName;
  DWORD Attributes;
} PRINTER_INFO_4W;

// Change notifications: what a FindFirstPrinterChangeNotification handle is
// signalled for, and what FindNextPrinterChangeNotification reads.
#define PRINTER_CHANGE_ADD_PRINTER 0x00000001u
#define PRINTER_CHANGE_SET_PRINTER 0x00000002u
#define PRINTER_CHANGE_DELETE_PRINTER 0x00000004u
// Covers the whole low byte, and so the three printer bits above (0x01 | 0x02 | 0x04 = 0x07).
// PRINTER_CHANGE_JOB does the same for the next byte.
#define PRINTER_CHANGE_PRINTER 0x000000FFu
#define PRINTER_CHANGE_ADD_JOB 0x00000100u
#define PRINTER_CHANGE_SET_JOB 0x00000200u
#define PRINTER_CHANGE_DELETE_JOB 0x00000400u
#define PRINTER_CHANGE_WRITE_JOB 0x00000800u
#define PRINTER_CHANGE_JOB 0x0000FF00u

// A field number has a meaning only together with its type: 0x0D is the attributes of a printer
// but the document name of a job. Compare Type before Field.
#define PRINTER_NOTIFY_TYPE 0x00
#define JOB_NOTIFY_TYPE 0x01
#define PRINTER_NOTIFY_FIELD_ATTRIBUTES 0x0D
#define PRINTER_NOTIFY_FIELD_STATUS 0x12
#define PRINTER_NOTIFY_FIELD_CJOBS 0x14
#define JOB_NOTIFY_FIELD_STATUS 0x0A
#define JOB_NOTIFY_FIELD_DOCUMENT 0x0D

// Same value as PRINTER_NOTIFY_INFO_DISCARDED, but this flag goes in with the options and asks for
// all current values. The other comes back in the info and says that changes were lost, which is
// when a refresh is needed.
#define PRINTER_NOTIFY_OPTIONS_REFRESH 0x01
#define PRINTER_NOTIFY_INFO_DISCARDED 0x01

// Count is the number of WORDs at pFields, not their size in bytes. The array belongs to the
// caller.
typedef struct _PRINTER_NOTIFY_OPTIONS_TYPE {
  WORD Type;
  WORD Reserved0;
  DWORD Reserved1;
  DWORD Reserved2;
  DWORD Count;
  PWORD pFields;
} PRINTER_NOTIFY_OPTIONS_TYPE, *PPRINTER_NOTIFY_OPTIONS_TYPE;

typedef struct _PRINTER_NOTIFY_OPTIONS {
  DWORD Version;
  DWORD Flags;
  DWORD Count;
  PPRINTER_NOTIFY_OPTIONS_TYPE pTypes;
} PRINTER_NOTIFY_OPTIONS, *PPRINTER_NOTIFY_OPTIONS;

// Type and Field decide which union member is valid: numeric fields such as a status are in
// adwData, text such as a document name is at Data.pBuf. There cbBuf is a size in bytes, so divide
// by sizeof(WCHAR) for elements.
typedef struct _PRINTER_NOTIFY_INFO_DATA {
  WORD Type;
  WORD Field;
  DWORD Reserved;
  DWORD Id;
  union {
    DWORD adwData[2];
    struct {
      DWORD cbBuf;
      LPVOID pBuf;
    } Data;
  } NotifyData;
} PRINTER_NOTIFY_INFO_DATA, *PPRINTER_NOTIFY_INFO_DATA;

// aData is declared with one element but really runs for Count entries, so sizeof does not give
// the record's true size. Copy out what is needed before FreePrinterNotifyInfo.
typedef struct _PRINTER_NOTIFY_INFO {
  DWORD Version;
  DWORD Flags;
  DWORD Count;
  PRINTER_NOTIFY_INFO_DATA aData[1];
} PRINTER_NOTIFY_INFO, *PPRINTER_NOTIFY_INFO;

extern "C" {

BOOL WINAPI OpenPrinterW(LPWSTR printerName, LPHANDLE printer,
                         LPPRINTER_DEFAULTSW defaults);
BOOL WINAPI GetPrinterDriverW(HANDLE printer, LPWSTR environment, DWORD level,
                              LPBYTE driverInfo, DWORD size, LPDWORD needed);
// Returns the job's id, with 0 for failure, so the result is more than a BOOL.
DWORD WINAPI StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo);
// The call can succeed and still take fewer bytes than offered. Go by written and send the rest
// from there.
BOOL WINAPI WritePrinter(HANDLE printer, LPVOID data, DWORD size,
                         LPDWORD written);
BOOL WINAPI EndDocPrinter(HANDLE printer);
BOOL WINAPI AbortPrinter(HANDLE printer);
BOOL WINAPI ClosePrinter(HANDLE printer);
// The sizing pattern of this API: a first call with size 0 fails with ERROR_INSUFFICIENT_BUFFER
// and sets needed in bytes. The list may grow before the second call, which then fails the same
// way and has to be repeated.
BOOL WINAPI EnumPrintersW(DWORD flags, LPWSTR name, DWORD level,
                          LPBYTE printerEnum, DWORD size, LPDWORD needed,
                          LPDWORD returned);
// Here size counts characters with the terminator, not bytes as in the other calls, and it is both
// input and output.
BOOL WINAPI GetDefaultPrinterW(LPWSTR buffer, LPDWORD size);
BOOL WINAPI GetPrinterW(HANDLE printer, DWORD level, LPBYTE printerInfo,
                        DWORD size, LPDWORD needed);
BOOL WINAPI GetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE job,
                    DWORD size, LPDWORD needed);
BOOL WINAPI SetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE job,
                    DWORD command);
BOOL WINAPI EnumJobsW(HANDLE printer, DWORD firstJob, DWORD jobCount,
                      DWORD level, LPBYTE jobs, DWORD size, LPDWORD needed,
                      LPDWORD returned);
BOOL WINAPI EnumPrintProcessorDatatypesW(LPWSTR name, LPWSTR printProcessor,
                                         DWORD level, LPBYTE datatypes,
                                         DWORD size, LPDWORD needed,
                                         LPDWORD returned);

// Failure is INVALID_HANDLE_VALUE and not null. The handle can be waited on, and is closed with
// FindClosePrinterChangeNotification, not CloseHandle.
HANDLE WINAPI FindFirstPrinterChangeNotification(HANDLE printer, DWORD filter,
                                                 DWORD options,
                                                 LPVOID notifyOptions);
BOOL WINAPI FindNextPrinterChangeNotification(HANDLE change, PDWORD changed,
                                              LPVOID notifyOptions,
                                              LPVOID* notifyInfo);
BOOL WINAPI FreePrinterNotifyInfo(PPRINTER_NOTIFY_INFO notifyInfo);
BOOL WINAPI FindClosePrinterChangeNotification(HANDLE change);

}  // extern "C"
