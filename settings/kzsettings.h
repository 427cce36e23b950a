// SPDX-License-Identifier: Apache-2.0
/*
 * Job-settings queries over a queue's PPD and a job's options.
 *
 * Usable from C and C++. Open a job with openJobPpd(), ask any of the
 * queries as often as wanted, then release everything with closeJobPpd().
 * Every query returns a signed 32-bit value; -1 means "no answer" where a
 * query has one. Texts handed back by the string queries point into the
 * options list and stay valid until closeJobPpd(). The calls that report a
 * failure have a "...Logged" form that reports through a KzLog sink instead.
 */
#ifndef KZSETTINGS_H
#define KZSETTINGS_H

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include <cups/cups.h>
#include <cups/ppd.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Where the library's messages go. A program binds the sink; the library never
 * writes to standard error on its own, except through the calls without a
 * "Logged" suffix, which report there through kzLogToStream. */
typedef enum KzLogLevel {
    KZ_LOG_ERROR,   /* "ERROR: " */
    KZ_LOG_WARNING, /* "WARNING: " */
    KZ_LOG_INFO,    /* "INFO: " */
    KZ_LOG_DEBUG,   /* "DEBUG: " */
    KZ_LOG_PAGE     /* "PAGE: ": a finished page, the message is "page copies" */
} KzLogLevel;

/* One message, without a prefix or a line end. */
typedef void (*KzLogFunc)(void* context, KzLogLevel level, const char* message);

/* A sink: func called with context. A null sink, or a null func, drops messages. */
typedef struct KzLog {
    KzLogFunc func;
    void* context;
} KzLog;

/* Formats a message (printf style) and hands it to the sink. */
void kzLogf(const KzLog* log, KzLogLevel level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
void kzLogv(const KzLog* log, KzLogLevel level, const char* format, va_list args)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 0)))
#endif
    ;
/* Reports a page that has left whole: "PAGE: page copies". */
void kzLogPage(const KzLog* log, int page, int copies);
/* A KzLogFunc writing each message as one line with its CUPS prefix to the FILE*
 * context (standard error when the context is null), as a filter reports to the
 * scheduler. A line break inside a message becomes a space and any other control
 * byte is written as \xHH: a message never starts a line of its own. */
void kzLogToStream(void* context, KzLogLevel level, const char* message);

/* The job's page size as the printer's code: 0 Letter, 2 A4, ... 255 Custom. */
typedef int32_t PageSizeCode;

/* What a job asks of the printer: eleven 32-bit words without gaps. */
typedef struct JobSettings {
    int32_t pageSize;
    int32_t inputTray;
    int32_t collate;
    int32_t duplex;
    int32_t colorMode;
    float paperWidth; /* points */
    float paperLength;
    float imageableLeft;
    float imageableBottom;
    float imageableRight;
    float imageableTop;
} JobSettings;

/* Page size of the marked PageSize (else PageRegion) choice; -1 when none, when it has no
 * size record (*sizeOut null), or for a custom size outside the PPD's limits (*sizeOut is
 * its record; the limits are named in an "ERROR: " line, as is a missing choice). */
int32_t selectPageSize(ppd_file_t* ppd, ppd_size_t** sizeOut);
int32_t selectPageSizeLogged(ppd_file_t* ppd, ppd_size_t** sizeOut, const KzLog* log);

/* Set-up and release. openJobPpd opens the PPD that the variable PPD names, marks its
 * defaults and then the parsed options on it; it returns 0, or 1 with the message
 * "ERROR: cannot open PPD" when there is no PPD (*ppdOut is then null and the
 * options are not touched). *optionsOut must be null on entry; it stays null when the
 * string is null or holds no options. closeJobPpd accepts null for either. */
int32_t openJobPpd(ppd_file_t** ppdOut, int* numOptionsOut, cups_option_t** optionsOut, const char* optionsString);
int32_t openJobPpdLogged(
    ppd_file_t** ppdOut, int* numOptionsOut, cups_option_t** optionsOut, const char* optionsString, const KzLog* log);
void closeJobPpd(ppd_file_t* ppd, int numOptions, cups_option_t* options);
/* 0, or -1: the failing word then holds -1 and the words after it are left as they were. */
int32_t fillJobSettings(ppd_file_t* ppd, JobSettings* settings);
int32_t fillJobSettingsLogged(ppd_file_t* ppd, JobSettings* settings, const KzLog* log);

/* String queries: 0 and the text in *valueOut, or -1 (*valueOut untouched when
 * options is null, set to null when the key is absent). */
int32_t getDocumentName(int numOptions, cups_option_t* options, const char** valueOut);
int32_t getPrintTypePassword(int numOptions, cups_option_t* options, const char** valueOut);
int32_t getPrintTypeUserName(int numOptions, cups_option_t* options, const char** valueOut);
int32_t getZMKUserPassword(int numOptions, cups_option_t* options, const char** valueOut);
int32_t getZMKAdminUserPassword(int numOptions, cups_option_t* options, const char** valueOut);
int32_t getZMKUserID(int numOptions, cups_option_t* options, const char** valueOut);
int32_t getZMKLogin(int numOptions, cups_option_t* options, const char** valueOut);
int32_t getZMKAdminUserID(int numOptions, cups_option_t* options, const char** valueOut);
int32_t getZMKAdminLogin(int numOptions, cups_option_t* options, const char** valueOut);

/* Integer queries: the value read as a base-10 integer, clamped to 32 bits; -1 when
 * options is null; when the key is absent, -1 (getNumberUp: 1). */
int32_t getDocumentNameType(int numOptions, cups_option_t* options);
int32_t getPrintType(int numOptions, cups_option_t* options);
int32_t getZMKManageType(int numOptions, cups_option_t* options);
int32_t getZMKAdminUserIDList(int numOptions, cups_option_t* options);
int32_t getZMKUserIDList(int numOptions, cups_option_t* options);
int32_t getTotalSidesImaged(int numOptions, cups_option_t* options);
int32_t getTotalBeginPages(int numOptions, cups_option_t* options);
int32_t getNumberUp(int numOptions, cups_option_t* options);

/* Job option decoders: a job option's text mapped by a fixed table. With no list
 * getPageSet gives -1 and getOutputOrder 0; an absent key gives 0. */
int32_t getPageSet(int numOptions, cups_option_t* options);
int32_t getOutputOrder(int numOptions, cups_option_t* options);

/* PPD decoders: the marked choice (or attribute) mapped by a fixed table; an option
 * without a marked choice gives each query's own answer (-1, 0 or 1). */
int32_t getDocumentType(ppd_file_t* ppd);
int32_t getOption2(ppd_file_t* ppd);
int32_t getThinInkPrint(ppd_file_t* ppd);
int32_t getTonerSaver(ppd_file_t* ppd);
int32_t getTurnPage(ppd_file_t* ppd);
int32_t getSkip(ppd_file_t* ppd);
int32_t getCollate(ppd_file_t* ppd);
int32_t getScreen(ppd_file_t* ppd);
int32_t getOutputResolution(ppd_file_t* ppd);
int32_t getInputTray(ppd_file_t* ppd);
int32_t getInstalledMemory(ppd_file_t* ppd);
int32_t getColorMode(ppd_file_t* ppd);
int32_t getDuplex(ppd_file_t* ppd, int checkConflict);

#ifdef __cplusplus
}
#endif

#endif /* KZSETTINGS_H */
