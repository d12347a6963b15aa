#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KZKAL_EXTERN_C extern "C"
#else
#define KZKAL_EXTERN_C
#endif

// Kernel-layer return codes: those this layer answers itself, and those the driver's callbacks
// answer it (the translation of the driver's statuses). The meaning of -51106, -51401 and -51405
// is the kernel layer's own; the driver only passes them through.
#define KZKAL_OK 0
#define KZKAL_ERR_GENERIC (-51000)
#define KZKAL_ERR_OTHER (-51001)
#define KZKAL_ERR_BAD_PARAMETER (-51009)
#define KZKAL_ERR_NOT_FOUND (-51101)
#define KZKAL_ERR_STOPPED_AT_LEVEL (-51104)
#define KZKAL_ERR_51106 (-51106)
#define KZKAL_ERR_VALUE_CONFLICT (-51150)
#define KZKAL_ERR_BAD_POINTER_KIND (-51152)
#define KZKAL_ERR_SOFTWARE_FAULT (-51202)
#define KZKAL_ERR_NOT_SUPPORTED (-51256)
#define KZKAL_ERR_NOT_STARTED (-51300)
#define KZKAL_ERR_MEMORY_FULL (-51352)
#define KZKAL_ERR_PAGE_LOCK (-51353)
#define KZKAL_ERR_TIMEOUT (-51400)
#define KZKAL_ERR_51401 (-51401)
#define KZKAL_ERR_51405 (-51405)
#define KZKAL_ERR_BUFFER_TOO_SMALL (-51409)
#define KZKAL_ERR_CALLBACK_TIMEOUT (-51550)
