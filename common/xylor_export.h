/* The one export macro of the suite's shared libraries. Symbols are hidden by
 * default; only declarations marked XYLOR_API leave a library. Valid C. */
#ifndef XYLOR_EXPORT_H
#define XYLOR_EXPORT_H

#if defined(_WIN32)
#if defined(XYLOR_BUILDING_SHARED)
#define XYLOR_API __declspec(dllexport)
#else
#define XYLOR_API __declspec(dllimport)
#endif
#else
#define XYLOR_API __attribute__((visibility("default")))
#endif

/* The message sink library (common/message_sink.h) is linked by the other
 * shared libraries, so it has a macro of its own: for them it imports. */
#if defined(_WIN32)
#if defined(XYLOR_BUILDING_MESSAGES)
#define XYLOR_MESSAGES_API __declspec(dllexport)
#else
#define XYLOR_MESSAGES_API __declspec(dllimport)
#endif
#else
#define XYLOR_MESSAGES_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define XYLOR_EXTERN_C extern "C"
#else
#define XYLOR_EXTERN_C
#endif

#endif
