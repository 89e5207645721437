// The part of the Win32 base API that brindlecot uses, declared for the Linux
// test build. The functions are implemented by the simulator in platform/sim.
// wchar_t is 32 bits here; every WCHAR still holds one UTF-16 code unit.
#pragma once

#include <cstdarg>
#include <cstdint>

#define WINAPI

// BOOL is an int, and success is any nonzero value, so test it against zero and not for equality
// with TRUE.
typedef int BOOL;
typedef int INT;
typedef unsigned int UINT;
typedef uint8_t BYTE;
typedef uint16_t WORD;
// Fixed at 32 bits because unsigned long, the type behind DWORD on Windows, is 64 bits on 64-bit
// Linux. Error codes, masks and the 0xFFFFFFFF constants below rely on this width.
typedef uint32_t DWORD;
typedef DWORD ACCESS_MASK;
typedef BYTE* LPBYTE;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef BOOL* LPBOOL;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
typedef void* HLOCAL;
// Text sizes in bytes must use sizeof(WCHAR), which is 4 here and not 2. U+1F600 has to be stored
// as the two elements 0xD83D 0xDE00; a wide literal built on Linux would hold it as one.
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* LPCWCH;
typedef char CHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef const CHAR* LPCCH;
typedef WORD* PWORD;
typedef DWORD* PDWORD;
typedef struct _SECURITY_ATTRIBUTES*
    LPSECURITY_ATTRIBUTES;  // never looked into

#define TRUE 1
#define FALSE 0

#define CP_UTF8 65001u

// With this flag the buffer argument carries the address of an LPWSTR, cast to LPWSTR. The callee
// allocates the text, and the caller hands it back through LocalFree.
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u

#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
// The sublanguage sits above the low ten bits that hold the primary language:
// MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT) is 1 << 10, or 0x400.
#define MAKELANGID(primary, sub) ((((WORD)(sub)) << 10) | (WORD)(primary))

#define CT_CTYPE1 0x00000001u
#define C1_SPACE 0x0008

#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_OUTOFMEMORY 14u
#define ERROR_PRINTQ_FULL 61u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_NAME 123u
#define ERROR_INVALID_LEVEL 124u
#define ERROR_NO_UNICODE_TRANSLATION 1113u
#define ERROR_MR_MID_NOT_FOUND 317u
#define ERROR_UNKNOWN_PRINTER_DRIVER 1797u
#define ERROR_UNKNOWN_PRINTPROCESSOR 1798u
#define ERROR_INVALID_PRINTER_NAME 1801u
#define ERROR_INVALID_DATATYPE 1804u
#define ERROR_PRINTER_DELETED 1905u
#define ERROR_SPL_NO_STARTDOC 3003u
#define ERROR_PRINTER_NOT_FOUND 3012u
#define RPC_S_INVALID_ENDPOINT_FORMAT 1706u
#define RPC_S_SERVER_UNAVAILABLE 1722u
#define RPC_S_CALL_FAILED 1726u
#define RPC_S_CALL_FAILED_DNE 1727u

// Waiting on kernel objects.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
// Shares its bits with WAIT_FAILED, but this one is a timeout argument and the other a result.
#define INFINITE 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u
// A satisfied wait returns this plus the index of the handle. With at most 64 handles that is 0 to
// 63, which cannot be mistaken for WAIT_TIMEOUT at 258.
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME;

extern "C" {

// Read this straight after the call that failed; another API call in between may replace the code.
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD code);

// Lengths on the narrow side are in bytes and on the wide side in WCHARs. A destinationSize of 0
// asks for the size needed.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH source,
                               int sourceLength, LPWSTR destination,
                               int destinationSize);
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH source,
                               int sourceLength, LPSTR destination,
                               int destinationSize, LPCCH defaultChar,
                               LPBOOL usedDefaultChar);

DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId,
                            DWORD languageId, LPWSTR buffer, DWORD size,
                            va_list* arguments);
HLOCAL WINAPI LocalFree(HLOCAL memory);

// Writes one WORD per source element, so charType needs sourceLength entries. Each is a set of
// bits, to be tested with & C1_SPACE.
BOOL WINAPI GetStringTypeW(DWORD infoType, LPCWCH source, int sourceLength,
                           LPWORD charType);

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                           BOOL initialState, LPCWSTR name);
BOOL WINAPI SetEvent(HANDLE event);
BOOL WINAPI CloseHandle(HANDLE object);
DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles,
                                    BOOL waitAll, DWORD milliseconds);

}  // extern "C"
